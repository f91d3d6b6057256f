/*
 * Tests the object-file model: item labels per mark id style, view font sizes, FAT-safe and
 * NTFS-safe file names with extraction of object ids back from them, report types and reports,
 * copying of view appearances, history lookups over a chain of reports, and which basic-data
 * segment and remark list a report uses. The History fixture builds a four-report chain in which
 * marks and close-ups appear, change and vanish in known reports, and the lookup tests read
 * expected report indices from it. Objects come from the vel_*_new calls and are attached through
 * vel_*_add_* calls, whose returned pointers the later assertions use.
 */
#include "core/object_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "tests/toolkit/langstr_test_support.h"

namespace {

using vel_test::en;

TEST(VelObjectFileItemId, LabelsFollowTheMarkIdStyle) {
  struct Case {
    uint32_t style;
    int32_t number;
    const char* label;
  };
  // Worked: digit values run 1 to 20 with no zero, so 21 = 1*20 + 1 gives "AA", 40 = 1*20 + 20
  // gives "AY", and 421 = 1*400 + 1*20 + 1 gives "AAA". Numbers of 0 or below fall to "#" and the
  // number in style 0; style 1 puts M before the number, style 2 always uses "#".
  const std::vector<Case> cases = {
      // Bijective base 20 without I, O, Q, S, X and Z.
      {0, 1, "A"},
      {0, 8, "H"},
      {0, 9, "J"},
      {0, 13, "N"},
      {0, 14, "P"},
      {0, 19, "W"},
      {0, 20, "Y"},
      {0, 21, "AA"},
      {0, 40, "AY"},
      {0, 41, "BA"},
      {0, 420, "YY"},
      {0, 421, "AAA"},
      {0, INT32_MAX, "ANLARJBG"},
      {0, 0, "#0"},
      {0, -3, "#-3"},
      {0, INT32_MIN, "#-2147483648"},
      {1, 7, "M7"},
      {1, 0, "M0"},
      {2, 21, "#21"},
      {2, -1, "#-1"},
      // Unknown styles fall back to letters.
      {9, 21, "AA"},
  };
  // One file serves every case; only mark_id_style changes between them.
  auto file = vel_object_file_new();
  for (const Case& c : cases) {
    file->mark_id_style = c.style;
    EXPECT_EQ(vel_object_file_get_item_id_string(*file, c.number), c.label)
        << "style " << c.style << ", number " << c.number;
  }
}

// Method 0 divides the longer side by 70, so swapping width and height gives the same size; 1400 /
// 70 = 20, times the factor 1.1333... gives 22.6667.
TEST(VelObjectFileViewFontSize, MethodsScaleTheLongerSideOrTheHeight) {
  auto file = vel_object_file_new();
  EXPECT_DOUBLE_EQ(vel_object_file_get_view_font_size(*file, 1400, 700),
                   1400 / 70.0 * 1.1333333333333333);
  EXPECT_NEAR(vel_object_file_get_view_font_size(*file, 1400, 700), 22.6667, 1e-4);
  EXPECT_DOUBLE_EQ(vel_object_file_get_view_font_size(*file, 700, 1400),
                   vel_object_file_get_view_font_size(*file, 1400, 700));
  // Method 1 divides the height by 55: 700 / 55 = 12.727..., times the same factor gives 14.4242.
  file->view_text_size_method = 1;
  EXPECT_NEAR(vel_object_file_get_view_font_size(*file, 1400, 700), 14.4242, 1e-4);
  // The width plays no part, and the division is not an integer one.
  EXPECT_DOUBLE_EQ(vel_object_file_get_view_font_size(*file, 1, 100),
                   100 / 55.0 * 1.1333333333333333);
}

// FAT-safe names keep letters and spaces but write '/' (0x2F), byte 0xE9 and the backquote itself
// as a backquote and two lowercase hex digits, then add the type's extension; a null folder gives
// a bare name, and a folder ending in '/' gets no second one.
TEST(VelObjectFileNames, FatSafeAndNtfsSafeNamesAndPaths) {
  const std::string id = "A/B \xe9`";  // ISO-8859-1
  EXPECT_EQ(vel_object_file_create_fat_safe_file_path(nullptr, id, VEL_FILE_TYPE_OBJECT),
            "A`2fB `e9`60.velmoranth");
  EXPECT_EQ(vel_object_file_create_fat_safe_file_path("/x/y/", id, VEL_FILE_TYPE_XML),
            "/x/y/A`2fB `e9`60.xml");
  // NTFS-safe names turn the ISO-8859-1 byte into its UTF-8 pair and replace forbidden characters
  // with '-', a run such as "//" with a single one.
  EXPECT_EQ(vel_object_file_create_ntfs_safe_file_name(id, VEL_FILE_TYPE_PDF), "A-B \xc3\xa9`.pdf");
  EXPECT_EQ(vel_object_file_create_ntfs_safe_file_name("a//b", VEL_FILE_TYPE_OBJECT),
            "a-b.velmoranth");
  EXPECT_EQ(vel_object_file_create_ntfs_safe_file_path(nullptr, "??", VEL_FILE_TYPE_PDF), "-.pdf");
  EXPECT_EQ(vel_object_file_create_ntfs_safe_file_path("/out", "a:b", VEL_FILE_TYPE_PDF),
            "/out/a-b.pdf");

  // Round trip: each id, including control and high bytes, must come back unchanged from the path
  // made for it.
  for (const std::string& object_id : {id, std::string("plain-ID 7"), std::string("\x01\xff")}) {
    auto path = vel_object_file_create_fat_safe_file_path("/w", object_id, VEL_FILE_TYPE_OBJECT);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(
        vel_object_file_extract_object_id_from_fat_safe_file_path(*path, VEL_FILE_TYPE_OBJECT),
        object_id);
  }
}

TEST(VelObjectFileNames, ObjectIdIsExtractedOnlyFromValidFatSafeNames) {
  struct Case {
    const char* name;
    std::optional<std::string> id;
  };
  // The extension matches in any case and only the last one is stripped; names with nothing before
  // it, another or trailing suffix, an escape with uppercase hex ("`2F"), a cut-off escape ("`2"
  // before the dot) or a raw forbidden character give no id.
  const std::vector<Case> cases = {
      {"A`2fB.velmoranth", "A/B"},
      {"X.VelMoranth", "X"},
      {"x.velmoranth.velmoranth", "x.velmoranth"},
      {".velmoranth", std::nullopt},
      {"velmoranth", std::nullopt},
      {"", std::nullopt},
      {"X.pdf", std::nullopt},
      {"X.velmoranth~", std::nullopt},
      {"`2F.velmoranth", std::nullopt},
      {"a`2.velmoranth", std::nullopt},
      {"a*b.velmoranth", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        vel_object_file_extract_object_id_from_fat_safe_file_name(c.name, VEL_FILE_TYPE_OBJECT),
        c.id)
        << c.name;
  }
  // Length 7 keeps the NUL inside the name, which is rejected rather than read as ending at it.
  EXPECT_EQ(vel_object_file_extract_object_id_from_fat_safe_file_name(std::string("a\0b.xml", 7),
                                                                      VEL_FILE_TYPE_XML),
            std::nullopt);
  // A name cut from a longer text ends where its view ends.
  const std::string_view listed = std::string_view("A`2fB.velmoranth`2f").substr(0, 16);
  // substr(0, 16) keeps exactly "A`2fB.velmoranth", so the "`2f" past the end of the view must not
  // be read.
  EXPECT_EQ(vel_object_file_extract_object_id_from_fat_safe_file_name(listed, VEL_FILE_TYPE_OBJECT),
            "A/B");

  // Clearing first means the message checked below comes from this call.
  vel_error_clear();
  EXPECT_EQ(vel_object_file_extract_object_id_from_fat_safe_file_name("\xc3\xa9.velmoranth",
                                                                      VEL_FILE_TYPE_OBJECT),
            std::nullopt);
  // The two UTF-8 bytes are outside ASCII, so extraction fails and sets this error text.
  EXPECT_STREQ(vel_error_get(), "Non-ascii byte found where not allowed.");

  // Only the last component of a path is the name.
  EXPECT_EQ(vel_object_file_extract_object_id_from_fat_safe_file_path("/d\xc3\xa9/sub/K`2a.XML",
                                                                      VEL_FILE_TYPE_XML),
            "K*");
  // The last component ".xml" has nothing before its extension, so no id; the non-ASCII folder in
  // the earlier path raised no failure since folders are not checked.
  EXPECT_EQ(vel_object_file_extract_object_id_from_fat_safe_file_path("/a/.xml", VEL_FILE_TYPE_XML),
            std::nullopt);
}

// The latest report is the last one added; the ongoing report is that latest one only while
// ongoing is set, and none when the type has no reports, and get_report past the end (index 2 of
// two) gives null.
TEST(VelReportType, LatestAndOngoingReports) {
  auto type = vel_report_type_new(en("Survey"));
  EXPECT_EQ(vel_report_type_get_latest_report(*type), nullptr);
  type->ongoing = true;
  EXPECT_EQ(vel_report_type_get_ongoing_report(*type), nullptr);
  VelReport* first = vel_report_type_add_report(*type, vel_report_new());
  VelReport* second = vel_report_type_add_report(*type, vel_report_new());
  EXPECT_EQ(vel_report_type_get_latest_report(*type), second);
  EXPECT_EQ(vel_report_type_get_ongoing_report(*type), second);
  EXPECT_EQ(vel_report_type_get_report(*type, 0), first);
  EXPECT_EQ(vel_report_type_get_report(*type, 2), nullptr);
  type->ongoing = false;
  EXPECT_EQ(vel_report_type_get_ongoing_report(*type), nullptr);

  auto legacy = vel_report_type_new_legacy();
  // The legacy type carries an English name looked up under "en-uk", is not waiting for a first
  // report, and starts with no reports.
  EXPECT_STREQ(vel_langstr_get_string(legacy->name, "en-uk", false), "Condition Report");
  EXPECT_FALSE(legacy->no_report_yet);
  EXPECT_TRUE(legacy->reports.empty());
}

// A fresh report has a nil identifier, an empty date and signature, a text sheet with no segments
// and no remarks; a fresh file has basic data with no translations and format version 0.
TEST(VelReport, NewReportIsAnUnstartedWorkingReport) {
  auto report = vel_report_new();
  EXPECT_TRUE(vel_uuid_is_nil(report->identifier));
  EXPECT_TRUE(vel_date_is_empty(report->date));
  EXPECT_EQ(report->signature, "");
  ASSERT_NE(report->text_sheet, nullptr);
  EXPECT_FALSE(vel_text_sheet_has_segments(*report->text_sheet));
  EXPECT_TRUE(report->remark_list.empty());

  auto file = vel_object_file_new();
  ASSERT_NE(file->basic_data, nullptr);
  EXPECT_TRUE(file->basic_data->header.translations.empty());
  EXPECT_EQ(file->format_version, 0u);
  // Inventory ids keep the order they were added in, and destroy_all empties the list.
  vel_object_file_add_inventory_id(*file, "INV-1");
  vel_object_file_add_inventory_id(*file, "INV-2");
  EXPECT_EQ(file->inventory_ids, (std::vector<std::string>{"INV-1", "INV-2"}));
  vel_object_file_destroy_all_inventory_ids(*file);
  EXPECT_TRUE(file->inventory_ids.empty());
}

// The target's own appearance stays first and the source's two are cloned after it, giving three.
// Lookups by view or mark take the first match, so back resolves to own, while the mark appearance
// and close-up 5 are found only in the clone, as objects distinct from the source's. After the
// source is destroyed the clone still points at the same mark.
TEST(VelReport, CopiedViewAppearancesAreClonesAfterTheTargetsOwn) {
  VelView front;
  VelView back;
  VelMark* mark = vel_view_add_mark(back, vel_mark_new());
  auto source = vel_report_new();
  vel_report_add_view_appearance(*source, vel_view_appearance_new(&front));
  VelViewAppearance* source_back =
      vel_report_add_view_appearance(*source, vel_view_appearance_new(&back));
  VelMarkAppearance* ma =
      vel_view_appearance_add_mark_appearance(*source_back, vel_mark_appearance_new(mark));
  vel_view_appearance_add_closeup(*source_back, vel_closeup_new())->number = 5;

  auto target = vel_report_new();
  VelViewAppearance* own = vel_report_add_view_appearance(*target, vel_view_appearance_new(&back));
  ASSERT_TRUE(vel_report_copy_view_appearances(*target, *source));
  ASSERT_EQ(target->view_appearances.count(), 3);
  EXPECT_EQ(vel_report_get_view_appearance(*target, 0), own);
  // Index 1 is the clone of the source's first appearance, so the source order is kept.
  EXPECT_EQ(vel_report_get_view_appearance(*target, 1)->view, &front);
  // Lookups take the first match over all view appearances.
  EXPECT_EQ(vel_report_get_view_appearance_for_view(*target, &back), own);
  VelMarkAppearance* copied = vel_report_get_mark_appearance_for_mark(*target, mark);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, ma);
  EXPECT_EQ(vel_report_get_mark_appearance_for_mark(*source, mark), ma);
  EXPECT_NE(vel_report_get_closeup(*target, 5), nullptr);
  EXPECT_NE(vel_report_get_closeup(*target, 5), vel_report_get_closeup(*source, 5));
  EXPECT_EQ(vel_report_get_closeup(*target, 6), nullptr);
  source.reset();
  EXPECT_EQ(copied->mark, mark);
}

// A report type of four reports (0-3) on one view:
//   U unchanged throughout; C recoloured in 2; E erased in 2; R left out of 1
//   and back in 2; N new in 2; X never drawn.
//   Close-up 9 widened in 1; close-up 11 made in 1 and erased in 3.
struct History {
  // Members initialise in declaration order, so type exists before view's initialiser adds a view
  // to it.
  std::unique_ptr<VelReportType> type = vel_report_type_new(en("Survey"));
  VelView* view = vel_report_type_add_view(*type, vel_view_new());
  std::map<char, VelMark*> marks;
  std::vector<VelReport*> reports;

  History() {
    // X is made here but has no entry in present, so it never appears in any report.
    for (char name : std::string("UCERNX")) marks[name] = vel_view_add_mark(*view, vel_mark_new());
    // Each string lists the reports a mark appears in, e.g. R's "023" leaves it out of report 1
    // and back from report 2.
    const std::map<char, std::string> present = {
        {'U', "0123"}, {'C', "0123"}, {'E', "01"}, {'R', "023"}, {'N', "23"}};
    for (int r = 0; r < 4; ++r) {
      VelReport* report = vel_report_type_add_report(*type, vel_report_new());
      reports.push_back(report);
      VelViewAppearance* va =
          vel_report_add_view_appearance(*report, vel_view_appearance_new(view));
      for (const auto& [name, in] : present) {
        // char('0' + r) turns the report index into the digit to look for in that string.
        if (in.find(char('0' + r)) == std::string::npos) continue;
        VelMarkAppearance* ma =
            vel_view_appearance_add_mark_appearance(*va, vel_mark_appearance_new(marks[name]));
        // Every appearance has the same colour except C from report 2 on, so C's look changes
        // exactly once, in report 2.
        ma->colour = (name == 'C' && r >= 2) ? 0x0000ff : 0xff0000;
        auto figure = vel_figure_new();
        // Each mark gets the same single-point figure in every report, so colour is the only thing
        // that differs between appearances.
        vel_figure_add_point(*figure, vel_point_new(name, 1));
        vel_mark_appearance_add_figure(*ma, std::move(figure));
      }
      VelCloseup* nine = vel_view_appearance_add_closeup(*va, vel_closeup_new());
      nine->number = 9;
      // Close-up 9 is present in all four reports and widened from 10 to 20 in report 1, then
      // unchanged.
      nine->width = r >= 1 ? 20 : 10;
      nine->height = 10;
      // Close-up 11 exists in reports 1 and 2 only, so its absence in report 3 is its erasure.
      if (r == 1 || r == 2) {
        VelCloseup* eleven = vel_view_appearance_add_closeup(*va, vel_closeup_new());
        eleven->number = 11;
        eleven->comment = en("edge");
      }
    }
  }

  // Maps a lookup's report to its index, or -1 for null, so the tables can hold plain ints.
  int index(const VelReport* report) const {
    return report != nullptr ? vel_report_get_index(*report) : -1;
  }
};

TEST(VelReportHistory, LookupsFollowTheChainOfReports) {
  History h;
  using MarkLookup = VelReport* (*)(const VelReport&, const VelMark*);
  using CloseupLookup = VelReport* (*)(const VelReport&, uint32_t);
  struct MarkCase {
    const char* lookup;
    MarkLookup f;
    char mark;
    int asked_of;
    int expected;  // report index, -1 for none
  };
  const MarkLookup first = vel_report_get_first_report_for_mark;
  const MarkLookup erasing = vel_report_get_erasing_report_for_mark;
  const MarkLookup change = vel_report_get_last_change_report_for_mark;
  const MarkLookup modified = vel_report_get_last_modified_report_for_mark;
  // first gives the earliest report up to asked_of with the mark (N asked of 1 has none yet);
  // erasing gives the report where a present-before mark is missing, none if it is present in
  // asked_of (R asked of 3, back in 2); change needs a changed look, so appearing or returning (R,
  // N) does not count; modified falls back to the report where the mark first appeared (U 0, N 2,
  // and R 0 despite returning in 2).
  const std::vector<MarkCase> mark_cases = {
      {"first", first, 'U', 3, 0},        {"first", first, 'N', 3, 2},
      {"first", first, 'N', 1, -1},       {"first", first, 'E', 3, 0},
      {"first", first, 'X', 3, -1},       {"erasing", erasing, 'E', 2, 2},
      {"erasing", erasing, 'E', 3, 2},    {"erasing", erasing, 'E', 1, -1},
      {"erasing", erasing, 'R', 1, 1},    {"erasing", erasing, 'R', 3, -1},
      {"erasing", erasing, 'N', 1, -1},   {"erasing", erasing, 'U', 3, -1},
      {"change", change, 'U', 3, -1},     {"change", change, 'C', 3, 2},
      {"change", change, 'C', 2, 2},      {"change", change, 'C', 1, -1},
      {"change", change, 'E', 3, -1},     {"change", change, 'R', 3, -1},
      {"change", change, 'N', 3, -1},     {"change", change, 'X', 3, -1},
      {"modified", modified, 'U', 3, 0},  {"modified", modified, 'C', 3, 2},
      {"modified", modified, 'C', 1, 0},  {"modified", modified, 'E', 3, 0},
      {"modified", modified, 'R', 3, 0},  {"modified", modified, 'N', 3, 2},
      {"modified", modified, 'X', 3, -1},
  };
  for (const MarkCase& c : mark_cases) {
    EXPECT_EQ(h.index(c.f(*h.reports[c.asked_of], h.marks[c.mark])), c.expected)
        << c.lookup << " of mark " << c.mark << " asked of report " << c.asked_of;
  }

  struct CloseupCase {
    const char* lookup;
    CloseupLookup f;
    uint32_t number;
    int asked_of;
    int expected;
  };
  const CloseupLookup cfirst = vel_report_get_first_report_for_closeup;
  const CloseupLookup cerasing = vel_report_get_erasing_report_for_closeup;
  const CloseupLookup cmodified = vel_report_get_last_modified_report_for_closeup;
  // For close-ups, first finds 11 in report 1 even when asked of 3, where it is gone; modified
  // does not fall back to the creating report as it does for marks, so 9 asked of 0, 11, which
  // never changed, and 12, which never existed, all give none.
  const std::vector<CloseupCase> closeup_cases = {
      {"first", cfirst, 9, 3, 0},         {"first", cfirst, 11, 0, -1},
      {"first", cfirst, 11, 3, 1},        {"erasing", cerasing, 11, 3, 3},
      {"erasing", cerasing, 11, 2, -1},   {"erasing", cerasing, 9, 3, -1},
      {"modified", cmodified, 9, 3, 1},   {"modified", cmodified, 9, 1, 1},
      {"modified", cmodified, 9, 0, -1},  {"modified", cmodified, 11, 2, -1},
      {"modified", cmodified, 11, 3, -1}, {"modified", cmodified, 12, 3, -1},
  };
  for (const CloseupCase& c : closeup_cases) {
    EXPECT_EQ(h.index(c.f(*h.reports[c.asked_of], c.number)), c.expected)
        << c.lookup << " of close-up " << c.number << " asked of report " << c.asked_of;
  }
}

TEST(VelReportHistory, CloseupUnchangedSinceItWasMadeHasNoLastModifiedReport) {
  History h;
  // Widening report 0 as well leaves no report where 9 differs from the one before.
  for (VelReport* report : h.reports) vel_report_get_closeup(*report, 9)->width = 20;
  EXPECT_EQ(vel_report_get_last_modified_report_for_closeup(*h.reports[3], 9), nullptr);
  // A close-up found by number: its hit rectangle is no part of its look.
  vel_report_get_closeup(*h.reports[2], 9)->hit_rectangle = {0, 0, 5, 5};
  EXPECT_EQ(vel_report_get_last_modified_report_for_closeup(*h.reports[3], 9), nullptr);
}

// The latest report of a type is live when no_report_yet or ongoing is set, and then the file's
// basic data is its segment; otherwise, and for every earlier report, the segment is the report's
// own leading one.
TEST(VelObjectFileLiveData, BasicDataSegmentIsTheFilesOnlyForTheLiveReport) {
  auto file = vel_object_file_new();
  VelReportType* type = vel_object_file_add_report_type(*file, vel_report_type_new(en("Survey")));
  VelReport* earlier = vel_report_type_add_report(*type, vel_report_new());
  VelReport* latest = vel_report_type_add_report(*type, vel_report_new());
  struct Case {
    bool no_report_yet;
    bool ongoing;
    bool latest_is_live;
  };
  // Each case reuses the same two reports and changes only the two flags on the type.
  for (const Case& c : std::vector<Case>{
           {false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}}) {
    type->no_report_yet = c.no_report_yet;
    type->ongoing = c.ongoing;
    SCOPED_TRACE(testing::Message()
                 << "no report yet " << c.no_report_yet << ", ongoing " << c.ongoing);
    EXPECT_EQ(
        vel_object_file_get_basic_data_segment_for_report(*file, *type, *latest),
        c.latest_is_live ? file->basic_data.get() : latest->text_sheet->leading_segment.get());
    EXPECT_EQ(vel_object_file_get_basic_data_segment_for_report(*file, *type, *earlier),
              earlier->text_sheet->leading_segment.get());
  }
}

// Builds a remark with a code and an English description, ready for the sorted adds below.
std::unique_ptr<VelRemark> remark(const std::string& code, const std::string& text) {
  auto r = vel_remark_new();
  r->code = code;
  r->description = en(text);
  return r;
}

// Codes with the English description of each remark, in list order.
std::vector<std::string> described(const VelRemarkList& list) {
  // Flattens a list into "code=text" strings so a whole list compares in one EXPECT_EQ.
  std::vector<std::string> out;
  for (const VelRemark* r : list)
    out.push_back(r->code + "=" + vel_langstr_get_string(r->description, "en", false));
  return out;
}

// The list holds only codes tagged on the report's marks, each once and in code order, with codes
// that have no description dropped; a live report takes descriptions from the file's active list,
// any other report from its own list.
TEST(VelObjectFileLiveData, RemarkListIsBuiltFromTheLiveOrTheReportsOwnRemarks) {
  auto file = vel_object_file_new();
  // The active list describes A, B and C, but no mark is tagged C, so C appears in no result.
  for (const char* code : {"A", "B", "C"}) {
    vel_remark_list_add_remark_sorted(file->active_remark_list,
                                      remark(code, std::string(code) + "-live"));
  }
  VelReportType* type = vel_object_file_add_report_type(*file, vel_report_type_new(en("Survey")));
  VelView* view = vel_report_type_add_view(*type, vel_view_new());
  VelMark* mark = vel_view_add_mark(*view, vel_mark_new());
  VelReport* earlier = vel_report_type_add_report(*type, vel_report_new());
  VelReport* latest = vel_report_type_add_report(*type, vel_report_new());
  vel_remark_list_add_remark_sorted(earlier->remark_list, remark("A", "A-earlier"));
  vel_remark_list_add_remark_sorted(earlier->remark_list, remark("D", "D-earlier"));
  vel_remark_list_add_remark_sorted(latest->remark_list, remark("A", "A-own"));
  vel_remark_list_add_remark_sorted(latest->remark_list, remark("B", "B-own"));

  // Gives the report its own appearance of the one mark, with one remark tag carrying the codes in
  // the given order.
  auto tag_codes = [&](VelReport* report, std::vector<std::string> codes) {
    VelViewAppearance* va = vel_report_add_view_appearance(*report, vel_view_appearance_new(view));
    VelMarkAppearance* ma =
        vel_view_appearance_add_mark_appearance(*va, vel_mark_appearance_new(mark));
    auto tag = vel_remarktag_new();
    for (const std::string& c : codes)
      vel_remarktag_add_code(*tag, vel_remarktag_code_new())->code = c;
    vel_mark_appearance_add_remarktag(*ma, std::move(tag));
  };
  tag_codes(earlier, {"D"});
  // Tagged out of order with B twice and an undescribed X; the expected lists show A and B once
  // each, in code order.
  tag_codes(latest, {"B", "X", "A", "B"});

  struct Case {
    bool ongoing;
    VelReport* report;
    bool include_previous;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Live: descriptions from the active list; X is described nowhere.
      {true, latest, false, {"A=A-live", "B=B-live"}},
      // The earlier report's D is unknown to the active list.
      {true, latest, true, {"A=A-live", "B=B-live"}},
      // Locked: the report's own descriptions.
      {false, latest, false, {"A=A-own", "B=B-own"}},
      {false, earlier, true, {"D=D-earlier"}},
      {true, earlier, false, {"D=D-earlier"}},
  };
  for (const Case& c : cases) {
    type->ongoing = c.ongoing;
    // The list is rebuilt for each case from the type's current ongoing flag and the chosen
    // report.
    auto list =
        vel_object_file_get_remark_list_for_report(*file, *type, *c.report, c.include_previous);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(described(*list), c.expected)
        << "ongoing " << c.ongoing << ", report " << vel_report_get_index(*c.report)
        << ", include previous " << c.include_previous;
  }

  // With the previous report's remarks, codes no mark uses any more come along.
  type->ongoing = false;
  vel_remark_list_add_remark_sorted(latest->remark_list, remark("D", "D-own"));
  // D comes from the earlier report's tag, and its description now comes from latest's own list as
  // "D-own", not from the earlier report's "D-earlier".
  auto list = vel_object_file_get_remark_list_for_report(*file, *type, *latest, true);
  EXPECT_EQ(described(*list), (std::vector<std::string>{"A=A-own", "B=B-own", "D=D-own"}));
}

}  // namespace
