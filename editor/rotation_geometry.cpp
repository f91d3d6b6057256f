/*
 * Pure geometry behind the rotation and cropping display, kept in one RotationGeometry record that
 * every function reads or updates. The record holds the image size, the angle, the crop rectangle
 * in image pixels and the widget allocation. The crop rectangle's screen position is recomputed
 * from these after an allocation, a drag step or a reset. On screen the image's diagonal spans the
 * allocation's shorter side less 20 pixels. A press either picks a knob or starts a rotation,
 * motion applies that choice, and release ends it, so motion only acts between a press and a
 * release.
 */
#include "editor/rotation_geometry.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/raii.h"

namespace {

// The knob hit test: within four pixels of the knob's floored position.
bool hits_knob(double knob_x, double knob_y, int px, int py) {
  // Flooring the knob position before the integer difference gives a 9 x 9 pixel hit box: a knob
  // at x 100.7 is hit by presses at x 96 through 104.
  return std::abs(static_cast<int>(std::floor(knob_x)) - px) <= 4 &&
         std::abs(static_cast<int>(std::floor(knob_y)) - py) <= 4;
}

// The top or left edge to `to`, no further out than `lowest`; a side below
// the minimum keeps the far edge where it was.
void move_near_edge(int32_t& start, int32_t& side, int32_t to, int32_t lowest) {
  // The edge is clamped to `lowest` and the far edge stays put. Example: start 0, side 400, to 350
  // gives new_side 50, which is below 100, so start becomes 300 and side 100, and the far edge is
  // still at 400.
  const int32_t edge = std::max(to, lowest);
  const int32_t new_side = start + side - edge;
  if (new_side < ROTATION_MINIMUM_CROP_SIDE) {
    start = start + side - ROTATION_MINIMUM_CROP_SIDE;
    side = ROTATION_MINIMUM_CROP_SIDE;
  } else {
    start = edge;
    side = new_side;
  }
}

// The right or bottom edge to `to`, no further out than `highest`.
void move_far_edge(int32_t start, int32_t& side, int32_t to, int32_t highest) {
  // Only the side changes, clamped so the far edge stays at or below `highest` and the side stays
  // at least the minimum. Example: start 50, to 120 gives side 100 rather than 70.
  side = std::max(std::min(to, highest) - start, ROTATION_MINIMUM_CROP_SIDE);
}

// Only differences of this angle are used, so its zero direction does not matter; the centre uses
// integer halves of the allocation.
double pointer_angle(const RotationGeometry& g, int px, int py) {
  // The horizontal difference comes first, so the angle grows clockwise on
  // the screen as the image turns with the pointer.
  return std::atan2(px - g.allocation_width / 2, py - g.allocation_height / 2);
}

}  // namespace

// The diagonal is computed in double so squaring large sides cannot overflow int32; the diameter
// and the screen fields stay zero until an allocation is set.
RotationGeometry rotation_geometry_new(int32_t image_width, int32_t image_height, double angle,
                                       int32_t x, int32_t y, int32_t width, int32_t height) {
  RotationGeometry g;
  g.image_width = image_width;
  g.image_height = image_height;
  g.diagonal = std::sqrt(static_cast<double>(image_width) * image_width +
                         static_cast<double>(image_height) * image_height);
  g.angle = angle;
  g.x = x;
  g.y = y;
  g.width = width;
  g.height = height;
  return g;
}

// The limit is 64-bit, and halving stops as soon as either side is at most the limit. Example:
// 4000 x 1200 at scale 1 becomes 2000 x 600 and then 1000 x 300, where it stops because 300 is not
// above 500.
void rotation_preview_size(int32_t image_width, int32_t image_height, int scale_factor,
                           int32_t* preview_width, int32_t* preview_height) {
  const int64_t limit = int64_t{500} * scale_factor;
  int32_t w = image_width;
  int32_t h = image_height;
  while (w > limit && h > limit) {
    w /= 2;
    h /= 2;
  }
  *preview_width = w;
  *preview_height = h;
}

// The factor s maps image pixels to screen pixels, and the crop rectangle is placed relative to
// the allocation's centre. Example: allocation 520 x 420 and image 300 x 400 (diagonal 500) give
// diameter 400 and s 0.8, so a crop at x 0 lands at screen_x 260 - 150 * 0.8 = 140.
void rotation_geometry_update_screen_rectangle(RotationGeometry& g) {
  g.diameter = std::min(g.allocation_width, g.allocation_height) - 20;
  const double s = g.diameter / g.diagonal;
  g.screen_x = g.allocation_width / 2 + (g.x - g.image_width / 2) * s;
  g.screen_y = g.allocation_height / 2 + (g.y - g.image_height / 2) * s;
  g.screen_width = g.width * s;
  g.screen_height = g.height * s;
}

// The size is stored before the recomputation because the screen rectangle depends on it.
void rotation_geometry_set_allocation(RotationGeometry& g, int32_t width, int32_t height) {
  g.allocation_width = width;
  g.allocation_height = height;
  rotation_geometry_update_screen_rectangle(g);
}

void rotation_geometry_reset(RotationGeometry& g) {
  g.angle = 0;
  g.x = 0;
  g.y = 0;
  g.width = g.image_width;
  g.height = g.image_height;
  rotation_geometry_update_screen_rectangle(g);
}

// Cairo applies these steps to a screen point in reverse order: the allocation centre moves to the
// origin, the point turns by the angle, it is scaled from screen pixels to preview pixels
// (diagonal / diameter, then preview / image), and it is finally shifted to the preview's centre.
cairo_matrix_t rotation_geometry_pattern_matrix(const RotationGeometry& g, int32_t preview_width,
                                                int32_t preview_height) {
  cairo_matrix_t m;
  cairo_matrix_init_identity(&m);
  cairo_matrix_translate(&m, preview_width / 2, preview_height / 2);
  cairo_matrix_scale(
      &m, static_cast<double>(preview_width) / g.image_width * g.diagonal / g.diameter,
      static_cast<double>(preview_height) / g.image_height * g.diagonal / g.diameter);
  cairo_matrix_rotate(&m, g.angle);
  cairo_matrix_translate(&m, -(g.allocation_width / 2), -(g.allocation_height / 2));
  return m;
}

// The knobs sit at the corners and edge midpoints of the screen rectangle, each carrying the drag
// bits of the edges it moves.
void rotation_geometry_knobs(const RotationGeometry& g, RotationKnob knobs[8]) {
  const double left = g.screen_x;
  const double middle = g.screen_x + g.screen_width / 2;
  const double right = g.screen_x + g.screen_width;
  const double top = g.screen_y;
  const double centre = g.screen_y + g.screen_height / 2;
  const double bottom = g.screen_y + g.screen_height;
  knobs[0] = {left, top, ROTATION_DRAG_TOP | ROTATION_DRAG_LEFT};
  knobs[1] = {middle, top, ROTATION_DRAG_TOP};
  knobs[2] = {right, top, ROTATION_DRAG_TOP | ROTATION_DRAG_RIGHT};
  knobs[3] = {left, centre, ROTATION_DRAG_LEFT};
  knobs[4] = {right, centre, ROTATION_DRAG_RIGHT};
  knobs[5] = {left, bottom, ROTATION_DRAG_BOTTOM | ROTATION_DRAG_LEFT};
  knobs[6] = {middle, bottom, ROTATION_DRAG_BOTTOM};
  knobs[7] = {right, bottom, ROTATION_DRAG_BOTTOM | ROTATION_DRAG_RIGHT};
}

void rotation_geometry_press(RotationGeometry& g, int px, int py) {
  RotationKnob knobs[8];
  rotation_geometry_knobs(g, knobs);
  // Cleared first, so a press that hits no knob leaves drag_mode at 0, which selects rotation
  // below.
  g.drag_mode = 0;
  for (const RotationKnob& knob : knobs) {
    if (hits_knob(knob.x, knob.y, px, py)) {
      g.drag_mode = knob.drag_mode;
      break;
    }
  }
  if (g.drag_mode == 0) {
    // The angle and the pointer's angle at the press are both kept, so motion adds only the change
    // in pointer angle.
    g.rotation_start_angle = g.angle;
    g.rotation_start_pointer_angle = pointer_angle(g, px, py);
    g.rotating = true;
    return;
  }
  // Each offset is the press's distance from the grabbed edge, so motion moves the edge by the
  // pointer's travel instead of snapping the edge under the pointer.
  if (g.drag_mode & ROTATION_DRAG_TOP) g.drag_offset_y = py - g.screen_y;
  if (g.drag_mode & ROTATION_DRAG_LEFT) g.drag_offset_x = px - g.screen_x;
  if (g.drag_mode & ROTATION_DRAG_RIGHT) g.drag_offset_x = px - (g.screen_x + g.screen_width);
  if (g.drag_mode & ROTATION_DRAG_BOTTOM) g.drag_offset_y = py - (g.screen_y + g.screen_height);
}

bool rotation_geometry_motion(RotationGeometry& g, int px, int py) {
  if (g.rotating) {
    // Rotation leaves the crop rectangle untouched, since the rectangle lives in the turned frame.
    g.angle = g.rotation_start_angle + pointer_angle(g, px, py) - g.rotation_start_pointer_angle;
    return true;
  }
  if (g.drag_mode == 0) return false;
  // ix and iy invert the mapping of rotation_geometry_update_screen_rectangle, taking the pointer
  // less its press offset back to image pixels, truncated toward zero.
  const double s = g.diameter / g.diagonal;
  const int32_t ix =
      static_cast<int32_t>((px - g.drag_offset_x - g.allocation_width / 2) / s + g.image_width / 2);
  const int32_t iy = static_cast<int32_t>((py - g.drag_offset_y - g.allocation_height / 2) / s +
                                          g.image_height / 2);
  // The square of side diagonal around the centre holds the image at any angle.
  const auto lowest = [&](int32_t side) { return static_cast<int32_t>((side - g.diagonal) / 2); };
  const auto highest = [&](int32_t side) { return static_cast<int32_t>((side + g.diagonal) / 2); };
  // Example: an image of 300 x 400 has diagonal 500, so lowest(300) is -100 and highest(300) is
  // 400, and the crop may reach 100 pixels past the image's left and right sides.
  if (g.drag_mode & ROTATION_DRAG_TOP) move_near_edge(g.y, g.height, iy, lowest(g.image_height));
  if (g.drag_mode & ROTATION_DRAG_LEFT) move_near_edge(g.x, g.width, ix, lowest(g.image_width));
  if (g.drag_mode & ROTATION_DRAG_RIGHT) move_far_edge(g.x, g.width, ix, highest(g.image_width));
  if (g.drag_mode & ROTATION_DRAG_BOTTOM) {
    move_far_edge(g.y, g.height, iy, highest(g.image_height));
  }
  // Refreshing the screen fields makes the next press hit-test the knobs where they now are.
  rotation_geometry_update_screen_rectangle(g);
  return true;
}

// Ends either kind of drag, so any later motion returns false until the next press.
void rotation_geometry_release(RotationGeometry& g) {
  g.rotating = false;
  g.drag_mode = 0;
}

std::string rotation_angle_label(double angle) {
  // The angle is converted to degrees and rounded to tenths by adding half and flooring; only
  // negative values are wrapped. Example: -0.01 radians is -0.573 degrees, which rounds to -0.6
  // and is labelled 359.4.
  double a = std::floor(angle * 180 / 3.141592653589793 * 10 + 0.5) * 0.1;
  while (a < 0) a += 360;
  VelGPtr<char> text(g_strdup_printf("%.1f degrees", a));
  return text.get();
}
