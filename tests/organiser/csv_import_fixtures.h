// A workspace with a template, a codeset and JPEG files beside CSV files, for
// the tests of the CSV import.
#pragma once

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/codeset_file.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/langstr.h"
#include "core/remark.h"
#include "core/template.h"
#include "core/workspace.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/test_support.h"

namespace csv_import_fixtures {

inline VelLangstr langstr(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  VelLangstr text;
  for (const auto& [tag, value] : pairs) vel_langstr_set_translation(text, tag, value);
  return text;
}

// A template with the codeset "marks.codeset", one block of basic data with
// the rows "Title" (en) / "Titel" (de) with a text field and "Checked" (en)
// with a checkbox only, and the report type "Condition".
inline std::unique_ptr<VelTemplate> make_template() {
  std::unique_ptr<VelTemplate> t = vel_template_new();
  t->name = langstr({{"en", "Basic"}});
  vel_template_add_codeset(*t, vel_template_codeset_new("marks.codeset"));
  VelLangstr block_header = langstr({{"en", "Object"}});
  VelTextSheetBlock* block =
      vel_text_sheet_segment_add_block(*t->basic_data, vel_text_sheet_block_new(&block_header));
  VelLangstr title = langstr({{"en", "Title"}, {"de", "Titel"}});
  VelTextSheetRow* row = vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&title));
  vel_text_sheet_row_add_field(*row, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT));
  VelLangstr checked = langstr({{"en", "Checked"}});
  row = vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&checked));
  vel_text_sheet_row_add_field(*row, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX))
      ->text = langstr({{"en", "Yes"}});
  VelTemplateReportType* type = vel_template_add_report_type(
      *t, vel_template_report_type_new(langstr({{"en", "Condition"}})));
  VelLangstr sheet = langstr({{"en", "Condition sheet"}});
  vel_template_report_type_add_segment(*type, vel_text_sheet_segment_new(&sheet));
  return t;
}

// A JPEG of the size written row by row, so that even a huge one costs one
// row of memory; grey, quality 50.
inline void write_jpeg(const std::string& path, int width, int height) {
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 50, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width), 128);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(out);
}

// The workspace "ws" with "basic.template" and its codeset; CSV and JPEG
// files go into the folder "csv" beside it.
class CsvImportTest : public testing::Test {
 protected:
  void SetUp() override {
    workspace_ = organiser_fixtures::open_workspace(folder_);
    ASSERT_TRUE(workspace_);
    ASSERT_TRUE(vel_fs_utils_create_folder(csv_folder_));
    std::unique_ptr<VelCodeset> codeset = vel_codeset_new();
    codeset->name = langstr({{"en", "Marks"}});
    std::unique_ptr<VelRemark> remark = vel_remark_new();
    remark->code = "C1";
    remark->description = langstr({{"en", "Crack"}});
    vel_remark_list_add_remark_sorted(codeset->remarks, std::move(remark));
    ASSERT_TRUE(
        vel_codeset_io_write_to_file(*codeset, workspace_->codesets_folder_path + "/marks.codeset"))
        << vel_error_get();
    ASSERT_TRUE(vel_template_io_write_to_file(*make_template(), template_path()))
        << vel_error_get();
    ASSERT_TRUE(vel_template_io_read_from_file(template_path())) << vel_error_get();
  }
  void TearDown() override { vel_workspace_close(workspace_.release()); }

  std::string template_path() const {
    return workspace_->templates_folder_path + "/basic.template";
  }
  std::string csv_file(const std::string& name) const { return csv_folder_ + "/" + name; }
  std::string write_csv(const std::string& name, const std::string& text) const {
    const std::string path = csv_file(name);
    vel_test::write_all(path, text);
    return path;
  }
  std::string object_path(const std::string& id) const {
    return vel_workspace_create_object_file_path(*workspace_, id).value_or("");
  }

  vel_test::TempFolder folder_;
  const std::string csv_folder_ = folder_.file("csv");
  std::unique_ptr<VelWorkspace> workspace_;
};

}  // namespace csv_import_fixtures
