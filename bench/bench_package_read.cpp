// Reading a 50 MB package payload through the unscrambling source against
// reading the same bytes of the same file plainly. Prints the ratio of the
// two. The package is made in the temporary folder and deleted at the end.
#include "core/package.h"

#include <benchmark/benchmark.h>

#include <glib.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>
#include "bench/ratio_reporter.h"

namespace {

// Fifty million bytes, a multiple of 8, so the random fill in make_package covers every byte.
constexpr size_t kPayloadSize = 50u * 1000 * 1000;
// The plain read seeks to this offset so that exactly kPayloadSize bytes remain to the end of the
// file, which its short-read check then demands.
constexpr size_t kUnsignedPayloadOffset = 27;
// Both benchmarks read in chunks of this size, so the chunk size is not what differs between them.
constexpr size_t kReadSize = 64 * 1024;

std::string g_path;

bool make_package() {
  char* path = g_build_filename(g_get_tmp_dir(), "vel-bench-package-XXXXXX", nullptr);
  int fd = g_mkstemp(path);
  // g_path is set before the descriptor is checked, so main can try to remove whatever name the
  // template became.
  g_path = path;
  g_free(path);
  if (fd < 0) return false;
  close(fd);
  std::vector<uint8_t> payload(kPayloadSize);
  // A fixed seed makes every run write the same payload.
  std::mt19937_64 random(1);
  for (size_t i = 0; i + 8 <= payload.size(); i += 8) {
    uint64_t v = random();
    std::copy_n(reinterpret_cast<uint8_t*>(&v), 8, payload.data() + i);
  }
  // The unsigned flag puts the payload at kUnsignedPayloadOffset, where BM_PlainRead reads it.
  return vel_package_encode_to_file(g_path, VEL_PACKAGE_KIND_LAYOUT, VEL_PACKAGE_FLAG_UNSIGNED,
                                    vel_disguise_generate_key(), nullptr, 0, payload.data(),
                                    payload.size());
}

void BM_UnscramblingSource(benchmark::State& state) {
  std::vector<uint8_t> buffer(kReadSize);
  for (auto _ : state) {
    zip_source_t* source =
        vel_package_create_zip_source_for_reading(g_path, VEL_PACKAGE_KIND_LAYOUT, nullptr);
    if (source == nullptr || zip_source_open(source) != 0) {
      state.SkipWithError("cannot open the package");
      return;
    }
    size_t total = 0;
    zip_int64_t n;
    // The loop stops at end of data (0) or on an error (negative); either way the total check
    // below catches a payload that came out short.
    while ((n = zip_source_read(source, buffer.data(), buffer.size())) > 0) {
      total += static_cast<size_t>(n);
    }
    zip_source_close(source);
    zip_source_free(source);
    if (total != kPayloadSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
  // Iterations times 50 MB gives the benchmark a throughput figure beside its time.
  state.SetBytesProcessed(state.iterations() * kPayloadSize);
}

void BM_PlainRead(benchmark::State& state) {
  std::vector<uint8_t> buffer(kReadSize);
  for (auto _ : state) {
    FILE* file = std::fopen(g_path.c_str(), "rb");
    // Opening and seeking happen inside the timed loop, as the source is opened inside it in
    // BM_UnscramblingSource.
    if (file == nullptr || std::fseek(file, kUnsignedPayloadOffset, SEEK_SET) != 0) {
      state.SkipWithError("cannot open the package");
      return;
    }
    size_t total = 0;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) total += n;
    std::fclose(file);
    if (total != kPayloadSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * kPayloadSize);
}

BENCHMARK(BM_UnscramblingSource)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  if (!make_package()) {
    std::fprintf(stderr, "could not make the package %s\n", g_path.c_str());
    if (!g_path.empty()) unlink(g_path.c_str());
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  unlink(g_path.c_str());
  double scrambled = reporter.times["BM_UnscramblingSource"];
  double plain = reporter.times["BM_PlainRead"];
  // If either time is missing or zero, no ratio is printed.
  if (scrambled > 0 && plain > 0) {
    std::printf("50 MB payload: unscrambling source / plain read = %.3f\n", scrambled / plain);
  }
  benchmark::Shutdown();
  return 0;
}
