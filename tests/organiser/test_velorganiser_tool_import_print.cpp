// velorganiser-tool's CSV import commands, as a check from outside sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "tests/organiser/csv_import_fixtures.h"
#include "tests/test_support.h"

namespace {

using csv_import_fixtures::CsvImportTest;

// Runs the built velorganiser-tool as a separate process; the tests check only its exit status and
// its printed text.
vel_test::ToolRun tool(const std::vector<std::string>& args) {
  return vel_test::run_tool(VEL_TEST_TOOLS_DIR "/velorganiser-tool", args);
}

using VelorganiserToolImportPrint = CsvImportTest;

// Each check prints whether the template chooser and the create button are shown, then any error
// text with no final newline. This table has an unknown language code, a header of the wrong form
// and a repeated ID, and all three lists appear.
TEST_F(VelorganiserToolImportPrint, CheckPrintsTheBoxesAndTheErrorTextAsTheWindowShowsIt) {
  const std::string errors = write_csv("errors.csv", "Object ID,xx: T,Title:Foo\nA1,a,b\nA1,c,d\n");
  vel_test::ToolRun run = tool({"csv-check", errors, workspace_->folder_path});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "chooser: hidden\nbutton: hidden\n"
            "Illegal header(s):\n\nTitle:Foo\n\nUnsupported languages(s):\n\nxx\n\n"
            "Duplicate object ID(s):\n\nA1");

  // The table has no Template column, so the chooser is shown and the button stays hidden until a
  // template is named.
  const std::string plain = write_csv("plain.csv", "Object ID,en: Title\nA1,Vase\n");
  run = tool({"csv-check", plain, workspace_->folder_path});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "chooser: shown\nbutton: hidden\n");
  // A template can be named by its file or by its displayed name, and either one turns the button
  // on with the singular wording for one record.
  for (const char* name : {"basic.template", "Basic"}) {
    run = tool({"csv-check", plain, workspace_->folder_path, "--template", name});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "chooser: shown\nbutton: Create 1 object file\n") << name;
  }
}

// IDs that differ only in letter case would share one file where the volume
// ignores case: both spellings are listed as duplicates.
TEST_F(VelorganiserToolImportPrint, IdsDifferingOnlyInLetterCaseAreDuplicates) {
  // A1, B1, a1 and b1 are listed in byte order, capitals first, while C1 has no twin and is left
  // out.
  const std::string csv =
      write_csv("case.csv",
                "Object ID,Template,en: Title\nb1,basic.template,Vase\n"
                "A1,basic.template,Bowl\nB1,basic.template,Cup\na1,basic.template,Jug\n"
                "C1,basic.template,Pot\n");
  const vel_test::ToolRun run = tool({"csv-check", csv, workspace_->folder_path});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "chooser: hidden\nbutton: hidden\n"
            "Duplicate object ID(s):\n\nA1\n\nB1\n\na1\n\nb1");
}

// Whether the records' object files exist is settled by one listing of the
// documents folder, not by a query of the file system per record, which made
// checking a long table many times slower than reading it. Only a name the
// listing holds in another letter case is asked about, since a volume that
// ignores case would find it. Counted from outside with strace: every call
// naming an object file's path.
TEST_F(VelorganiserToolImportPrint, CheckListsTheDocumentsFolderOnceInsteadOfAQueryPerRecord) {
  // The test is skipped when strace is missing or cannot trace, for example where ptrace is not
  // allowed.
  const std::string strace = "/usr/bin/strace";
  if (!std::filesystem::exists(strace) ||
      vel_test::run_tool(strace, {"-o", "/dev/null", "true"}).status != 0)
    GTEST_SKIP() << "needs " << strace << ", allowed to trace";
  // OLD exists under its own spelling and is reported; MIXED exists only in capitals, so the CSV's
  // mixed is the one name that needs its own lookup.
  organiser_fixtures::write_object_file(object_path("OLD"), "OLD");
  organiser_fixtures::write_object_file(object_path("MIXED"), "MIXED");
  std::string text = "Object ID,Template,en: Title\nOLD,basic.template,a\nmixed,basic.template,b\n";
  for (int i = 0; i < 300; ++i) text += "N" + std::to_string(i) + ",basic.template,c\n";
  const std::string csv = write_csv("long.csv", text);
  const std::string log = csv_file("calls.log");
  // The leak check cannot run under ptrace.
  vel_test::ScopedEnv no_leak_check("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
  // -f also traces child processes, -qq drops strace's notices, trace=%file keeps only calls that
  // take a file name, and -o writes them to the log, apart from the tool's output.
  const vel_test::ToolRun run = vel_test::run_tool(
      strace, {"-f", "-qq", "-e", "trace=%file", "-o", log, VEL_TEST_TOOLS_DIR "/velorganiser-tool",
               "csv-check", csv, workspace_->folder_path});
  EXPECT_EQ(run.status, 0) << run.out;
  // This volume tells letter cases apart, so mixed has no file.
  EXPECT_EQ(run.out,
            "chooser: hidden\nbutton: hidden\n"
            "Object file(s) already exist in workspace:\n\nOLD");
  const std::string calls = vel_test::read_all(log);
  int object_file_calls = 0;
  std::istringstream lines(calls);
  // A line counts only if it names a path inside the documents folder that ends in the object file
  // extension, so the one listing of the folder is not counted. A lookup per record would add at
  // least one line for each of the 302 records.
  for (std::string line; std::getline(lines, line);) {
    if (line.find(workspace_->documents_folder_path + "/") != std::string::npos &&
        line.find(".velmoranth") != std::string::npos)
      ++object_file_calls;
  }
  EXPECT_EQ(object_file_calls, 1) << "only mixed is asked about\n" << calls.substr(0, 4000);
}

// A1's JPEG is not a real image: this gives an error dialog with its newlines printed as backslash
// and n, and yet A1 is still created and the command exits 0.
TEST_F(VelorganiserToolImportPrint, ImportCreatesTheFilesAndPrintsItsMessages) {
  vel_test::write_all(csv_file("fake.jpg"), "not a JPEG");
  const std::string csv =
      write_csv("table.csv",
                "Object ID,Template,JPEG,en: Title\nA1,basic.template,fake.jpg,Vase\n"
                "A2,basic.template,,Bowl\n");
  const vel_test::ToolRun run = tool({"csv-import", csv, workspace_->folder_path});
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string prefix =
      "chooser: hidden\nbutton: Create 2 object files\n"
      "dialog: Error\tInvalid JPEG file for A1:\\n\\n" +
      csv_file("fake.jpg");
  EXPECT_EQ(run.out.substr(0, prefix.size()), prefix) << run.out;
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "A1"), 1);
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "A2"), 1);
}

TEST_F(VelorganiserToolImportPrint, FailuresExitWithTheErrorText) {
  const std::string csv = write_csv("plain.csv", "Object ID,en: Title\nA1,Vase\n");
  struct Case {
    std::vector<std::string> args;
    std::string out_start;
  };
  // A missing WORKSPACE gives the usage line, and a template the drop-down does not offer is
  // refused. Both exit 1, and only the start of the output is compared.
  const std::vector<Case> cases = {
      {{"csv-check", csv},
       "Usage: velorganiser-tool csv-check CSVFILE WORKSPACE [--template NAME]"},
      {{"csv-import", csv, workspace_->folder_path, "--template", "none.template"},
       "The drop-down offers no template \"none.template\"."},
  };
  for (const Case& c : cases) {
    const vel_test::ToolRun run = tool(c.args);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.out.substr(0, c.out_start.size()), c.out_start) << run.out;
  }
  // An unreadable table is the window's error message, not a failure.
  const vel_test::ToolRun run =
      tool({"csv-check", csv_file("absent.csv"), workspace_->folder_path});
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string expected =
      "dialog: Error\tCouldn't read the CSV file:\\n\\n" + csv_file("absent.csv");
  EXPECT_EQ(run.out.substr(0, expected.size()), expected) << run.out;
  // The failed read creates nothing, so A1 has no file in the workspace.
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "A1"), 0);
}

// Two readable files with different names print clash: none. In the second run the broken file's
// dialog comes first and the clash warning last; A1 and a1 differ only in letter case, yet both
// map to a1.pdf.
TEST_F(VelorganiserToolImportPrint, BulkScanPrintsTheUnreadFilesAndTheClashWarning) {
  vel_test::write_all(csv_file("broken.vmo"), "not an object file");
  organiser_fixtures::write_object_file(object_path("A1"), "A1");
  organiser_fixtures::write_object_file(object_path("B"), "B");
  organiser_fixtures::write_object_file(csv_file("a1.vmo"), "a1");
  vel_test::ToolRun run = tool({"bulk-scan", object_path("A1"), object_path("B")});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "clash: none\n");
  run = tool({"bulk-scan", object_path("A1"), csv_file("broken.vmo"), csv_file("a1.vmo")});
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string dialog =
      "dialog: Error\tCould not read this object file:\\n\\n" + csv_file("broken.vmo");
  EXPECT_EQ(run.out.substr(0, dialog.size()), dialog) << run.out;
  const std::string clash =
      "clash: Bulk printing to PDF files is not possible with this selection of object "
      "files.\\n\\nThe following PDF file name(s) would be used for several files,\\nwhich "
      "would cause some PDF files to overwrite others:\\n\\na1.pdf\\n\\nThis does not "
      "affect printing with a printer. That will still work.\n";
  ASSERT_GE(run.out.size(), clash.size());
  EXPECT_EQ(run.out.substr(run.out.size() - clash.size()), clash) << run.out;
  // With no files named, bulk-scan exits 1.
  EXPECT_EQ(tool({"bulk-scan"}).status, 1);
}

}  // namespace
