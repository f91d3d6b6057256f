// Organiser printing without a window: merged report type names, the scan and
// its PDF name clashes, and bulk output to PDF files with its messages,
// questions and stops; single printing of a file without a report.
#include "organiser/printing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/object_file_writer.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/organiser/printing_fixtures.h"
#include "tests/scripted_prompter.h"
#include "tests/test_support.h"
#include "toolkit/resources.h"

namespace {

using printing_fixtures::langstr;

// Passes each name in type_names as a report type of the file; a non-empty without_report names
// the type that is written without a report, as D4 and N2 below show.
void write_file(const std::string& path, const std::string& id,
                const std::vector<VelLangstr>& type_names, const std::string& without_report = "") {
  printing_fixtures::write_file(path, id, {type_names, without_report});
}

// Traced: "en Condition" starts entry 0; the untagged "Condition" shares its text and joins it;
// "en Loan" starts entry 1; the de/en pair shares "Condition" and adds "Zustand" to entry 0; the
// en/de Loan pair joins entry 1; "Condition report" shares no text and becomes entry 2.
TEST(BulkPrintingNames, MergeWhereTheyShareATextAndMatchAsSubsets) {
  std::vector<VelLangstr> merged;
  for (const VelLangstr& name :
       {langstr({{"en", "Condition"}}), langstr({{"", "Condition"}}), langstr({{"en", "Loan"}}),
        langstr({{"de", "Zustand"}, {"en", "Condition"}}),
        langstr({{"en", "Loan"}, {"de", "Leihe"}}), langstr({{"en", "Condition report"}})})
    bulk_printing_utils_merge_report_type_name(merged, name);
  // Three entries: the Condition group, the Loan group and "Condition report".
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_TRUE(vel_langstr_is_identical(
      merged[0], langstr({{"en", "Condition"}, {"", "Condition"}, {"de", "Zustand"}})));
  EXPECT_TRUE(vel_langstr_is_identical(merged[1], langstr({{"en", "Loan"}, {"de", "Leihe"}})));

  // The first report type whose name the merged name holds is the match.
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  vel_object_file_add_report_type(*file, vel_report_type_new(langstr({{"en", "Loan"}})));
  // The untagged name is added before the tagged "en Condition", so both are held by merged[0] and
  // only the file's order decides between them.
  VelReportType* untagged =
      vel_object_file_add_report_type(*file, vel_report_type_new(langstr({{"", "Condition"}})));
  vel_object_file_add_report_type(*file, vel_report_type_new(langstr({{"en", "Condition"}})));
  EXPECT_EQ(find_report_type_for_merged_name(*file, merged[0]), untagged);
  // No report type in the file has a name held by the French name, so there is no match.
  EXPECT_EQ(find_report_type_for_merged_name(*file, langstr({{"fr", "Etat"}})), nullptr);
}

TEST(BulkPrintingClashes, EqualNamesWithoutLetterCaseEachOnceTheLastFoundFirst) {
  using Names = std::vector<std::optional<std::string>>;
  struct Case {
    const char* name;
    Names pdf_names;
    std::vector<std::string> clashes;
  };
  // "two groups" traced: A1.pdf, a1.pdf and A1.PDF form one group and B.pdf, b.pdf another; each
  // group is reported once, by the name of its second member, and the group whose clash is found
  // later (b.pdf at index 3) comes before the one found earlier (a1.pdf at index 2).
  for (const Case& c : std::vector<Case>{
           {"none", {"A1.pdf", "A2.pdf"}, {}},
           {"letter case", {"A1.pdf", "a1.pdf"}, {"a1.pdf"}},
           {"two groups", {"A1.pdf", "B.pdf", "a1.pdf", "b.pdf", "A1.PDF"}, {"b.pdf", "a1.pdf"}},
           {"unread files take no part", {"A1.pdf", std::nullopt, std::nullopt, "X.pdf"}, {}},
           {"only ASCII letters fold", {"\xc3\x89.pdf", "\xc3\xa9.pdf"}, {}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_pdf_name_clashes(c.pdf_names), c.clashes);
  }
  // The clashing names are listed one per line, in the order given.
  EXPECT_EQ(make_pdf_clash_warning({"b.pdf", "a1.pdf"}),
            "Bulk printing to PDF files is not possible with this selection of object "
            "files.\n\nThe following PDF file name(s) would be used for several files,\nwhich "
            "would cause some PDF files to overwrite others:\n\nb.pdf\na1.pdf\n\nThis does not "
            "affect printing with a printer. That will still work.");
}

class BulkPrinting : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vel_resources_open()) << vel_error_get();  // the built-in stylesheet's logo
    workspace_ = organiser_fixtures::open_workspace(folder_);
    ASSERT_TRUE(workspace_);
    // bulk_print writes its PDF files into this folder, and the tests count its entries
    // afterwards, so it starts empty in each test.
    ASSERT_TRUE(vel_fs_utils_create_folder(pdf_folder_));
  }
  // Ownership is released to vel_workspace_close, which closes the workspace opened in SetUp.
  void TearDown() override { vel_workspace_close(workspace_.release()); }

  std::string object_path(const std::string& id) const {
    // An ID for which no path can be made gives an empty path rather than a failure here.
    return vel_workspace_create_object_file_path(*workspace_, id).value_or("");
  }
  // A file passes only if pdfinfo exits with 0 and prints a "Pages:" line, so an empty or partial
  // file that merely exists does not count.
  static bool is_pdf(const std::string& path) {
    const vel_test::ToolRun run = vel_test::run_tool("/usr/bin/pdfinfo", {path});
    return run.status == 0 && run.out.find("Pages:") != std::string::npos;
  }

  std::unique_ptr<VelWorkspace> workspace_;
  const std::string pdf_folder_ = path("pdf");
};

TEST_F(BulkPrinting, ScanKeepsIdsAndPdfNamesOfReadableFilesAndMergesTheirNames) {
  write_file(object_path("A/1"), "A/1", {langstr({{"en", "Condition"}})});
  // A file with the object file extension but no valid content, placed between two readable files,
  // to check that the scan keeps positions.
  vel_test::write_all(path("broken.vmo"), "not an object file");
  write_file(object_path("B"), "B", {langstr({{"", "Condition"}}), langstr({{"en", "Loan"}})});
  vel_test::ScriptedPrompter prompter;
  prompter.expect_containing(VelMessageKind::error,
                             "Could not read this object file:\n\n" + path("broken.vmo"));
  const BulkPrintingScan scan =
      bulk_printing_scan(nullptr, {object_path("A/1"), path("broken.vmo"), object_path("B")});
  EXPECT_TRUE(prompter.done());
  // Every list of the scan keeps one entry per path in input order, with nullopt where a file
  // could not be read.
  EXPECT_EQ(scan.object_ids, (std::vector<std::optional<std::string>>{"A/1", std::nullopt, "B"}));
  ASSERT_TRUE(scan.pdf_names[0]);
  // The ID "A/1" contains a slash, so the PDF name is the NTFS-safe name made from it, not the ID
  // with ".pdf" added.
  EXPECT_EQ(*scan.pdf_names[0],
            *vel_object_file_create_ntfs_safe_file_name("A/1", VEL_FILE_TYPE_PDF));
  EXPECT_FALSE(scan.pdf_names[1]);
  // "en Condition" and the untagged "Condition" share their text and merge, and "en Loan" stays
  // separate: two merged names.
  ASSERT_EQ(scan.merged_names.size(), 2u);
}

// Files without the chosen report type, or with it but no report, are
// skipped with a message; the others become valid PDF files.
TEST_F(BulkPrinting, PdfOutputSkipsWhatHasNoReportAndFinishes) {
  // With merged[0] (the Condition group) chosen: A1 matches by "en Condition", B2 by the untagged
  // name, C3 has only Loan, and D4 has the type but no report.
  write_file(object_path("A1"), "A1", {langstr({{"en", "Condition"}})});
  write_file(object_path("B2"), "B2", {langstr({{"", "Condition"}})});
  write_file(object_path("C3"), "C3", {langstr({{"en", "Loan"}})});
  write_file(object_path("D4"), "D4", {langstr({{"en", "Condition"}})}, "Condition");
  const BulkPrintingScan scan = bulk_printing_scan(
      nullptr, {object_path("A1"), object_path("B2"), object_path("C3"), object_path("D4")});
  ASSERT_EQ(scan.merged_names.size(), 2u);
  vel_test::ScriptedPrompter prompter;
  // The skip messages come in file order, and "Bulk printing finished." comes last.
  prompter
      .expect(VelMessageKind::message,
              "Skipping the printout for C3 because it does not have a report of type "
              "\"Condition\".")
      .expect(VelMessageKind::message,
              "Skipping the printout for D4 because it does not have a report of type "
              "\"Condition\".")
      .expect(VelMessageKind::message, "Bulk printing finished.");
  bulk_print(nullptr, *workspace_, scan, &scan.merged_names[0], VelPrintoutChoices{},
             {nullptr, pdf_folder_});
  EXPECT_TRUE(prompter.done());
  EXPECT_TRUE(is_pdf(pdf_folder_ + "/" + *scan.pdf_names[0]));
  EXPECT_TRUE(is_pdf(pdf_folder_ + "/" + *scan.pdf_names[1]));
  // Only A1 and B2 produce files, so exactly two entries appear.
  EXPECT_EQ(vel_test::list_folder(pdf_folder_).size(), 2u);
}

TEST_F(BulkPrinting, NoToTheOverwriteQuestionKeepsTheFile) {
  write_file(object_path("A1"), "A1", {langstr({{"en", "Condition"}})});
  const BulkPrintingScan scan = bulk_printing_scan(nullptr, {object_path("A1")});
  const std::string pdf = pdf_folder_ + "/" + *scan.pdf_names[0];
  vel_test::write_all(pdf, "mine");
  vel_test::ScriptedPrompter prompter;
  // The existing file makes bulk_print ask before writing; answering "No" skips the file but still
  // ends with the finished message.
  prompter
      .expect(VelMessageKind::warning_question,
              "A file with this name already exists in the destination folder. Really "
              "overwrite?\n\n" +
                  *scan.pdf_names[0],
              "No")
      .expect(VelMessageKind::message, "Bulk printing finished.");
  bulk_print(nullptr, *workspace_, scan, &scan.merged_names[0], VelPrintoutChoices{},
             {nullptr, pdf_folder_});
  EXPECT_TRUE(prompter.done());
  EXPECT_EQ(vel_test::read_all(pdf), "mine");
  // The question's default is No.
  ASSERT_EQ(prompter.requests().size(), 2u);
  EXPECT_EQ(prompter.requests()[0].default_response, GTK_RESPONSE_NO);
}

// A stop while the first file is painted leaves neither its PDF nor a
// temporary file, and the next file is not started.
TEST_F(BulkPrinting, AStopLeavesNoPartialPdf) {
  write_file(object_path("A1"), "A1", {langstr({{"en", "Condition"}})});
  write_file(object_path("A2"), "A2", {langstr({{"en", "Condition"}})});
  const BulkPrintingScan scan = bulk_printing_scan(nullptr, {object_path("A1"), object_path("A2")});
  int calls = 0;
  vel_test::ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::message, "Bulk printing finished.");
  bulk_print(nullptr, *workspace_, scan, &scan.merged_names[0], VelPrintoutChoices{},
             {nullptr, pdf_folder_}, [&calls](uint64_t, uint64_t) { return ++calls < 2; });
  EXPECT_TRUE(prompter.done());
  // At least two calls show that the stop was reached rather than the run ending on its own.
  EXPECT_GE(calls, 2);
  EXPECT_TRUE(vel_test::list_folder(pdf_folder_).empty());
}

TEST_F(BulkPrinting, WithoutAChosenReportTypeNothingIsPrinted) {
  vel_test::ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::error, "You have not selected a report type.");
  // An empty scan and no report type; only this error is scripted, with no finished message after
  // it.
  bulk_print(nullptr, *workspace_, {}, nullptr, VelPrintoutChoices{}, {nullptr, pdf_folder_});
  EXPECT_TRUE(prompter.done());
}

TEST_F(BulkPrinting, SinglePrintingOfAFileWithoutAReportSaysSo) {
  OrganiserContext context;
  context.workspace = workspace_.get();
  struct Case {
    const char* id;
    std::vector<VelLangstr> types;
    const char* without_report;
  };
  // N1 has no report types at all, and N2 has the type but written without a report; both give the
  // same error.
  for (const Case& c :
       std::vector<Case>{{"N1", {}, ""}, {"N2", {langstr({{"en", "Condition"}})}, "Condition"}}) {
    SCOPED_TRACE(c.id);
    write_file(object_path(c.id), c.id, c.types, c.without_report);
    vel_test::ScriptedPrompter prompter;
    prompter.expect(VelMessageKind::error,
                    std::string("The object file for ") + c.id + " has no report to print.");
    // The third value is true for files written in this test and false below for "Gone", which
    // never exists.
    single_printing_func(context, {c.id, object_path(c.id), true});
    EXPECT_TRUE(prompter.done());
  }
  vel_test::ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::error,
                  "The object file for Gone is no longer in your workspace. Perhaps someone has "
                  "removed it?");
  single_printing_func(context, {"Gone", object_path("Gone"), false});
  EXPECT_TRUE(prompter.done());
}

}  // namespace
