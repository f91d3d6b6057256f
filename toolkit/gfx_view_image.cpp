/*
 * Builds an off-screen picture of a view or close-up by running the view drawing with options
 * derived from the page box, then records how many points one pixel covers so the picture can be
 * painted back at box size. A created image can then get JPEG bytes attached to its surface. The
 * JPEG painting path reads those bytes back and paints a recording surface that carries a copy of
 * them, while the plain path paints the pixels. Every failing path leaves an error text.
 */
#include "toolkit/gfx_view_image.h"

#include <glib.h>

#include <cstring>

#include "core/cairo_helpers.h"
#include "core/error.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/view.h"
#include "toolkit/gfx_mark.h"
#include "toolkit/gfx_view_drawing.h"

namespace {

std::unique_ptr<VelGfxViewImage> create_image(const VelGfxViewImageConfig& config) {
  // Every pointer the drawing goes on to read is checked here, so a missing one fails with a
  // message before anything is drawn.
  if (config.object_file == nullptr || config.report_type == nullptr || config.report == nullptr ||
      config.view_appearance == nullptr || config.view_appearance->view == nullptr) {
    vel_error_set("No view to draw.");
    return nullptr;
  }
  if (config.resolution < 1) {
    vel_error_set_utf8_printf("View image resolution %d out of range.", config.resolution);
    return nullptr;
  }
  // At 300 dpi the margin is 3 pixels, so a 144-point box gives 144 * 300 / 72 - 6 = 594 pixels of
  // drawing area on that axis.
  const VelGfxViewDrawingOptions o = vel_gfx_view_image_drawing_options(config);
  VelGfxViewDrawing drawing;
  // The drawing sets the error text itself when it refuses the area or cannot allocate.
  if (!vel_gfx_view_draw(o, drawing)) return nullptr;

  auto image = std::make_unique<VelGfxViewImage>();
  // The surface moves into the image, and `pixels` stays valid because the surface owns that
  // memory.
  image->surface = std::move(drawing.surface);
  image->pixels = drawing.pixels;
  image->width = drawing.width;
  image->height = drawing.height;
  // The axis the source fills decides how the pixels map back to the box.
  const VelView& view = *config.view_appearance->view;
  const double sw = config.closeup != nullptr ? config.closeup->width : vel_view_get_width(view);
  const double sh = config.closeup != nullptr ? config.closeup->height : vel_view_get_height(view);
  // Compares aspect ratios. An area of 594 by 394 (about 1.51) and a view of 1000 by 500 (2.0)
  // give 1.51 <= 2, so the source is the wider one and fills the area's width.
  const bool source_is_wider = o.area_width / o.area_height <= sw / sh;
  // The box size divided by the image size along the axis the source fills, margins included.
  // Painting the image at this scale then spans the box exactly on that axis.
  image->points_per_pixel =
      source_is_wider ? config.width / image->width : config.height / image->height;
  return image;
}

}  // namespace

VelGfxViewDrawingOptions vel_gfx_view_image_drawing_options(const VelGfxViewImageConfig& config) {
  // Rounds resolution / 120 to the nearest whole pixel: 300 dpi gives 2.5 + 0.5, which truncates
  // to 3.
  const int m = static_cast<int>(config.resolution / 120.0 + 0.5);
  VelGfxViewDrawingOptions o;
  o.view = config;
  // Converts points to pixels at 72 points per inch, then takes off one margin on each side.
  o.area_width = config.width * config.resolution / 72.0 - 2 * m;
  o.area_height = config.height * config.resolution / 72.0 - 2 * m;
  o.margin = m;
  return o;
}

std::unique_ptr<VelGfxViewImage> vel_gfx_view_create_image(const VelGfxViewImageConfig& config) {
  return vel_error_guard([&] { return create_image(config); });
}

void vel_gfx_view_free_image(VelGfxViewImage* image) {
  delete image;
}

bool vel_gfx_view_generate_jpeg_data(VelGfxViewImage& image, int quality) {
  if (quality < 1 || quality > 100) {
    vel_error_set_utf8_printf("JPEG quality %d out of range.", quality);
    return false;
  }
  // Flushing puts any pending cairo drawing into the pixel memory before the encoder reads it
  // directly.
  cairo_surface_flush(image.surface.get());
  size_t length = 0;
  VelGPtr<uint8_t> bytes =
      vel_jpeg_compress_to_memory(image.pixels, image.width, image.height, quality, &length);
  // The encoder's freed memory stays with the allocator for the next image:
  // handing it back after each (malloc_trim) lowered no print's peak and cost
  // up to a sixth of its time in page faults (bench_print_trim).
  if (!bytes) return false;
  // The bytes leave the smart pointer here, so from this call on only the helper, and then the
  // surface, owns them.
  return vel_gfx_set_surface_mime_data_and_take_ownership(image.surface.get(), CAIRO_MIME_TYPE_JPEG,
                                                          bytes.release(), length);
}

const unsigned char* vel_gfx_view_get_jpeg_data(const VelGfxViewImage& image,
                                                unsigned long* length) {
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  cairo_surface_get_mime_data(image.surface.get(), CAIRO_MIME_TYPE_JPEG, &data, &size);
  // The length is 0 whenever nothing is attached, whatever cairo reported. A null length pointer
  // is allowed.
  if (length != nullptr) *length = data != nullptr ? size : 0;
  return data;
}

namespace {

// Paints `source`, of the image's size in pixels, where the image goes.
void paint_in_place(cairo_t* cr, const VelGfxViewImage& image, cairo_surface_t* source, double x,
                    double y) {
  VelCairoSaveGuard guard(cr);
  const double scale = image.points_per_pixel;
  // Scaling by points per pixel makes one source pixel cover that many points. The offset is
  // divided by the same scale so the top left still lands at (x, y) in the caller's units.
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, source, x / scale, y / scale);
  // The save guard restores the caller's transformation, source and fill settings once the paint
  // is done.
  vel_gfx_reset_to_default_fill_style(cr);
  cairo_paint(cr);
}

}  // namespace

void vel_gfx_view_draw_image(cairo_t* cr, const VelGfxViewImage& image, double x, double y) {
  paint_in_place(cr, image, image.surface.get(), x, y);
}

bool vel_gfx_view_draw_image_as_jpeg(cairo_t* cr, const VelGfxViewImage& image, double x,
                                     double y) {
  unsigned long length = 0;
  const unsigned char* data = vel_gfx_view_get_jpeg_data(image, &length);
  if (data == nullptr) {
    vel_error_set("The view image has no JPEG data.");
    return false;
  }
  // An empty recording of the image's size: the PDF takes the JPEG attached
  // to it, and there are no pixels to copy when the image goes.
  const cairo_rectangle_t extents{0, 0, static_cast<double>(image.width),
                                  static_cast<double>(image.height)};
  // The recording surface has the image's extents in pixels, so under the same scaling it covers
  // the same area the pixels would.
  VelCairoSurfacePtr stand_in(cairo_recording_surface_create(CAIRO_CONTENT_COLOR, &extents));
  cairo_status_t status = cairo_surface_status(stand_in.get());
  void* bytes = nullptr;
  if (status == CAIRO_STATUS_SUCCESS) {
    // The JPEG is copied because the attached bytes stay with the image's surface. The copy
    // belongs to the recording surface, which frees it with g_free.
    bytes = g_try_malloc(length);
    if (bytes == nullptr) status = CAIRO_STATUS_NO_MEMORY;
  }
  if (status == CAIRO_STATUS_SUCCESS) {
    std::memcpy(bytes, data, length);
    status = cairo_surface_set_mime_data(stand_in.get(), CAIRO_MIME_TYPE_JPEG,
                                         static_cast<unsigned char*>(bytes), length, g_free, bytes);
    // When cairo refuses the mime data it has not taken the copy, so the copy is freed here.
    if (status != CAIRO_STATUS_SUCCESS) g_free(bytes);
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(status);
    return false;
  }
  paint_in_place(cr, image, stand_in.get(), x, y);
  return true;
}

double vel_gfx_view_get_draw_width(const VelGfxViewImage& image) {
  // Pixel size times points per pixel. Along the axis that set the scale, this equals the box
  // size.
  return image.width * image.points_per_pixel;
}

double vel_gfx_view_get_draw_height(const VelGfxViewImage& image) {
  return image.height * image.points_per_pixel;
}
