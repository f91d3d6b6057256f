/*
 * Tests the drawing of marks and their parts on cairo contexts. The path tests build a figure, ask
 * for its path and read it back as elements, comparing points within cairo's 24.8 fixed-point
 * step. Pixel tests draw on a Canvas, whose untouched pixels read as kMagenta, and check chosen
 * pixels. Later tests cover line setup by resolution, labels and their hit rectangles, symbols,
 * refilling the background under drawn items, whole marks, close-ups, extents, rectangle helpers
 * and PNG output. The GfxMarkTest fixture loads the drawing assets and makes an object file before
 * each test.
 */
#include "toolkit/gfx_mark.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"
#include "core/object_file.h"
#include "core/raii.h"
#include "tests/test_support.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_background.h"
#include "toolkit/gfx_pattern.h"

namespace {

using vel_test::pixel_at;

constexpr uint32_t kMagenta = 0xffff00ff;
constexpr uint32_t kGreen = 0xff00ff00;
constexpr uint32_t kBlack = 0xff000000;
constexpr uint32_t kWhite = 0xffffffff;
// A colour argument without an alpha byte. The tests read the drawn pixels back as 0xff0000ff.
constexpr uint32_t kBlue = 0x0000ff;

// One element of a path read back: its type and its points.
struct Element {
  cairo_path_data_type_t type;
  std::vector<double> xy;
};

// Copies the current path and walks it by each header's length. The header takes the first slot
// and the points fill the rest, so an element has length minus 1 points.
std::vector<Element> read_path(cairo_t* cr) {
  std::vector<Element> out;
  cairo_path_t* path = cairo_copy_path(cr);
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t& d = path->data[i];
    Element e{d.header.type, {}};
    for (int k = 1; k < d.header.length; ++k) {
      e.xy.push_back(path->data[i + k].point.x);
      e.xy.push_back(path->data[i + k].point.y);
    }
    out.push_back(e);
  }
  cairo_path_destroy(path);
  return out;
}

constexpr auto kMove = CAIRO_PATH_MOVE_TO;
constexpr auto kLine = CAIRO_PATH_LINE_TO;
constexpr auto kCurve = CAIRO_PATH_CURVE_TO;
constexpr auto kClose = CAIRO_PATH_CLOSE_PATH;

// Cairo keeps paths in 24.8 fixed point.
constexpr double kFixed = 1.0 / 256;

// The size is asserted first, so the loop never indexes past the shorter list.
void expect_path(const std::vector<Element>& got, const std::vector<Element>& want,
                 double tolerance = kFixed) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << "element " << i;
    ASSERT_EQ(got[i].xy.size(), want[i].xy.size()) << "element " << i;
    for (size_t k = 0; k < got[i].xy.size(); ++k) {
      EXPECT_NEAR(got[i].xy[k], want[i].xy[k], tolerance) << "element " << i << " value " << k;
    }
  }
}

// Builds a figure of the given kind, adding each point in order. Closed and arrow are off unless
// asked for.
std::unique_ptr<VelFigure> figure(uint32_t kind, std::vector<std::pair<double, double>> points,
                                  bool closed = false, bool arrow = false) {
  auto f = vel_figure_new();
  f->kind = kind;
  f->closed = closed;
  f->arrow = arrow;
  for (auto [x, y] : points) vel_figure_add_point(*f, vel_point_new(x, y));
  return f;
}

struct Canvas : vel_test::Canvas {
  using vel_test::Canvas::Canvas;
  // Two canvases match when their PNG encodings are byte for byte equal.
  bool same_pixels(Canvas& other) {
    return vel_test::png_bytes(surface.get()) == vel_test::png_bytes(other.surface.get());
  }
};

// A green photo over the whole view, with no bands: whatever the background
// refills turns green.
struct GreenBackground {
  std::vector<uint32_t> pixels;
  std::unique_ptr<VelGfxBackground> bg;
  // The product is taken in size_t so large views cannot overflow int. pixels is declared before
  // bg, so it outlives the background that points into it.
  GreenBackground(int w, int h) : pixels(static_cast<size_t>(w) * h, 0x00ff00) {
    bg = vel_gfx_background_init(0, 0, w, h, 0, 0, w, h, w, h, pixels.data(), 0, 0, 0,
                                 VEL_BACKGROUND_STYLE_NORMAL, 0);
  }
};

class GfxMarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed asset load stops the test here rather than failing later in a drawing call.
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    file_ = vel_object_file_new();
    // Cleared so each test's own calls are the only source of error text.
    vel_error_clear();
  }
  std::unique_ptr<VelObjectFile> file_;
};

// --- Paths read back -----------------------------------------------------

TEST(GfxMarkPath, CurvesThroughTheirPointsWithThirdsAndFallbacks) {
  // One third of 10, the control offset in the turning-back case.
  const double t = 10.0 / 3;
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> points;
    std::vector<Element> want;
  };
  // Two points (0, 0) and (30, 15) give controls at one and two thirds: (10, 5) and (20, 10). With
  // the repeated point dropped, (0, 0) to (9, 0) gives 3 and 6.
  const std::vector<Case> cases = {
      {"two points: a straight cubic with controls at thirds",
       {{0, 0}, {30, 15}},
       {{kMove, {0, 0}}, {kCurve, {10, 5, 20, 10, 30, 15}}}},
      // The second point turns back onto the first: its incoming direction
      // is taken across (C equal to Q), the outgoing one from the perpendicular
      // (N equal to P).
      {"a curve turning back onto itself",
       {{0, 0}, {10, 0}, {0, 0}},
       {{kMove, {0, 0}}, {kCurve, {t, 0, 10, t, 10, 0}}, {kCurve, {10, -t, t, 0, 0, 0}}}},
      {"a repeated point is skipped",
       {{0, 0}, {0, 0}, {9, 0}},
       {{kMove, {0, 0}}, {kCurve, {3, 0, 6, 0, 9, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas canvas(10, 10);
    // Origin (0, 0), scale 1, resolution 120, not editing, so points reach the path unchanged.
    vel_gfx_create_figure_path(canvas.cr.get(), *figure(VEL_FIGURE_KIND_CURVE, c.points), 0, 0, 1,
                               1, 120, false);
    expect_path(read_path(canvas.cr.get()), c.want);
  }
}

TEST(GfxMarkPath, PointsBecomeDeviceCoordinatesThroughOffsetScaleAndOrigin) {
  Canvas canvas(10, 10);
  auto f = figure(VEL_FIGURE_KIND_CURVE, {{1, 2}, {4, 2}});
  f->offset_x = 2;
  f->offset_y = 1;
  // (1 + 2) x 2 - 5 = 1; (2 + 1) x 3 - 4 = 5.
  vel_gfx_create_figure_path(canvas.cr.get(), *f, 5, 4, 2, 3, 120, false);
  expect_path(read_path(canvas.cr.get()), {{kMove, {1, 5}}, {kCurve, {3, 5, 5, 5, 7, 5}}});
}

// A closed curve moves to its last point (20, 30), then runs three curves through (0, 0), (40, 0)
// and back to (20, 30).
TEST(GfxMarkPath, ClosedCurveStartsAtItsLastPointAndReturnsSmoothly) {
  Canvas canvas(10, 10);
  vel_gfx_create_figure_path(canvas.cr.get(),
                             *figure(VEL_FIGURE_KIND_CURVE, {{0, 0}, {40, 0}, {20, 30}}, true), 0,
                             0, 1, 1, 120, false);
  const std::vector<Element> got = read_path(canvas.cr.get());
  ASSERT_EQ(got.size(), 6u);  // move, three curves, close, and the move cairo adds after it
  EXPECT_EQ(got[0].type, kMove);
  EXPECT_EQ(got[0].xy, (std::vector<double>{20, 30}));
  const std::vector<std::pair<double, double>> ends = {{0, 0}, {40, 0}, {20, 30}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(got[1 + i].type, kCurve);
    EXPECT_DOUBLE_EQ(got[1 + i].xy[4], ends[i].first);
    EXPECT_DOUBLE_EQ(got[1 + i].xy[5], ends[i].second);
  }
  EXPECT_EQ(got[4].type, kClose);
  // Smooth at every joint, the start included: the control points on either
  // side of a joint lie on one line through it.
  for (int i = 0; i < 3; ++i) {
    const Element& in = got[1 + i];
    // The modulo wraps the last joint around to the first curve's outgoing control, so smoothness
    // is checked at the start point too.
    const Element& out = got[1 + (i + 1) % 3];
    const double jx = in.xy[4];
    const double jy = in.xy[5];
    const double ax = in.xy[2] - jx;
    const double ay = in.xy[3] - jy;
    const double bx = out.xy[0] - jx;
    const double by = out.xy[1] - jy;
    // The normalised cross product is the sine of the angle between the two control arms, so near
    // 0 means they lie on one line.
    EXPECT_NEAR((ax * by - ay * bx) / std::hypot(ax, ay) / std::hypot(bx, by), 0, 1e-3)
        << "joint " << i;
    // A negative dot product puts the two arms on opposite sides of the joint, which rules out a
    // cusp.
    EXPECT_LT(ax * bx + ay * by, 0) << "joint " << i;
  }
}

TEST(GfxMarkPath, ArrowShortensTheLastSegmentAndPointsTheHeadBack) {
  const double pi = M_PI;
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> points;
    int resolution;
    std::vector<Element> curve;
    std::vector<double> head;  // tip and the two base corners
    double tolerance;
  };
  // At 120 the head is 10 long and 10 wide: the line stops at 90, with thirds at 30 and 60, and
  // the base corners 5 either side. At 300 the expected head is 25 long.
  const std::vector<Case> cases = {
      {"to the right",
       {{0, 0}, {100, 0}},
       120,
       {{kMove, {0, 0}}, {kCurve, {30, 0, 60, 0, 90, 0}}},
       {100, 0, 90, -5, 90, 5},
       kFixed},
      {"downwards",
       {{0, 0}, {0, 100}},
       120,
       {{kMove, {0, 0}}, {kCurve, {0, 30, 0, 60, 0, 90}}},
       {0, 100, 5, 90, -5, 90},
       kFixed},
      // Pointing left takes the other branch of the angle (6.2832 - acos).
      {"to the left",
       {{100, 0}, {0, 0}},
       120,
       {{kMove, {100, 0}}, {kCurve, {70, 0, 40, 0, 10, 0}}},
       {0, 0, 10, 5, 10, -5},
       1e-3},
      // Real division: the head is 25 long at 300 dpi.
      {"at 300 dpi",
       {{0, 0}, {100, 0}},
       300,
       {{kMove, {0, 0}}, {kCurve, {25, 0, 50, 0, 75, 0}}},
       {100, 0, 75, -12.5, 75, 12.5},
       kFixed},
      {"last segment shorter than the head: left out",
       {{0, 0}, {0, 20}, {6, 20}},
       120,
       {{kMove, {0, 0}}, {kCurve, {0, 20.0 / 3, -1.9149, 13.6165, 0, 20}}},
       {6, 20, -4, 15, -4, 25},
       1e-3},
  };
  (void)pi;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas canvas(10, 10);
    auto f = figure(VEL_FIGURE_KIND_CURVE, c.points, false, true);
    // The line path is read back first, then cleared so the head path is read on its own.
    vel_gfx_create_figure_path(canvas.cr.get(), *f, 0, 0, 1, 1, c.resolution, false);
    expect_path(read_path(canvas.cr.get()), c.curve);
    cairo_new_path(canvas.cr.get());
    // The head is a closed triangle: a move to the tip, lines to both base corners, the close, and
    // the move cairo adds after a close.
    ASSERT_TRUE(vel_gfx_create_arrow_head_path(canvas.cr.get(), *f, 0, 0, 1, 1, c.resolution));
    expect_path(read_path(canvas.cr.get()),
                {{kMove, {c.head[0], c.head[1]}},
                 {kLine, {c.head[2], c.head[3]}},
                 {kLine, {c.head[4], c.head[5]}},
                 {kClose, {}},
                 {kMove, {c.head[0], c.head[1]}}},
                c.tolerance);
  }
}

TEST(GfxMarkPath, BoxesEllipsesAndPolygons) {
  struct Case {
    const char* what;
    uint32_t kind;
    bool editing;
    std::vector<std::pair<double, double>> points;
    std::vector<Element> want;
  };
  // Rectangle corners are given in reverse and must come out with the smaller corner first. A
  // single point must leave the path empty.
  const std::vector<Case> cases = {
      {"rectangle with its corners ordered",
       VEL_FIGURE_KIND_RECTANGLE,
       false,
       {{50, 40}, {10, 20}},
       {{kMove, {10, 20}},
        {kLine, {50, 20}},
        {kLine, {50, 40}},
        {kLine, {10, 40}},
        {kClose, {}},
        {kMove, {10, 20}}}},
      {"ellipse of zero width: the degenerate box",
       VEL_FIGURE_KIND_ELLIPSE,
       false,
       {{10, 40}, {10, 20}},
       // cairo drops the two lines of zero length
       {{kMove, {10, 20}}, {kLine, {10, 40}}, {kClose, {}}, {kMove, {10, 20}}}},
      {"polygon closed",
       VEL_FIGURE_KIND_POLYGON,
       false,
       {{0, 0}, {10, 0}, {10, 10}},
       {{kMove, {0, 0}}, {kLine, {10, 0}}, {kLine, {10, 10}}, {kClose, {}}, {kMove, {0, 0}}}},
      {"polygon open while edited",
       VEL_FIGURE_KIND_POLYGON,
       true,
       {{0, 0}, {10, 0}, {10, 10}},
       {{kMove, {0, 0}}, {kLine, {10, 0}}, {kLine, {10, 10}}}},
      {"a single point draws nothing", VEL_FIGURE_KIND_RECTANGLE, false, {{3, 3}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas canvas(10, 10);
    // The editing flag leaves the polygon open, with no closing element.
    vel_gfx_create_figure_path(canvas.cr.get(), *figure(c.kind, c.points), 0, 0, 1, 1, 120,
                               c.editing);
    expect_path(read_path(canvas.cr.get()), c.want);
  }
}

TEST(GfxMarkPath, EllipseLiesOnTheInscribedEllipseAndLeavesTheMatrixAlone) {
  Canvas canvas(10, 10);
  // The box from (10, 20) to (50, 40) gives centre (30, 30) and radii 20 and 10. The arc starts at
  // angle 0, at (50, 30).
  vel_gfx_create_figure_path(canvas.cr.get(),
                             *figure(VEL_FIGURE_KIND_ELLIPSE, {{10, 20}, {50, 40}}), 0, 0, 1, 1,
                             120, false);
  cairo_matrix_t m;
  cairo_get_matrix(canvas.cr.get(), &m);
  // A y scale of 1 shows that the scaling used to draw the ellipse was undone.
  EXPECT_EQ(m.yy, 1.0);
  const std::vector<Element> got = read_path(canvas.cr.get());
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[0].type, kMove);
  EXPECT_NEAR(got[0].xy[0], 50, 1e-9);
  EXPECT_NEAR(got[0].xy[1], 30, 1e-9);
  for (const Element& e : got) {
    ASSERT_NE(e.type, kClose);  // the arc is left open
    const double x = e.xy[e.xy.size() - 2];
    const double y = e.xy[e.xy.size() - 1];
    // Every element's end point must satisfy the ellipse equation within 1e-3.
    EXPECT_NEAR(std::pow((x - 30) / 20, 2) + std::pow((y - 30) / 10, 2), 1, 1e-3);
  }
  // A full turn and a little more: the end meets the start.
  EXPECT_NEAR(got.back().xy[got.back().xy.size() - 2], 50, kFixed);
  EXPECT_NEAR(got.back().xy.back(), 30, kFixed);
}

TEST(GfxMarkPath, RoundedRectangleAndCloseupRectangle) {
  Canvas canvas(10, 10);
  // Rectangle at (10, 20), 30 x 40, radius 4. The path is pushed out by the radius on every side,
  // from 6 to 44 and from 16 to 64, with the curves centred on the original corners.
  vel_gfx_rounded_rectangle(canvas.cr.get(), 10, 20, 30, 40, 4);
  expect_path(read_path(canvas.cr.get()), {{kMove, {6, 20}},
                                           {kCurve, {6, 18, 8, 16, 10, 16}},
                                           {kLine, {40, 16}},
                                           {kCurve, {42, 16, 44, 18, 44, 20}},
                                           {kLine, {44, 60}},
                                           {kCurve, {44, 62, 42, 64, 40, 64}},
                                           {kLine, {10, 64}},
                                           {kCurve, {8, 64, 6, 62, 6, 60}},
                                           {kClose, {}},
                                           {kMove, {6, 20}}});
  cairo_new_path(canvas.cr.get());
  // x0 = (int)(3 x 1.5 + 0.5) = 5, x1 = (int)(13 x 1.5 + 0.5) = 20; y0 = 8,
  // y1 = (int)(12 x 1.5 + 0.5) = 18; less the origin (2, 1).
  VelCloseup closeup;
  closeup.x = 3;
  closeup.y = 5;
  closeup.width = 10;
  closeup.height = 7;
  // Less the origin (2, 1): x runs from 5 - 2 = 3 to 20 - 2 = 18, and y from 8 - 1 = 7 to 18 - 1 =
  // 17.
  vel_gfx_setup_closeup_rectangle(canvas.cr.get(), closeup, 2, 1, 1.5, 1.5);
  expect_path(read_path(canvas.cr.get()), {{kMove, {3, 7}},
                                           {kLine, {18, 7}},
                                           {kLine, {18, 17}},
                                           {kLine, {3, 17}},
                                           {kClose, {}},
                                           {kMove, {3, 7}}});
}

// --- Line geometry and pixels ------------------------------------------------

TEST(GfxMarkLine, SetUpFollowsTheResolutionWithRealDivision) {
  struct Case {
    uint32_t type;
    int resolution;
    double width;
    double dash;  // 0: none
  };
  // Width 2 and dash 5 at 120 scale to 5 and 12.5 at 300. At an effective resolution of 1 they
  // become 2/120 = 1/60 and 5/120 = 1/24.
  const Case cases[] = {
      {VEL_LINE_TYPE_SOLID, 120, 2, 0},
      {VEL_LINE_TYPE_DASHED, 120, 2, 5},
      {VEL_LINE_TYPE_DASHED, 300, 5, 12.5},
      {VEL_LINE_TYPE_NONE, 120, 0, 0},
      {VEL_LINE_TYPE_DASHED, 0, 1.0 / 60, 1.0 / 24},  // below 1 counts as 1
      {VEL_LINE_TYPE_DASHED, -7, 1.0 / 60, 1.0 / 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.resolution);
    Canvas canvas(4, 4);
    vel_gfx_setup_line(canvas.cr.get(), c.type, c.resolution);
    // Setting up a line must never leave the context in an error state, the tiny widths included.
    EXPECT_EQ(cairo_status(canvas.cr.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_DOUBLE_EQ(cairo_get_line_width(canvas.cr.get()), c.width);
    EXPECT_EQ(cairo_get_line_join(canvas.cr.get()), CAIRO_LINE_JOIN_BEVEL);
    EXPECT_EQ(cairo_get_line_cap(canvas.cr.get()), CAIRO_LINE_CAP_BUTT);
    if (c.dash > 0) {
      ASSERT_EQ(cairo_get_dash_count(canvas.cr.get()), 1);
      double dash = 0;
      double offset = -1;
      cairo_get_dash(canvas.cr.get(), &dash, &offset);
      EXPECT_DOUBLE_EQ(dash, c.dash);
      EXPECT_EQ(offset, 0);
    } else if (c.type != VEL_LINE_TYPE_NONE) {
      EXPECT_EQ(cairo_get_dash_count(canvas.cr.get()), 0);
    }
  }
  // Close-up frames are 1, 2 and 3 pixels wide at resolutions 120, 240 and 300.
  EXPECT_EQ(vel_gfx_get_closeup_frame_width(120), 1);
  EXPECT_EQ(vel_gfx_get_closeup_frame_width(300), 3);
  EXPECT_EQ(vel_gfx_get_closeup_frame_width(240), 2);
}

// Draws a horizontal line at y = 10 from x = 0 to 100 in blue.
void draw_line(Canvas& c, uint32_t line_type, int resolution, bool arrow = false) {
  auto f = figure(VEL_FIGURE_KIND_CURVE, {{0, 10}, {100, 10}}, false, arrow);
  f->line_type = line_type;
  // Origin 0, scale 1, not selected, not editing, not highlighted, and no background.
  EXPECT_TRUE(vel_gfx_draw_figure(c.cr.get(), *f, kBlue, false, 0, 0, 1, 1, resolution, false,
                                  false, nullptr));
  EXPECT_EQ(cairo_status(c.cr.get()), CAIRO_STATUS_SUCCESS);
}

TEST(GfxMarkPixels, LineWidthsAndDashes) {
  // The blue colour argument as it reads back from the canvas, opaque.
  constexpr uint32_t kOn = 0xff0000ff;
  {
    Canvas c(110, 20);
    // At 120 the line is 2 wide, over rows 9 and 10. The dashes run on for 0 to 5 and off for 5 to
    // 10.
    draw_line(c, VEL_LINE_TYPE_DASHED, 120);
    // 2 wide, 5 on and 5 off.
    for (int x : {0, 4, 10, 14, 90, 94}) EXPECT_EQ(c.at(x, 9), kOn) << x;
    for (int x : {0, 4, 10, 14}) EXPECT_EQ(c.at(x, 10), kOn) << x;
    for (int x : {5, 9, 15, 19, 95}) EXPECT_EQ(c.at(x, 9), kMagenta) << x;
    EXPECT_EQ(c.at(2, 8), kMagenta);
    EXPECT_EQ(c.at(2, 11), kMagenta);
  }
  {
    Canvas c(110, 20);
    draw_line(c, VEL_LINE_TYPE_DASHED, 300);
    // 5 wide (7.5 to 12.5), dashes of 12.5: on 0-12.5, off to 25, on to 37.5.
    for (int y : {8, 9, 10, 11}) EXPECT_EQ(c.at(3, y), kOn) << y;
    // Row 7 is half covered by the line edge at 7.5, so it is neither fully on nor untouched.
    EXPECT_NE(c.at(3, 7), kOn);
    EXPECT_NE(c.at(3, 7), kMagenta);
    EXPECT_EQ(c.at(3, 6), kMagenta);
    EXPECT_EQ(c.at(13, 10), kMagenta);
    EXPECT_EQ(c.at(24, 10), kMagenta);
    EXPECT_EQ(c.at(25, 10), kOn);
    EXPECT_EQ(c.at(36, 10), kOn);
    // Column 37 is partly covered, since the second dash ends at 37.5.
    EXPECT_NE(c.at(37, 10), kOn);
    EXPECT_EQ(c.at(38, 10), kMagenta);
  }
  {
    Canvas c(110, 20);
    // A line of type none strokes nothing.
    draw_line(c, VEL_LINE_TYPE_NONE, 120);
    EXPECT_EQ(c.at(50, 10), kMagenta);
  }
}

TEST(GfxMarkPixels, ArrowHeadAtTheEndOfTheLine) {
  constexpr uint32_t kOn = 0xff0000ff;
  Canvas c(110, 30);
  auto f = figure(VEL_FIGURE_KIND_CURVE, {{5, 20}, {105, 20}}, false, true);
  ASSERT_TRUE(
      vel_gfx_draw_figure(c.cr.get(), *f, kBlue, false, 0, 0, 1, 1, 120, false, false, nullptr));
  // The head: tip at (105, 20), base from (95, 15) to (95, 25).
  EXPECT_EQ(c.at(96, 16), kOn);
  EXPECT_EQ(c.at(96, 23), kOn);
  EXPECT_EQ(c.at(102, 20), kOn);
  EXPECT_EQ(c.at(96, 13), kMagenta);
  EXPECT_EQ(c.at(96, 26), kMagenta);
  EXPECT_EQ(c.at(105, 20), kMagenta);
  EXPECT_EQ(c.at(93, 17), kMagenta);  // the line is only 2 wide
  EXPECT_EQ(c.at(50, 19), kOn);
}

// The box from (10, 10) to (110, 60) at 300. The stroke must stay 5 wide both at the top edge and
// at the right end.
TEST(GfxMarkPixels, EllipseStrokeKeepsItsWidthAllRound) {
  constexpr uint32_t kOn = 0xff0000ff;
  Canvas c(120, 60);
  // 100 x 50: scaled by 0.5 while its path is built.
  auto f = figure(VEL_FIGURE_KIND_ELLIPSE, {{10, 10}, {110, 60}});
  ASSERT_TRUE(
      vel_gfx_draw_figure(c.cr.get(), *f, kBlue, false, 0, 0, 1, 1, 300, false, false, nullptr));
  // 5 wide at the top (y 7.5..12.5) and at the right end (x 107.5..112.5).
  for (int y : {8, 9, 10, 11}) EXPECT_EQ(c.at(60, y), kOn) << y;
  EXPECT_EQ(c.at(60, 6), kMagenta);
  EXPECT_EQ(c.at(60, 13), kMagenta);
  for (int x : {108, 109, 110, 111}) EXPECT_EQ(c.at(x, 35), kOn) << x;
  EXPECT_EQ(c.at(106, 35), kMagenta);
  EXPECT_EQ(c.at(113, 35), kMagenta);
}

TEST(GfxMarkPixels, KnobsAreTruncatedNotRounded) {
  for (bool filled : {false, true}) {
    SCOPED_TRACE(filled ? "filled" : "open");
    Canvas c(24, 24);
    // The fractional position 10.9 is truncated, as the pixel bounds checked below show.
    vel_gfx_draw_knob(c.cr.get(), filled, 10.9, 10.9);
    // Square from 7 to 14, its 2.4 outline from 5.8 to 8.2 and 12.8 to 15.2
    // under the white fill of the square.
    EXPECT_EQ(c.at(6, 10), kBlack);
    EXPECT_EQ(c.at(7, 10), kWhite);
    EXPECT_EQ(c.at(13, 10), kWhite);
    EXPECT_EQ(c.at(14, 10), kBlack);
    EXPECT_EQ(c.at(10, 6), kBlack);
    EXPECT_EQ(c.at(10, 14), kBlack);
    EXPECT_EQ(c.at(4, 10), kMagenta);
    // Inside the square a filled knob is black and an open one white.
    EXPECT_EQ(c.at(8, 10), filled ? kBlack : kWhite);
    EXPECT_EQ(c.at(12, 12), filled ? kBlack : kWhite);
  }
}

TEST(GfxMarkPixels, EditedPolygonGetsOneKnobAndHighlightedFigureOneAtEveryPoint) {
  auto f = figure(VEL_FIGURE_KIND_POLYGON, {{20, 20}, {60, 20}, {60, 50}});
  for (bool highlighted : {false, true}) {
    SCOPED_TRACE(highlighted ? "highlighted" : "editing");
    Canvas c(80, 70);
    // Editing is on when not highlighted. The knob at the first point appears in both modes, and
    // the other points get knobs only when highlighted.
    ASSERT_TRUE(vel_gfx_draw_figure(c.cr.get(), *f, kBlue, false, 0, 0, 1, 1, 120, !highlighted,
                                    highlighted, nullptr));
    // The knob's white inside at the first point; elsewhere the white line
    // inside black edges.
    EXPECT_EQ(c.at(18, 22), kWhite);
    // (62, 52) lies on the knob around the third point, (60, 50).
    EXPECT_EQ(c.at(62, 52), highlighted ? kWhite : kMagenta);
    // The outline is a white line at y 20 with black edges at rows 18 and 21.
    EXPECT_EQ(c.at(40, 20), kWhite);
    EXPECT_EQ(c.at(40, 21), kBlack);
    EXPECT_EQ(c.at(40, 18), kBlack);
    // The closing side is drawn only when not editing.
    EXPECT_EQ(c.at(40, 35), highlighted ? kWhite : kMagenta);
  }
}

TEST(GfxMarkPixels, ResolutionZeroDrawsDashedLinesAndLeavesTheContextUsable) {
  // 0 and the small resolutions must still draw a dashed line with an arrow. Afterwards the
  // context must still fill normally.
  for (int resolution : {0, 1, 23}) {
    SCOPED_TRACE(resolution);
    Canvas c(110, 20);
    draw_line(c, VEL_LINE_TYPE_DASHED, resolution, true);
    ASSERT_EQ(cairo_status(c.cr.get()), CAIRO_STATUS_SUCCESS);
    cairo_set_source_rgb(c.cr.get(), 0, 0, 0);
    cairo_rectangle(c.cr.get(), 0, 0, 2, 2);
    cairo_fill(c.cr.get());
    EXPECT_EQ(c.at(1, 1), kBlack);
  }
  // A symbol of size 0 would scale the context by 0, another lasting error.
  Canvas c(10, 10);
  VelRectangle hit;
  vel_gfx_draw_symbol(c.cr.get(), 0, false, false, &hit, nullptr, 5, 5, 0);
  EXPECT_EQ(cairo_status(c.cr.get()), CAIRO_STATUS_SUCCESS);
  // A symbol of size 0 reports an empty hit rectangle.
  EXPECT_EQ(hit.width, 0);
}

// --- Labels, symbols and marks ---------------------------------------------

TEST_F(GfxMarkTest, LabelTextOriginIsRoundedAndHitRectanglesTruncatedAndCeiled) {
  const double x = 40.3;
  const double y = 20.6;
  const double size = 14;
  Canvas probe(4, 4);
  cairo_set_font_face(probe.cr.get(), vel_get_view_font_face());
  cairo_set_font_size(probe.cr.get(), size);
  cairo_text_extents_t te;
  cairo_text_extents(probe.cr.get(), "Mg", &te);
  // The label is centred on (x, y), so its ink box starts half the text extents to the left and
  // above.
  const double left = x - te.width / 2;
  const double top = y - te.height / 2;
  // The padding a boxed label adds on each side, a tenth of the size: 1.4 here.
  const double pad = size / 10;

  // The text is filled at the rounded origin, not at the exact one.
  Canvas drawn(80, 40);
  cairo_set_source_rgb(drawn.cr.get(), 0, 0, 0);
  vel_gfx_draw_view_text(drawn.cr.get(), "Mg", false, false, false, false, x, y, size, false, 120,
                         nullptr, nullptr);
  // Fills the text by hand at the origin the label would use, either rounded to whole pixels or
  // exact.
  auto by_hand = [&](bool rounded) {
    auto c = std::make_unique<Canvas>(80, 40);
    cairo_set_font_face(c->cr.get(), vel_get_view_font_face());
    cairo_set_font_size(c->cr.get(), size);
    cairo_set_source_rgb(c->cr.get(), 0, 0, 0);
    const double ox = left - te.x_bearing;
    const double oy = top - te.y_bearing;
    cairo_move_to(c->cr.get(), rounded ? std::floor(ox + 0.5) : ox,
                  rounded ? std::floor(oy + 0.5) : oy);
    cairo_text_path(c->cr.get(), "Mg");
    cairo_fill(c->cr.get());
    return c;
  };
  EXPECT_TRUE(drawn.same_pixels(*by_hand(true)));
  // x 40.3 and y 20.6 are fractional, so the unrounded fill must differ. That proves the match
  // above is not accidental.
  EXPECT_FALSE(drawn.same_pixels(*by_hand(false)));

  struct Case {
    bool boxed;
    bool highlighted;
    bool frame_only;
  };
  // Plain, boxed, boxed and highlighted, and frame only.
  for (const Case& k : {Case{false, false, false}, Case{true, false, false},
                        Case{true, true, false}, Case{false, false, true}}) {
    SCOPED_TRACE(testing::Message() << k.boxed << k.highlighted << k.frame_only);
    const double g = k.boxed ? pad : 0;
    // Highlighting and frame-only both widen the hit rectangle by 3 on every side.
    const int m = k.highlighted || k.frame_only ? 3 : 0;
    // The cast truncates the left and top edges toward zero.
    const int rx = static_cast<int>(left - g);
    const int ry = static_cast<int>(top - g);
    Canvas c(80, 40);
    VelRectangle hit;
    vel_gfx_draw_view_text(c.cr.get(), "Mg", false, k.boxed, false, k.frame_only, x, y, size,
                           k.highlighted, 120, &hit, nullptr);
    EXPECT_EQ(hit.x, rx - m);
    EXPECT_EQ(hit.y, ry - m);
    // The far edge is rounded up, then measured from the truncated start, then the margins are
    // added on both sides.
    EXPECT_EQ(hit.width, static_cast<int>(std::ceil(left - g + te.width + 2 * g - rx)) + 2 * m);
    EXPECT_EQ(hit.height, static_cast<int>(std::ceil(top - g + te.height + 2 * g - ry)) + 2 * m);
  }
}

TEST_F(GfxMarkTest, BoxedLabelCutsTheTextOutAndStrikesThrough) {
  constexpr uint32_t kOn = 0xff0000ff;
  Canvas plain(80, 50);
  Canvas struck(80, 50);
  for (Canvas* c : {&plain, &struck}) {
    cairo_set_source_rgb(c->cr.get(), 0, 0, 1);
    // Only the second canvas is struck through. Both are boxed in blue at size 30.
    vel_gfx_draw_view_text(c->cr.get(), "II", c == &struck, true, false, false, 40, 25, 30, false,
                           120, nullptr, nullptr);
  }
  cairo_text_extents_t te;
  cairo_set_font_face(plain.cr.get(), vel_get_view_font_face());
  cairo_set_font_size(plain.cr.get(), 30);
  cairo_text_extents(plain.cr.get(), "II", &te);
  const int left = static_cast<int>(40 - te.width / 2);
  const int top = static_cast<int>(25 - te.height / 2);
  // The box in the colour around the letters, which are cut out of it.
  EXPECT_EQ(plain.at(left - 2, 25), kOn);
  // Just inside the first letter the box is cut away, so the untouched canvas shows through.
  EXPECT_EQ(plain.at(left + 1, 25), kMagenta);
  // Between the letters, near the top, the box colour remains.
  EXPECT_EQ(plain.at(40, top + 2), kOn);  // between the letters
  EXPECT_EQ(plain.at(40, 25), kOn);
  // Struck: the bar across the text is cut out as well.
  EXPECT_EQ(struck.at(40, top + 2), kOn);
  // At the centre the strike-through bar is cut out of the box too.
  EXPECT_EQ(struck.at(40, 25), kMagenta);
  EXPECT_EQ(struck.at(left - 2, 25), kOn);
}

TEST_F(GfxMarkTest, BackgroundIsRefilledUnderLabelsSymbolsAndAsterisks) {
  GreenBackground green(200, 120);
  {
    // "L" leaves the top right of its box empty.
    Canvas with(60, 40);
    Canvas without(60, 40);
    for (Canvas* c : {&with, &without}) {
      cairo_set_source_rgb(c->cr.get(), 0, 0, 0);
      vel_gfx_draw_view_text(c->cr.get(), "L", false, false, false, false, 30, 20, 20, false, 120,
                             nullptr, c == &with ? green.bg.get() : nullptr);
    }
    // The top right of the L's box is empty ink. It turns green only where the background was
    // refilled.
    EXPECT_EQ(with.at(34, 14), kGreen);
    EXPECT_EQ(without.at(34, 14), kMagenta);
  }
  {
    // The symbol's grown outline reaches a tenth of its size beyond it.
    Canvas c(60, 60);
    cairo_set_source_rgb(c.cr.get(), 0, 0, 0);
    // The dot: radius 6 at size 40, its outline 10.
    vel_gfx_draw_symbol(c.cr.get(), 0, false, false, nullptr, green.bg.get(), 30, 30, 40);
    EXPECT_EQ(c.at(30, 30), kBlack);
    // The dot has radius 6 and its outline 10. At distance 8 the pixel is in the outline only,
    // green; at 13 it is outside both.
    EXPECT_EQ(c.at(30, 22), kGreen);
    EXPECT_EQ(c.at(30, 17), kMagenta);
  }
  {
    // The asterisk of a commented mark, placed off its label.
    VelMark mark;
    mark.number = 1;
    auto appearance = vel_mark_appearance_new(&mark);
    appearance->colour = 0x000000;
    appearance->id_shown = true;
    appearance->id_x = 40;
    appearance->id_y = 60;
    vel_langstr_set_translation(appearance->comment, "", "Cracked");
    Canvas c(200, 120);
    // Scale 1, size 100, origin 0, resolution 120, with the green background.
    ASSERT_TRUE(vel_gfx_draw_mark(c.cr.get(), *file_, *appearance, false, false, false, 1, 1, 100,
                                  0, 0, 120, green.bg.get(), true));
    const VelRectangle label = mark.id_hit_rectangle;
    // The asterisk is checked at an offset from the label's hit rectangle, 10 right of its right
    // edge and 10 below its top.
    const int ax = label.x + label.width + 10;
    const int ay = label.y + 10;
    EXPECT_EQ(c.at(ax + 19, ay + 20), kBlack);  // inside the star
    // Three pixels above the star's top: inside the enlarged outline only, refilled green.
    EXPECT_EQ(c.at(ax + 19, ay - 3), kGreen);   // inside the enlarged outline only
    EXPECT_EQ(c.at(ax + 19, ay - 7), kMagenta);
  }
}

TEST_F(GfxMarkTest, AsteriskOnlyBesideAShownLabel) {
  VelMark mark;
  mark.number = 2;
  for (bool shown : {false, true}) {
    for (bool hide : {false, true}) {
      SCOPED_TRACE(testing::Message() << "shown " << shown << " hide " << hide);
      auto appearance = vel_mark_appearance_new(&mark);
      appearance->id_shown = shown;
      appearance->id_x = 30;
      appearance->id_y = 30;
      vel_langstr_set_translation(appearance->comment, "", "Note");
      // A clone with the comment removed, for drawing the same mark without an asterisk.
      auto bare = vel_mark_appearance_clone(*appearance);
      bare->comment = VelLangstr{};
      Canvas with(100, 60);
      Canvas without(100, 60);
      ASSERT_TRUE(vel_gfx_draw_mark(with.cr.get(), *file_, *appearance, false, false, hide, 1, 1,
                                    20, 0, 0, 120, nullptr, false));
      ASSERT_TRUE(vel_gfx_draw_mark(without.cr.get(), *file_, *bare, false, false, hide, 1, 1, 20,
                                    0, 0, 120, nullptr, false));
      // The two drawings are identical exactly when the label is not shown or is hidden, so only a
      // shown label gets the asterisk.
      EXPECT_EQ(with.same_pixels(without), !shown || hide);
    }
  }
}

TEST_F(GfxMarkTest, RemarkTagsJoinTheirCodesWithACommaAndStoreHitRectangles) {
  VelMark mark;
  auto with_codes = vel_mark_appearance_new(&mark);
  auto tag = vel_remarktag_new();
  tag->x = 40;
  tag->y = 20;
  for (const char* code : {"A", "B"}) {
    auto c = vel_remarktag_code_new();
    c->code = code;
    vel_remarktag_add_code(*tag, std::move(c));
  }
  // The returned pointer stays valid after the move, so the hit rectangle stored during drawing
  // can be read afterwards.
  VelRemarktag* remark = vel_mark_appearance_add_remarktag(*with_codes, std::move(tag));
  auto empty = vel_remarktag_new();
  empty->x = 10;
  empty->y = 10;
  VelRemarktag* empty_tag = vel_mark_appearance_add_remarktag(*with_codes, std::move(empty));

  auto as_text = vel_mark_appearance_new(&mark);
  auto text = vel_texttag_new();
  text->text = "A,B";
  text->x = 40;
  text->y = 20;
  VelTexttag* text_tag = vel_mark_appearance_add_texttag(*as_text, std::move(text));

  Canvas a(80, 40);
  Canvas b(80, 40);
  ASSERT_TRUE(vel_gfx_draw_mark(a.cr.get(), *file_, *with_codes, false, false, false, 1, 1, 14, 0,
                                0, 120, nullptr, true));
  ASSERT_TRUE(vel_gfx_draw_mark(b.cr.get(), *file_, *as_text, false, false, false, 1, 1, 14, 0, 0,
                                120, nullptr, true));
  // A remark tag with codes A and B must look exactly like a text tag reading A,B at the same
  // place.
  EXPECT_TRUE(a.same_pixels(b));
  const VelRectangle r = remark->hit_rectangle;
  const VelRectangle t = text_tag->hit_rectangle;
  EXPECT_GT(r.width, 0);
  EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}),
            std::vector<int>({t.x, t.y, t.width, t.height}));
  // A tag without codes draws nothing, not even an empty label's hit area.
  const VelRectangle e = empty_tag->hit_rectangle;
  EXPECT_EQ(std::vector<int>({e.x, e.y, e.width, e.height}), std::vector<int>({0, 0, 0, 0}));
}

TEST_F(GfxMarkTest, AFailingPatternStillDrawsItsOutlineAndStopsTheMark) {
  VelMark mark;
  mark.number = 1;
  auto appearance = vel_mark_appearance_new(&mark);
  appearance->colour = 0x0000ff;
  appearance->id_shown = true;
  appearance->id_x = 80;
  appearance->id_y = 20;
  auto bad = figure(VEL_FIGURE_KIND_RECTANGLE, {{10, 10}, {30, 30}});
  // 99 is not a valid fill pattern, so fetching it fails.
  bad->pattern = 99;
  vel_mark_appearance_add_figure(*appearance, std::move(bad));
  vel_mark_appearance_add_figure(*appearance,
                                 figure(VEL_FIGURE_KIND_RECTANGLE, {{40, 10}, {60, 30}}));
  auto tag = vel_texttag_new();
  tag->text = "X";
  tag->x = 20;
  tag->y = 40;
  vel_mark_appearance_add_texttag(*appearance, std::move(tag));

  Canvas c(100, 50);
  EXPECT_FALSE(vel_gfx_draw_mark(c.cr.get(), *file_, *appearance, false, false, false, 1, 1, 14, 0,
                                 0, 120, nullptr, true));
  const std::string error = vel_error_get();
  // rfind at position 0 returns 0 only if the text starts with the given sentence.
  EXPECT_EQ(error.rfind("Couldn't draw mark.\n\nError fetching mark pattern.", 0), 0u) << error;
  EXPECT_EQ(c.at(10, 20), 0xff0000ff);  // the failing figure's outline
  EXPECT_EQ(c.at(20, 20), kMagenta);    // but not its fill
  EXPECT_EQ(c.at(40, 20), kMagenta);    // the next figure
  // Reproduces only the failing figure's outline: a 2-wide, bevel-joined blue rectangle. The equal
  // pixels prove nothing else was drawn.
  Canvas blank(100, 50);
  cairo_set_source_rgb(blank.cr.get(), 0, 0, 1);
  cairo_rectangle(blank.cr.get(), 10, 10, 20, 20);
  cairo_set_line_width(blank.cr.get(), 2);
  cairo_set_line_join(blank.cr.get(), CAIRO_LINE_JOIN_BEVEL);
  cairo_stroke(blank.cr.get());
  EXPECT_TRUE(c.same_pixels(blank));  // no label, no tag
  const VelRectangle label = mark.id_hit_rectangle;
  // The label was never drawn, so its hit rectangle stays empty.
  EXPECT_EQ(label.width, 0);
}

TEST_F(GfxMarkTest, InheritedMarksTakeTheMarksOwnLabel) {
  VelMark mark;
  mark.number = 3;
  mark.id_placed = true;
  mark.id_x = 30;
  mark.id_y = 20;
  auto appearance = vel_mark_appearance_new(&mark);
  appearance->id_shown = false;
  Canvas inherited(60, 40);
  Canvas own(60, 40);
  // With id_shown off the mark's own drawing puts no label at (30, 20).
  ASSERT_TRUE(vel_gfx_draw_mark(own.cr.get(), *file_, *appearance, false, false, false, 1, 1, 14, 0,
                                0, 120, nullptr, true));
  EXPECT_EQ(own.at(30, 20), kMagenta);
  // Drawn as inherited, the mark's own placed label at (30, 20) appears, semi-transparent.
  ASSERT_TRUE(vel_gfx_draw_mark(inherited.cr.get(), *file_, *appearance, true, true, false, 1, 1,
                                14, 0, 0, 120, nullptr, true));
  const VelRectangle r = mark.id_hit_rectangle;
  EXPECT_GT(r.width, 0);
  EXPECT_TRUE(vel_rectangle_test(r, 30, 20));
  // Transparent: alpha 0.4 of black.
  const uint32_t corner = inherited.at(r.x + 1, r.y + 1);
  EXPECT_NE(corner, kMagenta);
  EXPECT_NE(corner, kBlack);
}

TEST_F(GfxMarkTest, CloseupFrameLiesOutsideItsRectangle) {
  struct Case {
    int resolution;
    int frame;
  };
  for (const Case& k : {Case{120, 1}, Case{240, 2}, Case{300, 3}}) {
    SCOPED_TRACE(k.resolution);
    VelCloseup closeup;
    closeup.number = 4;
    closeup.x = 10;
    closeup.y = 10;
    closeup.width = 30;
    closeup.height = 20;
    Canvas c(60, 50);
    // Drawn at size 8 at each resolution, with a flag set that the picture test below leaves off.
    vel_gfx_draw_closeup(c.cr.get(), *file_, closeup, false, 0, 0, 1, 1, 8, k.resolution, false,
                         true);
    // Inside the rectangle the canvas is washed over, so it is neither untouched nor black.
    const uint32_t washed = c.at(11, 11);
    EXPECT_NE(washed, kMagenta);
    EXPECT_NE(washed, kBlack);
    // The frame of k.frame pixels lies just outside the rectangle from 10 to 40 by 10 to 30:
    // columns 10 - d on the left, 40 + d - 1 on the right, rows 10 - d above.
    for (int d = 1; d <= k.frame; ++d) {
      EXPECT_EQ(c.at(10 - d, 20), kBlack) << d;
      EXPECT_EQ(c.at(40 + d - 1, 20), kBlack) << d;
      EXPECT_EQ(c.at(20, 10 - d), kBlack) << d;
    }
    EXPECT_EQ(c.at(10 - k.frame - 1, 20), kMagenta);
    EXPECT_EQ(c.at(10, 20), washed);
    EXPECT_EQ(c.at(39, 20), washed);
    const VelRectangle hit = closeup.hit_rectangle;
    // The hit rectangle is the close-up rectangle itself, without the frame.
    EXPECT_EQ(std::vector<int>({hit.x, hit.y, hit.width, hit.height}),
              std::vector<int>({10, 10, 30, 20}));
  }
}

TEST_F(GfxMarkTest, ExtentsOfATinyViewAreMeasuredWithoutACairoError) {
  VelView view;
  view.sides_size = 1;  // a view of 2 x 2 pixels: resolution 0
  VelMark mark;
  auto appearance = vel_mark_appearance_new(&mark);
  auto dashed = figure(VEL_FIGURE_KIND_CURVE, {{0, 0}, {2, 2}}, false, true);
  dashed->line_type = VEL_LINE_TYPE_DASHED;
  dashed->pattern = VEL_FILL_PATTERN_HATCH;
  vel_mark_appearance_add_figure(*appearance, std::move(dashed));
  VelDoubleRectangle extents;
  // A dashed, hatched curve with an arrow in a 2 x 2 view must still be measured without an error.
  ASSERT_TRUE(vel_gfx_get_approximate_mark_extents(*file_, view, *appearance, true, extents))
      << vel_error_get();
  EXPECT_GT(extents.width, 0);

  // A larger view, measured unbounded: the rectangle's 2-wide outline at
  // resolution 120.
  VelView large;
  large.sides_size = 300;
  large.mount_size = 0;
  auto boxed = vel_mark_appearance_new(&mark);
  vel_mark_appearance_add_figure(*boxed, figure(VEL_FIGURE_KIND_RECTANGLE, {{10, 10}, {110, 60}}));
  // The rectangle from (10, 10) to (110, 60) with a 2-wide outline reaches 1 beyond each side: x
  // 9, y 9, 102 x 52.
  ASSERT_TRUE(vel_gfx_get_approximate_mark_extents(*file_, large, *boxed, false, extents));
  EXPECT_NEAR(extents.x, 9, 1);
  EXPECT_NEAR(extents.y, 9, 1);
  EXPECT_NEAR(extents.width, 102, 2);
  EXPECT_NEAR(extents.height, 52, 2);
}

// --- Helpers and output -------------------------------------------------------

TEST(GfxMarkHelpers, RectangleArithmetic) {
  VelDoubleRectangle a{0, 0, 10, 5};
  VelDoubleRectangle b{20, -5, 5, 5};
  EXPECT_EQ(vel_gfx_rectangle_area(a), 50);
  EXPECT_EQ(vel_gfx_rectangle_area({0, 0, 0, 5}), 0);
  // The union of (0, 0, 10, 5) and (20, -5, 5, 5) spans x 0 to 25 and y -5 to 5. The output is
  // written over an input.
  vel_gfx_rectangle_union(a, b, a);
  EXPECT_EQ(std::vector<double>({a.x, a.y, a.width, a.height}),
            std::vector<double>({0, -5, 25, 10}));
  VelDoubleRectangle r{10, 10, 10, 10};
  // Growing keeps the far edges fixed: 2 on top gives y 8 and height 12, and 3 to the left gives x
  // 7 and width 13. The shrinks below undo both.
  vel_gfx_grow_rectangle_on_top(r, 2);
  vel_gfx_grow_rectangle_to_the_left(r, 3);
  EXPECT_EQ(std::vector<double>({r.x, r.y, r.width, r.height}),
            std::vector<double>({7, 8, 13, 12}));
  vel_gfx_shrink_rectangle_from_the_top(r, 2);
  vel_gfx_shrink_rectangle_from_the_left(r, 3);
  EXPECT_EQ(std::vector<double>({r.x, r.y, r.width, r.height}),
            std::vector<double>({10, 10, 10, 10}));
}

class GfxMarkPngTest : public vel_test::TempFolderTest {};

TEST_F(GfxMarkPngTest, WritesReadableFilesAndFailsOnShortWrites) {
  Canvas c(7, 5);
  cairo_set_source_rgb(c.cr.get(), 0, 0, 1);
  cairo_rectangle(c.cr.get(), 2, 1, 3, 3);
  cairo_fill(c.cr.get());
  const std::string path = folder_.path() + "/out.png";
  ASSERT_TRUE(vel_gfx_write_image_to_png_path(path, c.surface.get())) << vel_error_get();
  VelCairoSurfacePtr back(cairo_image_surface_create_from_png(path.c_str()));
  ASSERT_EQ(cairo_surface_status(back.get()), CAIRO_STATUS_SUCCESS);
  // (3, 2) lies inside the blue square filled from (2, 1) with size 3.
  EXPECT_EQ(pixel_at(back.get(), 3, 2), 0xff0000ffu);
  EXPECT_EQ(pixel_at(back.get(), 0, 0), kMagenta);

  // A full device: every write comes back short.
  FILE* full = fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  // Unbuffered, so the first write reaches the device and fails there, rather than inside the
  // writer's later flush or at fclose.
  setvbuf(full, nullptr, _IONBF, 0);
  vel_error_clear();
  EXPECT_FALSE(vel_gfx_write_image_to_png_file(full, c.surface.get()));
  EXPECT_STREQ(vel_error_get(), "Error writing data.");
  fclose(full);

  // A file size limit cuts the safe writer short: no file is left.
  Canvas big(300, 300);
  // Coloured stripes keep the PNG from compressing below the 1000-byte limit.
  for (int i = 0; i < 300; i += 3) {
    cairo_set_source_rgb(big.cr.get(), (i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0);
    cairo_rectangle(big.cr.get(), i, 0, 2, 300 - i);
    cairo_fill(big.cr.get());
  }
  const std::string cut = folder_.path() + "/cut.png";
  // Runs in a child, so the size limit does not apply to the test process. SIGXFSZ is ignored so
  // that an oversized write fails with an error instead of killing the child.
  const int status = vel_test::run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    return vel_gfx_write_image_to_png_path(cut, big.surface.get()) ? 1 : 0;
  });
  EXPECT_EQ(status, 0);
  // The failed write must leave no file behind at the target path.
  EXPECT_FALSE(g_file_test(cut.c_str(), G_FILE_TEST_EXISTS));
}

// --- The sampler ---------------------------------------------------------------

// Every figure kind, line type, pattern, symbol and label form on one image
// for a person to look at.
TEST_F(GfxMarkTest, SamplerOfEveryKind) {
  const int w = 900;
  const int h = 640;
  GreenBackground photo(w, h);
  // Repaints the photo beige and builds the background again from the new pixels.
  for (uint32_t& p : photo.pixels) p = 0xd8d0c0;
  photo.bg = vel_gfx_background_init(0, 0, w, h, 0, 0, w, h, w, h, photo.pixels.data(), 0, 0, 0,
                                     VEL_BACKGROUND_STYLE_NORMAL, 0);
  VelCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  VelCairoPtr cr(cairo_create(surface.get()));
  cairo_rectangle(cr.get(), 0, 0, w, h);
  // Fills the whole canvas from the background before anything is drawn on it.
  vel_gfx_background_fill(cr.get(), *photo.bg, false);

  VelMark mark;
  mark.number = 1;
  const uint32_t colours[] = {0xc00000, 0x0040c0, 0x008000, 0x804000};
  // Row 1: kinds and line types.
  int x = 20;
  // Four kinds by three line types is 12 cells, 72 apart from x 20, so the last cell starts at
  // 812.
  for (uint32_t kind : {VEL_FIGURE_KIND_CURVE, VEL_FIGURE_KIND_ELLIPSE, VEL_FIGURE_KIND_RECTANGLE,
                        VEL_FIGURE_KIND_POLYGON}) {
    for (uint32_t line : {VEL_LINE_TYPE_SOLID, VEL_LINE_TYPE_DASHED, VEL_LINE_TYPE_NONE}) {
      // Curves are closed when they have no line and get an arrow when solid. Unlined figures are
      // hatched so they still show.
      auto f = kind == VEL_FIGURE_KIND_CURVE
                   ? figure(kind, {{x + 0.0, 60}, {x + 20.0, 20}, {x + 45.0, 70}, {x + 60.0, 30}},
                            line == VEL_LINE_TYPE_NONE, line == VEL_LINE_TYPE_SOLID)
               : kind == VEL_FIGURE_KIND_POLYGON
                   ? figure(kind, {{x + 0.0, 70}, {x + 30.0, 20}, {x + 60.0, 70}})
                   : figure(kind, {{x + 0.0, 20}, {x + 60.0, 70}});
      f->line_type = line;
      f->pattern = line == VEL_LINE_TYPE_NONE ? uint32_t{VEL_FILL_PATTERN_HATCH} : 0u;
      cairo_set_source_rgb(cr.get(), 0, 0, 0);
      vel_gfx_draw_figure(cr.get(), *f, colours[kind], false, 0, 0, 1, 1, 120, false, false,
                          photo.bg.get());
      x += 72;
    }
  }
  // Row 2: every pattern in three densities.
  for (int p = 1; p <= vel_gfx_pattern_get_count(); ++p) {
    for (int d = 0; d < 3; ++d) {
      const double px = 20 + (p - 1) * 78 + d * 24;
      auto f = figure(VEL_FIGURE_KIND_RECTANGLE, {{px, 110}, {px + 20, 170}});
      f->pattern = static_cast<uint32_t>(p);
      f->density = static_cast<uint32_t>(d);
      vel_gfx_draw_figure(cr.get(), *f, 0x203080, false, 0, 0, 1, 1, 120, false, false,
                          photo.bg.get());
    }
  }
  // Row 3: symbols plain, framed and highlighted; knobs.
  for (int s = 0; s < vel_gfx_symbol_get_count(); ++s) {
    const double sx = 40 + s * 110;
    cairo_set_source_rgb(cr.get(), 0.6, 0, 0.4);
    // Each symbol plain with a background refill, then framed, then highlighted.
    vel_gfx_draw_symbol(cr.get(), s, false, false, nullptr, photo.bg.get(), sx, 220, 24);
    vel_gfx_draw_symbol(cr.get(), s, true, false, nullptr, nullptr, sx + 32, 220, 24);
    vel_gfx_draw_symbol(cr.get(), s, false, true, nullptr, nullptr, sx + 64, 220, 24);
  }
  vel_gfx_draw_knob(cr.get(), false, 800, 260);
  vel_gfx_draw_knob(cr.get(), true, 820, 260);
  // Row 4: label forms.
  struct Label {
    bool struck, boxed, outlined, frame, highlighted;
  };
  const Label labels[] = {{false, false, false, false, false}, {true, false, false, false, false},
                          {false, true, false, false, false},  {true, true, false, false, false},
                          {false, false, true, false, false},  {false, false, false, true, false},
                          {false, true, false, true, false},   {false, false, false, false, true},
                          {false, true, false, false, true}};
  int lx = 50;
  for (const Label& l : labels) {
    cairo_set_source_rgb(cr.get(), 0.1, 0.2, 0.6);
    vel_gfx_draw_view_text(cr.get(), "Ab\xe9", l.struck, l.boxed, l.outlined, l.frame, lx, 300, 18,
                           l.highlighted, 120, nullptr, photo.bg.get());
    lx += 90;
  }
  // Row 5: whole marks, plain, transparent, inherited; a highlighted and an
  // edited figure; close-ups.
  for (int i = 0; i < 3; ++i) {
    VelMark m;
    m.number = 5 + i;
    m.id_placed = true;
    m.id_x = 130 + i * 200;
    m.id_y = 360;
    vel_langstr_set_translation(m.removal_comment, "", "gone");
    auto a = vel_mark_appearance_new(&m);
    a->colour = colours[i];
    a->id_shown = true;
    a->id_x = m.id_x;
    a->id_y = m.id_y;
    vel_langstr_set_translation(a->comment, "", "note");
    auto f = figure(VEL_FIGURE_KIND_CURVE,
                    {{40.0 + i * 200, 380},
                     {90.0 + i * 200, 350},
                     {140.0 + i * 200, 420},
                     {60.0 + i * 200, 450}},
                    true);
    f->pattern = VEL_FILL_PATTERN_DOTS;
    vel_mark_appearance_add_figure(*a, std::move(f));
    vel_mark_appearance_add_symboltag(*a, vel_symboltag_new(2, 170.0 + i * 200, 400));
    auto t = vel_texttag_new();
    t->text = "text";
    t->x = 100 + i * 200;
    t->y = 470;
    vel_mark_appearance_add_texttag(*a, std::move(t));
    auto r = vel_remarktag_new();
    r->x = 170 + i * 200;
    r->y = 440;
    for (const char* code : {"C1", "D2"}) {
      auto c = vel_remarktag_code_new();
      c->code = code;
      vel_remarktag_add_code(*r, std::move(c));
    }
    vel_mark_appearance_add_remarktag(*a, std::move(r));
    // The three marks are drawn plain, transparent and inherited, in that order.
    EXPECT_TRUE(vel_gfx_draw_mark(cr.get(), *file_, *a, i == 1, i == 2, false, 1, 1, 16, 0, 0, 120,
                                  photo.bg.get(), false));
  }
  auto hl = figure(VEL_FIGURE_KIND_CURVE, {{660, 360}, {720, 340}, {780, 420}}, false, true);
  vel_gfx_draw_figure(cr.get(), *hl, 0x0000c0, false, 0, 0, 1, 1, 120, false, true, nullptr);
  auto ed = figure(VEL_FIGURE_KIND_POLYGON, {{660, 440}, {740, 430}, {780, 480}});
  vel_gfx_draw_figure(cr.get(), *ed, 0x0000c0, false, 0, 0, 1, 1, 120, true, false, nullptr);
  for (int i = 0; i < 3; ++i) {
    VelCloseup closeup;
    closeup.number = 9 + i;
    closeup.x = 40 + i * 150;
    closeup.y = 520;
    closeup.width = 120;
    closeup.height = 90;
    if (i == 1) vel_langstr_set_translation(closeup.comment, "", "caption");
    // Resolutions 120, 240 and 360. Only the middle close-up has a caption.
    vel_gfx_draw_closeup(cr.get(), *file_, closeup, false, 0, 0, 1, 1, 20, 120 * (i + 1), i == 2,
                         false);
  }
  // The drawing calls in the sampler are not checked one by one, so the context status is checked
  // before writing the picture out.
  ASSERT_EQ(cairo_status(cr.get()), CAIRO_STATUS_SUCCESS);
  ASSERT_TRUE(
      vel_gfx_write_image_to_png_path(vel_test::screenshot_path("mark_sampler.png"), surface.get()))
      << vel_error_get();
}

}  // namespace
