// veledit-tool import: the image import without its window. Reads IN as the
// dialog does, sets the settings as the scales and the rotation dialog store
// them, recomputes once and writes the bytes the image would take.
#include "tests/tools/veledit_tool_import.h"

#include <cairo.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/image.h"
#include "editor/image_import_pipeline.h"
#include "tests/tools/png_output.h"
#include "toolkit/message.h"

namespace {

// strtol in base 10 must use the whole string. "12x" is refused by its trailing character, "" by
// the empty check, and values beyond int32 by the ERANGE errno or the range test. *value is
// written only on success.
bool parse_whole(const std::string& name, const std::string& text, int32_t* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) {
    vel_error_set("--" + name + " takes a whole number: " + text);
    return false;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

// strtod overflow such as "1e400" fails through errno, and "inf" or "nan" fail the isfinite check.
bool parse_angle(const std::string& text, double* value) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) {
    vel_error_set("--angle takes a number of radians: " + text);
    return false;
  }
  *value = v;
  return true;
}

// Every comma splits, so empty parts are kept: "1,,3,4" gives four parts, and parse_whole then
// refuses the empty one, while "1,2,3" fails the count. Fields parsed before a failing part stay
// written in s.
bool parse_crop(const std::string& text, ImageImportSettings& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
    parts.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  parts.push_back(text.substr(start));
  if (parts.size() != 4) {
    vel_error_set("--crop takes X,Y,W,H: " + text);
    return false;
  }
  return parse_whole("crop", parts[0], &s.crop_x) && parse_whole("crop", parts[1], &s.crop_y) &&
         parse_whole("crop", parts[2], &s.crop_width) &&
         parse_whole("crop", parts[3], &s.crop_height);
}

// Only the options given overwrite the initial settings. The first bad value stops the parsing and
// leaves the rest untouched.
bool read_settings(const vel_tool::CommandLine& line, ImageImportSettings& s) {
  if (line.has("edit")) s.make_no_changes = false;
  const struct {
    const char* name;
    int32_t* field;
  } scales[] = {{"scale", &s.scale},       {"quality", &s.quality}, {"brightness", &s.brightness},
                {"contrast", &s.contrast}, {"red", &s.red},         {"green", &s.green},
                {"blue", &s.blue}};
  for (const auto& scale : scales) {
    std::optional<std::string> value = line.value(scale.name);
    if (value && !parse_whole(scale.name, *value, scale.field)) return false;
  }
  if (std::optional<std::string> angle = line.value("angle"); angle) {
    if (!parse_angle(*angle, &s.angle)) return false;
  }
  if (std::optional<std::string> crop = line.value("crop"); crop) {
    if (!parse_crop(*crop, s)) return false;
  }
  return true;
}

// The rewind makes reading start at byte 0 whatever the stream's position. A read error ends the
// loop as end of file does.
std::string file_contents(FILE* file) {
  std::string bytes;
  std::rewind(file);
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  return bytes;
}

// Cairo wraps the buffer without copying it, so pixels must outlive the write. RGB24 takes four
// bytes per pixel, hence a stride of width * 4.
bool write_pixels_png(const std::string& path, const uint32_t* pixels, int32_t width,
                      int32_t height) {
  VelCairoSurfacePtr surface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)), CAIRO_FORMAT_RGB24, width,
      height, width * 4));
  return vel_tool_write_png(surface.get(), path);
}

}  // namespace

bool run_import(const vel_tool::CommandLine& line) {
  const std::string& in = line.positional[0];
  const std::string& out = line.positional[1];
  ImageImportSource source;
  if (!image_import_read_source(in, source)) return false;
  ImageImportSettings settings = image_import_initial_settings(source);
  if (!read_settings(line, settings)) return false;

  vel_tool::Prompter prompter(line);
  // Messages raised while recomputing go to the prompter, which prints them and answers from the
  // command line.
  VelMessageRunnerScope messages(
      [&prompter](const VelMessageRequest& request) { return prompter.run_message(request); });
  ImageImportResult result;
  ImageImportPixels before;
  // The encoder's input pixels are collected only when --pixels is given; otherwise before stays
  // empty.
  image_import_recompute(
      source, settings, result, [](const char* text) { vel_message_show_error(nullptr, text); },
      line.has("pixels") ? &before : nullptr);
  if (result.bytes == nullptr) {
    vel_error_set("The import gave no image to store.");
    return false;
  }
  std::unique_ptr<VelImage> image = image_import_make_image(result);
  if (!image) return false;

  ImageImportLabels labels = image_import_labels(result.width, result.height, result.length);
  if (std::optional<std::string> pixels_path = line.value("pixels"); pixels_path) {
    // An empty before means nothing was encoded, so the decoded source pixels are written instead.
    const bool encoded = static_cast<bool>(before.pixels);
    if (!write_pixels_png(*pixels_path, encoded ? before.pixels.get() : source.pixels.get(),
                          encoded ? before.width : source.width,
                          encoded ? before.height : source.height)) {
      return false;
    }
  }
  // If OUT cannot be written, the PNG already written is removed so that no output of a failed run
  // remains.
  if (!vel_file_write_safely(out, file_contents(image->file.get()))) {
    if (std::optional<std::string> pixels_path = line.value("pixels"); pixels_path) {
      vel_fs_utils_delete_file_if_exists(*pixels_path);
    }
    return false;
  }
  // The labels are printed only after OUT has been written.
  vel_tool::print_field("size", labels.size);
  vel_tool::print_field("weight", labels.weight);
  vel_tool::print_field("a4", labels.a4);
  vel_tool::print_field("a3", labels.a3);
  return true;
}
