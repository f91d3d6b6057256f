// The view images of legacy printouts: the layout names the size it wants in
// the entry name, and the view or close-up is stretched to fill it at 300
// dots per inch.
#include <glib.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/cairo_helpers.h"
#include "core/display_list.h"
#include "core/encoding.h"
#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "printing/legacy_printout_generator.h"
#include "toolkit/gfx_mark.h"

namespace {

constexpr int kResolution = 300;
// The white border around the drawing area, and the outline's thickness.
constexpr int kBorder = 3;
constexpr size_t kMaxFieldLength = 99;
// cairo's limit for the side of an image surface.
constexpr int kMaxImageSide = 32767;
// Displayed sizes and origins stay far enough below INT_MAX that the
// background's sums of them cannot overflow.
constexpr double kMaxDeviceCoordinate = 1 << 30;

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

// Where the view lands in the image and how it is scaled there.
struct Geometry {
  int area_width = 0;
  int area_height = 0;
  int displayed_width = 0;
  int displayed_height = 0;
  double scale_x = 0;
  double scale_y = 0;
  int origin_x = 0;
  int origin_y = 0;
};

// The whole view is stretched to fill the area; a close-up's rectangle fills
// it, with the origin moved to the close-up's corner.
bool fit(const VelLegacyViewImageName& name, int view_width, int view_height,
         const VelCloseup* closeup, Geometry& g) {
  if (view_width <= 0 || view_height <= 0) {
    vel_error_set("The view has no area to draw.");
    return false;
  }
  if (closeup != nullptr && (closeup->width <= 0 || closeup->height <= 0)) {
    vel_error_set("The close-up has no area to draw.");
    return false;
  }
  if (name.width > kMaxImageSide || name.height > kMaxImageSide ||
      static_cast<int64_t>(name.width) * name.height > VEL_LEGACY_VIEW_IMAGE_MAX_PIXELS) {
    vel_error_set("View image area too large.");
    return false;
  }
  g.area_width = name.width - 2 * kBorder;
  g.area_height = name.height - 2 * kBorder;
  if (g.area_width < 1 || g.area_height < 1) {
    vel_error_set("View image area too small.");
    return false;
  }
  if (closeup == nullptr) {
    g.displayed_width = g.area_width;
    g.displayed_height = g.area_height;
    g.scale_x = static_cast<double>(g.area_width) / view_width;
    g.scale_y = static_cast<double>(g.area_height) / view_height;
    return true;
  }
  g.scale_x = static_cast<double>(g.area_width) / closeup->width;
  g.scale_y = static_cast<double>(g.area_height) / closeup->height;
  const double dw = round_half_up(view_width * g.scale_x);
  const double dh = round_half_up(view_height * g.scale_y);
  const double ox = round_half_up(closeup->x * g.scale_x);
  const double oy = round_half_up(closeup->y * g.scale_y);
  if (!(dw >= 1) || !(dh >= 1)) {
    vel_error_set("View image area too small.");
    return false;
  }
  if (dw > kMaxDeviceCoordinate || dh > kMaxDeviceCoordinate ||
      std::fabs(ox) > kMaxDeviceCoordinate || std::fabs(oy) > kMaxDeviceCoordinate) {
    vel_error_set("View image area too large.");
    return false;
  }
  g.displayed_width = static_cast<int>(dw);
  g.displayed_height = static_cast<int>(dh);
  g.origin_x = static_cast<int>(ox);
  g.origin_y = static_cast<int>(oy);
  return true;
}

void draw_marks(cairo_t* cr, const VelLegacyPrintoutGeneratorParams& params,
                VelViewAppearance& appearance, const Geometry& g,
                const VelGfxBackground& background, double label_size) {
  std::unique_ptr<VelMarkDisplayList> list = vel_mark_display_list_new();
  if (!list) return;
  // A list cut short by memory still draws what it holds.
  vel_mark_display_list_populate(*list, *params.report_type, *appearance.view, *params.report,
                                 params.display.hide_all_marks, params.display.show_erased_marks,
                                 params.display.hide_unchanged_marks, 0);
  VelCairoSaveGuard guard(cr);
  vel_gfx_background_make_clip_for_marks(cr, background);
  for (VelMarkDisplayListItem* item : list->items) {
    VelCairoSaveGuard item_guard(cr);
    // A mark that fails is reported by the drawing; the image goes on.
    vel_gfx_draw_mark(cr, *params.object_file, *item->mark_appearance, item->dimmed,
                      item->inherited, false, g.scale_x, g.scale_y, label_size, g.origin_x,
                      g.origin_y, kResolution, &background, false);
  }
}

// Veils every close-up at once, so that overlapping ones are veiled once,
// then frames and labels each.
void draw_closeups(cairo_t* cr, const VelLegacyPrintoutGeneratorParams& params,
                   VelViewAppearance& appearance, const Geometry& g,
                   const VelGfxBackground& background, double label_size) {
  VelCairoSaveGuard guard(cr);
  vel_gfx_background_make_clip_for_closeups(cr, background);
  cairo_new_path(cr);
  for (VelCloseup* closeup : appearance.closeups) {
    vel_gfx_setup_closeup_rectangle(cr, *closeup, g.origin_x, g.origin_y, g.scale_x, g.scale_y);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
  cairo_fill(cr);
  for (VelCloseup* closeup : appearance.closeups) {
    VelCairoSaveGuard item_guard(cr);
    vel_gfx_draw_closeup(cr, *params.object_file, *closeup, false, g.origin_x, g.origin_y,
                         g.scale_x, g.scale_y, label_size, kResolution, true, false);
  }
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
  VelViewAppearance& appearance = *params.views[index];
  VelView& view = *appearance.view;
  VelCloseup* closeup = index < params.closeups.size() ? params.closeups[index] : nullptr;
  const int view_width = vel_view_get_width(view);
  const int view_height = vel_view_get_height(view);
  Geometry g;
  if (!fit(name, view_width, view_height, closeup, g)) return nullptr;

  VelPixelBuf pixels = vel_pixelbuf_try_alloc(name.width, name.height);
  if (!pixels) return nullptr;
  uint32_t* data = pixels.get();
  VelCairoSurfacePtr surface(vel_gfx_create_image_surface_for_data_and_take_ownership(
      CAIRO_FORMAT_RGB24, name.width, name.height, reinterpret_cast<unsigned char*>(data),
      4 * name.width));
  if (!surface) return nullptr;
  pixels.release();  // the surface frees them now
  VelCairoPtr cr(vel_gfx_create_drawing_context(surface.get()));
  if (!cr) return nullptr;
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());

  VelPixelBuf photo;
  if (params.display.background_style != VEL_BACKGROUND_STYLE_WHITE && view.image != nullptr &&
      !(photo = vel_image_decompress_to_pixels_of_its_size(*view.image))) {
    return nullptr;
  }
  {
    std::unique_ptr<VelGfxBackground> background = vel_gfx_background_init(
        kBorder, kBorder, g.area_width, g.area_height, g.origin_x, g.origin_y, g.displayed_width,
        g.displayed_height, view_width, view_height, photo.get(), view.sides_size, view.frame_size,
        view.mount_size, params.display.background_style, kBorder);
    cairo_rectangle(cr.get(), 0, 0, name.width, name.height);
    vel_gfx_background_fill(cr.get(), *background, false);

    double label_size =
        vel_object_file_get_view_font_size(*params.object_file, g.area_width, g.area_height);
    const double largest = name.max_font_size * kResolution / 72.0;
    if (name.max_font_size >= 0.5 && largest < label_size) label_size = largest;
    if (closeup != nullptr) {
      label_size *= (static_cast<double>(g.displayed_width) / g.area_width +
                     static_cast<double>(g.displayed_height) / g.area_height) /
                    2;
    }
    cairo_translate(cr.get(), kBorder, kBorder);
    draw_marks(cr.get(), params, appearance, g, *background, label_size);
    if (closeup == nullptr && name.id % 2 == 1 && !params.display.hide_closeups) {
      draw_closeups(cr.get(), params, appearance, g, *background, label_size);
    }
  }
  photo.reset();

  cairo_status_t status = cairo_status(cr.get());
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(status);
    return nullptr;
  }
  cr.reset();
  cairo_surface_flush(surface.get());
  return surface;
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
