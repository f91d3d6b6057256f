// The rotation and cropping display's rules: preview sizes, the screen
// rectangle and its knobs, rotation by dragging, the edge limits and the
// angle label.
#include "editor/rotation_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RotationGeometry, PreviewHalvesWhileBothSidesExceedTheLimit) {
  struct Case {
    int w, h, scale, pw, ph;
  } cases[] = {
      {1200, 400, 1, 1200, 400},  // only one side exceeds 500
      {1200, 1100, 1, 300, 275},  // halved twice
      {1200, 1100, 2, 600, 550}, {500, 501, 1, 500, 501}, {10000, 10000, 1, 312, 312},
  };
  for (const Case& c : cases) {
    int32_t pw = 0;
    int32_t ph = 0;
    rotation_preview_size(c.w, c.h, c.scale, &pw, &ph);
    EXPECT_EQ(pw, c.pw) << c.w << "x" << c.h << " scale " << c.scale;
    EXPECT_EQ(ph, c.ph) << c.w << "x" << c.h << " scale " << c.scale;
  }
}

TEST(RotationGeometry, ScreenRectangleAndKnobs) {
  // A 300 x 400 image has a diagonal of 500; in 520 x 620 the diagonal is
  // 500 pixels long, so one image pixel is one screen pixel.
  RotationGeometry g = rotation_geometry_new(300, 400, 0, 0, 0, 300, 400);
  rotation_geometry_set_allocation(g, 520, 620);
  EXPECT_DOUBLE_EQ(g.diameter, 500);
  EXPECT_DOUBLE_EQ(g.screen_x, 110);
  EXPECT_DOUBLE_EQ(g.screen_y, 110);
  EXPECT_DOUBLE_EQ(g.screen_width, 300);
  EXPECT_DOUBLE_EQ(g.screen_height, 400);
  RotationKnob knobs[8];
  rotation_geometry_knobs(g, knobs);
  const RotationKnob expected[8] = {{110, 110, 3}, {260, 110, 1},  {410, 110, 5}, {110, 310, 2},
                                    {410, 310, 4}, {110, 510, 10}, {260, 510, 8}, {410, 510, 12}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_DOUBLE_EQ(knobs[i].x, expected[i].x) << "knob " << i;
    EXPECT_DOUBLE_EQ(knobs[i].y, expected[i].y) << "knob " << i;
    EXPECT_EQ(knobs[i].drag_mode, expected[i].drag_mode) << "knob " << i;
    // Within four pixels a press takes the knob; five pixels off it turns.
    RotationGeometry pressed = g;
    rotation_geometry_press(pressed, int(expected[i].x) + 4, int(expected[i].y) - 4);
    EXPECT_EQ(pressed.drag_mode, expected[i].drag_mode) << "knob " << i;
    EXPECT_FALSE(pressed.rotating);
    pressed = g;
    rotation_geometry_press(pressed, int(expected[i].x) + 5, int(expected[i].y));
    EXPECT_EQ(pressed.drag_mode, 0u) << "knob " << i;
    EXPECT_TRUE(pressed.rotating);
  }

  // The image is drawn centred, its diagonal as long as the diameter.
  cairo_matrix_t m = rotation_geometry_pattern_matrix(g, 150, 200);
  double x = 110;
  double y = 110;
  cairo_matrix_transform_point(&m, &x, &y);
  EXPECT_NEAR(x, 0, 1e-9);
  EXPECT_NEAR(y, 0, 1e-9);
}

TEST(RotationGeometry, RotationFollowsThePointerAngle) {
  RotationGeometry g = rotation_geometry_new(300, 400, 0.25, 0, 0, 300, 400);
  rotation_geometry_set_allocation(g, 520, 620);
  // Straight below the centre, then straight to its right: atan2 takes the
  // horizontal difference first, so this turns by +pi/2.
  rotation_geometry_press(g, 260, 600);
  ASSERT_TRUE(g.rotating);
  EXPECT_TRUE(rotation_geometry_motion(g, 500, 310));
  EXPECT_DOUBLE_EQ(g.angle, 0.25 + M_PI / 2);
  rotation_geometry_release(g);
  EXPECT_FALSE(g.rotating);
  EXPECT_FALSE(rotation_geometry_motion(g, 0, 0));
  EXPECT_DOUBLE_EQ(g.angle, 0.25 + M_PI / 2);
}

TEST(RotationGeometry, EdgesStopAtTheDiagonalSquareAndAt100Pixels) {
  // 1000 x 500: diagonal 1118.03, edges from trunc(-59.02) = -59 to 1059.
  RotationGeometry g = rotation_geometry_new(1000, 500, 0, 0, 0, 1000, 500);
  rotation_geometry_set_allocation(g, 1138, 1138);  // s = 1118.0 / 1118.03
  struct Step {
    int knob;  // index in drawing order
    int px, py;
    int x, y, w, h;
  } steps[] = {
      {3, 0, 569, -59, 0, 1059, 500},     // left edge far out: held at -59
      {4, 1137, 569, -59, 0, 1118, 500},  // right edge: held at 1059
      {1, 569, 0, -59, -309, 1118, 809},  // top: trunc((500 - 1118.03) / 2)
      {6, 569, 1137, -59, -309, 1118, 1118},
  };
  for (const Step& s : steps) {
    RotationKnob knobs[8];
    rotation_geometry_knobs(g, knobs);
    rotation_geometry_press(g, int(std::floor(knobs[s.knob].x)), int(std::floor(knobs[s.knob].y)));
    ASSERT_EQ(g.drag_mode, knobs[s.knob].drag_mode) << "knob " << s.knob;
    EXPECT_TRUE(rotation_geometry_motion(g, s.px, s.py));
    rotation_geometry_release(g);
    EXPECT_EQ(g.x, s.x) << "knob " << s.knob;
    EXPECT_EQ(g.y, s.y) << "knob " << s.knob;
    EXPECT_EQ(g.width, s.w) << "knob " << s.knob;
    EXPECT_EQ(g.height, s.h) << "knob " << s.knob;
  }

  // The top-left knob dragged past the bottom-right corner leaves 100 x 100
  // with that corner where it was.
  RotationGeometry t = rotation_geometry_new(300, 400, 0, 20, 30, 200, 300);
  rotation_geometry_set_allocation(t, 520, 620);
  rotation_geometry_press(t, int(t.screen_x), int(t.screen_y));
  ASSERT_EQ(t.drag_mode, ROTATION_DRAG_TOP | ROTATION_DRAG_LEFT);
  rotation_geometry_motion(t, 500, 600);
  EXPECT_EQ(t.x, 120);
  EXPECT_EQ(t.y, 230);
  EXPECT_EQ(t.width, 100);
  EXPECT_EQ(t.height, 100);
  // The bottom-right knob pushed up-left past the top-left: width and height 100.
  RotationGeometry b = rotation_geometry_new(300, 400, 0, 20, 30, 200, 300);
  rotation_geometry_set_allocation(b, 520, 620);
  rotation_geometry_press(b, int(b.screen_x + b.screen_width), int(b.screen_y + b.screen_height));
  ASSERT_EQ(b.drag_mode, ROTATION_DRAG_BOTTOM | ROTATION_DRAG_RIGHT);
  rotation_geometry_motion(b, 0, 0);
  EXPECT_EQ(b.x, 20);
  EXPECT_EQ(b.y, 30);
  EXPECT_EQ(b.width, 100);
  EXPECT_EQ(b.height, 100);

  rotation_geometry_reset(b);
  EXPECT_EQ(b.width, 300);
  EXPECT_EQ(b.height, 400);
  EXPECT_DOUBLE_EQ(b.screen_x, 110);
}

TEST(RotationGeometry, AngleLabelRoundsTenthsAndWrapsNegatives) {
  struct Case {
    double degrees;
    const char* text;
  } cases[] = {
      {0, "0.0 degrees"},      {-0.5, "359.5 degrees"}, {12.34, "12.3 degrees"},
      {12.36, "12.4 degrees"}, {-0.04, "0.0 degrees"},  {-725, "355.0 degrees"},
      {90, "90.0 degrees"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rotation_angle_label(c.degrees * 3.141592653589793 / 180), c.text) << c.degrees;
  }
}

}  // namespace
