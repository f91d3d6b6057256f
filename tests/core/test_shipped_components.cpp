// The starter codesets and templates shipped in the data folder: each reads
// back and writes again byte for byte through the core's reader and writer,
// says everything in English, Swedish and German, and works in a new
// workspace.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/codeset_file.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/langstr.h"
#include "core/platform.h"
#include "core/remark.h"
#include "core/template.h"
#include "core/template_fill.h"
#include "core/text_sheet.h"
#include "core/workspace.h"
#include "tests/test_support.h"

namespace {

using vel_test::list_folder;
using vel_test::read_all;

// Tags every shipped text must carry. expect_all_languages also requires exactly 3 translations,
// so changing this list means changing that count too.
const char* const kLanguages[] = {"en", "sv", "de"};

std::string shipped_folder(const char* kind) {
  std::optional<std::string> install = vel_platform_get_install_folder_path();
  EXPECT_TRUE(install.has_value());
  // A missing install folder fails the test, but the test goes on with the path "/" + kind.
  return install.value_or("") + "/" + kind;
}

std::vector<std::string> shipped_files(const char* kind, const char* extension) {
  std::vector<std::string> files;
  for (const std::string& name : list_folder(shipped_folder(kind))) {
    // Only names ending in the extension are kept, in the order list_folder gives. The workspace
    // test compares this list with another listing, so order matters there.
    if (name.ends_with(extension)) files.push_back(name);
  }
  return files;
}

// Names the text in the trace when a language is missing or empty.
void expect_all_languages(const VelLangstr& text, const std::string& what) {
  for (const char* tag : kLanguages) {
    // s is null when the tag is missing; a null and an empty string both fail.
    const char* s = vel_langstr_get_string(text, tag, false);
    EXPECT_TRUE(s != nullptr && *s != '\0') << what << " has no " << tag << " text";
  }
  // Exactly 3, so an extra language fails as well as a missing one.
  EXPECT_EQ(text.translations.size(), 3u) << what;
}

// Every block needs at least one row and every row at least one field, with every header in all
// three languages. Checkboxes must be labelled and unselected. Other fields must hold no text in
// any language, so a starter template ships blank.
void expect_segment_in_all_languages(const VelTextSheetSegment& segment, const std::string& what) {
  for (const VelTextSheetBlock* block : segment.blocks) {
    expect_all_languages(block->header, what + ": a block header");
    EXPECT_FALSE(block->rows.empty()) << what;
    for (const VelTextSheetRow* row : block->rows) {
      expect_all_languages(row->header, what + ": a row header");
      EXPECT_FALSE(row->fields.empty()) << what;
      for (const VelTextSheetField* field : row->fields) {
        if (field->type == VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX) {
          expect_all_languages(field->text, what + ": a checkbox label");
          EXPECT_FALSE(field->selected);
        } else {
          EXPECT_TRUE(field->text.translations.empty()) << what << ": a filled-in text field";
        }
      }
    }
  }
}

TEST(ShippedComponents, CodesetsReadAndWriteBackUnchangedWithEveryDescriptionInThreeLanguages) {
  const std::vector<std::string> files = shipped_files("codesets", ".codeset");
  ASSERT_FALSE(files.empty());
  vel_test::TempFolder out;
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const std::string path = shipped_folder("codesets") + "/" + name;
    std::unique_ptr<VelCodeset> codeset = vel_codeset_io_read_from_file(path);
    ASSERT_TRUE(codeset) << vel_error_get();
    // The copy goes into a temporary folder under the same name. The byte comparison then fails on
    // anything the writer would change on the way out.
    ASSERT_TRUE(vel_codeset_io_write_to_file(*codeset, out.file(name))) << vel_error_get();
    EXPECT_EQ(read_all(out.file(name)), read_all(path));

    expect_all_languages(codeset->name, "the name");
    EXPECT_FALSE(codeset->version.empty());
    EXPECT_GE(codeset->remarks.count(), 10);
    std::vector<std::string> codes;
    for (const VelRemark* remark : codeset->remarks) {
      expect_all_languages(remark->description, "remark " + remark->code);
      codes.push_back(remark->code);
    }
    // Codes are unique, so every mark names one condition.
    std::vector<std::string> sorted = codes;
    // After sorting, adjacent_find points at the first pair of equal neighbours, so end means no
    // duplicates. For example, {"B", "A", "B"} sorts to {"A", "B", "B"}, and it stops at the first
    // "B".
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  }
}

TEST(ShippedComponents, TemplatesReadAndWriteBackUnchangedAndNameShippedCodesets) {
  const std::vector<std::string> files = shipped_files("templates", ".template");
  ASSERT_GE(files.size(), 3u);
  // This is the whole unfiltered listing, so a template may name any file in the codesets folder.
  const std::vector<std::string> codesets = list_folder(shipped_folder("codesets"));
  vel_test::TempFolder out;
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const std::string path = shipped_folder("templates") + "/" + name;
    std::unique_ptr<VelTemplate> templ = vel_template_io_read_from_file(path);
    ASSERT_TRUE(templ) << vel_error_get();
    ASSERT_TRUE(vel_template_io_write_to_file(*templ, out.file(name))) << vel_error_get();
    EXPECT_EQ(read_all(out.file(name)), read_all(path));

    expect_all_languages(templ->name, "the name");
    ASSERT_FALSE(templ->codesets.empty());
    for (const VelTemplateCodeset* codeset : templ->codesets) {
      EXPECT_NE(std::find(codesets.begin(), codesets.end(), codeset->file_name), codesets.end())
          << codeset->file_name;
    }
    // basic_data must have contents before it is walked; an empty segment would pass the walk with
    // nothing checked.
    ASSERT_TRUE(vel_text_sheet_segment_has_contents(*templ->basic_data));
    expect_segment_in_all_languages(*templ->basic_data, "the basic data");
    ASSERT_FALSE(templ->report_types.empty());
    for (const VelTemplateReportType* type : templ->report_types) {
      expect_all_languages(type->name, "a report type");
      ASSERT_FALSE(type->segments.empty());
      for (const VelTextSheetSegment* segment : type->segments) {
        expect_all_languages(segment->header, "a segment header");
        expect_segment_in_all_languages(*segment, "a report segment");
      }
    }
  }
}

// A new workspace gets them all, and every template makes an object file
// there with its codesets included.
TEST(ShippedComponents, EveryTemplateAppliesInANewWorkspace) {
  vel_test::TempFolder home;
  // While this object lives, the workspace code is given home and config folders inside the
  // temporary folder.
  VelWorkspaceUserFoldersScope user_folders({home.file("home"), home.file("config")});
  const std::string folder = home.file("Workspace");
  ASSERT_TRUE(vel_workspace_create(folder)) << vel_error_get();
  std::unique_ptr<VelWorkspace> workspace(vel_workspace_open());
  ASSERT_TRUE(workspace) << vel_error_get();
  // The new workspace's codesets folder must hold exactly the shipped .codeset files, in the same
  // order, and nothing else.
  EXPECT_EQ(list_folder(workspace->codesets_folder_path), shipped_files("codesets", ".codeset"));
  std::unique_ptr<VelTemplateList> templates = vel_template_list_load(*workspace);
  ASSERT_TRUE(templates);
  EXPECT_EQ(static_cast<size_t>(templates->count()),
            shipped_files("templates", ".template").size());
  for (const VelTemplateListEntry* entry : *templates) {
    SCOPED_TRACE(entry->path);
    std::unique_ptr<VelTemplate> templ = vel_template_io_read_from_file(entry->path);
    ASSERT_TRUE(templ) << vel_error_get();
    // A fresh object file for each template, so the counts below come from that template alone.
    std::unique_ptr<VelObjectFile> file = vel_util_create_object_file("X1", nullptr);
    ASSERT_TRUE(vel_util_apply_template_to_object_file(*file, *templ, *workspace))
        << vel_error_get();
    EXPECT_EQ(file->codesets.count(), templ->codesets.count());
    EXPECT_EQ(file->report_types.count(), templ->report_types.count());
  }
  // release hands the workspace to vel_workspace_close, so the unique_ptr does not delete it
  // again.
  vel_workspace_close(workspace.release());
}

}  // namespace
