#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/tools/legacy_object_file_writer.h"

namespace {

using namespace objfile_fixtures;

constexpr const char* kBroken = "File I/O error when reading file: The file is broken.";

std::unique_ptr<VelObjectFileSummary> summary_of(const VelObjectFile& model,
                                                 const TempFolder& dir) {
  const std::string path = dir.file("summary.velmoranth");
  EXPECT_TRUE(vel_object_file_io_write(model, path)) << vel_error_get();
  std::unique_ptr<VelObjectFileSummary> summary = vel_object_file_io_read_summary(path);
  EXPECT_NE(summary, nullptr) << vel_error_get();
  return summary;
}

// One report type per entry, each with reports of the dates given (a year
// of 0 gives a type with no report yet) and its signature naming it.
struct TypeSpec {
  std::vector<int32_t> years;
  bool ongoing = false;
};

std::unique_ptr<VelObjectFile> model_of(const std::vector<TypeSpec>& types, int32_t month = 1) {
  auto file = new_file("OBJ");
  int t = 0;
  for (const TypeSpec& spec : types) {
    VelReportType* type = file->report_types.append(vel_report_type_new(ls({{"en", "T"}})));
    type->ongoing = spec.ongoing;
    int r = 0;
    for (int32_t year : spec.years) {
      const std::string name = "t" + std::to_string(t) + "r" + std::to_string(r++);
      if (year == 0) {
        type->no_report_yet = true;
        add_report(*type, 0, 0, 0, {}, name.c_str());
      } else {
        add_report(*type, year, month, 1, ls({{"en", name.c_str()}, {"", "x"}}), name.c_str());
      }
    }
    ++t;
  }
  return file;
}

TEST(ObjectFileSummary, LatestDatedLastReportOfTheStartedTypes) {
  TempFolder dir;
  struct Case {
    const char* what;
    std::vector<TypeSpec> types;
    const char* expected;  // the signature of the kept report, or null
  };
  const std::vector<Case> cases = {
      {"later type last", {{{2020}}, {{2021}}}, "t1r0"},
      {"later type first", {{{2021}}, {{2020}}}, "t0r0"},
      // Strictly later wins: between equal dates the first read stays.
      {"equal dates", {{{2021}}, {{2021}}}, "t0r0"},
      // Only the last report of a type counts, however it is dated.
      {"last report of a type", {{{2023, 2019}}, {{2021}}}, "t1r0"},
      {"unstarted type left out", {{{0}}, {{1999}}}, "t1r0"},
      {"nothing started", {{{0}}, {{}}}, nullptr},
      {"no report types", {}, nullptr},
  };
  for (const Case& c : cases) {
    std::unique_ptr<VelObjectFileSummary> summary = summary_of(*model_of(c.types), dir);
    ASSERT_NE(summary, nullptr) << c.what;
    if (c.expected == nullptr) {
      EXPECT_EQ(summary->latest_report, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(summary->latest_report, nullptr) << c.what;
    const VelReport& latest = *summary->latest_report;
    EXPECT_EQ(latest.signature, c.expected) << c.what;
    EXPECT_EQ(dump_langstr(latest.description), dump_langstr(ls({{"en", c.expected}, {"", "x"}})))
        << c.what;
    // The identifier is never read, although the file holds one.
    EXPECT_TRUE(vel_uuid_is_nil(latest.identifier)) << c.what;
  }

  // Months and days count, not the year alone.
  auto file = model_of({{{2021}}, {{2021}}});
  file->report_types.last()->reports.first()->date.day = 2;
  std::unique_ptr<VelObjectFileSummary> summary = summary_of(*file, dir);
  ASSERT_NE(summary->latest_report, nullptr);
  EXPECT_EQ(summary->latest_report->signature, "t1r0");
  EXPECT_EQ(summary->latest_report->date.day, 2);
}

TEST(ObjectFileSummary, IdentityAndTheOngoingFlagOfTheLastType) {
  TempFolder dir;
  struct Case {
    std::vector<bool> ongoing;
    bool expected;
  };
  const std::vector<Case> cases = {
      {{true, false}, false}, {{false, true}, true}, {{true}, true}, {{}, false}};
  for (const Case& c : cases) {
    std::vector<TypeSpec> types;
    for (bool flag : c.ongoing) types.push_back({{2020}, flag});
    auto file = model_of(types);
    file->object_id = "Obj \xE9";
    file->inventory_ids = {"a", "", "c"};
    std::unique_ptr<VelObjectFileSummary> summary = summary_of(*file, dir);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->ongoing, c.expected);
    EXPECT_EQ(summary->object_id, "Obj \xE9");
    EXPECT_EQ(summary->inventory_ids, (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(summary->format_version, 22u);
  }
}

// Whatever the version, the summary says what the full reader's model says.
TEST(ObjectFileSummary, AgreesWithTheReaderInEveryVersion) {
  TempFolder dir;
  const std::string path = dir.file("legacy.velmoranth");
  for (uint32_t v = 9; v <= 22; ++v) {
    for (LegacyScenario s :
         {LegacyScenario::ongoing, LegacyScenario::locked, LegacyScenario::no_report_yet}) {
      const std::string what =
          "version " + std::to_string(v) + ", scenario " + std::to_string(static_cast<int>(s));
      std::string bytes;
      ASSERT_TRUE(legacy_object_file_write_to_memory(*make_versioned_model(v, s), v, bytes))
          << what << ": " << vel_error_get();
      write_file(path, bytes);
      std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(path);
      ASSERT_NE(file, nullptr) << what << ": " << vel_error_get();
      std::unique_ptr<VelObjectFileSummary> summary = vel_object_file_io_read_summary(path);
      ASSERT_NE(summary, nullptr) << what << ": " << vel_error_get();

      EXPECT_EQ(summary->format_version, v) << what;
      EXPECT_EQ(summary->object_id, file->object_id) << what;
      EXPECT_EQ(summary->inventory_ids, file->inventory_ids) << what;
      const VelReportType* type = file->report_types.last();
      EXPECT_EQ(summary->ongoing, type->ongoing) << what;
      if (type->no_report_yet) {
        EXPECT_EQ(summary->latest_report, nullptr) << what;
        continue;
      }
      ASSERT_NE(summary->latest_report, nullptr) << what;
      const VelReport* last = type->reports.last();
      EXPECT_EQ(vel_date_compare(summary->latest_report->date, last->date), 0) << what;
      EXPECT_EQ(dump_langstr(summary->latest_report->description), dump_langstr(last->description))
          << what;
      EXPECT_EQ(summary->latest_report->signature, last->signature) << what;
      EXPECT_TRUE(vel_uuid_is_nil(summary->latest_report->identifier)) << what;
    }
  }
}

// Images are passed over unread, yet a file cut inside its last image is
// still broken.
TEST(ObjectFileSummary, ImagesArePassedOverUnread) {
  TempFolder dir;
  auto file = model_of({{{2020}}});
  add_jpeg(*file, 16, 8);
  add_image_bytes(*file, std::string(5000, 'j'), 10, 10);
  const std::string path = dir.file("images.velmoranth");
  ASSERT_TRUE(vel_object_file_io_write(*file, path)) << vel_error_get();

  EXPECT_EQ(vel_object_file_io_read(path), nullptr);
  std::unique_ptr<VelObjectFileSummary> summary = vel_object_file_io_read_summary(path);
  ASSERT_NE(summary, nullptr) << vel_error_get();
  EXPECT_EQ(summary->latest_report->signature, "t0r0");

  const std::string bytes = read_file(path);
  const size_t last_image_end = bytes.find(std::string(5000, 'j')) + 5000;
  for (size_t cut : {last_image_end - 4999, last_image_end - 1, last_image_end}) {
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    EXPECT_EQ(vel_object_file_io_read_summary(path), nullptr) << cut;
    EXPECT_STREQ(vel_error_get(), kBroken) << cut;
  }
}

// The object ID alone, from the first bytes of the file as they were read:
// the archive reads no more of a file than this to know whose it is.
TEST(ObjectFileHead, ObjectIdFromTheFirstBytesOnly) {
  TempFolder dir;
  const std::string path = dir.file("head.velmoranth");
  ASSERT_TRUE(vel_object_file_io_write(*new_file("OBJ-\xE9-1"), path)) << vel_error_get();
  const std::string bytes = read_file(path);
  std::optional<std::string> id =
      vel_object_file_io_read_object_id_from_head(std::string_view(bytes).substr(0, 4096));
  ASSERT_TRUE(id) << vel_error_get();
  EXPECT_EQ(*id, "OBJ-\xE9-1");
  // The magic, the version and the ID's length are 28 bytes: a head cut in
  // the ID is broken, not a shorter ID.
  const std::string cut = bytes.substr(0, 30);
  EXPECT_FALSE(vel_object_file_io_read_object_id_from_head(cut));
  EXPECT_STREQ(vel_error_get(), kBroken);
  EXPECT_FALSE(vel_object_file_io_read_object_id_from_head("This is no object file at all"));
  EXPECT_STREQ(vel_error_get(), "The file is not a valid object file.");
  std::string newer = bytes;
  newer[20] = 99;
  EXPECT_FALSE(vel_object_file_io_read_object_id_from_head(newer));
  EXPECT_NE(std::string(vel_error_get()), "");
}

}  // namespace
