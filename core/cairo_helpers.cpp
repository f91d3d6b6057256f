/*
 * Wraps cairo creation calls so each result's status is checked at once: a bad object sets the
 * error text, is destroyed and comes back as null, so callers only test for null. Every create
 * helper passes its result through one of the two assert functions. The ownership helpers attach
 * pixel or compressed buffers to a surface with g_free as their release. vel_gfx_draw_image builds
 * a temporary surface and pattern over part of a caller's pixel buffer, draws it scaled, then
 * finishes and destroys both before returning.
 */
#include "core/cairo_helpers.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "core/error.h"

namespace {

// cairo tells user-data slots apart by the key's address, so this object only has to exist.
const cairo_user_data_key_t kPixelOwnershipKey = {};

// The pixels [first, first + count) of one axis, clamped to [0, size): at
// least one pixel, so pad extend still has an edge to repeat.
void clamp_part(double origin, double extent, int size, int* first, int* count) {
  // Start is the pixel the origin falls in, truncated toward zero; end rounds the far edge up.
  // Example: origin 2.5, extent 3, size 10 gives start 2 and end 2 + ceil(3.5) = 6, so first 2,
  // count 4. Origin -1.5, extent 2 gives start -1 and end 1; start clamps to 0, so first 0, count
  // 1.
  double start = std::trunc(origin);
  double end = start + std::ceil(origin - start + extent);
  start = std::clamp(start, 0.0, static_cast<double>(size - 1));
  end = std::clamp(end, start + 1.0, static_cast<double>(size));
  *first = static_cast<int>(start);
  *count = static_cast<int>(end) - *first;
}

}  // namespace

// Takes over the caller's reference: after a null return for a bad status the surface is already
// destroyed and must not be touched again.
cairo_surface_t* vel_gfx_assert_surface_is_good(cairo_surface_t* surface) {
  if (surface == nullptr) {
    vel_error_set_from_cairo_status(CAIRO_STATUS_NULL_POINTER);
    return nullptr;
  }
  cairo_status_t status = cairo_surface_status(surface);
  if (status == CAIRO_STATUS_SUCCESS) return surface;
  vel_error_set_from_cairo_status(status);
  cairo_surface_destroy(surface);
  return nullptr;
}

cairo_pattern_t* vel_gfx_assert_pattern_is_good(cairo_pattern_t* pattern) {
  if (pattern == nullptr) {
    vel_error_set_from_cairo_status(CAIRO_STATUS_NULL_POINTER);
    return nullptr;
  }
  cairo_status_t status = cairo_pattern_status(pattern);
  if (status == CAIRO_STATUS_SUCCESS) return pattern;
  vel_error_set_from_cairo_status(status);
  cairo_pattern_destroy(pattern);
  return nullptr;
}

cairo_surface_t* vel_gfx_create_image_surface(cairo_format_t format, int width, int height) {
  // cairo returns an error surface rather than null, and the check turns it into null with error
  // text.
  return vel_gfx_assert_surface_is_good(cairo_image_surface_create(format, width, height));
}

cairo_surface_t* vel_gfx_create_image_surface_for_data(cairo_format_t format, int width, int height,
                                                       unsigned char* data, int stride) {
  return vel_gfx_assert_surface_is_good(
      cairo_image_surface_create_for_data(data, format, width, height, stride));
}

cairo_surface_t* vel_gfx_create_image_surface_for_data_and_take_ownership(cairo_format_t format,
                                                                          int width, int height,
                                                                          unsigned char* data,
                                                                          int stride) {
  cairo_surface_t* surface =
      vel_gfx_create_image_surface_for_data(format, width, height, data, stride);
  if (surface == nullptr) return nullptr;
  // The buffer is registered only once the surface exists. If registering fails, destroying the
  // surface frees nothing, so the buffer stays the caller's.
  if (cairo_surface_set_user_data(surface, &kPixelOwnershipKey, data, g_free) !=
      CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    vel_error_set("Error transferring pixel buffer ownership to image surface.");
    return nullptr;
  }
  return surface;
}

cairo_surface_t* vel_gfx_create_similar_surface(cairo_surface_t* surface, cairo_content_t content,
                                                int width, int height) {
  return vel_gfx_assert_surface_is_good(
      cairo_surface_create_similar(surface, content, width, height));
}

cairo_t* vel_gfx_create_drawing_context(cairo_surface_t* surface) {
  // cairo_create gives a context in an error state instead of null, so its status is read and a
  // bad context is destroyed.
  cairo_t* context = cairo_create(surface);
  cairo_status_t status = cairo_status(context);
  if (status == CAIRO_STATUS_SUCCESS) return context;
  vel_error_set_from_cairo_status(status);
  cairo_destroy(context);
  return nullptr;
}

cairo_pattern_t* vel_gfx_create_pattern_for_surface(cairo_surface_t* surface) {
  return vel_gfx_assert_pattern_is_good(cairo_pattern_create_for_surface(surface));
}

cairo_pattern_t* vel_gfx_create_pattern_for_rgba(double red, double green, double blue,
                                                 double alpha) {
  return vel_gfx_assert_pattern_is_good(cairo_pattern_create_rgba(red, green, blue, alpha));
}

void vel_gfx_destroy_surface(cairo_surface_t* surface) {
  if (surface != nullptr) cairo_surface_destroy(surface);
}
void vel_gfx_destroy_pattern(cairo_pattern_t* pattern) {
  if (pattern != nullptr) cairo_pattern_destroy(pattern);
}
void vel_gfx_destroy_drawing_context(cairo_t* context) {
  if (context != nullptr) cairo_destroy(context);
}
void vel_gfx_destroy_font_options(cairo_font_options_t* options) {
  if (options != nullptr) cairo_font_options_destroy(options);
}
void vel_gfx_free_font_face(cairo_font_face_t* face) {
  if (face != nullptr) cairo_font_face_destroy(face);
}
void vel_gfx_free_font_description(PangoFontDescription* description) {
  if (description != nullptr) pango_font_description_free(description);
}

bool vel_gfx_set_surface_mime_data_and_take_ownership(cairo_surface_t* surface,
                                                      const char* mime_type, unsigned char* data,
                                                      unsigned long length) {
  // The same pointer is both the data and the closure for g_free. On failure the surface holds
  // nothing, so freeing it here keeps the rule that the data are taken in every case.
  if (cairo_surface_set_mime_data(surface, mime_type, data, length, g_free, data) !=
      CAIRO_STATUS_SUCCESS) {
    g_free(data);
    vel_error_set("Error using compressed data with surface.");
    return false;
  }
  return true;
}

cairo_status_t vel_gfx_cairo_file_write_func(void* file, const unsigned char* data,
                                             unsigned int length) {
  size_t written = fwrite(data, 1, length, static_cast<FILE*>(file));
  return written == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

bool vel_gfx_draw_image(cairo_t* context, const uint32_t* pixels, int row_length, int row_count,
                        double dest_x, double dest_y, double dest_width, double dest_height,
                        double source_x, double source_y, double source_width, double source_height,
                        double alpha) {
  const double values[] = {dest_x,   dest_y,       dest_width,    dest_height, source_x,
                           source_y, source_width, source_height, alpha};
  // NaN or infinite values would spoil the pattern matrix, so they are refused with the
  // invalid-matrix status.
  for (double v : values) {
    if (!std::isfinite(v)) {
      vel_error_set_from_cairo_status(CAIRO_STATUS_INVALID_MATRIX);
      return false;
    }
  }
  // An empty buffer or rectangle shows nothing, and a zero side would make
  // the pattern matrix singular.
  if (pixels == nullptr || row_length <= 0 || row_count <= 0 || dest_width <= 0 ||
      dest_height <= 0 || source_width <= 0 || source_height <= 0) {
    return true;
  }
  // The stride row_length * 4 is passed as an int, so longer rows are refused before that product
  // can overflow.
  if (row_length > INT32_MAX / 4) {
    vel_error_set_from_cairo_status(CAIRO_STATUS_INVALID_STRIDE);
    return false;
  }

  int x0, y0, part_width, part_height;
  // Only the pixels that the source rectangle touches become the surface. cairo then reads nothing
  // outside the buffer, and pad extend fills the rest of the rectangle.
  clamp_part(source_x, source_width, row_length, &x0, &part_width);
  clamp_part(source_y, source_height, row_count, &y0, &part_height);

  // cairo only reads RGB24 surfaces; the const goes away for its interface.
  auto* first = reinterpret_cast<unsigned char*>(
      const_cast<uint32_t*>(pixels + static_cast<size_t>(y0) * row_length + x0));
  // The part starts y0 rows and x0 pixels in, with the offset computed in size_t. The full
  // buffer's stride lets the narrower part skip each row's unused pixels.
  cairo_surface_t* surface = vel_gfx_create_image_surface_for_data(
      CAIRO_FORMAT_RGB24, part_width, part_height, first, row_length * 4);
  if (surface == nullptr) return false;
  cairo_pattern_t* pattern = vel_gfx_create_pattern_for_surface(surface);
  if (pattern == nullptr) {
    cairo_surface_destroy(surface);
    return false;
  }

  cairo_matrix_t matrix;
  // Each later matrix call applies before the earlier ones, so a user point moves by -dest, is
  // scaled by source/dest, then is offset to the source relative to the part. Example: dest_x 10,
  // dest_width 200, source_x 2.5, source_width 100, x0 2 maps user x 10 to 0.5 and x 210 to 100.5.
  cairo_matrix_init_translate(&matrix, source_x - x0, source_y - y0);
  cairo_matrix_scale(&matrix, source_width / dest_width, source_height / dest_height);
  cairo_matrix_translate(&matrix, -dest_x, -dest_y);
  cairo_pattern_set_matrix(pattern, &matrix);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);

  cairo_set_source(context, pattern);
  cairo_rectangle(context, dest_x, dest_y, dest_width, dest_height);
  // Any alpha other than 1 clips to the rectangle and paints with that alpha. The save and restore
  // keep the clip from outlasting this call.
  if (alpha == 1.0) {
    cairo_fill(context);
  } else {
    cairo_save(context);
    cairo_clip(context);
    cairo_paint_with_alpha(context, alpha);
    cairo_restore(context);
  }
  // Replacing the source drops the context's reference to the pattern over the caller's pixels.
  cairo_set_source_rgb(context, 0, 0, 0);
  cairo_pattern_destroy(pattern);
  // Drawing may still hold the surface (a PDF or recording target keeps a
  // snapshot), so make it copy our pixels before we let go of them.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return true;
}
