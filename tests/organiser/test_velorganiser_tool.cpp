// velorganiser-tool's commands on fixtures, as a check from outside sees them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/file_system.h"
#include "core/settings.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/test_support.h"

namespace {

using organiser_fixtures::write_object_file;

// Runs the built velorganiser-tool from the test tools folder in a process of its own, so every
// check here goes only through its arguments, exit status and printed text.
vel_test::ToolRun tool(const std::vector<std::string>& args) {
  return vel_test::run_tool(VEL_TEST_TOOLS_DIR "/velorganiser-tool", args);
}

// The expected rows put a2 before A10, so the digits in an ID compare by value and letter case is
// ignored; A1 comes first and is marked red because its file holds another ID.
TEST(VelorganiserTool, WorkspaceListPrintsRowsInListOrder) {
  vel_test::TempFolder folder;
  std::unique_ptr<VelWorkspace> workspace = organiser_fixtures::open_workspace(folder);
  ASSERT_TRUE(workspace);
  auto document = [&](const std::string& id) {
    return *vel_workspace_create_object_file_path(*workspace, id);
  };
  // The literal is split after \xfc because a hex escape takes every hex digit that follows it,
  // and the c of ckgabe would otherwise join the escape. The report's single byte is expected back
  // as a two-byte UTF-8 sequence, the tab as backslash and t, and the date {2023, 1, 2} as
  // 01/02/23.
  write_object_file(document("A10"), "A10",
                    {"Kim",
                     "Loan",
                     "R\xfc"
                     "ckgabe\tvom Leihnehmer",
                     {2023, 1, 2}});
  write_object_file(document("a2"), "a2");
  // The file holds the ID Not A1 and not A1, which is the row the listing marks red.
  write_object_file(document("A1"), "Not A1");
  // The ID is passed in as a single non-ASCII byte and is expected back as UTF-8 on the last row.
  write_object_file(document("Caf\xe9"), "Caf\xe9");
  // German first: the report's German description wins over the English one.
  vel_settings_destroy_preferred_languages(*workspace->settings);
  vel_settings_add_preferred_language(*workspace->settings, "de");
  vel_settings_add_preferred_language(*workspace->settings, "en");
  // The tool runs as another process and reads the settings from disk, so the language order takes
  // effect only once it is saved.
  ASSERT_TRUE(vel_settings_save(*workspace->settings, VEL_SETTINGS_GROUP_ALL)) << vel_error_get();

  const vel_test::ToolRun run = tool({"workspace-list", workspace->folder_path});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "A1\tred\t\n"
            "a2\tok\t\n"
            "A10\tok\t01/02/23  R\xc3\xbc"
            "ckgabe\\tvom Leihnehmer  (Kim)\n"
            "Caf\xc3\xa9\tok\t\n");
}

// The archive files hold only an x, so listing them does not read their contents. The expected IDs
// come back in UTF-8 although they are written with a single byte, and bowl 10, the only locked
// file, gets the word locked in its second column.
TEST(VelorganiserTool, ArchiveListShowsLocksAndFilters) {
  vel_test::TempFolder folder;
  const std::string path = folder.file("archive");
  ASSERT_TRUE(vel_fs_utils_create_folder(path));
  std::unique_ptr<VelArchive> archive = vel_archive_open(path);
  ASSERT_TRUE(archive);
  for (const char* id : {"Bowl 2", "bowl 10", "Jug", "\xc9tui"}) {
    ASSERT_TRUE(vel_test::write_all(vel_archive_create_object_file_path(*archive, id), "x"));
  }
  ASSERT_TRUE(vel_archive_lock_object_file(*archive, "bowl 10"));

  struct Case {
    std::vector<std::string> options;
    std::string expected;
  };
  // BOWL matches both bowls, so filtering ignores letter case; the lowercase UTF-8 filter finds
  // the ID that starts with a capital accented letter; l 1 matches inside bowl 10; zz prints
  // nothing and still exits 0.
  const std::vector<Case> cases = {
      // UTF-8 lead bytes compare as negative: the accented ID comes first.
      {{}, "\xc3\x89tui\t\nBowl 2\t\nbowl 10\tlocked\nJug\t\n"},
      {{"--filter", "BOWL"}, "Bowl 2\t\nbowl 10\tlocked\n"},
      {{"--filter", "\xc3\xa9t"}, "\xc3\x89tui\t\n"},
      {{"--filter", "l 1"}, "bowl 10\tlocked\n"},
      {{"--filter", "zz"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"archive-list", path};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const vel_test::ToolRun run = tool(args);
    EXPECT_EQ(run.status, 0) << run.out;
    // Only the case with no options has an empty list, and every other case has two entries, so
    // options[1], the filter text, is always there to name in a failure.
    EXPECT_EQ(run.out, c.expected) << (c.options.empty() ? "" : c.options[1]);
  }
}

// The arguments are PAGE, ARCHIVE_OPEN, ACTIVE and ELAPSED. For example, 0 0 0 100 is an inactive
// workspace with 200 of its 300 seconds left, capped at 30, which gives wait 30; 1 1 0 880 leaves
// 20 of 900. A stop prints no number.
TEST(VelorganiserTool, RefreshTimerPrintsTheDecision) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"0", "0", "1", "never"}, "refresh 30\n"}, {{"0", "0", "1", "20"}, "wait 10\n"},
      {{"0", "1", "1", "26"}, "refresh 30\n"},    {{"0", "0", "0", "100"}, "wait 30\n"},
      {{"1", "1", "1", "175"}, "refresh 30\n"},   {{"1", "1", "0", "880"}, "wait 20\n"},
      {{"1", "0", "1", "0"}, "stop\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"refresh-timer"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const vel_test::ToolRun run = tool(args);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, c.expected) << c.args[0] << c.args[1] << c.args[2] << " " << c.args[3];
  }
}

// Each failure exits 1 and prints one line of reason. The filter case uses the temp folder, which
// exists, so the check that fails is the one on the filter, and the byte 0xFF never occurs in
// valid UTF-8. Three ELAPSED-style arguments instead of four get the usage line.
TEST(VelorganiserTool, FailuresPrintTheReasonAndExitOne) {
  vel_test::TempFolder folder;
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"refresh-timer", "2", "0", "1", "5"}, "PAGE must be 0 or 1.\n"},
      {{"refresh-timer", "0", "yes", "1", "5"}, "ARCHIVE_OPEN must be 0 or 1.\n"},
      {{"refresh-timer", "0", "0", "1", "-1"},
       "ELAPSED must be a whole number of seconds from 0, or \"never\".\n"},
      {{"refresh-timer", "0", "0", "1"},
       "Usage: velorganiser-tool refresh-timer PAGE ARCHIVE_OPEN ACTIVE ELAPSED\n"},
      {{"archive-list", folder.file("none")},
       "The archive folder \"" + folder.file("none") + "\" does not exist.\n"},
      {{"archive-list", folder.path(), "--filter", "\xff"},
       "The filter text is not valid UTF-8.\n"},
      {{"workspace-list", folder.file("none")},
       "The workspace folder \"" + folder.file("none") + "\" does not exist.\n"},
  };
  for (const Case& c : cases) {
    const vel_test::ToolRun run = tool(c.args);
    EXPECT_EQ(run.status, 1) << c.args[0];
    EXPECT_EQ(run.out, c.expected) << c.args[0];
  }
}

}  // namespace

namespace {

using VelorganiserToolCheckIn = organiser_fixtures::CheckInFoldersTest;

// CheckInFoldersTest supplies the workspace, archive and export folders and local(), the workspace
// path for an ID. A good export prints nothing and leaves one file, the ID with .xml; a missing
// target folder gives exit 1 and the errno text.
TEST_F(VelorganiserToolCheckIn, ExportWritesTheFileOrSaysWhyNot) {
  write_object_file(local("A1"), "A1");
  vel_test::ToolRun run = tool({"export", local("A1"), export_folder_});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(vel_test::list_folder(export_folder_), std::vector<std::string>{"A1.xml"});

  run = tool({"export", local("A1"), folder_.file("nowhere")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Cannot create file.\n\nError 2: No such file or directory\n");
}

TEST_F(VelorganiserToolCheckIn, CheckInRunsTheRecordsAndPrintsTheirMessages) {
  write_object_file(local("A1"), "A1");
  write_object_file(local("B2"), "Not B2");
  // The arguments after the folders come in threes: ID, KEEP, EXPORT. A1 is not kept and is
  // exported; B2 is kept and not exported.
  const vel_test::ToolRun run =
      tool({"check-in", workspace_->folder_path, archive_folder_, "--export-folder", export_folder_,
            "A1", "0", "1", "B2", "1", "0"});
  // B2's file holds another ID, so its check-in is refused with an error dialog, yet the command
  // still exits 0. A1 reaches the archive with status 1 and B2 stays at 0, and only A1 is
  // exported.
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "dialog: Error\tThe object ID in the file for B2 is inconsistent. Aborting check in. "
            "Click the [Show details] button for more information.\n");
  std::unique_ptr<VelArchive> archive = vel_archive_open(archive_folder_);
  ASSERT_TRUE(archive);
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "A1"), 1);
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "B2"), 0);
  EXPECT_EQ(vel_test::list_folder(export_folder_), std::vector<std::string>{"A1.xml"});
}

TEST_F(VelorganiserToolCheckIn, CheckInRefusesABadCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string usage =
      "Usage: velorganiser-tool check-in WORKSPACE ARCHIVE [--export-folder F] ID KEEP EXPORT "
      "[ID KEEP EXPORT]...\n";
  // Each case is appended to the command and the two folders: EXPORT 1 with no --export-folder, an
  // unfinished triple, no triples at all, and a KEEP of 2. All of them must exit 1.
  for (const Case& c : std::vector<Case>{
           {{"A1", "0", "1"}, "EXPORT 1 needs --export-folder.\n"},
           {{"A1", "0", "1", "B2"}, usage},
           {{}, usage},
           {{"A1", "2", "0"}, "KEEP must be 0 or 1.\n"},
       }) {
    std::vector<std::string> args = {"check-in", workspace_->folder_path, archive_folder_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const vel_test::ToolRun run = tool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
  }
}

// With A1 locked in the archive, --answer No prints the answer and result 0 and leaves the
// workspace without A1.
TEST_F(VelorganiserToolCheckIn, CheckOutAsksAboutALockAndTakesTheAnswer) {
  std::unique_ptr<VelArchive> archive = vel_archive_open(archive_folder_);
  ASSERT_TRUE(archive);
  write_object_file(vel_archive_create_object_file_path(*archive, "A1"), "A1");
  ASSERT_TRUE(vel_archive_lock_object_file(*archive, "A1"));

  vel_test::ToolRun run =
      tool({"check-out", workspace_->folder_path, archive_folder_, "A1", "--answer", "No"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("\nanswer: No\nresult: 0\n"), std::string::npos) << run.out;
  EXPECT_FALSE(vel_workspace_get_object_file_status(*workspace_, "A1"));

  // A link to nothing under the lock's name is a lock, as the archive list
  // shows it: the user is asked about it too.
  ASSERT_TRUE(vel_archive_unlock_object_file(*archive, "A1"));
  // The link points at nothing; exists() in the actions tests uses lstat for the same reason,
  // since a check that follows links would not see it.
  ASSERT_EQ(symlink("missing", (archive_folder_ + "/A1.lock").c_str()), 0);
  run = tool({"check-out", workspace_->folder_path, archive_folder_, "A1", "--answer", "No"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("\nanswer: No\nresult: 0\n"), std::string::npos) << run.out;

  // Without --answer, the same lock makes the command exit 1.
  run = tool({"check-out", workspace_->folder_path, archive_folder_, "A1"});
  EXPECT_EQ(run.status, 1);

  // Once the link is unlocked, no question is asked and only the result line is printed.
  ASSERT_TRUE(vel_archive_unlock_object_file(*archive, "A1"));
  run = tool({"check-out", workspace_->folder_path, archive_folder_, "A1"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "result: 1\n");
  EXPECT_TRUE(vel_workspace_get_object_file_status(*workspace_, "A1"));
}

}  // namespace

namespace {

// Two users on one archive folder, each with a workspace of their own.
TEST_F(VelorganiserToolCheckIn, TwoWorkspacesHandAFileOver) {
  // The second user checks A1 out first, so the first user's check-out meets their lock.
  vel_test::TempFolder second_folder;
  std::unique_ptr<VelWorkspace> second = organiser_fixtures::open_workspace(second_folder);
  ASSERT_TRUE(second);
  std::unique_ptr<VelArchive> archive = vel_archive_open(archive_folder_);
  ASSERT_TRUE(archive);
  write_object_file(vel_archive_create_object_file_path(*archive, "A1"), "A1");

  vel_test::ToolRun run = tool({"check-out", second->folder_path, archive_folder_, "A1"});
  ASSERT_EQ(run.out, "result: 1\n");
  // Puts the name and contents of every entry in the archive folder into one string, so a
  // comparison of two snapshots also catches a lock file that was added, removed or rewritten.
  auto snapshot = [&] {
    std::string all;
    for (const std::string& name : vel_test::list_folder(archive_folder_))
      all += name + "\n" + vel_test::read_all(archive_folder_ + "/" + name) + "\n";
    return all;
  };
  const std::string before = snapshot();
  // The first user is asked about the lock; No changes nothing.
  run = tool({"check-out", workspace_->folder_path, archive_folder_, "A1", "--answer", "No"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("answer: No\nresult: 0\n"), std::string::npos) << run.out;
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(vel_test::list_folder(workspace_->documents_folder_path).empty());

  // The second changes the file and checks it in without keeping it.
  const std::string second_path = *vel_workspace_create_object_file_path(*second, "A1");
  write_object_file(second_path, "A1", organiser_fixtures::LatestReport{"Sam", "", ""});
  const std::string second_bytes = vel_test::read_all(second_path);
  // KEEP 0 and EXPORT 0 check the file in without keeping it, and nothing is printed. The first
  // user's plain check-out that follows gets no question and receives the second user's bytes.
  run = tool({"check-in", second->folder_path, archive_folder_, "A1", "0", "0"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");

  run = tool({"check-out", workspace_->folder_path, archive_folder_, "A1"});
  EXPECT_EQ(run.out, "result: 1\n");
  EXPECT_EQ(vel_test::read_all(local("A1")), second_bytes);

  // Yes to the lock question unlocks, checks out and locks again.
  run = tool({"check-out", second->folder_path, archive_folder_, "A1", "--answer", "Yes"});
  // The second workspace's copy still has the same bytes, and the archive reports the file as
  // locked again with status 3.
  EXPECT_NE(run.out.find("answer: Yes\nresult: 1\n"), std::string::npos) << run.out;
  EXPECT_EQ(vel_test::read_all(second_path), second_bytes);
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "A1"), 3);
  // The pointer is released from the unique_ptr before vel_workspace_close receives it, so the
  // unique_ptr no longer owns the workspace when the test ends.
  vel_workspace_close(second.release());
}

}  // namespace
