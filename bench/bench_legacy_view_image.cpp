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

struct Scene {
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  VelReportType* type = nullptr;
  VelReport* report = nullptr;
  VelViewAppearance* appearance = nullptr;
  VelLegacyPrintoutGeneratorParams params;

  Scene() {
    std::vector<uint32_t> pixels(static_cast<size_t>(kPhotoWidth) * kPhotoHeight);
    for (int y = 0; y < kPhotoHeight; ++y) {
      for (int x = 0; x < kPhotoWidth; ++x) {
        const uint32_t r = static_cast<uint32_t>(x * 255 / kPhotoWidth);
        const uint32_t g = static_cast<uint32_t>(y * 255 / kPhotoHeight);
        const uint32_t b = 96 + static_cast<uint32_t>(((x ^ y) * 7) & 63);
        pixels[static_cast<size_t>(y) * kPhotoWidth + x] = r << 16 | g << 8 | b;
      }
    }
    size_t length = 0;
    VelGPtr<uint8_t> bytes =
        vel_jpeg_compress_to_memory(pixels.data(), kPhotoWidth, kPhotoHeight, 90, &length);
    if (!bytes) fail();
    FILE* f = std::tmpfile();
    std::fwrite(bytes.get(), 1, length, f);
    std::fflush(f);
    VelImage* image = file->images.append(
        vel_image_new(f, static_cast<uint32_t>(length), kPhotoWidth, kPhotoHeight));

    VelLangstr name;
    name.translations.push_back({"en", "Survey"});
    type = file->report_types.append(vel_report_type_new(name));
    auto v = vel_view_new();
    v->image = image;
    VelView* view = type->views.append(std::move(v));
    report = type->reports.append(vel_report_new());
    appearance = report->view_appearances.append(vel_view_appearance_new(view));
    for (int i = 0; i < kMarks; ++i) add_mark(*view, i);
    for (int i = 0; i < 3; ++i) {
      auto c = vel_closeup_new();
      c->number = static_cast<uint32_t>(kMarks + 1 + i);
      c->x = 300 + i * 900;
      c->y = 3000;
      c->width = 700;
      c->height = 800;
      appearance->closeups.append(std::move(c));
    }
    params.object_file = file.get();
    params.report_type = type;
    params.report = report;
    params.views = {appearance};
    params.closeups = {nullptr};
  }

  // Rectangles, ellipses, polygons and curves of every fill, with labels.
  void add_mark(VelView& view, int i) {
    auto m = vel_mark_new();
    m->number = i + 1;
    VelMark* mark = view.marks.append(std::move(m));
    auto a = vel_mark_appearance_new(mark);
    a->colour = 0x204080u * static_cast<uint32_t>(1 + i % 5);
    const double cx = 150 + (i * 397) % 2700;
    const double cy = 150 + (i * 613) % 3900;
    a->id_shown = true;
    a->id_x = cx;
    a->id_y = cy - 90;
    auto f = vel_figure_new();
    f->kind = static_cast<uint32_t>(i % 4);
    f->pattern = static_cast<uint32_t>(i % 3);
    f->line_type = static_cast<uint32_t>(i % 2);
    f->closed = true;
    const int points = f->kind == VEL_FIGURE_KIND_CURVE ? 30 : f->kind == 3 ? 6 : 2;
    for (int k = 0; k < points; ++k) {
      const double t = k * (2 * M_PI / points);
      vel_figure_add_point(
          *f, points == 2 ? vel_point_new(cx + (k == 0 ? -100 : 100), cy + (k == 0 ? -70 : 70))
                          : vel_point_new(cx + 100 * std::cos(t), cy + 70 * std::sin(t)));
    }
    vel_mark_appearance_add_figure(*a, std::move(f));
    appearance->mark_appearances.append(std::move(a));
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
