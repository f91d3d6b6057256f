// velorganiser-tool's CSV import commands, as a check from outside sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/workspace.h"
#include "tests/organiser/csv_import_fixtures.h"
#include "tests/test_support.h"

namespace {

using csv_import_fixtures::CsvImportTest;

vel_test::ToolRun tool(const std::vector<std::string>& args) {
  return vel_test::run_tool(VEL_TEST_TOOLS_DIR "/velorganiser-tool", args);
}

using VelorganiserToolCsv = CsvImportTest;

TEST_F(VelorganiserToolCsv, CheckPrintsTheBoxesAndTheErrorTextAsTheWindowShowsIt) {
  const std::string errors = write_csv("errors.csv", "Object ID,xx: T,Title:Foo\nA1,a,b\nA1,c,d\n");
  vel_test::ToolRun run = tool({"csv-check", errors, workspace_->folder_path});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "chooser: hidden\nbutton: hidden\n"
            "Illegal header(s):\n\nTitle:Foo\n\nUnsupported languages(s):\n\nxx\n\n"
            "Duplicate object ID(s):\n\nA1");

  const std::string plain = write_csv("plain.csv", "Object ID,en: Title\nA1,Vase\n");
  run = tool({"csv-check", plain, workspace_->folder_path});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "chooser: shown\nbutton: hidden\n");
  for (const char* name : {"basic.template", "Basic"}) {
    run = tool({"csv-check", plain, workspace_->folder_path, "--template", name});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "chooser: shown\nbutton: Create 1 object file\n") << name;
  }
}

TEST_F(VelorganiserToolCsv, ImportCreatesTheFilesAndPrintsItsMessages) {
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

TEST_F(VelorganiserToolCsv, FailuresExitWithTheErrorText) {
  const std::string csv = write_csv("plain.csv", "Object ID,en: Title\nA1,Vase\n");
  struct Case {
    std::vector<std::string> args;
    std::string out_start;
  };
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
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "A1"), 0);
}

}  // namespace
