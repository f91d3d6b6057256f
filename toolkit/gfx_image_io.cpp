/*
 * Loads one picture from a zip entry into a VelGfxImage, choosing the SVG, PNG or JPEG reader by
 * file type. The raster readers decode straight from the archive, or, when keep is set, first copy
 * the encoded bytes into memory, decode that copy, and then attach it to the image as MIME data. A
 * PNG that reports transparency becomes ARGB32, and any other result becomes RGB24. When a raster
 * load fails, a message for the codec is appended to the error text, and the call returns null.
 */
#include "toolkit/gfx_image_io.h"

#include "core/error.h"
#include "core/image_codec.h"
#include "core/stream.h"
#include "core/zip_access.h"

namespace {

enum class Codec { jpeg, png };

// Decodes the entry, from a copy in memory when the encoded bytes are kept.
VelPixelBuf decode(zip_t* archive, const std::string& path, Codec codec, const uint8_t* encoded,
                   size_t length, int* width, int* height, bool* opaque) {
  constexpr int kPremultipliedAlpha = 2;
  *opaque = true;
  if (encoded != nullptr) {
    return codec == Codec::jpeg ? vel_jpeg_decompress_from_memory(encoded, length, width, height)
                                : vel_png_decompress_from_memory(
                                      encoded, length, kPremultipliedAlpha, width, height, opaque);
  }
  return codec == Codec::jpeg
             ? vel_jpeg_decompress_from_zip_file_path(archive, path.c_str(), width, height)
             : vel_png_decompress_from_zip_file_path(archive, path.c_str(), kPremultipliedAlpha,
                                                     width, height, opaque);
}

VelGfxImagePtr read_raster(zip_t* archive, const std::string& path, Codec codec, bool keep) {
  VelGPtr<uint8_t> encoded;
  size_t length = 0;
  VelGfxImagePtr image;
  // Without keep, the copy is skipped and decode reads from the archive; if the copy fails, image
  // stays null and the failure message is appended below.
  if (!keep || vel_stream_copy_from_zip_file_path_to_memory(archive, path, &encoded, &length)) {
    int width = 0;
    int height = 0;
    bool opaque = true;
    VelPixelBuf pixels =
        decode(archive, path, codec, encoded.get(), length, &width, &height, &opaque);
    if (pixels) {
      image = vel_gfx_image_new_for_pixels(pixels.get(), width, height,
                                           opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32);
    }
    // Released only once the image owns the pixels; otherwise VelPixelBuf frees them, since the
    // constructor leaves them with the caller on failure.
    if (image) pixels.release();
  }
  if (image && keep) {
    const char* mime_type = codec == Codec::jpeg ? CAIRO_MIME_TYPE_JPEG : CAIRO_MIME_TYPE_PNG;
    // The setter takes the bytes in every case; if it fails, the image is dropped and the load
    // reports failure.
    if (!vel_gfx_image_set_mime_data_and_take_ownership(*image, mime_type, encoded.release(),
                                                        length)) {
      image.reset();
    }
  }
  if (!image)
    vel_error_append(codec == Codec::jpeg ? "Could not load JPEG." : "Could not load PNG.");
  return image;
}

}  // namespace

VelGfxImagePtr vel_gfx_image_io_read_from_zip_file_path(zip_t* archive, const std::string& path,
                                                        VelFileType file_type, bool keep) {
  // Any other type falls through to the error after the switch.
  switch (file_type) {
    case VEL_FILE_TYPE_SVG:
      return vel_gfx_image_io_read_svg_from_zip_file_path(archive, path, keep);
    case VEL_FILE_TYPE_PNG:
      return vel_gfx_image_io_read_png_from_zip_file_path(archive, path, keep);
    case VEL_FILE_TYPE_JPEG:
      return vel_gfx_image_io_read_jpeg_from_zip_file_path(archive, path, keep);
    default:
      break;
  }
  vel_error_set_utf8_printf("Unsupported image file type: %s", vel_file_type_get_name(file_type));
  return nullptr;
}

VelGfxImagePtr vel_gfx_image_io_read_jpeg_from_zip_file_path(zip_t* archive,
                                                             const std::string& path, bool keep) {
  return vel_error_guard([&] { return read_raster(archive, path, Codec::jpeg, keep); });
}

VelGfxImagePtr vel_gfx_image_io_read_png_from_zip_file_path(zip_t* archive, const std::string& path,
                                                            bool keep) {
  return vel_error_guard([&] { return read_raster(archive, path, Codec::png, keep); });
}

// The document is parsed from memory without a base file, so it can reach no
// local file or URL; librsvg's size limits stay on.
VelGfxImagePtr vel_gfx_image_io_read_svg_from_zip_file_path(zip_t* archive, const std::string& path,
                                                            bool keep) {
  zip_file_t* file = vel_zip_open_file(archive, path);
  if (file == nullptr) {
    vel_error_append("Could not open SVG.");
    return nullptr;
  }
  RsvgHandle* handle = vel_svg_parse_from_zip_file(file, keep);
  // Closed before the result is checked, so the file is closed on both paths.
  vel_zip_close_file(file);
  if (handle == nullptr) return nullptr;
  return vel_gfx_image_new_for_svg(handle);
}
