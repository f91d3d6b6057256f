// Calls to the archive folder per operation, as a network share pays them
// (each call one round trip), against the floor of putting a file there:
// copying it in under a temporary name, syncing it, renaming it over and
// syncing the folder. The operations are the Organiser's own: a check-in of
// a new file and one that replaces an archived file (the choices read as the
// button does, then the loop the dialog's Proceed runs, without Keep), a
// check-out, Unlock and the archive page's refresh. The target: a check-in
// at most twice the floor.
//
// The calls are counted twice, each in a child run of this program doing
// the same operations on a fresh archive: once with bench/fs_latency_shim.cpp
// preloaded and scoped to the archive folder (calls naming a path there, and
// calls on descriptors opened there), and once under strace -f -y, whose
// lines name a path in the archive folder or a descriptor open there. The
// two counts are printed side by side; strace is the reference, and the run
// says how far the shim is from it. Without strace only the shim's count is
// printed.
//
// The object file is about 0.9 MB (photos). Everything is written under a
// fresh folder in $TMPDIR, deleted at the end. VEL_BENCH_ARCHIVE_CALLS_RUNS
// sets the rounds (default 3); the counts of each round are printed.
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_photos.h"
#include "bench/fs_shim.h"
#include "bench/ratio_reporter.h"
#include "bench/temp_folder.h"
#include "core/archive.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/workspace.h"
#include "organiser/archive_actions.h"
#include "organiser/check_in.h"
#include "organiser/organiser_lists.h"
#include "toolkit/shared_dialogs.h"

namespace {

constexpr const char* kId = "CALLS-1";
constexpr int kPhotos = 4;
constexpr size_t kPhotoBytes = 225 * 1024;
constexpr double kTarget = 2.0;
constexpr const char* kStraceFlag = "--operations-under-strace";
// A marker path that never exists, looked up by a raw call: strace shows
// where each operation starts and ends, and the shim never sees it.
constexpr const char* kMarkerFolder = "/vel-bench-archive-calls";

// The operations in the order they run; the floor first.
const char* const kOperations[] = {"floor",  "new check-in", "check-out", "replacing check-in",
                                   "Unlock", "refresh"};

struct Folders {
  std::string root;
  std::string master;
  std::string workspace;
  std::string archive;
};

Folders folders_in(const std::string& root) {
  return {root, root + "/master.velmoranth", root + "/workspace", root + "/archive"};
}

// Tells strace (and the shim's log) where an operation starts or ends.
void mark(const char* what, const char* operation) {
  const std::string path = std::string(kMarkerFolder) + "/" + what + "/" + operation;
  syscall(SYS_faccessat, AT_FDCWD, path.c_str(), F_OK, 0);
  // Between the shim's names of the calls it counts.
  if (std::getenv("VEL_FS_SHIM_LOG") != nullptr) std::fprintf(stderr, "-- %s\n", path.c_str());
}

bool make_object_file(const std::string& path) {
  std::mt19937_64 random(1);
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  vel_object_file_set_id(*file, kId);
  for (int i = 0; i < kPhotos; ++i) {
    if (vel_bench_add_photo(*file, kPhotoBytes, random) == nullptr) return false;
  }
  return vel_object_file_io_write(*file, path);
}

bool copy_file(const std::string& from, const std::string& to) {
  std::error_code error;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    error);
}

// The floor: the file copied in under a temporary name in 256 KiB pieces,
// synced, renamed over its name, and the folder synced.
bool copy_in_and_rename(const Folders& f) {
  const std::string temporary = f.archive + "/.floor.tmp";
  const std::string target = f.archive + "/FLOOR.velmoranth";
  const int in = open(f.master.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool ok = in >= 0 && out >= 0;
  std::vector<char> block(256 << 10);
  ssize_t n = 0;
  while (ok && (n = read(in, block.data(), block.size())) > 0)
    ok = write(out, block.data(), static_cast<size_t>(n)) == n;
  ok = ok && n == 0 && fsync(out) == 0;
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
  const int folder = open(f.archive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = ok && folder >= 0 && fsync(folder) == 0;
  if (folder >= 0) close(folder);
  return ok;
}

// The Check in button's work without its dialog: the choices as the button
// reads them, then the loop, without Keep.
void check_in(const VelWorkspace& workspace, VelArchive& archive) {
  std::optional<std::vector<CheckInChoice>> choices =
      make_check_in_choices(nullptr, archive, {kId});
  if (choices) check_in_object_files(nullptr, workspace, archive, "", *choices);
}

bool checked_in(const VelWorkspace& workspace, const VelArchive& archive) {
  return access(vel_archive_create_object_file_path(archive, kId).c_str(), F_OK) == 0 &&
         access(vel_workspace_create_object_file_path(workspace, kId)->c_str(), F_OK) != 0;
}

bool check_out(const VelWorkspace& workspace, VelArchive& archive) {
  return vel_archive_gui_check_out_object_file(nullptr, workspace, archive, kId);
}

// An operation: what it needs made beforehand, the operation, and the check
// that it did its work, of which only the operation lies between the marks.
struct Operation {
  const char* name;
  std::function<bool()> prepare;
  std::function<bool()> run;
  std::function<bool()> check;
};

// The operations on a fresh archive, each between its marks, the shim's
// count of each printed as "calls: OPERATION<TAB>N" when it is loaded.
bool run_operations(const std::string& root) {
  const Folders f = folders_in(root);
  std::unique_ptr<VelWorkspace> workspace = vel_workspace_open_folder(f.workspace);
  std::unique_ptr<VelArchive> archive = vel_archive_open(f.archive);
  if (!workspace || !archive) {
    std::fprintf(stderr, "could not open the workspace or the archive: %s\n", vel_error_get());
    return false;
  }
  const VelBenchFsShim shim = vel_bench_fs_shim();
  VelWorkspace& ws = *workspace;
  VelArchive& ar = *archive;
  // The local file is a real file, as a check-in deletes it.
  const std::string local = *vel_workspace_create_object_file_path(ws, kId);
  auto copy_local = [&] { return copy_file(f.master, local); };
  auto in = [&] { return checked_in(ws, ar); };
  auto out = [&] { return vel_archive_get_object_file_status(ar, kId) == 3; };
  const Operation operations[] = {
      {"floor", nullptr, [&] { return copy_in_and_rename(f); }, nullptr},
      {"new check-in", copy_local, [&] { return check_in(ws, ar), true; }, in},
      {"check-out", nullptr, [&] { return check_out(ws, ar); }, out},
      {"replacing check-in", copy_local, [&] { return check_in(ws, ar), true; }, in},
      {"Unlock", [&] { return check_out(ws, ar) && vel_fs_utils_delete_file_if_exists(local); },
       [&] { return unlock_object_files(nullptr, ar, {kId}), true; },
       [&] { return vel_archive_get_object_file_status(ar, kId) == 1; }},
      {"refresh", nullptr,
       [&] { return vel_archive_clean_up_and_refresh(ar, kStaleTemporaryFileSeconds), true; },
       nullptr},
  };
  bool ok = true;
  for (const Operation& operation : operations) {
    if (operation.prepare && !operation.prepare()) {
      std::fprintf(stderr, "could not prepare the %s: %s\n", operation.name, vel_error_get());
      ok = false;
      break;
    }
    const uint64_t before = shim.round_trips != nullptr ? shim.round_trips() : 0;
    mark("begin", operation.name);
    const bool ran = operation.run();
    mark("end", operation.name);
    const uint64_t after = shim.round_trips != nullptr ? shim.round_trips() : 0;
    if (!ran || (operation.check && !operation.check())) {
      std::fprintf(stderr, "the %s failed: %s\n", operation.name, vel_error_get());
      ok = false;
      break;
    }
    if (shim.round_trips != nullptr)
      std::printf("calls: %s\t%llu\n", operation.name,
                  static_cast<unsigned long long>(after - before));
  }
  archive.reset();
  vel_workspace_close(workspace.release());
  return ok;
}

// A fresh workspace and archive under the root, and the object file.
bool set_up(const std::string& root) {
  const Folders f = folders_in(root);
  std::error_code error;
  std::filesystem::remove_all(f.workspace, error);
  std::filesystem::remove_all(f.archive, error);
  if (!vel_fs_utils_create_folder(f.workspace) || !vel_fs_utils_create_folder(f.archive))
    return false;
  std::unique_ptr<VelWorkspace> workspace = vel_workspace_open_folder(f.workspace);
  if (!workspace) return false;
  vel_workspace_close(workspace.release());
  VelFsInfo info;
  return (vel_fs_utils_get_info(f.master, info) && info.exists) || make_object_file(f.master);
}

// Runs this program again with the arguments and the environment's
// variables replaced or added; its standard output, or none on failure.
std::optional<std::string> run_child(const std::vector<std::string>& arguments,
                                     const std::vector<std::pair<std::string, std::string>>& env) {
  std::fflush(stdout);
  gchar** environment = g_get_environ();
  for (const auto& [name, value] : env)
    environment = g_environ_setenv(environment, name.c_str(), value.c_str(), TRUE);
  std::vector<gchar*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, argv.data(), environment, G_SPAWN_SEARCH_PATH, nullptr,
                                nullptr, &out, nullptr, &status, &error) != FALSE;
  g_strfreev(environment);
  if (!ran) {
    std::fprintf(stderr, "could not run %s: %s\n", arguments[0].c_str(), error->message);
    g_error_free(error);
    return std::nullopt;
  }
  std::string text = out != nullptr ? out : "";
  g_free(out);
  if (!g_spawn_check_wait_status(status, nullptr)) {
    std::fprintf(stderr, "%s failed:\n%s", arguments[0].c_str(), text.c_str());
    return std::nullopt;
  }
  return text;
}

std::string self_path() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// The shim's count of each operation.
std::optional<std::map<std::string, long>> count_with_shim(const std::string& root) {
  if (!set_up(root)) return std::nullopt;
  const Folders f = folders_in(root);
  std::optional<std::string> out =
      run_child({self_path(), kVelBenchFsShimFlag, root},
                {{"LD_PRELOAD", VEL_BENCH_FS_SHIM_PATH}, {"VEL_FS_SHIM_ROOT", f.archive}});
  if (!out) return std::nullopt;
  std::map<std::string, long> counts;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("calls: ", 0) != 0) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    counts[line.substr(7, tab - 7)] = std::strtol(line.c_str() + tab + 1, nullptr, 10);
  }
  return counts;
}

// True when the strace line names the folder: a path in it, or a
// descriptor open on it or on a file in it (strace -y shows "<path>").
bool names_folder(const std::string& line, const std::string& folder) {
  for (size_t at = line.find(folder); at != std::string::npos; at = line.find(folder, at + 1)) {
    const char before = at > 0 ? line[at - 1] : '\0';
    const char after = at + folder.size() < line.size() ? line[at + folder.size()] : '\0';
    if ((before == '"' || before == '<') && (after == '/' || after == '"' || after == '>'))
      return true;
  }
  return false;
}

// strace's count of each operation: the calls between its marks that name
// the archive folder. Also keeps the calls by name, for the report.
std::optional<std::map<std::string, long>> count_with_strace(
    const std::string& root, std::map<std::string, std::map<std::string, long>>& by_call) {
  if (!set_up(root)) return std::nullopt;
  const Folders f = folders_in(root);
  const std::string log = root + "/strace.log";
  // -y shows descriptors' paths; -s keeps paths whole; -qq and
  // -e signal=none leave only calls.
  if (!run_child({"strace", "-f", "-y", "-qq", "-s", "4096", "-e", "trace=all", "-e", "signal=none",
                  "-o", log, self_path(), kStraceFlag, root},
                 {}))
    return std::nullopt;
  std::ifstream in(log);
  std::map<std::string, long> counts;
  std::string current;
  const std::string marker = std::string("\"") + kMarkerFolder + "/";
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(marker);
    if (at != std::string::npos) {
      const size_t what = at + marker.size();
      const size_t slash = line.find('/', what);
      const size_t quote = line.find('"', what);
      if (slash == std::string::npos || quote == std::string::npos) continue;
      const std::string operation = line.substr(slash + 1, quote - slash - 1);
      if (line.compare(what, slash - what, "begin") == 0) {
        current = operation;
        counts[current] = 0;
      } else {
        current.clear();
      }
      continue;
    }
    if (current.empty() || !names_folder(line, f.archive)) continue;
    // An unfinished call is counted where it resumes.
    if (line.find("resumed>") != std::string::npos) continue;
    ++counts[current];
    // "PID  name(" or "name(".
    size_t name_start = line.find_first_not_of("0123456789 ");
    const size_t paren = line.find('(', name_start);
    if (name_start != std::string::npos && paren != std::string::npos)
      ++by_call[current][line.substr(name_start, paren - name_start)];
  }
  return counts;
}

bool strace_available() {
  return run_child({"strace", "-qq", "-o", "/dev/null", "true"}, {}).has_value();
}

}  // namespace

int main(int argc, char** argv) {
  if (vel_bench_fs_shim_child(argc, argv)) return run_operations(argv[2]) ? 0 : 1;
  if (argc == 3 && std::strcmp(argv[1], kStraceFlag) == 0) return run_operations(argv[2]) ? 0 : 1;
  const std::string root = vel_bench_temp_folder("vel-bench-archive-calls");
  if (root.empty()) return 1;
  const char* runs_text = std::getenv("VEL_BENCH_ARCHIVE_CALLS_RUNS");
  const int runs = std::max(1, runs_text != nullptr ? std::atoi(runs_text) : 3);
  const bool with_strace = strace_available();
  if (!with_strace) std::printf("strace is not installed: the shim's count alone\n");
  bool ok = true;
  std::map<std::string, std::vector<long>> shim_counts, strace_counts;
  std::map<std::string, std::map<std::string, long>> by_call;
  // The two counts interleaved, round by round.
  for (int round = 0; ok && round < runs; ++round) {
    std::optional<std::map<std::string, long>> shim = count_with_shim(root);
    ok = shim.has_value();
    if (ok)
      for (const auto& [operation, n] : *shim) shim_counts[operation].push_back(n);
    if (ok && with_strace) {
      by_call.clear();
      std::optional<std::map<std::string, long>> traced = count_with_strace(root, by_call);
      ok = traced.has_value();
      if (ok)
        for (const auto& [operation, n] : *traced) strace_counts[operation].push_back(n);
    }
  }
  std::error_code error;
  std::filesystem::remove_all(root, error);
  if (!ok) {
    std::fprintf(stderr, "counting failed\n");
    return 1;
  }
  auto list = [](const std::vector<long>& values) {
    std::string text;
    for (long v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
    return text.empty() ? std::string("-") : text;
  };
  auto median = [](const std::vector<long>& values) {
    std::vector<double> d(values.begin(), values.end());
    return vel_bench_median(d);
  };
  std::printf("Calls to the archive folder per operation (%d rounds; shim | strace):\n", runs);
  for (const char* operation : kOperations) {
    std::printf("  %-20s shim %s | strace %s\n", operation, list(shim_counts[operation]).c_str(),
                list(strace_counts[operation]).c_str());
  }
  if (with_strace) {
    // How close the shim's count is to strace's, for every operation and round.
    long largest = 0;
    int equal = 0, compared = 0;
    for (const char* operation : kOperations) {
      const std::vector<long>& a = shim_counts[operation];
      const std::vector<long>& b = strace_counts[operation];
      for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        ++compared;
        if (a[i] == b[i]) ++equal;
        largest = std::max(largest, std::labs(a[i] - b[i]));
      }
    }
    std::printf("The shim's count equals strace's in %d of %d counts (largest difference %ld)\n",
                equal, compared, largest);
    std::printf("strace's calls by name in the last round:\n");
    for (const char* operation : kOperations) {
      std::printf("  %s:", operation);
      for (const auto& [name, n] : by_call[operation]) std::printf(" %s %ld", name.c_str(), n);
      std::printf("\n");
    }
  }
  // strace is the reference where it ran.
  const auto& reference = with_strace ? strace_counts : shim_counts;
  const double floor = median(reference.at("floor"));
  std::printf("Floor, copying the file in and renaming it: %.0f calls\n", floor);
  for (const char* operation : kOperations) {
    if (std::strcmp(operation, "floor") == 0) continue;
    const double calls = median(reference.at(operation));
    const std::string what = std::string(operation) + ": calls / the floor's";
    if (std::strstr(operation, "check-in") != nullptr) {
      vel_bench_print_target(what.c_str(), calls / floor, kTarget);
    } else {
      std::printf("%s: %.3f\n", what.c_str(), calls / floor);
    }
    std::printf("  %.0f calls, %.2f s of round trips at 20 ms\n", calls, calls * 0.020);
  }
  return 0;
}
