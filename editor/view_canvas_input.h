// The view canvas's pointer rules as plain code: what the canvas shows as a
// picture, where a press lands in the view and whether inside the frame, the
// corner squares of the sides band, the reach of a figure's knobs, where a
// press goes, what is picked under the pointer, and what starting and
// stopping an edit show. The widget calls them with its allocation; the
// headless canvas of the tests and the test tool, and the tools' fake canvas,
// call the same ones, so that passing tests say what the screen does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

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

// What the canvas shows and how, as the pointer rules read it: the view shown
// as a picture (null for a summary sheet or the text sheet), the scale and
// scroll, and the size of the part inside the frame in canvas pixels.
struct ViewCanvasFrame {
  const VelView* picture = nullptr;
  double scale = 1;
  double scroll_x = 0;
  double scroll_y = 0;
  double visible_width = 0;
  double visible_height = 0;
};

// A view of a report is shown, as a picture or as its summary sheet.
bool view_canvas_shows_view(const PainterState& state);
// The view shown as a picture: null on its summary sheet and the text sheet.
const VelView* view_canvas_shown_picture(const PainterState& state, bool summary_mode);
// The canvas pixel under a widget pixel: a picture sits inside a one-pixel
// frame, the sheets do not.
double view_canvas_pixel_of_widget_pixel(const VelView* picture, double widget_pixel);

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

// Where button 1 goes once it is inside the frame: to the active tool (which
// may ignore it), to editing's click without a tool, or nowhere when a tool
// that does not work there is pressed in a corner square.
enum class ViewCanvasPress { dropped, tool, editing };
ViewCanvasPress view_canvas_route_press(const ToolRecord* tool, bool in_corner);

// The pointer at (x, y) in canvas pixels, or none outside the frame.
std::optional<ViewCanvasPointer> view_canvas_place_in_frame(const ViewCanvasFrame& frame, double x,
                                                            double y);
// Button 1 pressed at (x, y) in canvas pixels: a press outside the frame is
// dropped (false); inside, it goes where view_canvas_route_press says, to
// the tool's mouse_down or to `editing`.
bool view_canvas_press(const ViewCanvasFrame& frame, ToolRecord* tool, double x, double y,
                       const std::function<void(const ViewCanvasPointer&)>& editing);
// The pointer moved to (x, y) in canvas pixels: told to the tool.
void view_canvas_move(const ViewCanvasFrame& frame, ToolRecord* tool, double x, double y);

// The mark or close-up under the pointer on the shown view, or null. The
// painter stores each close-up's rectangle in canvas pixels.
VelMarkAppearance* view_canvas_mark_at(const PainterState& state, bool summary_mode, double scale,
                                       double x, double y, double view_x, double view_y);
VelCloseup* view_canvas_closeup_at(const PainterState& state, const ViewCanvasFrame& frame,
                                   double view_x, double view_y);

// What starting to edit shows, besides leaving the summary sheet for the
// picture (the caller's): a mark is edited with every mark shown and itself
// selected, a close-up with the close-ups shown and itself selected.
void view_canvas_show_mark_edit(PainterState& state, const VelMarkAppearance* appearance);
void view_canvas_show_closeup_edit(PainterState& state, const VelCloseup* closeup);
// Stopping an edit: nothing is edited and nothing selected.
void view_canvas_stop_mark_edit(PainterState& state, VelMarkAppearance*& edited);
void view_canvas_stop_closeup_edit(PainterState& state, VelCloseup*& edited);
// A selection of 0 falls back to the edited item's number, or none.
uint32_t view_canvas_mark_selection(uint32_t number, const VelMarkAppearance* edited);
uint32_t view_canvas_closeup_selection(uint32_t number, const VelCloseup* edited);
