// One record for every picture the suite draws, raster or SVG, so that icons,
// logos and layout images are placed on any cairo context the same way.
#pragma once

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdint>
#include <memory>

#include "core/raii.h"
#include "toolkit/toolkit_raii.h"

enum VelGfxImageKind : uint32_t {
  VEL_GFX_IMAGE_KIND_SURFACE = 0,
  VEL_GFX_IMAGE_KIND_SVG = 1,
};

// Clones share the surface and pattern, or the handle, each holding its own
// references; none of them is changed by drawing.
struct VelGfxImage {
  uint32_t kind = VEL_GFX_IMAGE_KIND_SURFACE;
  double width = 0;
  double height = 0;
  VelCairoSurfacePtr surface;  // kind 0: an image or recording surface
  VelRsvgHandlePtr handle;     // kind 1
  VelCairoPatternPtr pattern;  // kind 0: a surface pattern over the surface
};
using VelGfxImagePtr = std::unique_ptr<VelGfxImage>;

// The constructors return null with the error text on failure.

// Takes over the references to surface and pattern in every case.
VelGfxImagePtr vel_gfx_image_new_for_generic_surface(cairo_surface_t* surface,
                                                     cairo_pattern_t* pattern, double width,
                                                     double height);
// Width and height are those of the image surface.
VelGfxImagePtr vel_gfx_image_new_for_image_surface(cairo_surface_t* surface,
                                                   cairo_pattern_t* pattern);
// Pixels as the decoders give them (stride 4 x width); the image takes them
// over on success, on failure they stay the caller's. Format RGB24 or ARGB32.
VelGfxImagePtr vel_gfx_image_new_for_pixels(uint32_t* pixels, int width, int height,
                                            cairo_format_t format);
// Takes over the handle's reference in every case.
VelGfxImagePtr vel_gfx_image_new_for_svg(RsvgHandle* handle);
VelGfxImagePtr vel_gfx_image_clone(const VelGfxImage& image);
// A raster or recording-surface image in every case; an SVG is rendered once
// at its natural size.
VelGfxImagePtr vel_gfx_image_clone_to_surface_type(const VelGfxImage& image);
// Encoded bytes (g_malloc'd) for PDF output to embed; taken over in every case.
bool vel_gfx_image_set_mime_data_and_take_ownership(VelGfxImage& image, const char* mime_type,
                                                    unsigned char* data, unsigned long length);
// Null is ignored.
void vel_gfx_image_destroy(VelGfxImage* image);

// Drawing at (x, y) in the context's user space. The caller's source, matrix
// and clip are unchanged afterwards. A scale that is not finite or not above
// 0, or a placement cairo cannot invert, draws nothing and succeeds: a
// zero-size box shows nothing and leaves the image and the context usable.
bool vel_gfx_image_draw(const VelGfxImage& image, cairo_t* cr, double x, double y);
bool vel_gfx_image_draw_with_alpha(const VelGfxImage& image, cairo_t* cr, double x, double y,
                                   double alpha);
bool vel_gfx_image_draw_resized(const VelGfxImage& image, cairo_t* cr, double x, double y,
                                double width, double height);
bool vel_gfx_image_draw_resized_with_alpha(const VelGfxImage& image, cairo_t* cr, double x,
                                           double y, double width, double height, double alpha);
bool vel_gfx_image_draw_scaled(const VelGfxImage& image, cairo_t* cr, double x, double y, double sx,
                               double sy);
bool vel_gfx_image_draw_scaled_with_alpha(const VelGfxImage& image, cairo_t* cr, double x, double y,
                                          double sx, double sy, double alpha);
