// The check-in loop on the file system: what reaches the archive, the lock,
// the local copy and the export, and every message on the way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/object_file.h"
#include "organiser/check_in.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/scripted_prompter.h"
#include "tests/test_support.h"

namespace {

using organiser_fixtures::LatestReport;
using organiser_fixtures::write_object_file;
using vel_test::ScriptedPrompter;

const std::string kLockTextABC =
    "This is the lock file for ABC\n\nDelete this file to unlock the object file\n";

class CheckInTest : public organiser_fixtures::CheckInFoldersTest {
 protected:
  std::string archived(const std::string& id, const char* suffix = "") const {
    return vel_object_file_create_fat_safe_file_path(archive_folder_.c_str(), id,
                                                     VEL_FILE_TYPE_OBJECT)
               .value_or("") +
           suffix;
  }
  std::string lock(const std::string& id) const { return archive_folder_ + "/" + id + ".lock"; }
  std::string exported(const std::string& id) const { return export_folder_ + "/" + id + ".xml"; }
  // An archived version, checked out: its local copy differs by its report.
  void archive_and_check_out(const std::string& id) {
    write_object_file(archived(id), id, LatestReport{"Old", "", ""});
    ASSERT_TRUE(vel_archive_lock_object_file(*archive_, id)) << vel_error_get();
    write_object_file(local(id), id, LatestReport{"New", "", ""});
  }
  void check_in(const std::vector<CheckInChoice>& choices) {
    check_in_object_files(nullptr, *workspace_, *archive_, export_folder_, choices);
  }
};

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Every file of a folder with its bytes; "<folder>" for a folder. The
// archive's file of commit locks, made by the first operation that locks and
// never removed, is no change.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : vel_test::list_folder(folder)) {
    if (name == ".velmoranth-commits") continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    files[name] = S_ISDIR(st.st_mode) ? "<folder>" : vel_test::read_all(path);
  }
  return files;
}

TEST_F(CheckInTest, EachKeepAndExportChoiceForNewAndArchivedFiles) {
  struct Case {
    bool archived;
    bool keep;
    bool export_file;
  };
  for (const Case& c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, true},
                        Case{true, true, false}}) {
    SCOPED_TRACE(testing::Message()
                 << "archived " << c.archived << " keep " << c.keep << " export " << c.export_file);
    const std::string id = "ABC";
    std::string old_bytes;
    if (c.archived) {
      archive_and_check_out(id);
      old_bytes = vel_test::read_all(archived(id));
    } else {
      write_object_file(local(id), id, LatestReport{"New", "", ""});
    }
    const std::string bytes = vel_test::read_all(local(id));
    std::optional<std::vector<CheckInChoice>> choices =
        make_check_in_choices(nullptr, *archive_, {id});
    ASSERT_TRUE(choices);
    EXPECT_EQ((*choices)[0].in_archive, c.archived);
    (*choices)[0].keep = c.keep;
    (*choices)[0].export_file = c.export_file;
    {
      ScriptedPrompter no_prompts;
      check_in(*choices);
    }
    EXPECT_EQ(vel_test::read_all(archived(id)), bytes);
    EXPECT_EQ(exists(archived(id, ".bak")), c.archived);
    if (c.archived) {
      EXPECT_EQ(vel_test::read_all(archived(id, ".bak")), old_bytes);
    }
    if (c.keep) {
      EXPECT_EQ(vel_test::read_all(lock(id)), kLockTextABC);
      EXPECT_EQ(vel_test::read_all(local(id)), bytes);
    } else {
      EXPECT_FALSE(exists(lock(id)));
      EXPECT_FALSE(exists(local(id)));
    }
    EXPECT_EQ(exists(exported(id)), c.export_file);
    vel_test::remove_tree(archive_folder_);
    vel_test::remove_tree(export_folder_);
    vel_fs_utils_delete_file_if_exists(local(id));
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder_));
    ASSERT_TRUE(vel_fs_utils_create_folder(export_folder_));
  }
}

TEST_F(CheckInTest, AFailingFileIsReportedAndTheOthersGoOn) {
  write_object_file(local("ABC"), "XYZ");  // an ID the name does not give
  write_object_file(local("DEF"), "DEF");
  const std::string junk = local("JUNK");
  ASSERT_TRUE(vel_file_write_safely(junk, "not an object file"));
  {
    ScriptedPrompter prompter;
    prompter
        .expect(VelMessageKind::error,
                "The object ID in the file for ABC is inconsistent. Aborting check in. Click the "
                "[Show details] button for more information.")
        .expect(VelMessageKind::error,
                "The object file for GONE is no longer in your workspace. Perhaps someone has "
                "removed it?")
        .expect_containing(VelMessageKind::error, "Couldn't read the object file for JUNK.");
    check_in({{"ABC"}, {"GONE"}, {"JUNK"}, {"DEF"}});
  }
  EXPECT_FALSE(exists(archived("ABC")));
  EXPECT_TRUE(exists(local("ABC")));
  EXPECT_TRUE(exists(archived("DEF")));
  EXPECT_FALSE(exists(local("DEF")));
}

TEST_F(CheckInTest, AMissingExportFolderStillChecksIn) {
  write_object_file(local("ABC"), "ABC");
  vel_test::remove_tree(export_folder_);
  {
    ScriptedPrompter prompter;
    prompter.expect_containing(VelMessageKind::error,
                               "The object file for ABC was checked in, but an error occurred "
                               "when creating the export file.\n\nCannot create file.");
    CheckInChoice choice{"ABC"};
    choice.export_file = true;
    check_in({choice});
  }
  EXPECT_TRUE(exists(archived("ABC")));
  EXPECT_FALSE(exists(local("ABC")));
}

TEST_F(CheckInTest, AFailedCopyLeavesArchiveAndLocalCopyAsTheyWere) {
  archive_and_check_out("ABC");
  const std::string archived_bytes = vel_test::read_all(archived("ABC"));
  const std::string local_bytes = vel_test::read_all(local("ABC"));
  std::vector<std::string> shown;
  const int status = vel_test::run_in_child([&] {
    VelMessageRunnerScope runner([&](const VelMessageRequest& request) {
      shown.push_back(request.text);
      return request.default_response;
    });
    if (!vel_test::limit_file_size(64)) return 2;
    check_in({{"ABC", true, false, false}});
    return shown.size() == 1 && shown[0].rfind(
                                    "An error occurred when checking in the object file for "
                                    "ABC.\n\nCannot write file.",
                                    0) == 0
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(vel_test::read_all(archived("ABC")), archived_bytes);
  EXPECT_EQ(vel_test::read_all(local("ABC")), local_bytes);
  EXPECT_EQ(vel_test::read_all(lock("ABC")), kLockTextABC);
}

TEST_F(CheckInTest, AFailedRelockOrUnlockWarnsThatTheFileWasCheckedIn) {
  struct Case {
    bool keep;
    const char* warning;
  };
  for (const Case& c :
       {Case{true,
             "The object file for ABC was checked in, but it could not be locked in the "
             "archive."},
        Case{false,
             "The object file for ABC was checked in, but it could not be unlocked in "
             "the archive."}}) {
    SCOPED_TRACE(c.warning);
    archive_and_check_out("ABC");
    const std::string bytes = vel_test::read_all(local("ABC"));
    // A folder where the lock file belongs can be neither written nor deleted.
    vel_fs_utils_delete_file_if_exists(lock("ABC"));
    ASSERT_TRUE(vel_fs_utils_create_folder(lock("ABC")));
    ASSERT_TRUE(vel_file_write_safely(lock("ABC") + "/x", "x"));
    {
      ScriptedPrompter prompter;
      prompter.expect_containing(VelMessageKind::warning, c.warning);
      check_in({{"ABC", true, c.keep, true}});
      ASSERT_FALSE(prompter.requests().empty());
      EXPECT_EQ(prompter.requests()[0].text.rfind(c.warning, 0), 0u);
    }
    EXPECT_EQ(vel_test::read_all(archived("ABC")), bytes);
    EXPECT_TRUE(exists(exported("ABC")));
    EXPECT_EQ(exists(local("ABC")), c.keep);
    vel_test::remove_tree(archive_folder_);
    vel_test::remove_tree(export_folder_);
    vel_fs_utils_delete_file_if_exists(local("ABC"));
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder_));
    ASSERT_TRUE(vel_fs_utils_create_folder(export_folder_));
  }
}

// Each refusal in the words the user sees: the check-in's sentence, then the
// archive's reason; the archive and the workspace stay byte for byte as they
// were.
TEST_F(CheckInTest, RefusalsSayWhyAndChangeNothing) {
  // An ID whose archived name fits, but whose backup's name does not.
  const std::string long_id(242, 'L');
  struct Case {
    const char* name;
    std::string id;
    std::function<void()> arrange;   // in this process
    std::function<bool()> in_child;  // in the child, before the check-in
    const char* reason;
  };
  const Case cases[] = {
      {"IDs that differ only in letter case", "ABC",
       [&] { write_object_file(archived("ABC"), "abc"); }, [] { return true; },
       "The archive holds the object file for abc under the same file name, so it is not "
       "replaced. Object IDs that differ only in letter case cannot both be archived."},
      {"an unreadable archived copy", "ABC",
       [&] { ASSERT_TRUE(vel_test::write_all(archived("ABC"), "VELM")); }, [] { return true; },
       "The object file in the archive cannot be read, so it is not replaced.\n\n"},
      {"a full disk", "ABC", [&] { archive_and_check_out("ABC"); },
       [] { return vel_test::limit_file_size(64); }, "File too large"},
      {"a read-only archive", "ABC",
       [&] {
         write_object_file(archived("ABC"), "ABC");
         ASSERT_EQ(chmod(archive_folder_.c_str(), 0555), 0);
       },
       [] { return vel_test::drop_file_permission_override(); }, "Permission denied"},
      {"the archive folder gone", "ABC", [&] { vel_test::remove_tree(archive_folder_); },
       [] { return true; }, "No such file or directory"},
      {"a name too long for the backup", long_id,
       [&] { write_object_file(archived(long_id), long_id); }, [] { return true; },
       "File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!exists(local(c.id))) write_object_file(local(c.id), c.id, LatestReport{"New", "", ""});
    c.arrange();
    const std::map<std::string, std::string> archive_before = snapshot(archive_folder_);
    const std::map<std::string, std::string> workspace_before =
        snapshot(workspace_->documents_folder_path);
    int shown_pipe[2];
    ASSERT_EQ(pipe(shown_pipe), 0);
    const int status = vel_test::run_in_child([&] {
      close(shown_pipe[0]);
      if (!c.in_child()) return 2;
      std::string text;
      VelMessageRunnerScope runner([&](const VelMessageRequest& request) {
        text += request.text + "\n--\n";
        return request.default_response;
      });
      check_in({{c.id, true, false, false}});
      // A full file-size limit does not bind a pipe.
      return write(shown_pipe[1], text.data(), text.size()) == static_cast<ssize_t>(text.size())
                 ? 0
                 : 3;
    });
    close(shown_pipe[1]);
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = read(shown_pipe[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
    close(shown_pipe[0]);
    ASSERT_EQ(status, 0);
    const std::string sentence =
        "An error occurred when checking in the object file for " + c.id + ".\n\n";
    EXPECT_EQ(shown.rfind(sentence, 0), 0u) << shown;
    EXPECT_NE(shown.find(c.reason, sentence.size()), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\n--\n"), shown.size() - 4) << "one message only: " << shown;
    chmod(archive_folder_.c_str(), 0755);
    EXPECT_EQ(snapshot(archive_folder_), archive_before);
    EXPECT_EQ(snapshot(workspace_->documents_folder_path), workspace_before);
    vel_test::remove_tree(archive_folder_);
    vel_fs_utils_delete_file_if_exists(local(c.id));
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder_));
  }
}

// The Editor saves the local file while it is being checked in: that save
// is the newer work, so it stays, and the user is told the archive holds the
// version before it.
TEST_F(CheckInTest, ASaveDuringTheCheckInIsKept) {
  archive_and_check_out("ABC");
  const std::string copied = vel_test::read_all(local("ABC"));
  const std::string saved_path = folder_.file("saved.velmoranth");
  write_object_file(saved_path, "ABC", LatestReport{"Saved", "", ""});
  const std::string saved = vel_test::read_all(saved_path);
  {
    VelArchiveCheckInHookScope hook([&](VelArchiveCheckInStep step) {
      if (step != VelArchiveCheckInStep::committed) return;
      // As the Editor saves: a new file renamed over the old one.
      ASSERT_EQ(link(saved_path.c_str(), (saved_path + ".2").c_str()), 0);
      ASSERT_EQ(rename((saved_path + ".2").c_str(), local("ABC").c_str()), 0);
    });
    ScriptedPrompter prompter;
    prompter.expect(VelMessageKind::warning,
                    "The object file for ABC was checked in, but the local file changed during "
                    "the check-in, so it was kept. The archive holds the earlier version.");
    check_in({{"ABC"}});
  }
  EXPECT_EQ(vel_test::read_all(archived("ABC")), copied);
  EXPECT_EQ(vel_test::read_all(local("ABC")), saved);
  EXPECT_FALSE(exists(lock("ABC")));
  EXPECT_EQ(snapshot(workspace_->documents_folder_path).size(), 1u);
}

// A local file that cannot be deleted is reported with the reason.
TEST_F(CheckInTest, ALocalFileThatCannotBeDeletedSaysWhy) {
  archive_and_check_out("ABC");
  const std::string bytes = vel_test::read_all(local("ABC"));
  ASSERT_EQ(chmod(workspace_->documents_folder_path.c_str(), 0555), 0);
  const std::string shown_path = folder_.file("shown");
  const int status = vel_test::run_in_child([&] {
    if (!vel_test::drop_file_permission_override()) return 2;
    std::string shown;
    VelMessageRunnerScope runner([&](const VelMessageRequest& request) {
      shown += request.text;
      return request.default_response;
    });
    check_in({{"ABC"}});
    return vel_test::write_all(shown_path, shown) ? 0 : 3;
  });
  chmod(workspace_->documents_folder_path.c_str(), 0755);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(vel_test::read_all(shown_path),
            "The object file for ABC was checked in, but the local file could not be deleted."
            "\n\nCannot rename file/folder.\n\nError 13: Permission denied");
  EXPECT_EQ(vel_test::read_all(archived("ABC")), bytes);
  EXPECT_EQ(vel_test::read_all(local("ABC")), bytes);
}

// The test tools' processes, each started and waiting for the other, then
// released together: what each printed and how it ended.
std::vector<vel_test::ToolRun> run_tools_together(
    const std::vector<std::vector<std::string>>& commands, const std::string& out_folder) {
  int release[2];
  EXPECT_EQ(pipe(release), 0);
  std::vector<pid_t> children;
  std::vector<std::string> outputs;
  for (size_t i = 0; i < commands.size(); ++i) {
    outputs.push_back(out_folder + "/out" + std::to_string(i));
    std::vector<std::string> args = commands[i];
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string& output = outputs.back();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(release[1]);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (out < 0 || null < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0) _exit(126);
      char go;
      // Released when the parent closes its end.
      if (read(release[0], &go, 1) != 0) _exit(126);
      close(release[0]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    children.push_back(pid);
  }
  close(release[0]);
  close(release[1]);
  std::vector<vel_test::ToolRun> runs(commands.size());
  for (size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    if (children[i] > 0 && waitpid(children[i], &status, 0) == children[i] && WIFEXITED(status)) {
      runs[i].status = WEXITSTATUS(status);
    }
    runs[i].out = vel_test::read_all(outputs[i]);
  }
  return runs;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The user decides with the status the check-in window read; a peer acts
// after that: before Proceed (a check-out, plain or forced), or during the
// check-in (a second check-in with Keep whose user also saw no lock). A lock
// the user never saw is never taken for the check-in's own: whoever is told
// they hold the file holds the lock and the archived version.
TEST(CheckInDecision, ALockThatAppearedAfterTheDecisionIsNotTheCheckInsOwn) {
  const std::string refused =
      "An error occurred when checking in the object file for ABC.\n\nSomeone else checked the "
      "object file out meanwhile, so this version was not checked in.";
  enum class Peer { check_out, forced_check_out, check_in_with_keep };
  struct Case {
    const char* name;
    bool locked_before;  // the user checked it out earlier
    Peer peer;
    bool keep;
  };
  const Case cases[] = {
      {"a check-out before Proceed", false, Peer::check_out, false},
      {"a check-out before Proceed, kept", false, Peer::check_out, true},
      {"a forced check-out before Proceed", true, Peer::forced_check_out, false},
      {"a forced check-out before Proceed, kept", true, Peer::forced_check_out, true},
      {"a check-in with Keep during the check-in", false, Peer::check_in_with_keep, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vel_test::TempFolder mine_folder;
    vel_test::TempFolder peer_folder;
    std::unique_ptr<VelWorkspace> mine = organiser_fixtures::open_workspace(mine_folder);
    std::unique_ptr<VelWorkspace> theirs = organiser_fixtures::open_workspace(peer_folder);
    ASSERT_TRUE(mine && theirs);
    const std::string archive_folder = mine_folder.file("archive");
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder));
    std::unique_ptr<VelArchive> archive = vel_archive_open(archive_folder);
    ASSERT_TRUE(archive);
    const std::string archived = vel_archive_create_object_file_path(*archive, "ABC");
    const std::string lock = archive_folder + "/ABC.lock";
    const std::string my_local = *vel_workspace_create_object_file_path(*mine, "ABC");
    const std::string peer_local = *vel_workspace_create_object_file_path(*theirs, "ABC");
    write_object_file(archived, "ABC", LatestReport{"Old", "", ""});
    const std::string old_version = vel_test::read_all(archived);
    if (c.locked_before) {
      ASSERT_TRUE(vel_archive_lock_object_file(*archive, "ABC"));
    }
    write_object_file(my_local, "ABC", LatestReport{"Mine", "", ""});
    const std::string my_version = vel_test::read_all(my_local);

    std::vector<std::string> my_messages;
    std::vector<std::string> peer_messages;
    std::vector<std::string>* shown = &my_messages;
    VelMessageRunnerScope runner([&](const VelMessageRequest& request) {
      shown->push_back(request.text);
      return request.default_response;
    });
    std::optional<std::vector<CheckInChoice>> choices =
        make_check_in_choices(nullptr, *archive, {"ABC"});
    ASSERT_TRUE(choices);
    (*choices)[0].keep = c.keep;

    bool peer_holds = false;  // the peer was told it holds the file
    std::optional<VelArchiveCheckInHookScope> hook;
    switch (c.peer) {
      case Peer::check_out:
        peer_holds =
            vel_archive_check_out_object_file(*archive, theirs->documents_folder_path, "ABC");
        ASSERT_TRUE(peer_holds) << vel_error_get();
        break;
      case Peer::forced_check_out:
        // As the file system sees a forced check-out: the lock replaced.
        ASSERT_TRUE(vel_archive_unlock_object_file(*archive, "ABC"));
        peer_holds =
            vel_archive_check_out_object_file(*archive, theirs->documents_folder_path, "ABC");
        ASSERT_TRUE(peer_holds) << vel_error_get();
        break;
      case Peer::check_in_with_keep: {
        write_object_file(peer_local, "ABC", LatestReport{"Theirs", "", ""});
        std::optional<std::vector<CheckInChoice>> peer_choices =
            make_check_in_choices(nullptr, *archive, {"ABC"});
        ASSERT_TRUE(peer_choices);
        (*peer_choices)[0].keep = true;
        hook.emplace([&, peer_choices = *peer_choices](VelArchiveCheckInStep step) mutable {
          if (step != VelArchiveCheckInStep::examined || shown == &peer_messages) return;
          const std::string text = vel_error_get();
          shown = &peer_messages;
          check_in_object_files(nullptr, *theirs, *archive, "", peer_choices);
          shown = &my_messages;
          vel_error_set(text);
        });
        break;
      }
    }
    check_in_object_files(nullptr, *mine, *archive, "", *choices);
    hook.reset();

    const std::string now_archived = vel_test::read_all(archived);
    const bool i_checked_in = my_messages.empty();
    if (c.peer == Peer::check_in_with_keep) peer_holds = peer_messages.empty();
    if (c.peer != Peer::check_in_with_keep) {
      EXPECT_EQ(my_messages, std::vector<std::string>{refused});
      EXPECT_EQ(vel_test::read_all(peer_local), now_archived);
    }
    // Whoever was told they hold the file holds the lock.
    if (peer_holds || (i_checked_in && c.keep)) {
      EXPECT_EQ(vel_test::read_all(lock), kLockTextABC);
    }
    // Only one can hold it.
    EXPECT_FALSE(peer_holds && i_checked_in && c.keep);
    // A refused check-in keeps its local file; the archive holds the
    // earlier version or one that was checked in.
    if (!i_checked_in) {
      EXPECT_EQ(vel_test::read_all(my_local), my_version);
    }
    EXPECT_TRUE(now_archived == old_version || now_archived == my_version ||
                c.peer == Peer::check_in_with_keep);
    vel_workspace_close(mine.release());
    vel_workspace_close(theirs.release());
  }
}

// Two people at the same archive, as two tool processes released at the same
// instant, round after round: a check-in against another check-in, against
// an Editor save of the local file, and against a forced check-out. No
// version reported saved or checked in is ever lost, a check-out reported
// done holds its lock, and each refusal says what happened.
TEST(CheckInRaces, TwoToolProcessesAtOnce) {
  const std::string organiser = VEL_TEST_TOOLS_DIR "/velorganiser-tool";
  const std::string editor = VEL_TEST_TOOLS_DIR "/veledit-tool";
  const std::string checked_in_meanwhile =
      "Someone else checked the object file in meanwhile, so this version was not checked in.";
  // The other check-in's lock appeared after this one decided there was none.
  const std::string checked_out_meanwhile =
      "Someone else checked the object file out meanwhile, so this version was not checked in.";
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    vel_test::TempFolder folder;
    std::unique_ptr<VelWorkspace> first = organiser_fixtures::open_workspace(folder);
    ASSERT_TRUE(first);
    vel_test::TempFolder other_folder;
    std::unique_ptr<VelWorkspace> second = organiser_fixtures::open_workspace(other_folder);
    ASSERT_TRUE(second);
    const std::string archive_folder = folder.file("archive");
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder));
    const std::string archived = archive_folder + "/ABC.velmoranth";
    const std::string backup = archived + ".bak";
    const std::string lock = archive_folder + "/ABC.lock";
    const std::string mine = *vel_workspace_create_object_file_path(*first, "ABC");
    const std::string theirs = *vel_workspace_create_object_file_path(*second, "ABC");
    auto check_in = [&](const VelWorkspace& w) {
      return std::vector<std::string>{organiser, "check-in", w.folder_path, archive_folder, "ABC",
                                      "0",       "0"};
    };
    // Big enough that a copy takes a moment.
    const std::vector<std::string> padding(4000, std::string(100, 'x'));
    write_object_file(archived, "ABC", LatestReport{"Archived", "", ""}, padding);
    const std::string earlier = vel_test::read_all(archived);
    write_object_file(mine, "ABC", LatestReport{"Mine", "", ""}, padding);
    const std::string my_version = vel_test::read_all(mine);

    switch (round % 3) {
      case 0: {
        // Two check-ins of one object.
        write_object_file(theirs, "ABC", LatestReport{"Theirs", "", ""}, padding);
        const std::string their_version = vel_test::read_all(theirs);
        const std::vector<vel_test::ToolRun> runs =
            run_tools_together({check_in(*first), check_in(*second)}, folder.path());
        const std::string* versions[] = {&my_version, &their_version};
        const std::string* locals[] = {&mine, &theirs};
        for (int i = 0; i < 2; ++i) {
          ASSERT_EQ(runs[i].status, 0) << runs[i].out;
          const bool refused = contains(runs[i].out, checked_in_meanwhile) ||
                               contains(runs[i].out, checked_out_meanwhile);
          EXPECT_TRUE(refused || runs[i].out.empty()) << runs[i].out;
          // A refused check-in keeps its file; one that went through is the
          // archived file or its backup.
          EXPECT_EQ(exists(*locals[i]), refused) << runs[i].out;
          const std::string& v = *versions[i];
          EXPECT_TRUE(refused
                          ? vel_test::read_all(*locals[i]) == v
                          : (vel_test::read_all(archived) == v || vel_test::read_all(backup) == v))
              << runs[i].out;
        }
        EXPECT_FALSE(exists(lock));
        break;
      }
      case 1: {
        // An Editor save of the local file during its check-in.
        const std::string saved_path = folder.file("saved.velmoranth");
        write_object_file(saved_path, "ABC", LatestReport{"Saved", "", ""}, padding);
        const std::string saved = vel_test::read_all(saved_path);
        const std::vector<vel_test::ToolRun> runs =
            run_tools_together({check_in(*first),
                                {editor, "save", saved_path, "--workspace", first->folder_path,
                                 "--path", mine, "--answer", "Overwrite"}},
                               folder.path());
        ASSERT_EQ(runs[0].status, 0) << runs[0].out;
        const std::string now_archived = vel_test::read_all(archived);
        const std::string now_local = vel_test::read_all(mine);
        // The newest version anyone was told is kept is kept, in the archive
        // or locally: the save's if it was made, otherwise the one checked in.
        // The save may have replaced the older one locally; that is what it
        // was asked to do.
        const std::string& newest = contains(runs[1].out, "result: 1") ? saved : my_version;
        EXPECT_TRUE(now_archived == newest || now_local == newest) << runs[0].out << runs[1].out;
        // The archive holds its earlier version or one that really was local,
        // and a check-in that said nothing went through.
        EXPECT_TRUE(now_archived == earlier || now_archived == my_version || now_archived == saved)
            << runs[0].out;
        if (runs[0].out.empty()) {
          EXPECT_NE(now_archived, earlier) << runs[1].out;
        }
        break;
      }
      case 2: {
        // A forced check-out while a new object is checked in.
        unlink(archived.c_str());
        const std::vector<vel_test::ToolRun> runs =
            run_tools_together({check_in(*first),
                                {organiser, "check-out", second->folder_path, archive_folder, "ABC",
                                 "--answer", "Yes"}},
                               folder.path());
        ASSERT_EQ(runs[0].status, 0) << runs[0].out;
        ASSERT_EQ(runs[1].status, 0) << runs[1].out;
        EXPECT_EQ(vel_test::read_all(archived), my_version) << runs[0].out;
        if (contains(runs[1].out, "result: 1")) {
          EXPECT_TRUE(exists(lock)) << runs[0].out << runs[1].out;
          EXPECT_EQ(vel_test::read_all(theirs), my_version);
        } else {
          EXPECT_FALSE(exists(theirs));
        }
        break;
      }
    }
    vel_workspace_close(first.release());
    vel_workspace_close(second.release());
  }
}

// A check-in killed with the archived file moved aside: the next refresh of
// any Organiser's archive list (here another process's) shows the object
// again, with the version it had, still locked by the dead check-in's lock.
TEST(CheckInRaces, AVersionAKilledCheckInLeftAsideIsListedAgainAtTheNextRefresh) {
  const std::string organiser = VEL_TEST_TOOLS_DIR "/velorganiser-tool";
  vel_test::TempFolder folder;
  std::unique_ptr<VelWorkspace> workspace = organiser_fixtures::open_workspace(folder);
  ASSERT_TRUE(workspace);
  const std::string archive_folder = folder.file("archive");
  ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder));
  std::unique_ptr<VelArchive> archive = vel_archive_open(archive_folder);
  ASSERT_TRUE(archive);
  const std::string archived = vel_archive_create_object_file_path(*archive, "ABC");
  write_object_file(archived, "ABC", LatestReport{"Old", "", ""});
  const std::string old_version = vel_test::read_all(archived);
  write_object_file(*vel_workspace_create_object_file_path(*workspace, "ABC"), "ABC",
                    LatestReport{"Mine", "", ""});
  const pid_t child = vel_test::start_child([&] {
    VelArchiveCheckInHookScope hook([](VelArchiveCheckInStep step) {
      if (step == VelArchiveCheckInStep::moved_aside) kill(getpid(), SIGKILL);
    });
    std::optional<std::vector<CheckInChoice>> choices =
        make_check_in_choices(nullptr, *archive, {"ABC"});
    if (choices) check_in_object_files(nullptr, *workspace, *archive, "", *choices);
    return 3;
  });
  ASSERT_GE(child, 0);
  vel_test::wait_for_child(child);
  const std::vector<vel_test::ToolRun> runs =
      run_tools_together({{organiser, "archive-list", archive_folder}}, folder.path());
  ASSERT_EQ(runs[0].status, 0) << runs[0].out;
  EXPECT_EQ(runs[0].out, "ABC\tlocked\n");
  EXPECT_EQ(vel_test::read_all(archived), old_version);
}

// What happened to one name in a folder, as inotify reports it.
uint32_t events_on(int inotify_fd, const std::string& name) {
  uint32_t seen = 0;
  alignas(struct inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(inotify_fd, buffer, sizeof buffer);
    if (n <= 0) return seen;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      if (event->len > 0 && name == event->name) seen |= event->mask;
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
}

// A peer that finds a lock remembers its identity and later tells by it
// whether the lock is still the one it found. So a lock is never written
// after it appears under its name: a check-in that came upon a half-written
// lock took the finished one for someone else's check-out.
TEST(CheckInRaces, ALockAppearsWhole) {
  const std::string organiser = VEL_TEST_TOOLS_DIR "/velorganiser-tool";
  vel_test::TempFolder folder;
  std::unique_ptr<VelWorkspace> workspace = organiser_fixtures::open_workspace(folder);
  ASSERT_TRUE(workspace);
  const std::string archive_folder = folder.file("archive");
  ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder));
  const std::string local = *vel_workspace_create_object_file_path(*workspace, "ABC");
  write_object_file(local, "ABC", LatestReport{"Mine", "", ""});

  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, archive_folder.c_str(), IN_ALL_EVENTS), 0);
  // A check-in that takes the lock for itself, then a check-out that keeps one.
  vel_test::ToolRun run = vel_test::run_tool(
      organiser, {"check-in", workspace->folder_path, archive_folder, "ABC", "0", "0"});
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_TRUE(exists(archive_folder + "/ABC.velmoranth")) << run.out;
  run = vel_test::run_tool(organiser, {"check-out", workspace->folder_path, archive_folder, "ABC"});
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_EQ(run.out, "result: 1\n");
  EXPECT_EQ(vel_test::read_all(archive_folder + "/ABC.lock"), kLockTextABC);

  const uint32_t seen = events_on(watch, "ABC.lock");
  close(watch);
  EXPECT_NE(seen & (IN_CREATE | IN_MOVED_TO), 0u);
  EXPECT_EQ(seen & (IN_MODIFY | IN_CLOSE_WRITE), 0u) << std::hex << seen;
}

// Eight users check one object in at once, each from the state all of them
// were shown (nothing archived yet, or the same archived version): exactly
// one is told it checked in, the seven others are refused and keep their
// local files, and the archive holds the one version told.
TEST(CheckInRaces, OfEightCheckInsDecidedAlikeExactlyOneGoesThrough) {
  const std::string checked_in_meanwhile =
      "Someone else checked the object file in meanwhile, so this version was not checked in.";
  constexpr int kUsers = 8;
  for (const bool archived_before : {false, true}) {
    SCOPED_TRACE(archived_before ? "replacing" : "new");
    vel_test::TempFolder folder;
    const std::string archive_folder = folder.file("archive");
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder));
    const std::string archived = archive_folder + "/ABC.velmoranth";
    if (archived_before) write_object_file(archived, "ABC", LatestReport{"Archived", "", ""});
    std::vector<std::unique_ptr<vel_test::TempFolder>> folders;
    std::vector<std::string> locals;
    std::vector<std::string> versions;
    for (int i = 0; i < kUsers; ++i) {
      folders.push_back(std::make_unique<vel_test::TempFolder>());
      std::unique_ptr<VelWorkspace> workspace = organiser_fixtures::open_workspace(*folders.back());
      ASSERT_TRUE(workspace);
      locals.push_back(*vel_workspace_create_object_file_path(*workspace, "ABC"));
      write_object_file(locals.back(), "ABC", LatestReport{"User " + std::to_string(i), "", ""});
      versions.push_back(vel_test::read_all(locals.back()));
      vel_workspace_close(workspace.release());
    }
    int ready[2];
    int go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kUsers; ++i) {
      children.push_back(vel_test::start_child([&, i] {
        close(ready[0]);
        close(go[1]);
        std::unique_ptr<VelWorkspace> workspace = vel_workspace_open_folder(folders[i]->file("ws"));
        std::unique_ptr<VelArchive> archive = vel_archive_open(archive_folder);
        if (!workspace || !archive) return 10;
        std::vector<std::string> texts;
        VelMessageRunnerScope messages([&](const VelMessageRequest& request) {
          texts.push_back(request.text);
          return GTK_RESPONSE_OK;
        });
        // The user is shown the status, then all press Proceed at once.
        std::optional<std::vector<CheckInChoice>> choices =
            make_check_in_choices(nullptr, *archive, {"ABC"});
        if (!choices) return 11;
        char byte = 'r';
        if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 0) return 12;
        check_in_object_files(nullptr, *workspace, *archive, "", *choices);
        if (texts.empty()) return 0;
        return texts.size() == 1 && texts[0].find(checked_in_meanwhile) != std::string::npos ? 1
                                                                                             : 2;
      }));
      ASSERT_GE(children.back(), 0);
    }
    close(ready[1]);
    close(go[0]);
    for (int i = 0; i < kUsers; ++i) {
      char byte = 0;
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
    }
    close(go[1]);
    close(ready[0]);
    int told = -1;
    int refused = 0;
    for (int i = 0; i < kUsers; ++i) {
      const int status = vel_test::wait_for_child(children[i]);
      if (status == 0) {
        EXPECT_EQ(told, -1) << "users " << told << " and " << i << " were both told";
        told = i;
        EXPECT_FALSE(exists(locals[i]));
      } else {
        EXPECT_EQ(status, 1) << "user " << i;
        ++refused;
        EXPECT_EQ(vel_test::read_all(locals[i]), versions[i]) << "user " << i;
      }
    }
    EXPECT_EQ(refused, kUsers - 1);
    ASSERT_GE(told, 0);
    EXPECT_EQ(vel_test::read_all(archived), versions[told]);
    EXPECT_FALSE(exists(archive_folder + "/ABC.lock"));
  }
}

// A check-in whose archive folder cannot be synced afterwards (EIO) has
// happened, but a power failure may still undo it: the user is told so with
// the reason, and the local file stays, checked out.
TEST_F(CheckInTest, ACheckInTheArchiveCouldNotMakeDurableKeepsTheLocalFile) {
  archive_and_check_out("ABC");
  const std::string bytes = vel_test::read_all(local("ABC"));
  std::vector<CheckInChoice> choices = *make_check_in_choices(nullptr, *archive_, {"ABC"});
  {
    ScriptedPrompter prompter;
    prompter.expect_containing(VelMessageKind::warning,
                               "The object file for ABC was checked in, but the archive could not "
                               "make it durable, so the local file was kept and the object file "
                               "stays checked out.");
    VelFsCommitFaultsForTesting sync_fails;
    sync_fails.folder_sync_errno = EIO;
    VelFsCommitFaultsScope faults(sync_fails);
    check_in(choices);
    ASSERT_EQ(prompter.requests().size(), 1u);
    EXPECT_NE(prompter.requests()[0].text.find("Input/output error"), std::string::npos)
        << prompter.requests()[0].text;
  }
  EXPECT_EQ(vel_test::read_all(archived("ABC")), bytes);
  EXPECT_EQ(vel_test::read_all(local("ABC")), bytes);
  EXPECT_EQ(vel_test::read_all(lock("ABC")), kLockTextABC);
}

// A share's client that answers a look at a name from its attribute cache,
// stale after another client's check-in: each look of the check-in that
// compares a file (the lock decided on, the version moved aside) is answered
// stale once. A check-in alone goes through.
TEST_F(CheckInTest, AStaleAttributeCacheRefusesNoCheckIn) {
  for (const char* stale_name : {"ABC.lock", ".ABC.aside"}) {
    SCOPED_TRACE(stale_name);
    archive_and_check_out("ABC");
    const std::string bytes = vel_test::read_all(local("ABC"));
    std::vector<CheckInChoice> choices = *make_check_in_choices(nullptr, *archive_, {"ABC"});
    int stale = 0;
    {
      VelFsCommitFaultsForTesting cache;
      cache.after_look = [&](const char* path, struct stat& st) {
        if (stale == 0 && std::string(path).find(stale_name) != std::string::npos) {
          ++stale;
          st.st_mtim.tv_sec -= 1;
          st.st_size += 1;
        }
      };
      VelFsCommitFaultsScope faults(cache);
      ScriptedPrompter prompter;
      check_in(choices);
      EXPECT_TRUE(prompter.requests().empty())
          << (prompter.requests().empty() ? "" : prompter.requests()[0].text);
    }
    EXPECT_EQ(stale, 1);
    EXPECT_EQ(vel_test::read_all(archived("ABC")), bytes);
    EXPECT_FALSE(exists(local("ABC")));
    EXPECT_FALSE(exists(lock("ABC")));
    vel_test::remove_tree(archive_folder_);
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder_));
  }
}

TEST_F(CheckInTest, ChoicesRefuseAnIdOutsideLatin1) {
  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::error, "Invalid object ID.");
  EXPECT_FALSE(make_check_in_choices(nullptr, *archive_, {"ABC", "\xe2\x82\xac"}));
}

}  // namespace
