// Small photos written as JPEG, PNG and TIFF files for the image import's
// tests: a gradient that shows which way up and which side is left.
#pragma once

#include <cairo.h>
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/image_codec.h"

namespace vel_test {

// Red grows to the right, green downwards, blue is fixed.
inline std::vector<uint32_t> gradient_pixels(int width, int height) {
  // One 0xRRGGBB value per pixel, row by row from the top, with width times height entries.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // With width 100, x = 50 gives red 50 * 255 / 100 = 127, and the last column, x = 99, gives
      // 252, so red stays below 255; green works the same way down the rows, and 0x40 is the fixed
      // blue.
      pixels[static_cast<size_t>(y) * width + x] =
          uint32_t(x * 255 / width) << 16 | uint32_t(y * 255 / height) << 8 | 0x40;
    }
  }
  return pixels;
}

inline bool write_gradient_jpeg(const std::string& path, int width, int height) {
  std::vector<uint32_t> pixels = gradient_pixels(width, height);
  return vel_jpeg_compress_to_file_path(path.c_str(), pixels.data(), width, height, 95);
}

inline bool write_gradient_png(const std::string& path, int width, int height) {
  std::vector<uint32_t> pixels = gradient_pixels(width, height);
  // RGB24 reads each 32-bit pixel as native-endian xRGB, the layout gradient_pixels builds, with a
  // stride of width * 4 bytes.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                          CAIRO_FORMAT_RGB24, width, height, width * 4);
  // The surface borrows the vector's pixels, which stay alive until the function returns, after
  // the surface is destroyed.
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// One grey, at sides beyond what cairo's surfaces take.
inline bool write_grey_png(const std::string& path, int width, int height) {
  // Every byte is 0x80, so each pixel is the same mid grey in all three channels.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, 0x80);
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 lets libpng use the packed stride of width * 3 bytes.
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

inline bool write_gradient_tiff(const std::string& path, int width, int height) {
  std::vector<uint32_t> pixels = gradient_pixels(width, height);
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // One scanline of 3 bytes per pixel, filled from the packed value in R, G, B order.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  bool ok = true;
  for (int y = 0; y < height && ok; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      row[x * 3] = uint8_t(p >> 16);
      row[x * 3 + 1] = uint8_t(p >> 8);
      row[x * 3 + 2] = uint8_t(p);
    }
    // TIFFWriteScanline returns 1 on success; the loop stops at the first row that fails, and the
    // file is still closed.
    ok = TIFFWriteScanline(t, row.data(), y, 0) == 1;
  }
  TIFFClose(t);
  return ok;
}

}  // namespace vel_test
