// The Archive page's actions without a window: what reaches the archive and
// the workspace, the Editors started, and every message, in the rows' order.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/error.h"
#include "core/file_system.h"
#include "organiser/archive_actions.h"
#include "organiser/object_file_details_window.h"
#include "organiser/workspace_actions.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/scripted_prompter.h"
#include "tests/test_support.h"

namespace {

using organiser_fixtures::EditorStandIn;
using organiser_fixtures::LatestReport;
using organiser_fixtures::write_object_file;
using vel_test::ScriptedPrompter;
using Rows = std::vector<ObjectFileDetailsRow>;

class ArchiveActionsTest : public organiser_fixtures::CheckInFoldersTest {
 protected:
  std::string archived(const std::string& id) const {
    return vel_archive_create_object_file_path(*archive_, id);
  }
  int status(const std::string& id) const {
    return vel_archive_get_object_file_status(*archive_, id);
  }
  // A folder where the lock file belongs can be neither written nor deleted.
  void block_lock(const std::string& id) {
    const std::string lock = archive_folder_ + "/" + id + ".lock";
    ASSERT_TRUE(vel_fs_utils_create_folder(lock));
    ASSERT_TRUE(vel_file_write_safely(lock + "/x", "x"));
  }
};

TEST(SeveralFilesQuestion, NamesHowManyAndWarnsFromSix) {
  struct Case {
    size_t count;
    const char* question;  // none: no question
  };
  const Case cases[] = {
      {1, nullptr},
      {2, "You have selected more than one object file. Do you want to open both selected files?"},
      {3, "You have selected more than one object file. Do you want to open all 3 selected files?"},
      {5, "You have selected more than one object file. Do you want to open all 5 selected files?"},
      {6,
       "You have selected more than one object file. Do you want to open all 6 selected files? "
       "That is quite a few."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ScriptedPrompter prompter;
    if (c.question != nullptr) prompter.expect(VelMessageKind::question, c.question, "Yes");
    EXPECT_TRUE(confirm_several_object_files(nullptr, "open", c.count));
  }
  // No, or closing the question, acts on nothing.
  ScriptedPrompter prompter;
  prompter
      .expect(VelMessageKind::question,
              "You have selected more than one object file. Do you want to peek at both selected "
              "files?",
              "No")
      .expect_containing(VelMessageKind::question, "peek at all 7 selected files?");
  EXPECT_FALSE(confirm_several_object_files(nullptr, "peek at", 2));
  EXPECT_FALSE(confirm_several_object_files(nullptr, "peek at", 7));
}

TEST_F(ArchiveActionsTest, LockAndUnlockWhateverTheStateAndReportFailures) {
  for (const char* id : {"Locked", "Free", "Blocked"}) write_object_file(archived(id), id);
  ASSERT_TRUE(vel_archive_lock_object_file(*archive_, "Locked"));
  block_lock("Blocked");
  {
    ScriptedPrompter prompter;
    prompter.expect(VelMessageKind::error,
                    "An error occured when locking the object file for Blocked.");
    lock_object_files(nullptr, *archive_, {"Locked", "Blocked", "Free"});
  }
  EXPECT_EQ(status("Locked"), 3);
  EXPECT_EQ(status("Free"), 3);
  {
    // Unlocking a file that is not locked is no failure.
    ScriptedPrompter prompter;
    prompter.expect(VelMessageKind::error,
                    "An error occured when unlocking the object file for Blocked.");
    unlock_object_files(nullptr, *archive_, {"Free", "Blocked", "Free", "Locked"});
  }
  EXPECT_EQ(status("Locked"), 1);
  EXPECT_EQ(status("Free"), 1);
}

TEST_F(ArchiveActionsTest, CheckOutGoesThroughTheSharedDialogRowByRow) {
  for (const char* id : {"Mine", "Theirs", "Free"}) write_object_file(archived(id), id);
  ASSERT_TRUE(vel_archive_lock_object_file(*archive_, "Theirs"));
  write_object_file(local("Mine"), "Mine", LatestReport{"Kim", "", ""});
  const std::string theirs = vel_test::read_all(archived("Theirs"));
  {
    ScriptedPrompter prompter;
    prompter
        .expect(VelMessageKind::warning,
                "The object file for Gone could not be checked out, because it is no longer "
                "present in the archive.")
        .expect(VelMessageKind::error,
                "You already have an object file for Mine in your workspace.")
        .expect_containing(VelMessageKind::warning_question,
                           "The object file for Theirs is locked.", "No");
    check_out_object_files(nullptr, *workspace_, *archive_, {"Gone", "Mine", "Theirs", "Free"});
  }
  EXPECT_EQ(vel_test::read_all(local("Free")), vel_test::read_all(archived("Free")));
  EXPECT_EQ(status("Free"), 3);
  EXPECT_EQ(vel_test::read_all(archived("Theirs")), theirs);
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "Theirs"), 0);
  EXPECT_NE(vel_test::read_all(local("Mine")), vel_test::read_all(archived("Mine")));
}

TEST_F(ArchiveActionsTest, PeekStartsReadOnlyEditorsWithoutWaiting) {
  EditorStandIn editor(folder_);
  for (const char* id : {"Bowl", "Jug"}) write_object_file(archived(id), id);
  {
    ScriptedPrompter prompter;
    prompter.expect_containing(VelMessageKind::question, "peek at all 3 selected files?", "Yes")
        .expect(VelMessageKind::error,
                "The object file for Gone is not in the archive. Perhaps someone has removed it?");
    EXPECT_EQ(peek_at_object_files(nullptr, *archive_, {"Jug", "Gone", "Bowl"}), 2);
  }
  EXPECT_EQ(editor.starts(2),
            (std::vector<std::string>{"-p " + archived("Bowl"), "-p " + archived("Jug")}));

  editor.remove();
  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::error,
                  "An error occured when trying to open the file for Bowl from the archive.");
  EXPECT_EQ(peek_at_object_files(nullptr, *archive_, {"Bowl"}), 0);
}

TEST_F(ArchiveActionsTest, ShowDetailsNeedsOneReadableArchivedFile) {
  write_object_file(archived("Bowl"), "Bowl");
  ASSERT_TRUE(vel_file_write_safely(archived("Junk"), "not an object file"));
  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::error, "Please select only one object file when viewing details.")
      .expect(VelMessageKind::error,
              "The object file for Gone is not in the archive. Perhaps someone has removed it?")
      .expect_containing(VelMessageKind::error, "Couldn't read the object file for Junk.\n\n");
  const VelSettings* settings = workspace_->settings.get();
  show_details_archive(nullptr, settings, *archive_, {});
  show_details_archive(nullptr, settings, *archive_, {"Bowl", "Junk"});
  show_details_archive(nullptr, settings, *archive_, {"Gone"});
  show_details_archive(nullptr, settings, *archive_, {"Junk"});
}

TEST(ObjectFileDetails, RowsFollowWhatTheSummaryHolds) {
  std::unique_ptr<VelObjectFileSummary> plain = vel_object_file_summary_new();
  plain->object_id = "Caf\xe9";
  EXPECT_EQ(object_file_details_rows(nullptr, "Caf\xe9", *plain),
            (Rows{{"Object ID:", {"Caf\xc3\xa9"}}}));

  std::unique_ptr<VelObjectFileSummary> full = vel_object_file_summary_new();
  full->object_id = "Inv 7";
  full->inventory_ids = {"A-1", "\xc9tui 2"};
  full->latest_report = vel_report_new();
  full->latest_report->date = {2024, 5, 17};
  vel_langstr_set_translation(full->latest_report->description, "en", "Survey");
  full->latest_report->signature = "Kim";
  EXPECT_EQ(object_file_details_rows(nullptr, "Inv 7 copy", *full),
            (Rows{{"ID in file name:", {"Inv 7 copy"}},
                  {"ID in object file contents:", {"Inv 7"}},
                  {"Latest report:", {"05/17/24  Survey  (Kim)"}},
                  {"Inventory IDs:", {"A-1", "\xc3\x89tui 2"}}}));
}

}  // namespace

namespace {

std::optional<VelFileIdentity> identity_of(const std::string& path) {
  std::optional<VelFileIdentity> identity;
  EXPECT_TRUE(vel_fs_utils_get_identity(path, identity)) << path;
  return identity;
}

}  // namespace

// A forced check-out replaces only the lock the user was asked about, and
// only where it then succeeds: a copy that fails leaves the holder's lock,
// and a lock someone took after the question is theirs.
TEST_F(ArchiveActionsTest, AForcedCheckOutReplacesOnlyTheLockAskedAbout) {
  const std::string lock = archive_folder_ + "/ABC.lock";
  enum class Meanwhile { nothing, relocked };
  struct Case {
    const char* name;
    bool archived_is_a_folder;  // the copy fails
    Meanwhile meanwhile;
    bool checked_out;
  };
  const Case cases[] = {
      {"the copy fails", true, Meanwhile::nothing, false},
      {"the holder checked in and a peer checked out after the question", false,
       Meanwhile::relocked, false},
      {"nothing happened meanwhile", false, Meanwhile::nothing, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vel_fs_utils_delete_file_if_exists(local("ABC"));
    vel_fs_utils_delete_file_if_exists(lock);
    vel_fs_utils_delete_folder_if_exists(archived("ABC"));
    vel_fs_utils_delete_file_if_exists(archived("ABC"));
    if (c.archived_is_a_folder) {
      ASSERT_TRUE(vel_fs_utils_create_folder(archived("ABC")));
    } else {
      write_object_file(archived("ABC"), "ABC");
    }
    ASSERT_TRUE(vel_archive_lock_object_file(*archive_, "ABC"));
    std::optional<VelFileIdentity> before = identity_of(lock);
    vel_test::TempFolder peer;
    std::vector<std::string> shown;
    VelMessageRunnerScope runner([&](const VelMessageRequest& request) {
      shown.push_back(request.text);
      if (request.kind != VelMessageKind::warning_question) return request.default_response;
      if (c.meanwhile == Meanwhile::relocked) {
        EXPECT_TRUE(vel_archive_unlock_object_file(*archive_, "ABC"));
        EXPECT_TRUE(vel_archive_check_out_object_file(*archive_, peer.path(), "ABC"))
            << vel_error_get();
        before = identity_of(lock);
      }
      for (const VelMessageButton& button : request.buttons) {
        if (button.label == "Yes") return button.response;
      }
      ADD_FAILURE() << "no Yes";
      return request.default_response;
    });
    check_out_object_files(nullptr, *workspace_, *archive_, {"ABC"});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.size(), c.checked_out ? 1u : 2u) << shown.back();
    EXPECT_EQ(vel_test::read_all(lock),
              "This is the lock file for ABC\n\nDelete this file to unlock the object file\n");
    // The lock is still the one held, or a new one for this user.
    EXPECT_EQ(identity_of(lock) == before, !c.checked_out);
    EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "ABC") != 0, c.checked_out);
  }
}

// A check-in killed with the archived version moved aside: the Organiser's
// check-out, plain and forced, waits for the commit lock (free, its holder
// dead), puts the version back and checks it out, where it refused before
// as "no longer present in the archive".
TEST_F(ArchiveActionsTest, ACheckOutAfterACheckInKilledWithItsVersionAsideSucceeds) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "forced" : "plain");
    write_object_file(archived("ABC"), "ABC", {}, {"archived"});
    const std::string version = vel_test::read_all(archived("ABC"));
    write_object_file(local("ABC"), "ABC", {}, {"killed"});
    const int killed = vel_test::run_in_child([&] {
      VelArchiveCheckInHookScope hook([](VelArchiveCheckInStep step) {
        if (step == VelArchiveCheckInStep::moved_aside) kill(getpid(), SIGKILL);
      });
      vel_archive_check_in_object_file(*archive_, local("ABC"), false);
      return 0;
    });
    ASSERT_EQ(killed, 128 + SIGKILL);
    ASSERT_NE(access(archived("ABC").c_str(), F_OK), 0);
    ASSERT_EQ(unlink(local("ABC").c_str()), 0);
    // The lock the killed check-in took; the user unlocked it, or forces.
    if (!locked) {
      ASSERT_TRUE(vel_archive_unlock_object_file(*archive_, "ABC"));
    }
    ScriptedPrompter prompter;
    if (locked) prompter.expect_containing(VelMessageKind::warning_question, "is locked", "Yes");
    check_out_object_files(nullptr, *workspace_, *archive_, {"ABC"});
    EXPECT_EQ(vel_test::read_all(local("ABC")), version);
    EXPECT_EQ(vel_test::read_all(archived("ABC")), version);
    EXPECT_EQ(status("ABC"), VEL_ARCHIVE_STATUS_PRESENT | VEL_ARCHIVE_STATUS_LOCKED);
    ASSERT_TRUE(vel_archive_unlock_object_file(*archive_, "ABC"));
    ASSERT_EQ(unlink(local("ABC").c_str()), 0);
  }
}

namespace {

// A tool run as a peer with a wall clock the given seconds ahead; its
// standard output comes through `out`.
struct AheadTool {
  pid_t pid = -1;
  int out = -1;

  bool start(std::vector<std::string> args, long seconds_ahead) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back(std::string("LD_PRELOAD=") + VEL_CLOCK_SHIM_PATH);
    env.push_back("VEL_CLOCK_AHEAD=" + std::to_string(seconds_ahead));
    args.insert(args.begin(), VEL_TEST_TOOLS_DIR "/velorganiser-tool");
    const vel_test::ChildProgram program(std::move(args), std::move(env));
    std::fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      program.exec();
    }
    close(fds[1]);
    out = fds[0];
    return pid > 0;
  }
  // The next line of its output; empty once it ended.
  std::string next_line() {
    std::string line;
    char c = 0;
    while (read(out, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  // Its remaining output and exit status.
  int finish(std::string& rest) {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(out, buffer, sizeof buffer)) > 0) rest.append(buffer, static_cast<size_t>(n));
    close(out);
    return vel_test::wait_for_child(pid);
  }
};

// A check-in in a child process held at a step until released.
struct HeldCheckIn {
  pid_t pid = -1;
  int up[2] = {-1, -1};
  int down[2] = {-1, -1};

  bool start(VelArchive& archive, const std::string& source, VelArchiveCheckInStep at) {
    if (pipe(up) != 0 || pipe(down) != 0) return false;
    pid = vel_test::start_child([&] {
      VelArchiveCheckInHookScope hook([&](VelArchiveCheckInStep step) {
        if (step != at) return;
        char c = 'h';
        if (write(up[1], &c, 1) != 1 || read(down[0], &c, 1) != 1) _exit(90);
      });
      vel_error_clear();
      const bool in = vel_archive_check_in_object_file(archive, source, true).outcome ==
                      VelArchiveCheckInOutcome::checked_in;
      if (!in) std::fprintf(stderr, "held check-in: %s\n", vel_error_get());
      return in ? 0 : 1;
    });
    close(up[1]);
    close(down[0]);
    char c = 0;
    return pid > 0 && read(up[0], &c, 1) == 1;
  }
  int release() {
    if (write(down[1], "g", 1) != 1) return -1;
    close(down[1]);
    close(up[0]);
    return vel_test::wait_for_child(pid);
  }
};

}  // namespace

// A peer whose clock runs a day ahead refreshes the archive page while a
// check-in's copy is beside the archived file: the copy is in use, so it
// stays, and the check-in goes through.
TEST_F(ArchiveActionsTest, ARefreshWhoseClockIsADayAheadLeavesLiveFiles) {
  write_object_file(archived("ABC"), "ABC", {}, {"archived"});
  const std::string source = folder_.file("ours.velmoranth");
  write_object_file(source, "ABC", {}, {"ours"});
  HeldCheckIn holder;
  ASSERT_TRUE(holder.start(*archive_, source, VelArchiveCheckInStep::copied));
  std::vector<std::string> copies;
  for (const std::string& name : vel_test::list_folder(archive_folder_)) {
    if (vel_fs_utils_is_temporary_file_name(name)) copies.push_back(name);
  }
  ASSERT_EQ(copies.size(), 1u);
  AheadTool refresh;
  ASSERT_TRUE(refresh.start({"archive-list", archive_folder_}, 2 * 24 * 60 * 60));
  std::string out;
  EXPECT_EQ(refresh.finish(out), 0) << out;
  EXPECT_TRUE(vel_test::read_all(archive_folder_ + "/" + copies[0]) != "")
      << "the live copy was deleted";
  EXPECT_EQ(holder.release(), 0);
  EXPECT_EQ(vel_test::read_all(archived("ABC")), vel_test::read_all(source));
}

// A peer whose clock runs an hour ahead checks the object in while another
// check-in commits: it waits for that commit, and having decided before it,
// is refused and keeps its file; both versions are kept.
TEST_F(ArchiveActionsTest, ACheckInWhoseClockIsAheadWaitsForACommitUnderWay) {
  write_object_file(archived("ABC"), "ABC", {}, {"archived"});
  const std::string archived_before = vel_test::read_all(archived("ABC"));
  const std::string source = folder_.file("ours.velmoranth");
  write_object_file(source, "ABC", {}, {"ours"});
  const std::string ours = vel_test::read_all(source);
  write_object_file(local("ABC"), "ABC", {}, {"peer's"});
  const std::string peers = vel_test::read_all(local("ABC"));
  HeldCheckIn holder;
  ASSERT_TRUE(holder.start(*archive_, source, VelArchiveCheckInStep::moved_aside));
  AheadTool peer;
  ASSERT_TRUE(peer.start(
      {"check-in", workspace_->folder_path, archive_folder_, "--print-waits", "ABC", "0", "0"},
      60 * 60));
  EXPECT_EQ(peer.next_line(), "waiting") << "the peer did not wait for the commit";
  EXPECT_EQ(holder.release(), 0);
  std::string out;
  EXPECT_EQ(peer.finish(out), 0);
  EXPECT_NE(out.find("Someone else checked the object file in meanwhile, so this version was not "
                     "checked in."),
            std::string::npos)
      << out;
  EXPECT_EQ(vel_test::read_all(local("ABC")), peers);
  EXPECT_EQ(vel_test::read_all(archived("ABC")), ours);
  EXPECT_EQ(vel_test::read_all(archived("ABC") + ".bak"), archived_before);
}
