/*
 * Builds VelGfxImage records from cairo surfaces, caller pixel buffers or SVG handles, clones
 * them, and draws them at a position, scale and alpha. Each public constructor first puts its
 * inputs into owning pointers, then validates them, so every failure releases what it was given
 * and returns null with the error text set. Drawing always goes through draw: the placement matrix
 * is first tried on copies, then a raster is painted through a fresh pattern, or librsvg renders
 * the SVG. An SVG drawn with alpha other than 1 is painted from a recording-surface copy cached on
 * the handle, which all clones share.
 */
#include "toolkit/gfx_image.h"

#include <cmath>
#include <cstdint>

#include "core/cairo_helpers.h"
#include "core/error.h"
#include "core/image_codec.h"
#include "toolkit/gtk_deprecated.h"

namespace {

// Pixels handed to an image are freed with the last reference to its surface.
const cairo_user_data_key_t kPixelOwnershipKey = {};

// The raster copy of an SVG drawn with alpha, kept on the handle so that the
// image and all its clones render the document only once.
constexpr char kSurfaceCopyKey[] = "vel-gfx-image-surface-copy";

bool surface_is_good(cairo_surface_t* surface) {
  // A null surface is reported as CAIRO_STATUS_NULL_POINTER, so a missing surface and an errored
  // one both set the error text and return false.
  cairo_status_t status =
      surface != nullptr ? cairo_surface_status(surface) : CAIRO_STATUS_NULL_POINTER;
  if (status == CAIRO_STATUS_SUCCESS) return true;
  vel_error_set_from_cairo_status(status);
  return false;
}

bool pattern_is_good(cairo_pattern_t* pattern) {
  cairo_status_t status =
      pattern != nullptr ? cairo_pattern_status(pattern) : CAIRO_STATUS_NULL_POINTER;
  if (status == CAIRO_STATUS_SUCCESS) return true;
  vel_error_set_from_cairo_status(status);
  return false;
}

bool matrix_is_finite(const cairo_matrix_t& m) {
  return std::isfinite(m.xx) && std::isfinite(m.yx) && std::isfinite(m.xy) && std::isfinite(m.yy) &&
         std::isfinite(m.x0) && std::isfinite(m.y0);
}

// cairo puts a context or pattern into a lasting error state when it is given
// a matrix it cannot invert, so every matrix is tried on a copy first.
// cairo_matrix_invert skips the determinant for pure scales, while drawing
// checks it, so it is computed here.
bool matrix_is_usable(cairo_matrix_t m) {
  if (!matrix_is_finite(m)) return false;
  // Each entry can be finite while the product underflows: a scale of 1e-200 by 1e-200 gives a
  // determinant of 0 here, which this test rejects.
  const double determinant = m.xx * m.yy - m.yx * m.xy;
  if (!std::isfinite(determinant) || determinant == 0) return false;
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return false;
  // The inverse of a tiny but nonzero determinant can overflow to infinity, so the inverted matrix
  // is checked as well.
  return matrix_is_finite(m);
}

bool placement_is_usable(cairo_t* cr, double x, double y, double sx, double sy) {
  // The negated comparisons reject zero and negative scales; for example, draw_resized with a
  // width of 0 gives sx 0, fails here, and draw then returns true without painting anything.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(sx) || !std::isfinite(sy) ||
      !(sx > 0) || !(sy > 0)) {
    return false;
  }
  cairo_matrix_t placed;
  cairo_get_matrix(cr, &placed);
  cairo_matrix_translate(&placed, x, y);
  // The translated matrix is checked before the scale is applied, and the scaled matrix is checked
  // again, because the context receives both in that order.
  if (!matrix_is_usable(placed)) return false;
  cairo_matrix_scale(&placed, sx, sy);
  cairo_matrix_t inverse_scale;
  // paint_surface puts 1/sx, 1/sy on the pattern, so that matrix must be usable too; sx = 1e-310
  // is positive and finite, but 1/sx overflows to infinity and is rejected.
  cairo_matrix_init_scale(&inverse_scale, 1 / sx, 1 / sy);
  return matrix_is_usable(placed) && matrix_is_usable(inverse_scale);
}

// Each draw paints through a pattern of its own, so no matrix is left on the
// pattern that clones share. Extend and filter follow the image's pattern.
bool paint_surface(cairo_t* cr, cairo_surface_t* surface, cairo_pattern_t* like, double sx,
                   double sy, double alpha) {
  VelCairoPatternPtr pattern(vel_gfx_create_pattern_for_surface(surface));
  if (!pattern) return false;
  // With like null, as for the cached SVG copy, or with an errored pattern, the new pattern keeps
  // the extend and filter that vel_gfx_create_pattern_for_surface gave it.
  if (like != nullptr && cairo_pattern_status(like) == CAIRO_STATUS_SUCCESS) {
    cairo_pattern_set_extend(pattern.get(), cairo_pattern_get_extend(like));
    cairo_pattern_set_filter(pattern.get(), cairo_pattern_get_filter(like));
  }
  cairo_matrix_t matrix;
  if (sx == 1 && sy == 1) {
    cairo_matrix_init_identity(&matrix);
  } else {
    // A pattern matrix maps user space to surface space, so drawing at scale sx needs 1/sx; with
    // sx = 2 the matrix is 0.5, and user x 10 reads surface pixel 5.
    cairo_matrix_init_scale(&matrix, 1 / sx, 1 / sy);
  }
  cairo_pattern_set_matrix(pattern.get(), &matrix);
  // Checked before cairo_set_source so that an errored pattern never reaches the caller's context.
  if (!pattern_is_good(pattern.get())) return false;
  cairo_set_source(cr, pattern.get());
  if (alpha == 1) {
    cairo_paint(cr);
  } else {
    cairo_paint_with_alpha(cr, alpha);
  }
  return true;
}

bool render_svg(RsvgHandle* handle, cairo_t* cr) {
  if (vel_rsvg_handle_render_cairo(handle, cr)) return true;
  vel_error_set("Could not render SVG image.");
  return false;
}

VelGfxImagePtr new_svg_image(VelRsvgHandlePtr handle) {
  // Zeroed first, so any field the call leaves unset reads 0.
  RsvgDimensionData dimensions{};
  vel_rsvg_handle_get_dimensions(handle.get(), &dimensions);
  auto image = std::make_unique<VelGfxImage>();
  image->kind = VEL_GFX_IMAGE_KIND_SVG;
  image->width = dimensions.em;
  image->height = dimensions.ex;
  image->handle = std::move(handle);
  return image;
}

cairo_surface_t* cached_surface_copy(const VelGfxImage& image) {
  // Clones hold references to the same handle, so data stored on it is found by every clone and is
  // freed together with the handle.
  GObject* handle = G_OBJECT(image.handle.get());
  if (auto* copy = static_cast<cairo_surface_t*>(g_object_get_data(handle, kSurfaceCopyKey))) {
    return copy;
  }
  // On a cache miss the document is rendered once through clone_to_surface_type; a null result has
  // already set the error text.
  VelGfxImagePtr copy = vel_gfx_image_clone_to_surface_type(image);
  if (!copy) return nullptr;
  // Only the surface is kept: the temporary record and its pattern are freed when copy goes out of
  // scope, while the handle's data now owns this reference.
  cairo_surface_t* surface = copy->surface.release();
  g_object_set_data_full(handle, kSurfaceCopyKey, surface,
                         reinterpret_cast<GDestroyNotify>(cairo_surface_destroy));
  // Borrowed pointer; the handle keeps it alive.
  return surface;
}

bool draw(const VelGfxImage& image, cairo_t* cr, double x, double y, double sx, double sy,
          double alpha) {
  if (image.kind != VEL_GFX_IMAGE_KIND_SURFACE && image.kind != VEL_GFX_IMAGE_KIND_SVG) {
    vel_error_set("Invalid image type.");
    return false;
  }
  // An unusable placement returns true, so callers treat it as an empty draw and not as a failure.
  if (!placement_is_usable(cr, x, y, sx, sy)) return true;
  // Restores the caller's matrix and source when draw returns on any path.
  VelCairoSaveGuard guard(cr);
  cairo_translate(cr, x, y);
  if (image.kind == VEL_GFX_IMAGE_KIND_SURFACE) {
    return paint_surface(cr, image.surface.get(), image.pattern.get(), sx, sy, alpha);
  }
  if (alpha == 1) {
    // For an SVG the scale goes on the context so that librsvg renders the vectors at the target
    // size; a raster is scaled through its pattern matrix instead.
    cairo_scale(cr, sx, sy);
    return render_svg(image.handle.get(), cr);
  }
  // librsvg has no alpha of its own: paint a copy of the document with it.
  cairo_surface_t* copy = cached_surface_copy(image);
  return copy != nullptr && paint_surface(cr, copy, nullptr, sx, sy, alpha);
}

}  // namespace

VelGfxImagePtr vel_gfx_image_new_for_generic_surface(cairo_surface_t* surface,
                                                     cairo_pattern_t* pattern, double width,
                                                     double height) {
  // Ownership is taken before any check, so both references are released on every failure path.
  VelCairoSurfacePtr owned_surface(surface);
  VelCairoPatternPtr owned_pattern(pattern);
  if (!surface_is_good(surface) || !pattern_is_good(pattern)) return nullptr;
  return vel_error_guard([&] {
    auto image = std::make_unique<VelGfxImage>();
    image->kind = VEL_GFX_IMAGE_KIND_SURFACE;
    image->width = width;
    image->height = height;
    image->surface = std::move(owned_surface);
    image->pattern = std::move(owned_pattern);
    return image;
  });
}

VelGfxImagePtr vel_gfx_image_new_for_image_surface(cairo_surface_t* surface,
                                                   cairo_pattern_t* pattern) {
  VelCairoSurfacePtr owned_surface(surface);
  VelCairoPatternPtr owned_pattern(pattern);
  // A null pattern is not checked here; it fails in vel_gfx_image_new_for_generic_surface, which
  // frees both.
  if (!surface_is_good(surface)) return nullptr;
  // Asking another kind of surface for its width would put it into an error state.
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
    vel_error_set_from_cairo_status(CAIRO_STATUS_SURFACE_TYPE_MISMATCH);
    return nullptr;
  }
  double width = cairo_image_surface_get_width(surface);
  double height = cairo_image_surface_get_height(surface);
  return vel_gfx_image_new_for_generic_surface(owned_surface.release(), owned_pattern.release(),
                                               width, height);
}

VelGfxImagePtr vel_gfx_image_new_for_pixels(uint32_t* pixels, int width, int height,
                                            cairo_format_t format) {
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) {
    vel_error_set_from_cairo_status(CAIRO_STATUS_INVALID_FORMAT);
    return nullptr;
  }
  // In 64 bits, so that a side near the int limit cannot wrap the stride or
  // the size into a small number that cairo would accept.
  const int64_t w = width;
  const int64_t h = height;
  const int64_t stride = w * 4;
  if (pixels == nullptr || w <= 0 || h <= 0 || w > VEL_PIXELBUF_MAX_SIDE ||
      h > VEL_PIXELBUF_MAX_SIDE || w * h > VEL_PIXELBUF_MAX_PIXELS) {
    vel_error_set_from_cairo_status(CAIRO_STATUS_INVALID_SIZE);
    return nullptr;
  }
  // For these 32-bit formats cairo's stride for width 100 is 400 bytes, so caller rows must be
  // exactly 4 × width bytes with no padding.
  if (stride > INT32_MAX || stride != cairo_format_stride_for_width(format, width)) {
    vel_error_set_from_cairo_status(CAIRO_STATUS_INVALID_STRIDE);
    return nullptr;
  }
  return vel_error_guard([&]() -> VelGfxImagePtr {
    auto image = std::make_unique<VelGfxImage>();
    auto* data = reinterpret_cast<unsigned char*>(pixels);
    VelCairoSurfacePtr surface(vel_gfx_create_image_surface_for_data(format, width, height, data,
                                                                     static_cast<int>(stride)));
    // Failures here and at the pattern step occur before the user data is attached, so destroying
    // the surface leaves the pixels with the caller.
    if (!surface) return nullptr;
    VelCairoPatternPtr pattern(vel_gfx_create_pattern_for_surface(surface.get()));
    if (!pattern) return nullptr;
    // The last step: once it succeeds the pixels are the image's.
    if (cairo_surface_set_user_data(surface.get(), &kPixelOwnershipKey, pixels, g_free) !=
        CAIRO_STATUS_SUCCESS) {
      vel_error_set("Error transferring pixel buffer ownership to image surface.");
      return nullptr;
    }
    image->kind = VEL_GFX_IMAGE_KIND_SURFACE;
    image->width = width;
    image->height = height;
    image->surface = std::move(surface);
    image->pattern = std::move(pattern);
    return image;
  });
}

VelGfxImagePtr vel_gfx_image_new_for_svg(RsvgHandle* handle) {
  // Adopted before the null check, so the reference is released on every path.
  VelRsvgHandlePtr owned(handle);
  if (handle == nullptr) {
    vel_error_set("Invalid image type.");
    return nullptr;
  }
  return vel_error_guard([&] { return new_svg_image(std::move(owned)); });
}

VelGfxImagePtr vel_gfx_image_clone(const VelGfxImage& image) {
  if (image.kind == VEL_GFX_IMAGE_KIND_SURFACE) {
    // Fresh references go to every clone; the generic constructor takes them even on failure, so
    // none leak.
    return vel_gfx_image_new_for_generic_surface(cairo_surface_reference(image.surface.get()),
                                                 cairo_pattern_reference(image.pattern.get()),
                                                 image.width, image.height);
  }
  if (image.kind == VEL_GFX_IMAGE_KIND_SVG) {
    return vel_gfx_image_new_for_svg(static_cast<RsvgHandle*>(g_object_ref(image.handle.get())));
  }
  vel_error_set("Invalid image type.");
  return nullptr;
}

VelGfxImagePtr vel_gfx_image_clone_to_surface_type(const VelGfxImage& image) {
  if (image.kind == VEL_GFX_IMAGE_KIND_SURFACE) return vel_gfx_image_clone(image);
  if (image.kind != VEL_GFX_IMAGE_KIND_SVG) {
    vel_error_set("Invalid image type.");
    return nullptr;
  }
  // A recording surface keeps the drawing commands at the image's natural size, so later scaled
  // paints replay vectors.
  cairo_rectangle_t extents = {0, 0, image.width, image.height};
  VelCairoSurfacePtr surface(vel_gfx_assert_surface_is_good(
      cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents)));
  if (!surface) return nullptr;
  {
    // The context is released at the end of this block, before the surface is handed on.
    VelCairoPtr cr(vel_gfx_create_drawing_context(surface.get()));
    if (!cr || !render_svg(image.handle.get(), cr.get())) return nullptr;
  }
  // The surface reference and this pattern both pass to the generic constructor, which frees them
  // if it fails.
  cairo_pattern_t* pattern = vel_gfx_create_pattern_for_surface(surface.get());
  if (pattern == nullptr) return nullptr;
  return vel_gfx_image_new_for_generic_surface(surface.release(), pattern, image.width,
                                               image.height);
}

bool vel_gfx_image_set_mime_data_and_take_ownership(VelGfxImage& image, const char* mime_type,
                                                    unsigned char* data, unsigned long length) {
  if (image.kind == VEL_GFX_IMAGE_KIND_SURFACE) {
    return vel_gfx_set_surface_mime_data_and_take_ownership(image.surface.get(), mime_type, data,
                                                            length);
  }
  // Freed for every kind except surface, so the bytes are taken over in every case, as the header
  // promises.
  g_free(data);
  vel_error_set(image.kind == VEL_GFX_IMAGE_KIND_SVG ? "MIME data not supported for SVG images."
                                                     : "Invalid image type.");
  return false;
}

void vel_gfx_image_destroy(VelGfxImage* image) {
  delete image;
}

bool vel_gfx_image_draw(const VelGfxImage& image, cairo_t* cr, double x, double y) {
  return vel_gfx_image_draw_scaled_with_alpha(image, cr, x, y, 1, 1, 1);
}

bool vel_gfx_image_draw_with_alpha(const VelGfxImage& image, cairo_t* cr, double x, double y,
                                   double alpha) {
  return vel_gfx_image_draw_scaled_with_alpha(image, cr, x, y, 1, 1, alpha);
}

bool vel_gfx_image_draw_resized(const VelGfxImage& image, cairo_t* cr, double x, double y,
                                double width, double height) {
  // A box converts to a scale: a 50-pixel width for a 200-pixel image gives sx 0.25, while an
  // image width of 0 gives an infinite or NaN scale that draw rejects without painting.
  return vel_gfx_image_draw_scaled_with_alpha(image, cr, x, y, width / image.width,
                                              height / image.height, 1);
}

bool vel_gfx_image_draw_resized_with_alpha(const VelGfxImage& image, cairo_t* cr, double x,
                                           double y, double width, double height, double alpha) {
  return vel_gfx_image_draw_scaled_with_alpha(image, cr, x, y, width / image.width,
                                              height / image.height, alpha);
}

bool vel_gfx_image_draw_scaled(const VelGfxImage& image, cairo_t* cr, double x, double y, double sx,
                               double sy) {
  return vel_gfx_image_draw_scaled_with_alpha(image, cr, x, y, sx, sy, 1);
}

bool vel_gfx_image_draw_scaled_with_alpha(const VelGfxImage& image, cairo_t* cr, double x, double y,
                                          double sx, double sy, double alpha) {
  // Every draw variant ends here, with any unset scale or alpha passed as 1.
  return vel_error_guard([&] { return draw(image, cr, x, y, sx, sy, alpha); });
}
