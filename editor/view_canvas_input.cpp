/*
 * Turns pointer positions on the canvas into view coordinates and routes button presses and moves
 * to the active tool or to an editing callback. When a view picture is shown, widget pixels lose
 * one pixel on each axis for the frame. View coordinates come from adding the scroll offset and
 * dividing by the scale. Presses outside the visible part are rejected, and presses in a corner
 * square are dropped unless the tool works there. The editing helpers unhide marks or close-ups
 * and keep the selected number in step with the edited item.
 */
#include "editor/view_canvas_input.h"

#include <cmath>

#include "editor/drawing_tools.h"

// True only with a report, a view appearance and its view; a report with no view appearance is the
// text sheet.
bool view_canvas_shows_view(const PainterState& state) {
  return state.report != nullptr && state.view_appearance != nullptr &&
         state.view_appearance->view != nullptr;
}

// Summary mode shows no picture, so neither the frame offset nor the corner test applies.
const VelView* view_canvas_shown_picture(const PainterState& state, bool summary_mode) {
  return view_canvas_shows_view(state) && !summary_mode ? state.view_appearance->view : nullptr;
}

// For example, widget pixel 10 with a picture is pixel 9 inside the frame.
double view_canvas_pixel_of_widget_pixel(const VelView* picture, double widget_pixel) {
  return picture != nullptr ? widget_pixel - 1 : widget_pixel;
}

ViewCanvasPointer view_canvas_pointer_at(const VelView* picture, double scale, double scroll_x,
                                         double scroll_y, double x, double y) {
  ViewCanvasPointer pointer;
  pointer.x = x;
  pointer.y = y;
  // For example, x 30 with scroll 70 and scale 2 gives view_x 50.
  pointer.view_x = (x + scroll_x) / scale;
  pointer.view_y = (y + scroll_y) / scale;
  // Without a picture, in_corner keeps its default.
  if (picture != nullptr) {
    pointer.in_corner = view_canvas_is_in_corner_square(*picture, pointer.view_x, pointer.view_y);
  }
  return pointer;
}

bool view_canvas_is_in_corner_square(const VelView& view, double view_x, double view_y) {
  const double s = view.sides_size;
  const double w = vel_view_get_width(view);
  const double h = vel_view_get_height(view);
  // A sides size of 0 means there are no corner squares. With s 10 and width 200, view_x 5 and
  // view_x 195 both fall in a corner column.
  return s > 0 && (view_x < s || view_x >= w - s) && (view_y < s || view_y >= h - s);
}

VelPoint* view_canvas_pick_point(const VelFigure& figure, double scale, double scroll_x,
                                 double scroll_y, double x, double y) {
  // The knob is drawn on the whole pixel the point falls into.
  const double px = std::floor(x);
  const double py = std::floor(y);
  for (VelPoint* point : figure.points) {
    // Each point is shifted by the figure's offset, scaled, floored to its knob pixel and then
    // moved by the scroll; the first point within reach on both axes is returned, so where knobs
    // overlap the earlier point wins.
    const double knob_x = std::floor((point->x + figure.offset_x) * scale) - scroll_x;
    const double knob_y = std::floor((point->y + figure.offset_y) * scale) - scroll_y;
    if (std::fabs(px - knob_x) <= kViewCanvasKnobReach &&
        std::fabs(py - knob_y) <= kViewCanvasKnobReach) {
      return point;
    }
  }
  return nullptr;
}

ViewCanvasPress view_canvas_route_press(const ToolRecord* tool, bool in_corner) {
  if (tool == nullptr) return ViewCanvasPress::editing;
  // A corner press with a tool that does not work in corners is dropped rather than handed to
  // editing.
  if (in_corner && tool->works_in_corner_squares == 0) return ViewCanvasPress::dropped;
  return ViewCanvasPress::tool;
}

std::optional<ViewCanvasPointer> view_canvas_place_in_frame(const ViewCanvasFrame& frame, double x,
                                                            double y) {
  // Written negated so that NaN coordinates are rejected too.
  if (!(x >= 0 && y >= 0 && x < frame.visible_width && y < frame.visible_height)) {
    return std::nullopt;
  }
  return view_canvas_pointer_at(frame.picture, frame.scale, frame.scroll_x, frame.scroll_y, x, y);
}

bool view_canvas_press(const ViewCanvasFrame& frame, ToolRecord* tool, double x, double y,
                       const std::function<void(const ViewCanvasPointer&)>& editing) {
  const std::optional<ViewCanvasPointer> p = view_canvas_place_in_frame(frame, x, y);
  // False only when the press is outside the visible part; a dropped press still returns true.
  if (!p) return false;
  switch (view_canvas_route_press(tool, p->in_corner)) {
    case ViewCanvasPress::dropped:
      break;
    case ViewCanvasPress::tool:
      // A tool without mouse_down swallows the press.
      if (tool->mouse_down != nullptr) tool->mouse_down(*tool, p->x, p->y, p->view_x, p->view_y);
      break;
    case ViewCanvasPress::editing:
      editing(*p);
      break;
  }
  return true;
}

void view_canvas_move(const ViewCanvasFrame& frame, ToolRecord* tool, double x, double y) {
  if (tool == nullptr || tool->mouse_move == nullptr) return;
  // Moves pass no picture, so they skip the corner test.
  const ViewCanvasPointer p =
      view_canvas_pointer_at(nullptr, frame.scale, frame.scroll_x, frame.scroll_y, x, y);
  tool->mouse_move(*tool, p.x, p.y, p.view_x, p.view_y, frame.scale);
}

VelMarkAppearance* view_canvas_mark_at(const PainterState& state, bool summary_mode, double scale,
                                       double x, double y, double view_x, double view_y) {
  if (!view_canvas_shows_view(state)) return nullptr;
  return view_painter_pick_mark(state, summary_mode, scale, x, y, view_x, view_y);
}

VelCloseup* view_canvas_closeup_at(const PainterState& state, const ViewCanvasFrame& frame,
                                   double view_x, double view_y) {
  if (!view_canvas_shows_view(state)) return nullptr;
  // The picker takes canvas coordinates, so the view point is scaled and unscrolled: view_x 50 at
  // scale 2 and scroll 70 gives 30.
  return view_painter_pick_closeup(*state.view_appearance, state.display,
                                   view_x * frame.scale - frame.scroll_x,
                                   view_y * frame.scale - frame.scroll_y);
}

void view_canvas_show_mark_edit(PainterState& state, const VelMarkAppearance* appearance) {
  // Both hide modes are cleared so that the edited mark is visible.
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
  // With number 0 the edited mark's number is used; with no edited appearance or mark the result
  // is 0, meaning no selection.
  return edited != nullptr && edited->mark != nullptr ? static_cast<uint32_t>(edited->mark->number)
                                                      : 0;
}

uint32_t view_canvas_closeup_selection(uint32_t number, const VelCloseup* edited) {
  if (number != 0) return number;
  return edited != nullptr ? edited->number : 0;
}

void view_canvas_stop_mark_edit(PainterState& state, VelMarkAppearance*& edited) {
  edited = nullptr;
  // The pointer is taken by reference, so the caller's edited item is reset together with the
  // selection.
  state.selected_mark = 0;
}

void view_canvas_stop_closeup_edit(PainterState& state, VelCloseup*& edited) {
  edited = nullptr;
  state.selected_closeup = 0;
}
