// Copying a large file through the streams against the system's cp, as a
// ratio in one run. The streams copy replaces its target safely (temporary
// file, fsync, rename), so the run also times cp followed by a sync of the
// copy, which is the same promise.
//
// VEL_BENCH_COPY_MIB sets the file size (default 1024); the files live in
// VEL_BENCH_DIR or the temporary folder and are deleted at the end.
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

void BM_StreamCopyAgainstCp(benchmark::State& state) {
  const size_t mib = file_mib();
  const std::string dir = bench_dir();
  if (dir.empty()) {
    state.SkipWithError("cannot make the benchmark folder");
    return;
  }
  const std::string source = dir + "/source.bin";
  const std::string by_cp = dir + "/by-cp.bin";
  const std::string by_streams = dir + "/by-streams.bin";
  if (!make_source(source, mib)) {
    state.SkipWithError("cannot write the source file");
    std::remove(source.c_str());
    rmdir(dir.c_str());
    return;
  }
  // Read once so every copy starts from the page cache.
  run({"cat", source});

  double cp_s = 0, cp_sync_s = 0, streams_s = 0;
  long rss_growth = 0;
  bool ok = true;
  for (auto _ : state) {
    std::remove(by_cp.c_str());
    auto t0 = Clock::now();
    ok = ok && run({"cp", source, by_cp});
    double cp = seconds_since(t0);
    ok = ok && run({"sync", by_cp});
    cp_s += cp;
    cp_sync_s += seconds_since(t0);

    std::remove(by_streams.c_str());
    reset_peak_rss();
    long rss_before = status_kib("VmRSS");
    auto t1 = Clock::now();
    ok = ok && vel_stream_copy_from_file_path_to_file_path(source, by_streams);
    double streams = seconds_since(t1);
    streams_s += streams;
    rss_growth = std::max(rss_growth, status_kib("VmHWM") - rss_before);
    state.SetIterationTime(streams);
  }
  if (!ok) state.SkipWithError(vel_error_get());
  const double n = static_cast<double>(state.iterations());
  state.counters["MiB"] = static_cast<double>(mib);
  state.counters["cp_s"] = cp_s / n;
  state.counters["cp_sync_s"] = cp_sync_s / n;
  state.counters["streams_s"] = streams_s / n;
  state.counters["ratio_vs_cp"] = streams_s / cp_s;
  state.counters["ratio_vs_cp_sync"] = streams_s / cp_sync_s;
  state.counters["peak_rss_growth_KiB"] = static_cast<double>(rss_growth);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(mib << 20));

  std::remove(source.c_str());
  std::remove(by_cp.c_str());
  std::remove(by_streams.c_str());
  rmdir(dir.c_str());
}

BENCHMARK(BM_StreamCopyAgainstCp)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
