// The view canvas's scale, scroll and zoom rules as plain code: the widget
// calls them with its allocation, and the test tool runs them without one.
#pragma once

#include <climits>
#include <cstdint>

// Zoom levels: 0 is 1:1, k is scale 2^k, these two are special.
inline constexpr int32_t kViewCanvasZoomFit = INT_MIN;
inline constexpr int32_t kViewCanvasZoomSummary = INT_MAX;
// No zoom in makes the displayed view longer than this on either side.
inline constexpr int kViewCanvasMaxDisplayedSide = 20000;

// Zoom requests.
enum : int {
  VIEW_CANVAS_ZOOM_IN = 0,
  VIEW_CANVAS_ZOOM_OUT = 1,
  VIEW_CANVAS_ZOOM_FIT = 2,
  VIEW_CANVAS_ZOOM_ONE_TO_ONE = 3,
};

// What the canvas shows, in pixels.
struct ViewCanvasShown {
  bool has_report = false;
  bool has_view = false;  // without one, a report shows its text sheet
  int view_width = 0;
  int view_height = 0;
  int allocation_width = 0;
  int allocation_height = 0;
  int last_sheet_height = 0;  // of the last painted sheet
};

// The zoom and the centre of the visible part, twice over in displayed
// pixels at the scale it was stored with, so that it survives zooming.
struct ViewCanvasZoomState {
  int32_t zoom_level = 0;
  int32_t double_centre_x = 0;
  int32_t double_centre_y = 0;
  double stored_scale = 1.0;
};

struct ViewCanvasScaleAndScroll {
  double scale = 1.0;
  int displayed_width = 0;
  int displayed_height = 0;
  int scroll_x = 0;
  int scroll_y = 0;
  int visible_width = 0;
  int visible_height = 0;
};

ViewCanvasScaleAndScroll view_canvas_compute_scale_and_scroll(const ViewCanvasZoomState& state,
                                                              const ViewCanvasShown& shown);
// Whether the request would change the zoom; applies it unless test_only.
bool view_canvas_attempt_zoom(ViewCanvasZoomState& state, const ViewCanvasShown& shown, int request,
                              bool test_only);
// Stores the centre for a new top-left corner of the visible part.
void view_canvas_store_scroll(ViewCanvasZoomState& state, const ViewCanvasShown& shown, int x,
                              int y);
// A new view: its centre is stored and the zoom fits it.
void view_canvas_start_new_view(ViewCanvasZoomState& state, const ViewCanvasShown& shown);
