// Legacy printout view images. One A4 image at 300 dpi (2480 x 3508 pixels)
// of a 3000 x 4200 baseline JPEG photo with 300 marks and three veiled
// close-ups, written as PNG the way korrin asks for it, against decoding the
// same photo and PNG-encoding an image of the output size (a crop of the
// photo, read in place) with the same encoder, as a ratio in one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/view_scene.h"
#include "core/cairo_helpers.h"
#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/view.h"
#include "printing/legacy_printout_generator.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_mark.h"

namespace {

constexpr int kPhotoWidth = 3000;
constexpr int kPhotoHeight = 4200;
constexpr int kMarks = 300;
// 21 x 29.7 cm at 300 dpi, the id of the first chosen view with close-ups.
constexpr const char* kEntryName = "Pictures/view_21_29.7_10_1.png";
constexpr int kOutputWidth = 2480;
constexpr int kOutputHeight = 3508;

[[noreturn]] void fail() {
  std::fprintf(stderr, "%s\n", vel_error_get());
  std::exit(1);
}

struct Scene : BenchViewScene {
  VelLegacyPrintoutGeneratorParams params;

  Scene()
      : BenchViewScene({.photo_width = kPhotoWidth,
                        .photo_height = kPhotoHeight,
                        .marks = kMarks,
                        .margin = 150,
                        .span_x = 2700,
                        .span_y = 3900,
                        .radius_x = 100,
                        .radius_y = 70,
                        .label_above = 90,
                        .closeup_x = 300,
                        .closeup_step = 900,
                        .closeup_y = 3000,
                        .closeup_width = 700,
                        .closeup_height = 800}) {
    params.object_file = file.get();
    params.report_type = type;
    params.report = report;
    params.views = {appearance};
    params.closeups = {nullptr};
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

FILE* sink() {
  static FILE* f = std::fopen("/dev/null", "wb");
  if (f == nullptr) {
    std::perror("/dev/null");
    std::exit(1);
  }
  return f;
}

void BM_LegacyViewImage(benchmark::State& state) {
  for (auto _ : state) {
    if (!vel_legacy_printout_copy_entry_to_file(scene().params, kEntryName, sink())) fail();
  }
}
BENCHMARK(BM_LegacyViewImage)->Unit(benchmark::kMillisecond)->Iterations(3);

// The photo decoded by the same codec, then a buffer of the output size over
// its pixels encoded by the same PNG writer.
void BM_DecodeAndPngEncode(benchmark::State& state) {
  VelImage& image = *scene().file->images.first();
  for (auto _ : state) {
    int width = 0;
    int height = 0;
    VelPixelBuf photo = vel_image_decompress_to_pixels(image, &width, &height);
    if (!photo) fail();
    VelCairoSurfacePtr surface(vel_gfx_create_image_surface_for_data(
        CAIRO_FORMAT_RGB24, kOutputWidth, kOutputHeight,
        reinterpret_cast<unsigned char*>(photo.get()), 4 * width));
    if (!surface || !vel_gfx_write_image_to_png_file(sink(), surface.get())) fail();
  }
}
BENCHMARK(BM_DecodeAndPngEncode)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  if (!vel_app_assets_load_for_drawing()) fail();
  scene();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "Legacy view image / decode and PNG-encode", "BM_LegacyViewImage",
                        "BM_DecodeAndPngEncode", 1.5);
  benchmark::Shutdown();
  vel_app_assets_clean_up();
  return 0;
}
