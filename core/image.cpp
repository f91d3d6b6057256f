/*
 * Keeps a photo as its JPEG bytes in a temporary file and decodes them only on request. Each
 * decode first rewinds the file, and each sized decode is checked against the recorded width and
 * height. Full-size pixels are shared through a VelImageDecompressed record: it is made on the
 * first get, counted per caller, and freed by the last unref or by the image's destructor. The
 * image and the record point at each other, and either side clears its link when the other goes.
 * The thumbnail is drawn once with cairo from a scaled decode and kept as a pattern. Public entry
 * points run inside vel_error_guard.
 */
#include "core/image.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "core/cairo_helpers.h"
#include "core/error.h"

namespace {

constexpr int32_t kThumbnailSide = 150;

// Decoders read from the file's current position, so every decode must start here at offset 0; a
// null file reports EBADF.
bool rewind_temp_file(FILE* file) {
  if (file == nullptr || fseeko(file, 0, SEEK_SET) != 0) {
    vel_error_set_from_errno_value(file == nullptr ? EBADF : errno);
    vel_error_append("I/O error seeking to start of temp file for image.");
    return false;
  }
  return true;
}

}  // namespace

VelImage::~VelImage() {
  // Holders that still count references keep the pixels; the last one frees them.
  if (pixels != nullptr) {
    if (pixels->reference_count == 0) {
      delete pixels;
    } else {
      // Detaching lets the last vel_image_decompressed_unref delete the record without touching
      // this freed image.
      pixels->image = nullptr;
    }
  }
}

static std::unique_ptr<VelImage> image_new(FILE* file, uint32_t size, int32_t width,
                                           int32_t height) {
  // Taking ownership before the range check closes the file on refusal too.
  VelFilePtr owned(file);
  if (width < 1 || height < 1 || width > VEL_PIXELBUF_MAX_SIDE || height > VEL_PIXELBUF_MAX_SIDE) {
    vel_error_set("Pixel buffer dimension out of range.");
    return nullptr;
  }
  auto image = std::make_unique<VelImage>();
  image->file = std::move(owned);
  image->size = size;
  image->width = width;
  image->height = height;
  // Very thin images still get a visible thumbnail.
  if (width <= height) {
    // The 64-bit product keeps width times 150 from overflowing. For example, a 4000 x 3000 image
    // gives 150 x 112, and a 3 x 1000 image gives 0 wide, which is raised to 1.
    image->thumbnail_width =
        std::max<int32_t>(1, static_cast<int64_t>(width) * kThumbnailSide / height);
    image->thumbnail_height = kThumbnailSide;
  } else {
    image->thumbnail_width = kThumbnailSide;
    image->thumbnail_height =
        std::max<int32_t>(1, static_cast<int64_t>(height) * kThumbnailSide / width);
  }
  return image;
}

std::unique_ptr<VelImage> vel_image_new(FILE* file, uint32_t size, int32_t width, int32_t height) {
  return vel_error_guard([&] { return image_new(file, size, width, height); });
}

void vel_image_destroy(VelImage* image) {
  VelList<VelImage>::destroy(image);
}

std::unique_ptr<VelImage> vel_image_remove(VelImage* image) {
  return VelList<VelImage>::remove(image);
}

int vel_image_get_index(const VelImage* image) {
  return image != nullptr ? image->list_index() : 0;
}

VelPixelBuf vel_image_decompress_to_pixels(VelImage& image, int* width, int* height) {
  if (!rewind_temp_file(image.file.get())) return nullptr;
  return vel_jpeg_decompress_from_file(image.file.get(), width, height);
}

VelPixelBuf vel_image_decompress_to_pixels_of_its_size(VelImage& image) {
  return vel_image_decompress_scaled(image, 1);
}

VelPixelBuf vel_image_decompress_scaled(VelImage& image, int scale_denom) {
  if (!rewind_temp_file(image.file.get())) return nullptr;
  int width = 0;
  int height = 0;
  VelPixelBuf pixels =
      vel_jpeg_decompress_scaled_from_file(image.file.get(), scale_denom, &width, &height);
  // Scaled sides round up, so a 1001-pixel side at 1/8 must decode to exactly 126.
  if (pixels && (width != vel_jpeg_scaled_side(image.width, scale_denom) ||
                 height != vel_jpeg_scaled_side(image.height, scale_denom))) {
    vel_error_set("Incompatible JPEG data.");
    return nullptr;
  }
  return pixels;
}

static VelImageDecompressed* image_get_decompressed(VelImage& image) {
  if (image.pixels == nullptr) {
    int width = 0;
    int height = 0;
    VelPixelBuf pixels = vel_image_decompress_to_pixels(image, &width, &height);
    if (!pixels) return nullptr;
    // Holders index the pixels by the image's own size.
    if (width != image.width || height != image.height) {
      vel_error_set("Incompatible JPEG data.");
      vel_error_append("Failed decompressing JPEG image.");
      return nullptr;
    }
    auto* record = new (std::nothrow) VelImageDecompressed;
    if (record == nullptr) {
      vel_error_set_out_of_memory();
      return nullptr;
    }
    record->image = &image;
    record->pixel_buffer = std::move(pixels);
    image.pixels = record;
  }
  // Every call adds one, the first included, so each caller owes exactly one unref.
  ++image.pixels->reference_count;
  return image.pixels;
}

VelImageDecompressed* vel_image_get_decompressed(VelImage& image) {
  return vel_error_guard([&] { return image_get_decompressed(image); });
}

void vel_image_decompressed_unref(VelImageDecompressed* decompressed) {
  if (decompressed == nullptr) return;
  if (decompressed->reference_count > 0) --decompressed->reference_count;
  if (decompressed->reference_count > 0) return;
  // Clearing the image's link makes the next get decode afresh.
  if (decompressed->image != nullptr) decompressed->image->pixels = nullptr;
  delete decompressed;
}

static bool image_create_thumbnail(VelImage& image) {
  // An existing thumbnail is kept, so repeat calls do no decoding.
  if (image.thumbnail) return true;
  // The smallest decode that still has a pixel for each of the thumbnail's.
  const int denom = vel_jpeg_choose_scale(image.width, image.height, image.thumbnail_width,
                                          image.thumbnail_height);
  VelPixelBuf photo = vel_image_decompress_scaled(image, denom);
  if (!photo) return false;
  // These repeat the rounding that vel_image_decompress_scaled already checked, so they match the
  // buffer. For example, 4000 x 3000 at 1/8 is 500 x 375.
  const int photo_width = vel_jpeg_scaled_side(image.width, denom);
  const int photo_height = vel_jpeg_scaled_side(image.height, denom);
  VelCairoSurfacePtr surface(vel_gfx_create_image_surface(CAIRO_FORMAT_RGB24, image.thumbnail_width,
                                                          image.thumbnail_height));
  bool ok = false;
  if (surface) {
    VelCairoPtr cr(vel_gfx_create_drawing_context(surface.get()));
    // The whole photo rectangle is scaled into the whole thumbnail surface.
    ok = cr && vel_gfx_draw_image(cr.get(), photo.get(), photo_width, photo_height, 0, 0,
                                  image.thumbnail_width, image.thumbnail_height, 0, 0, photo_width,
                                  photo_height, 1.0);
    // A draw may report success while the context has still recorded an error.
    if (ok && cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
      vel_error_set_from_cairo_status(cairo_status(cr.get()));
      ok = false;
    }
  }
  if (ok) {
    // Pending drawing must reach the surface before the pattern wraps it.
    cairo_surface_flush(surface.get());
    image.thumbnail.reset(vel_gfx_create_pattern_for_surface(surface.get()));
    ok = static_cast<bool>(image.thumbnail);
  }
  return ok;
}

bool vel_image_create_thumbnail(VelImage& image) {
  return vel_error_guard([&] { return image_create_thumbnail(image); });
}
