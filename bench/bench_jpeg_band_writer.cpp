// The banded JPEG writer: a 20000 x 13200 JPEG (the Editor's snapshot of a
// view at level 2) written from a band source, against `cjpeg -quality 100`
// of a PPM of that size, as a ratio in one run; and the resident memory one
// write adds at its peak.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/peak_memory.h"
#include "bench/ratio_reporter.h"
#include "bench/temp_folder.h"
#include "core/error.h"
#include "core/image_codec.h"

namespace {

constexpr int kWidth = 20000;
constexpr int kHeight = 13200;
// 13200 / 256 gives 51 full bands and a last band of 13200 - 13056 = 144 rows; one band buffer is
// 20000 * 256 * 4 bytes, about 19.5 MiB.
constexpr int kBand = 256;
// Matches the "100" that BM_Cjpeg passes to cjpeg, so both sides encode at the same quality.
constexpr int kQuality = 100;

// Light and shade with some texture, as a rendered view has.
uint32_t source_pixel(int x, int y) {
  // Packs 0x00RRGGBB: for x = 160, y = 400, r = 2 + 2 = 4, g = 400 / 52 = 7, b = ((160 ^ 400) &
  // 31) + 100 = 116.
  const uint32_t r = static_cast<uint32_t>((x / 80 + y / 200) & 0xFF);
  const uint32_t g = static_cast<uint32_t>((y / 52) & 0xFF);
  const uint32_t b = static_cast<uint32_t>(((x ^ y) & 0x1F) + 100);
  return r << 16 | g << 8 | b;
}

// Fills rows [first, first + rows) of the source.
void fill_band(std::vector<uint32_t>& band, int first, int rows) {
  // Only rows * kWidth entries are written, so the buffer must hold at least that many.
  for (int y = 0; y < rows; ++y) {
    uint32_t* line = band.data() + static_cast<size_t>(y) * kWidth;
    for (int x = 0; x < kWidth; ++x) line[x] = source_pixel(x, first + y);
  }
}

// Built once by files(): the constructor writes the whole PPM from the same pixels that
// write_banded encodes, so both encoders get identical input.
struct Files {
  std::string dir;
  std::string ppm;
  Files() {
    dir = vel_bench_temp_folder("vel-bench-band-writer");
    if (dir.empty()) std::abort();
    ppm = dir + "/source.ppm";
    FILE* f = std::fopen(ppm.c_str(), "wb");
    // P6 is binary RGB with a maximum value of 255, the form that cjpeg reads.
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<uint32_t> band(static_cast<size_t>(kWidth) * kBand);
    std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kBand * 3);
    for (int y = 0; y < kHeight; y += kBand) {
      // Only the last band is short, at 144 rows.
      const int rows = std::min(kBand, kHeight - y);
      fill_band(band, y, rows);
      // Drops the top byte of each 0x00RRGGBB pixel and stores it as three bytes in R, G, B order.
      for (size_t i = 0; i < static_cast<size_t>(rows) * kWidth; ++i) {
        rgb[3 * i] = static_cast<unsigned char>(band[i] >> 16);
        rgb[3 * i + 1] = static_cast<unsigned char>(band[i] >> 8);
        rgb[3 * i + 2] = static_cast<unsigned char>(band[i]);
      }
      std::fwrite(rgb.data(), 3, static_cast<size_t>(rows) * kWidth, f);
    }
    std::fclose(f);
  }
  ~Files() {
    std::remove(ppm.c_str());
    std::remove((dir + "/band.jpg").c_str());
    std::remove((dir + "/cjpeg.jpg").c_str());
    // rmdir succeeds only on an empty folder, so the three files are removed first.
    rmdir(dir.c_str());
  }
};

Files& files() {
  static Files f;
  return f;
}

// The sequence is begin, then one write_rows per band, then finish; it stops with false at the
// first failure, and BM_BandedWriter reads the message through vel_error_get.
bool write_banded(const std::string& path) {
  VelJpegBandWriterPtr writer =
      vel_jpeg_band_writer_begin(path.c_str(), kWidth, kHeight, kQuality, nullptr);
  if (!writer) return false;
  std::vector<uint32_t> band(static_cast<size_t>(kWidth) * kBand);
  for (int y = 0; y < kHeight; y += kBand) {
    const int rows = std::min(kBand, kHeight - y);
    fill_band(band, y, rows);
    if (!vel_jpeg_band_writer_write_rows(*writer, band.data(), rows)) return false;
  }
  return vel_jpeg_band_writer_finish(*writer);
}

void BM_BandedWriter(benchmark::State& state) {
  for (auto _ : state) {
    if (!write_banded(files().dir + "/band.jpg")) {
      state.SkipWithError(vel_error_get());
      return;
    }
  }
}
// A single write per run, because each write covers the full 264-megapixel image.
BENCHMARK(BM_BandedWriter)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Cjpeg(benchmark::State& state) {
  const std::string out = files().dir + "/cjpeg.jpg";
  for (auto _ : state) {
    const char* argv[] = {"cjpeg",     "-quality",          "100",  "-outfile",
                          out.c_str(), files().ppm.c_str(), nullptr};
    pid_t pid = 0;
    int status = 0;
    // The child is found through PATH; a failed spawn, a failed wait, an abnormal exit or a
    // non-zero status all count as failure.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cjpeg failed (libjpeg-turbo-progs installed?)");
      return;
    }
  }
}
BENCHMARK(BM_Cjpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 3);
  // The PPM is made here, so writing it falls in neither the peak measurement nor the timed runs.
  files();
  vel_bench_report_peak_memory("one banded write",
                               [] { return write_banded(files().dir + "/band.jpg"); });
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints the banded time over the cjpeg time against the limit of 1.3.
  vel_bench_print_ratio(reporter, "Banded JPEG writer 20000 x 13200 / cjpeg -quality 100",
                        "BM_BandedWriter", "BM_Cjpeg", 1.3);
  benchmark::Shutdown();
  return 0;
}
