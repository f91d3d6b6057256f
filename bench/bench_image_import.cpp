// The image import and the images window's thumbnails, as ratios in one run:
// - the recomputation of a 6000 x 4000 photo at scale 50, quality 90, red +20
//   and contrast +10, from the photo decoded beforehand as the window keeps
//   it, against libjpeg encoding the recomputation's own 3000 x 2000 result
//   at the same quality and decoding it again (target at most 1.5), and its
//   peak memory against the decoded photo (target at most 4);
// - the thumbnails of 40 photos of 24 megapixels as the images window makes
//   them on opening, against `djpeg -scale 1/8` of the files (at most 1.5).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/photo_files.h"
#include "bench/ratio_reporter.h"
#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/list.h"
#include "editor/editor_context.h"
#include "editor/image_import_pipeline.h"
#include "editor/image_thumbnails.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

VelBenchPhotoFiles& thumbnail_photos() {
  static VelBenchPhotoFiles p("vel-bench-image-picker", 40, kWidth, kHeight);
  return p;
}

VelBenchPhotoFiles& import_photo() {
  static VelBenchPhotoFiles p("vel-bench-image-import", 1, kWidth, kHeight);
  return p;
}

ImageImportSettings benchmark_settings(const ImageImportSource& source) {
  ImageImportSettings settings = image_import_initial_settings(source);
  settings.make_no_changes = false;
  settings.scale = 50;
  settings.quality = 90;
  settings.red = 20;
  settings.contrast = 10;
  return settings;
}

ImageImportSource& source() {
  static ImageImportSource s = [] {
    ImageImportSource read;
    if (!image_import_read_source(import_photo().paths[0], read)) std::abort();
    return read;
  }();
  return s;
}

void BM_Recompute(benchmark::State& state) {
  const ImageImportSettings settings = benchmark_settings(source());
  for (auto _ : state) {
    ImageImportResult result;
    bool failed = false;
    image_import_recompute(source(), settings, result, [&](const char*) { failed = true; });
    if (failed || result.width != 3000 || result.height != 2000) {
      state.SkipWithError("the recomputation failed");
      return;
    }
    benchmark::DoNotOptimize(result.pixels);
  }
}
BENCHMARK(BM_Recompute)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same work done by the bare library: the pixels the recomputation
// makes, encoded at its quality and decoded again.
void BM_EncodeDecodeReference(benchmark::State& state) {
  const ImageImportSettings settings = benchmark_settings(source());
  ImageImportResult result;
  bool failed = false;
  image_import_recompute(source(), settings, result, [&](const char*) { failed = true; });
  if (failed || result.pixels == nullptr) {
    state.SkipWithError("the recomputation failed");
    return;
  }
  for (auto _ : state) {
    int w = 0;
    int h = 0;
    size_t length = 0;
    VelGPtr<uint8_t> encoded = vel_jpeg_compress_to_memory(
        result.pixels, result.width, result.height, settings.quality, &length);
    VelPixelBuf again =
        encoded ? vel_jpeg_decompress_from_memory(encoded.get(), length, &w, &h) : nullptr;
    if (!again) {
      state.SkipWithError(vel_error_get());
      return;
    }
    benchmark::DoNotOptimize(again.get());
  }
}
BENCHMARK(BM_EncodeDecodeReference)->Unit(benchmark::kMillisecond)->Iterations(3);

// The images window on opening: every photo without a thumbnail gets one.
void BM_ManageImagesThumbnails(benchmark::State& state) {
  EditorContext context;  // no window stack: the busy window is left out
  for (auto _ : state) {
    VelList<VelImage> images;
    for (const std::string& path : thumbnail_photos().paths) {
      FILE* file = std::fopen(path.c_str(), "rb");
      images.append(vel_image_new(file, 0, kWidth, kHeight));
    }
    if (!create_image_thumbnails(context, images)) {
      state.SkipWithError("aborted");
      return;
    }
    for (const VelImage* image : images) {
      if (!image->thumbnail) {
        state.SkipWithError("an image has no thumbnail");
        return;
      }
    }
  }
}
BENCHMARK(BM_ManageImagesThumbnails)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DjpegScaleEighth(benchmark::State& state) {
  vel_bench_djpeg_scale_eighth(state, thumbnail_photos().paths);
}
BENCHMARK(BM_DjpegScaleEighth)->Unit(benchmark::kMillisecond)->Iterations(1);

// Prints the recomputation's peak memory, the decoded photo included, over
// the decoded photo's size; measured in a child so nothing else counts.
void print_recompute_peak_memory_ratio() {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const long before = vel_bench_status_kib("VmRSS:");
    ImageImportSource read;
    if (!image_import_read_source(import_photo().paths[0], read)) _exit(255);
    ImageImportResult result;
    image_import_recompute(read, benchmark_settings(read), result, [](const char*) {});
    const long peak = vel_bench_status_kib("VmHWM:");
    const double decoded_kib = static_cast<double>(kWidth) * kHeight * 4 / 1024;
    vel_bench_print_target("peak memory of the recompute / decoded photo",
                           static_cast<double>(peak - before) / decoded_kib, 4.0);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  thumbnail_photos();
  import_photo();
  print_recompute_peak_memory_ratio();
  source();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(
      reporter, "recompute 6000 x 4000 at scale 50 / encode and decode its 3000 x 2000 result",
      "BM_Recompute", "BM_EncodeDecodeReference", 1.5);
  vel_bench_print_ratio(reporter,
                        "Manage images: 40 thumbnails of 24 megapixels / djpeg -scale 1/8",
                        "BM_ManageImagesThumbnails", "BM_DjpegScaleEighth", 1.5);
  benchmark::Shutdown();
  return 0;
}
