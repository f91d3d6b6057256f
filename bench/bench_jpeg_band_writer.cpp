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

#include "bench/ratio_reporter.h"
#include "core/error.h"
#include "core/image_codec.h"

namespace {

constexpr int kWidth = 20000;
constexpr int kHeight = 13200;
constexpr int kBand = 256;
constexpr int kQuality = 100;

// Light and shade with some texture, as a rendered view has.
uint32_t source_pixel(int x, int y) {
  const uint32_t r = static_cast<uint32_t>((x / 80 + y / 200) & 0xFF);
  const uint32_t g = static_cast<uint32_t>((y / 52) & 0xFF);
  const uint32_t b = static_cast<uint32_t>(((x ^ y) & 0x1F) + 100);
  return r << 16 | g << 8 | b;
}

// Fills rows [first, first + rows) of the source.
void fill_band(std::vector<uint32_t>& band, int first, int rows) {
  for (int y = 0; y < rows; ++y) {
    uint32_t* line = band.data() + static_cast<size_t>(y) * kWidth;
    for (int x = 0; x < kWidth; ++x) line[x] = source_pixel(x, first + y);
  }
}

struct Files {
  std::string dir;
  std::string ppm;
  Files() {
    char folder[] = "/tmp/vel-bench-band-writer-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    dir = folder;
    ppm = dir + "/source.ppm";
    FILE* f = std::fopen(ppm.c_str(), "wb");
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<uint32_t> band(static_cast<size_t>(kWidth) * kBand);
    std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kBand * 3);
    for (int y = 0; y < kHeight; y += kBand) {
      const int rows = std::min(kBand, kHeight - y);
      fill_band(band, y, rows);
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
    rmdir(dir.c_str());
  }
};

Files& files() {
  static Files f;
  return f;
}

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
BENCHMARK(BM_BandedWriter)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Cjpeg(benchmark::State& state) {
  const std::string out = files().dir + "/cjpeg.jpg";
  for (auto _ : state) {
    const char* argv[] = {"cjpeg",     "-quality",          "100",  "-outfile",
                          out.c_str(), files().ppm.c_str(), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cjpeg failed (libjpeg-turbo-progs installed?)");
      return;
    }
  }
}
BENCHMARK(BM_Cjpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

// One write in a fresh child: the growth of the high-water mark over the
// resident size before it, the band buffer included.
void report_peak_memory() {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    bool reset = clear != nullptr && std::fputs("5", clear) >= 0;
    if (clear != nullptr) reset = std::fclose(clear) == 0 && reset;
    const long before = vel_bench_status_kib("VmRSS:");
    const bool ok = write_banded(files().dir + "/band.jpg");
    const long peak = vel_bench_status_kib("VmHWM:");
    if (!ok) {
      std::printf("Peak memory: the write failed: %s\n", vel_error_get());
    } else if (!reset) {
      std::printf("Peak memory: not measurable here\n");
    } else {
      std::printf(
          "Peak memory of one banded write: %.1f MiB above %.1f MiB before (target at most "
          "128 MB)\n",
          (peak - before) / 1024.0, before / 1024.0);
    }
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 3);
  files();
  report_peak_memory();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "Banded JPEG writer 20000 x 13200 / cjpeg -quality 100",
                        "BM_BandedWriter", "BM_Cjpeg", 1.3);
  benchmark::Shutdown();
  return 0;
}
