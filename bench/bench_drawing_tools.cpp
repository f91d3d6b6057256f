// The freehand tool under a long drag: the time per motion event late in a
// 10,000-event stroke against the first hundred, and drawing its overlay of
// 5,000 kept points against stroking the same points with plain cairo.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/image.h"
#include "core/raii.h"
#include "core/view.h"
#include "editor/drawing_tools.h"
#include "editor/editor_context.h"
#include "editor/view_painter.h"
#include "toolkit/gfx_mark.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each stroke is one press and 9,999 moves: the first side times moves 1 to 100, the late side
// moves 101 to 9,999, that is 9,899 events.
constexpr int kEvents = 10000;
constexpr int kFirst = 100;
// BM_DrawOverlay skips with an error unless the figure in progress keeps exactly this many points,
// so that both overlay benchmarks stroke the same points.
constexpr int kOverlayPoints = 5000;

// Scale 1 and no scroll make the tool's view coordinates equal the event coordinates; picks find
// nothing and the notification hooks are empty, so no redraw or history work is added to the timed
// events.
class BenchCanvas : public ToolCanvas {
 public:
  // 4,000 pixels square holds the whole wavy stroke: x stays under 3,910 and y under 2,450 for
  // 10,000 events.
  BenchCanvas() {
    image_->width = 4000;
    image_->height = 4000;
    view_->image = image_.get();
  }
  // The view holds a plain pointer to image_, which this object owns; clearing it keeps the view
  // from referring to the image while the members are destroyed.
  ~BenchCanvas() override { view_->image = nullptr; }
  double get_scale() const override { return 1; }
  double get_scroll_x() const override { return 0; }
  double get_scroll_y() const override { return 0; }
  const VelView& get_view() const override { return *view_; }
  VelMarkAppearance* get_edited_mark_appearance() override { return appearance_.get(); }
  VelCloseup* get_edited_closeup() override { return nullptr; }
  VelPoint* pick_point_in_figure(const VelFigure&, double, double) override { return nullptr; }
  MarkHit pick_in_edited_mark(double, double, double, double) override { return {}; }
  void notify_view_contents_changed() override {}
  void tool_needs_redrawing() override {}
  void update_history_buttons() override {}

 private:
  // Declared before view_ and used by the constructor together with it.
  std::unique_ptr<VelImage> image_ = std::make_unique<VelImage>();
  std::unique_ptr<VelView> view_ = vel_view_new();
  std::unique_ptr<VelMarkAppearance> appearance_ = vel_mark_appearance_new(nullptr);
};

// A wavy stroke across a large view, 3 pixels per event, so that thinning
// keeps some points and drops others all the way.
void wavy(int i, double& x, double& y) {
  // x wraps every 1,300 events and y then drops 300 pixels: i = 1300 gives x = 10 + 3900 % 3900 =
  // 10 and a base y of 500.
  x = 10 + (i * 3) % 3900;
  y = 200 + 150 * std::sin(i * 0.05) + 300 * ((i * 3) / 3900);
}

// A spiral with steps of 12 pixels that turns slowly: every point is kept.
std::vector<std::pair<double, double>> kept_points() {
  std::vector<std::pair<double, double>> points;
  double angle = 0;
  for (int i = 0; i < kOverlayPoints; ++i) {
    // The angle step is 12 / radius, so successive points lie about 12 pixels apart along the arc;
    // the radius runs from 40 to about 440 around (500, 500), inside the 1,000-pixel surface.
    const double radius = 40 + i * 0.08;
    points.emplace_back(500 + radius * std::cos(angle), 500 + radius * std::sin(angle));
    angle += 12 / radius;
  }
  return points;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both benchmarks run the whole stroke on a fresh tool each iteration, so the tool is in the same
// state, and report the per-event time of only the side time_first picks.
void drag(benchmark::State& state, bool time_first) {
  EditorContext context;
  DrawingChoices choices;
  BenchCanvas canvas;
  for (auto _ : state) {
    auto tool = freehand_tool_new(context, choices, canvas, 0);
    double x = 0;
    double y = 0;
    wavy(0, x, y);
    tool->mouse_down(*tool, x, y, x, y);
    // Started after mouse_down, so the press is in neither side.
    auto start = Clock::now();
    for (int i = 1; i <= kFirst; ++i) {
      wavy(i, x, y);
      tool->mouse_move(*tool, x, y, x, y, 1);
    }
    double first = seconds_since(start);
    start = Clock::now();
    for (int i = kFirst + 1; i < kEvents; ++i) {
      wavy(i, x, y);
      tool->mouse_move(*tool, x, y, x, y, 1);
    }
    const double rest = seconds_since(start);
    // Per event, so that the two sides compare.
    state.SetIterationTime(time_first ? first / kFirst : rest / (kEvents - kFirst - 1));
    benchmark::DoNotOptimize(figure_tool_get_figure_in_progress(*tool));
  }
}

void BM_FirstHundredEvents(benchmark::State& state) {
  drag(state, true);
}

void BM_LaterEvents(benchmark::State& state) {
  drag(state, false);
}

// Member order matters: context, choices and canvas must exist before tool's initializer takes
// them, and surface before cr.
struct Overlay {
  EditorContext context;
  DrawingChoices choices;
  BenchCanvas canvas;
  std::unique_ptr<ToolRecord> tool = freehand_tool_new(context, choices, canvas, 0);
  VelCairoSurfacePtr surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 1000)};
  VelCairoPtr cr{cairo_create(surface.get())};

  // The spiral goes in as a drag with no mouse_up, so it stays the tool's figure in progress for
  // drawing.
  Overlay() {
    const std::vector<std::pair<double, double>> points = kept_points();
    tool->mouse_down(*tool, points[0].first, points[0].second, 0, 0);
    for (size_t i = 1; i < points.size(); ++i)
      tool->mouse_move(*tool, points[i].first, points[i].second, 0, 0, 1);
  }
};

// Built once; main calls this before the run, so neither overlay benchmark times the 5,000-event
// drag.
Overlay& overlay() {
  static Overlay o;
  return o;
}

void BM_DrawOverlay(benchmark::State& state) {
  Overlay& o = overlay();
  if (figure_tool_get_figure_in_progress(*o.tool)->points.count() != kOverlayPoints)
    state.SkipWithError(
        ("points were dropped: " +
         std::to_string(figure_tool_get_figure_in_progress(*o.tool)->points.count()))
            .c_str());
  for (auto _ : state) {
    const auto start = Clock::now();
    o.tool->draw(*o.tool, o.cr.get(), 0, 0, 1, 20);
    // Flushing inside the timed span makes pending drawing on the image surface count toward this
    // iteration.
    cairo_surface_flush(o.surface.get());
    state.SetIterationTime(seconds_since(start));
  }
}

// The reference: the same figure's points as one path with bevel joins at the painter's line
// width, between save and restore so that the shared cr keeps no state between iterations.
void BM_PlainStroke(benchmark::State& state) {
  Overlay& o = overlay();
  const VelFigure& figure = *figure_tool_get_figure_in_progress(*o.tool);
  for (auto _ : state) {
    const auto start = Clock::now();
    cairo_t* cr = o.cr.get();
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_set_line_width(cr, vel_gfx_get_line_width(kViewPainterResolution));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
    bool first = true;
    for (const VelPoint* p : figure.points) {
      if (first) {
        cairo_move_to(cr, p->x, p->y);
      } else {
        cairo_line_to(cr, p->x, p->y);
      }
      first = false;
    }
    cairo_stroke(cr);
    cairo_restore(cr);
    cairo_surface_flush(o.surface.get());
    state.SetIterationTime(seconds_since(start));
  }
}

// Manual times with 20 fixed iterations; each drag iteration replays the full 10,000-event stroke.
BENCHMARK(BM_FirstHundredEvents)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LaterEvents)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawOverlay)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainStroke)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 5);
  overlay();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Late events may cost at most 1.5 times an early one per event.
  vel_bench_print_ratio(reporter, "freehand: per event late in the stroke / in the first hundred",
                        "BM_LaterEvents", "BM_FirstHundredEvents", 1.5);
  vel_bench_print_ratio(reporter, "freehand overlay / plain cairo stroke, 5,000 points",
                        "BM_DrawOverlay", "BM_PlainStroke", 3);
  benchmark::Shutdown();
  return 0;
}
