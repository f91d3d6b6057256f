// Refreshing an archive of 20,000 object files, 5,000 of them locked, against
// a bare loop of the same folder reads and status calls (each archived file
// and its lock file). The refresh is measured as the Organiser's timer runs
// it, with nothing changed since the last one, and also from scratch (every
// entry made and announced). Prints the ratios (target at most 1.5 for the
// repeated refresh). The folder is made in the temporary folder and deleted
// at the end.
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
#include <vector>

#include "core/archive.h"
#include "bench/ratio_reporter.h"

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

// The least any refresh must do: list the folder and examine each archived
// file and its lock file.
void BM_BareLoop(benchmark::State& state) {
  for (auto _ : state) {
    DIR* dir = opendir(g_folder.c_str());
    if (dir == nullptr) {
      state.SkipWithError("cannot open the folder");
      return;
    }
    int fd = dirfd(dir);
    int locked = 0;
    char lock_name[256];
    while (const struct dirent* entry = readdir(dir)) {
      size_t length = std::strlen(entry->d_name);
      if (length < 11 || std::strcmp(entry->d_name + length - 11, ".velmoranth") != 0) continue;
      struct stat st;
      std::memcpy(lock_name, entry->d_name, length - 11);
      std::memcpy(lock_name + length - 11, ".lock", 6);
      if (fstatat(fd, lock_name, &st, 0) == 0) ++locked;
      fstatat(fd, entry->d_name, &st, 0);
      benchmark::DoNotOptimize(st.st_size);
    }
    closedir(dir);
    benchmark::DoNotOptimize(locked);
  }
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  if (!make_archive()) {
    std::fprintf(stderr, "could not make the archive in %s\n", g_get_tmp_dir());
    remove_archive();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  remove_archive();
  vel_bench_print_ratio(reporter, "Refresh of 20,000 files, 5,000 locked / bare loop",
                        "BM_RefreshUnchanged", "BM_BareLoop", 1.5);
  vel_bench_print_ratio(reporter, "First refresh of the same / bare loop", "BM_RefreshFromScratch",
                        "BM_BareLoop");
  benchmark::Shutdown();
  return 0;
}
