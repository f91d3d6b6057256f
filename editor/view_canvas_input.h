// The view canvas's pointer rules as plain code: where a press lands in the
// view, the corner squares of the sides band, the reach of a figure's knobs,
// where a press goes, and what starting an edit shows. The widget calls them
// with its allocation; the headless canvas of the tests and the test tool,
// and the tools' fake canvas, call the same ones, so that passing tests say
// what the screen does.
#pragma once

#include <cstdint>

#include "core/view.h"
#include "editor/view_painter.h"

struct ToolRecord;

// A figure's point is picked with the pointer up to this many canvas pixels
// from its knob on each axis, in whole pixels.
inline constexpr int kViewCanvasKnobReach = 4;

// The pointer in canvas pixels inside the frame, and the same place in view
// pixels.
struct ViewCanvasPointer {
  double x = 0;
  double y = 0;
  double view_x = 0;
  double view_y = 0;
  // In a corner square of the shown picture's sides band.
  bool in_corner = false;
};

// View pixel = (canvas pixel + scroll) / scale. The picture is null where
// the canvas shows no view as a picture (its summary sheet, the text sheet):
// those have no corner squares.
ViewCanvasPointer view_canvas_pointer_at(const VelView* picture, double scale, double scroll_x,
                                         double scroll_y, double x, double y);
// Whether a place in view pixels lies in one of the four squares of the sides
// band's width in the view's corners.
bool view_canvas_is_in_corner_square(const VelView& view, double view_x, double view_y);

// The first point of the figure whose knob is within reach of (x, y), in
// canvas pixels at the scale and scroll; null when none is.
VelPoint* view_canvas_pick_point(const VelFigure& figure, double scale, double scroll_x,
                                 double scroll_y, double x, double y);

// A pointer position against a rectangle in whole pixels, truncated; outside
// the integer range (or not a number) it hits nothing.
bool view_canvas_is_in_rectangle(const VelRectangle& rectangle, double x, double y);

// Where button 1 goes once it is inside the frame: to the active tool (which
// may ignore it), to editing's click without a tool, or nowhere when a tool
// that does not work there is pressed in a corner square.
enum class ViewCanvasPress { kDropped, kTool, kEditing };
ViewCanvasPress view_canvas_route_press(const ToolRecord* tool, bool in_corner);

// What starting to edit shows, besides leaving the summary sheet for the
// picture (the caller's): a mark is edited with every mark shown and itself
// selected, a close-up with the close-ups shown and itself selected.
void view_canvas_show_mark_edit(PainterState& state, const VelMarkAppearance* appearance);
void view_canvas_show_closeup_edit(PainterState& state, const VelCloseup* closeup);
// A selection of 0 falls back to the edited item's number, or none.
uint32_t view_canvas_mark_selection(uint32_t number, const VelMarkAppearance* edited);
uint32_t view_canvas_closeup_selection(uint32_t number, const VelCloseup* edited);
