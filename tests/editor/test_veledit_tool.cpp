// veledit-tool on files the tests make: its save and codesets commands, what
// they print, and its failures.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/archive.h"
#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "tests/editor/editor_test_support.h"

namespace {

using vel_test::make_codeset;
using vel_test::read_all;
using vel_test::ToolRun;
using vel_test::write_object_file;

// Runs the built veledit-tool from the tests' tools folder with the given arguments; every test
// below checks the returned exit status and the text it printed.
ToolRun run_tool(const std::vector<std::string>& args) {
  return vel_test::run_tool(VEL_TEST_TOOLS_DIR "/veledit-tool", args);
}

// Each test gets the workspace that EditorWorkspaceTest sets up, plus an object file with object
// ID A1 written outside the workspace's documents.
class VeleditTool : public vel_test::EditorWorkspaceTest {
 protected:
  void SetUp() override {
    EditorWorkspaceTest::SetUp();
    write_object_file(object_file_, "A1", "mine");
  }
  // Lives in folder_, not in documents(), so a save to the workspace writes a second file whose
  // bytes can be compared with this one.
  const std::string object_file_ = folder_.file("open.velmoranth");
};

TEST_F(VeleditTool, SaveAnswersTheQuestionsAndPrintsTheOutcome) {
  const std::string target = documents("A1.velmoranth");
  // Every dialog the tool would show is printed as a line, and each one takes the next --answer in
  // order; "Save to workspace" writes documents/A1.velmoranth and leaves new and modified at 0.
  ToolRun run = run_tool({"save", object_file_, "--workspace", workspace_folder_, "--new",
                          "--answer", "Save to workspace"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "dialog: Save where?\tWhere would you like to save the object file?\n"
            "answer: Save to workspace\n"
            "dialog: Message\tThe object file was saved successfully.\n"
            "result: 1\n"
            "path: " +
                target +
                "\n"
                "new: 0\n"
                "modified: 0\n");
  // The workspace copy must match the source byte for byte.
  EXPECT_EQ(read_all(target), read_all(object_file_));

  // Read from the workspace file now: overwriting it asks, and the save-as
  // dialog suggests the object ID's name.
  const std::string elsewhere = folder_.file("copy.velmoranth");
  // With --path naming the workspace file, the save becomes an overwrite question; "Save
  // elsewhere" opens a file dialog that suggests "A1.velmoranth", and --file answers it.
  run = run_tool({"save", object_file_, "--workspace", workspace_folder_, "--path", target,
                  "--answer", "Save elsewhere", "--file", elsewhere});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "dialog: Overwrite?\tOverwrite the file for A1 in your workspace?\n"
            "answer: Save elsewhere\n"
            "file-dialog: A1.velmoranth\n"
            "answer: " +
                elsewhere +
                "\n"
                "dialog: Message\tThe object file was saved successfully.\n"
                "result: 1\n"
                "path: " +
                elsewhere +
                "\n"
                "new: 0\n"
                "modified: 0\n");

  // Cancelled, and peeking: nothing saved, the flags as they were.
  run = run_tool({"save", object_file_, "--workspace", workspace_folder_, "--answer", "Cancel"});
  // Without --path, a cancelled save reports "path: none", and modified stays 1.
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "dialog: Save where?\tWhere would you like to save the object file?\n"
            "answer: Cancel\n"
            "result: 0\npath: none\nnew: 0\nmodified: 1\n");
  // With --read-only, no dialog is shown at all: result 0, the path unchanged, modified still 1.
  run = run_tool(
      {"save", object_file_, "--workspace", workspace_folder_, "--path", target, "--read-only"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "result: 0\npath: " + target + "\nnew: 0\nmodified: 1\n");
}

// The Organiser checked the open file in (its copy in the archive, the
// workspace file deleted): the save says so before asking where to save.
TEST_F(VeleditTool, SavingAFileCheckedInMeanwhileSaysSoBeforeAsking) {
  const std::string opened = documents("A1.velmoranth");
  write_object_file(opened, "A1", "mine");
  // The archive is opened from the fixture's archive folder; release() hands the object to
  // vel_archive_close rather than letting the unique_ptr delete it as well.
  std::unique_ptr<VelArchive> archive = vel_archive_open(archive_folder_);
  ASSERT_TRUE(archive) << vel_error_get();
  ASSERT_EQ(vel_archive_check_in_object_file(*archive, opened, true).outcome,
            VelArchiveCheckInOutcome::checked_in)
      << vel_error_get();
  vel_archive_close(archive.release());
  // Removing the workspace file makes --path name a file that is gone, which is what brings up the
  // warning.
  ASSERT_EQ(g_unlink(opened.c_str()), 0);

  ToolRun run = run_tool({"save", object_file_, "--workspace", workspace_folder_, "--path", opened,
                          "--answer", "Cancel"});
  ASSERT_EQ(run.status, 0) << run.out;
  // The expected output holds literal backslash-n pairs, so the whole warning text stays on one
  // printed line.
  EXPECT_EQ(run.out,
            "dialog: Warning\tThe file \"" + opened +
                "\" is no longer where it was opened from. Perhaps it was checked in from the "
                "Velmoranth Organiser, or moved or deleted.\\n\\nIf it was checked in, a copy you "
                "save to your workspace now is not checked out.\n"
                "dialog: Save where?\tWhere would you like to save the object file?\n"
                "answer: Cancel\n"
                "result: 0\npath: " +
                opened + "\nnew: 0\nmodified: 1\n");
  // Cancelling after the warning leaves documents empty; nothing is recreated where the checked-in
  // file was.
  EXPECT_TRUE(vel_test::list_folder(documents()).empty());
}

// Each failure must exit with status 1, print something, and write nothing to documents.
TEST_F(VeleditTool, FailuresPrintTheReasonAndWriteNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected_end;
  };
  const Case cases[] = {
      {"a question left unanswered",
       {"save", object_file_, "--workspace", workspace_folder_},
       "The question has no --answer left.\n"},
      {"an answer that is no button",
       {"save", object_file_, "--workspace", workspace_folder_, "--answer", "Overwrite"},
       "The answer \"Overwrite\" is none of the question's buttons: Save to workspace, Save "
       "elsewhere, Cancel.\n"},
      {"no workspace", {"save", object_file_}, ""},
      {"a missing object file",
       {"codesets", folder_.file("missing.velmoranth"), "--workspace", workspace_folder_},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(run.out.empty());
    // An empty expected_end always matches, so for those cases only non-empty output is checked.
    EXPECT_TRUE(run.out.ends_with(c.expected_end)) << run.out;
    EXPECT_TRUE(vel_test::list_folder(documents()).empty());
  }
  // Without --workspace, the printed text starts with the save command's usage line.
  EXPECT_TRUE(run_tool({"save", object_file_}).out.starts_with("Usage: veledit-tool save OBJFILE"));
}

TEST_F(VeleditTool, CodesetsPrintsTheMergedLists) {
  // The codesets folder is emptied and recreated, so only the three codesets written below are
  // available.
  vel_test::remove_tree(workspace_->codesets_folder_path);
  ASSERT_EQ(g_mkdir(workspace_->codesets_folder_path.c_str(), 0700), 0);
  write_codeset("same.codeset", *make_codeset("Damage", "Ann", {{"A", "Crack"}}));
  write_codeset("newer.codeset", *make_codeset("Stains", "Bo", {{"S", "Stain"}, {"T", "Tide"}}));
  write_codeset("other.codeset", *make_codeset("Other", "Cy", {{"X", "Loss"}}));
  auto file = vel_object_file_new();
  file->object_id = "A1";
  file->codesets.append(make_codeset("Damage", "Ann", {{"A", "Crack"}}));
  file->codesets.append(make_codeset("Stains", "Bo", {{"S", "Stain"}}));
  ASSERT_TRUE(vel_object_file_io_write(*file, object_file_));
  ToolRun run = run_tool({"codesets", object_file_, "--workspace", workspace_folder_});
  ASSERT_EQ(run.status, 0) << run.out;
  // Damage matches same.codeset and so does not appear under "available". The file's Stains, with
  // one code where the workspace's newer.codeset has two, is marked "(outdated?)".
  EXPECT_EQ(run.out,
            "included: Damage (Ann) 1\n"
            "included: Stains (Bo) 1 (outdated?)\n"
            "available: Stains (Bo) 1\n"
            "available: Other (Cy) 1\n");
}

// A plain TEST with no workspace: each step prints the zoom state after it. With 500x400 visible,
// zooming in centres the scroll: (1000-500)/2 = 250 and (500-400)/2 = 50 at scale 1, then 750 and
// 300 at scale 2. A third "out" at fit prints changed=0.
TEST(VeleditToolZoom, PrintsEachStepAndRefusesBadCommandLines) {
  ToolRun run = run_tool({"zoom", "--allocation", "502", "402", "--view", "1000", "500", "in", "in",
                          "scroll", "100", "20", "out", "out", "out", "alloc", "2", "2", "one"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "start changed=- level=fit scale=0.500000 displayed=500x250 visible=500x250 "
            "scroll=0,0\n"
            "in changed=1 level=0 scale=1.000000 displayed=1000x500 visible=500x400 "
            "scroll=250,50\n"
            "in changed=1 level=1 scale=2.000000 displayed=2000x1000 visible=500x400 "
            "scroll=750,300\n"
            "scroll 100 20 changed=- level=1 scale=2.000000 displayed=2000x1000 visible=500x400 "
            "scroll=100,20\n"
            "out changed=1 level=0 scale=1.000000 displayed=1000x500 visible=500x400 "
            "scroll=0,0\n"
            "out changed=1 level=fit scale=0.500000 displayed=500x250 visible=500x250 "
            "scroll=0,0\n"
            "out changed=0 level=fit scale=0.500000 displayed=500x250 visible=500x250 "
            "scroll=0,0\n"
            "alloc 2 2 changed=- level=fit scale=1.000000 displayed=1000x500 visible=0x0 "
            "scroll=175,110\n"
            "one changed=0 level=fit scale=1.000000 displayed=1000x500 visible=0x0 "
            "scroll=175,110\n");

  // The cases are a missing --allocation, a one-number allocation, an unknown step, a non-numeric
  // size, and a scroll with only one coordinate.
  const std::vector<std::vector<std::string>> bad = {
      {"zoom", "--view", "10", "10"},
      {"zoom", "--allocation", "10", "--view", "10", "10"},
      {"zoom", "--allocation", "10", "10", "--view", "10", "10", "sideways"},
      {"zoom", "--allocation", "10", "x", "--view", "10", "10"},
      {"zoom", "--allocation", "10", "10", "--view", "10", "10", "scroll", "1"},
  };
  for (const auto& args : bad) {
    run = run_tool(args);
    EXPECT_EQ(run.status, 1) << args.back();
    EXPECT_FALSE(run.out.empty());
  }
}

}  // namespace
