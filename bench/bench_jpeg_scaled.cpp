// Thumbnails of photographs: 40 photos of 24 megapixels made into object
// image thumbnails (a scaled decode and the thumbnail drawing), against
// `djpeg -scale 1/8` decoding the same files, as a ratio in one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/error.h"
#include "core/image.h"

namespace {

constexpr int kPhotos = 40;
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct Photos {
  std::string dir;
  std::vector<std::string> paths;

  Photos() {
    char folder[] = "/tmp/vel-bench-thumbnails-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    dir = folder;
    std::vector<unsigned char> row(kWidth * 3);
    for (int i = 0; i < kPhotos; ++i) {
      paths.push_back(dir + "/photo" + std::to_string(i) + ".jpg");
      FILE* f = std::fopen(paths.back().c_str(), "wb");
      jpeg_compress_struct cinfo;
      jpeg_error_mgr err;
      cinfo.err = jpeg_std_error(&err);
      jpeg_create_compress(&cinfo);
      jpeg_stdio_dest(&cinfo, f);
      cinfo.image_width = kWidth;
      cinfo.image_height = kHeight;
      cinfo.input_components = 3;
      cinfo.in_color_space = JCS_RGB;
      jpeg_set_defaults(&cinfo);
      jpeg_set_quality(&cinfo, 92, TRUE);
      jpeg_start_compress(&cinfo, TRUE);
      uint32_t noise = 12345u + i;
      // Light and shade with sensor noise, different in each photo.
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          noise = noise * 1664525u + 1013904223u;
          const int n = static_cast<int>(noise >> 28) - 8;
          row[x * 3] = static_cast<unsigned char>(((x + i * 97) / 24 + n) & 0xFF);
          row[x * 3 + 1] = static_cast<unsigned char>(((y + i * 31) / 16 + n) & 0xFF);
          row[x * 3 + 2] = static_cast<unsigned char>(((x + y) / 40 + 60 + n) & 0xFF);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
      }
      jpeg_finish_compress(&cinfo);
      jpeg_destroy_compress(&cinfo);
      std::fclose(f);
    }
  }
  ~Photos() {
    for (const std::string& p : paths) std::remove(p.c_str());
    rmdir(dir.c_str());
  }
};

Photos& photos() {
  static Photos p;
  return p;
}

// The object's own path: its JPEG bytes in a file, a thumbnail made once.
void BM_Thumbnails(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& path : photos().paths) {
      FILE* file = std::fopen(path.c_str(), "rb");
      std::unique_ptr<VelImage> image = vel_image_new(file, 0, kWidth, kHeight);
      if (!image || !vel_image_create_thumbnail(*image)) {
        state.SkipWithError(vel_error_get());
        return;
      }
    }
  }
}
BENCHMARK(BM_Thumbnails)->Unit(benchmark::kMillisecond)->Iterations(1);

bool run(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = 0;
  const bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                  waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

void BM_DjpegScaleEighth(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& path : photos().paths) {
      if (!run({"djpeg", "-scale", "1/8", path})) {
        state.SkipWithError("djpeg failed (libjpeg-turbo-progs installed?)");
        return;
      }
    }
  }
}
BENCHMARK(BM_DjpegScaleEighth)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  photos();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "40 thumbnails of 24 megapixels / djpeg -scale 1/8",
                        "BM_Thumbnails", "BM_DjpegScaleEighth", 1.5);
  benchmark::Shutdown();
  return 0;
}
