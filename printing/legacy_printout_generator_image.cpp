// The view images of legacy printouts: the layout names the size it wants in
// the entry name, and the view or close-up is stretched to fill it at 300
// dots per inch.
#include <glib.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/encoding.h"
#include "core/error.h"
#include "printing/legacy_printout_generator.h"
#include "toolkit/gfx_view_drawing.h"

namespace {

constexpr int kResolution = 300;
// The white border around the drawing area, and the outline's thickness.
constexpr int kBorder = 3;
constexpr size_t kMaxFieldLength = 99;

double round_half_up(double v) {
  return std::floor(v + 0.5);
}

// Digits with at most one '.', and at least one digit.
bool is_decimal(std::string_view field) {
  bool digit = false;
  bool point = false;
  for (char c : field) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

bool is_integer(std::string_view field) {
  if (field.empty()) return false;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

double to_double(std::string_view field) {
  // A field is at most 99 characters; strtod needs its end marked.
  return g_ascii_strtod(std::string(field).c_str(), nullptr);
}

// The sentence with the entry name in quotes where "%s" stands.
void fail_for_name(std::string_view sentence, std::string_view entry_name) {
  const size_t at = sentence.find("%s");
  vel_error_set(std::string(sentence.substr(0, at)) + vel_convert_latin1_to_utf8(entry_name) +
                std::string(sentence.substr(at + 2)));
}

std::optional<VelLegacyViewImageName> parse(std::string_view entry_name) {
  constexpr std::string_view kSuffix = ".png";
  if (!entry_name.ends_with(kSuffix)) {
    fail_for_name("\"%s\" is not the name of a view image.", entry_name);
    return std::nullopt;
  }
  std::string_view rest = entry_name.substr(0, entry_name.size() - kSuffix.size());
  // From the right: id, maximum font size, height, width; the prefix before
  // them may hold anything, '_' included.
  std::string_view fields[4];
  for (int i = 3; i >= 0; --i) {
    const size_t underscore = rest.rfind('_');
    if (underscore == std::string_view::npos) {
      fail_for_name("\"%s\" is not the name of a view image.", entry_name);
      return std::nullopt;
    }
    fields[i] = rest.substr(underscore + 1);
    rest = rest.substr(0, underscore);
    if (fields[i].empty() || fields[i].size() > kMaxFieldLength) {
      fail_for_name("\"%s\" is not the name of a view image.", entry_name);
      return std::nullopt;
    }
  }
  if (!is_decimal(fields[0]) || !is_decimal(fields[1]) || !is_decimal(fields[2]) ||
      !is_integer(fields[3])) {
    fail_for_name("\"%s\" is not the name of a view image.", entry_name);
    return std::nullopt;
  }

  VelLegacyViewImageName name;
  name.width_cm = to_double(fields[0]);
  name.height_cm = to_double(fields[1]);
  name.max_font_size = to_double(fields[2]);
  // Every size is checked before anything is sized from it.
  for (double cm : {name.width_cm, name.height_cm}) {
    if (!(cm <= VEL_LEGACY_VIEW_IMAGE_MAX_CM)) {
      fail_for_name("The view image \"%s\" is too large: at most 200 cm a side.", entry_name);
      return std::nullopt;
    }
  }
  name.width = static_cast<int>(round_half_up(name.width_cm * kResolution / 2.54));
  name.height = static_cast<int>(round_half_up(name.height_cm * kResolution / 2.54));
  if (name.width <= 0 || name.height <= 0) {
    fail_for_name("The view image \"%s\" has no area.", entry_name);
    return std::nullopt;
  }
  if (static_cast<int64_t>(name.width) * name.height > VEL_LEGACY_VIEW_IMAGE_MAX_PIXELS) {
    fail_for_name("The view image \"%s\" has too many pixels.", entry_name);
    return std::nullopt;
  }
  if (!std::isfinite(name.max_font_size)) {
    fail_for_name("The font size of the view image \"%s\" is out of range.", entry_name);
    return std::nullopt;
  }
  const std::string_view id = fields[3];
  const size_t first = id.find_first_not_of('0');
  const std::string_view digits = first == std::string_view::npos ? "0" : id.substr(first);
  if (digits.size() > 10 || std::stoll(std::string(digits)) > INT32_MAX) {
    fail_for_name("The view image id in \"%s\" is out of range.", entry_name);
    return std::nullopt;
  }
  name.id = static_cast<int>(std::stoll(std::string(digits)));
  return name;
}

VelCairoSurfacePtr draw(const VelLegacyPrintoutGeneratorParams& params,
                        const VelLegacyViewImageName& name) {
  const size_t index = static_cast<size_t>(name.id) / 2;
  if (params.object_file == nullptr || params.report_type == nullptr || params.report == nullptr ||
      name.id < 0 || index >= params.views.size() || params.views[index] == nullptr ||
      params.views[index]->view == nullptr) {
    vel_error_set_utf8_printf("The view image id %d names no chosen view.", name.id);
    return nullptr;
  }
  if (static_cast<int64_t>(name.width) * name.height > VEL_LEGACY_VIEW_IMAGE_MAX_PIXELS) {
    vel_error_set("View image area too large.");
    return nullptr;
  }
  // The view, or the close-up, stretched over the whole image inside its
  // border; odd ids show the view's close-ups too.
  VelCloseup* closeup = index < params.closeups.size() ? params.closeups[index] : nullptr;
  VelGfxViewDrawingOptions o;
  VelGfxViewImageConfig& view = o.view;
  view.object_file = params.object_file;
  view.report_type = params.report_type;
  view.report = params.report;
  view.view_appearance = params.views[index];
  view.closeup = closeup;
  view.display = params.display;
  view.display.hide_closeups =
      closeup != nullptr || name.id % 2 == 0 || params.display.hide_closeups;
  view.resolution = kResolution;
  o.area_width = name.width - 2 * kBorder;
  o.area_height = name.height - 2 * kBorder;
  o.margin = kBorder;
  o.stretch = true;
  if (name.max_font_size >= 0.5) o.max_label_size = name.max_font_size * kResolution / 72.0;
  VelGfxViewDrawing drawing;
  if (!vel_gfx_view_draw(o, drawing)) return nullptr;
  return std::move(drawing.surface);
}

}  // namespace

std::optional<VelLegacyViewImageName> vel_legacy_printout_parse_view_image_name(
    std::string_view entry_name) {
  return vel_error_guard([&] { return parse(entry_name); });
}

VelCairoSurfacePtr vel_legacy_printout_draw_view_image(
    const VelLegacyPrintoutGeneratorParams& params, const VelLegacyViewImageName& name) {
  return vel_error_guard([&] { return draw(params, name); });
}
