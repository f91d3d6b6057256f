// Off-screen pictures of a view or of one close-up, as printouts show them:
// the background, the marks and the close-ups drawn into an RGB24 image sized
// for a box on the page at the output resolution. The image can carry a JPEG
// encoding of itself, so that PDF output embeds the JPEG instead of raw pixels.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/image_codec.h"
#include "core/raii.h"
#include "core/view_display_options.h"
#include "toolkit/gfx_background.h"

struct VelObjectFile;
struct VelReportType;
struct VelReport;
struct VelViewAppearance;
struct VelCloseup;
struct VelImage;

// Filled by the caller; nothing in it is owned.
struct VelGfxViewImageConfig {
  VelObjectFile* object_file = nullptr;
  // Whose marks are shown.
  VelReportType* report_type = nullptr;
  VelReport* report = nullptr;
  // Its view gives the photo, the size and the bands.
  VelViewAppearance* view_appearance = nullptr;
  // Drawn alone, magnified to the box; null for the whole view.
  VelCloseup* closeup = nullptr;
  // The marks go to the mark display list; with hide_closeups close-ups are
  // neither veiled nor labelled; a white background draws no photo and never
  // decodes it. Erased views do not concern one view.
  VelViewDisplayOptions display;
  // The box on the page, in points.
  double width = 0.0;
  double height = 0.0;
  // Output dots per inch.
  int resolution = 0;
  // Decodes the view's photo at 1/denom (1, 2, 4 or 8), for a caller that
  // decodes ahead; empty for the plain decode. Null with the error text.
  std::function<VelPixelBuf(VelImage& image, int denom)> decode_photo;
};

struct VelGfxViewImage {
  // RGB24 over `pixels`. The surface owns the pixels, so that a PDF surface
  // still holding a reference to it after the record is gone reads live memory.
  VelCairoSurfacePtr surface;
  uint32_t* pixels = nullptr;  // 0x00RRGGBB rows of `width`, no padding
  int32_t width = 0;
  int32_t height = 0;
  double points_per_pixel = 0.0;
};

// A new image, or null with the error text. A resolution below 1, a box too
// small for the margins, a close-up or view without area, or a size that no
// image surface can hold fails before anything is allocated.
std::unique_ptr<VelGfxViewImage> vel_gfx_view_create_image(const VelGfxViewImageConfig& config);
// Null accepted.
void vel_gfx_view_free_image(VelGfxViewImage* image);

// Encodes the pixels as JPEG at the quality (1 to 100) and attaches the bytes
// to the surface as "image/jpeg"; the surface then owns them. False with the
// error text.
bool vel_gfx_view_generate_jpeg_data(VelGfxViewImage& image, int quality);
// The JPEG bytes attached to the image, or null with length 0.
const unsigned char* vel_gfx_view_get_jpeg_data(const VelGfxViewImage& image,
                                                unsigned long* length);

// Paints the image with its top left at (x, y) in points.
void vel_gfx_view_draw_image(cairo_t* cr, const VelGfxViewImage& image, double x, double y);
// The same for PDF output, painting only the image's JPEG bytes: cairo copies
// the pixels of an image surface that goes while a PDF still refers to it, and
// a PDF refers to its images until it is finished. A raster target shows
// nothing of it. False with the error text when the image carries no JPEG.
bool vel_gfx_view_draw_image_as_jpeg(cairo_t* cr, const VelGfxViewImage& image, double x, double y);
// The drawn size in points.
double vel_gfx_view_get_draw_width(const VelGfxViewImage& image);
double vel_gfx_view_get_draw_height(const VelGfxViewImage& image);
