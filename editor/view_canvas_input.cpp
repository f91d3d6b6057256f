#include "editor/view_canvas_input.h"

#include <climits>
#include <cmath>

#include "editor/drawing_tools.h"

ViewCanvasPointer view_canvas_pointer_at(const VelView* picture, double scale, double scroll_x,
                                         double scroll_y, double x, double y) {
  ViewCanvasPointer pointer;
  pointer.x = x;
  pointer.y = y;
  pointer.view_x = (x + scroll_x) / scale;
  pointer.view_y = (y + scroll_y) / scale;
  if (picture != nullptr) {
    pointer.in_corner = view_canvas_is_in_corner_square(*picture, pointer.view_x, pointer.view_y);
  }
  return pointer;
}

bool view_canvas_is_in_corner_square(const VelView& view, double view_x, double view_y) {
  const double s = view.sides_size;
  const double w = vel_view_get_width(view);
  const double h = vel_view_get_height(view);
  return s > 0 && (view_x < s || view_x >= w - s) && (view_y < s || view_y >= h - s);
}

VelPoint* view_canvas_pick_point(const VelFigure& figure, double scale, double scroll_x,
                                 double scroll_y, double x, double y) {
  // The knob is drawn on the whole pixel the point falls into.
  const double px = std::floor(x);
  const double py = std::floor(y);
  for (VelPoint* point : figure.points) {
    const double knob_x = std::floor((point->x + figure.offset_x) * scale) - scroll_x;
    const double knob_y = std::floor((point->y + figure.offset_y) * scale) - scroll_y;
    if (std::fabs(px - knob_x) <= kViewCanvasKnobReach &&
        std::fabs(py - knob_y) <= kViewCanvasKnobReach) {
      return point;
    }
  }
  return nullptr;
}

bool view_canvas_is_in_rectangle(const VelRectangle& rectangle, double x, double y) {
  if (!(x > INT_MIN && x < INT_MAX && y > INT_MIN && y < INT_MAX)) return false;
  return vel_rectangle_test(rectangle, static_cast<int>(x), static_cast<int>(y));
}

ViewCanvasPress view_canvas_route_press(const ToolRecord* tool, bool in_corner) {
  if (tool == nullptr) return ViewCanvasPress::kEditing;
  if (in_corner && tool->works_in_corner_squares == 0) return ViewCanvasPress::kDropped;
  return ViewCanvasPress::kTool;
}

void view_canvas_show_mark_edit(PainterState& state, const VelMarkAppearance* appearance) {
  state.display.hide_all_marks = false;
  state.display.hide_unchanged_marks = false;
  state.selected_mark = view_canvas_mark_selection(0, appearance);
}

void view_canvas_show_closeup_edit(PainterState& state, const VelCloseup* closeup) {
  state.display.hide_closeups = false;
  state.selected_closeup = view_canvas_closeup_selection(0, closeup);
}

uint32_t view_canvas_mark_selection(uint32_t number, const VelMarkAppearance* edited) {
  if (number != 0) return number;
  return edited != nullptr && edited->mark != nullptr ? static_cast<uint32_t>(edited->mark->number)
                                                      : 0;
}

uint32_t view_canvas_closeup_selection(uint32_t number, const VelCloseup* edited) {
  if (number != 0) return number;
  return edited != nullptr ? edited->number : 0;
}
