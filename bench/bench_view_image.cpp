// Printout view images. A 6000 x 4000 baseline JPEG photo with 200 marks,
// rendered for a 500 x 350 point box at 300 dpi and encoded as JPEG data,
// against libjpeg alone decoding the same JPEG at a scale that covers the
// output and encoding an image of the output size, as a ratio in one run; the peak memory of one
// image against the decoded photo plus the output; and the resident size over 100 images of an A4
// box at 600 dpi in sequence, which must not creep.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/jpeg_scale_floor.h"
#include "bench/ratio_reporter.h"
#include "bench/view_scene.h"
#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/view.h"
#include "tests/toolkit/view_image_config.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_pattern.h"
#include "toolkit/gfx_view_image.h"

namespace {

constexpr int kPhotoWidth = 6000;
constexpr int kPhotoHeight = 4000;
constexpr int kMarks = 200;
constexpr double kBoxWidth = 500;
constexpr double kBoxHeight = 350;
constexpr int kResolution = 300;
constexpr int kQuality = 95;
// What the fitting makes of the box: margin 3, the width decides.
constexpr int kOutputWidth = 2083;
constexpr int kOutputHeight = 1391;

struct Scene : BenchViewScene {
  Scene()
      : BenchViewScene({.photo_width = kPhotoWidth,
                        .photo_height = kPhotoHeight,
                        .marks = kMarks,
                        .margin = 200,
                        .span_x = 5600,
                        .span_y = 3600,
                        .radius_x = 150,
                        .radius_y = 100,
                        .label_above = 120,
                        .closeup_x = 500,
                        .closeup_step = 1800,
                        .closeup_y = 2600,
                        .closeup_width = 900,
                        .closeup_height = 700}) {}

  VelGfxViewImageConfig config(double width, double height, int resolution) const {
    return vel_test::view_image_config(file.get(), type, report, appearance, width, height,
                                       resolution);
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// One printout image with its JPEG data, as a PDF page asks for it.
size_t make_view_image(double width, double height, int resolution) {
  std::unique_ptr<VelGfxViewImage> image =
      vel_gfx_view_create_image(scene().config(width, height, resolution));
  if (!image || !vel_gfx_view_generate_jpeg_data(*image, kQuality)) {
    std::fprintf(stderr, "%s\n", vel_error_get());
    std::exit(1);
  }
  unsigned long length = 0;
  vel_gfx_view_get_jpeg_data(*image, &length);
  return length;
}

void BM_ViewImageWithJpegData(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(make_view_image(kBoxWidth, kBoxHeight, kResolution));
}
BENCHMARK(BM_ViewImageWithJpegData)->Unit(benchmark::kMillisecond)->Iterations(3);

// libjpeg alone: the photo decoded at the scale covering the output size
// that decodes fastest (the image itself decodes at 1/2 here) to 32-bit
// pixels in a buffer of the pixel allocator, scaled to the output size by
// cairo's fast filter into another, and that encoded at the same quality.
void BM_LibjpegDecodeAndEncode(benchmark::State& state) {
  const std::string& jpeg = scene().jpeg;
  static const int scale_num =
      vel_bench_fastest_covering_jpeg_scale(jpeg, kOutputWidth, kOutputHeight);
  state.counters["scale_num"] = scale_num;
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr derr;
    d.err = jpeg_std_error(&derr);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGRX;
    d.scale_num = static_cast<unsigned>(scale_num);
    d.scale_denom = 8;
    jpeg_start_decompress(&d);
    // The same allocator as the codecs, so that both sides pay alike for pages.
    VelPixelBuf photo =
        vel_pixelbuf_try_alloc(static_cast<int>(d.output_width), static_cast<int>(d.output_height));
    while (d.output_scanline < d.output_height) {
      JSAMPROW row =
          reinterpret_cast<JSAMPROW>(photo.get() + size_t{d.output_scanline} * d.output_width);
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    VelPixelBuf output = vel_pixelbuf_try_alloc(kOutputWidth, kOutputHeight);
    if (!photo || !output ||
        !vel_bench_scale_photo(photo.get(), static_cast<int>(d.output_width),
                               static_cast<int>(d.output_height), output.get(), kOutputWidth,
                               kOutputHeight)) {
      state.SkipWithError("scaling failed");
      return;
    }
    photo.reset();

    jpeg_compress_struct c;
    jpeg_error_mgr cerr;
    c.err = jpeg_std_error(&cerr);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long out_length = 0;
    jpeg_mem_dest(&c, &out, &out_length);
    c.image_width = kOutputWidth;
    c.image_height = kOutputHeight;
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kQuality, TRUE);
    c.optimize_coding = TRUE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW rows[16];
      for (size_t i = 0; i < 16; ++i) {
        const size_t y = std::min<size_t>(c.next_scanline + i, c.image_height - 1);
        rows[i] = reinterpret_cast<JSAMPROW>(output.get() + y * kOutputWidth);
      }
      jpeg_write_scanlines(&c, rows, std::min<JDIMENSION>(16, c.image_height - c.next_scanline));
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    benchmark::DoNotOptimize(out_length);
    std::free(out);
  }
}
BENCHMARK(BM_LibjpegDecodeAndEncode)->Unit(benchmark::kMillisecond)->Iterations(3);

// Starts the peak resident size afresh from the current one.
bool reset_peak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// Over the resident size before the first image, so that fonts and caches
// loaded on the way count too.
void report_peak_memory() {
  const long before = vel_bench_status_kib("VmRSS:");
  if (!reset_peak()) {
    std::printf("Peak memory: not measurable here\n");
    return;
  }
  make_view_image(kBoxWidth, kBoxHeight, kResolution);
  const long peak = vel_bench_status_kib("VmHWM:");
  const double budget_kib =
      (4.0 * kPhotoWidth * kPhotoHeight + 4.0 * kOutputWidth * kOutputHeight) / 1024;
  std::printf("Peak memory of one image: %ld KiB over %ld KiB before\n", peak - before, before);
  vel_bench_print_target("Peak memory of one image / (decoded photo + output)",
                         (peak - before) / budget_kib, 1.2);
}

void report_resident_size_over_a4_images() {
  // A4 in points at 600 dpi: 4961 x 3310 pixels for this photo.
  constexpr double kA4Width = 595.2756;
  constexpr double kA4Height = 841.8898;
  make_view_image(kA4Width, kA4Height, 600);
  const long first = vel_bench_status_kib("VmRSS:");
  make_view_image(kA4Width, kA4Height, 600);
  const long second = vel_bench_status_kib("VmRSS:");
  for (int i = 2; i < 100; ++i) make_view_image(kA4Width, kA4Height, 600);
  const long last = vel_bench_status_kib("VmRSS:");
  std::printf(
      "Resident size after 100 A4 images at 600 dpi: %ld KiB, after the first %ld KiB: %+.2f %%"
      " (target within 5 %%: %s); after the second %ld KiB: %+.2f %%\n",
      last, first, 100.0 * (last - first) / first,
      std::abs(100.0 * (last - first) / first) <= 5 ? "met" : "missed", second,
      100.0 * (last - second) / second);
}

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  if (!vel_app_assets_load_for_drawing()) {
    std::fprintf(stderr, "%s\n", vel_error_get());
    return 1;
  }
  scene();
  report_peak_memory();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "View image with JPEG data / libjpeg decode and encode",
                        "BM_ViewImageWithJpegData", "BM_LibjpegDecodeAndEncode", 1.5);
  report_resident_size_over_a4_images();
  benchmark::Shutdown();
  vel_app_assets_clean_up();
  return 0;
}
