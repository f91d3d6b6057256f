// Refreshing an archive of 20,000 object files, 5,000 of them locked, against
// the floor of any refresh: one listing of the folder that tells the archived
// files and their locks by name. The refresh is measured as the Organiser's
// timer runs it, with nothing changed since the last one, and also from
// scratch (every entry made and announced). Prints the ratios (target at most
// 1.5 for the repeated refresh).
//
// The archive is most often on a network share, where each call to the file
// system is a round trip: a child run with bench/fs_latency_shim.cpp
// preloaded counts them and delays each by 0.3 ms, and prints the round trips
// per archived file of an unchanged refresh (target at most 1.05) with the
// time it took. The folder is made in the temporary folder and deleted at the
// end.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench/fs_shim.h"
#include "bench/ratio_reporter.h"
#include "core/archive.h"

namespace {

constexpr int kFiles = 20000;
constexpr int kLocked = 5000;

std::string g_folder;
std::vector<std::string> g_names;

bool write_small_file(const std::string& path, const char* text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fputs(text, f) >= 0;
  return std::fclose(f) == 0 && ok;
}

bool make_archive() {
  char* folder = g_dir_make_tmp("archive-refresh-XXXXXX", nullptr);
  if (folder == nullptr) return false;
  g_folder = folder;
  g_free(folder);
  for (int i = 0; i < kFiles; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "OBJ-%05d", i);
    g_names.push_back(std::string(id) + ".velmoranth");
    if (!write_small_file(g_folder + "/" + g_names.back(), "object file")) return false;
    // Every fourth one is locked.
    if (i % (kFiles / kLocked) == 0) {
      g_names.push_back(std::string(id) + ".lock");
      if (!write_small_file(g_folder + "/" + g_names.back(), "lock")) return false;
    }
  }
  return true;
}

void remove_archive() {
  for (const std::string& name : g_names) g_remove((g_folder + "/" + name).c_str());
  if (!g_folder.empty()) g_rmdir(g_folder.c_str());
}

void count_added(VelArchiveEntry*, void* data) {
  ++*static_cast<int*>(data);
}

void BM_RefreshUnchanged(benchmark::State& state) {
  std::unique_ptr<VelArchive> archive = vel_archive_open(g_folder);
  vel_archive_refresh(*archive);
  for (auto _ : state) vel_archive_refresh(*archive);
  state.counters["entries"] = static_cast<double>(archive->entries_by_name.size());
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshFromScratch(benchmark::State& state) {
  int added = 0;
  for (auto _ : state) {
    std::unique_ptr<VelArchive> archive = vel_archive_open(g_folder);
    archive->added_callback = count_added;
    archive->added_callback_data = &added;
    vel_archive_refresh(*archive);
    // Freeing the entries belongs to closing, not to the refresh.
    state.PauseTiming();
    archive.reset();
    state.ResumeTiming();
  }
  state.counters["added"] = benchmark::Counter(added, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RefreshFromScratch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least any refresh must do: one listing of the folder, telling each
// archived file's lock by its name in the same listing.
void BM_OneListing(benchmark::State& state) {
  for (auto _ : state) {
    DIR* dir = opendir(g_folder.c_str());
    if (dir == nullptr) {
      state.SkipWithError("cannot open the folder");
      return;
    }
    std::vector<std::string> names;
    std::unordered_set<std::string_view> locks;
    while (const struct dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : names) {
      if (std::string_view(name).ends_with(".lock")) locks.insert(name);
    }
    int locked = 0;
    for (const std::string& name : names) {
      const std::string_view n = name;
      if (!n.ends_with(".velmoranth")) continue;
      std::string lock_name(n.substr(0, n.size() - 11));
      lock_name += ".lock";
      if (locks.count(lock_name) != 0) ++locked;
    }
    benchmark::DoNotOptimize(locked);
  }
}
BENCHMARK(BM_OneListing)->Unit(benchmark::kMillisecond)->UseRealTime();

// In the child run under the shim: an unchanged refresh with 0.3 ms per
// round trip.
int count_round_trips(const std::string& folder) {
  const VelBenchFsShim shim = vel_bench_fs_shim();
  if (shim.round_trips == nullptr) {
    std::fprintf(stderr, "the file-system shim is not loaded\n");
    return 1;
  }
  std::unique_ptr<VelArchive> archive = vel_archive_open(folder);
  if (!archive) return 1;
  vel_archive_refresh(*archive);
  const double files = static_cast<double>(archive->entries_by_name.size());
  vel_bench_fs_shim_print_round_trips(shim, files, "archived file of a refresh", 1.05,
                                      [&] { vel_archive_refresh(*archive); });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (vel_bench_fs_shim_child(argc, argv)) return count_round_trips(argv[2]);
  vel_bench_initialize(&argc, argv);
  if (!make_archive()) {
    std::fprintf(stderr, "could not make the archive in %s\n", g_get_tmp_dir());
    remove_archive();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "Refresh of 20,000 files, 5,000 locked / one listing",
                        "BM_RefreshUnchanged", "BM_OneListing", 1.5);
  vel_bench_print_ratio(reporter, "First refresh of the same / one listing",
                        "BM_RefreshFromScratch", "BM_OneListing");
  const bool counted = vel_bench_fs_shim_run_child(g_folder);
  remove_archive();
  benchmark::Shutdown();
  return counted ? 0 : 1;
}
