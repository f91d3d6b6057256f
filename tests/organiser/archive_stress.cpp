// Natural races at one archive, for tests/scripts/archive_stress: each round
// holds a check-in at its decision (the step shim stops it right after it
// read the lock, before its first step in the archive) and a peer just before
// its first step there, then releases both at the same instant as two tool
// processes, and counts what the archive lost or left unlocked. A lock the
// peer takes after the decision is one the check-in never saw, so every
// check-out left without a lock is a fault.
//
//   archive-stress TOOLS_DIR PEER ROUNDS
//       PEER is check-in, check-out, forced-check-out, refresh or three. The
//       first process checks in user 1's version, keeping the file checked
//       out every other round; a peer check-in does the same for user 2's.
//       A forced check-out meets the object locked by user 1, the others
//       meet it unlocked. "three" runs two check-ins and a refresh, one of
//       the three killed at a random step (the same rounds for the same
//       count). After each round a refresh lists the archive. Prints
//       "rounds", "lost versions", "check-outs without a lock", "keep
//       check-ins without a lock", "objects missing from the listing after
//       the next refresh" and the outcomes seen.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/langstr.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/uuid.h"
#include "core/workspace.h"

namespace {

void remove_tree(const std::string& path) {
  nftw(
      path.c_str(),
      [](const char* entry, const struct stat*, int, struct FTW*) { return remove(entry); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string read_file(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

bool write_file(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A version of object ABC, told apart by the signature of its one report.
std::string version(const std::string& folder, const std::string& label) {
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  vel_object_file_set_id(*file, "ABC");
  VelLangstr name;
  vel_langstr_set_translation(name, "en", "Condition");
  VelReportType* type = vel_object_file_add_report_type(*file, vel_report_type_new(name));
  std::unique_ptr<VelReport> report = vel_report_new();
  vel_uuid_generate(report->identifier);
  report->date = VelDate{2024, 5, 17};
  report->signature = label;
  type->reports.append(std::move(report));
  const std::string path = folder + "/" + label;
  if (!vel_object_file_io_write(*file, path)) return {};
  return read_file(path);
}

void make_old(const std::string& path) {
  const timespec days_ago{time(nullptr) - 3 * 24 * 3600, 0};
  const timespec times[2] = {days_ago, days_ago};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

struct Run {
  int status = -1;
  bool killed = false;
  std::string out;
};

// Runs every command under the step shim until just before its first step in
// the archive: the check-in (the first command) right after it read the lock,
// its decision, where `at_decision` looks at the archive; a peer after its
// start and whatever it does elsewhere, so that neither pays for starting a
// program in the race. Then all go on at the same instant. Their outcomes.
// `kill_at`, where given, kills a command right after that step of its own.
std::vector<Run> run_together(const std::vector<std::vector<std::string>>& commands,
                              const std::string& folder, const std::string& archive,
                              const std::function<void()>& at_decision,
                              const std::vector<int>& kill_at = {}) {
  std::vector<pid_t> children;
  std::vector<std::string> outputs;
  for (size_t i = 0; i < commands.size(); ++i) {
    outputs.push_back(folder + "/out" + std::to_string(i));
    std::vector<std::string> args = commands[i];
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(outputs.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (out < 0 || null < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0) _exit(126);
      setenv("LD_PRELOAD", VEL_FS_STEP_SHIM_PATH, 1);
      setenv("VEL_FS_STEP_FOLDERS", archive.c_str(), 1);
      setenv("VEL_FS_STEP_STOP", "0", 1);
      if (i < kill_at.size() && kill_at[i] > 0)
        setenv("VEL_FS_STEP_KILL", std::to_string(kill_at[i]).c_str(), 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    children.push_back(pid);
  }
  std::vector<Run> runs(commands.size());
  // A process that ends before touching the archive (a refresh with nothing
  // to clean up) is done here already.
  std::vector<bool> ended(children.size(), false);
  std::vector<int> statuses(children.size(), -1);
  for (size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    if (waitpid(children[i], &status, WUNTRACED) != children[i]) {
      ended[i] = true;
    } else if (!WIFSTOPPED(status)) {
      ended[i] = true;
      statuses[i] = status;
    }
  }
  at_decision();
  for (size_t i = 0; i < children.size(); ++i) {
    if (!ended[i]) kill(children[i], SIGCONT);
  }
  // Each is reaped as soon as it ends: a killed one must not stay a zombie,
  // which would look alive to a peer that asks whether it runs.
  size_t left = 0;
  for (size_t i = 0; i < children.size(); ++i)
    if (!ended[i]) ++left;
  while (left > 0) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) break;
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i] != pid || ended[i]) continue;
      ended[i] = true;
      statuses[i] = status;
      --left;
    }
  }
  for (size_t i = 0; i < children.size(); ++i) {
    const int status = statuses[i];
    if (status != -1 && WIFEXITED(status)) runs[i].status = WEXITSTATUS(status);
    runs[i].killed = status != -1 && WIFSIGNALED(status);
    runs[i].out = read_file(outputs[i]);
  }
  return runs;
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

bool checked_in(const Run& run) {
  return run.status == 0 && !contains(run.out, "An error occurred when checking in") &&
         !contains(run.out, "is no longer in your workspace");
}

// The first line of what a process said, for the tally of outcomes.
std::string first_line(const std::string& out) {
  const std::string line = out.substr(0, out.find('\n'));
  return line.empty() ? "(nothing)" : line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::printf("usage: archive-stress TOOLS_DIR PEER ROUNDS\n");
    return 1;
  }
  const std::string organiser = std::string(argv[1]) + "/velorganiser-tool";
  const std::string peer = argv[2];
  const int rounds = std::atoi(argv[3]);
  if (peer != "check-in" && peer != "check-out" && peer != "forced-check-out" &&
      peer != "refresh" && peer != "three") {
    std::printf("PEER must be check-in, check-out, forced-check-out, refresh or three.\n");
    return 1;
  }
  const bool three = peer == "three";
  // Under $TMPDIR (default /tmp): the file system there is the share's.
  const char* tmp = std::getenv("TMPDIR");
  std::string templ =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/archive-stress-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) return 1;
  const std::string base = templ;
  std::map<std::string, std::string> v;
  for (const char* label : {"V0", "V1", "V2"}) v[label] = version(base, label);
  const auto label_of = [&](const std::string& path) -> std::string {
    if (!exists(path)) return "";
    const std::string bytes = read_file(path);
    for (const auto& [label, b] : v)
      if (b == bytes) return label;
    return "?";
  };

  int lost = 0;
  int check_outs_unlocked = 0;
  int keeps_unlocked = 0;
  int check_outs_unlocked_after_check_in = 0;
  int decided_on_a_lock = 0;
  int missing_from_listing = 0;
  int killed_rounds = 0;
  // The same rounds for the same count: the kills are drawn from a fixed seed.
  unsigned seed = 20261216;
  std::map<std::string, int> outcomes;
  for (int round = 0; round < rounds; ++round) {
    const std::string folder = base + "/round";
    const std::string archive = folder + "/archive";
    remove_tree(folder);
    vel_fs_utils_create_folder(folder);
    vel_fs_utils_create_folder(archive);
    std::string ws[3];
    std::string local[3];
    for (int user = 1; user <= 2; ++user) {
      ws[user] = folder + "/ws" + std::to_string(user);
      vel_fs_utils_create_folder(ws[user]);
      std::unique_ptr<VelWorkspace> w = vel_workspace_open_folder(ws[user]);
      if (!w) {
        std::printf("%s\n", vel_error_get());
        return 1;
      }
      local[user] = *vel_workspace_create_object_file_path(*w, "ABC");
      vel_workspace_close(w.release());
    }
    const std::string archived = archive + "/ABC.velmoranth";
    const std::string backup = archived + ".bak";
    const std::string lock = archive + "/ABC.lock";
    write_file(archived, v["V0"]);
    make_old(archived);
    write_file(local[1], v["V1"]);
    if (peer == "check-in" || three) write_file(local[2], v["V2"]);
    if (peer == "forced-check-out") {
      write_file(lock,
                 "This is the lock file for ABC\n\nDelete this file to unlock the object file\n");
      make_old(lock);
    }
    const bool keep = round % 2 == 1;
    const std::string keep_flag = keep ? "1" : "0";
    std::vector<std::string> second;
    if (peer == "check-in" || three) {
      second = {organiser, "check-in", ws[2], archive, "ABC", keep_flag, "0"};
    } else if (peer == "check-out") {
      second = {organiser, "check-out", ws[2], archive, "ABC", "--answer", "No"};
    } else if (peer == "forced-check-out") {
      second = {organiser, "check-out", ws[2], archive, "ABC", "--answer", "Yes"};
    } else {
      second = {organiser, "archive-list", archive};
    }
    std::vector<std::vector<std::string>> commands = {
        {organiser, "check-in", ws[1], archive, "ABC", keep_flag, "0"}, second};
    // Three: one of them killed at a step a check-in or a refresh reaches.
    std::vector<int> kill_at;
    if (three) {
      commands.push_back({organiser, "archive-list", archive});
      kill_at.assign(3, 0);
      kill_at[rand_r(&seed) % 3] = 1 + static_cast<int>(rand_r(&seed) % 30);
    }
    bool locked_at_decision = false;
    const std::vector<Run> runs = run_together(
        commands, folder, archive, [&] { locked_at_decision = exists(lock); }, kill_at);
    if (locked_at_decision) ++decided_on_a_lock;
    if (runs.size() != commands.size()) return 1;
    const char* names[] = {"check-in: ", three ? "second check-in: " : "", "refresh: "};
    for (size_t i = 0; i < runs.size(); ++i) {
      const std::string name = i == 1 && !three ? peer + ": " : names[i];
      ++outcomes[name + (runs[i].killed ? "(killed)" : first_line(runs[i].out))];
      if (runs[i].killed) ++killed_rounds;
    }

    // The next refresh repairs what a kill left and lists the object.
    {
      const std::vector<Run> listing =
          run_together({{organiser, "archive-list", archive}}, folder, archive, [] {});
      if (listing.empty() || listing[0].out.rfind("ABC\t", 0) != 0) ++missing_from_listing;
    }
    // Judged after it: a version a killed commit left aside is back.
    const std::string now_archived = label_of(archived);
    const std::string now_backup = label_of(backup);
    const bool locked = exists(lock);
    int commits = 0;
    const int lost_before = lost;
    // Each check-in's version: archived or the backup when it went through,
    // still local when it was refused, one of those when it was killed.
    for (int user = 1; user <= 2; ++user) {
      if (user == 2 && peer != "check-in" && !three) continue;
      const std::string own = user == 1 ? "V1" : "V2";
      const Run& run = runs[static_cast<size_t>(user - 1)];
      const bool archived_own = now_archived == own || now_backup == own;
      if (run.killed) {
        if (archived_own) ++commits;
        if (!archived_own && label_of(local[user]) != own) ++lost;
      } else if (checked_in(run)) {
        ++commits;
        if (!archived_own) ++lost;
        if (keep && !locked) ++keeps_unlocked;
      } else if (label_of(local[user]) != own) {
        ++lost;
      }
    }
    if (commits < 2 && now_archived != "V0" && now_backup != "V0") ++lost;
    if (lost > lost_before && std::getenv("ARCHIVE_STRESS_VERBOSE") != nullptr) {
      std::printf("round %d lost a version: archived %s, backup %s, local %s %s\n", round,
                  now_archived.c_str(), now_backup.c_str(), label_of(local[1]).c_str(),
                  label_of(local[2]).c_str());
      for (size_t i = 0; i < runs.size(); ++i)
        std::printf("  %zu (kill at %d)%s: %s\n", i, kill_at.empty() ? 0 : kill_at[i],
                    runs[i].killed ? " killed" : "", runs[i].out.c_str());
    }
    if ((peer == "check-out" || peer == "forced-check-out") && contains(runs[1].out, "result: 1")) {
      // The check-out starts after the check-in decided, so the check-in can
      // never have seen the check-out's lock: every such round is a fault.
      if (!locked) {
        ++check_outs_unlocked;
        if (!keep && checked_in(runs[0])) ++check_outs_unlocked_after_check_in;
      }
      if (label_of(local[2]).empty()) ++lost;
    }
  }
  remove_tree(base);
  std::printf(
      "peer: %s\nrounds: %d\nlost versions: %d\ncheck-outs without a lock: %d\n"
      "  of which beside a check-in without Keep that went through: %d\n"
      "keep check-ins without a lock: %d\n"
      "rounds where the check-in decided while a lock was there: %d\n"
      "objects missing from the listing after the next refresh: %d\n"
      "processes killed: %d\n",
      peer.c_str(), rounds, lost, check_outs_unlocked, check_outs_unlocked_after_check_in,
      keeps_unlocked, decided_on_a_lock, missing_from_listing, killed_rounds);
  for (const auto& [what, count] : outcomes) std::printf("  %5d  %s\n", count, what.c_str());
  return 0;
}
