// The one drawing of a view, or of one of its close-ups, into an RGB24 image
// with its background, marks and close-ups. Printout view images and legacy
// printout view images are this drawing with different options.
#pragma once

#include <cstdint>
#include <optional>

#include "core/raii.h"
#include "toolkit/gfx_view_image.h"

// Filled by the caller; nothing in it is owned.
struct VelGfxViewDrawingOptions {
  // What is drawn, with which marks and close-ups, at which resolution; its
  // box is not read: the area below replaces it.
  VelGfxViewImageConfig view;
  // The drawing area in pixels, inside a white margin of `margin` pixels.
  double area_width = 0;
  double area_height = 0;
  int margin = 0;
  // True: the view or close-up is stretched to fill the area. False: it
  // keeps its aspect, and the area shrinks to it on one axis.
  bool stretch = false;
  // Labels are at most this many pixels high; 0 for no cap.
  double max_label_size = 0;
};

struct VelGfxViewDrawing {
  // RGB24 over `pixels`, which the surface owns.
  VelCairoSurfacePtr surface;
  uint32_t* pixels = nullptr;  // 0x00RRGGBB rows of `width`, no padding
  int32_t width = 0;           // margins included
  int32_t height = 0;
};

// False with the error text: a view or close-up without area, an area too
// small or too large for an image surface fails before anything is allocated.
bool vel_gfx_view_draw(const VelGfxViewDrawingOptions& options, VelGfxViewDrawing& drawing);
// The options of the drawing that vel_gfx_view_create_image makes: the box
// at the resolution, less a white margin of 1/120 inch. Checks nothing.
VelGfxViewDrawingOptions vel_gfx_view_image_drawing_options(const VelGfxViewImageConfig& config);
// The scale (1, 2, 4 or 8) at which the drawing would decode its view's
// photo, read from the geometry alone; none when it decodes no photo or the
// area is refused. The error text is left as it was.
std::optional<int> vel_gfx_view_photo_scale(const VelGfxViewDrawingOptions& options);
