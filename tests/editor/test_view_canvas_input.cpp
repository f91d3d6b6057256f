// The view canvas's pointer rules as tables: a figure's knob at the edge of
// its reach and at non-integer scales with scroll, the corner squares of the
// sides band, where a press goes, and what starting an edit shows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "core/view.h"
#include "editor/drawing_tools.h"
#include "editor/hit_rectangle.h"
#include "editor/view_canvas_input.h"

namespace {

std::unique_ptr<VelFigure> figure_of(std::initializer_list<std::pair<double, double>> points) {
  auto figure = vel_figure_new();
  for (const auto& [x, y] : points) vel_figure_add_point(*figure, vel_point_new(x, y));
  return figure;
}

TEST(ViewCanvasInput, AKnobIsPickedUpToItsReachInWholePixels) {
  auto figure = figure_of({{100, 100}, {102, 100}});
  VelPoint* first = figure->points.first();
  VelPoint* second = figure->points.last();
  const struct {
    double scale, scroll_x, scroll_y, x, y;
    VelPoint* picked;
  } cases[] = {
      {1, 0, 0, 104, 100, first},        // the edge of the reach: the first within it wins
      {1, 0, 0, 104.99, 104.99, first},  // the pointer's pixel counts, not its fraction
      {1, 0, 0, 96, 96, first},
      {1, 0, 0, 95.99, 100, nullptr},  // pixel 95 is 5 away
      {1, 0, 0, 106, 100, second},     // beyond the first, within the second
      {1, 0, 0, 107, 100, nullptr},
      {1, 0, 0, 100, 105, nullptr},
      // Scale 1.5 scrolled by 10, 20: the first knob is on pixel 150 - 10,
      // 150 - 20, the second on 153 - 10.
      {1.5, 10, 20, 136, 126, first},
      {1.5, 10, 20, 135, 130, nullptr},
      {1.5, 10, 20, 147, 134, second},
      {1.5, 10, 20, 148, 130, nullptr},
      // Scale 0.75 scrolled by 3, 0: 75 and 76.5 fall into pixels 75 and 76,
      // less the scroll.
      {0.75, 3, 0, 68, 75, first},
      {0.75, 3, 0, 77.5, 79, second},
      {0.75, 3, 0, 78, 79, nullptr},
      // Scrolled onto the first knob: a pointer left of the frame's pixel 0
      // is in pixel -5, not 0.
      {1, 100, 100, -4, 0, first},
      {1, 100, 100, -4.5, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " scroll " << c.scroll_x << ", "
                                    << c.scroll_y << " at " << c.x << ", " << c.y);
    EXPECT_EQ(view_canvas_pick_point(*figure, c.scale, c.scroll_x, c.scroll_y, c.x, c.y), c.picked);
  }
  // The figure's offset moves its knobs.
  figure->offset_x = 20;
  EXPECT_EQ(view_canvas_pick_point(*figure, 1, 0, 0, 124, 100), first);
  EXPECT_EQ(view_canvas_pick_point(*figure, 1, 0, 0, 104, 100), nullptr);
}

TEST(ViewCanvasInput, CornerSquaresAreTheSidesBandsCornersOfThePictureOnly) {
  // A 200 x 200 mount in a 50-pixel sides band: a 300 x 300 view.
  auto view = vel_view_new();
  view->mount_size = 100;
  view->sides_size = 50;
  const struct {
    double view_x, view_y;
    bool in_corner;
  } cases[] = {
      {0, 0, true},       {49.9, 49.9, true}, {50, 10, false},  {10, 50, false},
      {249.9, 10, false}, {250, 10, true},    {299, 299, true}, {10, 260, true},
      {150, 150, false},  {150, 10, false},   {10, 150, false}, {260, 150, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.view_x << ", " << c.view_y);
    EXPECT_EQ(view_canvas_is_in_corner_square(*view, c.view_x, c.view_y), c.in_corner);
  }

  // The pointer in canvas pixels at scale 2 scrolled by 60, 40 reaches the
  // view's (30, 20) at canvas (0, 0).
  ViewCanvasPointer p = view_canvas_pointer_at(view.get(), 2, 60, 40, 0, 0);
  EXPECT_DOUBLE_EQ(p.view_x, 30);
  EXPECT_DOUBLE_EQ(p.view_y, 20);
  EXPECT_TRUE(p.in_corner);
  p = view_canvas_pointer_at(view.get(), 2, 60, 40, 41, 0);
  EXPECT_DOUBLE_EQ(p.view_x, 50.5);
  EXPECT_FALSE(p.in_corner);
  // The summary and text sheets show no picture and so no corner squares.
  EXPECT_FALSE(view_canvas_pointer_at(nullptr, 1, 0, 0, 10, 10).in_corner);
  // Without a band there are none either.
  view->sides_size = 0;
  EXPECT_FALSE(view_canvas_is_in_corner_square(*view, 0, 0));
}

TEST(ViewCanvasInput, APressGoesToTheToolUnlessItRefusesCornerSquares) {
  ToolRecord refusing;
  ToolRecord working;
  working.works_in_corner_squares = 1;
  const struct {
    const ToolRecord* tool;
    bool in_corner;
    ViewCanvasPress route;
  } cases[] = {
      {nullptr, false, ViewCanvasPress::editing}, {nullptr, true, ViewCanvasPress::editing},
      {&refusing, false, ViewCanvasPress::tool},  {&refusing, true, ViewCanvasPress::dropped},
      {&working, false, ViewCanvasPress::tool},   {&working, true, ViewCanvasPress::tool},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.tool == nullptr     ? "no tool"
                                        : c.tool == &refusing ? "refusing"
                                                              : "working")
                                    << (c.in_corner ? " in a corner" : ""));
    EXPECT_EQ(view_canvas_route_press(c.tool, c.in_corner), c.route);
  }
}

// Records where each press went.
struct RecordingTool : ToolRecord {
  RecordingTool() {
    mouse_down = [](ToolRecord& tool, double x, double y, double, double) {
      static_cast<RecordingTool&>(tool).went = "tool " + describe(x, y);
    };
  }
  static std::string describe(double x, double y) {
    return std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y));
  }
  std::string went;
};

TEST(ViewCanvasInput, APressOutsideTheFrameIsDroppedAndInsideRouted) {
  // A 300 x 300 view with a 50-pixel sides band, 200 x 150 of it visible.
  auto view = vel_view_new();
  view->mount_size = 100;
  view->sides_size = 50;
  ViewCanvasFrame frame;
  frame.picture = view.get();
  frame.visible_width = 200;
  frame.visible_height = 150;
  RecordingTool refusing;
  RecordingTool working;
  working.works_in_corner_squares = 1;
  const struct {
    const char* what;
    RecordingTool* tool;
    double x, y;
    bool inside;
    const char* went;
  } cases[] = {
      {"no tool", nullptr, 100, 100, true, "editing 100,100"},
      {"no tool in a corner", nullptr, 10, 10, true, "editing 10,10 corner"},
      {"a tool", &refusing, 100, 100, true, "tool 100,100"},
      {"a tool refusing the corner", &refusing, 10, 10, true, ""},
      {"a tool working in the corner", &working, 10, 10, true, "tool 10,10"},
      {"the frame's last pixels", nullptr, 199.5, 149.5, true, "editing 199,149"},
      {"left of the frame", nullptr, -0.5, 100, false, ""},
      {"above the frame", &working, 100, -1, false, ""},
      {"right of the frame", nullptr, 200, 100, false, ""},
      {"below the frame", &refusing, 100, 150, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    refusing.went.clear();
    working.went.clear();
    std::string editing;
    const bool inside =
        view_canvas_press(frame, c.tool, c.x, c.y, [&editing](const ViewCanvasPointer& p) {
          editing = "editing " + RecordingTool::describe(p.x, p.y) + (p.in_corner ? " corner" : "");
        });
    EXPECT_EQ(inside, c.inside);
    EXPECT_EQ(editing + refusing.went + working.went, c.went);
  }
  // The picture sits inside a one-pixel frame; the sheets have none.
  EXPECT_DOUBLE_EQ(view_canvas_pixel_of_widget_pixel(view.get(), 1), 0);
  EXPECT_DOUBLE_EQ(view_canvas_pixel_of_widget_pixel(nullptr, 1), 1);
}

TEST(ViewCanvasInput, RectanglesTakeTruncatedPixelsAndNothingOutOfRange) {
  const VelRectangle r{10, 20, 30, 40};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double x, y;
    bool hit;
  } cases[] = {
      {10, 20, true},   {39.99, 59.99, true}, {40, 30, false},    {9.99, 30, false},
      {nan, 30, false}, {1e12, 30, false},    {30, -1e12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    EXPECT_EQ(is_in_hit_rectangle(r, c.x, c.y), c.hit);
  }
}

TEST(ViewCanvasInput, StartingAnEditShowsWhatIsEditedAndSelectsIt) {
  auto view = vel_view_new();
  VelMark* mark = vel_view_add_mark(*view, vel_mark_new());
  mark->number = 7;
  auto appearance = vel_mark_appearance_new(mark);
  VelCloseup closeup;
  closeup.number = 9;

  PainterState state;
  state.display.hide_all_marks = true;
  state.display.hide_unchanged_marks = true;
  state.display.hide_closeups = true;
  state.selected_mark = 3;
  view_canvas_show_mark_edit(state, appearance.get());
  EXPECT_FALSE(state.display.hide_all_marks);
  EXPECT_FALSE(state.display.hide_unchanged_marks);
  EXPECT_TRUE(state.display.hide_closeups) << "close-ups stay as they were";
  EXPECT_EQ(state.selected_mark, 7u);

  view_canvas_show_closeup_edit(state, &closeup);
  EXPECT_FALSE(state.display.hide_closeups);
  EXPECT_EQ(state.selected_closeup, 9u);

  // Clearing a selection falls back to the edited item.
  EXPECT_EQ(view_canvas_mark_selection(0, appearance.get()), 7u);
  EXPECT_EQ(view_canvas_mark_selection(4, appearance.get()), 4u);
  EXPECT_EQ(view_canvas_mark_selection(0, nullptr), 0u);
  EXPECT_EQ(view_canvas_closeup_selection(0, &closeup), 9u);
  EXPECT_EQ(view_canvas_closeup_selection(0, nullptr), 0u);
}

}  // namespace
