/*
 * Implements the Teleport overview. A second ViewCanvas shows the main canvas's report inside a
 * dropdown panel and carries a TeleporterTool. The tool records the pointer in view pixels and
 * redraws the overlay on each move. A click scrolls the main canvas so that point is centred, then
 * calls `done`, which destroys the panel. The panel's destroy handler detaches the tool and quits
 * a nested main loop, after which teleporter_dropdown_run frees the tool and the loop. The
 * handlers share a DropdownRun that lives on teleporter_dropdown_run's stack.
 */
#include "editor/teleporter.h"

#include <cmath>

#include "core/raii.h"
#include "core/view.h"
#include "editor/display_options.h"
#include "editor/view_painter.h"
#include "toolkit/dropdown_panel.h"
#include "toolkit/gfx_mark.h"

namespace {

struct TeleporterTool : ToolRecord {
  ViewCanvas* overview_canvas = nullptr;
  ViewCanvas* main_canvas = nullptr;
  TeleporterDone done = nullptr;
  gpointer done_data = nullptr;
  // View pixels; x < 0 while the pointer is outside.
  double pointer_x = -1;
  double pointer_y = -1;
};

// Valid only for tools made by teleporter_tool_new, whose records are TeleporterTool objects.
TeleporterTool& teleporter_of(ToolRecord& tool) {
  return static_cast<TeleporterTool&>(tool);
}

ViewCanvasScaleAndScroll main_values(ViewCanvas* canvas) {
  ViewCanvasScaleAndScroll v;
  view_canvas_get_scale_and_scroll_values(canvas, &v.scale, &v.displayed_width, &v.displayed_height,
                                          &v.scroll_x, &v.scroll_y, &v.visible_width,
                                          &v.visible_height);
  return v;
}

// Centres `visible` on the point's displayed position by truncating after adding half, then clamps
// to the displayed extent; 0 is checked last, so content narrower than the visible area gives 0.
// Example: point 400, scale 2, displayed 2000, visible 600 gives 800.5 - 300, which truncates to
// 500; point 950 gives 1600, which is clamped to 1400.
int scroll_on_axis(double point, double scale, int displayed, int visible) {
  int start = static_cast<int>(std::trunc(point * scale + 0.5 - visible / 2));
  if (start > displayed - visible) start = displayed - visible;
  return start < 0 ? 0 : start;
}

void teleporter_mouse_move(ToolRecord& tool, double, double, double view_x, double view_y, double) {
  TeleporterTool& t = teleporter_of(tool);
  t.pointer_x = view_x;
  t.pointer_y = view_y;
  // Only the overview is redrawn; the main canvas is left alone until a click.
  view_canvas_tool_needs_redrawing(t.overview_canvas);
}

void teleporter_mouse_leave(ToolRecord& tool) {
  TeleporterTool& t = teleporter_of(tool);
  // -1 marks the pointer as outside, which makes the overlay darken everything.
  t.pointer_x = -1;
  t.pointer_y = -1;
  view_canvas_tool_needs_redrawing(t.overview_canvas);
}

void teleporter_mouse_down(ToolRecord& tool, double, double, double view_x, double view_y) {
  TeleporterTool& t = teleporter_of(tool);
  int left = 0;
  int top = 0;
  // The click's view point is mapped with the main canvas's current scale and sizes.
  teleporter_compute_scroll(main_values(t.main_canvas), view_x, view_y, &left, &top);
  view_canvas_scroll(t.main_canvas, left, top, false);
  // In the dropdown, `done` is close_panel, so the panel closes after the scroll.
  if (t.done != nullptr) t.done(t.done_data);
}

void teleporter_draw(ToolRecord& tool, cairo_t* cr, double scroll_x, double scroll_y, double scale,
                     double) {
  TeleporterTool& t = teleporter_of(tool);
  const VelViewAppearance* appearance = view_canvas_get_view_appearance(t.main_canvas);
  // Nothing is drawn while the main canvas has no view appearance.
  if (appearance == nullptr) return;
  TeleporterOverlay overlay;
  overlay.main = main_values(t.main_canvas);
  overlay.view_width = vel_view_get_width(*appearance->view);
  overlay.view_height = vel_view_get_height(*appearance->view);
  overlay.pointer_x = t.pointer_x;
  overlay.pointer_y = t.pointer_y;
  overlay.overview_scale = scale;
  VelCairoSaveGuard guard(cr);
  // After this shift the overlay's origin is the view's top left corner, as
  // teleporter_draw_overlay expects.
  cairo_translate(cr, -scroll_x, -scroll_y);
  teleporter_draw_overlay(cr, overlay);
}

// The dropdown's run, for its signal handlers.
struct DropdownRun {
  GMainLoop* loop = nullptr;
  GtkWidget* panel = nullptr;
  ViewCanvas* overview_canvas = nullptr;
};

void on_panel_destroy(GtkWidget*, gpointer data) {
  auto* run = static_cast<DropdownRun*>(data);
  // No event of the dying canvas reaches the tool any more.
  view_canvas_set_tool(run->overview_canvas, nullptr);
  // Cleared so that close_panel and teleporter_dropdown_run both see the panel as gone.
  run->panel = nullptr;
  g_main_loop_quit(run->loop);
}

void close_panel(gpointer data) {
  auto* run = static_cast<DropdownRun*>(data);
  // Skips a panel that has already been destroyed.
  if (run->panel != nullptr) gtk_widget_destroy(run->panel);
}

}  // namespace

void teleporter_compute_scroll(const ViewCanvasScaleAndScroll& main, double view_x, double view_y,
                               int* left, int* top) {
  *left = scroll_on_axis(view_x, main.scale, main.displayed_width, main.visible_width);
  *top = scroll_on_axis(view_y, main.scale, main.displayed_height, main.visible_height);
}

void teleporter_draw_overlay(cairo_t* cr, const TeleporterOverlay& overlay) {
  VelCairoSaveGuard guard(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
  if (overlay.pointer_x < 0) {
    cairo_paint(cr);
    return;
  }
  const ViewCanvasScaleAndScroll& m = overlay.main;
  // A main canvas that displays nothing gets no overlay, which also keeps zero out of the
  // divisions below.
  if (m.displayed_width <= 0 || m.displayed_height <= 0) return;
  int left = 0;
  int top = 0;
  teleporter_compute_scroll(m, overlay.pointer_x, overlay.pointer_y, &left, &top);
  // These factors convert the main canvas's displayed pixels to view pixels, so x0 to x1 and y0 to
  // y1 are the area it would show after a click here.
  const double to_view_x = static_cast<double>(overlay.view_width) / m.displayed_width;
  const double to_view_y = static_cast<double>(overlay.view_height) / m.displayed_height;
  const double x0 = left * to_view_x;
  const double y0 = top * to_view_y;
  const double x1 = (left + m.visible_width) * to_view_x;
  const double y1 = (top + m.visible_height) * to_view_y;
  const double s = overlay.overview_scale;
  // Filled together under the even-odd rule, the outer rectangle and the clear rectangle darken
  // everything except the area the main canvas would show.
  cairo_rectangle(cr, -10, -10, 999, 999);
  cairo_rectangle(cr, x0 * s, y0 * s, (x1 - x0) * s, (y1 - y0) * s);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr);

  VelFigure outline;
  outline.kind = VEL_FIGURE_KIND_RECTANGLE;
  outline.line_type = VEL_LINE_TYPE_SOLID;
  vel_figure_add_point(outline, vel_point_new(x0, y0));
  vel_figure_add_point(outline, vel_point_new(x1, y1));
  // The outline is drawn in view coordinates scaled by s on both axes, matching the darkened frame
  // around it.
  vel_gfx_draw_figure(cr, outline, 0x000000, false, 0, 0, s, s, kViewPainterResolution, false,
                      false, nullptr);
}

std::unique_ptr<ToolRecord> teleporter_tool_new(EditorContext& context, ViewCanvas* overview_canvas,
                                                ViewCanvas* main_canvas, TeleporterDone done,
                                                gpointer done_data) {
  auto tool = std::make_unique<TeleporterTool>();
  tool->works_in_corner_squares = 1;
  tool->clip = 1;
  tool->cursor_kind = 1;
  tool->draw = teleporter_draw;
  tool->mouse_down = teleporter_mouse_down;
  tool->mouse_leave = teleporter_mouse_leave;
  tool->mouse_move = teleporter_mouse_move;
  tool->context = &context;
  tool->overview_canvas = overview_canvas;
  tool->main_canvas = main_canvas;
  tool->done = done;
  tool->done_data = done_data;
  return tool;
}

void teleporter_tool_destroy(ToolRecord* tool) {
  delete tool;
}

void teleporter_dropdown_run(EditorContext& context, GtkWidget* main_window,
                             ViewCanvas* main_canvas) {
  // The main canvas is referenced for the whole run and released at its end.
  g_object_ref(main_canvas);
  DropdownRun run;
  run.loop = g_main_loop_new(nullptr, FALSE);
  run.panel = vel_dropdown_panel_new(context.window_stack, GTK_WINDOW(main_window), true);
  run.overview_canvas = VIEW_CANVAS(view_canvas_new(context, true, false));
  gtk_container_add(GTK_CONTAINER(run.panel), GTK_WIDGET(run.overview_canvas));
  view_canvas_set_contents(run.overview_canvas, view_canvas_get_report_type(main_canvas),
                           view_canvas_get_report(main_canvas),
                           view_canvas_get_view_appearance(main_canvas));
  int width = 0;
  int height = 0;
  // Fits the view into at most kTeleporterMaxSide on each side and sizes the overview to match.
  view_canvas_fit_in_rectangle(run.overview_canvas, kTeleporterMaxSide, kTeleporterMaxSide, &width,
                               &height);
  gtk_widget_set_size_request(GTK_WIDGET(run.overview_canvas), width, height);
  // The overview shows what the main canvas shows.
  ViewCanvas* overview = run.overview_canvas;
  set_canvas_display_choices(overview, canvas_display_choices(main_canvas));
  gtk_widget_show(GTK_WIDGET(overview));

  // Connected before the panel opens, so a panel destroyed while opening still clears run.panel.
  g_signal_connect(run.panel, "destroy", G_CALLBACK(on_panel_destroy), &run);
  vel_dropdown_panel_open(run.panel);
  std::unique_ptr<ToolRecord> tool =
      teleporter_tool_new(context, overview, main_canvas, close_panel, &run);
  // A panel that could not grab the pointer is gone already.
  if (run.panel != nullptr) {
    view_canvas_set_tool(overview, tool.get());
    // Blocks until on_panel_destroy quits the loop.
    g_main_loop_run(run.loop);
  }
  // By this point the tool is not attached to the overview: it was either never set or was removed
  // in on_panel_destroy.
  teleporter_tool_destroy(tool.release());
  g_main_loop_unref(run.loop);
  g_object_unref(main_canvas);
}
