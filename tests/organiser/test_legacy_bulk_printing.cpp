// Legacy bulk printing of single files without a window: which files print,
// which are skipped and why, and the files a stand-in office suite makes in
// the destination folders under FAT-safe names.
#include "organiser/legacy_bulk_printing.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/object_file_writer.h"
#include "core/platform.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/organiser/printing_fixtures.h"
#include "tests/printing/legacy_printout_fixtures.h"
#include "tests/scripted_prompter.h"
#include "tests/test_support.h"

namespace {

// Builds a language string with only an English entry, through the printing fixtures.
VelLangstr langstr(const char* en) {
  return printing_fixtures::langstr({{"en", en}});
}

// Every file gets one report of type type_name; the second field is empty when with_report is set
// and holds type_name otherwise, and basic_data is passed through unchanged.
void write_file(const std::string& path, const std::string& id, const char* type_name,
                bool with_report, bool basic_data = false) {
  printing_fixtures::write_file(path, id,
                                {{langstr(type_name)}, with_report ? "" : type_name, basic_data});
}

class LegacyBulkPrinting : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    workspace_ = organiser_fixtures::open_workspace(folder_);
    ASSERT_TRUE(workspace_);
    context_.workspace = workspace_.get();
    // The script is written under the name soffice and made executable with mode 0700;
    // suite_scope_ then points the office-suite lookup at it for the fixture's life.
    const std::string suite = write("soffice", printing_fixtures::kFakeSuite);
    chmod(suite.c_str(), 0700);
    suite_scope_.emplace(suite);
    // FAKE_LOG names the file where the script records its arguments; the first test counts the
    // --convert-to lines in it.
    g_setenv("FAKE_LOG", path("argv").c_str(), TRUE);
    // The session must start before any file is printed; if it fails, the error text is printed
    // with the assertion.
    session_ = vel_legacy_printout_openoffice_session_start();
    ASSERT_NE(session_, nullptr) << vel_error_get();
    // document_ is the temporary printout path that each print writes and converts; TearDown
    // deletes it.
    document_ = vel_platform_get_temp_legacy_printout_file_path().value_or("");
    ASSERT_FALSE(document_.empty());
    for (const std::string* folder : {&pdf_folder_, &odt_folder_})
      ASSERT_TRUE(vel_fs_utils_create_folder(*folder));
  }
  void TearDown() override {
    // The session is ended before the workspace is closed, the reverse of SetUp's order.
    vel_legacy_printout_openoffice_session_end(session_.release());
    vel_fs_utils_delete_file_if_exists(document_);
    g_unsetenv("FAKE_LOG");
    vel_workspace_close(workspace_.release());
  }
  std::string object_path(const std::string& id) const {
    return vel_workspace_create_object_file_path(*workspace_, id).value_or("");
  }
  // Expected output names come from the same function the printer uses, so an ID such as P:1,
  // whose colon has no place in a FAT name, is still found.
  static std::string fat_safe(const std::string& folder, const std::string& id, VelFileType type) {
    return vel_object_file_create_fat_safe_file_path(folder.c_str(), id, type).value_or("");
  }

  std::unique_ptr<VelWorkspace> workspace_;
  OrganiserContext context_;
  std::optional<VelOfficeSuitePathScope> suite_scope_;
  std::unique_ptr<VelLegacyPrintoutOpenofficeSession> session_;
  std::string document_;
  const std::string pdf_folder_ = path("pdf");
  const std::string odt_folder_ = path("odt");
};

// "When there is contents": a file with a report prints, one without a
// report only when its basic data has contents; a file without the report
// type is skipped. Outputs go to FAT-safe names; an existing file the user
// keeps is asked about first.
TEST_F(LegacyBulkPrinting, PrintsWhatHasContentsUnderFatSafeNames) {
  write_file(object_path("P:1"), "P:1", "Condition", true);
  write_file(object_path("S1"), "S1", "Loan", true);
  write_file(object_path("E1"), "E1", "Condition", false);
  write_file(object_path("F1"), "F1", "Condition", false, true);
  // A file already at F1's ODT name, holding "kept", makes the printer ask before overwriting it.
  vel_test::write_all(fat_safe(odt_folder_, "F1", VEL_FILE_TYPE_ODT), "kept");

  LegacyBulkPrintingParameters p;
  p.layout = legacy_fixtures::write_odt_layout(path("odt.layout"));
  ASSERT_TRUE(p.layout);
  p.generator.layout = p.layout.get();
  p.generator.settings = workspace_->settings.get();
  p.report_type_name = langstr("Condition");
  p.text_sheet_mode = 2;
  p.include_views = true;
  p.pdf_folder = pdf_folder_;
  p.opendocument_folder = odt_folder_;

  // The prompter expects these three requests in this order, which is the order of ids below, and
  // answers No to F1's overwrite question.
  vel_test::ScriptedPrompter prompter;
  prompter
      .expect(VelMessageKind::message,
              "Skipping the printout for S1 because it does not have a report of type "
              "\"Condition\".")
      .expect(VelMessageKind::message, "Skipping the printout for E1 because it has no contents.")
      .expect(VelMessageKind::warning_question,
              "A file with format OpenDocument for F1 already exists in the destination folder. "
              "Really overwrite?",
              "No");
  const std::vector<std::string> ids = {"P:1", "S1", "E1", "F1"};
  // Each file is printed on its own, with a one-based index and the total: 1 of 4 up to 4 of 4.
  for (size_t i = 0; i < ids.size(); ++i)
    legacy_bulk_print_one_file(context_, *session_, document_, object_path(ids[i]), p, i + 1,
                               ids.size());
  EXPECT_TRUE(prompter.done());
  // No is also the question's default answer.
  EXPECT_EQ(prompter.requests().back().default_response, GTK_RESPONSE_NO);

  // The script writes "converted " followed by the document path into each output, so this content
  // proves a conversion ran for that file.
  EXPECT_EQ(vel_test::read_all(fat_safe(pdf_folder_, "P:1", VEL_FILE_TYPE_PDF)),
            "converted " + document_);
  EXPECT_EQ(vel_test::read_all(fat_safe(odt_folder_, "P:1", VEL_FILE_TYPE_ODT)),
            "converted " + document_);
  EXPECT_EQ(vel_test::read_all(fat_safe(pdf_folder_, "F1", VEL_FILE_TYPE_PDF)),
            "converted " + document_);
  // F1's ODT keeps its earlier content because the user said No, while its PDF was still written.
  EXPECT_EQ(vel_test::read_all(fat_safe(odt_folder_, "F1", VEL_FILE_TYPE_ODT)), "kept");
  // There are only two PDFs, because S1 and E1 were skipped before converting.
  EXPECT_EQ(vel_test::list_folder(pdf_folder_).size(), 2u);
  // Three conversions: P:1 twice, F1 to PDF.
  std::ifstream log(path("argv"));
  int conversions = 0;
  // Each matching line adds true, that is 1, to the count.
  for (std::string line; std::getline(log, line);) conversions += line == "--convert-to";
  EXPECT_EQ(conversions, 3);
  // The generator's object file is cleared once each file is done.
  EXPECT_EQ(p.generator.object_file, nullptr);
}

TEST_F(LegacyBulkPrinting, AFileThatCannotBeReadIsReportedWithItsPath) {
  // The file exists but holds no object file, so reading it fails.
  vel_test::write_all(path("broken.vmo"), "no object file");
  LegacyBulkPrintingParameters p;
  p.report_type_name = langstr("Condition");
  vel_test::ScriptedPrompter prompter;
  // The error only has to contain this text, with the file's path after the blank line.
  prompter.expect_containing(VelMessageKind::error,
                             "Couldn't read the object file:\n\n" + path("broken.vmo"));
  legacy_bulk_print_one_file(context_, *session_, document_, path("broken.vmo"), p, 1, 1);
  EXPECT_TRUE(prompter.done());
}

}  // namespace
