// 2,000 marks on a 6000 x 4000 view shown at zoom 0.25 in a 1600 x 1000
// surface: closed 100-point curves with a hatch, an ID label and two text
// tags, drawn with the view's background, against plain cairo fill and stroke
// of the same curves in a solid colour, as a ratio in one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/error.h"
#include "core/object_file.h"
#include "core/raii.h"
#include "core/view.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_background.h"
#include "toolkit/gfx_mark.h"
#include "toolkit/gfx_pattern.h"

namespace {

// Each of the 2,000 marks gets one hatched closed figure, an ID label and two text tags, so one
// timed iteration draws all of them.
constexpr int kMarks = 2000;
constexpr int kPoints = 100;
constexpr int kViewWidth = 6000;
constexpr int kViewHeight = 4000;
// The sides, frame and mount widths are each taken off both edges of the view to size the photo.
constexpr int kSides = 100;
constexpr int kFrame = 50;
constexpr int kMount = 50;
// At this zoom the 6000 x 4000 view comes to 1500 x 1000 on screen, inside the 1600 x 1000
// surface.
constexpr double kZoom = 0.25;
constexpr int kResolution = 120;

// Built once and shared by both benchmarks; marks stays alive beside appearances because each
// appearance is made from a pointer to its mark.
struct Scene {
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  std::vector<std::unique_ptr<VelMark>> marks;
  std::vector<std::unique_ptr<VelMarkAppearance>> appearances;
  // The photo buffer is handed to the background by pointer and kept in the Scene for as long as
  // the background.
  std::vector<uint32_t> photo;
  std::unique_ptr<VelGfxBackground> background;
  double label_size = 0;

  Scene() {
    for (int i = 0; i < kMarks; ++i) {
      auto mark = vel_mark_new();
      mark->number = i + 1;
      auto a = vel_mark_appearance_new(mark.get());
      // i % 7 gives 1 to 7, so there are seven colours; for i = 9 the colour is 3 * 0x102030 =
      // 0x306090.
      a->colour = 0x102030u * static_cast<uint32_t>(1 + i % 7);
      // The index is stepped by a stride modulo the range to spread centres over 300..5699 by
      // 300..3699; for i = 20, cx = 300 + 7940 % 5400 = 2840 and cy = 300 + 12260 % 3400 = 2360.
      const double cx = 300 + (i * 397) % 5400;
      const double cy = 300 + (i * 613) % 3400;
      auto f = vel_figure_new();
      f->closed = true;
      f->pattern = VEL_FILL_PATTERN_HATCH;
      for (int k = 0; k < kPoints; ++k) {
        const double t = k * (2 * M_PI / kPoints);
        // The radius swings by up to 20% three times around the curve, with a phase of i, so the
        // 120 by 90 ellipses differ from mark to mark.
        const double r = 1 + 0.2 * std::sin(3 * t + i);
        vel_figure_add_point(*f,
                             vel_point_new(cx + 120 * r * std::cos(t), cy + 90 * r * std::sin(t)));
      }
      vel_mark_appearance_add_figure(*a, std::move(f));
      a->id_shown = true;
      a->id_x = cx + 150;
      a->id_y = cy - 100;
      for (int t = 0; t < 2; ++t) {
        auto tag = vel_texttag_new();
        tag->text = t == 0 ? "crack" : "loss";
        tag->x = cx - 60 + 120 * t;
        tag->y = cy + 130;
        vel_mark_appearance_add_texttag(*a, std::move(tag));
      }
      marks.push_back(std::move(mark));
      appearances.push_back(std::move(a));
    }
    // With 100, 50 and 50 taken off each side, the photo is 6000 - 400 = 5600 by 4000 - 400 = 3600
    // pixels, 20,160,000 in all.
    const int pw = kViewWidth - 2 * (kSides + kFrame + kMount);
    const int ph = kViewHeight - 2 * (kSides + kFrame + kMount);
    photo.resize(static_cast<size_t>(pw) * ph);
    for (int y = 0; y < ph; ++y) {
      for (int x = 0; x < pw; ++x) {
        // Red grows with x and green with y, from 0 to 254 at the last pixel; blue stays 0x60.
        photo[static_cast<size_t>(y) * pw + x] = (static_cast<uint32_t>(x * 255 / pw) << 16) |
                                                 (static_cast<uint32_t>(y * 255 / ph) << 8) | 0x60;
      }
    }
    const int dw = static_cast<int>(kViewWidth * kZoom);
    const int dh = static_cast<int>(kViewHeight * kZoom);
    // dw and dh, 1500 and 1000 here, go in with the full 6000 x 4000 view size.
    background = vel_gfx_background_init(0, 0, 1600, 1000, 0, 0, dw, dh, kViewWidth, kViewHeight,
                                         photo.data(), kSides, kFrame, kMount,
                                         VEL_BACKGROUND_STYLE_NORMAL, 0);
    // The label size is scaled by the zoom, like the geometry.
    label_size = vel_object_file_get_view_font_size(*file, kViewWidth, kViewHeight) * kZoom;
  }
};

// A function-local static, so the scene is built on the first call, outside any timed loop.
Scene& scene() {
  static Scene s;
  return s;
}

// cr is declared after surface, so it is destroyed first.
struct Target {
  VelCairoSurfacePtr surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1600, 1000)};
  VelCairoPtr cr{cairo_create(surface.get())};
};

void BM_MarkDrawing(benchmark::State& state) {
  Scene& s = scene();
  Target t;
  // The view painter lays the background down before the marks; the marks
  // refill it under their hatches and labels.
  cairo_rectangle(t.cr.get(), 0, 0, 1600, 1000);
  // This fill happens once, before timing starts.
  vel_gfx_background_fill(t.cr.get(), *s.background, false);
  for (auto _ : state) {
    for (auto& a : s.appearances) {
      // Argument 1 passes the background so marks refill it; argument 0 passes null. A failed draw
      // ends the run with the error text.
      if (!vel_gfx_draw_mark(t.cr.get(), *s.file, *a, false, false, false, kZoom, kZoom,
                             s.label_size, 0, 0, kResolution,
                             state.range(0) != 0 ? s.background.get() : nullptr, true)) {
        state.SkipWithError(vel_error_get());
        return;
      }
    }
    // The flush makes cairo finish its pending drawing inside the timed iteration.
    cairo_surface_flush(t.surface.get());
  }
}

void BM_PlainFillAndStroke(benchmark::State& state) {
  Scene& s = scene();
  Target t;
  for (auto _ : state) {
    // The plain side clears to white on each iteration.
    cairo_set_source_rgb(t.cr.get(), 1, 1, 1);
    cairo_paint(t.cr.get());
    cairo_set_line_width(t.cr.get(), 2);
    for (auto& a : s.appearances) {
      cairo_new_path(t.cr.get());
      // Each scene appearance holds exactly one figure, so the first is the whole curve.
      vel_gfx_create_figure_path(t.cr.get(), *a->figures.first(), 0, 0, kZoom, kZoom, kResolution,
                                 false);
      vel_gfx_set_color_rgb(t.cr.get(), a->colour);
      // The fill keeps the path so the stroke can reuse it.
      cairo_fill_preserve(t.cr.get());
      cairo_stroke(t.cr.get());
    }
    cairo_surface_flush(t.surface.get());
  }
}

// Argument 0 leaves the background out, to show what refilling it costs.
BENCHMARK(BM_MarkDrawing)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFillAndStroke)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Drawing needs the app assets, so they load before any benchmark runs; on failure the program
  // exits with 1.
  if (!vel_app_assets_load_for_drawing()) {
    std::fprintf(stderr, "%s\n", vel_error_get());
    return 1;
  }
  vel_bench_initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Names carry the argument suffix, so they must match the registered runs.
  vel_bench_print_ratio(reporter, "Marks with hatch, labels and background / plain fill and stroke",
                        "BM_MarkDrawing/1", "BM_PlainFillAndStroke", 3);
  vel_bench_print_ratio(reporter, "The same without the background / plain fill and stroke",
                        "BM_MarkDrawing/0", "BM_PlainFillAndStroke");
  benchmark::Shutdown();
  vel_app_assets_clean_up();
  return 0;
}
