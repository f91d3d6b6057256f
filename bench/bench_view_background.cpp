// Filling a 1600 x 1000 area over a 6000 x 4000 photo at zoom 1, against
// cairo painting the same part of the photo from a surface over the same
// pixels, as a ratio in one run. Each fill makes, uses and frees a background
// record, as every drawing of a view does. Also reports how much the resident
// size grows over 100 fills: the photo is wrapped, never copied.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/raii.h"
#include "toolkit/gfx_background.h"

namespace {

constexpr int kPhotoWidth = 6000;
constexpr int kPhotoHeight = 4000;
constexpr int kAreaWidth = 1600;
constexpr int kAreaHeight = 1000;
constexpr int kSides = 40, kFrame = 20, kMount = 20;
constexpr int kBand = kSides + kFrame + kMount;
constexpr int kViewWidth = kPhotoWidth + 2 * kBand;
constexpr int kViewHeight = kPhotoHeight + 2 * kBand;
// Where the area shows the view: inside the photo.
constexpr int kOriginX = 2100;
constexpr int kOriginY = 1300;

const std::vector<uint32_t>& photo() {
  static const std::vector<uint32_t> pixels = [] {
    std::vector<uint32_t> p(static_cast<size_t>(kPhotoWidth) * kPhotoHeight);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint32_t>(i * 2654435761u) & 0xffffff;
    return p;
  }();
  return pixels;
}

struct Target {
  VelCairoSurfacePtr surface{
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kAreaWidth, kAreaHeight)};
  VelCairoPtr cr{cairo_create(surface.get())};
};

void fill_once(cairo_t* cr) {
  auto bg = vel_gfx_background_init(0, 0, kAreaWidth, kAreaHeight, kOriginX, kOriginY, kViewWidth,
                                    kViewHeight, kViewWidth, kViewHeight, photo().data(), kSides,
                                    kFrame, kMount, VEL_BACKGROUND_STYLE_NORMAL, 1);
  cairo_rectangle(cr, 0, 0, kAreaWidth, kAreaHeight);
  vel_gfx_background_fill(cr, *bg, false);
}

void BM_BackgroundFill(benchmark::State& state) {
  Target t;
  fill_once(t.cr.get());  // the target's pages, outside the timing
  for (auto _ : state) {
    fill_once(t.cr.get());
    cairo_surface_flush(t.surface.get());
  }
}
BENCHMARK(BM_BackgroundFill)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_CairoPaintSubRectangle(benchmark::State& state) {
  Target t;
  auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(photo().data()));
  VelCairoSurfacePtr source(cairo_image_surface_create_for_data(
      data, CAIRO_FORMAT_RGB24, kPhotoWidth, kPhotoHeight, kPhotoWidth * 4));
  const int sx = kOriginX - kBand;
  const int sy = kOriginY - kBand;
  cairo_set_source_surface(t.cr.get(), source.get(), -sx, -sy);
  cairo_paint(t.cr.get());
  for (auto _ : state) {
    cairo_set_source_surface(t.cr.get(), source.get(), -sx, -sy);
    cairo_rectangle(t.cr.get(), 0, 0, kAreaWidth, kAreaHeight);
    cairo_fill(t.cr.get());
    cairo_surface_flush(t.surface.get());
  }
  cairo_set_source_rgb(t.cr.get(), 0, 0, 0);
}
BENCHMARK(BM_CairoPaintSubRectangle)->Unit(benchmark::kMillisecond)->Iterations(100);

long rss_kib() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) {
      value = std::strtol(line + 6, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  photo();
  {
    // One fill first, so that the target and cairo's own caches exist.
    Target t;
    fill_once(t.cr.get());
    const long before = rss_kib();
    for (int i = 0; i < 100; ++i) fill_once(t.cr.get());
    const long after = rss_kib();
    vel_bench_print_target("Resident size growth over 100 fills, KiB",
                           static_cast<double>(after - before), 1024);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_BackgroundFill");
  auto b = reporter.times.find("BM_CairoPaintSubRectangle");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0) {
    vel_bench_print_target("Background fill / cairo paint of the same pixels",
                           a->second / b->second, 1.5);
  }
  benchmark::Shutdown();
  return 0;
}
