/*
 * Tests creating object files and filling them from templates. vel_util_create_object_file makes
 * an empty file from an id and optional settings. vel_util_apply_template_to_object_file then
 * loads the template's codesets from the workspace codesets folder and appends cloned basic data
 * blocks and report types. The fixture writes two codesets and builds templates in memory. One
 * test serializes the object file before and after a failed apply to show the file keeps its exact
 * bytes.
 */
#include "core/template_fill.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/codeset_file.h"
#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/settings.h"
#include "core/template.h"
#include "core/workspace.h"
#include "tests/test_support.h"
#include "tests/toolkit/langstr_test_support.h"

namespace {

VelLangstr langstr(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  return vel_test::translated(pairs);
}

// The id keeps its raw Latin-1 byte, and the mark-id style comes from the settings.
TEST(TemplateFill, NewObjectFileTakesTheIdAndTheDefaultMarkIdStyle) {
  std::unique_ptr<VelSettings> settings = vel_settings_new("/nonexistent");
  vel_settings_set_default_mark_id_style(*settings, VEL_MARK_ID_STYLE_HASH_NUMBER);
  std::unique_ptr<VelObjectFile> file = vel_util_create_object_file("Inv \xE9 7", settings.get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->object_id, "Inv \xE9 7");
  EXPECT_EQ(file->mark_id_style, VEL_MARK_ID_STYLE_HASH_NUMBER);
  EXPECT_TRUE(file->report_types.empty());
  EXPECT_TRUE(file->codesets.empty());
  ASSERT_NE(file->basic_data, nullptr);
}

// A workspace folder with its codesets folder; templates are made in memory.
class TemplateApplication : public vel_test::TempFolderTest {
 protected:
  // Each test gets a codesets folder with first.codeset and second.codeset, each with one remark.
  void SetUp() override {
    ASSERT_EQ(mkdir(codesets_.c_str(), 0700), 0);
    workspace_.folder_path = dir_;
    workspace_.codesets_folder_path = codesets_;
    write_codeset("first.codeset", "First", "A1");
    write_codeset("second.codeset", "Second", "B1");
  }

  // Writes a codeset with one remark, by default into the codesets folder; a folder argument
  // writes it elsewhere.
  void write_codeset(const std::string& file_name, const char* name, const char* code,
                     const std::string& folder = "") {
    std::unique_ptr<VelCodeset> codeset = vel_codeset_new();
    codeset->name = langstr({{"en", name}});
    std::unique_ptr<VelRemark> remark = vel_remark_new();
    remark->code = code;
    remark->description = langstr({{"en", "d"}});
    vel_remark_list_add_remark_sorted(codeset->remarks, std::move(remark));
    ASSERT_TRUE(vel_codeset_io_write_to_file(
        *codeset, (folder.empty() ? codesets_ : folder) + "/" + file_name));
  }

  // Codesets by file name, one block of basic data, two report types.
  static std::unique_ptr<VelTemplate> make_template(const std::vector<std::string>& codesets) {
    // The template lists codesets by file name only; their contents are loaded when the template
    // is applied.
    std::unique_ptr<VelTemplate> t = vel_template_new();
    t->name = langstr({{"en", "T"}});
    for (const std::string& name : codesets) {
      vel_template_add_codeset(*t, vel_template_codeset_new(name));
    }
    VelLangstr header = langstr({{"en", "Template block"}});
    VelTextSheetBlock* block =
        vel_text_sheet_segment_add_block(*t->basic_data, vel_text_sheet_block_new(&header));
    VelLangstr row_header = langstr({{"en", "Maker"}});
    VelTextSheetRow* row =
        vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&row_header));
    vel_text_sheet_row_add_field(*row, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT))
        ->text = langstr({{"en", "Anna"}});
    // Two report types, each with one segment holding one block without a header.
    for (const char* type_name : {"Condition", "Loan"}) {
      VelTemplateReportType* type = vel_template_add_report_type(
          *t, vel_template_report_type_new(langstr({{"en", type_name}})));
      VelLangstr segment_header =
          langstr({{"en", std::string(type_name).append(" sheet").c_str()}});
      VelTextSheetSegment* segment =
          vel_template_report_type_add_segment(*type, vel_text_sheet_segment_new(&segment_header));
      vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(nullptr));
    }
    return t;
  }

  // Serialises the object file under the given name and returns its bytes, so two states can be
  // compared exactly.
  std::string bytes_of(const VelObjectFile& file, const char* name) const {
    EXPECT_TRUE(vel_object_file_io_write(file, path(name))) << vel_error_get();
    return vel_test::read_all(path(name));
  }

  const std::string codesets_ = path("codesets");
  VelWorkspace workspace_;
};

TEST_F(TemplateApplication, AddsCodesetsBasicDataAndReportTypesInTemplateOrder) {
  std::unique_ptr<VelObjectFile> file = vel_util_create_object_file("O1", nullptr);
  VelLangstr own = langstr({{"en", "Own block"}});
  vel_text_sheet_segment_add_block(*file->basic_data, vel_text_sheet_block_new(&own));
  std::unique_ptr<VelTemplate> t = make_template({"second.codeset", "first.codeset"});

  // Apply loads second.codeset then first.codeset from the workspace's codesets folder.
  ASSERT_TRUE(vel_util_apply_template_to_object_file(*file, *t, workspace_)) << vel_error_get();

  std::vector<std::string> codesets;
  for (const VelCodeset* c : file->codesets) codesets.push_back(c->name.translations[0].text);
  // Codesets appear in the template's order, not in file name order.
  EXPECT_EQ(codesets, (std::vector<std::string>{"Second", "First"}));

  std::vector<std::string> blocks;
  for (const VelTextSheetBlock* b : file->basic_data->blocks) {
    blocks.push_back(b->header.translations[0].text);
  }
  // The file's own block stays first, and the template's blocks are appended after it.
  EXPECT_EQ(blocks, (std::vector<std::string>{"Own block", "Template block"}));
  const VelTextSheetBlock* copied = file->basic_data->blocks.last();
  EXPECT_NE(copied, t->basic_data->blocks.first()) << "a clone, not the template's block";
  EXPECT_EQ(copied->rows.first()->fields.first()->text.translations[0].text, "Anna");

  ASSERT_EQ(file->report_types.count(), 2);
  const VelTemplateReportType* template_type = t->report_types.first();
  for (const VelReportType* type : file->report_types) {
    EXPECT_TRUE(vel_langstr_is_identical(type->name, template_type->name));
    // Each new report type is marked as having no report yet, not ongoing, and holds one report
    // whose sheet has clones of the template's segments.
    EXPECT_TRUE(type->no_report_yet);
    EXPECT_FALSE(type->ongoing);
    ASSERT_EQ(type->reports.count(), 1);
    const VelTextSheet& sheet = *type->reports.first()->text_sheet;
    ASSERT_EQ(sheet.segments.count(), 1);
    EXPECT_NE(sheet.segments.first(), template_type->segments.first());
    EXPECT_TRUE(vel_langstr_is_identical(sheet.segments.first()->header,
                                         template_type->segments.first()->header));
    EXPECT_EQ(sheet.segments.first()->blocks.count(), 1);
    EXPECT_TRUE(sheet.leading_segment->blocks.empty());
    // Steps through the template's report types in parallel with the file's.
    template_type = template_type->next_record();
  }
  // The template is only read.
  EXPECT_EQ(t->codesets.count(), 2);
  EXPECT_EQ(t->basic_data->blocks.count(), 1);
  EXPECT_EQ(t->report_types.first()->segments.count(), 1);
}

TEST_F(TemplateApplication, FailureLeavesTheObjectFileUnchanged) {
  std::unique_ptr<VelObjectFile> file = vel_util_create_object_file("O1", nullptr);
  // A successful first apply gives the file one codeset, one block and two report types as a
  // baseline.
  ASSERT_TRUE(
      vel_util_apply_template_to_object_file(*file, *make_template({"first.codeset"}), workspace_));
  const std::string before = bytes_of(*file, "before");

  // A codeset beside the codesets folder must not be reachable by its name.
  write_codeset("outside.codeset", "Outside", "X", dir_);
  struct Case {
    std::string missing;
    std::string error_start;
  };
  const Case cases[] = {
      {"missing.codeset",
       "Error for codeset file: missing.codeset\n\nError loading codeset file.\n\n"},
      {"../outside.codeset",
       "Error for codeset file: ../outside.codeset\n\nInvalid codeset file name: "
       "../outside.codeset"},
  };
  for (const Case& c : cases) {
    vel_error_clear();
    // second.codeset loads before the failing one, so its work has to be undone for the file to
    // stay unchanged.
    std::unique_ptr<VelTemplate> t = make_template({"second.codeset", c.missing});
    EXPECT_FALSE(vel_util_apply_template_to_object_file(*file, *t, workspace_));
    const std::string error = vel_error_get();
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    // Counts and bytes still match the state after the first apply.
    EXPECT_EQ(file->codesets.count(), 1);
    EXPECT_EQ(file->basic_data->blocks.count(), 1);
    EXPECT_EQ(file->report_types.count(), 2);
    EXPECT_EQ(bytes_of(*file, "after"), before);
  }
}

TEST_F(TemplateApplication, ReportTypeAndSegmentsCanBeAddedOneByOne) {
  std::unique_ptr<VelTemplate> t = make_template({});
  std::unique_ptr<VelObjectFile> file = vel_util_create_object_file("O1", nullptr);
  // Adds only the "Loan" type; it becomes the file's first report type and is marked as having no
  // report yet.
  VelReportType* type = vel_util_add_report_type_from_template(*file, *t->report_types.last());
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(file->report_types.first(), type);
  EXPECT_EQ(type->name.translations[0].text, "Loan");
  EXPECT_TRUE(type->no_report_yet);

  VelTextSheet& sheet = *type->reports.first()->text_sheet;
  // The "Condition" segments are appended to the Loan sheet after its own segment, giving the
  // order below.
  ASSERT_TRUE(vel_util_add_segments_from_template(sheet, *t->report_types.first()));
  std::vector<std::string> headers;
  for (const VelTextSheetSegment* s : sheet.segments) {
    headers.push_back(s->header.translations[0].text);
  }
  EXPECT_EQ(headers, (std::vector<std::string>{"Loan sheet", "Condition sheet"}));
}

}  // namespace
