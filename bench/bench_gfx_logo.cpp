// The printout logo drawn with alpha 0.5 on 200 pages, through the image
// interface, against drawing a recording-surface copy made once beforehand.
// A third run renders a new copy for every draw, the cost the image's cached
// copy saves. Prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/ratio_reporter.h"
#include "core/raii.h"
#include "toolkit/gfx_image.h"
#include "toolkit/resources.h"

namespace {

// Each timed iteration draws the logo this many times on one page, so one iteration's time covers
// 200 draws.
constexpr int kPages = 200;

// A 560 x 140 ARGB32 image surface with a cairo context on it; every draw of a benchmark lands on
// the same surface, which is never cleared.
struct Page {
  // The logo box of a printout header at 150 dpi.
  Page()
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 560, 140)),
        cr(cairo_create(surface.get())) {}
  // Declared before cr on purpose: members are built in declaration order, and cr is created from
  // surface.get().
  VelCairoSurfacePtr surface;
  VelCairoPtr cr;
};

// On failure the message goes to stderr and the empty pointer is returned as it is.
VelGfxImagePtr load_logo() {
  VelGfxImagePtr logo = vel_resources_load_image("logo.svg", VEL_FILE_TYPE_SVG, false);
  if (!logo) std::fprintf(stderr, "loading the logo failed\n");
  return logo;
}

void BM_LogoWithAlpha(benchmark::State& state) {
  VelGfxImagePtr logo = load_logo();
  Page page;
  for (auto _ : state) {
    for (int i = 0; i < kPages; ++i) {
      if (!vel_gfx_image_draw_with_alpha(*logo, page.cr.get(), 10, 5, 0.5)) {
        state.SkipWithError("drawing failed");
      }
    }
    // Flushing inside the timed loop makes cairo finish the pending drawing on the surface before
    // the iteration's time stops.
    cairo_surface_flush(page.surface.get());
  }
}

void BM_CachedCopy(benchmark::State& state) {
  VelGfxImagePtr logo = load_logo();
  // The copy is made once, outside the timed loop, so only its draws are timed.
  VelGfxImagePtr copy = vel_gfx_image_clone_to_surface_type(*logo);
  Page page;
  for (auto _ : state) {
    for (int i = 0; i < kPages; ++i) {
      if (!vel_gfx_image_draw_with_alpha(*copy, page.cr.get(), 10, 5, 0.5)) {
        state.SkipWithError("drawing failed");
      }
    }
    cairo_surface_flush(page.surface.get());
  }
}

void BM_CopyPerDraw(benchmark::State& state) {
  VelGfxImagePtr logo = load_logo();
  Page page;
  for (auto _ : state) {
    for (int i = 0; i < kPages; ++i) {
      // Made inside the inner loop and destroyed at the end of each pass, so each of the 200 draws
      // pays for one copy.
      VelGfxImagePtr copy = vel_gfx_image_clone_to_surface_type(*logo);
      if (!copy || !vel_gfx_image_draw_with_alpha(*copy, page.cr.get(), 10, 5, 0.5)) {
        state.SkipWithError("drawing failed");
      }
    }
    cairo_surface_flush(page.surface.get());
  }
}

// Each benchmark runs for at least 2 seconds and reports in milliseconds.
BENCHMARK(BM_LogoWithAlpha)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CachedCopy)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CopyPerDraw)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The logo is loaded from these resources, so a failure here exits with 1 before any benchmark
  // runs.
  if (!vel_resources_open()) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double logo = reporter.times["BM_LogoWithAlpha"];
  double cached = reporter.times["BM_CachedCopy"];
  double per_draw = reporter.times["BM_CopyPerDraw"];
  // The ratios print only when all three times are positive; for example, 3.0 ms against 2.5 ms
  // cached prints 1.200, which is under the limit of 1.5.
  if (logo > 0 && cached > 0 && per_draw > 0) {
    std::printf(
        "logo with alpha 0.5, %d draws: image / cached copy = %.3f (limit 1.5); "
        "a new copy per draw / cached copy = %.3f\n",
        kPages, logo / cached, per_draw / cached);
  }
  // Closed only after every benchmark has finished loading the logo.
  vel_resources_clean_up();
  benchmark::Shutdown();
  return 0;
}
