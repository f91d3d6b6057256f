// The tools that draw figures and the close-up frame.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/raii.h"
#include "editor/drawing_tools.h"
#include "editor/mark_history.h"
#include "editor/view_painter.h"
#include "toolkit/gfx_mark.h"

namespace {

// Base of the tools that build one VelFigure. The figure is non-null only from a press until the
// tool finishes or discards it; finish_figure moves it out.
struct FigureTool : ToolRecord {
  std::unique_ptr<VelFigure> figure;
};

struct FreehandTool : FigureTool {
  // The kept points in displayed pixels, where thinning measures, beside
  // the figure's points in view pixels. Each point is converted when it is
  // captured, so zooming or scrolling during a stroke bends nothing.
  struct Captured {
    int x = 0;
    int y = 0;
  };
  std::vector<Captured> captured;
  // The last pointer position that passed the movement filter, in displayed pixels. Slow drags are
  // measured against it until they move far enough.
  Captured last;
  // True when the newest point came from a move, so thinning may remove it. The point placed by
  // the press never has this flag, so it is never removed.
  bool point_added_by_move = false;
};

// The figure holds the fixed points followed by exactly one floating point that follows the
// pointer. last_fixed and floating point into that list. taken_back_points is a stack of undone
// points, and taken_back_figure holds a polygon that was undone completely.
struct PolygonTool : FigureTool {
  VelPoint* last_fixed = nullptr;
  VelPoint* floating = nullptr;
  std::vector<std::pair<double, double>> taken_back_points;
  std::unique_ptr<VelFigure> taken_back_figure;
  VelPoint* taken_back_last_fixed = nullptr;
};

// A drag rectangle in whole view pixels: the press corner and the current corner, kept only while
// dragging is true.
struct CloseupTool : ToolRecord {
  int start_x = 0;
  int start_y = 0;
  int current_x = 0;
  int current_y = 0;
  bool dragging = false;
};

// An approximation of pi, used only to scale the angle limit in freehand thinning.
constexpr double kPi = 3.1416;

// The line type is copied at creation. After that, only polygon_line_type_changed updates a figure
// in progress.
std::unique_ptr<VelFigure> new_figure(const ToolRecord& tool, uint32_t kind) {
  std::unique_ptr<VelFigure> figure = vel_figure_new();
  figure->kind = kind;
  figure->line_type = tool.choices->line_type;
  return figure;
}

// Fill is taken only for closed shapes: a closed freehand stroke, ellipses and rectangles, and a
// polygon at the moment it is closed.
void take_fill(const ToolRecord& tool, VelFigure& figure) {
  figure.pattern = tool.choices->pattern;
  figure.density = tool.choices->density;
}

// What every figure tool does with a finished figure.
void finish_figure(FigureTool& tool) {
  ToolCanvas& canvas = *tool.canvas;
  std::unique_ptr<VelFigure> figure = std::move(tool.figure);
  VelMarkAppearance* appearance = canvas.get_edited_mark_appearance();
  if (appearance != nullptr) {
    automatic_mark_id_maybe(*tool.context, canvas.get_view(), *appearance, figure.get(), 0, 0);
    VelFigure* added = vel_mark_appearance_add_figure(*appearance, std::move(figure));
    if (added != nullptr) did_add_figure(*added);
  }
  canvas.update_history_buttons();
  canvas.notify_view_contents_changed();
  canvas.tool_needs_redrawing();
}

// Falls back to colour 0 when no mark appearance is being edited.
uint32_t edited_colour(ToolRecord& tool) {
  const VelMarkAppearance* appearance = tool.canvas->get_edited_mark_appearance();
  return appearance != nullptr ? appearance->colour : 0;
}

// The guard restores the cairo state after drawing. The scroll offsets are truncated to whole
// pixels for vel_gfx_draw_figure.
void draw_figure_in_progress(ToolRecord& tool, const VelFigure* figure, cairo_t* cr,
                             double scroll_x, double scroll_y, double scale, bool editing) {
  if (figure == nullptr) return;
  VelCairoSaveGuard guard(cr);
  vel_gfx_draw_figure(cr, *figure, edited_colour(tool), false, static_cast<int>(scroll_x),
                      static_cast<int>(scroll_y), scale, scale, kViewPainterResolution, editing,
                      false, nullptr);
}

// Drawn with editing off; polygon_draw passes true instead.
void draw_figure_tool(ToolRecord& tool, cairo_t* cr, double scroll_x, double scroll_y, double scale,
                      double) {
  draw_figure_in_progress(tool, static_cast<FigureTool&>(tool).figure.get(), cr, scroll_x, scroll_y,
                          scale, false);
}

// ---- freehand ----

double distance(double ax, double ay, double bx, double by) {
  return std::hypot(ax - bx, ay - by);
}

// Converts displayed pixels to view pixels as (pixel + scroll) / scale. For example, x 50 with
// scroll 100 at scale 2 gives 75. Both lists grow together, so they stay matched one to one.
void capture(FreehandTool& tool, FreehandTool::Captured at) {
  const ToolCanvas& canvas = *tool.canvas;
  const double scale = canvas.get_scale();
  vel_figure_add_point(*tool.figure, vel_point_new((at.x + canvas.get_scroll_x()) / scale,
                                                   (at.y + canvas.get_scroll_y()) / scale));
  tool.captured.push_back(at);
}

// Removes the newest point from both lists together, and only when that point came from a move.
void remove_last_moved_point(FreehandTool& tool) {
  if (!tool.point_added_by_move) return;
  vel_point_destroy(tool.figure->points.last());
  tool.captured.pop_back();
  tool.point_added_by_move = false;
}

// Variant 1 draws a closed, filled curve.
void freehand_mouse_down(ToolRecord& record, double x, double y, double, double) {
  auto& tool = static_cast<FreehandTool&>(record);
  tool.last = {static_cast<int>(x), static_cast<int>(y)};
  tool.figure = new_figure(tool, VEL_FIGURE_KIND_CURVE);
  if (tool.variant == 1) {
    tool.figure->closed = true;
    take_fill(tool, *tool.figure);
  }
  tool.captured.clear();
  capture(tool, tool.last);
  tool.point_added_by_move = false;
}

void freehand_mouse_move(ToolRecord& record, double x, double y, double, double, double) {
  auto& tool = static_cast<FreehandTool&>(record);
  if (!tool.figure) return;
  const FreehandTool::Captured now = {static_cast<int>(x), static_cast<int>(y)};
  const int dx = now.x - tool.last.x;
  const int dy = now.y - tool.last.y;
  // A squared distance under 4 means the pointer moved less than 2 displayed pixels, and the move
  // is ignored without updating last.
  if (dx * dx + dy * dy < 4) return;
  tool.last = now;
  const FreehandTool::Captured p = tool.captured.back();
  const double d = distance(now.x, now.y, p.x, p.y);
  if (d < 1) {
    remove_last_moved_point(tool);
  } else if (d < 10 && tool.captured.size() >= 2) {
    const FreehandTool::Captured q = tool.captured[tool.captured.size() - 2];
    const double e = distance(p.x, p.y, q.x, q.y);
    if (e < 1) {
      remove_last_moved_point(tool);
    } else if (e < 10) {
      // The angle at P between Q and the new position, by its cosine.
      const double cosine = ((q.x - p.x) * (now.x - p.x) + (q.y - p.y) * (now.y - p.y)) / (e * d);
      // P is dropped when the angle at P exceeds (0.44 + 0.055·e)·π. For example, e = 4 gives
      // 0.66π, about 119°, whose cosine is about -0.48, so a bend flatter than that removes P. A
      // longer QP segment must be straighter before P is dropped.
      if (cosine < std::cos((0.44 + 0.055 * e) * kPi)) remove_last_moved_point(tool);
    }
  }
  capture(tool, now);
  tool.point_added_by_move = true;
  tool.canvas->tool_needs_redrawing();
}

void freehand_mouse_up(ToolRecord& record) {
  auto& tool = static_cast<FreehandTool&>(record);
  if (!tool.figure) return;
  tool.captured.clear();
  // A stroke with fewer than two points, such as a click without a drag, is discarded.
  if (tool.figure->points.count() < 2) {
    tool.figure.reset();
    tool.canvas->tool_needs_redrawing();
    return;
  }
  finish_figure(tool);
}

// ---- straight lines, ellipses and rectangles ----

void two_point_mouse_down(ToolRecord& record, uint32_t kind, double view_x, double view_y) {
  auto& tool = static_cast<FigureTool&>(record);
  tool.figure = new_figure(tool, kind);
  vel_figure_add_point(*tool.figure, vel_point_new(view_x, view_y));
  vel_figure_add_point(*tool.figure, vel_point_new(view_x, view_y));
}

void straight_line_mouse_down(ToolRecord& record, double, double, double view_x, double view_y) {
  two_point_mouse_down(record, VEL_FIGURE_KIND_CURVE, view_x, view_y);
  // Variant 1 adds an arrow.
  static_cast<FigureTool&>(record).figure->arrow = record.variant == 1;
}

// Variant 1 draws an ellipse and any other variant a rectangle; both take the fill.
void elipse_mouse_down(ToolRecord& record, double, double, double view_x, double view_y) {
  two_point_mouse_down(record,
                       record.variant == 1 ? VEL_FIGURE_KIND_ELLIPSE : VEL_FIGURE_KIND_RECTANGLE,
                       view_x, view_y);
  take_fill(record, *static_cast<FigureTool&>(record).figure);
}

void two_point_mouse_move(ToolRecord& record, double, double, double view_x, double view_y,
                          double) {
  auto& tool = static_cast<FigureTool&>(record);
  if (!tool.figure) return;
  VelPoint* second = tool.figure->points.last();
  second->x = view_x;
  second->y = view_y;
  tool.canvas->tool_needs_redrawing();
}

void two_point_mouse_up(ToolRecord& record) {
  auto& tool = static_cast<FigureTool&>(record);
  if (!tool.figure) return;
  const VelPoint* first = tool.figure->points.first();
  const VelPoint* second = tool.figure->points.last();
  // A shape with no extent, where both points are equal, is discarded like a click without a drag.
  if (first->x == second->x && first->y == second->y) {
    tool.figure.reset();
    tool.canvas->tool_needs_redrawing();
    return;
  }
  finish_figure(tool);
}

// ---- polygon ----

int fixed_point_count(const PolygonTool& tool) {
  // The count leaves out the floating point.
  return tool.figure->points.count() - 1;
}

// Each press drops any polygon that was undone completely, so it can no longer be redone, and
// refreshes the history buttons.
void polygon_after_press(PolygonTool& tool) {
  tool.taken_back_figure.reset();
  tool.canvas->update_history_buttons();
  tool.canvas->tool_needs_redrawing();
}

// The first press places a fixed point and a floating point at the same spot and clears the
// canvas's redo list. A press on the first point closes the polygon only when there are at least 3
// fixed points; with fewer it does nothing. A press exactly on the last fixed point is ignored.
// Any other press fixes the floating point there and adds a new floating point.
void polygon_mouse_down(ToolRecord& record, double x, double y, double view_x, double view_y) {
  auto& tool = static_cast<PolygonTool&>(record);
  if (!tool.figure) {
    tool.figure = new_figure(tool, VEL_FIGURE_KIND_POLYGON);
    tool.last_fixed = vel_figure_add_point(*tool.figure, vel_point_new(view_x, view_y));
    tool.floating = vel_figure_add_point(*tool.figure, vel_point_new(view_x, view_y));
    clear_redo_list();
    tool.taken_back_points.clear();
    tool.taken_back_figure.reset();
    polygon_after_press(tool);
    return;
  }
  // Picking uses the pointer coordinates x and y, while the points are stored in view coordinates.
  VelPoint* hit = tool.canvas->pick_point_in_figure(*tool.figure, x, y);
  if (hit != nullptr && hit == tool.figure->points.first()) {
    if (fixed_point_count(tool) >= 3) {
      vel_point_destroy(tool.floating);
      tool.floating = nullptr;
      tool.last_fixed = nullptr;
      take_fill(tool, *tool.figure);
      tool.taken_back_points.clear();
      tool.taken_back_figure.reset();
      finish_figure(tool);
    }
    polygon_after_press(tool);
    return;
  }
  if (view_x == tool.last_fixed->x && view_y == tool.last_fixed->y) {
    polygon_after_press(tool);
    return;
  }
  tool.floating->x = view_x;
  tool.floating->y = view_y;
  tool.last_fixed = tool.floating;
  tool.floating = vel_figure_add_point(*tool.figure, vel_point_new(view_x, view_y));
  // Adding a point invalidates the redo stack of undone points.
  tool.taken_back_points.clear();
  polygon_after_press(tool);
}

void polygon_mouse_move(ToolRecord& record, double, double, double view_x, double view_y, double) {
  auto& tool = static_cast<PolygonTool&>(record);
  if (!tool.figure) return;
  tool.floating->x = view_x;
  tool.floating->y = view_y;
  tool.canvas->tool_needs_redrawing();
}

void polygon_mouse_leave(ToolRecord& record) {
  auto& tool = static_cast<PolygonTool&>(record);
  if (!tool.figure) return;
  // The floating point is moved back onto the last fixed point, so the trailing segment has no
  // length while the pointer is outside.
  tool.floating->x = tool.last_fixed->x;
  tool.floating->y = tool.last_fixed->y;
  tool.canvas->tool_needs_redrawing();
}

void polygon_line_type_changed(ToolRecord& record) {
  auto& tool = static_cast<PolygonTool&>(record);
  if (tool.figure) tool.figure->line_type = tool.choices->line_type;
  tool.canvas->tool_needs_redrawing();
}

bool polygon_can_undo(ToolRecord& record) {
  return static_cast<bool>(static_cast<PolygonTool&>(record).figure);
}

bool polygon_can_redo(ToolRecord& record) {
  auto& tool = static_cast<PolygonTool&>(record);
  return tool.taken_back_figure || !tool.taken_back_points.empty();
}

void polygon_undo(ToolRecord& record) {
  auto& tool = static_cast<PolygonTool&>(record);
  if (!tool.figure) return;
  // With one fixed point left, the whole figure moves to taken_back_figure and the tool holds no
  // polygon. Otherwise the last fixed point is pushed onto the stack and destroyed. For example,
  // with A, B, C and floating F, undo removes C and puts F on B.
  if (fixed_point_count(tool) <= 1) {
    tool.taken_back_figure = std::move(tool.figure);
    tool.taken_back_last_fixed = tool.last_fixed;
    tool.last_fixed = nullptr;
    tool.floating = nullptr;
  } else {
    // The previous point is read before last_fixed is destroyed.
    VelPoint* before = tool.last_fixed->prev_record();
    tool.taken_back_points.emplace_back(tool.last_fixed->x, tool.last_fixed->y);
    vel_point_destroy(tool.last_fixed);
    tool.last_fixed = before;
    tool.floating->x = before->x;
    tool.floating->y = before->y;
  }
  tool.canvas->tool_needs_redrawing();
}

void polygon_redo(ToolRecord& record) {
  auto& tool = static_cast<PolygonTool&>(record);
  // A polygon that was undone completely takes precedence. Otherwise the newest undone point is
  // inserted before the floating point, becomes the last fixed point, and the floating point is
  // moved onto it.
  if (tool.taken_back_figure) {
    tool.figure = std::move(tool.taken_back_figure);
    tool.last_fixed = tool.taken_back_last_fixed;
    tool.floating = tool.figure->points.last();
  } else if (!tool.taken_back_points.empty() && tool.figure) {
    const auto [x, y] = tool.taken_back_points.back();
    tool.taken_back_points.pop_back();
    std::unique_ptr<VelPoint> point = vel_point_new(x, y);
    tool.last_fixed = tool.figure->points.insert_before(tool.floating, std::move(point));
    tool.floating->x = x;
    tool.floating->y = y;
  }
  tool.canvas->tool_needs_redrawing();
}

void polygon_end(ToolRecord& record) {
  auto& tool = static_cast<PolygonTool&>(record);
  // Drops the polygon in progress and all redo state, then refreshes the history buttons.
  tool.figure.reset();
  tool.last_fixed = nullptr;
  tool.floating = nullptr;
  tool.taken_back_points.clear();
  tool.taken_back_figure.reset();
  tool.canvas->update_history_buttons();
}

void polygon_draw(ToolRecord& record, cairo_t* cr, double scroll_x, double scroll_y, double scale,
                  double) {
  draw_figure_in_progress(record, static_cast<PolygonTool&>(record).figure.get(), cr, scroll_x,
                          scroll_y, scale, true);
}

// ---- close-up ----

void closeup_mouse_down(ToolRecord& record, double, double, double view_x, double view_y) {
  auto& tool = static_cast<CloseupTool&>(record);
  tool.start_x = tool.current_x = static_cast<int>(view_x);
  tool.start_y = tool.current_y = static_cast<int>(view_y);
  tool.dragging = true;
}

void closeup_mouse_move(ToolRecord& record, double, double, double view_x, double view_y, double) {
  auto& tool = static_cast<CloseupTool&>(record);
  if (!tool.dragging) return;
  const VelView& view = tool.canvas->get_view();
  // The position is clamped to the view's bounds, and the tool redraws only when the truncated
  // corner changes.
  const int x = static_cast<int>(std::clamp(view_x, 0.0, double(vel_view_get_width(view))));
  const int y = static_cast<int>(std::clamp(view_y, 0.0, double(vel_view_get_height(view))));
  if (x == tool.current_x && y == tool.current_y) return;
  tool.current_x = x;
  tool.current_y = y;
  tool.canvas->tool_needs_redrawing();
}

void closeup_mouse_up(ToolRecord& record) {
  auto& tool = static_cast<CloseupTool&>(record);
  if (!tool.dragging) return;
  tool.dragging = false;
  const VelView& view = tool.canvas->get_view();
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  VelCloseup* closeup = tool.canvas->get_edited_closeup();
  // The close-up changes only when both axes yield a range and a close-up is being edited;
  // otherwise the drag is dropped, but the canvas is still notified and redrawn.
  if (closeup_tool_fit_range(tool.start_x, tool.current_x, vel_view_get_width(view), left, right) &&
      closeup_tool_fit_range(tool.start_y, tool.current_y, vel_view_get_height(view), top,
                             bottom) &&
      closeup != nullptr) {
    closeup->x = left;
    closeup->y = top;
    closeup->width = right - left;
    closeup->height = bottom - top;
  }
  tool.canvas->notify_view_contents_changed();
  tool.canvas->tool_needs_redrawing();
}

void closeup_draw(ToolRecord& record, cairo_t* cr, double scroll_x, double scroll_y, double scale,
                  double) {
  auto& tool = static_cast<CloseupTool&>(record);
  if (!tool.dragging) return;
  // Scales and rounds to a whole device pixel, subtracts the scroll, then moves half a pixel back
  // so that the 1-pixel line lies on pixel centres. For example, v 10 at scale 1.5 with no scroll
  // gives floor(15.5) - 0.5 = 14.5.
  auto device = [&](int v, double scroll) { return std::floor(v * scale + 0.5) - scroll - 0.5; };
  const double x0 = device(std::min(tool.start_x, tool.current_x), scroll_x);
  const double y0 = device(std::min(tool.start_y, tool.current_y), scroll_y);
  const double x1 = device(std::max(tool.start_x, tool.current_x), scroll_x);
  const double y1 = device(std::max(tool.start_y, tool.current_y), scroll_y);
  VelCairoSaveGuard guard(cr);
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 3.4);
  // A wide black stroke with a 1-pixel white stroke on top keeps the frame visible on both dark
  // and light content.
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void set_figure_flags(ToolRecord& tool, bool closed_shape) {
  tool.clip = 1;
  tool.uses_line_type = 1;
  // Only closed shapes may be drawn without a line.
  tool.allows_no_line = closed_shape ? 1 : 0;
}

}  // namespace

std::unique_ptr<ToolRecord> freehand_tool_new(EditorContext& context, const DrawingChoices& choices,
                                              ToolCanvas& canvas, int variant) {
  // The tool stores the address of choices, so choices must outlive the tool.
  auto tool = drawing_tool_new<FreehandTool>(context, &choices, canvas, variant);
  set_figure_flags(*tool, variant == 1);
  tool->draw = draw_figure_tool;
  tool->mouse_down = freehand_mouse_down;
  tool->mouse_move = freehand_mouse_move;
  tool->mouse_up = freehand_mouse_up;
  return tool;
}

std::unique_ptr<ToolRecord> straight_line_tool_new(EditorContext& context,
                                                   const DrawingChoices& choices,
                                                   ToolCanvas& canvas, int variant) {
  auto tool = drawing_tool_new<FigureTool>(context, &choices, canvas, variant);
  set_figure_flags(*tool, false);
  tool->draw = draw_figure_tool;
  tool->mouse_down = straight_line_mouse_down;
  tool->mouse_move = two_point_mouse_move;
  tool->mouse_up = two_point_mouse_up;
  return tool;
}

std::unique_ptr<ToolRecord> elipse_tool_new(EditorContext& context, const DrawingChoices& choices,
                                            ToolCanvas& canvas, int variant) {
  auto tool = drawing_tool_new<FigureTool>(context, &choices, canvas, variant);
  set_figure_flags(*tool, true);
  tool->draw = draw_figure_tool;
  tool->mouse_down = elipse_mouse_down;
  tool->mouse_move = two_point_mouse_move;
  tool->mouse_up = two_point_mouse_up;
  return tool;
}

std::unique_ptr<ToolRecord> polygon_tool_new(EditorContext& context, const DrawingChoices& choices,
                                             ToolCanvas& canvas) {
  auto tool = drawing_tool_new<PolygonTool>(context, &choices, canvas, 0);
  set_figure_flags(*tool, true);
  tool->can_redo = polygon_can_redo;
  tool->can_undo = polygon_can_undo;
  tool->draw = polygon_draw;
  tool->end = polygon_end;
  tool->line_type_changed = polygon_line_type_changed;
  tool->mouse_down = polygon_mouse_down;
  tool->mouse_leave = polygon_mouse_leave;
  tool->mouse_move = polygon_mouse_move;
  tool->redo = polygon_redo;
  tool->undo = polygon_undo;
  return tool;
}

std::unique_ptr<ToolRecord> closeup_tool_new(EditorContext& context, ToolCanvas& canvas) {
  // No drawing choices are given. The close-up tool never reads them, because it makes no figure
  // and takes no fill.
  auto tool = drawing_tool_new<CloseupTool>(context, nullptr, canvas, 0);
  tool->works_in_corner_squares = 1;
  tool->draw = closeup_draw;
  tool->mouse_down = closeup_mouse_down;
  tool->mouse_move = closeup_mouse_move;
  tool->mouse_up = closeup_mouse_up;
  return tool;
}

void drawing_tool_destroy(ToolRecord* tool) {
  delete tool;
}

const VelFigure* figure_tool_get_figure_in_progress(ToolRecord& tool) {
  // Every figure tool calls set_figure_flags, which sets uses_line_type; the close-up tool does
  // not. That is what keeps the cast below limited to FigureTool records.
  if (tool.cursor_kind != 1 || tool.uses_line_type == 0) return nullptr;
  return static_cast<FigureTool&>(tool).figure.get();
}

// Equal ends give false. Otherwise the range is clipped to [0, limit], and a range narrower than
// 100 is widened to 100 around its centre and shifted back inside the limit. For example, 40 and
// 70 give 5 and 105. 480 and 490 with limit 500 give 400 and 500. With limit 60, 10 and 20 give 0
// and 60.
bool closeup_tool_fit_range(int a, int b, int limit, int& low, int& high) {
  if (a == b) return false;
  low = std::max(std::min(a, b), 0);
  high = std::min(std::max(a, b), limit);
  const int width = high - low;
  if (width <= 99) {
    low -= (100 - width) / 2;
    high = low + 100;
    if (low < 0) {
      low = 0;
      high = 100;
    }
    if (high > limit) {
      low -= high - limit;
      high = limit;
      if (low < 0) low = 0;
    }
  }
  return true;
}
