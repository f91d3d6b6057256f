// An 8000 x 8000 PNG logo in the layout editor: decoding it through the
// editor's reader against libpng alone, and redrawing the 300 x 200 logo
// display once it has drawn the logo a first time. Prints the ratio and the
// redraw time. Needs an X display (xvfb-run) for the display widget.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/raii.h"
#include "managers/layouts/layout_document.h"
#include "managers/layouts/layout_widgets.h"

namespace {

constexpr int kSide = 8000;

std::vector<uint8_t> g_png;

// An opaque picture that compresses like a real logo does not: gradients
// in every channel.
std::vector<uint8_t> make_png() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kSide;
  image.height = kSide;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 3);
  for (int y = 0; y < kSide; ++y) {
    uint8_t* row = pixels.data() + static_cast<size_t>(y) * kSide * 3;
    for (int x = 0; x < kSide; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 7 + y);
      row[3 * x + 1] = static_cast<uint8_t>(y * 3);
      row[3 * x + 2] = static_cast<uint8_t>((x ^ y) & 0xff);
    }
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) {
    return {};
  }
  bytes.resize(size);
  return bytes;
}

void BM_DecodeLogo(benchmark::State& state) {
  for (auto _ : state) {
    VelFileType type = VEL_FILE_TYPE_SVG;
    VelGfxImagePtr image = layouts_manager::decode_logo(g_png.data(), g_png.size(), type);
    if (!image) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(image.get());
  }
}

// The references: libpng's own reader into a buffer of the same size, a
// new one every time as a decoder hands out a new picture, and one made and
// touched once, which leaves out the cost of fresh memory altogether.
void read_with_libpng(benchmark::State& state, uint8_t* pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, g_png.data(), g_png.size())) {
    state.SkipWithError("libpng failed");
    return;
  }
  image.format = PNG_FORMAT_BGRA;
  png_image_finish_read(&image, nullptr, pixels, 0, nullptr);
  benchmark::DoNotOptimize(pixels);
}

constexpr size_t kBytes = static_cast<size_t>(kSide) * kSide * 4;

void BM_LibpngNewBuffer(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<uint8_t, decltype(&std::free)> pixels(
        static_cast<uint8_t*>(std::malloc(kBytes)), &std::free);
    read_with_libpng(state, pixels.get());
  }
}

void BM_LibpngReusedBuffer(benchmark::State& state) {
  std::vector<uint8_t> pixels(kBytes);
  for (auto _ : state) read_with_libpng(state, pixels.data());
}

void BM_DisplayRedraw(benchmark::State& state) {
  VelFileType type = VEL_FILE_TYPE_SVG;
  VelGfxImagePtr image = layouts_manager::decode_logo(g_png.data(), g_png.size(), type);
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* display = layouts_manager::image_display_new();
  gtk_widget_set_size_request(display, 300, 200);
  gtk_container_add(GTK_CONTAINER(window), display);
  gtk_widget_show_all(window);
  layouts_manager::image_display_set_image(LAYOUTS_IMAGE_DISPLAY(display), image.get());
  VelCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 300, 200));
  VelCairoPtr cr(cairo_create(surface.get()));
  // The first drawing scales the logo; the ones timed reuse that copy.
  gtk_widget_draw(display, cr.get());
  for (auto _ : state) {
    gtk_widget_draw(display, cr.get());
    cairo_surface_flush(surface.get());
  }
  gtk_widget_destroy(window);
}

BENCHMARK(BM_DecodeLogo)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LibpngNewBuffer)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LibpngReusedBuffer)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DisplayRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no X display: run under xvfb-run\n");
    return 1;
  }
  g_png = make_png();
  if (g_png.empty()) {
    std::fprintf(stderr, "making the PNG failed\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "PNG logo decode / libpng alone into a new buffer",
                        "BM_DecodeLogo", "BM_LibpngNewBuffer", 1.3);
  vel_bench_print_ratio(reporter, "PNG logo decode / libpng alone into a reused buffer",
                        "BM_DecodeLogo", "BM_LibpngReusedBuffer", 1.3);
  const auto redraw = reporter.times.find("BM_DisplayRedraw");
  if (redraw != reporter.times.end()) {
    vel_bench_print_target("300 x 200 display redraw after the first, ms", redraw->second, 5);
  }
  benchmark::Shutdown();
  return 0;
}
