// The workspace page's actions without a window: the Editors started, what
// is deleted, unlocked and copied, and every message, in the rows' order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/error.h"
#include "core/file_system.h"
#include "organiser/workspace_actions.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/scripted_prompter.h"
#include "tests/test_support.h"
#include "toolkit/file_dialog.h"

namespace {

using organiser_fixtures::EditorStandIn;
using organiser_fixtures::LatestReport;
using organiser_fixtures::write_object_file;
using vel_test::ScriptedPrompter;

// lstat does not follow links, so a link that points at nothing, or a folder, counts as existing.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Adds an opened archive on top of the check-in folders, so a test can lock, unlock and read
// status directly.
class WorkspaceActionsTest : public organiser_fixtures::CheckInFoldersTest {
 protected:
  void SetUp() override {
    CheckInFoldersTest::SetUp();
    archive_ = vel_archive_open(archive_folder_);
    ASSERT_TRUE(archive_) << vel_error_get();
  }
  // The tests below expect 3 for a file that is still locked and 1 once it is unlocked.
  int archive_status(const std::string& id) const {
    return vel_archive_get_object_file_status(*archive_, id);
  }
  // Archived, locked and checked out into the workspace.
  void checked_out(const std::string& id) {
    // The order matters: the file must be in the archive before it can be locked, and then a copy
    // goes into the workspace.
    write_object_file(vel_archive_create_object_file_path(*archive_, id), id);
    ASSERT_TRUE(vel_archive_lock_object_file(*archive_, id));
    write_object_file(local(id), id);
  }
  // A folder with something in it, where the file belongs, cannot be deleted.
  void undeletable(const std::string& id) {
    // The file is swapped for a folder that is not empty, so deleting it at that path fails.
    ASSERT_TRUE(vel_fs_utils_delete_file_if_exists(local(id)));
    ASSERT_TRUE(vel_fs_utils_create_folder(local(id)));
    ASSERT_TRUE(vel_file_write_safely(local(id) + "/x", "x"));
  }

  std::unique_ptr<VelArchive> archive_;
};

// The question counts all three IDs, including Gone, which is reported afterwards; only the two
// files still there start an editor, so the count returned is 2.
TEST_F(WorkspaceActionsTest, OpenStartsAnEditorPerFileStillThere) {
  EditorStandIn editor(folder_);
  for (const char* id : {"Bowl", "Jug"}) write_object_file(local(id), id);
  {
    ScriptedPrompter prompter;
    prompter.expect_containing(VelMessageKind::question, "open all 3 selected files?", "Yes")
        .expect(VelMessageKind::error,
                "The object file for Gone is no longer in your workspace. Perhaps someone has "
                "removed it?");
    EXPECT_EQ(open_object_files(nullptr, *workspace_, {"Gone", "Jug", "Bowl"}), 2);
  }
  EXPECT_EQ(editor.starts(2),
            (std::vector<std::string>{"-e " + local("Bowl"), "-e " + local("Jug")}));

  editor.remove();
  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::error, "An error occured when trying to open Jug.");
  EXPECT_EQ(open_object_files(nullptr, *workspace_, {"Jug"}), 0);
}

// Vase is checked out and then made undeletable, so it stays locked and gets no unlock question.
// Cup was never archived, so it has nothing to unlock.
TEST_F(WorkspaceActionsTest, DeleteAsksOnceAndOffersToUnlockOnlyWhatWasDeleted) {
  checked_out("Bowl");
  checked_out("Jug");
  checked_out("Vase");
  write_object_file(local("Cup"), "Cup");
  undeletable("Vase");
  {
    // Several rows: one question for all; the unlock question per locked
    // file that is gone from the workspace, and none for the one still there.
    ScriptedPrompter prompter;
    prompter
        .expect(VelMessageKind::question, "Do you really want to delete these 4 object files?",
                "Yes")
        .expect(VelMessageKind::question,
                "The object file for Bowl in the archive is locked. Do you want to unlock it?",
                "Yes")
        .expect(VelMessageKind::warning,
                "The object file for Vase could not be deleted. Perhaps it is in use by some "
                "application?")
        .expect(VelMessageKind::question,
                "The object file for Jug in the archive is locked. Do you want to unlock it?",
                "No");
    delete_object_files(nullptr, *workspace_, archive_.get(), {"Bowl", "Cup", "Vase", "Jug"});
  }
  for (const char* id : {"Bowl", "Cup", "Jug"}) EXPECT_FALSE(exists(local(id))) << id;
  // Bowl was answered Yes and is unlocked; Jug was answered No and stays locked, like Vase.
  EXPECT_EQ(archive_status("Bowl"), 1);
  EXPECT_EQ(archive_status("Jug"), 3);
  EXPECT_EQ(archive_status("Vase"), 3);

  // Answering No to the question for two rows keeps both files. A single row is asked about by its
  // ID; that question is answered No once and then Yes, and the Yes comes with no archive, so no
  // unlock question follows.
  write_object_file(local("Cup"), "Cup");
  {
    ScriptedPrompter prompter;
    prompter
        .expect(VelMessageKind::question, "Do you really want to delete these 2 object files?",
                "No")
        .expect(VelMessageKind::question, "Do you really want to delete the object file for Cup?",
                "No")
        .expect(VelMessageKind::question, "Do you really want to delete the object file for Cup?",
                "Yes");
    delete_object_files(nullptr, *workspace_, archive_.get(), {"Cup", "Jug"});
    delete_object_files(nullptr, *workspace_, archive_.get(), {"Cup"});
    EXPECT_TRUE(exists(local("Cup")));
    // Without an archive there is nothing to unlock.
    delete_object_files(nullptr, *workspace_, nullptr, {"Cup"});
  }
  EXPECT_FALSE(exists(local("Cup")));
}

// The lock is swapped for a folder that is not empty, so the unlock that was agreed to fails and
// is reported.
TEST_F(WorkspaceActionsTest, AFailedUnlockIsReported) {
  checked_out("Bowl");
  const std::string lock = archive_folder_ + "/Bowl.lock";
  ASSERT_TRUE(vel_fs_utils_delete_file_if_exists(lock));
  ASSERT_TRUE(vel_fs_utils_create_folder(lock));
  ASSERT_TRUE(vel_file_write_safely(lock + "/x", "x"));
  ScriptedPrompter prompter;
  prompter
      .expect(VelMessageKind::question, "Do you really want to delete the object file for Bowl?",
              "Yes")
      .expect_containing(VelMessageKind::question, "for Bowl in the archive is locked", "Yes")
      .expect(VelMessageKind::error, "An error occured when unlocking the object file for Bowl.");
  delete_object_files(nullptr, *workspace_, archive_.get(), {"Bowl"});
}

TEST_F(WorkspaceActionsTest, ShowDetailsNeedsOneCompatibleFile) {
  write_object_file(local("Bowl"), "Bowl");
  ASSERT_TRUE(vel_file_write_safely(local("Junk"), "not an object file"));
  // Junk is written directly to the folder, so the workspace is refreshed before the details are
  // asked for.
  vel_workspace_refresh(*workspace_);
  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::error, "Please select only one object file when viewing details.")
      .expect(VelMessageKind::error, "The file for Junk is not a compatible object file.");
  show_details_workspace(nullptr, *workspace_, {});
  show_details_workspace(nullptr, *workspace_, {"Bowl", "Junk"});
  show_details_workspace(nullptr, *workspace_, {"Junk"});
}

// Answers the save dialogs from a list: a path, or "" to cancel.
class SaveDialogs {
 public:
  // Answer k, counted from 1, is the path for the k-th dialog; an empty string or a dialog beyond
  // the list leaves the answer unaccepted, which cancels.
  explicit SaveDialogs(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  // One suggested name for each dialog shown, in order; the runner also uses its size to pick the
  // answer.
  std::vector<std::string> suggested;

 private:
  std::vector<std::string> answers_;
  // answers_ and suggested are declared before scope_, so they are built before the runner is
  // installed and are destroyed after it is removed, and the lambda's use of this never sees them
  // missing.
  VelFileDialogRunnerScope scope_{[this](const VelFileDialogRequest& request) {
    EXPECT_EQ(request.kind, VelFileDialogKind::save);
    suggested.push_back(request.suggested_name);
    VelFileDialogAnswer answer;
    if (suggested.size() <= answers_.size() && !answers_[suggested.size() - 1].empty()) {
      answer.accepted = true;
      answer.file_names = {answers_[suggested.size() - 1]};
    }
    return answer;
  }};
};

// A:1 is suggested as A-1.velmoranth. The second dialog is cancelled, which ends the copy: C, D
// and E never get a dialog, and the call still returns true.
TEST_F(WorkspaceActionsTest, CopyToElsewhereStopsAtTheFirstCancel) {
  const std::vector<std::string> ids = {"A:1", "B", "C", "D", "E"};
  for (const std::string& id : ids) write_object_file(local(id), id);
  const std::string out = folder_.file("out");
  ASSERT_TRUE(vel_fs_utils_create_folder(out));
  SaveDialogs dialogs({out + "/first.velmoranth", ""});
  {
    ScriptedPrompter prompter;
    EXPECT_TRUE(copy_object_files_to_elsewhere(nullptr, *workspace_, ids));
  }
  EXPECT_EQ(dialogs.suggested, (std::vector<std::string>{"A-1.velmoranth", "B.velmoranth"}));
  EXPECT_EQ(vel_test::list_folder(out), (std::vector<std::string>{"first.velmoranth"}));
  EXPECT_EQ(vel_test::read_all(out + "/first.velmoranth"), vel_test::read_all(local("A:1")));
}

TEST_F(WorkspaceActionsTest, CopyToElsewhereReportsEachFailureAndGoesOn) {
  write_object_file(local("B"), "B");
  write_object_file(local("C"), "C");
  const std::string bytes = vel_test::read_all(local("C"));
  // The documents folder by another name: the copy would land on its source.
  const std::string alias = folder_.file("alias");
  ASSERT_EQ(symlink(workspace_->documents_folder_path.c_str(), alias.c_str()), 0);
  const std::string nowhere = folder_.file("missing/B.velmoranth");
  // A is missing and is reported before any dialog, so the two answers go to B and C. B's answer
  // is in a folder that does not exist; C's answer, reached through the alias, is a file in the
  // documents folder.
  SaveDialogs dialogs({nowhere, alias + "/" + vel_test::list_folder(alias).back()});
  ScriptedPrompter prompter;
  prompter
      .expect(VelMessageKind::error,
              "The object file for A is no longer in your workspace. Perhaps someone has removed "
              "it?")
      .expect(VelMessageKind::error,
              "An error occured when copying from the workspace to:\n\n" + nowhere + ".");
  // The call returns false after the failures, C's file is left with the same bytes, and nothing
  // is created at B's target.
  EXPECT_FALSE(copy_object_files_to_elsewhere(nullptr, *workspace_, {"A", "B", "C"}));
  EXPECT_EQ(vel_test::read_all(local("C")), bytes);
  EXPECT_FALSE(exists(nowhere));
}

}  // namespace
