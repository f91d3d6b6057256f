// The start-up purge of stale temporary printout files against a bare listing
// of the same folder: 20,000 unrelated files and 200 stale ones, the stale
// ones made again (untimed) before every timed run of either side. Times are
// medians of interleaved repetitions.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/ratio_reporter.h"
#include "toolkit/app_frame.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kUnrelated = 20000;
constexpr int kStale = 200;

struct Folder {
  std::string path;
  pid_t ended = 0;

  Folder() {
    std::string templ = (fs::temp_directory_path() / "vel-bench-purge-XXXXXX").string();
    path = mkdtemp(templ.data()) != nullptr ? templ : std::string();
    for (int i = 0; i < kUnrelated; ++i) {
      // A few share the prefix without being printout files.
      const std::string name = i % 10 == 0 ? "velmoranth-" + std::to_string(i) + ".pdf"
                                           : "file-" + std::to_string(i) + ".txt";
      std::FILE* f = std::fopen((path + "/" + name).c_str(), "w");
      if (f != nullptr) std::fclose(f);
    }
    // A process id that no longer runs.
    ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
  }
  ~Folder() { fs::remove_all(path); }

  void add_stale_files() const {
    for (int i = 0; i < kStale; ++i) {
      const std::string name =
          "velmoranth-" + std::to_string(ended) + "." + std::to_string(1000 + i) + ".odt";
      std::FILE* f = std::fopen((path + "/" + name).c_str(), "w");
      if (f != nullptr) std::fclose(f);
    }
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_StartupPurge(benchmark::State& state) {
  for (auto _ : state) {
    folder().add_stale_files();
    const auto start = Clock::now();
    if (!vel_app_frame_purge_temp_files_in_folder(folder().path)) {
      state.SkipWithError("purge failed");
      return;
    }
    state.SetIterationTime(seconds_since(start));
  }
}

void BM_BareListing(benchmark::State& state) {
  for (auto _ : state) {
    folder().add_stale_files();
    const auto start = Clock::now();
    DIR* dir = opendir(folder().path.c_str());
    size_t count = 0;
    if (dir != nullptr) {
      while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '\0';
      closedir(dir);
    }
    benchmark::DoNotOptimize(count);
    state.SetIterationTime(seconds_since(start));
  }
}

BENCHMARK(BM_StartupPurge)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareListing)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 7);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "start-up purge / bare listing", "BM_StartupPurge",
                        "BM_BareListing", 3.0);
  benchmark::Shutdown();
  return 0;
}
