// Opening "Rotation and cropping" on a photo of 100 megapixels until its first
// frame is drawn, against one downscale of the photo to the preview's size,
// as a ratio in one run (target at most 1.5). Under X: xvfb-run.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/cairo_helpers.h"
#include "core/raii.h"
#include "editor/editor_context.h"
#include "editor/rotation_and_cropping_dialog.h"
#include "editor/rotation_geometry.h"
#include "toolkit/window_stack.h"

namespace {

// 10000 × 10000 gives the 100 million pixels.
constexpr int kSide = 10000;

// Built on the first call; main calls it before the run, so filling 400 MB of pixels is never
// timed.
const std::vector<uint32_t>& photo() {
  static const std::vector<uint32_t> pixels = [] {
    std::vector<uint32_t> p(static_cast<size_t>(kSide) * kSide);
    // Fills the photo with a varying pattern; the shift by 8 leaves each pixel's top byte zero.
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint32_t>(i * 2654435761u) >> 8;
    return p;
  }();
  return pixels;
}

// Closes the dialog once it is mapped and the redraws before this idle call
// (which runs below their priority) have drawn it.
gboolean close_when_drawn(gpointer) {
  // Scans all toplevel windows for the dialog by its title; until it is found mapped, the source
  // returns G_SOURCE_CONTINUE, so the idle call repeats.
  GList* windows = gtk_window_list_toplevels();
  bool closed = false;
  for (GList* l = windows; l != nullptr; l = l->next) {
    GtkWidget* window = GTK_WIDGET(l->data);
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(window)), "Rotation and cropping") == 0 &&
        gtk_widget_get_mapped(window)) {
      gtk_widget_destroy(window);
      closed = true;
      break;
    }
  }
  g_list_free(windows);
  return closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

void BM_OpenRotationDialog(benchmark::State& state) {
  // A shown main window pushed on the window stack gives the dialog its context; it is made once,
  // outside the timed loop.
  VelWindowStackPtr stack = vel_window_stack_new();
  GtkWidget* main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  vel_window_stack_push_window(stack.get(), main);
  gtk_widget_show(main);
  EditorContext context;
  context.window_stack = stack.get();
  for (auto _ : state) {
    double angle = 0;
    // The angle and crop start as zero and the whole photo, and are passed in by pointer.
    int32_t x = 0, y = 0, w = kSide, h = kSide;
    // Queued at low priority before the dialog opens, so it runs only after the higher-priority
    // redraws have been handled.
    g_idle_add_full(G_PRIORITY_LOW, close_when_drawn, nullptr, nullptr);
    run_rotation_and_cropping_dialog(context, photo().data(), kSide, kSide, &angle, &x, &y, &w, &h);
  }
  // Clears the context's pointer before the stack it points to is freed.
  context.window_stack = nullptr;
  stack.reset();
  gtk_widget_destroy(main);
}
BENCHMARK(BM_OpenRotationDialog)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DownscaleToPreviewReference(benchmark::State& state) {
  int32_t pw = 0;
  int32_t ph = 0;
  // Asks for the preview size for this photo, so the reference scales to the same target the
  // dialog uses.
  rotation_preview_size(kSide, kSide, 1, &pw, &ph);
  for (auto _ : state) {
    VelCairoSurfacePtr surface(vel_gfx_create_image_surface(CAIRO_FORMAT_RGB24, pw, ph));
    VelCairoPtr cr(vel_gfx_create_drawing_context(surface.get()));
    // Draws the whole 10000 × 10000 source into the pw × ph surface: the single downscale the
    // dialog is compared against.
    if (!vel_gfx_draw_image(cr.get(), photo().data(), kSide, kSide, 0, 0, pw, ph, 0, 0, kSide,
                            kSide, 1.0)) {
      state.SkipWithError("drawing failed");
      return;
    }
    // Drops the drawing context, then flushes, before the surface data is read.
    cr.reset();
    cairo_surface_flush(surface.get());
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface.get()));
  }
}
BENCHMARK(BM_DownscaleToPreviewReference)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // GTK is initialised before any window is made.
  gtk_init(&argc, &argv);
  vel_bench_initialize(&argc, argv);
  photo();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Opening the dialog must take at most 1.5 times one downscale.
  vel_bench_print_ratio(reporter, "open the rotation dialog on 100 megapixels / one downscale",
                        "BM_OpenRotationDialog", "BM_DownscaleToPreviewReference", 1.5);
  benchmark::Shutdown();
  return 0;
}
