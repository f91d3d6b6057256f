#include "toolkit/gfx_view_image.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/cairo_helpers.h"
#include "core/display_list.h"
#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/view.h"
#include "toolkit/gfx_mark.h"

namespace {

// cairo's limit for the side of an image surface.
constexpr double kMaxImageSide = 32767;
// Displayed sizes and origins stay far enough below INT_MAX that the
// background's sums of them cannot overflow.
constexpr double kMaxDeviceCoordinate = 1 << 30;

// Adds 0.5 and truncates, as all device sizes of the image are rounded.
double round_half_up(double v) {
  return std::trunc(v + 0.5);
}

// Where the image's pixels go and how the view is scaled into them.
struct Geometry {
  int margin = 0;
  int width = 0;  // of the whole image, margins included
  int height = 0;
  double points_per_pixel = 0;
  int displayed_width = 0;  // of the whole view
  int displayed_height = 0;
  double scale_x = 0;
  double scale_y = 0;
  int origin_x = 0;
  int origin_y = 0;
  double label_factor = 1;
};

// Checks every input before anything is sized from it: a zero or NaN here
// would otherwise divide by zero or reach an integer conversion.
bool fit(const VelGfxViewImageConfig& config, int view_width, int view_height, Geometry& g) {
  const VelCloseup* closeup = config.closeup;
  if (config.resolution < 1) {
    vel_error_set_utf8_printf("View image resolution %d out of range.", config.resolution);
    return false;
  }
  if (view_width <= 0 || view_height <= 0) {
    vel_error_set("The view has no area to draw.");
    return false;
  }
  if (closeup != nullptr && (closeup->width <= 0 || closeup->height <= 0)) {
    vel_error_set("The close-up has no area to draw.");
    return false;
  }
  const int m = static_cast<int>(config.resolution / 120.0 + 0.5);
  const double aw = config.width * config.resolution / 72.0 - 2 * m;
  const double ah = config.height * config.resolution / 72.0 - 2 * m;
  if (!(aw >= 1) || !(ah >= 1)) {
    vel_error_set("View image area too small.");
    return false;
  }
  const double sw = closeup != nullptr ? closeup->width : view_width;
  const double sh = closeup != nullptr ? closeup->height : view_height;
  const double aspect = sw / sh;
  const bool source_is_wider = aw / ah <= aspect;
  // Infinite boxes compare like huge ones and are refused by the size check.
  const double iw = source_is_wider ? round_half_up(aw) : round_half_up(ah * aspect);
  const double ih = source_is_wider ? round_half_up(aw / aspect) : round_half_up(ah);
  if (!(iw >= 1) || !(ih >= 1)) {
    vel_error_set("View image area too small.");
    return false;
  }
  if (!(iw + 2 * m <= kMaxImageSide) || !(ih + 2 * m <= kMaxImageSide)) {
    vel_error_set("View image area too large.");
    return false;
  }
  const double dw = round_half_up(iw * view_width / sw);
  const double dh = round_half_up(ih * view_height / sh);
  const double fx = dw / view_width;
  const double fy = dh / view_height;
  const double ox = closeup != nullptr ? round_half_up(closeup->x * fx) : 0;
  const double oy = closeup != nullptr ? round_half_up(closeup->y * fy) : 0;
  if (!(dw >= 1) || !(dh >= 1)) {
    vel_error_set("View image area too small.");
    return false;
  }
  if (dw > kMaxDeviceCoordinate || dh > kMaxDeviceCoordinate ||
      std::fabs(ox) > kMaxDeviceCoordinate || std::fabs(oy) > kMaxDeviceCoordinate) {
    vel_error_set("View image area too large.");
    return false;
  }
  g.margin = m;
  g.width = static_cast<int>(iw) + 2 * m;
  g.height = static_cast<int>(ih) + 2 * m;
  g.points_per_pixel = source_is_wider ? config.width / g.width : config.height / g.height;
  g.displayed_width = static_cast<int>(dw);
  g.displayed_height = static_cast<int>(dh);
  g.scale_x = fx;
  g.scale_y = fy;
  g.origin_x = static_cast<int>(ox);
  g.origin_y = static_cast<int>(oy);
  if (closeup != nullptr) g.label_factor = (dw / iw + dh / ih) / 2;
  return true;
}

// What the background is told about the view it places.
struct Placement {
  int view_width;
  int view_height;
  int sides;
  int frame;
  int mount;
  const uint32_t* pixels;
};

// Source pixels and weights of one output pixel of an area-averaging scale.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // `stride` per output pixel
  int stride = 0;
};

// Each output pixel averages the source span it covers; `from` > `to`.
Taps make_taps(int from, int to) {
  Taps t;
  const double scale = static_cast<double>(from) / to;
  t.stride = static_cast<int>(std::ceil(scale)) + 1;
  t.first.resize(static_cast<size_t>(to));
  t.count.resize(static_cast<size_t>(to));
  t.weights.assign(static_cast<size_t>(to) * t.stride, 0.0f);
  for (int o = 0; o < to; ++o) {
    const double lo = o * scale;
    const double hi = std::min<double>(from, (o + 1) * scale);
    const int i0 = std::min(from - 1, static_cast<int>(lo));
    const int i1 = std::min(from, static_cast<int>(std::ceil(hi)));
    t.first[o] = i0;
    t.count[o] = std::min(t.stride, i1 - i0);
    for (int k = 0; k < t.count[o]; ++k) {
      const double a = std::max<double>(i0 + k, lo);
      const double b = std::min<double>(i0 + k + 1, hi);
      t.weights[static_cast<size_t>(o) * t.stride + k] = static_cast<float>((b - a) / scale);
    }
  }
  return t;
}

void scale_row(const uint32_t* row, const Taps& t, std::vector<float>& out) {
  const size_t n = t.first.size();
  for (size_t o = 0; o < n; ++o) {
    const uint32_t* p = row + t.first[o];
    const float* w = &t.weights[o * t.stride];
    float r = 0, g = 0, b = 0;
    for (int k = 0; k < t.count[o]; ++k) {
      r += w[k] * static_cast<float>((p[k] >> 16) & 0xFF);
      g += w[k] * static_cast<float>((p[k] >> 8) & 0xFF);
      b += w[k] * static_cast<float>(p[k] & 0xFF);
    }
    out[3 * o] = r;
    out[3 * o + 1] = g;
    out[3 * o + 2] = b;
  }
}

uint32_t to_channel(float v) {
  return static_cast<uint32_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// The photo averaged down to width x height.
VelPixelBuf area_scale(const uint32_t* pixels, int from_width, int from_height, int width,
                       int height) {
  VelPixelBuf out = vel_pixelbuf_try_alloc(width, height);
  if (!out) return nullptr;
  const Taps tx = make_taps(from_width, width);
  const Taps ty = make_taps(from_height, height);
  std::vector<float> row(static_cast<size_t>(width) * 3);
  std::vector<float> sum(row.size());
  // Neighbouring output rows share the source row on their border.
  std::vector<float> cached(row.size());
  int cached_y = -1;
  for (int y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (int k = 0; k < ty.count[y]; ++k) {
      const int sy = ty.first[y] + k;
      if (sy != cached_y) {
        scale_row(pixels + static_cast<size_t>(sy) * from_width, tx, cached);
        cached_y = sy;
      }
      const float w = ty.weights[static_cast<size_t>(y) * ty.stride + k];
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += w * cached[i];
    }
    uint32_t* line = out.get() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      line[x] = to_channel(sum[3 * x]) << 16 | to_channel(sum[3 * x + 1]) << 8 |
                to_channel(sum[3 * x + 2]);
    }
  }
  return out;
}

// When the photo is shown smaller than it is on both axes, its pixels at the
// displayed size, and the placement of a view of the displayed size with the
// bands the background would have scaled them to; otherwise null and the
// placement unchanged. Shrinking is only an optimisation: on failure the
// background scales the photo itself.
VelPixelBuf shrink_photo(const Geometry& g, const VelView& view, Placement& placement) {
  const int dw = g.displayed_width;
  const int dh = g.displayed_height;
  // Rounded as the background rounds them.
  const double f = (static_cast<double>(dw) / placement.view_width +
                    static_cast<double>(dh) / placement.view_height) /
                   2;
  const int sides = static_cast<int>(view.sides_size * f + 0.5);
  const int frame = static_cast<int>(view.frame_size * f + 0.5);
  const int mount = static_cast<int>(view.mount_size * f + 0.5);
  const int t = sides + frame + mount;
  const int pw = dw - 2 * t;
  const int ph = dh - 2 * t;
  const int band = view.sides_size + view.frame_size + view.mount_size;
  const int image_width = placement.view_width - 2 * band;
  const int image_height = placement.view_height - 2 * band;
  if (pw <= 0 || ph <= 0 || pw >= image_width || ph >= image_height) return nullptr;
  VelPixelBuf shrunk = area_scale(placement.pixels, image_width, image_height, pw, ph);
  if (!shrunk) return nullptr;
  placement = {dw, dh, sides, frame, mount, shrunk.get()};
  return shrunk;
}

void draw_marks(cairo_t* cr, const VelGfxViewImageConfig& config, VelView& view, const Geometry& g,
                const VelGfxBackground& background, double label_size) {
  std::unique_ptr<VelMarkDisplayList> list = vel_mark_display_list_new();
  if (!list) return;
  // A list cut short by memory still draws what it holds.
  vel_mark_display_list_populate(*list, *config.report_type, view, *config.report,
                                 config.display.hide_all_marks, config.display.show_erased_marks,
                                 config.display.hide_unchanged_marks, 0);
  VelCairoSaveGuard guard(cr);
  vel_gfx_background_make_clip_for_marks(cr, background);
  for (VelMarkDisplayListItem* item : list->items) {
    VelCairoSaveGuard item_guard(cr);
    // A mark that fails is reported by the drawing; the image goes on.
    vel_gfx_draw_mark(cr, *config.object_file, *item->mark_appearance, item->dimmed,
                      item->inherited, false, g.scale_x, g.scale_y, label_size, g.origin_x,
                      g.origin_y, config.resolution, &background, false);
  }
}

void draw_closeups(cairo_t* cr, const VelGfxViewImageConfig& config, const Geometry& g,
                   const VelGfxBackground& background, double label_size) {
  VelViewAppearance& appearance = *config.view_appearance;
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
    vel_gfx_draw_closeup(cr, *config.object_file, *closeup, false, g.origin_x, g.origin_y,
                         g.scale_x, g.scale_y, label_size, config.resolution, true, false);
  }
}

std::unique_ptr<VelGfxViewImage> create_image(const VelGfxViewImageConfig& config) {
  if (config.object_file == nullptr || config.report_type == nullptr || config.report == nullptr ||
      config.view_appearance == nullptr || config.view_appearance->view == nullptr) {
    vel_error_set("No view to draw.");
    return nullptr;
  }
  VelView& view = *config.view_appearance->view;
  const int view_width = vel_view_get_width(view);
  const int view_height = vel_view_get_height(view);
  Geometry g;
  if (!fit(config, view_width, view_height, g)) return nullptr;

  VelPixelBuf photo;
  if (config.display.background_style != VEL_BACKGROUND_STYLE_WHITE && view.image != nullptr &&
      !(photo = vel_image_decompress_to_pixels_of_its_size(*view.image))) {
    return nullptr;
  }

  auto image = std::make_unique<VelGfxViewImage>();
  VelPixelBuf pixels = vel_pixelbuf_try_alloc(g.width, g.height);
  if (!pixels) return nullptr;
  uint32_t* data = pixels.get();
  image->surface.reset(vel_gfx_create_image_surface_for_data_and_take_ownership(
      CAIRO_FORMAT_RGB24, g.width, g.height, reinterpret_cast<unsigned char*>(data), 4 * g.width));
  if (!image->surface) return nullptr;
  pixels.release();  // the surface frees them now
  image->pixels = data;
  image->width = g.width;
  image->height = g.height;
  image->points_per_pixel = g.points_per_pixel;

  VelCairoPtr cr(vel_gfx_create_drawing_context(image->surface.get()));
  if (!cr) return nullptr;
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());

  const int m = g.margin;
  const int iw = g.width - 2 * m;
  const int ih = g.height - 2 * m;
  {
    // A photo shown smaller than it is goes to the background already at its
    // displayed size, as a view of that size with its bands in device pixels:
    // the same picture, without filtering the whole photo through cairo.
    Placement placement{view_width,      view_height,     view.sides_size,
                        view.frame_size, view.mount_size, photo.get()};
    VelPixelBuf shrunk;
    if (photo) {
      shrunk = shrink_photo(g, view, placement);
      if (shrunk) photo.reset();
    }
    std::unique_ptr<VelGfxBackground> background = vel_gfx_background_init(
        m, m, iw, ih, g.origin_x, g.origin_y, g.displayed_width, g.displayed_height,
        placement.view_width, placement.view_height, shrunk ? shrunk.get() : photo.get(),
        placement.sides, placement.frame, placement.mount, config.display.background_style, m);
    cairo_rectangle(cr.get(), 0, 0, g.width, g.height);
    vel_gfx_background_fill(cr.get(), *background, false);

    const double label_size =
        vel_object_file_get_view_font_size(*config.object_file, iw, ih) * g.label_factor;
    cairo_translate(cr.get(), m, m);
    draw_marks(cr.get(), config, view, g, *background, label_size);
    if (!config.display.hide_closeups) draw_closeups(cr.get(), config, g, *background, label_size);
  }
  photo.reset();

  cairo_status_t status = cairo_status(cr.get());
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(image->surface.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(status);
    return nullptr;
  }
  cr.reset();
  cairo_surface_flush(image->surface.get());
  return image;
}

}  // namespace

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
  cairo_surface_flush(image.surface.get());
  size_t length = 0;
  VelGPtr<uint8_t> bytes =
      vel_jpeg_compress_to_memory(image.pixels, image.width, image.height, quality, &length);
  if (!bytes) return false;
  return vel_gfx_set_surface_mime_data_and_take_ownership(image.surface.get(), CAIRO_MIME_TYPE_JPEG,
                                                          bytes.release(), length);
}

const unsigned char* vel_gfx_view_get_jpeg_data(const VelGfxViewImage& image,
                                                unsigned long* length) {
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  cairo_surface_get_mime_data(image.surface.get(), CAIRO_MIME_TYPE_JPEG, &data, &size);
  if (length != nullptr) *length = data != nullptr ? size : 0;
  return data;
}

void vel_gfx_view_draw_image(cairo_t* cr, const VelGfxViewImage& image, double x, double y) {
  VelCairoSaveGuard guard(cr);
  const double scale = image.points_per_pixel;
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, image.surface.get(), x / scale, y / scale);
  vel_gfx_reset_to_default_fill_style(cr);
  cairo_paint(cr);
}

double vel_gfx_view_get_draw_width(const VelGfxViewImage& image) {
  return image.width * image.points_per_pixel;
}

double vel_gfx_view_get_draw_height(const VelGfxViewImage& image) {
  return image.height * image.points_per_pixel;
}
