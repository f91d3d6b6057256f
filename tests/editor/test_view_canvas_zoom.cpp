// The view canvas's scale, scroll and zoom rules, as tables of steps from a
// freshly shown view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/view_canvas_zoom.h"

namespace {

// Shorthand for the zoom level the tables expect while the view is fitted to the area; it is
// compared with state.zoom_level like any other level.
constexpr int32_t kFit = kViewCanvasZoomFit;

// One row of a table: what to do, either a zoom request or a scroll to (x, y), then what
// view_canvas_attempt_zoom must return and the level, scale, sizes and scroll that
// view_canvas_compute_scale_and_scroll must give afterwards.
struct Step {
  int request;  // a zoom request, or -1 for a scroll to (x, y)
  int x, y;
  // Checked only for zoom rows; scroll rows always carry false.
  bool changed;
  int32_t level;
  double scale;
  int displayed_width, displayed_height, visible_width, visible_height, scroll_x, scroll_y;
};

// Builds a zoom row; x and y stay 0 because a zoom row never reads them.
Step zoom(int request, bool changed, int32_t level, double scale, int dw, int dh, int vw, int vh,
          int sx, int sy) {
  return {request, 0, 0, changed, level, scale, dw, dh, vw, vh, sx, sy};
}

// Builds a scroll row; the request of -1 makes the loop store a scroll instead of zooming.
Step scroll(int x, int y, int32_t level, double scale, int dw, int dh, int vw, int vh, int sx,
            int sy) {
  return {-1, x, y, false, level, scale, dw, dh, vw, vh, sx, sy};
}

// A shown view with both a report and a view: the view is w x h and the widget's allocation a x b.
// The tables give a visible area two pixels smaller than the allocation in each direction, so 502
// x 402 leaves 500 x 400.
ViewCanvasShown view(int w, int h, int a, int b) {
  ViewCanvasShown shown;
  shown.has_report = true;
  shown.has_view = true;
  shown.view_width = w;
  shown.view_height = h;
  shown.allocation_width = a;
  shown.allocation_height = b;
  return shown;
}

// The level is read from the state and everything else from a fresh computation, so a row also
// checks that computing twice gives the same result.
void check(const ViewCanvasZoomState& state, const ViewCanvasShown& shown, const Step& s) {
  const ViewCanvasScaleAndScroll v = view_canvas_compute_scale_and_scroll(state, shown);
  EXPECT_EQ(state.zoom_level, s.level);
  EXPECT_DOUBLE_EQ(v.scale, s.scale);
  EXPECT_EQ(v.displayed_width, s.displayed_width);
  EXPECT_EQ(v.displayed_height, s.displayed_height);
  EXPECT_EQ(v.visible_width, s.visible_width);
  EXPECT_EQ(v.visible_height, s.visible_height);
  EXPECT_EQ(v.scroll_x, s.scroll_x);
  EXPECT_EQ(v.scroll_y, s.scroll_y);
}

// Fit picks the smaller of the two ratios: a 1000 x 500 view in 500 x 400 gives min(0.5, 0.8) =
// 0.5 and 500 x 250. Each row after that is one power of two, as in levels -1, 0 and 1 giving 0.5,
// 1 and 2. Zooming keeps the centre: at scale 1 the scroll (250, 50) is (1000 - 500) / 2 and (500
// - 400) / 2.
TEST(ViewCanvasZoom, StepsFromAFreshViewKeepTheCentreAndTheLimits) {
  enum {
    In = VIEW_CANVAS_ZOOM_IN,
    Out = VIEW_CANVAS_ZOOM_OUT,
    Fit = VIEW_CANVAS_ZOOM_FIT,
    One = VIEW_CANVAS_ZOOM_ONE_TO_ONE
  };
  const struct {
    const char* name;
    ViewCanvasShown shown;
    Step start;
    std::vector<Step> steps;
  } cases[] = {
      {"wide view: the width fills the area",
       view(1000, 500, 502, 402),
       zoom(0, true, kFit, 0.5, 500, 250, 500, 250, 0, 0),
       {zoom(In, true, 0, 1, 1000, 500, 500, 400, 250, 50),
        zoom(In, true, 1, 2, 2000, 1000, 500, 400, 750, 300),
        zoom(Out, true, 0, 1, 1000, 500, 500, 400, 250, 50),
        zoom(Out, true, kFit, 0.5, 500, 250, 500, 250, 0, 0),
        // Below fit the whole view would fit anyway.
        zoom(Out, false, kFit, 0.5, 500, 250, 500, 250, 0, 0),
        zoom(Fit, false, kFit, 0.5, 500, 250, 500, 250, 0, 0),
        zoom(One, true, 0, 1, 1000, 500, 500, 400, 250, 50),
        zoom(One, false, 0, 1, 1000, 500, 500, 400, 250, 50)}},
      {"tall view: the height fills the area",
       view(500, 1000, 502, 402),
       zoom(0, true, kFit, 0.4, 200, 400, 200, 400, 0, 0),
       {zoom(In, true, -1, 0.5, 250, 500, 250, 400, 0, 50),
        zoom(Out, true, kFit, 0.4, 200, 400, 200, 400, 0, 0),
        zoom(Out, false, kFit, 0.4, 200, 400, 200, 400, 0, 0)}},
      {"a small view: 1:1 first, never below what fits",
       view(100, 50, 502, 402),
       zoom(0, true, kFit, 5, 500, 250, 500, 250, 0, 0),
       {zoom(Out, true, 2, 4, 400, 200, 400, 200, 0, 0),
        zoom(One, true, 0, 1, 100, 50, 100, 50, 0, 0),
        zoom(Out, false, 0, 1, 100, 50, 100, 50, 0, 0),
        zoom(In, true, 1, 2, 200, 100, 200, 100, 0, 0),
        zoom(In, true, 2, 4, 400, 200, 400, 200, 0, 0),
        zoom(In, true, kFit, 5, 500, 250, 500, 250, 0, 0)}},
      {"no side above 20000",
       view(6000, 4000, 1922, 1082),
       zoom(0, true, kFit, 0.27, 1620, 1080, 1620, 1080, 0, 0),
       {zoom(In, true, -1, 0.5, 3000, 2000, 1920, 1080, 540, 460),
        zoom(In, true, 0, 1, 6000, 4000, 1920, 1080, 2040, 1460),
        zoom(In, true, 1, 2, 12000, 8000, 1920, 1080, 5040, 3460),
        zoom(In, false, 1, 2, 12000, 8000, 1920, 1080, 5040, 3460)}},
      {"a scroll moves the centre that zooming keeps",
       view(1000, 500, 502, 402),
       zoom(0, true, kFit, 0.5, 500, 250, 500, 250, 0, 0),
       {zoom(One, true, 0, 1, 1000, 500, 500, 400, 250, 50),
        scroll(100, 20, 0, 1, 1000, 500, 500, 400, 100, 20),
        zoom(In, true, 1, 2, 2000, 1000, 500, 400, 450, 240),
        scroll(5000, -3, 1, 2, 2000, 1000, 500, 400, 1500, 0)}},
  };
  // Each case starts from a fresh state, so no level or scroll carries over from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ViewCanvasZoomState state;
    // Must come before any zoom or scroll. It puts a view that has room at kFit, which the start
    // row checks.
    view_canvas_start_new_view(state, c.shown);
    check(state, c.shown, c.start);
    int i = 0;
    for (const Step& s : c.steps) {
      // The step's index, so a failure names the row.
      SCOPED_TRACE(i++);
      if (s.request < 0) {
        // In the last case the scroll (100, 20) at scale 1 moves the centre to (350, 220). Zooming
        // to scale 2 makes it (700, 440), so the scroll becomes (450, 240). A scroll to (5000, -3)
        // is clamped to 2000 - 500 = 1500 and 0.
        view_canvas_store_scroll(state, c.shown, s.x, s.y);
      } else {
        // Asked twice, first with the flag set and then without it. Both answers must match the
        // row, and the row's level is a single step on, so only one of the two calls can have
        // moved the state.
        EXPECT_EQ(view_canvas_attempt_zoom(state, c.shown, s.request, true), s.changed);
        EXPECT_EQ(view_canvas_attempt_zoom(state, c.shown, s.request, false), s.changed);
      }
      check(state, c.shown, s);
    }
  }
}

// Without a report, a view or a view size, the level stays 0. With room of 2 pixels or less the
// visible area is empty, so the level waits at kFit until the widget has its size.
TEST(ViewCanvasZoom, NothingZoomsWithoutAViewOrRoomAndNothingDividesByZero) {
  ViewCanvasShown no_view = view(100, 100, 300, 300);
  no_view.has_view = false;
  ViewCanvasShown no_report = no_view;
  no_report.has_report = false;
  // A view arrives before the widget has its size: it is fitted once there is
  // room, and no zoom step moves before.
  const struct {
    ViewCanvasShown shown;
    int32_t start_level;
  } cases[] = {{no_view, 0},
               {no_report, 0},
               {view(0, 100, 300, 300), 0},
               {view(100, 0, 300, 300), 0},
               {view(100, 100, 2, 300), kViewCanvasZoomFit},
               {view(100, 100, 300, 2), kViewCanvasZoomFit},
               {view(100, 100, 0, 0), kViewCanvasZoomFit}};
  // Each case gets its own state, so a level left by one case cannot leak into the next.
  for (const auto& [shown, start_level] : cases) {
    ViewCanvasZoomState state;
    view_canvas_start_new_view(state, shown);
    EXPECT_EQ(state.zoom_level, start_level);
    // Request numbers 0 to 3, each asked with the flag off, must all be refused.
    for (int request = 0; request < 4; ++request) {
      EXPECT_FALSE(view_canvas_attempt_zoom(state, shown, request, false)) << request;
    }
    // Forces the fit path, which divides the area by the view's size; with a zero view or a zero
    // area it must still give a scroll of at least 0.
    state.zoom_level = kViewCanvasZoomFit;
    const ViewCanvasScaleAndScroll v = view_canvas_compute_scale_and_scroll(state, shown);
    EXPECT_GE(v.scroll_x, 0);
    EXPECT_GE(v.scroll_y, 0);
  }
}

// A sheet has no view: its width is the allocation itself, with no two-pixel border, and its
// height is whatever was last painted.
TEST(ViewCanvasZoom, SheetsAreAsWideAsTheCanvasAndAsTallAsLastPainted) {
  ViewCanvasShown sheet = view(0, 0, 400, 300);
  sheet.has_view = false;
  sheet.last_sheet_height = 1000;
  ViewCanvasZoomState state;
  // 650 lies within 1000 - 300 = 700, so it is kept as given.
  view_canvas_store_scroll(state, sheet, 0, 650);
  const ViewCanvasScaleAndScroll v = view_canvas_compute_scale_and_scroll(state, sheet);
  EXPECT_EQ(v.displayed_width, 400);
  EXPECT_EQ(v.displayed_height, 1000);
  EXPECT_EQ(v.visible_width, 400);
  EXPECT_EQ(v.visible_height, 300);
  EXPECT_EQ(v.scroll_y, 650);
  // Clamped once the sheet is shorter.
  sheet.last_sheet_height = 500;
  // With a height of 500 the scroll can reach only 500 - 300 = 200.
  EXPECT_EQ(view_canvas_compute_scale_and_scroll(state, sheet).scroll_y, 200);
}

}  // namespace
