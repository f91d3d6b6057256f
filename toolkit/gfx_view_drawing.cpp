#include "toolkit/gfx_view_drawing.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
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
  int area_width = 0;
  int area_height = 0;
  int displayed_width = 0;  // of the whole view
  int displayed_height = 0;
  double scale_x = 0;
  double scale_y = 0;
  int origin_x = 0;
  int origin_y = 0;
  double label_factor = 1;
};

// The area the drawing fills: all of it when stretched, else the largest
// rectangle of the source's aspect inside it.
bool fit_area(const VelGfxViewDrawingOptions& o, double source_width, double source_height,
              double& iw, double& ih) {
  const double aw = o.area_width;
  const double ah = o.area_height;
  if (o.stretch) {
    iw = std::floor(aw);
    ih = std::floor(ah);
  } else {
    if (!(aw >= 1) || !(ah >= 1)) {
      vel_error_set("View image area too small.");
      return false;
    }
    const double aspect = source_width / source_height;
    const bool source_is_wider = aw / ah <= aspect;
    // Infinite boxes compare like huge ones and are refused by the size check.
    iw = source_is_wider ? round_half_up(aw) : round_half_up(ah * aspect);
    ih = source_is_wider ? round_half_up(aw / aspect) : round_half_up(ah);
  }
  if (!(iw >= 1) || !(ih >= 1)) {
    vel_error_set("View image area too small.");
    return false;
  }
  if (!(iw + 2 * o.margin <= kMaxImageSide) || !(ih + 2 * o.margin <= kMaxImageSide)) {
    vel_error_set("View image area too large.");
    return false;
  }
  return true;
}

// Checks every input before anything is sized from it: a zero or NaN here
// would otherwise divide by zero or reach an integer conversion.
bool fit(const VelGfxViewDrawingOptions& o, int view_width, int view_height, Geometry& g) {
  const VelCloseup* closeup = o.view.closeup;
  if (view_width <= 0 || view_height <= 0) {
    vel_error_set("The view has no area to draw.");
    return false;
  }
  if (closeup != nullptr && (closeup->width <= 0 || closeup->height <= 0)) {
    vel_error_set("The close-up has no area to draw.");
    return false;
  }
  const double sw = closeup != nullptr ? closeup->width : view_width;
  const double sh = closeup != nullptr ? closeup->height : view_height;
  double iw = 0;
  double ih = 0;
  if (!fit_area(o, sw, sh, iw, ih)) return false;
  // A stretched view keeps the area's scale; a fitted one the scale of its
  // rounded displayed size, so that the photo and the marks agree.
  double dw = 0;
  double dh = 0;
  double fx = 0;
  double fy = 0;
  if (o.stretch) {
    fx = iw / sw;
    fy = ih / sh;
    dw = closeup != nullptr ? round_half_up(view_width * fx) : iw;
    dh = closeup != nullptr ? round_half_up(view_height * fy) : ih;
  } else {
    dw = round_half_up(iw * view_width / sw);
    dh = round_half_up(ih * view_height / sh);
    fx = dw / view_width;
    fy = dh / view_height;
  }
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
  g.area_width = static_cast<int>(iw);
  g.area_height = static_cast<int>(ih);
  g.displayed_width = static_cast<int>(dw);
  g.displayed_height = static_cast<int>(dh);
  g.scale_x = fx;
  g.scale_y = fy;
  g.origin_x = static_cast<int>(ox);
  g.origin_y = static_cast<int>(oy);
  if (closeup != nullptr) g.label_factor = (dw / iw + dh / ih) / 2;
  return true;
}

// ---- The photo at its displayed size ----

// Weights of the area average in 1/4096: a row sum of 8-bit samples stays
// below 2^20, and the column sum of row sums below 2^32.
constexpr int kWeightBits = 12;
constexpr uint32_t kWeightOne = 1u << kWeightBits;

// Source pixels and weights of one output pixel of an area-averaging scale.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<uint32_t> weights;  // `stride` per output pixel, summing to kWeightOne
  int stride = 0;
};

// Each output pixel averages the source span it covers; `from` > `to`.
Taps make_taps(int from, int to) {
  Taps t;
  const double scale = static_cast<double>(from) / to;
  t.stride = static_cast<int>(std::ceil(scale)) + 1;
  t.first.resize(static_cast<size_t>(to));
  t.count.resize(static_cast<size_t>(to));
  t.weights.assign(static_cast<size_t>(to) * t.stride, 0);
  for (int o = 0; o < to; ++o) {
    const double lo = o * scale;
    const double hi = std::min<double>(from, (o + 1) * scale);
    const int i0 = std::min(from - 1, static_cast<int>(lo));
    const int i1 = std::min(from, static_cast<int>(std::ceil(hi)));
    t.first[o] = i0;
    t.count[o] = std::min(t.stride, i1 - i0);
    uint32_t* w = &t.weights[static_cast<size_t>(o) * t.stride];
    uint32_t total = 0;
    int largest = 0;
    for (int k = 0; k < t.count[o]; ++k) {
      const double a = std::max<double>(i0 + k, lo);
      const double b = std::min<double>(i0 + k + 1, hi);
      w[k] = static_cast<uint32_t>(std::lround((b - a) / scale * kWeightOne));
      total += w[k];
      if (w[k] > w[largest]) largest = k;
    }
    // Rounded weights still sum to one, so a flat photo stays flat.
    w[largest] += kWeightOne - total;
  }
  return t;
}

// Red and blue of a pixel word in two 32-bit lanes of one word, so that one
// multiply weighs both: a sum of 8-bit samples weighed twice in 1/4096 stays
// below 255 * 2^24 < 2^32, so no lane carries into the other.
inline uint64_t red_blue(uint32_t p) {
  return (uint64_t{p & 0xFF0000u} << 16) | (p & 0xFFu);
}

// Column sums of `n` rows; N > 0 fixes the count, so that the loop unrolls
// for the common shrinks below two.
template <int N>
void sum_rows(const uint32_t* const* rows, const uint32_t* wy, int n, int width,
              uint64_t* __restrict rb, uint32_t* __restrict green) {
  if constexpr (N > 0) n = N;
  for (int x = 0; x < width; ++x) {
    uint64_t a = 0;
    uint32_t g = 0;
    for (int k = 0; k < n; ++k) {
      const uint32_t p = rows[k][x];
      a += wy[k] * red_blue(p);
      g += wy[k] * ((p >> 8) & 0xFFu);
    }
    rb[x] = a;
    green[x] = g;
  }
}

// One output row from the column sums, `stride` taps per pixel (S > 0
// fixes it), rounded to 8 bits.
template <int S>
void average_across(const uint64_t* rb, const uint32_t* green, const Taps& t, int width,
                    uint32_t* __restrict line) {
  constexpr uint64_t kHalf = uint64_t{1} << (2 * kWeightBits - 1);
  constexpr int kShift = 2 * kWeightBits;
  const int stride = S > 0 ? S : t.stride;
  const uint32_t* w = t.weights.data();
  for (int x = 0; x < width; ++x, w += stride) {
    const int first = t.first[static_cast<size_t>(x)];
    uint64_t srb = kHalf << 32 | kHalf;
    uint32_t sg = static_cast<uint32_t>(kHalf);
    for (int k = 0; k < stride; ++k) {
      srb += w[k] * rb[first + k];
      sg += w[k] * green[first + k];
    }
    const uint32_t r = static_cast<uint32_t>(srb >> (32 + kShift));
    const uint32_t b = static_cast<uint32_t>((srb & 0xFFFFFFFFu) >> kShift);
    const uint32_t g = sg >> kShift;
    line[x] = std::min(r, 255u) << 16 | std::min(g, 255u) << 8 | std::min(b, 255u);
  }
}

// The photo averaged down to width x height, in fixed point: the source rows
// an output row covers are added up column by column, then the sums are
// averaged across. Both weights are exact integers, so the order gives the
// same sums as averaging each row across first.
VelPixelBuf area_scale(const uint32_t* pixels, int from_width, int from_height, int width,
                       int height) {
  VelPixelBuf out = vel_pixelbuf_try_alloc(width, height);
  if (!out) return nullptr;
  const Taps tx = make_taps(from_width, width);
  const Taps ty = make_taps(from_height, height);
  // Column sums, with room for the zero weights past a row's last tap.
  const size_t columns = static_cast<size_t>(from_width) + static_cast<size_t>(tx.stride);
  std::vector<uint64_t> rb(columns);
  std::vector<uint32_t> green(columns);
  std::vector<const uint32_t*> rows(static_cast<size_t>(ty.stride));
  std::vector<uint32_t> wy(static_cast<size_t>(ty.stride));
  for (int y = 0; y < height; ++y) {
    int n = 0;
    for (int k = 0; k < ty.count[y]; ++k) {
      const uint32_t w = ty.weights[static_cast<size_t>(y) * ty.stride + k];
      if (w == 0) continue;
      rows[n] = pixels + static_cast<size_t>(ty.first[y] + k) * static_cast<size_t>(from_width);
      wy[n++] = w;
    }
    switch (n) {
      case 1:
        sum_rows<1>(rows.data(), wy.data(), n, from_width, rb.data(), green.data());
        break;
      case 2:
        sum_rows<2>(rows.data(), wy.data(), n, from_width, rb.data(), green.data());
        break;
      case 3:
        sum_rows<3>(rows.data(), wy.data(), n, from_width, rb.data(), green.data());
        break;
      default:
        sum_rows<0>(rows.data(), wy.data(), n, from_width, rb.data(), green.data());
        break;
    }
    uint32_t* line = out.get() + static_cast<size_t>(y) * width;
    if (tx.stride == 3) {
      average_across<3>(rb.data(), green.data(), tx, width, line);
    } else {
      average_across<0>(rb.data(), green.data(), tx, width, line);
    }
  }
  return out;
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

// How the photo is shown: at pw x ph pixels inside bands scaled to the
// displayed size, decoded at 1/denom; shrunk is false when it is shown at
// least its own size on one axis (decoded whole, placed unchanged).
struct PhotoPlan {
  bool shrunk = false;
  int denom = 1;
  int pw = 0;
  int ph = 0;
  int sides = 0;
  int frame = 0;
  int mount = 0;
};

PhotoPlan plan_photo(const Geometry& g, const VelView& view, int view_width, int view_height) {
  const VelImage& image = *view.image;
  PhotoPlan plan;
  const int dw = g.displayed_width;
  const int dh = g.displayed_height;
  // Rounded as the background rounds them.
  const double f =
      (static_cast<double>(dw) / view_width + static_cast<double>(dh) / view_height) / 2;
  plan.sides = static_cast<int>(view.sides_size * f + 0.5);
  plan.frame = static_cast<int>(view.frame_size * f + 0.5);
  plan.mount = static_cast<int>(view.mount_size * f + 0.5);
  const int t = plan.sides + plan.frame + plan.mount;
  plan.pw = dw - 2 * t;
  plan.ph = dh - 2 * t;
  plan.shrunk = plan.pw > 0 && plan.ph > 0 && plan.pw < image.width && plan.ph < image.height;
  if (plan.shrunk) plan.denom = vel_jpeg_choose_scale(image.width, image.height, plan.pw, plan.ph);
  return plan;
}

VelPixelBuf decode_photo(const VelGfxViewDrawingOptions& o, VelImage& image, int denom) {
  if (o.view.decode_photo) return o.view.decode_photo(image, denom);
  return vel_image_decompress_scaled(image, denom);
}

// The photo for the background. Shown smaller than it is on both axes, it
// is decoded at the largest DCT scale that still covers its displayed size,
// averaged down to that size, and placed as a view of the displayed size
// with the bands the background would have scaled them to; otherwise the
// whole photo and the placement unchanged.
bool photo_for(const VelGfxViewDrawingOptions& o, const Geometry& g, const VelView& view,
               VelPixelBuf& photo, Placement& placement) {
  VelImage& image = *view.image;
  const PhotoPlan plan = plan_photo(g, view, placement.view_width, placement.view_height);
  if (!plan.shrunk) {
    photo = decode_photo(o, image, 1);
    return static_cast<bool>(photo);
  }
  const int dw = g.displayed_width;
  const int dh = g.displayed_height;
  const int pw = plan.pw;
  const int ph = plan.ph;
  const int sides = plan.sides;
  const int frame = plan.frame;
  const int mount = plan.mount;
  const int denom = plan.denom;
  VelPixelBuf decoded = decode_photo(o, image, denom);
  if (!decoded) return false;
  const int width = vel_jpeg_scaled_side(image.width, denom);
  const int height = vel_jpeg_scaled_side(image.height, denom);
  if (width == pw && height == ph) {
    photo = std::move(decoded);
  } else {
    photo = area_scale(decoded.get(), width, height, pw, ph);
    if (!photo) return false;
  }
  placement = {dw, dh, sides, frame, mount, photo.get()};
  return true;
}

// ---- Marks and close-ups ----

void draw_marks(cairo_t* cr, const VelGfxViewDrawingOptions& o, VelView& view, const Geometry& g,
                const VelGfxBackground& background, double label_size) {
  std::unique_ptr<VelMarkDisplayList> list = vel_mark_display_list_new();
  if (!list) return;
  // A list cut short by memory still draws what it holds.
  vel_mark_display_list_populate(*list, *o.view.report_type, view, *o.view.report, o.view.display,
                                 0);
  VelCairoSaveGuard guard(cr);
  vel_gfx_background_make_clip_for_marks(cr, background);
  for (VelMarkDisplayListItem* item : list->items) {
    VelCairoSaveGuard item_guard(cr);
    // A mark that fails is reported by the drawing; the image goes on.
    vel_gfx_draw_mark(cr, *o.view.object_file, *item->mark_appearance, item->dimmed,
                      item->inherited, false, g.scale_x, g.scale_y, label_size, g.origin_x,
                      g.origin_y, o.view.resolution, &background, false);
  }
}

// Veils every close-up at once, so that overlapping ones are veiled once,
// then frames and labels each.
void draw_closeups(cairo_t* cr, const VelGfxViewDrawingOptions& o, const Geometry& g,
                   const VelGfxBackground& background, double label_size) {
  VelViewAppearance& appearance = *o.view.view_appearance;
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
    vel_gfx_draw_closeup(cr, *o.view.object_file, *closeup, false, g.origin_x, g.origin_y,
                         g.scale_x, g.scale_y, label_size, o.view.resolution, true, false);
  }
}

bool draw(const VelGfxViewDrawingOptions& o, VelGfxViewDrawing& drawing) {
  if (o.view.object_file == nullptr || o.view.report_type == nullptr || o.view.report == nullptr ||
      o.view.view_appearance == nullptr || o.view.view_appearance->view == nullptr) {
    vel_error_set("No view to draw.");
    return false;
  }
  VelView& view = *o.view.view_appearance->view;
  const int view_width = vel_view_get_width(view);
  const int view_height = vel_view_get_height(view);
  Geometry g;
  if (!fit(o, view_width, view_height, g)) return false;

  Placement placement{view_width,      view_height,     view.sides_size,
                      view.frame_size, view.mount_size, nullptr};
  VelPixelBuf photo;
  if (o.view.display.background_style != VEL_BACKGROUND_STYLE_WHITE && view.image != nullptr) {
    if (!photo_for(o, g, view, photo, placement)) return false;
    placement.pixels = photo.get();
  }

  const int m = o.margin;
  const int width = g.area_width + 2 * m;
  const int height = g.area_height + 2 * m;
  VelPixelBuf pixels = vel_pixelbuf_try_alloc(width, height);
  if (!pixels) return false;
  uint32_t* data = pixels.get();
  VelCairoSurfacePtr surface(vel_gfx_create_image_surface_for_data_and_take_ownership(
      CAIRO_FORMAT_RGB24, width, height, reinterpret_cast<unsigned char*>(data), 4 * width));
  if (!surface) return false;
  pixels.release();  // the surface frees them now

  VelCairoPtr cr(vel_gfx_create_drawing_context(surface.get()));
  if (!cr) return false;
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  {
    std::unique_ptr<VelGfxBackground> background = vel_gfx_background_init(
        m, m, g.area_width, g.area_height, g.origin_x, g.origin_y, g.displayed_width,
        g.displayed_height, placement.view_width, placement.view_height, placement.pixels,
        placement.sides, placement.frame, placement.mount, o.view.display.background_style, m);
    cairo_rectangle(cr.get(), 0, 0, width, height);
    vel_gfx_background_fill(cr.get(), *background, false);

    double label_size =
        vel_object_file_get_view_font_size(*o.view.object_file, g.area_width, g.area_height);
    if (o.max_label_size > 0 && o.max_label_size < label_size) label_size = o.max_label_size;
    label_size *= g.label_factor;
    cairo_translate(cr.get(), m, m);
    draw_marks(cr.get(), o, view, g, *background, label_size);
    if (!o.view.display.hide_closeups) draw_closeups(cr.get(), o, g, *background, label_size);
  }
  photo.reset();

  cairo_status_t status = cairo_status(cr.get());
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(status);
    return false;
  }
  cr.reset();
  cairo_surface_flush(surface.get());
  drawing.surface = std::move(surface);
  drawing.pixels = data;
  drawing.width = width;
  drawing.height = height;
  return true;
}

}  // namespace

std::optional<int> vel_gfx_view_photo_scale(const VelGfxViewDrawingOptions& o) {
  if (o.view.object_file == nullptr || o.view.view_appearance == nullptr ||
      o.view.view_appearance->view == nullptr) {
    return std::nullopt;
  }
  const VelView& view = *o.view.view_appearance->view;
  if (o.view.display.background_style == VEL_BACKGROUND_STYLE_WHITE || view.image == nullptr)
    return std::nullopt;
  const std::string error = vel_error_get();
  std::optional<int> denom = vel_error_guard([&]() -> std::optional<int> {
    Geometry g;
    const int view_width = vel_view_get_width(view);
    const int view_height = vel_view_get_height(view);
    if (!fit(o, view_width, view_height, g)) return std::nullopt;
    return plan_photo(g, view, view_width, view_height).denom;
  });
  if (!denom) vel_error_set(error);
  return denom;
}

bool vel_gfx_view_draw(const VelGfxViewDrawingOptions& options, VelGfxViewDrawing& drawing) {
  return vel_error_guard([&] { return draw(options, drawing); });
}
