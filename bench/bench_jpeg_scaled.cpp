// Thumbnails of photographs: 40 photos of 24 megapixels made into object
// image thumbnails (a scaled decode and the thumbnail drawing), against
// `djpeg -scale 1/8` decoding the same files, as a ratio in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/photo_files.h"
#include "bench/ratio_reporter.h"
#include "core/error.h"
#include "core/image.h"

namespace {

constexpr int kPhotos = 40;
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

VelBenchPhotoFiles& photos() {
  static VelBenchPhotoFiles p("vel-bench-thumbnails", kPhotos, kWidth, kHeight);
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

void BM_DjpegScaleEighth(benchmark::State& state) {
  vel_bench_djpeg_scale_eighth(state, photos().paths);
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
