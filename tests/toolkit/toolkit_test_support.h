// Fixtures of the headless toolkit tests: ZIP archives made on the spot,
// encoded pictures and pixel probes.
#pragma once

#include <cairo.h>
#include <glib.h>
#include <zip.h>

#include <cstdint>
#include <map>
#include <string>

#include "core/raii.h"
#include "core/zip_access.h"
#include "tests/test_support.h"

namespace vel_test {

// An archive file in a private folder with the given entries.
class ZipFixture {
 public:
  explicit ZipFixture(const std::map<std::string, std::string>& entries) {
    char* dir = g_dir_make_tmp("vel-toolkit-XXXXXX", nullptr);
    dir_ = dir;
    g_free(dir);
    path_ = dir_ + "/fixture.zip";
    int error = 0;
    zip_t* writer = zip_open(path_.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    for (const auto& [name, bytes] : entries) {
      zip_source_t* source = zip_source_buffer(writer, bytes.data(), bytes.size(), 0);
      zip_file_add(writer, name.c_str(), source, 0);
    }
    zip_close(writer);
    archive_ = vel_zip_open_archive_for_reading(path_);
  }
  ~ZipFixture() {
    vel_zip_close_archive(archive_);
    remove_tree(dir_);
  }
  ZipFixture(const ZipFixture&) = delete;
  ZipFixture& operator=(const ZipFixture&) = delete;
  zip_t* archive() const { return archive_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string path_;
  zip_t* archive_ = nullptr;
};

inline cairo_status_t append_to_string(void* closure, const unsigned char* data,
                                       unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

inline std::string png_bytes(cairo_surface_t* surface) {
  std::string bytes;
  cairo_surface_write_to_png_stream(surface, append_to_string, &bytes);
  return bytes;
}

// A width x height picture of one colour (premultiplied ARGB), optionally with
// its top-left pixel replaced.
inline VelCairoSurfacePtr solid_surface(int width, int height, uint32_t argb,
                                        cairo_format_t format = CAIRO_FORMAT_ARGB32) {
  VelCairoSurfacePtr surface(cairo_image_surface_create(format, width, height));
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) row[x] = argb;
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// The premultiplied ARGB word at (x, y) of an ARGB32 or RGB24 image surface.
inline uint32_t pixel_at(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  uint32_t word = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
  if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) word |= 0xFF000000u;
  return word;
}

// An ARGB32 image surface painted magenta first, so that untouched pixels show.
struct Canvas {
  VelCairoSurfacePtr surface;
  VelCairoPtr cr;
  Canvas(int w, int h) {
    surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    cr.reset(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 0, 1);
    cairo_paint(cr.get());
  }
  uint32_t at(int x, int y) { return pixel_at(surface.get(), x, y); }
};

inline std::string screenshot_path(const std::string& name) {
  g_mkdir_with_parents(VEL_SCREENSHOT_DIR, 0755);
  return std::string(VEL_SCREENSHOT_DIR) + "/" + name;
}

}  // namespace vel_test
