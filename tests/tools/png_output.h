// Writing a drawn surface as a PNG file, for the test tools.
#pragma once

#include <cairo.h>

#include <string>

#include "core/error.h"
#include "core/file_system.h"

// The surface's PNG bytes written safely to the path: a failure leaves no file.
inline bool vel_tool_write_png(cairo_surface_t* surface, const std::string& path) {
  std::string bytes;
  cairo_status_t status = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  if (status != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(status);
    return false;
  }
  return vel_file_write_safely(path, bytes);
}
