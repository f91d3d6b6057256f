// Object files with report types for the printing tests, and a stand-in for
// the office suite.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/langstr.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/text_sheet.h"
#include "core/uuid.h"
#include "tests/toolkit/langstr_test_support.h"

namespace printing_fixtures {

// Logs its argument vector, one word a line, then writes the converted file
// where the suite puts its results.
inline constexpr const char* kFakeSuite = R"(#!/bin/sh
printf '%s\n' "$0" "$@" >> "$FAKE_LOG"
for last; do :; done
printf 'converted %s' "$last" > "${last%.*}.out"
exit 0
)";

inline VelLangstr langstr(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  return vel_test::translated(pairs);
}

struct FileSpec {
  std::vector<VelLangstr> report_types;
  // Types whose (untagged or English) name this is get no report yet, as a
  // template leaves them: the flag set and a working report holding the
  // template's segment; the others one report with a text sheet of its own
  // besides the basic data.
  std::string without_report;
  // Basic data with a filled text field.
  bool basic_data = false;
};

inline void write_file(const std::string& path, const std::string& id, const FileSpec& spec) {
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  vel_object_file_set_id(*file, id);
  if (spec.basic_data) {
    VelTextSheetBlock* block =
        vel_text_sheet_segment_add_block(*file->basic_data, vel_text_sheet_block_new(nullptr));
    VelLangstr header = langstr({{"en", "Title"}});
    VelTextSheetRow* row = vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&header));
    vel_text_sheet_row_add_field(*row, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT))
        ->text = langstr({{"en", "Vase"}});
  }
  for (const VelLangstr& name : spec.report_types) {
    VelReportType* type = vel_object_file_add_report_type(*file, vel_report_type_new(name));
    const char* text = vel_langstr_get_string(name, "", false);
    if (text == nullptr) text = vel_langstr_get_string(name, "en", false);
    std::unique_ptr<VelReport> report = vel_report_new();
    if (text != nullptr && spec.without_report == text) {
      type->no_report_yet = true;
      VelLangstr segment = langstr({{"en", "Condition sheet"}});
      report->text_sheet->segments.append(vel_text_sheet_segment_new(&segment));
      type->reports.append(std::move(report));
      continue;
    }
    vel_uuid_generate(report->identifier);
    report->date = {2024, 5, 17};
    vel_langstr_set_translation(report->description, "en", "Checked");
    VelLangstr sheet = langstr({{"en", "Condition sheet"}});
    report->text_sheet->segments.append(vel_text_sheet_segment_new(&sheet));
    type->reports.append(std::move(report));
  }
  ASSERT_TRUE(vel_object_file_io_write(*file, path)) << vel_error_get();
}

}  // namespace printing_fixtures
