// The MD5 digest of a 1 GiB file: the shared utility against nettle alone
// over the same file. Prints the ratio of the two. The file is made in the
// temporary folder and deleted at the end.
#include "core/util.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <glib.h>
#include <nettle/md5.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>
#include "bench/ratio_reporter.h"

namespace {

// 2^30 bytes, 1,073,741,824; int64_t keeps iterations times the size from overflowing.
constexpr int64_t kFileSize = int64_t{1} << 30;

std::string g_path;

bool make_file() {
  // g_mkstemp replaces the XXXXXX with a unique name and opens the file.
  char* path = g_build_filename(g_get_tmp_dir(), "vel-bench-md5-XXXXXX", nullptr);
  int fd = g_mkstemp(path);
  // The path is stored even when g_mkstemp fails, so main can print it and unlink it.
  g_path = path;
  g_free(path);
  if (fd < 0) return false;
  // A fixed seed gives the same random contents on every run.
  std::mt19937_64 random(1);
  // 2^17 values of 8 bytes make 1 MiB, refilled and written 1024 times.
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  for (int64_t done = 0; done < kFileSize; done += 1 << 20) {
    for (uint64_t& v : block) v = random();
    // A short write counts as failure.
    if (write(fd, block.data(), 1 << 20) != 1 << 20) {
      close(fd);
      return false;
    }
  }
  return close(fd) == 0;
}

void BM_UtilFileMd5(benchmark::State& state) {
  for (auto _ : state) {
    uint8_t digest[VEL_MD5_DIGEST_SIZE];
    if (!vel_util_get_file_md5sum(g_path, digest)) state.SkipWithError("md5 failed");
    benchmark::DoNotOptimize(digest);
  }
  // Gives throughput in bytes per second.
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

// nettle over plain reads in large blocks.
void BM_NettleAlone(benchmark::State& state) {
  // 64 KiB reads.
  std::vector<uint8_t> block(1 << 16);
  for (auto _ : state) {
    int fd = open(g_path.c_str(), O_RDONLY);
    md5_ctx ctx;
    md5_init(&ctx);
    ssize_t n;
    while ((n = read(fd, block.data(), block.size())) > 0) {
      md5_update(&ctx, static_cast<size_t>(n), block.data());
    }
    close(fd);
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Only three iterations, since each one reads the whole 1 GiB.
BENCHMARK(BM_UtilFileMd5)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NettleAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  if (!make_file()) {
    std::fprintf(stderr, "could not make the 1 GiB file %s\n", g_path.c_str());
    if (!g_path.empty()) unlink(g_path.c_str());
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The file is removed as soon as the runs end, before the results are printed.
  unlink(g_path.c_str());
  double util = reporter.times["BM_UtilFileMd5"];
  double nettle = reporter.times["BM_NettleAlone"];
  if (util > 0 && nettle > 0)
    std::printf("MD5 of 1 GiB: utility / nettle alone = %.3f\n", util / nettle);
  benchmark::Shutdown();
  return 0;
}
