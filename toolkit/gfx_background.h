// The schematic mounting drawn under a view: the photo inside three white
// bands (sides, frame, mount) with thin black lines between them, placed in
// device pixels for one area of the screen or of an image.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "core/raii.h"
#include "core/view_display_options.h"

// Integer device pixels throughout.
struct VelGfxBackground {
  // Over the visible part of the caller's pixels, or null.
  VelCairoPatternPtr photo_pattern;
  VelBackgroundStyle background_style = VEL_BACKGROUND_STYLE_NORMAL;
  int margin = 0;
  int view_x = 0;
  int view_y = 0;
  int view_width = 0;
  int view_height = 0;
  int clip_x = 0;
  int clip_y = 0;
  int clip_width = 0;
  int clip_height = 0;
  int sides = 0;
  int frame = 0;
  int mount = 0;
  int photo_x = 0;
  int photo_y = 0;
  int photo_width = 0;
  int photo_height = 0;

  // The surface over the caller's pixels, finished with the record so that no
  // reference kept elsewhere can read the pixels after the caller frees them.
  VelCairoSurfacePtr photo_surface;

  // When the photo is shrunk, its visible part already scaled to the display,
  // made by the first fill that reaches it: refills under marks then copy
  // pixels instead of filtering the whole photo again. A record is filled
  // from one thread at a time.
  mutable VelCairoSurfacePtr scaled_surface;
  mutable VelCairoPatternPtr scaled_pattern;
  mutable bool scaled_tried = false;

  VelGfxBackground() = default;
  VelGfxBackground(const VelGfxBackground&) = delete;
  VelGfxBackground& operator=(const VelGfxBackground&) = delete;
  ~VelGfxBackground();
};

// Sizes and bands in view (image) pixels; `pixels` are the decoded photo,
// 0x00RRGGBB rows of view width - 2 (sides + frame + mount) pixels, or null.
// The pixels stay the caller's and must outlive the record. Never null.
std::unique_ptr<VelGfxBackground> vel_gfx_background_init(
    int area_x, int area_y, int area_width, int area_height, int origin_x, int origin_y,
    int displayed_width, int displayed_height, int view_width, int view_height,
    const uint32_t* pixels, int sides, int frame, int mount, VelBackgroundStyle background_style,
    int margin);
// Null accepted.
void vel_gfx_background_free(VelGfxBackground* background);

// Fills the current path with the background; with `keep_path` the path
// survives, otherwise it is consumed.
void vel_gfx_background_fill(cairo_t* cr, const VelGfxBackground& background, bool keep_path);

// Intersect the current clip in device space; the user matrix is kept.
void vel_gfx_background_make_clip_for_marks(cairo_t* cr, const VelGfxBackground& background);
void vel_gfx_background_make_clip_for_closeups(cairo_t* cr, const VelGfxBackground& background);
