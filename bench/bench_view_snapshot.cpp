// The view snapshot: a 5000 x 3300 view with 300 marks of every figure kind
// and three close-ups at zoom level 2 (20000 x 13200 pixels), written as JPEG
// through the canvas's banded export, against painting the same view band by
// band plus `cjpeg -quality 100` of a PPM of that size (target at most 1.3),
// and the resident memory one export adds at its peak (target at most
// 128 MB). Under X (xvfb-run): the canvas lives in an offscreen window.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/peak_memory.h"
#include "bench/ratio_reporter.h"
#include "bench/view_scene.h"
#include "bench/temp_folder.h"
#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/raii.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "editor/view_canvas.h"
#include "editor/view_canvas_zoom.h"
#include "editor/view_painter.h"
#include "toolkit/app_assets.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPhotoWidth = 5000;
constexpr int kPhotoHeight = 3300;
constexpr int kMarks = 300;
// Rows per painted band: one band surface is width × 64 × 4 bytes, so at a width of 20000 each
// band takes 5,120,000 bytes however tall the view is.
constexpr int kBandRows = 64;

// Builds the scene from the base's object file, type, report and appearance, shows the canvas
// offscreen at level 2, and reads back the export size into width and height for paint and
// write_ppm.
struct Scene : BenchViewScene {
  EditorContext context;
  GtkWidget* window = nullptr;
  ViewCanvas* canvas = nullptr;
  std::string dir;
  int width = 0;
  int height = 0;

  Scene()
      : BenchViewScene({.photo_width = kPhotoWidth,
                        .photo_height = kPhotoHeight,
                        .marks = kMarks,
                        .margin = 300,
                        .span_x = 4400,
                        .span_y = 2700,
                        .radius_x = 120,
                        .radius_y = 90,
                        .label_above = 120,
                        .closeup_x = 500,
                        .closeup_step = 1500,
                        .closeup_y = 2200,
                        .closeup_width = 800,
                        .closeup_height = 600}) {
    // Every file this scene writes or removes lies inside this folder, so there is no point going
    // on without it.
    dir = vel_bench_temp_folder("vel-bench-snapshot");
    if (dir.empty()) std::abort();
    context.object_file = std::move(file);
    window = gtk_offscreen_window_new();
    canvas = VIEW_CANVAS(view_canvas_new(context, false, true));
    gtk_widget_set_size_request(GTK_WIDGET(canvas), 1200, 800);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(canvas));
    // Pending events are run so the show and the size request take effect before contents are set
    // and zoom is applied.
    gtk_widget_show_all(window);
    while (gtk_events_pending()) gtk_main_iteration();
    view_canvas_set_contents(canvas, type, report, appearance);
    // Level 2: 1:1, then in twice.
    view_canvas_zoom(canvas, VIEW_CANVAS_ZOOM_ONE_TO_ONE);
    view_canvas_zoom(canvas, VIEW_CANVAS_ZOOM_IN);
    view_canvas_zoom(canvas, VIEW_CANVAS_ZOOM_IN);
    double scale = 0;
    // Only the scale and the full view size at this zoom are needed; the other outputs are passed
    // as null.
    view_canvas_get_scale_and_scroll_values(canvas, &scale, &width, &height, nullptr, nullptr,
                                            nullptr, nullptr);
    // One paint decodes the photo, as the screen has before any snapshot.
    VelCairoSurfacePtr screen(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 800));
    VelCairoPtr cr(cairo_create(screen.get()));
    gtk_widget_draw(GTK_WIDGET(canvas), cr.get());
  }
  // The files go before rmdir, which fails on a folder that still holds files. Destroying the
  // window also destroys the canvas it contains.
  ~Scene() {
    std::remove(ppm().c_str());
    std::remove(snapshot().c_str());
    std::remove(cjpeg().c_str());
    rmdir(dir.c_str());
    gtk_widget_destroy(window);
  }
  std::string ppm() const { return dir + "/view.ppm"; }
  std::string snapshot() const { return dir + "/snapshot.jpg"; }
  std::string cjpeg() const { return dir + "/cjpeg.jpg"; }

  // The view as the export paints it, band by band; each band goes to `sink`.
  template <typename Sink>
  void paint(Sink&& sink) {
    // A fresh state on each call; the decoded photo taken here is released by the unref at the
    // end, so a paint holds its reference only while it runs.
    PainterState state;
    state.report_type = type;
    state.report = report;
    state.view_appearance = appearance;
    state.decoded_image = vel_image_get_decompressed(*appearance->view->image);
    // One band surface is reused for all bands rather than one surface per band.
    VelCairoSurfacePtr band(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, kBandRows));
    for (int top = 0; top < height; top += kBandRows) {
      // The last band may be shorter: with a height of 13200, which is 206 × 64 + 16, the last
      // band has 16 rows.
      const int rows = std::min(kBandRows, height - top);
      {
        // The cairo context is scoped so it is destroyed before the flush and before the sink
        // reads the pixels.
        VelCairoPtr cr(cairo_create(band.get()));
        view_painter_draw_view(context, cr.get(), state, 0, 0, 0, top, width, rows, width, height);
      }
      // Cairo requires a flush before the surface's pixel data is read directly.
      cairo_surface_flush(band.get());
      sink(band.get(), rows);
    }
    vel_image_decompressed_unref(state.decoded_image);
  }

  // The painted view as a PPM, for cjpeg to read.
  void write_ppm() {
    FILE* f = std::fopen(ppm().c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    // One row buffer of 3 bytes per pixel, refilled for every row.
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * 3);
    paint([&](cairo_surface_t* band, int rows) {
      const unsigned char* data = cairo_image_surface_get_data(band);
      const int stride = cairo_image_surface_get_stride(band);
      for (int y = 0; y < rows; ++y) {
        // Rows are addressed by the stride, which may be larger than width × 4.
        const auto* line =
            reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
          // RGB24 keeps each pixel in a native 32-bit word with red in bits 16 to 23, green in 8
          // to 15 and blue in 0 to 7. For example, 0x00FF8040 gives the bytes FF, 80, 40.
          rgb[3 * x] = static_cast<unsigned char>(line[x] >> 16);
          rgb[3 * x + 1] = static_cast<unsigned char>(line[x] >> 8);
          rgb[3 * x + 2] = static_cast<unsigned char>(line[x]);
        }
        std::fwrite(rgb.data(), 3, static_cast<size_t>(width), f);
      }
    });
    std::fclose(f);
  }
};

// Set in main before any benchmark runs; the benchmark functions reach the scene only through this
// pointer.
Scene* g_scene = nullptr;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Only the export is timed, by hand. A failed export ends the run with the error text.
void BM_Snapshot(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!view_canvas_export_to_jpeg(g_scene->canvas, g_scene->snapshot().c_str())) {
      state.SkipWithError(vel_error_get());
      return;
    }
    state.SetIterationTime(seconds_since(start));
  }
}

// True only when the spawn succeeds, the child is reaped and it exits normally with status 0.
// posix_spawnp looks the program up on PATH.
bool run_cjpeg() {
  const std::string out = g_scene->cjpeg();
  const std::string in = g_scene->ppm();
  const char* argv[] = {"cjpeg", "-quality", "100", "-outfile", out.c_str(), in.c_str(), nullptr};
  pid_t pid = 0;
  int status = 0;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) == 0 &&
         waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Painting the view alone, then cjpeg of the PPM written from that painting.
void BM_PaintPlusCjpeg(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    // The bands are discarded; cjpeg reads the PPM that main wrote once before the benchmarks.
    g_scene->paint([](cairo_surface_t*, int) {});
    if (!run_cjpeg()) {
      state.SkipWithError("cjpeg failed (libjpeg-turbo-progs installed?)");
      return;
    }
    state.SetIterationTime(seconds_since(start));
  }
}

// Each side runs one iteration and reports the manual time.
BENCHMARK(BM_Snapshot)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPlusCjpeg)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 3);
  // Fails when no display can be opened.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "No display: run under xvfb-run.\n");
    return 1;
  }
  // Assets are loaded before Scene is built, because its constructor already paints the canvas.
  if (!vel_app_assets_load_for_drawing()) {
    std::fprintf(stderr, "%s\n", vel_error_get());
    return 1;
  }
  Scene scene;
  g_scene = &scene;
  std::printf("Snapshot of %d x %d pixels\n", scene.width, scene.height);
  // Must come before the benchmarks, since BM_PaintPlusCjpeg expects the PPM on disk.
  scene.write_ppm();
  // The peak memory of one export is measured here, outside the timed runs.
  vel_bench_report_peak_memory("one snapshot", [] {
    return view_canvas_export_to_jpeg(g_scene->canvas, g_scene->snapshot().c_str());
  });
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints the BM_Snapshot time over the BM_PaintPlusCjpeg time, against a target of 1.3.
  vel_bench_print_ratio(reporter, "snapshot / painting plus cjpeg -quality 100", "BM_Snapshot",
                        "BM_PaintPlusCjpeg", 1.3);
  benchmark::Shutdown();
  // The Scene's destructor then runs on return, removing the files and the folder.
  return 0;
}
