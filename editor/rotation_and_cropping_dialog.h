// "Rotation and cropping": turns the imported photo by dragging it and pulls
// a crop rectangle with eight handles. The display shows the image centred
// and turned; the crop rectangle is in the turned image's frame. GUI thread
// only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "editor/editor_context.h"
#include "editor/rotation_geometry.h"

#define TYPE_ROTATION_AND_CROPPING_DISPLAY (rotation_and_cropping_display_get_type())
G_DECLARE_FINAL_TYPE(RotationAndCroppingDisplay, rotation_and_cropping_display,
                     ROTATION_AND_CROPPING, DISPLAY, GtkWidget)

// The pixels (0x00RRGGBB) are the caller's and must outlive the widget. Emits
// "changed" after every change the user makes.
GtkWidget* rotation_and_cropping_display_new(EditorContext& context, const uint32_t* pixels,
                                             int32_t width, int32_t height, int32_t x, int32_t y,
                                             int32_t crop_width, int32_t crop_height, double angle);
double rotation_and_cropping_display_get_angle(RotationAndCroppingDisplay* display);
int32_t rotation_and_cropping_display_get_x(RotationAndCroppingDisplay* display);
int32_t rotation_and_cropping_display_get_y(RotationAndCroppingDisplay* display);
int32_t rotation_and_cropping_display_get_width(RotationAndCroppingDisplay* display);
int32_t rotation_and_cropping_display_get_height(RotationAndCroppingDisplay* display);
// Angle 0 and the whole image; redraws and emits "changed".
void rotation_and_cropping_display_reset(RotationAndCroppingDisplay* display);
// The preview's size, 0 x 0 before the widget is realized or when it could
// not be made.
void rotation_and_cropping_display_get_preview_size_for_testing(RotationAndCroppingDisplay* display,
                                                                int32_t* width, int32_t* height);
const RotationGeometry& rotation_and_cropping_display_get_geometry_for_testing(
    RotationAndCroppingDisplay* display);

// Runs the dialog on the pixels; 1 when the user pressed "OK" (the five
// values are written back), else 0 and they stay as they were.
int run_rotation_and_cropping_dialog(EditorContext& context, const uint32_t* pixels, int32_t width,
                                     int32_t height, double* angle, int32_t* x, int32_t* y,
                                     int32_t* crop_width, int32_t* crop_height);
