// People at one archive, as processes: the first operation is stopped (or
// killed) right after each of its steps on the archive folder and the user's
// documents folder, the second runs meanwhile, then the first goes on. Steps
// are counted by the LD_PRELOAD shim of tests/tools/fs_step_shim.cpp: the
// calls that change the folders, or every call on them (the looks at names,
// failed calls, record locks), so that a peer also runs between a check and
// the act that depends on it. A first run of each operation alone finds how
// many steps it takes. Three-party cells stop the second at each of its own
// steps while a third runs, and follow a killed commit with a check-out and a
// check-in by other users.
//
// Nothing here waits for a time: a stopped operation goes on once the
// operation running meanwhile has ended or stops where it would wait (the
// shim stops it there), and what each process saw is read from the shim's
// log of its own calls, never from the folders at some moment. After each
// cell the promises every process made must hold, and after a refresh and one
// more check-in no version may be left only under a hidden name. The whole
// table runs with VEL_ARCHIVE_TABLE=whole (tests/scripts/archive_table);
// ctest runs a slice of it that still meets every operation at every step.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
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

enum class Op {
  check_in,
  check_in_keep,
  check_out,
  forced_check_out,
  refresh,
  export_file,
  save,
  unlock_by_hand,
  lock,
  unlock,
};
constexpr Op kOps[] = {Op::check_in, Op::check_in_keep, Op::check_out, Op::forced_check_out,
                       Op::refresh,  Op::export_file,   Op::save,      Op::unlock_by_hand,
                       Op::lock,     Op::unlock};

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
    case Op::lock:
      return "lock";
    case Op::unlock:
      return "unlock";
  }
  return "?";
}

bool is_check_in(Op op) {
  return op == Op::check_in || op == Op::check_in_keep;
}
bool is_check_out(Op op) {
  return op == Op::check_out || op == Op::forced_check_out;
}
bool is_unlock(Op op) {
  return op == Op::unlock || op == Op::unlock_by_hand;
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
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& output) {
  const vel_test::ChildProgram program(args, env);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // A held process dies with the table rather than stay stopped.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (out < 0 || null < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0) _exit(126);
    program.exec();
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

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// One line of the shim's log: "N<TAB>CALL<TAB>PATH<TAB>RESULT".
struct Call {
  long step = 0;  // 0: no step
  std::string call;
  std::string path;
  bool ok = false;
};

std::vector<Call> read_calls(const std::string& log) {
  std::vector<Call> calls;
  for (const std::string& line : lines_of(read_file(log))) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
      const size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (fields.size() != 4) continue;
    Call call;
    call.step = fields[0] == "-" ? 0 : std::atol(fields[0].c_str());
    call.call = fields[1];
    call.path = fields[2];
    call.ok = fields[3] == "ok";
    calls.push_back(call);
  }
  return calls;
}

// A call that only looks at a name.
bool is_look(const std::string& call) {
  static const std::set<std::string> looks = {"stat",      "lstat",     "stat64",  "lstat64",
                                              "fstatat",   "fstatat64", "statx",   "access",
                                              "faccessat", "open-read", "opendir", "getlk"};
  return looks.contains(call);
}

// The versions of the object, told apart by their bytes.
struct Versions {
  std::map<std::string, std::string> bytes;  // label -> bytes

  Versions() {
    vel_test::TempFolder folder;
    for (const char* label : {"Vbak", "V0", "V1", "V2", "VS", "V3", "V4"}) {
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

// How the steps of the stopped operations are counted.
enum class Steps {
  changes,  // the calls that change the folders and succeed
  calls,    // every call on them: looks, failed calls and record locks too
};

// How an operation ended, as its process said, and what it saw, from the
// shim's log of its own calls.
struct Outcome {
  Op op = Op::refresh;
  int user = 0;               // 1, 2, 4: whose workspace
  int party = 0;              // 0, 1, 2: the order the cell started them in
  bool killed = false;        // killed by the table: it said nothing
  bool success = false;       // told the user it was done
  bool held = false;          // stopped at a step while a later party ran
  bool held_to_wait = false;  // stopped where it would wait, before its step
  long held_at = -1;          // that step
  bool waited = false;        // stopped where it would wait, and a held one went on
  int ended = 0;              // 1 for the first of the cell's processes to end, ...
  std::string out;            // what it printed
  std::vector<Call> calls;

  // The lock a check-in decided on: its last look at the lock before it
  // changed anything in the archive.
  const Call* lock_decision(const std::string& lock) const {
    const std::string folder = lock.substr(0, lock.rfind('/') + 1);
    const Call* decision = nullptr;
    for (const Call& c : calls) {
      if (!is_look(c.call) && c.path.rfind(folder, 0) == 0) break;
      if (c.path == lock && is_look(c.call)) decision = &c;
    }
    return decision;
  }
  bool decided_on_a_lock(const std::string& lock) const {
    const Call* c = lock_decision(lock);
    return c != nullptr && c->ok;
  }
  // It decided only after it went on from its stop, so after the parties
  // that ran meanwhile had started. Looks that are no steps come before the
  // first change, so before any stop.
  bool decided_late(const std::string& lock) const {
    const Call* c = lock_decision(lock);
    return held && c != nullptr && c->step > held_at;
  }
  bool saw(const std::string& path, bool present) const {
    for (const Call& c : calls) {
      if (c.path == path && is_look(c.call) && c.ok == present) return true;
    }
    return false;
  }
};

// One cell of the table.
struct Cell {
  Op a = Op::check_in;
  Op b = Op::refresh;
  // A third party: it runs while the second is stopped at `step_b`, or with
  // `c_after` once the second has ended.
  std::optional<Op> c;
  bool c_after = false;
  bool locked = false;  // a lock is there at the start, held by user 1
  bool kill = false;    // kill the first at step k instead of stopping it
  int step = 0;         // 0: before its first step
  int step_b = 0;
  Steps steps = Steps::changes;
  Steps steps_b = Steps::changes;  // how the second's steps count
  bool refuse_noreplace = false;
  // The commit locks switched off in every party, as on a share whose locks
  // reach no other machine: only the promises about versions are judged.
  bool unserialised = false;
  std::string step_call;  // the call after which it stops, for messages

  std::string describe() const {
    std::string text =
        std::string(op_name(a)) + " " + (kill ? "killed" : "stopped") +
        (step == 0 ? " before its first step"
                   : " after step " + std::to_string(step) + " (" + step_call + ")") +
        ", then " + op_name(b);
    if (c && !c_after) {
      text += (step_b == 0 ? std::string(" stopped before its first step")
                           : " stopped after its step " + std::to_string(step_b)) +
              (steps_b == Steps::calls ? " (every call a step)" : "") + " while " + op_name(*c) +
              " runs";
    } else if (c) {
      text += ", then " + std::string(op_name(*c));
    }
    text += std::string(", ") + (locked ? "locked" : "unlocked") + " at the start" +
            (steps == Steps::calls ? ", every call a step" : "") +
            (refuse_noreplace ? ", no-replace rename refused" : "") +
            (unserialised ? ", unserialised" : "");
    return text;
  }
};

bool has_save(const Cell& cell) {
  return cell.a == Op::save || cell.b == Op::save || (cell.c && *cell.c == Op::save);
}

// The user whose workspace a party of the cell uses: a save and everything
// beside it are user 1's; otherwise the parties are users 1, 2 and 4 (user 3
// checks in after the cell).
int user_of(const Cell& cell, int party) {
  if (has_save(cell)) return 1;
  return party == 0 ? 1 : party == 1 ? 2 : 4;
}

Op op_of(const Cell& cell, int party) {
  return party == 0 ? cell.a : party == 1 ? cell.b : *cell.c;
}

int parties(const Cell& cell) {
  return cell.c ? 3 : 2;
}

// Each user who checks in or saves has been working on a copy.
bool has_local_copy(const Cell& cell, int user) {
  for (int party = 0; party < parties(cell); ++party) {
    if (is_check_in(op_of(cell, party)) && user_of(cell, party) == user) return true;
  }
  return user == 1 && has_save(cell);
}

const char* own_version(int user) {
  switch (user) {
    case 1:
      return "V1";
    case 2:
      return "V2";
    case 3:
      return "V3";
    default:
      return "V4";
  }
}

// The parties' processes, driven without a clock: `held` are stopped at a
// step, the latest first; whenever a running one ends or stops where it
// would wait, the next held one goes on. A running process is past its step
// or has none, so each stop of one is a wait.
class Driver {
 public:
  void hold(pid_t pid) { held_.push_front(pid); }
  void add_running(pid_t pid) { running_.insert(pid); }
  // Runs until every process has ended; their statuses, and the order they
  // ended in (1 for the first).
  void run(std::map<pid_t, int>& statuses, std::map<pid_t, int>& end_order,
           std::set<pid_t>& waited) {
    // Nothing runs but the held ones (the peer was done by hand, or ended
    // before its step): the next held one goes on at once.
    const bool none_running = running_.empty();
    for (pid_t pid : held_) running_.insert(pid);
    if (none_running) go_on_with_next();
    int ended = 0;
    while (!running_.empty()) {
      int status = 0;
      const pid_t pid = waitpid(-1, &status, WUNTRACED);
      if (pid < 0) break;
      if (!running_.contains(pid)) continue;
      if (WIFSTOPPED(status)) {
        if (!held_.empty()) {
          waited.insert(pid);
          go_on_with_next();
        }
        kill(pid, SIGCONT);
        continue;
      }
      statuses[pid] = status;
      end_order[pid] = ++ended;
      running_.erase(pid);
      go_on_with_next();
    }
  }

 private:
  void go_on_with_next() {
    if (held_.empty()) return;
    kill(held_.front(), SIGCONT);
    held_.pop_front();
  }

  std::deque<pid_t> held_;
  std::set<pid_t> running_;
};

// Four users' workspaces (user 3 checks in after the cell), the archive and
// an export folder.
class World {
 public:
  explicit World(const Cell& cell) : cell_(cell) {
    archive_ = folder_.file("archive");
    export_ = folder_.file("export");
    EXPECT_TRUE(vel_fs_utils_create_folder(archive_));
    EXPECT_TRUE(vel_fs_utils_create_folder(export_));
    for (int user = 1; user <= 4; ++user) {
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
    for (int user : {1, 2, 4}) {
      if (has_local_copy(cell, user)) write_file(local(user), v.bytes.at(own_version(user)));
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
    std::vector<std::string> args = command_serialised(op, user);
    if (cell_.unserialised && (is_check_in(op) || is_check_out(op) || op == Op::refresh))
      args.push_back("--unserialised");
    return args;
  }

  std::vector<std::string> command_serialised(Op op, int user) const {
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
      case Op::lock:
        return {kOrganiser, "lock", archive_, "ABC"};
      case Op::unlock:
        return {kOrganiser, "unlock", archive_, "ABC"};
      case Op::unlock_by_hand:
        return {};
    }
    return {};
  }

  // The environment of a process: the shim logging its calls, the share's
  // refusal where it applies, how the steps are counted, and where the
  // process stops, dies or stops to wait.
  std::vector<std::string> environment(int user, std::optional<int> stop, std::optional<int> kill,
                                       const std::string& log, bool stop_at_wait,
                                       Steps steps) const {
    std::vector<std::string> env = environment_with({});
    env.push_back("LD_PRELOAD=" + kShim);
    if (cell_.refuse_noreplace) env.push_back("VEL_FS_STEP_REFUSE_NOREPLACE=" + archive_);
    env.push_back("VEL_FS_STEP_FOLDERS=" + archive_ + ":" + documents(user));
    env.push_back("VEL_FS_STEP_LOG=" + log);
    if (steps == Steps::calls) {
      env.push_back("VEL_FS_STEP_LOOKS=1");
      env.push_back("VEL_FS_STEP_FAILED=1");
    }
    if (stop) env.push_back("VEL_FS_STEP_STOP=" + std::to_string(*stop));
    if (kill) env.push_back("VEL_FS_STEP_KILL=" + std::to_string(*kill));
    if (stop_at_wait) env.push_back("VEL_FS_STEP_STOP_AT_WAIT=1");
    return env;
  }

  struct Process {
    pid_t pid = -1;  // -1: done by hand, here
    std::string output;
    std::string log;
  };

  // Starts the operation; the one done by hand is done here.
  Process start(Op op, int user, std::optional<int> stop = {}, std::optional<int> kill = {},
                bool stop_at_wait = true, std::optional<Steps> steps = {}) {
    Process process;
    const std::string n = std::to_string(++runs_);
    process.output = folder_.file("out-" + n);
    process.log = folder_.file("log-" + n);
    if (op == Op::unlock_by_hand) {
      unlink(lock().c_str());
      return process;
    }
    process.pid =
        spawn(command(op, user),
              environment(user, stop, kill, process.log, stop_at_wait, steps.value_or(cell_.steps)),
              process.output);
    return process;
  }

  // Runs an operation alone to its end.
  Outcome run(Op op, int user) {
    Outcome outcome;
    outcome.op = op;
    outcome.user = user;
    const Process process = start(op, user, {}, {}, false);
    int status = 0;
    if (process.pid > 0) waitpid(process.pid, &status, 0);
    finish(outcome, process, status);
    return outcome;
  }

  void finish(Outcome& outcome, const Process& process, int status) const {
    outcome.calls = read_calls(process.log);
    if (process.pid < 0) {
      outcome.success = true;
      return;
    }
    outcome.out = vel_test::read_all(process.output);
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
      case Op::lock:
      case Op::unlock:
        outcome.success = exited && !contains(outcome.out, "dialog: ");
        break;
      default:
        outcome.success = exited;
    }
  }

  // The steps the operation takes when it runs alone: "CALL archive/NAME"
  // or "CALL documents/NAME" each.
  std::vector<std::string> steps(Op op, int user) {
    const Process process = start(op, user, {}, {}, false);
    int status = 0;
    if (process.pid > 0) waitpid(process.pid, &status, 0);
    std::vector<std::string> lines;
    for (const Call& call : read_calls(process.log)) {
      if (call.step == 0) continue;
      std::string path = call.path;
      for (const auto& [folder, short_name] : {std::pair{archive_, std::string("archive")},
                                               {documents(user), std::string("documents")}}) {
        if (path.rfind(folder, 0) == 0) path = short_name + path.substr(folder.size());
      }
      lines.push_back(call.call + " " + path + (call.ok ? "" : " failed"));
    }
    return lines;
  }

  // The cell's parties: the first stopped or killed at the cell's step, the
  // others run at that point as the cell says. The outcomes in party order;
  // nothing when the second of a three-party cell ended before its step
  // (the cell is the two-party one).
  std::optional<std::vector<Outcome>> run_cell() {
    const int count = parties(cell_);
    std::vector<Outcome> outcomes(static_cast<size_t>(count));
    std::vector<Process> processes(static_cast<size_t>(count));
    for (int party = 0; party < count; ++party) {
      Outcome& o = outcomes[static_cast<size_t>(party)];
      o.op = op_of(cell_, party);
      o.user = user_of(cell_, party);
      o.party = party;
    }
    std::map<pid_t, int> statuses;
    std::map<pid_t, int> end_order;
    std::set<pid_t> waited;
    // Waits for a process to stop or end; true when it stopped, at a step
    // or to wait (its log's last line says which).
    const auto stopped = [&](const Process& process, bool* to_wait) {
      const pid_t pid = process.pid;
      int status = 0;
      if (pid <= 0 || waitpid(pid, &status, WUNTRACED) != pid) return false;
      if (WIFSTOPPED(status)) {
        const std::vector<Call> calls = read_calls(process.log);
        if (to_wait != nullptr) *to_wait = !calls.empty() && calls.back().call == "wait";
        return true;
      }
      statuses[pid] = status;
      end_order[pid] = static_cast<int>(end_order.size()) + 1;
      return false;
    };

    Driver driver;
    Outcome& first = outcomes[0];
    processes[0] = cell_.kill ? start(cell_.a, first.user, {}, cell_.step, false)
                              : start(cell_.a, first.user, cell_.step, {}, false);
    if (stopped(processes[0], nullptr)) {
      first.held = true;
      first.held_at = cell_.step;
      driver.hold(processes[0].pid);
    }
    Outcome& second = outcomes[1];
    if (cell_.c && !cell_.c_after) {
      processes[1] = start(cell_.b, second.user, cell_.step_b, {}, true, cell_.steps_b);
      bool to_wait = false;
      if (!stopped(processes[1], &to_wait)) {
        // It ended before its step: no such cell. The held one ends too.
        driver.run(statuses, end_order, waited);
        return std::nullopt;
      }
      second.held = true;
      second.held_at = cell_.step_b;
      second.held_to_wait = to_wait;
      driver.hold(processes[1].pid);
      processes[2] = start(*cell_.c, outcomes[2].user);
      if (processes[2].pid > 0) driver.add_running(processes[2].pid);
      driver.run(statuses, end_order, waited);
    } else {
      processes[1] = start(cell_.b, second.user);
      if (processes[1].pid > 0) driver.add_running(processes[1].pid);
      driver.run(statuses, end_order, waited);
      if (cell_.c) {
        // After a killed commit: the third runs once the second has ended.
        processes[2] = start(*cell_.c, outcomes[2].user);
        Driver after;
        if (processes[2].pid > 0) after.add_running(processes[2].pid);
        after.run(statuses, end_order, waited);
      }
    }
    for (int party = 0; party < count; ++party) {
      Outcome& o = outcomes[static_cast<size_t>(party)];
      const Process& process = processes[static_cast<size_t>(party)];
      finish(o, process, statuses[process.pid]);
      if (waited.contains(process.pid)) o.waited = true;
      o.ended = end_order[process.pid];
    }
    // A killed operation is followed by the others and a refresh, which may
    // repair what the kill left, before anything is judged.
    if (cell_.kill) run(Op::refresh, 3);
    return outcomes;
  }

  // The labels of the versions under hidden names in the archive, and of
  // those under hidden names in the documents folders that the archive
  // never held.
  std::set<std::string> hidden_versions(const std::set<std::string>& archived_before) const {
    std::set<std::string> labels;
    std::vector<std::string> folders = {archive_};
    for (int user = 1; user <= 4; ++user) folders.push_back(documents(user));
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
    for (const std::string& path : {archived(), backup(), local(1), local(2), local(3), local(4)}) {
      const std::string label = versions().of(path);
      if (!label.empty()) labels.insert(label);
    }
    return labels;
  }

  std::string listing() const {
    std::string text;
    std::vector<std::string> folders = {archive_, documents(1), documents(2), documents(4)};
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
  if (user == 1 && has_save(cell)) return {"V1", "VS"};
  return {own_version(user)};
}

bool any_of_in(const std::set<std::string>& wanted, const std::set<std::string>& places) {
  for (const std::string& w : wanted)
    if (places.contains(w)) return true;
  return false;
}

// What the checker found.
struct Findings {
  std::vector<std::string> broken;
  bool second_waits = false;  // the second of three could go no further
};

// The promises broken after a cell, each as "invariant: detail".
Findings broken_promises(const Cell& cell, World& world, const std::vector<Outcome>& outcomes) {
  Findings findings;
  std::vector<std::string>& broken = findings.broken;
  const std::string archived = versions().of(world.archived());
  const std::string backup = versions().of(world.backup());
  const std::set<std::string> in_archive = {archived, backup};
  const bool locked = exists(world.lock());
  const std::string lock = world.lock();

  bool unlocked = false;  // by hand or with Unlock
  for (const Outcome& o : outcomes) {
    if (is_unlock(o.op) && (o.success || o.killed)) unlocked = true;
  }
  // Whether a peer may have removed the lock that `o` relied on: an unlock,
  // or a check-in without Keep that decided on a lock after `o` started.
  const auto lock_given_up_by_other = [&](const Outcome& o) {
    if (unlocked) return true;
    for (const Outcome& p : outcomes) {
      if (&p == &o || p.op != Op::check_in || !p.success || !p.decided_on_a_lock(lock)) continue;
      if (p.party > o.party || p.decided_late(lock)) return true;
    }
    return false;
  };

  // The check-ins' versions: the told ones and those of killed check-ins,
  // which may or may not have committed.
  std::set<std::string> told_versions;
  std::set<std::string> maybe_versions;
  int told = 0;
  int killed_check_ins = 0;
  bool save_done = false;
  for (const Outcome& o : outcomes) {
    if (is_check_in(o.op) && o.success) {
      ++told;
      for (const std::string& v : check_in_versions(cell, o.user)) told_versions.insert(v);
    }
    if (is_check_in(o.op) && o.killed) {
      ++killed_check_ins;
      for (const std::string& v : check_in_versions(cell, o.user)) maybe_versions.insert(v);
    }
    // A save killed after its rename replaced the file all the same.
    if (o.op == Op::save && (o.success || o.killed)) save_done = true;
  }
  const int commits = told + killed_check_ins;

  for (const Outcome& o : outcomes) {
    const std::string who = std::string(op_name(o.op)) + " (party " + std::to_string(o.party + 1) +
                            ", user " + std::to_string(o.user) + ")";
    if (o.killed) continue;
    const std::string local = versions().of(world.local(o.user));
    if (is_check_in(o.op)) {
      const std::set<std::string> mine = check_in_versions(cell, o.user);
      if (o.success) {
        // Two later commits may have pushed it out of both names.
        if (!any_of_in(mine, in_archive) && commits < 3)
          broken.push_back(
              "checked-in version kept: " + who +
              " was told it checked in, but the archive holds neither it nor as backup");
        if (o.op == Op::check_in_keep && !locked && !lock_given_up_by_other(o))
          broken.push_back("keep leaves a lock: " + who +
                           " was told the file stays checked out, but no lock is there");
        // Nothing of the others runs after the last one ends, so a lock
        // gone now was gone when it said it stays.
        if (o.op == Op::check_in && contains(o.out, "could not be unlocked") && !locked &&
            o.ended == static_cast<int>(outcomes.size()))
          broken.push_back("a warning names what happened: " + who +
                           " was told the file is still locked, but no lock is there: " + o.out);
      } else if (!mine.contains(local)) {
        broken.push_back("refused check-in keeps its file: " + who +
                         " was refused, and its local file holds " +
                         (local.empty() ? "nothing" : local));
      }
    }
    if (is_check_out(o.op) && o.success) {
      if (local.empty() || local == "?" || local == "Vbak")
        broken.push_back("check-out holds the archived version: " + who + " has " +
                         (local.empty() ? "no file" : local));
      if (!locked && !lock_given_up_by_other(o))
        broken.push_back("check-out holds a lock: " + who +
                         " was told it checked the file out, but no lock is there");
    }
    if (o.op == Op::lock && o.success && !locked && !lock_given_up_by_other(o))
      broken.push_back("a lock made stays: " + who + " was told it locked, but no lock is there");
    if (o.op == Op::save && o.success) {
      if (local != "VS" && !in_archive.contains("VS"))
        broken.push_back("saved version kept: the save was told done, but its version is nowhere");
    }

    // Refusals name a cause that happened.
    if (o.success) continue;
    const auto peer = [&](auto&& explains) {
      for (const Outcome& p : outcomes)
        if (&p != &o && explains(p)) return true;
      return false;
    };
    std::string cause;
    if (contains(o.out, "is checking the object file in right now")) {
      // The wait for a peer's commit is bounded, and a slow machine may
      // outlast it: any live peer that commits or repairs explains it.
      if (!peer([](const Outcome& p) {
            return (is_check_in(p.op) || is_check_out(p.op) || p.op == Op::refresh) && !p.killed;
          }))
        cause = "a commit in progress, but none was";
    } else if (contains(o.out, "checked the object file in meanwhile")) {
      if (!peer([](const Outcome& p) { return is_check_in(p.op) && (p.success || p.killed); }))
        cause = "checked in meanwhile, but nobody else checked in";
    } else if (contains(o.out, "checked the object file out meanwhile")) {
      // A check-in holds the object's lock while it runs, with Keep or not.
      if (!peer([](const Outcome& p) {
            return (is_check_out(p.op) || is_check_in(p.op) || is_unlock(p.op) ||
                    p.op == Op::lock) &&
                   (p.success || p.killed);
          }))
        cause = "checked out meanwhile, but nobody else checked out";
    } else if (contains(o.out, "changed while it was being copied") ||
               contains(o.out, "local file changed")) {
      if (!peer([](const Outcome& p) { return p.op == Op::save; }))
        cause = "the local file changed, but nobody saved it";
    } else if (o.op == Op::unlock && contains(o.out, "error occured when unlocking")) {
      // Unlock fails while a lock is there after it: one a peer made since.
      if (!peer([](const Outcome& p) {
            return is_check_out(p.op) || is_check_in(p.op) || p.op == Op::lock;
          }))
        cause = "the lock stayed, but nobody made one";
    } else if (contains(o.out, "is locked.\\n")) {
      if (!o.saw(lock, true)) cause = "asked about a lock it never saw";
    } else if (contains(o.out, "its lock file is in the archive")) {
      if (!cell.locked && !peer([](const Outcome& p) {
            return is_check_out(p.op) || is_check_in(p.op) || p.op == Op::lock ||
                   p.op == Op::unlock_by_hand;
          }))
        cause = "said a lock was there, but nobody made one";
    } else if (contains(o.out, "has been changed on disk since you opened")) {
      // The Editor asks before writing over a file another program wrote.
      if (!peer([](const Outcome& p) { return p.op == Op::save || is_check_out(p.op); }))
        cause = "the local file changed on disk, but nobody wrote it";
    } else if (contains(o.out, "is no longer where it was opened from")) {
      if (!peer([](const Outcome& p) { return is_check_in(p.op); }))
        cause = "the local file moved, but nobody checked it in";
    } else if (contains(o.out, "You already have an object file")) {
      // The user's own file is there from the start.
    } else if (is_check_out(o.op) && contains(o.out, "no longer present in the archive")) {
      // No operation removes the object's version: it is archived or aside
      // under a commit, which the check-out waits for.
      broken.push_back("refusal names its cause: " + who +
                       ": said the file is not in the archive, but a version was there "
                       "(archived, or aside during a commit): " +
                       o.out);
    } else if (contains(o.out, "no longer in the archive") ||
               (o.op == Op::export_file && contains(o.out, "No such file"))) {
      // An export reads the archived name only: missing during a commit's
      // steps 8-9, which its own look shows.
      if (!o.saw(world.archived(), false))
        cause = "said the file is not in the archive, but it found it there";
    } else {
      cause = "refused for no cause that happened";
    }
    if (!cause.empty())
      broken.push_back("refusal names its cause: " + who + ": " + cause + ": " + o.out);
  }

  // The archive's versions: the object is never missing, it holds the last
  // commit and the one before, and a version told kept is not lost.
  if (archived.empty()) broken.push_back("the object stays archived: no archived file is left");
  std::set<std::string> may_be_archived = told_versions;
  may_be_archived.insert(maybe_versions.begin(), maybe_versions.end());
  may_be_archived.insert("V0");
  if (!archived.empty() && !may_be_archived.contains(archived))
    broken.push_back("archived version is a commit's: the archive holds " + archived);
  if (told > 0 && killed_check_ins == 0 && !told_versions.contains(archived))
    broken.push_back("the last commit is archived: the archive holds " +
                     (archived.empty() ? std::string("nothing") : archived) +
                     ", no version a check-in was told it checked in");
  if (told >= 2 && killed_check_ins == 0 && !told_versions.contains(backup))
    broken.push_back("the commit before is the backup: after " + std::to_string(told) +
                     " check-ins the backup holds " + (backup.empty() ? "nothing" : backup));
  if (commits < 2 && !in_archive.contains("V0"))
    broken.push_back(
        "archived version kept: the version archived before is neither archived nor the backup");
  const std::set<std::string> visible = world.visible_versions();
  for (int user : {1, 2, 4}) {
    const std::string own = own_version(user);
    if (has_local_copy(cell, user) && !(user == 1 && save_done) && !visible.contains(own) &&
        commits < 3)
      broken.push_back("local work kept: user " + std::to_string(user) +
                       "'s version is neither in the archive nor in the workspace");
  }
  if (cell.locked && !locked && !unlocked) {
    bool released = false;
    for (const Outcome& o : outcomes) {
      // The holder's own check-in gives it up, and a forced check-out takes
      // it over; one killed on the way may leave it gone.
      if ((o.op == Op::check_in && (o.success || o.killed)) ||
          (o.op == Op::forced_check_out && (o.success || o.killed)))
        released = true;
    }
    if (!released)
      broken.push_back(
          "the holder's lock stays: the lock there at the start is gone, and no check-in or unlock "
          "removed it");
  }
  return findings;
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

// Runs one cell; nothing when it is no cell (the second of three ended
// before its step).
std::optional<Findings> run_cell(const Cell& cell) {
  World world(cell);
  std::optional<std::vector<Outcome>> outcomes = world.run_cell();
  if (!outcomes) return std::nullopt;
  Findings findings = broken_promises(cell, world, *outcomes);
  if (cell.unserialised) {
    // Without serialisation an operation may refuse, but no version told
    // kept may be lost.
    static const std::set<std::string> about_versions = {"checked-in version kept",
                                                         "refused check-in keeps its file",
                                                         "local work kept",
                                                         "archived version kept",
                                                         "saved version kept",
                                                         "the object stays archived",
                                                         "check-out holds the archived version"};
    std::vector<std::string> kept;
    for (const std::string& b : findings.broken)
      if (about_versions.contains(b.substr(0, b.find(':')))) kept.push_back(b);
    findings.broken = kept;
  }
  findings.second_waits = outcomes->size() == 3 && (*outcomes)[1].held_to_wait;
  std::vector<std::string>& broken = findings.broken;
  const std::string listing = world.listing();
  std::string said;
  for (const Outcome& o : *outcomes) {
    said += "\n    " + std::string(op_name(o.op)) + " (party " + std::to_string(o.party + 1) +
            (o.waited ? ", waited for a held one, which then went on" : "") + ") said: " + o.out;
  }
  for (std::string& b : broken) b += said;
  // The versions someone was told of: those in plain sight at the start,
  // and a save's once it said so. A killed save's half-made file is none.
  // A save replaces the version it saves over.
  std::set<std::string> told = {"Vbak", "V0", "V3"};
  bool saved = false;
  for (const Outcome& o : *outcomes)
    if (o.op == Op::save && o.success) saved = true;
  if (has_local_copy(cell, 1) && !saved) told.insert("V1");
  for (int user : {2, 4})
    if (has_local_copy(cell, user)) told.insert(own_version(user));
  if (saved) told.insert("VS");
  std::set<std::string> archived_before = {"Vbak", "V0", versions().of(world.archived()),
                                           versions().of(world.backup())};
  // A check-in killed while it deleted its local file had committed that
  // version; later check-ins may have dropped it from the backup since.
  for (const Outcome& o : *outcomes) {
    if (!o.killed || !is_check_in(o.op)) continue;
    for (const Call& c : o.calls)
      if (c.ok && c.path == world.local(o.user) && !is_look(c.call))
        archived_before.insert(own_version(o.user));
  }
  std::vector<std::string> later = broken_after_repair(world, told, archived_before);
  broken.insert(broken.end(), later.begin(), later.end());
  if (!broken.empty()) broken.push_back("folders after the cell:\n" + listing);
  return findings;
}

// The kinds of cells.
enum class Kind {
  pairs,       // the first at each step, a second operation meanwhile
  three,       // the first at each step, the second at each of its own while a third runs
  after_kill,  // a commit killed at each step, then a check-out and a check-in by others
};

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::pairs:
      return "pairs";
    case Kind::three:
      return "three";
    case Kind::after_kill:
      return "after_kill";
  }
  return "?";
}

// The parties that meet a commit in the three-party cells.
constexpr Op kThreeSecond[] = {Op::check_in, Op::check_out};
constexpr Op kThreeThird[] = {Op::check_in, Op::forced_check_out, Op::refresh, Op::lock,
                              Op::unlock};
constexpr Op kAfterKill[] = {Op::check_out, Op::forced_check_out};

// A cell, or for three parties the cells of every step of the second: the
// second's steps are those it reaches while the first is held, found as
// they run.
struct Family {
  Cell cell;
  bool each_step_of_second = false;
};

// The part of the table that ctest runs, no more cells than the slice of
// two parties had before the other kinds came: every step of every
// operation (a forced check-out's where it asks about a lock) stopped with
// a peer check-in that keeps the file checked out,
// every step killed with a refresh after it, a check-in at each step with a
// forced check-out, and without the no-replace rename, two check-ins; a
// check-in at every call with a forced check-out; a check-in killed at every
// step, then a forced check-out and a check-in; a check-in killed with its
// version aside while a second check-in at each step meets a third; and with
// serialisation off on a share without the no-replace rename, a check-in at
// each call on the archived file's names with a refresh, a check-in and a
// check-out.
bool in_slice(Kind kind, Steps steps, const Cell& cell) {
  if (cell.unserialised)
    return cell.a == Op::check_in && !cell.kill && cell.refuse_noreplace &&
           (contains(cell.step_call, "archive/ABC.velmoranth") ||
            contains(cell.step_call, "archive/.ABC.aside"));
  // A forced check-out asks only about a lock; without one it is the plain.
  if (cell.locked != (cell.a == Op::forced_check_out)) return false;
  if (kind == Kind::three)
    return cell.a == Op::check_in && cell.kill &&
           contains(cell.step_call, "archive/ABC.velmoranth") &&
           contains(cell.step_call, "rename") && cell.steps_b == Steps::changes &&
           cell.b == Op::check_in && *cell.c == Op::check_in;
  if (kind == Kind::after_kill)
    return cell.a == Op::check_in && cell.b == Op::forced_check_out && steps == Steps::changes;
  if (steps == Steps::calls)
    return cell.a == Op::check_in && !cell.kill && cell.b == Op::forced_check_out &&
           !cell.refuse_noreplace;
  if (cell.refuse_noreplace) return cell.a == Op::check_in && !cell.kill && cell.b == Op::check_in;
  if (cell.kill) return cell.b == Op::refresh;
  if (cell.b == Op::check_in_keep) return true;
  return cell.a == Op::check_in && cell.b == Op::forced_check_out;
}

// The cells of one first operation in both lock states: its steps found by
// a run of its own, each stopped and killed at, with the others of the kind.
std::vector<Family> families_of(Op a, Kind kind, Steps steps, bool refuse_noreplace,
                                bool unserialised, bool killed_part, bool whole) {
  std::vector<Family> families;
  for (bool locked : {false, true}) {
    // Three parties: the commit unlocked, at each change; the second at
    // each of its changes, or at each of its calls while a check-in runs.
    if (kind == Kind::three && locked) continue;
    Cell probe;
    probe.a = a;
    probe.b = Op::refresh;
    probe.locked = locked;
    probe.steps = kind == Kind::three ? Steps::changes : steps;
    probe.steps_b = steps;
    probe.refuse_noreplace = refuse_noreplace;
    probe.unserialised = unserialised;
    std::vector<std::string> found;
    {
      World world(probe);
      found = world.steps(a, user_of(probe, 0));
    }
    std::vector<std::pair<Op, std::optional<Op>>> others;
    switch (kind) {
      case Kind::pairs:
        // Serialisation off on a share whose renames all take the link
        // fallback, at every call: the peers that move versions.
        if (unserialised && refuse_noreplace && steps == Steps::calls) {
          for (Op b : {Op::refresh, Op::check_in, Op::check_out})
            others.push_back({b, std::nullopt});
          break;
        }
        for (Op b : kOps) others.push_back({b, std::nullopt});
        break;
      case Kind::three:
        if (steps == Steps::calls) {
          others.push_back({Op::check_in, Op::check_in});
          break;
        }
        for (Op b : kThreeSecond)
          for (Op c : kThreeThird) others.push_back({b, c});
        break;
      case Kind::after_kill:
        for (Op b : kAfterKill) others.push_back({b, Op::check_in});
        break;
    }
    for (const auto& [b, c] : others) {
      for (bool kill : {false, true}) {
        if ((kind == Kind::after_kill || (kind == Kind::three && steps == Steps::calls)) && !kill)
          continue;
        // Two parties run as two parts, stopped and killed, each in time.
        if (kind == Kind::pairs && kill != killed_part) continue;
        for (int k = kill ? 1 : 0; k <= static_cast<int>(found.size()); ++k) {
          Family family;
          Cell& cell = family.cell;
          cell = probe;
          cell.b = b;
          cell.c = c;
          cell.c_after = kind == Kind::after_kill;
          cell.kill = kill;
          cell.step = k;
          cell.step_call = k > 0 ? found[static_cast<size_t>(k - 1)] : "";
          family.each_step_of_second = kind == Kind::three;
          if (!whole && !in_slice(kind, steps, cell)) continue;
          families.push_back(family);
        }
      }
    }
  }
  return families;
}

bool whole_table() {
  const char* mode = std::getenv("VEL_ARCHIVE_TABLE");
  return mode != nullptr && std::string(mode) == "whole";
}

struct TableParam {
  Op a;
  Kind kind;
  Steps steps;
  bool refuse_noreplace;
  bool unserialised = false;
  bool killed_part = false;  // two parties: the cells that kill the first
};

void PrintTo(const TableParam& param, std::ostream* os) {
  *os << op_name(param.a) << ", " << kind_name(param.kind)
      << (param.steps == Steps::calls ? ", every call a step" : "")
      << (param.refuse_noreplace ? ", no-replace rename refused" : "")
      << (param.unserialised ? ", unserialised" : "") << (param.killed_part ? ", killed" : "");
}

class ArchiveInterleavings : public testing::TestWithParam<TableParam> {};

TEST_P(ArchiveInterleavings, EveryPromiseHolds) {
  const TableParam param = GetParam();
  std::vector<Family> families =
      families_of(param.a, param.kind, param.steps, param.refuse_noreplace, param.unserialised,
                  param.killed_part, whole_table());
  // VEL_ARCHIVE_TABLE_SHARD=I/N keeps every Nth family from the Ith (0 to
  // N - 1), so that a large part runs as N processes at once.
  if (const char* shard = std::getenv("VEL_ARCHIVE_TABLE_SHARD")) {
    unsigned index = 0;
    unsigned count = 0;
    ASSERT_EQ(std::sscanf(shard, "%u/%u", &index, &count), 2) << shard;
    ASSERT_LT(index, count) << shard;
    std::vector<Family> mine;
    for (size_t i = index; i < families.size(); i += count) mine.push_back(families[i]);
    families = std::move(mine);
  }
  // VEL_ARCHIVE_TABLE_CELL picks the cells whose description contains it.
  const char* only = std::getenv("VEL_ARCHIVE_TABLE_CELL");
  // VEL_ARCHIVE_TABLE_TRACE=1 names each cell as it starts.
  const bool trace = std::getenv("VEL_ARCHIVE_TABLE_TRACE") != nullptr;
  int cells = 0;
  int failed = 0;
  // VEL_ARCHIVE_TABLE_COUNT=1 counts the cells without running them: a
  // three-party family by the second's steps when it runs alone.
  if (std::getenv("VEL_ARCHIVE_TABLE_COUNT") != nullptr) {
    std::map<std::pair<Op, Steps>, int> second_steps;
    for (const Family& family : families) {
      if (!family.each_step_of_second) {
        ++cells;
        continue;
      }
      const auto key = std::pair{family.cell.b, family.cell.steps_b};
      if (!second_steps.contains(key)) {
        Cell probe = family.cell;
        probe.steps = family.cell.steps_b;
        World world(probe);
        second_steps[key] = static_cast<int>(world.steps(family.cell.b, 2).size()) + 1;
      }
      cells += second_steps[key];
    }
    std::printf("%d cells, 0 failed\n", cells);
    return;
  }
  for (const Family& family : families) {
    for (int step_b = 0;; ++step_b) {
      Cell cell = family.cell;
      cell.step_b = step_b;
      // No operation takes this many steps: the second never ends.
      if (step_b > 1000) {
        ADD_FAILURE() << cell.describe() << ": the second never ended before its step";
        break;
      }
      if (only != nullptr && !contains(cell.describe(), only) && !family.each_step_of_second) break;
      if (trace) std::printf("cell: %s\n", cell.describe().c_str());
      std::fflush(stdout);
      const std::optional<Findings> findings = run_cell(cell);
      if (!findings) break;
      if (only == nullptr || contains(cell.describe(), only)) {
        ++cells;
        if (!findings->broken.empty()) {
          ++failed;
          std::string text;
          std::string names;
          for (const std::string& b : findings->broken) {
            text += "  " + b + "\n";
            if (b.rfind("folders after", 0) != 0)
              names += (names.empty() ? "" : "; ") + b.substr(0, b.find(':'));
          }
          // One line a cell, for the whole table's summary.
          std::printf("cell failed: %s: %s\n", cell.describe().c_str(), names.c_str());
          ADD_FAILURE() << cell.describe() << ":\n" << text;
        }
      }
      if (!family.each_step_of_second || findings->second_waits) break;
    }
  }
  std::printf("%d cells, %d failed\n", cells, failed);
}

std::vector<TableParam> table_params() {
  std::vector<TableParam> params;
  for (Steps steps : {Steps::changes, Steps::calls}) {
    for (bool refuse : {false, true}) {
      for (Op a : {Op::check_in, Op::check_in_keep, Op::check_out, Op::forced_check_out, Op::save,
                   Op::refresh, Op::lock, Op::unlock}) {
        for (bool killed : {false, true})
          params.push_back({a, Kind::pairs, steps, refuse, false, killed});
      }
    }
  }
  for (Steps steps : {Steps::changes, Steps::calls}) {
    for (Op a : {Op::check_in, Op::check_in_keep}) {
      params.push_back({a, Kind::after_kill, steps, false});
    }
    params.push_back({Op::check_in, Kind::three, steps, false});
  }
  // Serialisation off: the first of each operation that commits, at each
  // change, with every peer; and three parties.
  for (Op a : {Op::check_in, Op::check_in_keep, Op::check_out, Op::forced_check_out, Op::refresh})
    for (bool killed : {false, true})
      params.push_back({a, Kind::pairs, Steps::changes, false, true, killed});
  params.push_back({Op::check_in, Kind::three, Steps::changes, false, true});
  // ... and where the share also refuses the no-replace rename, every call a
  // step, with a refresh, a check-in and a check-out as peers.
  for (Op a : {Op::check_in, Op::check_in_keep, Op::check_out, Op::refresh})
    for (bool killed : {false, true})
      params.push_back({a, Kind::pairs, Steps::calls, true, true, killed});
  // The slice runs only the parts that have cells in it.
  if (!whole_table()) {
    std::vector<TableParam> sliced;
    for (const TableParam& p : params) {
      if (p.unserialised) {
        if (p.a == Op::check_in && p.refuse_noreplace && p.steps == Steps::calls && !p.killed_part)
          sliced.push_back(p);
        continue;
      }
      const bool has_cells =
          p.kind == Kind::pairs
              ? (p.steps == Steps::changes
                     ? p.a != Op::lock && p.a != Op::unlock &&
                           !(p.a == Op::refresh && p.killed_part) &&
                           (!p.refuse_noreplace || (p.a == Op::check_in && !p.killed_part))
                     : p.a == Op::check_in && !p.refuse_noreplace && !p.killed_part)
              : p.a == Op::check_in && p.steps == Steps::changes;
      if (has_cells) sliced.push_back(p);
    }
    params = sliced;
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Table, ArchiveInterleavings, testing::ValuesIn(table_params()),
                         [](const testing::TestParamInfo<TableParam>& param_info) {
                           const TableParam& p = param_info.param;
                           std::string name = op_name(p.a);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           if (p.kind != Kind::pairs) name += std::string("_") + kind_name(p.kind);
                           if (p.steps == Steps::calls) name += "_EveryCall";
                           return name + (p.refuse_noreplace ? "_NoReplaceRefused" : "") +
                                  (p.unserialised ? "_Unserialised" : "") +
                                  (p.killed_part ? "_Killed" : "");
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
  const World::Process forcing = world.start(Op::forced_check_out, 2, 0, {}, false);
  const std::string& output = forcing.output;
  int status = 0;
  ASSERT_EQ(waitpid(forcing.pid, &status, WUNTRACED), forcing.pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << vel_test::read_all(output);
  const Outcome holder = world.run(Op::check_in, 1);
  const Outcome third = world.run(Op::check_out, 3);
  const std::optional<std::string> thirds = identity_of(world.lock());
  ::kill(forcing.pid, SIGCONT);
  ASSERT_EQ(waitpid(forcing.pid, &status, 0), forcing.pid);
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
