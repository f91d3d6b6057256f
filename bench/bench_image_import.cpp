// The image import and the images window's thumbnails, as ratios in one run:
// - the recomputation of a 6000 x 4000 photo at scale 50, quality 90, red +20
//   and contrast +10, against libjpeg decoding the photo plus encoding and
//   decoding a 3000 x 2000 image (target at most 1.5), and its peak memory
//   against the decoded photo (target at most 4);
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
  static VelBenchPhotoFiles p("/tmp/vel-bench-image-picker-XXXXXX", 40, kWidth, kHeight);
  return p;
}

VelBenchPhotoFiles& import_photo() {
  static VelBenchPhotoFiles p("/tmp/vel-bench-image-import-XXXXXX", 1, kWidth, kHeight);
  return p;
}

std::string read_file(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  char buffer[65536];
  size_t n = 0;
  while (f != nullptr && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  if (f != nullptr) std::fclose(f);
  return bytes;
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

void BM_DecodeEncodeDecodeReference(benchmark::State& state) {
  const std::string bytes = read_file(import_photo().paths[0]);
  std::vector<uint32_t> half(3000 * 2000);
  for (size_t i = 0; i < half.size(); ++i) half[i] = static_cast<uint32_t>(i * 2654435761u) >> 8;
  for (auto _ : state) {
    int w = 0;
    int h = 0;
    VelPixelBuf decoded = vel_jpeg_decompress_from_memory(bytes.data(), bytes.size(), &w, &h);
    size_t length = 0;
    VelGPtr<uint8_t> encoded = vel_jpeg_compress_to_memory(half.data(), 3000, 2000, 90, &length);
    VelPixelBuf again = vel_jpeg_decompress_from_memory(encoded.get(), length, &w, &h);
    if (!decoded || !again) {
      state.SkipWithError(vel_error_get());
      return;
    }
    benchmark::DoNotOptimize(again.get());
  }
}
BENCHMARK(BM_DecodeEncodeDecodeReference)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    std::printf("peak memory of the recompute / decoded photo: %.2f (target at most 4.0)\n",
                static_cast<double>(peak - before) / decoded_kib);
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
      reporter, "recompute 6000 x 4000 at scale 50 / decode it, encode and decode 3000 x 2000",
      "BM_Recompute", "BM_DecodeEncodeDecodeReference", 1.5);
  vel_bench_print_ratio(reporter,
                        "Manage images: 40 thumbnails of 24 megapixels / djpeg -scale 1/8",
                        "BM_ManageImagesThumbnails", "BM_DjpegScaleEighth", 1.5);
  benchmark::Shutdown();
  return 0;
}
