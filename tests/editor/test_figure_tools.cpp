// The figure tools and the close-up tool on a fake canvas: the record's
// flags, freehand thinning, the figures each tool makes or drops, the
// polygon's own undo and closing rule, the close-up's minimum size, the
// history records and the overlays.
#include <gtest/gtest.h>

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/raii.h"
#include "editor/drawing_tools.h"
#include "editor/mark_history.h"
#include "tests/editor/fake_tool_canvas.h"

namespace {

using vel_test::FakeToolCanvas;
using vel_test::MarkHistoryScope;
using Points = std::vector<std::pair<double, double>>;

// Copies the figure's points, in stored order, into plain (x, y) pairs so they can be compared
// with Points literals in EXPECT_EQ and printed when a check fails.
Points points_of(const VelFigure& figure) {
  Points out;
  for (const VelPoint* p : figure.points) out.emplace_back(p->x, p->y);
  return out;
}

// Each test gets a fresh 400 x 300 fake canvas, default drawing choices and a mark history bound
// to the canvas's appearance, so can_undo(), undo() and can_redo() in the tests refer to that
// canvas's figures.
class FigureTools : public testing::Test {
 protected:
  // Displayed pixels to view pixels, as the canvas passes them.
  void down(ToolRecord& tool, double x, double y) {
    // A view coordinate is (displayed + scroll) / scale, worked out at the moment of the call. At
    // scale 2 with scroll (10, 20), displayed (30, 40) gives view (20, 30).
    tool.mouse_down(tool, x, y, (x + canvas_.scroll_x) / canvas_.scale,
                    (y + canvas_.scroll_y) / canvas_.scale);
  }
  void move(ToolRecord& tool, double x, double y) {
    // Unlike a press, a move also hands the tool the current scale.
    tool.mouse_move(tool, x, y, (x + canvas_.scroll_x) / canvas_.scale,
                    (y + canvas_.scroll_y) / canvas_.scale, canvas_.scale);
  }
  // Presses at the first point, moves through every later point and releases. A one-point path is
  // therefore a plain click with no move.
  void stroke(ToolRecord& tool, const Points& path) {
    down(tool, path.front().first, path.front().second);
    for (size_t i = 1; i < path.size(); ++i) move(tool, path[i].first, path[i].second);
    tool.mouse_up(tool);
  }
  // The newest figure in the canvas's appearance, which is the one a tool has just added.
  const VelFigure* last_figure() { return canvas_.appearance().figures.last(); }

  EditorContext context_;
  DrawingChoices choices_;
  FakeToolCanvas canvas_{400, 300};
  // Declared after canvas_ because it is built from the canvas's appearance, and members are
  // constructed in declaration order.
  MarkHistoryScope history_{canvas_.appearance()};
};

TEST_F(FigureTools, RecordsCarryTheirFlagsAndOperations) {
  // The flag values and callback presence expected of one tool record. undo_ops stands for all
  // four of can_undo, undo, redo and can_redo together.
  struct Row {
    const char* name;
    std::unique_ptr<ToolRecord> tool;
    uint32_t corner, clip, line_type, no_line;
    bool undo_ops, end, leave, up;
  };
  Row rows[] = {
      {"freehand", freehand_tool_new(context_, choices_, canvas_, 0), 0, 1, 1, 0, false, false,
       false, true},
      {"closed freehand", freehand_tool_new(context_, choices_, canvas_, 1), 0, 1, 1, 1, false,
       false, false, true},
      {"line", straight_line_tool_new(context_, choices_, canvas_, 0), 0, 1, 1, 0, false, false,
       false, true},
      {"arrow", straight_line_tool_new(context_, choices_, canvas_, 1), 0, 1, 1, 0, false, false,
       false, true},
      {"polygon", polygon_tool_new(context_, choices_, canvas_), 0, 1, 1, 1, true, true, true,
       false},
      {"ellipse", elipse_tool_new(context_, choices_, canvas_, 1), 0, 1, 1, 1, false, false, false,
       true},
      {"rectangle", elipse_tool_new(context_, choices_, canvas_, 0), 0, 1, 1, 1, false, false,
       false, true},
      {"close-up", closeup_tool_new(context_, canvas_), 1, 0, 0, 0, false, false, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const ToolRecord& t = *r.tool;
    EXPECT_EQ(t.works_in_corner_squares, r.corner);
    EXPECT_EQ(t.clip, r.clip);
    EXPECT_EQ(t.uses_line_type, r.line_type);
    EXPECT_EQ(t.allows_no_line, r.no_line);
    EXPECT_EQ(t.uses_symbols, 0u);
    EXPECT_EQ(t.cursor_kind, 1u);
    // Only the polygon keeps its own undo stack. Every other tool has no can_undo callback at all.
    EXPECT_EQ(t.can_undo != nullptr, r.undo_ops);
    // The redo, undo and can_redo callbacks come as a set: either all three are present or the row
    // expects none.
    EXPECT_EQ(t.undo != nullptr && t.redo != nullptr && t.can_redo != nullptr, r.undo_ops);
    EXPECT_EQ(t.end != nullptr, r.end);
    EXPECT_EQ(t.mouse_leave != nullptr, r.leave);
    EXPECT_EQ(t.mouse_up != nullptr, r.up);
    // Every tool, the close-up included, draws and takes presses and moves.
    EXPECT_TRUE(t.draw != nullptr && t.mouse_down != nullptr && t.mouse_move != nullptr);
    EXPECT_EQ(t.drop_focus, nullptr);
  }
}

// Each stroke in displayed pixels at scale 1 and the points it keeps.
TEST_F(FigureTools, FreehandThinningKeepsCornersAndDropsPointsOnStraightRuns) {
  // The strokes run in displayed pixels at scale 1 with no scroll, so displayed and view pixels
  // coincide and kept points can be written as given.
  const struct {
    const char* name;
    Points stroke;
    Points kept;  // empty: no figure
  } cases[] = {
      {"a click", {{10, 10}}, {}},
      {"jitter under 2 pixels", {{10, 10}, {11, 10}, {10, 11}, {11, 11}, {9, 9}}, {}},
      {"straight", {{0, 0}, {3, 0}, {6, 0}, {9, 0}}, {{0, 0}, {9, 0}}},
      {"straight and long",
       {{0, 0}, {4, 0}, {8, 0}, {12, 0}, {16, 0}, {20, 0}},
       {{0, 0}, {12, 0}, {20, 0}}},
      {"a right angle", {{0, 0}, {5, 0}, {5, 5}}, {{0, 0}, {5, 0}, {5, 5}}},
      {"a gentle bend on short legs", {{0, 0}, {4, 0}, {8, 1}}, {{0, 0}, {8, 1}}},
      {"a sharper bend on long legs", {{0, 0}, {9, 0}, {17, 3}}, {{0, 0}, {9, 0}, {17, 3}}},
      {"back and forth", {{0, 0}, {5, 0}, {1, 0}, {5, 0}}, {{0, 0}, {5, 0}, {1, 0}, {5, 0}}},
      {"steps of two", {{0, 0}, {2, 0}, {4, 0}}, {{0, 0}, {4, 0}}},
  };
  // Every case gets a fresh tool and an emptied figure list, so a figure count of one can come
  // only from this case's stroke.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    canvas_.appearance().figures.clear();
    auto tool = freehand_tool_new(context_, choices_, canvas_, 0);
    stroke(*tool, c.stroke);
    // An empty kept list means the stroke was too small to become a figure. A single click and
    // jitter staying within about 2 pixels both fall here.
    if (c.kept.empty()) {
      EXPECT_TRUE(canvas_.appearance().figures.empty());
    } else {
      ASSERT_EQ(canvas_.appearance().figures.count(), 1);
      EXPECT_EQ(points_of(*last_figure()), c.kept);
    }
  }
}

TEST_F(FigureTools, FreehandPointsAreTakenInViewPixelsWhenCaptured) {
  // The choices are set before the tool is made, and the finished figure is expected to carry
  // them.
  choices_.line_type = VEL_LINE_TYPE_DASHED;
  choices_.pattern = 3;
  choices_.density = 2;
  auto tool = freehand_tool_new(context_, choices_, canvas_, 1);
  // Scale and scroll are changed after the tool exists. They act only through the down and move
  // helpers, which convert each point with the values in force at that call.
  canvas_.scale = 2;
  canvas_.scroll_x = 10;
  canvas_.scroll_y = 20;
  down(*tool, 30, 40);
  move(*tool, 60, 40);
  // Zoomed and scrolled during the stroke: the points taken stay where they were.
  canvas_.scale = 4;
  canvas_.scroll_x = 0;
  // Now at scale 4 with scroll (0, 20), displayed (60, 120) becomes view (15, 35). The earlier
  // points stay at (20, 30) and (35, 30), which were computed at scale 2 with scroll (10, 20).
  move(*tool, 60, 120);
  tool->mouse_up(*tool);
  ASSERT_EQ(canvas_.appearance().figures.count(), 1);
  const VelFigure& figure = *last_figure();
  EXPECT_EQ(points_of(figure), (Points{{20, 30}, {35, 30}, {15, 35}}));
  EXPECT_EQ(figure.kind, VEL_FIGURE_KIND_CURVE);
  EXPECT_TRUE(figure.closed);
  EXPECT_EQ(figure.line_type, VEL_LINE_TYPE_DASHED);
  EXPECT_EQ(figure.pattern, 3u);
  EXPECT_EQ(figure.density, 2u);
  // Finishing the stroke notifies the canvas and updates the history display once each.
  EXPECT_EQ(canvas_.notified, 1);
  EXPECT_EQ(canvas_.history_updates, 1);
  // One history record: undo takes the figure back out.
  ASSERT_TRUE(can_undo());
  undo();
  EXPECT_TRUE(canvas_.appearance().figures.empty());
}

TEST_F(FigureTools, TwoPointToolsMakeTheirFigureOrDropItWhenDraggedBack) {
  // Pattern 5 is offered to every tool, but only the ellipse and rectangle are expected to take
  // it. Line and arrow figures keep pattern 0 and density 0.
  choices_.pattern = 5;
  choices_.density = 1;
  const struct {
    const char* name;
    std::function<std::unique_ptr<ToolRecord>()> make;
    uint32_t kind;
    bool arrow;
    uint32_t pattern;
  } cases[] = {
      {"line", [&] { return straight_line_tool_new(context_, choices_, canvas_, 0); },
       VEL_FIGURE_KIND_CURVE, false, 0},
      {"arrow", [&] { return straight_line_tool_new(context_, choices_, canvas_, 1); },
       VEL_FIGURE_KIND_CURVE, true, 0},
      {"ellipse", [&] { return elipse_tool_new(context_, choices_, canvas_, 1); },
       VEL_FIGURE_KIND_ELLIPSE, false, 5},
      {"rectangle", [&] { return elipse_tool_new(context_, choices_, canvas_, 0); },
       VEL_FIGURE_KIND_RECTANGLE, false, 5},
  };
  // At scale 0.5 every view coordinate is double the displayed one, so the first and last points
  // (10, 10) and (50, 60) become (20, 20) and (100, 120). The middle point (30, 20) leaves no
  // trace.
  canvas_.scale = 0.5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    canvas_.appearance().figures.clear();
    auto tool = c.make();
    stroke(*tool, {{10, 10}, {30, 20}, {50, 60}});
    ASSERT_EQ(canvas_.appearance().figures.count(), 1);
    const VelFigure& figure = *last_figure();
    EXPECT_EQ(points_of(figure), (Points{{20, 20}, {100, 120}}));
    EXPECT_EQ(figure.kind, c.kind);
    EXPECT_EQ(figure.arrow, c.arrow);
    EXPECT_EQ(figure.pattern, c.pattern);
    EXPECT_EQ(figure.density, c.pattern != 0 ? 1u : 0u);

    // A drag that ends where it began adds no second figure and leaves no figure in progress
    // behind.
    stroke(*tool, {{10, 10}, {30, 20}, {10, 10}});
    EXPECT_EQ(canvas_.appearance().figures.count(), 1);
    EXPECT_EQ(figure_tool_get_figure_in_progress(*tool), nullptr);
  }
}

TEST_F(FigureTools, PolygonClosesOnlyOnItsFirstPointAfterThreeFixedPoints) {
  choices_.pattern = 2;
  auto tool = polygon_tool_new(context_, choices_, canvas_);
  // Two presses fix (0, 0) and (100, 0). The move then adds a trailing point that follows the
  // pointer, here at (50, 50).
  down(*tool, 0, 0);
  down(*tool, 100, 0);
  move(*tool, 50, 50);
  EXPECT_EQ(points_of(*figure_tool_get_figure_in_progress(*tool)),
            (Points{{0, 0}, {100, 0}, {50, 50}}));
  // Two fixed points: the first point is no way to close.
  down(*tool, 2, 1);
  EXPECT_EQ(figure_tool_get_figure_in_progress(*tool)->points.count(), 3);
  // A press on the last fixed point is ignored.
  down(*tool, 100, 0);
  EXPECT_EQ(figure_tool_get_figure_in_progress(*tool)->points.count(), 3);
  // A third fixed point at (100, 100). After the pointer leaves, the trailing point is expected to
  // sit on that last fixed point, which makes a duplicate.
  down(*tool, 100, 100);
  tool->mouse_leave(*tool);
  EXPECT_EQ(points_of(*figure_tool_get_figure_in_progress(*tool)),
            (Points{{0, 0}, {100, 0}, {100, 100}, {100, 100}}));
  // The line type is changed while the polygon is still open. Nothing has been added to the
  // figures yet.
  choices_.line_type = VEL_LINE_TYPE_DASHED;
  tool->line_type_changed(*tool);
  EXPECT_TRUE(canvas_.appearance().figures.empty());
  // A press near the first point, with three fixed points, closes the polygon. The stored figure
  // holds the three fixed points without the trailing one and takes the line type in force when it
  // closes.
  down(*tool, 3, -2);
  ASSERT_EQ(canvas_.appearance().figures.count(), 1);
  const VelFigure& figure = *last_figure();
  EXPECT_EQ(points_of(figure), (Points{{0, 0}, {100, 0}, {100, 100}}));
  EXPECT_EQ(figure.kind, VEL_FIGURE_KIND_POLYGON);
  EXPECT_EQ(figure.pattern, 2u);
  EXPECT_EQ(figure.line_type, VEL_LINE_TYPE_DASHED);
  // Once closed, the polygon's own undo stack is empty and the figure is recorded in the mark
  // history.
  EXPECT_FALSE(tool->can_undo(*tool));
  EXPECT_TRUE(can_undo());
}

TEST_F(FigureTools, PolygonUndoTakesBackPointsThenTheFigureAndRedoBringsThemBack) {
  auto tool = polygon_tool_new(context_, choices_, canvas_);
  auto shape = [&] { return points_of(*figure_tool_get_figure_in_progress(*tool)); };
  EXPECT_FALSE(tool->can_undo(*tool));
  down(*tool, 0, 0);
  down(*tool, 10, 0);
  down(*tool, 10, 10);
  move(*tool, 5, 20);
  // At this point the fixed points are (0, 0), (10, 0) and (10, 10), with the trailing point at
  // (5, 20).
  ASSERT_TRUE(tool->can_undo(*tool));
  EXPECT_FALSE(tool->can_redo(*tool));
  tool->undo(*tool);
  // Undo removes the last fixed point, and the trailing point falls back onto the new last fixed
  // point, (10, 0).
  EXPECT_EQ(shape(), (Points{{0, 0}, {10, 0}, {10, 0}}));
  tool->undo(*tool);
  EXPECT_EQ(shape(), (Points{{0, 0}, {0, 0}}));
  tool->undo(*tool);
  // The third undo takes back the first point, so no figure is in progress at all.
  EXPECT_EQ(figure_tool_get_figure_in_progress(*tool), nullptr);
  EXPECT_FALSE(tool->can_undo(*tool));
  ASSERT_TRUE(tool->can_redo(*tool));
  tool->redo(*tool);
  EXPECT_EQ(shape(), (Points{{0, 0}, {0, 0}}));
  tool->redo(*tool);
  tool->redo(*tool);
  // After a full redo the trailing point sits on the last fixed point (10, 10), not where the
  // pointer last was.
  EXPECT_EQ(shape(), (Points{{0, 0}, {10, 0}, {10, 10}, {10, 10}}));
  EXPECT_FALSE(tool->can_redo(*tool));

  // A new fixed point drops what was taken back.
  tool->undo(*tool);
  // Pressing after an undo replaces (10, 10) with (30, 30) and discards the redo entry.
  down(*tool, 30, 30);
  EXPECT_FALSE(tool->can_redo(*tool));
  EXPECT_EQ(shape(), (Points{{0, 0}, {10, 0}, {30, 30}, {30, 30}}));

  // End drops everything.
  tool->undo(*tool);
  // End throws away the unfinished polygon and both of its stacks. Nothing is added to the
  // canvas's figures.
  tool->end(*tool);
  EXPECT_FALSE(tool->can_undo(*tool));
  EXPECT_FALSE(tool->can_redo(*tool));
  EXPECT_TRUE(canvas_.appearance().figures.empty());
}

TEST_F(FigureTools, PolygonStartClearsTheMarkHistorysRedo) {
  // A straight line is drawn and undone so that the mark history holds a redo entry.
  auto line = straight_line_tool_new(context_, choices_, canvas_, 0);
  stroke(*line, {{0, 0}, {50, 50}});
  undo();
  ASSERT_TRUE(can_redo());
  auto tool = polygon_tool_new(context_, choices_, canvas_);
  // The polygon's first press is what clears the mark history's redo, before any figure has been
  // finished.
  down(*tool, 0, 0);
  EXPECT_FALSE(can_redo());
}

TEST(CloseupRange, TakesAtLeastOneHundredInsideTheView) {
  const struct {
    // a and b are the dragged ends in either order, limit is the view's extent, and low and high
    // are the expected results.
    int a, b, limit, low, high;
  } cases[] = {
      {500, 530, 1000, 465, 565},   {530, 500, 1000, 465, 565},   {10, 40, 1000, 0, 100},
      {980, 990, 1000, 900, 1000},  {20, 60, 80, 0, 80},          {-50, 300, 1000, 0, 300},
      {200, 1200, 1000, 200, 1000}, {100, 199, 1000, 100, 200},   {100, 200, 1000, 100, 200},
      {0, 1, 1000, 0, 100},         {999, 1000, 1000, 900, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ".." << c.b << " in " << c.limit);
    int low = -1;
    int high = -1;
    ASSERT_TRUE(closeup_tool_fit_range(c.a, c.b, c.limit, low, high));
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
  }
  int low = 7;
  int high = 7;
  // Equal ends give no range, and the function returns false.
  EXPECT_FALSE(closeup_tool_fit_range(40, 40, 1000, low, high));
}

TEST_F(FigureTools, CloseupDragSetsTheRectangleAClickLeavesIt) {
  auto tool = closeup_tool_new(context_, canvas_);
  canvas_.closeup.x = 1;
  canvas_.closeup.y = 2;
  canvas_.closeup.width = 3;
  canvas_.closeup.height = 4;
  // A click leaves the rectangle unchanged, yet the canvas is still notified once.
  stroke(*tool, {{50, 60}});
  EXPECT_EQ(canvas_.closeup.width, 3);
  EXPECT_EQ(canvas_.notified, 1);
  // Only one axis moved: unchanged too.
  stroke(*tool, {{50, 60}, {50, 200}});
  EXPECT_EQ(canvas_.closeup.width, 3);
  // Dragged 30 x 30 to beyond the view's corner (400 x 300).
  stroke(*tool, {{380, 280}, {500, 900}});
  EXPECT_EQ(canvas_.closeup.x, 300);
  EXPECT_EQ(canvas_.closeup.y, 200);
  EXPECT_EQ(canvas_.closeup.width, 100);
  EXPECT_EQ(canvas_.closeup.height, 100);
  canvas_.scale = 2;
  // At scale 2 the drag covers view x 50..250 and y 50..150. Both spans are already at least 100,
  // so they are taken as they are.
  stroke(*tool, {{100, 100}, {500, 300}});
  EXPECT_EQ(canvas_.closeup.x, 50);
  EXPECT_EQ(canvas_.closeup.y, 50);
  EXPECT_EQ(canvas_.closeup.width, 200);
  EXPECT_EQ(canvas_.closeup.height, 100);
}

// Returns one pixel's colour as 0xRRGGBB. The flush makes cairo's pending drawing visible in the
// data before the memory is read directly.
uint32_t pixel(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const auto* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  // An RGB24 pixel takes 32 bits, of which the top 8 are unused, so they are masked off.
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

TEST_F(FigureTools, OverlaysDrawTheFigureInProgressAndTheCloseupFrame) {
  VelCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 200));
  VelCairoPtr cr(cairo_create(surface.get()));
  // The surface is first painted blue, so 0x0000FF marks a pixel that no overlay touched.
  cairo_set_source_rgb(cr.get(), 0, 0, 1);
  cairo_paint(cr.get());

  // A line from (10, 10.25) to (60, 10.25) in view pixels, shown at scale
  // 2 scrolled by 10: along the middle of the canvas's pixel row 10.
  canvas_.scale = 2;
  canvas_.scroll_x = 10;
  canvas_.scroll_y = 10;
  auto line = straight_line_tool_new(context_, choices_, canvas_, 0);
  // Through the helpers, (10, 10.5) and (110, 10.5) become view (10, 10.25) and (60, 10.25), which
  // matches the line described above.
  down(*line, 10, 10.5);
  move(*line, 110, 10.5);
  line->draw(*line, cr.get(), 10, 10, 2, 20);
  // Pixel 60 lies on the line, which is drawn in red. Pixel 130 is past the line's displayed end
  // at 110, so it is still blue.
  EXPECT_EQ(pixel(surface.get(), 60, 10), 0xFF0000u);
  EXPECT_EQ(pixel(surface.get(), 130, 10), 0x0000FFu);

  auto closeup = closeup_tool_new(context_, canvas_);
  // The drag becomes view (20, 30) to (70, 80), the rectangle whose frame is checked next.
  down(*closeup, 30, 50);
  move(*closeup, 130, 150);
  closeup->draw(*closeup, cr.get(), 10, 10, 2, 20);
  // The corner (20, 30) of view pixels lies at 29.5 across: white on black.
  EXPECT_EQ(pixel(surface.get(), 29, 100), 0xFFFFFFu);
  EXPECT_EQ(pixel(surface.get(), 28, 100), 0x000000u);
  EXPECT_EQ(pixel(surface.get(), 30, 100), 0x000000u);
  EXPECT_EQ(pixel(surface.get(), 33, 100), 0x0000FFu);
}

}  // namespace
