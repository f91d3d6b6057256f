// Two people at one archive, as two processes: the first operation is
// stopped (or killed) right after each of its steps on the archive folder
// and the user's documents folder, the second runs to its end meanwhile,
// then the first goes on. The steps are counted by the LD_PRELOAD shim of
// tests/tools/fs_step_shim.cpp; a first run of each operation alone finds
// how many it takes. After each cell the promises every process made must
// hold, and after a refresh and one more check-in no version may be left
// only under a hidden name. The whole table runs with
// VEL_ARCHIVE_TABLE=whole (tests/scripts/archive_table); ctest runs a slice
// of it that still meets every operation at every step.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/test_support.h"

namespace {

using organiser_fixtures::LatestReport;

const std::string kOrganiser = VEL_TEST_TOOLS_DIR "/velorganiser-tool";
const std::string kEditor = VEL_TEST_TOOLS_DIR "/veledit-tool";
const std::string kShim = VEL_FS_STEP_SHIM_PATH;

// How long the table lets a stopped operation wait while its peer runs
// before it gets it going again, in microseconds: far longer than a peer
// takes that does not wait for it.
constexpr gint64 kPeerPause = 400 * 1000;

enum class Op {
  check_in,
  check_in_keep,
  check_out,
  forced_check_out,
  refresh,
  export_file,
  save,
  unlock_by_hand,
};
constexpr Op kOps[] = {Op::check_in, Op::check_in_keep, Op::check_out, Op::forced_check_out,
                       Op::refresh,  Op::export_file,   Op::save,      Op::unlock_by_hand};

const char* op_name(Op op) {
  switch (op) {
    case Op::check_in:
      return "check-in";
    case Op::check_in_keep:
      return "check-in-keep";
    case Op::check_out:
      return "check-out";
    case Op::forced_check_out:
      return "forced-check-out";
    case Op::refresh:
      return "refresh";
    case Op::export_file:
      return "export";
    case Op::save:
      return "save";
    case Op::unlock_by_hand:
      return "unlock-by-hand";
  }
  return "?";
}

bool is_check_in(Op op) {
  return op == Op::check_in || op == Op::check_in_keep;
}
bool is_check_out(Op op) {
  return op == Op::check_out || op == Op::forced_check_out;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string read_file(const std::string& path) {
  return exists(path) ? vel_test::read_all(path) : std::string();
}

void write_file(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  ASSERT_EQ(std::fclose(f), 0);
}

// A file as old as a version archived days ago: a rename keeps this time.
void make_old(const std::string& path) {
  const timespec days_ago{time(nullptr) - 3 * 24 * 3600, 0};
  const timespec times[2] = {days_ago, days_ago};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Starts a program with the environment, its standard output into a file.
pid_t spawn(std::vector<std::string> args, std::vector<std::string> env,
            const std::string& output) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (out < 0 || null < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// This process's environment without the shim's settings, and with `more`.
std::vector<std::string> environment_with(const std::vector<std::string>& more) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("VEL_FS_STEP_", 0) == 0 || entry.rfind("LD_PRELOAD=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// The versions of the object, told apart by their bytes.
struct Versions {
  std::map<std::string, std::string> bytes;  // label -> bytes

  Versions() {
    vel_test::TempFolder folder;
    for (const char* label : {"Vbak", "V0", "V1", "V2", "VS", "V3"}) {
      const std::string path = folder.file(label);
      organiser_fixtures::write_object_file(path, "ABC", LatestReport{label, "", ""});
      bytes[label] = vel_test::read_all(path);
    }
  }
  // The label of a file's bytes: "" for no file, "?" for bytes of no version.
  std::string of(const std::string& path) const {
    if (!exists(path)) return "";
    const std::string content = vel_test::read_all(path);
    for (const auto& [label, b] : bytes)
      if (b == content) return label;
    return "?";
  }
};

const Versions& versions() {
  static const Versions* v = new Versions;
  return *v;
}

// How an operation ended, as its process said.
struct Outcome {
  Op op = Op::refresh;
  int user = 0;          // 1, 2: whose workspace
  bool killed = false;   // killed by the table: it said nothing
  bool success = false;  // told the user it was done
  bool lock_at_start = false;
  bool archived_at_start = false;  // the archived file's name was there
  bool waited = false;             // the second outlasted the pause of the first
  std::string out;                 // what it printed
};

// One cell of the table.
struct Cell {
  Op a = Op::check_in;
  Op b = Op::refresh;
  bool locked = false;  // a lock is there at the start, held by user 1
  bool kill = false;    // kill the first at step k instead of stopping it
  int step = 0;         // 0: before its first step
  bool refuse_noreplace = false;
  std::string step_call;  // the call after which it stops, for messages

  std::string describe() const {
    std::string text =
        std::string(op_name(a)) + " " + (kill ? "killed" : "stopped") +
        (step == 0 ? " before its first step"
                   : " after step " + std::to_string(step) + " (" + step_call + ")") +
        ", then " + op_name(b) + ", " + (locked ? "locked" : "unlocked") + " at the start" +
        (refuse_noreplace ? ", no-replace rename refused" : "");
    return text;
  }
};

// The user whose workspace an operation of the cell uses: a save and
// everything beside it are user 1's; otherwise the first is user 1's and the
// second user 2's.
int user_of(const Cell& cell, bool first) {
  if (cell.a == Op::save || cell.b == Op::save) return 1;
  return first ? 1 : 2;
}

// Each user who checks in or saves has been working on a copy.
bool has_local_copy(const Cell& cell, int user) {
  return (is_check_in(cell.a) && user_of(cell, true) == user) ||
         (is_check_in(cell.b) && user_of(cell, false) == user) ||
         (user == 1 && (cell.a == Op::save || cell.b == Op::save));
}

// Two users' workspaces, a third for the check-in after the cell, the
// archive and an export folder.
class World {
 public:
  explicit World(const Cell& cell) : cell_(cell) {
    archive_ = folder_.file("archive");
    export_ = folder_.file("export");
    EXPECT_TRUE(vel_fs_utils_create_folder(archive_));
    EXPECT_TRUE(vel_fs_utils_create_folder(export_));
    for (int user = 1; user <= 3; ++user) {
      const std::string path = folder_.file("ws" + std::to_string(user));
      EXPECT_TRUE(vel_fs_utils_create_folder(path));
      workspaces_[user] = vel_workspace_open_folder(path);
      EXPECT_TRUE(workspaces_[user]) << vel_error_get();
    }
    const Versions& v = versions();
    write_file(archived(), v.bytes.at("V0"));
    make_old(archived());
    write_file(backup(), v.bytes.at("Vbak"));
    make_old(backup());
    for (int user = 1; user <= 2; ++user) {
      if (has_local_copy(cell, user)) write_file(local(user), v.bytes.at(user == 1 ? "V1" : "V2"));
    }
    write_file(local(3), v.bytes.at("V3"));
    if (cell.locked) {
      write_file(lock(),
                 "This is the lock file for ABC\n\nDelete this file to unlock the object file\n");
      make_old(lock());
    }
    write_file(saved(), v.bytes.at("VS"));
  }
  ~World() {
    for (auto& [user, workspace] : workspaces_) vel_workspace_close(workspace.release());
  }

  std::string archived() const { return archive_ + "/ABC.velmoranth"; }
  std::string backup() const { return archived() + ".bak"; }
  std::string lock() const { return archive_ + "/ABC.lock"; }
  std::string saved() const { return folder_.file("saved.velmoranth"); }
  std::string documents(int user) const { return workspaces_.at(user)->documents_folder_path; }
  std::string local(int user) const {
    return *vel_workspace_create_object_file_path(*workspaces_.at(user), "ABC");
  }

  std::vector<std::string> command(Op op, int user) const {
    const std::string ws = workspaces_.at(user)->folder_path;
    switch (op) {
      case Op::check_in:
        return {kOrganiser, "check-in", ws, archive_, "ABC", "0", "0"};
      case Op::check_in_keep:
        return {kOrganiser, "check-in", ws, archive_, "ABC", "1", "0"};
      case Op::check_out:
        return {kOrganiser, "check-out", ws, archive_, "ABC", "--answer", "No"};
      case Op::forced_check_out:
        return {kOrganiser, "check-out", ws, archive_, "ABC", "--answer", "Yes"};
      case Op::refresh:
        return {kOrganiser, "archive-list", archive_};
      case Op::export_file:
        return {kOrganiser, "export", archived(), export_};
      case Op::save:
        return {kEditor,  "save",      saved(),    "--workspace", ws,
                "--path", local(user), "--answer", "Overwrite"};
      case Op::unlock_by_hand:
        return {};
    }
    return {};
  }

  // The environment of every process: the share's refusal where it applies,
  // and for the first operation the steps it stops or dies at.
  std::vector<std::string> environment(int user, std::optional<int> stop, std::optional<int> kill,
                                       const std::string& log = {}) const {
    std::vector<std::string> env = environment_with({});
    const bool shim = stop || kill || !log.empty() || cell_.refuse_noreplace;
    if (shim) env.push_back("LD_PRELOAD=" + kShim);
    if (cell_.refuse_noreplace) env.push_back("VEL_FS_STEP_REFUSE_NOREPLACE=" + archive_);
    if (stop || kill || !log.empty())
      env.push_back("VEL_FS_STEP_FOLDERS=" + archive_ + ":" + documents(user));
    if (stop) env.push_back("VEL_FS_STEP_STOP=" + std::to_string(*stop));
    if (kill) env.push_back("VEL_FS_STEP_KILL=" + std::to_string(*kill));
    if (!log.empty()) env.push_back("VEL_FS_STEP_LOG=" + log);
    return env;
  }

  // Starts the operation; -1 for the one done by hand, which is done here.
  pid_t start(Op op, int user, const std::vector<std::string>& env, const std::string& output) {
    if (op == Op::unlock_by_hand) {
      unlink(lock().c_str());
      return -1;
    }
    return spawn(command(op, user), env, output);
  }

  // Runs an operation to its end. One that waits for a stopped peer gets
  // that peer going again after a while, as a slow peer would.
  Outcome run(Op op, int user, pid_t stopped_peer = -1) {
    Outcome outcome;
    outcome.op = op;
    outcome.user = user;
    outcome.lock_at_start = exists(lock());
    outcome.archived_at_start = exists(archived());
    const std::string output = folder_.file("out-" + std::to_string(++runs_));
    const pid_t pid = start(op, user, environment(user, {}, {}), output);
    int status = 0;
    if (pid > 0 && stopped_peer > 0) {
      const gint64 resume_at = g_get_monotonic_time() + kPeerPause;
      while (waitpid(pid, &status, WNOHANG) == 0) {
        if (!outcome.waited && g_get_monotonic_time() >= resume_at) {
          outcome.waited = true;
          ::kill(stopped_peer, SIGCONT);
        }
        g_usleep(2000);
      }
    } else if (pid > 0) {
      waitpid(pid, &status, 0);
    }
    finish(outcome, pid, status, output);
    return outcome;
  }

  void finish(Outcome& outcome, pid_t pid, int status, const std::string& output) const {
    if (pid < 0) {
      outcome.success = true;
      return;
    }
    outcome.out = vel_test::read_all(output);
    if (WIFSIGNALED(status)) {
      outcome.killed = true;
      return;
    }
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    switch (outcome.op) {
      case Op::check_in:
      case Op::check_in_keep:
        outcome.success = exited && !contains(outcome.out, "An error occurred when checking in") &&
                          !contains(outcome.out, "is no longer in your workspace");
        break;
      case Op::check_out:
      case Op::forced_check_out:
      case Op::save:
        outcome.success = exited && contains(outcome.out, "result: 1");
        break;
      default:
        outcome.success = exited;
    }
  }

  // The steps the operation takes when it runs alone: a line "CALL<TAB>NAME"
  // each.
  std::vector<std::string> steps(Op op, int user) {
    const std::string log = folder_.file("steps");
    const std::string output = folder_.file("out-steps");
    const pid_t pid = start(op, user, environment(user, {}, {}, log), output);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    std::vector<std::string> lines;
    const std::string text = read_file(log);
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      // "CALL<TAB>PATH" as "CALL archive/NAME" or "CALL documents/NAME".
      const size_t tab = line.find('\t');
      std::string path = tab == std::string::npos ? "" : line.substr(tab + 1);
      for (const auto& [folder, short_name] : {std::pair{archive_, std::string("archive")},
                                               {documents(user), std::string("documents")}}) {
        if (path.rfind(folder, 0) == 0) path = short_name + path.substr(folder.size());
      }
      lines.push_back(line.substr(0, tab) + " " + path);
      at = end + 1;
    }
    return lines;
  }

  // The first operation, stopped or killed at the cell's step, with the
  // second run at that point. Returns both outcomes.
  std::pair<Outcome, Outcome> run_cell() {
    Outcome first;
    first.op = cell_.a;
    first.user = user_of(cell_, true);
    first.lock_at_start = exists(lock());
    first.archived_at_start = exists(archived());
    const std::string output = folder_.file("out-first");
    std::optional<int> stop;
    std::optional<int> kill;
    if (cell_.kill) {
      kill = cell_.step;
    } else {
      stop = cell_.step;
    }
    const pid_t pid = start(cell_.a, first.user, environment(first.user, stop, kill), output);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, WUNTRACED);
    const bool stopped = pid > 0 && WIFSTOPPED(status);
    Outcome second = run(cell_.b, user_of(cell_, false), stopped ? pid : -1);
    if (stopped) {
      ::kill(pid, SIGCONT);
      waitpid(pid, &status, 0);
    }
    finish(first, pid, status, output);
    // A killed operation is followed by the second and a refresh, which may
    // repair what the kill left, before anything is judged.
    if (cell_.kill) run(Op::refresh, 3);
    return {first, second};
  }

  // The labels of the versions under hidden names in the archive, and of
  // those under hidden names in the documents folders that the archive
  // never held.
  std::set<std::string> hidden_versions(const std::set<std::string>& archived_before) const {
    std::set<std::string> labels;
    std::vector<std::string> folders = {archive_};
    for (int user = 1; user <= 3; ++user) folders.push_back(documents(user));
    for (const std::string& folder : folders) {
      for (const std::string& name : vel_test::list_folder(folder)) {
        if (name.empty() || name[0] != '.') continue;
        const std::string label = versions().of(folder + "/" + name);
        if (label.empty() || label == "?") continue;
        // A killed check-out's copy of an archived version in a workspace,
        // or a checked-in file a killed check-in was deleting, is a
        // leftover: the archive keeps or drops that version itself.
        if (folder != archive_ && archived_before.contains(label)) continue;
        labels.insert(label);
      }
    }
    return labels;
  }

  // Where each version is in plain sight: archived, as the backup, or in a
  // workspace.
  std::set<std::string> visible_versions() const {
    std::set<std::string> labels;
    for (const std::string& path : {archived(), backup(), local(1), local(2), local(3)}) {
      const std::string label = versions().of(path);
      if (!label.empty()) labels.insert(label);
    }
    return labels;
  }

  std::string listing() const {
    std::string text;
    std::vector<std::string> folders = {archive_, documents(1), documents(2)};
    for (const std::string& folder : folders) {
      text += folder.substr(folder_.path().size()) + ":";
      for (const std::string& name : vel_test::list_folder(folder)) {
        const std::string label = versions().of(folder + "/" + name);
        text += " " + name + (label.empty() || label == "?" ? "" : "=" + label);
      }
      text += "\n";
    }
    return text;
  }

 private:
  const Cell& cell_;
  vel_test::TempFolder folder_;
  std::string archive_;
  std::string export_;
  std::map<int, std::unique_ptr<VelWorkspace>> workspaces_;
  int runs_ = 0;
};

// The versions the user of a check-in may have checked in: their own, or
// with a save of that file meanwhile, the saved one.
std::set<std::string> check_in_versions(const Cell& cell, int user) {
  if (user == 2) return {"V2"};
  if (cell.a == Op::save || cell.b == Op::save) return {"V1", "VS"};
  return {"V1"};
}

bool any_of_in(const std::set<std::string>& wanted, const std::set<std::string>& places) {
  for (const std::string& w : wanted)
    if (places.contains(w)) return true;
  return false;
}

// The promises broken after a cell, each as "invariant: detail".
std::vector<std::string> broken_promises(const Cell& cell, World& world, const Outcome& first,
                                         const Outcome& second) {
  std::vector<std::string> broken;
  const Outcome* outcomes[] = {&first, &second};
  const std::string archived = versions().of(world.archived());
  const std::string backup = versions().of(world.backup());
  const std::set<std::string> in_archive = {archived, backup};
  const bool locked = exists(world.lock());
  const auto other = [&](const Outcome& o) -> const Outcome& {
    return &o == &first ? second : first;
  };
  const bool unlocked_by_hand = cell.a == Op::unlock_by_hand || cell.b == Op::unlock_by_hand;
  // A check-in without Keep that found a lock may remove it.
  const auto lock_given_up_by_other = [&](const Outcome& o) {
    const Outcome& p = other(o);
    return unlocked_by_hand ||
           (p.op == Op::check_in && p.success && p.lock_at_start && &p == &second);
  };
  int check_ins_done = 0;
  bool save_done = false;
  for (const Outcome* o : outcomes) {
    if (is_check_in(o->op) && (o->success || o->killed)) ++check_ins_done;
    // A save killed after its rename replaced the file all the same.
    if (o->op == Op::save && (o->success || o->killed)) save_done = true;
  }

  for (const Outcome* o : outcomes) {
    const std::string who = std::string(op_name(o->op)) + (o == &first ? " (first)" : " (second)");
    if (o->killed) continue;
    const std::string local = versions().of(world.local(o->user));
    if (is_check_in(o->op)) {
      const std::set<std::string> mine = check_in_versions(cell, o->user);
      if (o->success) {
        if (!any_of_in(mine, in_archive))
          broken.push_back(
              "checked-in version kept: " + who +
              " was told it checked in, but the archive holds neither it nor as backup");
        if (o->op == Op::check_in_keep && !locked && !lock_given_up_by_other(*o))
          broken.push_back("keep leaves a lock: " + who +
                           " was told the file stays checked out, but no lock is there");
        // Nothing of the second runs after the first ends, so a lock gone
        // now was gone when the first said it stays.
        if (o->op == Op::check_in && contains(o->out, "could not be unlocked") && !locked &&
            o == &first)
          broken.push_back("a warning names what happened: " + who +
                           " was told the file is still locked, but no lock is there: " + o->out);
      } else if (!mine.contains(local)) {
        broken.push_back("refused check-in keeps its file: " + who +
                         " was refused, and its local file holds " +
                         (local.empty() ? "nothing" : local));
      }
    }
    if (is_check_out(o->op) && o->success) {
      if (local.empty() || local == "?" || local == "Vbak")
        broken.push_back("check-out holds the archived version: " + who + " has " +
                         (local.empty() ? "no file" : local));
      if (!locked && !lock_given_up_by_other(*o))
        broken.push_back("check-out holds a lock: " + who +
                         " was told it checked the file out, but no lock is there");
    }
    if (o->op == Op::save && o->success) {
      if (local != "VS" && !in_archive.contains("VS"))
        broken.push_back("saved version kept: the save was told done, but its version is nowhere");
    }

    // Refusals name a cause that happened.
    if (o->success) continue;
    const Outcome& p = other(*o);
    const bool peer_checked_in = is_check_in(p.op) && (p.success || p.killed);
    const bool peer_locked =
        is_check_out(p.op) || is_check_in(p.op) || p.op == Op::unlock_by_hand || cell.locked;
    std::string cause;
    if (contains(o->out, "is checking the object file in right now")) {
      if (!is_check_in(p.op) || p.killed) cause = "a check-in in progress, but none was";
    } else if (contains(o->out, "checked the object file in meanwhile")) {
      if (!peer_checked_in) cause = "checked in meanwhile, but nobody else checked in";
    } else if (contains(o->out, "checked the object file out meanwhile")) {
      // A check-in holds the object's lock while it runs, with Keep or not.
      if (!(is_check_out(p.op) || is_check_in(p.op) || p.op == Op::unlock_by_hand) ||
          !(p.success || p.killed))
        cause = "checked out meanwhile, but nobody else checked out";
    } else if (contains(o->out, "changed while it was being copied") ||
               contains(o->out, "local file changed")) {
      if (p.op != Op::save) cause = "the local file changed, but nobody saved it";
    } else if (contains(o->out, "is locked.\\n")) {
      if (!o->lock_at_start) cause = "asked about a lock that was not there at its start";
    } else if (contains(o->out, "its lock file is in the archive")) {
      if (!peer_locked) cause = "said a lock was there, but nobody made one";
    } else if (contains(o->out, "is no longer where it was opened from")) {
      if (!is_check_in(p.op)) cause = "the local file moved, but nobody checked it in";
    } else if (contains(o->out, "You already have an object file")) {
      // The user's own file is there from the start.
    } else if (contains(o->out, "no longer present in the archive") ||
               contains(o->out, "no longer in the archive") ||
               (o->op == Op::export_file && contains(o->out, "No such file"))) {
      // Missing while a peer's commit has it aside, or a killed one left it
      // there: a refusal the name's absence at its start explains.
      if (o->archived_at_start) cause = "said the file is not in the archive, but it was";
    } else {
      cause = "refused for no cause that happened";
    }
    if (!cause.empty())
      broken.push_back("refusal names its cause: " + who + ": " + cause + ": " + o->out);
  }

  // What was there before the cell.
  if (check_ins_done < 2 && !in_archive.contains("V0"))
    broken.push_back(
        "archived version kept: the version archived before is neither archived nor the backup");
  const std::set<std::string> visible = world.visible_versions();
  for (int user = 1; user <= 2; ++user) {
    const std::string own = user == 1 ? "V1" : "V2";
    if (has_local_copy(cell, user) && !(user == 1 && save_done) && !visible.contains(own))
      broken.push_back("local work kept: user " + std::to_string(user) +
                       "'s version is neither in the archive nor in the workspace");
  }
  if (cell.locked && !locked && !unlocked_by_hand) {
    bool released = false;
    for (const Outcome* o : outcomes) {
      // The holder's own check-in gives it up, and a forced check-out takes
      // it over; one killed on the way may leave it gone.
      if ((o->op == Op::check_in && (o->success || o->killed)) ||
          (o->op == Op::forced_check_out && (o->success || o->killed)))
        released = true;
    }
    if (!released)
      broken.push_back(
          "the holder's lock stays: the lock there at the start is gone, and no check-in or unlock "
          "removed it");
  }
  return broken;
}

// After the cell: a refresh and one more check-in, and then no version is
// only under a hidden name.
std::vector<std::string> broken_after_repair(World& world, const std::set<std::string>& told,
                                             const std::set<std::string>& archived_before) {
  std::vector<std::string> broken;
  world.run(Op::refresh, 3);
  const Outcome next = world.run(Op::check_in, 3);
  if (!next.success) broken.push_back("the next check-in goes through: " + next.out);
  const std::set<std::string> hidden = world.hidden_versions(archived_before);
  const std::set<std::string> visible = world.visible_versions();
  for (const std::string& label : hidden) {
    if (told.contains(label) && !visible.contains(label))
      broken.push_back("no version only hidden: " + label + " is only under a hidden name");
  }
  return broken;
}

// Runs one cell; the broken promises, empty when all held.
std::vector<std::string> run_cell(const Cell& cell) {
  World world(cell);
  auto [first, second] = world.run_cell();
  std::vector<std::string> broken = broken_promises(cell, world, first, second);
  if (!broken.empty() && second.waited)
    broken.push_back("(the second outlasted the first's pause, which then went on)");
  const std::string listing = world.listing();
  for (std::string& b : broken)
    b += "\n    first said: " + first.out + "    second said: " + second.out;
  // The versions someone was told of: those in plain sight at the start,
  // and a save's once it said so. A killed save's half-made file is none.
  // A save replaces the version it saves over.
  std::set<std::string> told = {"Vbak", "V0", "V3"};
  const bool saved =
      (first.op == Op::save && first.success) || (second.op == Op::save && second.success);
  if (has_local_copy(cell, 1) && !saved) told.insert("V1");
  if (has_local_copy(cell, 2)) told.insert("V2");
  if (saved) told.insert("VS");
  const std::set<std::string> archived_before = {"Vbak", "V0", versions().of(world.archived()),
                                                 versions().of(world.backup())};
  std::vector<std::string> later = broken_after_repair(world, told, archived_before);
  broken.insert(broken.end(), later.begin(), later.end());
  if (!broken.empty()) broken.push_back("folders after the cell:\n" + listing);
  return broken;
}

// The part of the table that ctest runs: every step of every operation
// stopped with a peer check-in that keeps the file checked out, those of a
// check-in also with a forced check-out and a refresh, and every step
// killed with a refresh after it; without the no-replace rename, the two
// check-ins.
bool in_slice(Op a, Op b, bool locked, bool kill, bool refuse_noreplace) {
  if (refuse_noreplace) return is_check_in(a) && !kill && b == Op::check_in;
  if (locked && a != Op::forced_check_out) return false;
  if (kill) return b == Op::refresh;
  if (b == Op::check_in_keep) return true;
  return is_check_in(a) && (b == Op::forced_check_out || b == Op::refresh);
}

// The cells of one first operation in both lock states: its steps found by
// a run of its own, each stopped and killed at, with every second operation.
std::vector<Cell> cells_of(Op a, bool refuse_noreplace, bool whole) {
  std::vector<Cell> cells;
  for (bool locked : {false, true}) {
    Cell probe;
    probe.a = a;
    probe.b = Op::refresh;
    probe.locked = locked;
    probe.refuse_noreplace = refuse_noreplace;
    std::vector<std::string> steps;
    {
      World world(probe);
      steps = world.steps(a, user_of(probe, true));
    }
    for (Op b : kOps) {
      for (bool kill : {false, true}) {
        if (!whole && !in_slice(a, b, locked, kill, refuse_noreplace)) continue;
        for (int k = kill ? 1 : 0; k <= static_cast<int>(steps.size()); ++k) {
          Cell cell = probe;
          cell.b = b;
          cell.kill = kill;
          cell.step = k;
          cell.step_call = k > 0 ? steps[static_cast<size_t>(k - 1)] : "";
          cells.push_back(cell);
        }
      }
    }
  }
  return cells;
}

bool whole_table() {
  const char* mode = std::getenv("VEL_ARCHIVE_TABLE");
  return mode != nullptr && std::string(mode) == "whole";
}

struct TableParam {
  Op a;
  bool refuse_noreplace;
};

void PrintTo(const TableParam& param, std::ostream* os) {
  *os << op_name(param.a) << (param.refuse_noreplace ? ", no-replace rename refused" : "");
}

class ArchiveInterleavings : public testing::TestWithParam<TableParam> {};

TEST_P(ArchiveInterleavings, EveryPromiseHolds) {
  const TableParam param = GetParam();
  const std::vector<Cell> cells = cells_of(param.a, param.refuse_noreplace, whole_table());
  // VEL_ARCHIVE_TABLE_CELL picks the cells whose description contains it.
  const char* only = std::getenv("VEL_ARCHIVE_TABLE_CELL");
  int failed = 0;
  for (const Cell& cell : cells) {
    if (only != nullptr && !contains(cell.describe(), only)) continue;
    const std::vector<std::string> broken = run_cell(cell);
    if (broken.empty()) continue;
    ++failed;
    std::string text;
    std::string names;
    for (const std::string& b : broken) {
      text += "  " + b + "\n";
      if (b.rfind("folders after", 0) != 0)
        names += (names.empty() ? "" : "; ") + b.substr(0, b.find(':'));
    }
    // One line a cell, for the whole table's summary.
    std::printf("cell failed: %s: %s\n", cell.describe().c_str(), names.c_str());
    ADD_FAILURE() << cell.describe() << ":\n" << text;
  }
  std::printf("%zu cells, %d failed\n", cells.size(), failed);
}

std::vector<TableParam> table_params() {
  std::vector<TableParam> params;
  for (bool refuse : {false, true}) {
    for (Op a : {Op::check_in, Op::check_in_keep, Op::check_out, Op::forced_check_out, Op::save,
                 Op::refresh}) {
      params.push_back({a, refuse});
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Table, ArchiveInterleavings, testing::ValuesIn(table_params()),
                         [](const testing::TestParamInfo<TableParam>& param_info) {
                           std::string name = op_name(param_info.param.a);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name +
                                  (param_info.param.refuse_noreplace ? "_NoReplaceRefused" : "");
                         });

// Cells that take a third party or a broken archive, one each.

// A file's identity: a lock deleted and made anew may get the same inode
// back, but not the same modification time; a rename keeps both.
std::optional<std::string> identity_of(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return std::to_string(st.st_ino) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// A forced check-out that fails leaves the lock it was asked about.
TEST(ArchivePeers, AFailedForcedCheckOutLeavesTheHoldersLock) {
  Cell cell;
  cell.a = Op::forced_check_out;
  cell.locked = true;
  World world(cell);
  const std::optional<std::string> holders = identity_of(world.lock());
  // The archived entry is no regular file, so the copy fails.
  ASSERT_EQ(unlink(world.archived().c_str()), 0);
  ASSERT_EQ(mkdir(world.archived().c_str(), 0700), 0);
  const Outcome forced = world.run(Op::forced_check_out, 2);
  EXPECT_FALSE(forced.success) << forced.out;
  EXPECT_EQ(identity_of(world.lock()), holders) << forced.out;
}

// The user forcing a check-out is asked about the holder's lock. Meanwhile
// the holder checks in and a third user checks out: that user's lock stays.
TEST(ArchivePeers, AForcedCheckOutLeavesALockMadeAfterItsQuestion) {
  Cell cell;
  cell.a = Op::check_in;
  cell.locked = true;
  World world(cell);
  ASSERT_EQ(unlink(world.local(3).c_str()), 0);
  const std::string output = world.documents(2) + "/../forced.out";
  const pid_t forcing = world.start(Op::forced_check_out, 2, world.environment(2, 0, {}), output);
  int status = 0;
  ASSERT_EQ(waitpid(forcing, &status, WUNTRACED), forcing);
  ASSERT_TRUE(WIFSTOPPED(status)) << vel_test::read_all(output);
  const Outcome holder = world.run(Op::check_in, 1);
  const Outcome third = world.run(Op::check_out, 3);
  const std::optional<std::string> thirds = identity_of(world.lock());
  ::kill(forcing, SIGCONT);
  ASSERT_EQ(waitpid(forcing, &status, 0), forcing);
  ASSERT_TRUE(holder.success) << holder.out;
  ASSERT_TRUE(third.success) << third.out;
  EXPECT_EQ(identity_of(world.lock()), thirds) << vel_test::read_all(output);
}

// Two programs opening one new workspace at once both open it.
TEST(ArchivePeers, TwoProgramsOpenANewWorkspaceAtOnce) {
  vel_test::TempFolder folder;
  const std::string workspace = folder.file("ws");
  ASSERT_EQ(mkdir(workspace.c_str(), 0700), 0);
  const std::string first_out = folder.file("first.out");
  const pid_t first =
      spawn({kOrganiser, "workspace-list", workspace},
            environment_with(
                {"LD_PRELOAD=" + kShim, "VEL_FS_STEP_FOLDERS=" + workspace, "VEL_FS_STEP_STOP=0"}),
            first_out);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
  ASSERT_TRUE(WIFSTOPPED(status)) << vel_test::read_all(first_out);
  const vel_test::ToolRun second = vel_test::run_tool(kOrganiser, {"workspace-list", workspace});
  ::kill(first, SIGCONT);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vel_test::read_all(first_out);
}

}  // namespace
