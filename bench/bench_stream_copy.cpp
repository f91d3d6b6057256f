// Copying a large file through the streams against a copy in one process
// that syncs as it goes, as a ratio in one run. The streams copy replaces its
// target safely (temporary file, fsync, rename), so the fair baseline makes
// the same promise: it reads and writes in large blocks, starts writing back
// every 8 MiB and syncs the file at the end. Plain `cp` and `cp` followed by
// `sync` are timed beside it for reference; `cp` alone never syncs. Every
// copy goes to a new file, and all are timed in turn in every iteration, so
// a machine that changes pace slows them alike. Times are medians.
//
// VEL_BENCH_COPY_MIB sets the file size (default 1024); the files live in
// VEL_BENCH_DIR or the temporary folder and are deleted at the end.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/stream.h"
#include "bench/copy_with_sync.h"
#include "bench/ratio_reporter.h"

namespace {

using Clock = std::chrono::steady_clock;

size_t file_mib() {
  const char* env = std::getenv("VEL_BENCH_COPY_MIB");
  long v = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
  return v > 0 ? static_cast<size_t>(v) : 1024;
}

std::string bench_dir() {
  const char* env = std::getenv("VEL_BENCH_DIR");
  std::string base = env != nullptr ? env : g_get_tmp_dir();
  std::string templ = base + "/vel-bench-copy-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) != nullptr ? std::string(buf.data()) : std::string();
}

bool make_source(const std::string& path, size_t mib) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::vector<unsigned char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 131 + 7);
  bool ok = true;
  for (size_t m = 0; m < mib && ok; ++m) {
    block[0] = static_cast<unsigned char>(m);
    ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
  }
  return std::fclose(f) == 0 && ok;
}

bool run(const std::vector<std::string>& argv_strings) {
  std::vector<char*> argv;
  for (const std::string& s : argv_strings) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, nullptr)) {
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
long status_kib(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      value = std::strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
}

// Resets the peak resident size, so the next peak belongs to the copy alone.
void reset_peak_rss() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return;
  std::fputs("5", f);
  std::fclose(f);
}

void BM_StreamCopyAgainstSyncedCopy(benchmark::State& state) {
  const size_t mib = file_mib();
  const std::string dir = bench_dir();
  if (dir.empty()) {
    state.SkipWithError("cannot make the benchmark folder");
    return;
  }
  const std::string source = dir + "/source.bin";
  const std::string by_cp = dir + "/by-cp.bin";
  const std::string by_synced_copy = dir + "/by-synced-copy.bin";
  const std::string by_streams = dir + "/by-streams.bin";
  if (!make_source(source, mib)) {
    state.SkipWithError("cannot write the source file");
    std::remove(source.c_str());
    rmdir(dir.c_str());
    return;
  }
  // Read once so every copy starts from the page cache.
  run({"cat", source});

  std::vector<double> cp_s, cp_sync_s, synced_copy_s, streams_s;
  long rss_growth = 0;
  bool ok = true;
  for (auto _ : state) {
    std::remove(by_cp.c_str());
    auto t0 = Clock::now();
    ok = ok && run({"cp", source, by_cp});
    cp_s.push_back(seconds_since(t0));
    ok = ok && run({"sync", by_cp});
    cp_sync_s.push_back(seconds_since(t0));

    std::remove(by_synced_copy.c_str());
    auto t1 = Clock::now();
    ok = ok && vel_bench_copy_with_sync(source, by_synced_copy);
    synced_copy_s.push_back(seconds_since(t1));

    std::remove(by_streams.c_str());
    reset_peak_rss();
    long rss_before = status_kib("VmRSS");
    auto t2 = Clock::now();
    ok = ok && vel_stream_copy_from_file_path_to_file_path(source, by_streams);
    streams_s.push_back(seconds_since(t2));
    rss_growth = std::max(rss_growth, status_kib("VmHWM") - rss_before);
    state.SetIterationTime(streams_s.back());
  }
  if (!ok) state.SkipWithError(vel_error_get());
  const double streams = vel_bench_median(streams_s);
  state.counters["MiB"] = static_cast<double>(mib);
  state.counters["cp_s"] = vel_bench_median(cp_s);
  state.counters["cp_sync_s"] = vel_bench_median(cp_sync_s);
  state.counters["synced_copy_s"] = vel_bench_median(synced_copy_s);
  state.counters["streams_s"] = streams;
  state.counters["ratio_vs_synced_copy"] = streams / vel_bench_median(synced_copy_s);
  state.counters["ratio_vs_cp_sync"] = streams / vel_bench_median(cp_sync_s);
  state.counters["ratio_vs_cp"] = streams / vel_bench_median(cp_s);
  state.counters["peak_rss_growth_KiB"] = static_cast<double>(rss_growth);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(mib << 20));

  for (const std::string* path : {&source, &by_cp, &by_synced_copy, &by_streams}) {
    std::remove(path->c_str());
  }
  rmdir(dir.c_str());
}

BENCHMARK(BM_StreamCopyAgainstSyncedCopy)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
