// The Archive page's actions without a window: what reaches the archive and
// the workspace, the Editors started, and every message, in the rows' order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/error.h"
#include "core/file_system.h"
#include "organiser/archive_actions.h"
#include "organiser/check_in.h"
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
    // The reason follows the sentence, as in every other failure.
    ScriptedPrompter prompter;
    prompter.expect_containing(VelMessageKind::error,
                               "An error occured when locking the object file for Blocked.\n\n");
    lock_object_files(nullptr, *archive_, {"Locked", "Blocked", "Free"});
    ASSERT_EQ(prompter.requests().size(), 1u);
    EXPECT_GT(prompter.requests()[0].text.size(),
              std::string("An error occured when locking the object file for Blocked.\n\n").size())
        << "no reason after the sentence";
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

// velorganiser-tool run as a peer with a shim preloaded, set by `more` (the
// environment's entries); its standard output comes through `out`.
struct PeerTool {
  pid_t pid = -1;
  int out = -1;

  // With a wall clock the given seconds ahead.
  bool start(std::vector<std::string> args, long seconds_ahead) {
    return start(std::move(args), {std::string("LD_PRELOAD=") + VEL_CLOCK_SHIM_PATH,
                                   "VEL_CLOCK_AHEAD=" + std::to_string(seconds_ahead)});
  }
  bool start(std::vector<std::string> args, const std::vector<std::string>& more) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), more.begin(), more.end());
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
  // True once it has stopped (the step shim stops it); false when it ended.
  bool wait_until_stopped() {
    int status = 0;
    return waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
  }
  void go_on() { kill(pid, SIGCONT); }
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
  PeerTool refresh;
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
  PeerTool peer;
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

// The archive's lock file as this user may not open it for writing: every
// operation that commits is refused naming the file and what to do (the
// file system's reason after it), and changes nothing.
TEST_F(ArchiveActionsTest, ALockFileThatCannotBeWrittenIsNamedWithWhatToDo) {
  const std::string commits = archive_folder_ + "/.velmoranth-commits";
  const std::string named = "The archive's lock file \"" + commits +
                            "\" cannot be opened for writing. Ask whoever administers the folder "
                            "to let every user of the archive write it.\n\nCannot open file.";
  enum class Kind { another_users, read_only, folder, link };
  const struct {
    const char* name;
    Kind kind;
  } kinds[] = {{"another user's, 0600", Kind::another_users},
               {"read-only", Kind::read_only},
               {"a folder", Kind::folder},
               {"a link", Kind::link}};
  enum class Op { lock, check_in, check_out };
  const struct {
    Op op;
    const char* sentence;
  } ops[] = {{Op::lock, "An error occured when locking the object file for ABC."},
             {Op::check_in, "An error occurred when checking in the object file for ABC."},
             {Op::check_out, "An error occurred when checking out the object file for ABC."}};
  const std::string shown_file = folder_.file("shown");
  const std::string elsewhere = folder_.file("elsewhere");
  ASSERT_TRUE(vel_test::write_all(elsewhere, ""));
  for (const auto& kind : kinds) {
    for (const auto& op : ops) {
      SCOPED_TRACE(std::string(kind.name) + ", " + op.sentence);
      vel_test::remove_tree(archive_folder_);
      ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder_));
      vel_fs_utils_delete_file_if_exists(local("ABC"));
      write_object_file(archived("ABC"), "ABC", LatestReport{"Archived", "", ""});
      const std::string archived_bytes = vel_test::read_all(archived("ABC"));
      if (op.op == Op::check_in)
        write_object_file(local("ABC"), "ABC", LatestReport{"Mine", "", ""});
      const std::string local_bytes = vel_test::read_all(local("ABC"));
      switch (kind.kind) {
        case Kind::another_users:
          ASSERT_TRUE(vel_test::write_all(commits, ""));
          // Without root, a file of this user that it may not write stands in.
          if (geteuid() == 0) {
            ASSERT_EQ(chown(commits.c_str(), 65534, 65534), 0);
            ASSERT_EQ(chmod(commits.c_str(), 0600), 0);
          } else {
            ASSERT_EQ(chmod(commits.c_str(), 0400), 0);
          }
          break;
        case Kind::read_only:
          ASSERT_TRUE(vel_test::write_all(commits, ""));
          ASSERT_EQ(chmod(commits.c_str(), 0444), 0);
          break;
        case Kind::folder:
          ASSERT_TRUE(vel_fs_utils_create_folder(commits));
          break;
        case Kind::link:
          ASSERT_EQ(symlink(elsewhere.c_str(), commits.c_str()), 0);
          break;
      }
      vel_fs_utils_delete_file_if_exists(shown_file);
      // A user other than root, in a process of its own.
      const int status = vel_test::run_in_child([&] {
        if (geteuid() == 0 && !vel_test::drop_file_permission_override()) return 2;
        std::unique_ptr<VelArchive> archive = vel_archive_open(archive_folder_);
        if (!archive) return 3;
        std::string shown;
        VelMessageRunnerScope runner([&](const VelMessageRequest& request) {
          shown += request.text + "\n--\n";
          return request.default_response;
        });
        switch (op.op) {
          case Op::lock:
            lock_object_files(nullptr, *archive, {"ABC"});
            break;
          case Op::check_in:
            if (std::optional<std::vector<CheckInChoice>> choices =
                    make_check_in_choices(nullptr, *archive, {"ABC"})) {
              check_in_object_files(nullptr, *workspace_, *archive, "", *choices);
            }
            break;
          case Op::check_out:
            check_out_object_files(nullptr, *workspace_, *archive, {"ABC"});
            break;
        }
        return vel_test::write_all(shown_file, shown) ? 0 : 4;
      });
      ASSERT_EQ(status, 0);
      const std::string shown = vel_test::read_all(shown_file);
      EXPECT_EQ(shown.rfind(std::string(op.sentence) + "\n\n" + named, 0), 0u) << shown;
      EXPECT_EQ(shown.find("\n--\n"), shown.size() - 4) << "more than one message:\n" << shown;
      EXPECT_EQ(vel_test::read_all(archived("ABC")), archived_bytes);
      EXPECT_NE(access((archive_folder_ + "/ABC.lock").c_str(), F_OK), 0);
      EXPECT_EQ(vel_test::read_all(local("ABC")), local_bytes);
    }
  }
}

// The check-in reads the lock and the archived file as the user is shown
// them. Where the share fails that look once (EIO at the lock), the file is
// refused with that error: deciding later, it took a lock a peer had taken
// meanwhile for the user's own and deleted it. With the look succeeding the
// same peer makes it refuse as checked out meanwhile.
TEST_F(ArchiveActionsTest, ACheckInWhoseDecisionCouldNotBeReadIsRefusedWithTheReason) {
  const std::string lock = archive_folder_ + "/ABC.lock";
  const std::string calls = folder_.file("calls");
  const std::vector<std::string> check_in = {
      "check-in", workspace_->folder_path, archive_folder_, "ABC", "0", "0"};
  std::string archived_bytes;
  std::string local_bytes;
  const auto prepare = [&] {
    vel_test::remove_tree(archive_folder_);
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder_));
    write_object_file(archived("ABC"), "ABC", LatestReport{"Archived", "", ""});
    archived_bytes = vel_test::read_all(archived("ABC"));
    write_object_file(local("ABC"), "ABC", LatestReport{"Mine", "", ""});
    local_bytes = vel_test::read_all(local("ABC"));
    vel_fs_utils_delete_file_if_exists(calls);
  };
  const auto shim = [&](std::vector<std::string> more) {
    more.insert(more.end(), {std::string("LD_PRELOAD=") + VEL_FS_STEP_SHIM_PATH,
                             "VEL_FS_STEP_FOLDERS=" + archive_folder_, "VEL_FS_STEP_LOOKS=1",
                             "VEL_FS_STEP_LOG=" + calls});
    return more;
  };

  // Alone, to find its first look at the lock: the one it decides with.
  prepare();
  {
    PeerTool alone;
    ASSERT_TRUE(alone.start(check_in, shim({})));
    std::string out;
    ASSERT_EQ(alone.finish(out), 0) << out;
    ASSERT_EQ(out, "");
  }
  long step = 0;
  const std::string log = vel_test::read_all(calls);
  for (size_t start = 0; step == 0 && start < log.size();) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    for (const char* look : {"\tlstat\t", "\tstat\t", "\tstatx\t"}) {
      if (line.find(look + lock + "\t") != std::string::npos) step = std::atol(line.c_str());
    }
  }
  ASSERT_GT(step, 0) << log;

  const struct {
    const char* name;
    bool eio;
    std::vector<std::string> told;
  } cases[] = {
      {"the look fails",
       true,
       {"An error occurred when checking in the object file for ABC.\\n\\n", "Input/output error"}},
      {"the look succeeds",
       false,
       {"Someone else checked the object file out meanwhile, so this version was not checked "
        "in."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepare();
    std::vector<std::string> more = {"VEL_FS_STEP_STOP=" + std::to_string(step)};
    if (c.eio) more.push_back("VEL_FS_STEP_EIO=" + std::to_string(step));
    PeerTool tool;
    ASSERT_TRUE(tool.start(check_in, shim(more)));
    ASSERT_TRUE(tool.wait_until_stopped());
    // Another user checks the object out meanwhile.
    std::unique_ptr<VelArchive> theirs = vel_archive_open(archive_folder_);
    ASSERT_TRUE(theirs);
    vel_test::TempFolder peer;
    ASSERT_TRUE(vel_archive_check_out_object_file(*theirs, peer.path(), "ABC")) << vel_error_get();
    const std::optional<VelFileIdentity> peers_lock = identity_of(lock);
    tool.go_on();
    std::string out;
    EXPECT_EQ(tool.finish(out), 0);
    for (const std::string& text : c.told) EXPECT_NE(out.find(text), std::string::npos) << out;
    // The peer's lock, the archived version and the user's file as they were.
    EXPECT_TRUE(peers_lock.has_value());
    EXPECT_EQ(identity_of(lock), peers_lock);
    EXPECT_EQ(vel_test::read_all(archived("ABC")), archived_bytes);
    EXPECT_EQ(vel_test::read_all(local("ABC")), local_bytes);
  }
}
