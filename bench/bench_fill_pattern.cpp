// 10,000 patterned figures, each making and dropping its own pattern as the
// mark drawing does, against the same fills with one pattern made once, as a
// ratio in one run. Figures are closed polygons about 60 x 40 pixels spread
// over a 1600 x 1000 surface at 120 dpi.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/raii.h"
#include "toolkit/gfx_pattern.h"

namespace {

constexpr int kFigures = 10000;
constexpr int kResolution = 120;

struct Target {
  VelCairoSurfacePtr surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1600, 1000)};
  VelCairoPtr cr{cairo_create(surface.get())};
};

void figure_path(cairo_t* cr, int i) {
  const double cx = 40 + (i * 37) % 1520;
  const double cy = 30 + (i * 53) % 940;
  for (int k = 0; k < 12; ++k) {
    const double a = k * (2 * M_PI / 12);
    const double r = 1 + 0.15 * ((k + i) % 3);
    const double x = cx + 30 * r * std::cos(a);
    const double y = cy + 20 * r * std::sin(a);
    if (k == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  cairo_close_path(cr);
}

void BM_PatternPerFigure(benchmark::State& state) {
  const int pattern = static_cast<int>(state.range(0));
  const int density = static_cast<int>(state.range(1));
  Target t;
  for (auto _ : state) {
    for (int i = 0; i < kFigures; ++i) {
      VelCairoPatternPtr p(vel_gfx_pattern_create(pattern, density, 0x2040a0, kResolution, 0.8));
      cairo_set_source(t.cr.get(), p.get());
      figure_path(t.cr.get(), i);
      cairo_fill(t.cr.get());
    }
    cairo_surface_flush(t.surface.get());
  }
}

void BM_PatternMadeOnce(benchmark::State& state) {
  const int pattern = static_cast<int>(state.range(0));
  const int density = static_cast<int>(state.range(1));
  Target t;
  VelCairoPatternPtr p(vel_gfx_pattern_create(pattern, density, 0x2040a0, kResolution, 0.8));
  for (auto _ : state) {
    for (int i = 0; i < kFigures; ++i) {
      cairo_set_source(t.cr.get(), p.get());
      figure_path(t.cr.get(), i);
      cairo_fill(t.cr.get());
    }
    cairo_surface_flush(t.surface.get());
  }
}

// Hatch, horizontal lines, dots, and symbol tiles in the densest and the
// largest form.
#define PATTERN_ARGS ->Args({2, 0})->Args({3, 1})->Args({5, 2})->Args({7, 1})->Args({11, 0})
BENCHMARK(BM_PatternPerFigure) PATTERN_ARGS->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternMadeOnce) PATTERN_ARGS->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* args : {"2/0", "3/1", "5/2", "7/1", "11/0"}) {
    auto a = reporter.by_full_name.find(std::string("BM_PatternPerFigure/") + args);
    auto b = reporter.by_full_name.find(std::string("BM_PatternMadeOnce/") + args);
    if (a == reporter.by_full_name.end() || b == reporter.by_full_name.end() || b->second <= 0) {
      continue;
    }
    const std::string what =
        std::string("Pattern/density ") + args + ", made per figure / made once";
    vel_bench_print_target(what.c_str(), a->second / b->second, 2);
  }
  benchmark::Shutdown();
  return 0;
}
