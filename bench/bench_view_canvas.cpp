// The view canvas at fit on a 1920 x 1080 area: a 6000 x 4000 photo with
// 2,000 marks of 50-point curves. A full repaint (the cached picture dropped)
// against painting the bare photo at that zoom through the same painter
// (target at most 4), and the full repaints counted while only the pointer
// moves over the canvas and its overlay is redrawn (target none). Under X
// (xvfb-run): the canvas lives in an offscreen window.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/platform.h"
#include "core/raii.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "editor/view_canvas.h"
#include "editor/view_painter.h"
#include "toolkit/app_assets.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPhotoWidth = 6000;
constexpr int kPhotoHeight = 4000;
constexpr int kMarks = 2000;
constexpr int kPoints = 50;
constexpr int kAreaWidth = 1920;
constexpr int kAreaHeight = 1080;
// The number of motion events sent while counting repaints.
constexpr int kPointerMoves = 200;

// Builds an object file with one JPEG photo, one report type, one view, one report and its
// appearance with 2000 marks, and puts a canvas showing them in an offscreen window. The
// constructor must run after GTK and the drawing assets are initialized.
struct Scene {
  EditorContext context;
  VelReportType* type = nullptr;
  VelReport* report = nullptr;
  VelViewAppearance* appearance = nullptr;
  GtkWidget* window = nullptr;
  ViewCanvas* canvas = nullptr;
  VelCairoSurfacePtr target;

  Scene() {
    context.object_file = vel_object_file_new();
    VelObjectFile& file = *context.object_file;
    std::vector<uint32_t> pixels(static_cast<size_t>(kPhotoWidth) * kPhotoHeight);
    for (int y = 0; y < kPhotoHeight; ++y) {
      for (int x = 0; x < kPhotoWidth; ++x) {
        // A gradient: red follows x, green follows y, and blue is fixed at 0x60. At x = 3000 the
        // red is 3000 * 255 / 6000 = 127.
        pixels[static_cast<size_t>(y) * kPhotoWidth + x] =
            static_cast<uint32_t>(x * 255 / kPhotoWidth) << 16 |
            static_cast<uint32_t>(y * 255 / kPhotoHeight) << 8 | 0x60;
      }
    }
    size_t length = 0;
    VelGPtr<uint8_t> jpeg =
        vel_jpeg_compress_to_memory(pixels.data(), kPhotoWidth, kPhotoHeight, 90, &length);
    // The JPEG bytes are written to a temporary file and flushed before vel_image_new gets the
    // handle, so the image's data is in the file.
    FILE* f = vel_platform_create_temp_file();
    std::fwrite(jpeg.get(), 1, length, f);
    std::fflush(f);
    VelImage* image = file.images.append(
        vel_image_new(f, static_cast<uint32_t>(length), kPhotoWidth, kPhotoHeight));
    VelLangstr name;
    name.translations.push_back({"en", "Survey"});
    type = file.report_types.append(vel_report_type_new(name));
    auto v = vel_view_new();
    v->image = image;
    VelView* view = type->views.append(std::move(v));
    report = type->reports.append(vel_report_new());
    appearance = report->view_appearances.append(vel_view_appearance_new(view));
    for (int i = 0; i < kMarks; ++i) {
      auto m = vel_mark_new();
      m->number = i + 1;
      VelMark* mark = vel_view_add_mark(*view, std::move(m));
      VelMarkAppearance* a = appearance->mark_appearances.append(vel_mark_appearance_new(mark));
      // Colours cycle through seven multiples of 0x102030, from i % 7 = 0 to 6.
      a->colour = 0x102030u * static_cast<uint32_t>(1 + i % 7);
      a->id_shown = true;
      // Spreads the mark centres over x 300..5699 and y 300..3699, inside the photo. For i = 1 the
      // centre is (697, 913).
      const double cx = 300 + (i * 397) % 5400;
      const double cy = 300 + (i * 613) % 3400;
      a->id_x = cx;
      // The mark's label sits 120 pixels above its centre.
      a->id_y = cy - 120;
      auto figure = vel_figure_new();
      for (int k = 0; k < kPoints; ++k) {
        // 50 points evenly spaced on an ellipse with radii 120 and 90 around the centre.
        const double t = k * (2 * M_PI / kPoints);
        vel_figure_add_point(*figure, vel_point_new(cx + 120 * std::cos(t), cy + 90 * std::sin(t)));
      }
      vel_mark_appearance_add_figure(*a, std::move(figure));
    }

    window = gtk_offscreen_window_new();
    canvas = VIEW_CANVAS(view_canvas_new(context, false, true));
    // The canvas and the target are both 2 pixels larger than the area in each direction.
    gtk_widget_set_size_request(GTK_WIDGET(canvas), kAreaWidth + 2, kAreaHeight + 2);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(canvas));
    gtk_widget_show_all(window);
    while (gtk_events_pending()) gtk_main_iteration();
    view_canvas_set_contents(canvas, type, report, appearance);
    target.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kAreaWidth + 2, kAreaHeight + 2));
  }

  // Each call makes a new cairo context on the same target and draws the whole canvas into it.
  void draw() {
    VelCairoPtr cr(cairo_create(target.get()));
    gtk_widget_draw(GTK_WIDGET(canvas), cr.get());
  }
};

Scene* g_scene = nullptr;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The contents are marked changed before the clock starts. Manual time then covers only the draw,
// which has to repaint from scratch.
void BM_FullRepaint(benchmark::State& state) {
  for (auto _ : state) {
    view_canvas_notify_view_contents_changed(g_scene->canvas);
    const auto start = Clock::now();
    g_scene->draw();
    state.SetIterationTime(seconds_since(start));
  }
}

// The same painter with the marks and close-ups hidden: background and photo.
void BM_BarePhoto(benchmark::State& state) {
  double scale = 0;
  int dw = 0;
  int dh = 0;
  // Fetches the scale and the drawn width and height at fit. The null pointers skip the outputs
  // this benchmark does not use.
  view_canvas_get_scale_and_scroll_values(g_scene->canvas, &scale, &dw, &dh, nullptr, nullptr,
                                          nullptr, nullptr);
  PainterState painter;
  painter.report_type = g_scene->type;
  painter.report = g_scene->report;
  painter.view_appearance = g_scene->appearance;
  // Decompressed once, outside the loop. The reference is released after the loop.
  painter.decoded_image = vel_image_get_decompressed(*g_scene->appearance->view->image);
  painter.display.hide_all_marks = true;
  painter.display.hide_closeups = true;
  VelCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, dw, dh));
  for (auto _ : state) {
    const auto start = Clock::now();
    VelCairoPtr cr(cairo_create(surface.get()));
    // Paints the full dw x dh area from the origin, matching the size the canvas shows.
    view_painter_draw_view(g_scene->context, cr.get(), painter, 0, 0, 0, 0, dw, dh, dw, dh);
    cairo_surface_flush(surface.get());
    state.SetIterationTime(seconds_since(start));
  }
  vel_image_decompressed_unref(painter.decoded_image);
}

// Manual time: the reported time is the sum of the SetIterationTime values over 5 iterations.
BENCHMARK(BM_FullRepaint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePhoto)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Pointer motion as the X server delivers it, each followed by a redraw of
// the widget as a tool's overlay asks for one.
int count_repaints_while_the_pointer_moves() {
  GtkWidget* widget = GTK_WIDGET(g_scene->canvas);
  // A first draw, so that the baseline count already includes the initial paint.
  g_scene->draw();
  const int before = view_canvas_get_view_paint_count_for_testing(g_scene->canvas);
  GdkWindow* window = gtk_widget_get_window(widget);
  for (int i = 0; i < kPointerMoves; ++i) {
    GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
    // The event keeps its own reference to the window, because gdk_event_free releases it.
    event->motion.window = GDK_WINDOW(g_object_ref(window));
    // The % binds before the +, and i * 7 never reaches 1920 here. So x runs from 100 to 100 + 7 *
    // 199 = 1493, and y from 100 to 697.
    event->motion.x = 100 + i * 7 % kAreaWidth;
    event->motion.y = 100 + i * 3 % kAreaHeight;
    gdk_event_set_device(
        event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
    gtk_widget_event(widget, event);
    gdk_event_free(event);
    // After each motion, an overlay redraw is requested and the widget is drawn, as a tool would
    // do.
    view_canvas_tool_needs_redrawing(g_scene->canvas);
    g_scene->draw();
  }
  // The number of full view repaints caused by the moves. The target is 0.
  return view_canvas_get_view_paint_count_for_testing(g_scene->canvas) - before;
}

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 5);
  // Returns false when no display can be opened.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "No display: run under xvfb-run.\n");
    return 1;
  }
  if (!vel_app_assets_load_for_drawing()) {
    std::fprintf(stderr, "%s\n", vel_error_get());
    return 1;
  }
  // The scene lives on main's stack and is built after GTK and the assets. g_scene is valid only
  // until main returns.
  Scene scene;
  g_scene = &scene;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "full repaint / bare photo", "BM_FullRepaint", "BM_BarePhoto", 4);
  const std::string what =
      "full repaints during " + std::to_string(kPointerMoves) + " pointer moves";
  // Counted after the benchmarks, on the same scene.
  vel_bench_print_target(what.c_str(), count_repaints_while_the_pointer_moves(), 0);
  benchmark::Shutdown();
  return 0;
}
