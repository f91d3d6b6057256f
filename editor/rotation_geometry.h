// The geometry of the "Rotation and cropping" display: where the turned image
// and its crop rectangle stand on the screen, which knob a press takes, and
// how dragging turns the image or moves the rectangle's edges. Plain
// functions of one state record, so the rules are tested without a display.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

// Drag mode bits: the edges a knob moves.
enum : uint32_t {
  ROTATION_DRAG_TOP = 1,
  ROTATION_DRAG_LEFT = 2,
  ROTATION_DRAG_RIGHT = 4,
  ROTATION_DRAG_BOTTOM = 8,
};

inline constexpr int32_t ROTATION_MINIMUM_CROP_SIDE = 100;

struct RotationGeometry {
  int32_t image_width = 0;
  int32_t image_height = 0;
  double diagonal = 0;
  double angle = 0;  // radians
  // The crop rectangle, in image pixels of the turned frame.
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t allocation_width = 0;
  int32_t allocation_height = 0;
  uint32_t drag_mode = 0;
  double drag_offset_x = 0;
  double drag_offset_y = 0;
  bool rotating = false;
  double rotation_start_angle = 0;
  double rotation_start_pointer_angle = 0;
  // The length of the diagonal on the screen, and the crop rectangle there.
  double diameter = 0;
  double screen_x = 0;
  double screen_y = 0;
  double screen_width = 0;
  double screen_height = 0;
};

RotationGeometry rotation_geometry_new(int32_t image_width, int32_t image_height, double angle,
                                       int32_t x, int32_t y, int32_t width, int32_t height);

// The preview's size: both sides halved together while both exceed 500 times
// the scale factor.
void rotation_preview_size(int32_t image_width, int32_t image_height, int scale_factor,
                           int32_t* preview_width, int32_t* preview_height);

// After an allocation, a drag step or a reset.
void rotation_geometry_update_screen_rectangle(RotationGeometry& g);
void rotation_geometry_set_allocation(RotationGeometry& g, int32_t width, int32_t height);
void rotation_geometry_reset(RotationGeometry& g);

// The pattern matrix that shows the preview centred, its diagonal `diameter`
// pixels long, turned by the angle.
cairo_matrix_t rotation_geometry_pattern_matrix(const RotationGeometry& g, int32_t preview_width,
                                                int32_t preview_height);

// The eight knobs in drawing order: top-left, top-middle, top-right,
// left-middle, right-middle, bottom-left, bottom-middle, bottom-right.
struct RotationKnob {
  double x;
  double y;
  uint32_t drag_mode;
};
void rotation_geometry_knobs(const RotationGeometry& g, RotationKnob knobs[8]);

// A press takes the first knob it hits, else starts a rotation.
void rotation_geometry_press(RotationGeometry& g, int px, int py);
// True when the pointer changed the angle or the rectangle.
bool rotation_geometry_motion(RotationGeometry& g, int px, int py);
void rotation_geometry_release(RotationGeometry& g);

// "12.5 degrees": tenths rounded, negative angles wrapped into 0..360.
std::string rotation_angle_label(double angle);
