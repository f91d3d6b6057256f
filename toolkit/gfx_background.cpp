/*
 * Builds and paints a framed background for a view: white bands for the sides, frame and mount,
 * black outline lines, and a photo inside the bands. vel_gfx_background_init scales the band
 * widths to displayed pixels, cuts the photo rectangle to the visible part of the area, and wraps
 * only the image pixels needed in a cairo pattern. vel_gfx_background_fill paints from that state,
 * and the two clip functions set device-space clips from the same geometry. The photo surface
 * points into the caller's pixel buffer, so the buffer has to outlive the background; the
 * destructor finishes that surface.
 */
#include "toolkit/gfx_background.h"

#include <algorithm>
#include <cmath>

#include "core/cairo_helpers.h"

namespace {

// One axis of the photo's cut to the area and of the pixels wrapped for it.
struct Axis {
  int photo_start;  // device, cut to the area
  // Device pixels, after the cut.
  int photo_size;
  int first;           // first image pixel of the wrapped part
  int length;          // pixels wrapped
  double offset;       // of the source start within the wrapped part
  double source_size;  // image pixels shown
  bool pad;            // an image edge touches the wrapped part
};

// Cuts the photo to the visible area [area_start, area_end) and finds the
// pixels behind it. False when nothing of the image would be shown.
bool cut_axis(int photo_start, int photo_size, int area_start, int area_end, double scale,
              int image_size, Axis& a) {
  // Works in device pixels (photo_*) and image pixels (source_*), where scale is device pixels per
  // image pixel. Example: photo 10+200, area [50,150), scale 2, image 100. The start cut gives
  // source_start 20, source_size 80 and photo 50+160; the end cut gives 50+100 with source_size
  // 80*100/160 = 50. Then first is 20, offset 0, length 51, and the spare pixel makes it first 19,
  // offset 1, length 52, with no pad.
  double source_start = 0;
  double source_size = image_size;
  a.photo_start = photo_start;
  a.photo_size = photo_size;
  if (a.photo_start < area_start) {
    source_start = (area_start - a.photo_start) / scale;
    source_size -= source_start;
    a.photo_size -= area_start - a.photo_start;
    a.photo_start = area_start;
  }
  if (a.photo_start + a.photo_size > area_end) {
    const int cut = area_end - a.photo_start;
    // Multiplied first, so that zoom 1 keeps an exact scale of 1.
    source_size = source_size * cut / a.photo_size;
    a.photo_size = cut;
  }
  a.source_size = source_size;
  if (a.photo_size <= 0 || !(source_size > 0) || !std::isfinite(source_start)) return false;

  int first = static_cast<int>(source_start);
  if (first >= image_size) return false;
  double offset = source_start - first;
  // The extra 1 keeps one more pixel past the last one partly shown.
  double length = std::ceil(offset + source_size) + 1;
  // A spare pixel on each side feeds the filter at the edges of the cut.
  if (first >= 1) {
    first -= 1;
    offset += 1;
    length += 1;
  }
  bool cut_at_end = false;
  // The wrapped part is clamped to the image end; pad then makes cairo repeat the edge pixels
  // instead of fading to transparent outside them.
  if (length > image_size - first) {
    length = image_size - first;
    cut_at_end = true;
  }
  a.first = first;
  a.length = static_cast<int>(length);
  a.offset = offset;
  a.pad = first == 0 || cut_at_end;
  return a.length > 0;
}

// Wraps the caller's pixels in place, starting at (ax.first, ay.first) with the full image row
// stride, without copying. The matrix maps device x to offset + (x - photo_start) * sx. Example
// from cut_axis: sx = 50/100 = 0.5, so device 50 maps to wrapped pixel 1, which is image pixel 20.
void make_photo_pattern(VelGfxBackground& bg, const uint32_t* pixels, int image_width,
                        const Axis& ax, const Axis& ay) {
  auto* data = reinterpret_cast<unsigned char*>(
      const_cast<uint32_t*>(pixels + static_cast<size_t>(ay.first) * image_width + ax.first));
  VelCairoSurfacePtr surface(vel_gfx_create_image_surface_for_data(
      CAIRO_FORMAT_RGB24, ax.length, ay.length, data, image_width * 4));
  if (!surface) return;
  VelCairoPatternPtr pattern(vel_gfx_create_pattern_for_surface(surface.get()));
  if (!pattern) {
    // Finishing the surface ends cairo's access to the caller's pixels before the pointer releases
    // it.
    cairo_surface_finish(surface.get());
    return;
  }
  cairo_matrix_t m;
  const double sx = ax.source_size / ax.photo_size;
  const double sy = ay.source_size / ay.photo_size;
  cairo_matrix_init(&m, sx, 0, 0, sy, ax.offset - ax.photo_start * sx,
                    ay.offset - ay.photo_start * sy);
  cairo_pattern_set_matrix(pattern.get(), &m);
  cairo_pattern_set_extend(pattern.get(), ax.pad || ay.pad ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  bg.photo_surface = std::move(surface);
  bg.photo_pattern = std::move(pattern);
}

// The photo as drawn with `bg.photo_pattern`, scaled once to the display when
// it is shrunk; the copy keeps the filter and the alpha of the edges, so that
// refills show the same pixels.
cairo_pattern_t* photo_source(const VelGfxBackground& bg) {
  // scaled_tried makes the copy attempt happen once; after a failure the original pattern keeps
  // being used. A matrix factor above 1 means more than one image pixel per device pixel, that is,
  // a shrunk photo. The copy has the photo's device size and is translated back to photo_x,
  // photo_y.
  if (!bg.scaled_tried) {
    bg.scaled_tried = true;
    cairo_matrix_t m;
    cairo_pattern_get_matrix(bg.photo_pattern.get(), &m);
    if (m.xx > 1 || m.yy > 1) {
      VelCairoSurfacePtr surface(
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bg.photo_width, bg.photo_height));
      if (cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS) {
        VelCairoPtr cr(cairo_create(surface.get()));
        cairo_translate(cr.get(), -bg.photo_x, -bg.photo_y);
        cairo_set_source(cr.get(), bg.photo_pattern.get());
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr.get());
        const bool drawn = cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
        cr.reset();
        cairo_surface_flush(surface.get());
        VelCairoPatternPtr pattern(drawn ? cairo_pattern_create_for_surface(surface.get())
                                         : nullptr);
        if (pattern && cairo_pattern_status(pattern.get()) == CAIRO_STATUS_SUCCESS) {
          cairo_matrix_init_translate(&m, -bg.photo_x, -bg.photo_y);
          cairo_pattern_set_matrix(pattern.get(), &m);
          bg.scaled_surface = std::move(surface);
          bg.scaled_pattern = std::move(pattern);
        }
      }
    }
  }
  return bg.scaled_pattern ? bg.scaled_pattern.get() : bg.photo_pattern.get();
}

// Vector output (print, export) keeps the photo at its own resolution.
bool raster_target(cairo_t* cr) {
  // Checks the current group target, so drawing inside a pushed group goes by that group's surface
  // type.
  switch (cairo_surface_get_type(cairo_get_group_target(cr))) {
    case CAIRO_SURFACE_TYPE_PDF:
    case CAIRO_SURFACE_TYPE_PS:
    case CAIRO_SURFACE_TYPE_SVG:
    case CAIRO_SURFACE_TYPE_RECORDING:
    case CAIRO_SURFACE_TYPE_SCRIPT:
      return false;
    default:
      return true;
  }
}

void fill_rect(cairo_t* cr, double x, double y, double w, double h) {
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

}  // namespace

// The patterns are released before their surfaces, and the photo surface is finished so cairo no
// longer reads the caller's pixels.
VelGfxBackground::~VelGfxBackground() {
  scaled_pattern.reset();
  scaled_surface.reset();
  photo_pattern.reset();
  if (photo_surface) cairo_surface_finish(photo_surface.get());
}

std::unique_ptr<VelGfxBackground> vel_gfx_background_init(
    int area_x, int area_y, int area_width, int area_height, int origin_x, int origin_y,
    int displayed_width, int displayed_height, int view_width, int view_height,
    const uint32_t* pixels, int sides, int frame, int mount, VelBackgroundStyle background_style,
    int margin) {
  auto bg = std::make_unique<VelGfxBackground>();
  bg->background_style = background_style;
  bg->margin = margin;
  // The view's top-left corner in device coordinates, origin_x and origin_y pixels before the
  // area's corner.
  bg->view_x = area_x - origin_x;
  bg->view_y = area_y - origin_y;
  bg->view_width = displayed_width;
  bg->view_height = displayed_height;
  // The part of the displayed view after the origin, cut to the area and never negative. Example:
  // displayed 800, origin 700, area 300 give 100.
  const int visible_width = std::max(0, std::min(displayed_width - origin_x, area_width));
  const int visible_height = std::max(0, std::min(displayed_height - origin_y, area_height));
  // The clip reaches margin pixels past the visible part on every side, so outlines lying on the
  // edge are painted in full.
  bg->clip_x = area_x - margin;
  bg->clip_y = area_y - margin;
  bg->clip_width = visible_width + 2 * margin;
  bg->clip_height = visible_height + 2 * margin;

  // A view or displayed size of 0 has no scale: no bands and no photo.
  const bool scalable =
      view_width > 0 && view_height > 0 && displayed_width > 0 && displayed_height > 0;
  const double fx = scalable ? static_cast<double>(displayed_width) / view_width : 0;
  const double fy = scalable ? static_cast<double>(displayed_height) / view_height : 0;
  // The band widths use the mean of the two axis scales, rounded half up. Example: sides 10 at a
  // mean scale of 0.5 gives 5.
  const double f = (fx + fy) / 2;
  bg->sides = static_cast<int>(sides * f + 0.5);
  bg->frame = static_cast<int>(frame * f + 0.5);
  bg->mount = static_cast<int>(mount * f + 0.5);
  const int t = bg->sides + bg->frame + bg->mount;

  const int px = bg->view_x + t;
  const int py = bg->view_y + t;
  const int pw = displayed_width - 2 * t;
  const int ph = displayed_height - 2 * t;
  bg->photo_x = px;
  bg->photo_y = py;
  const bool visible = scalable && pw > 0 && ph > 0 && px < area_x + visible_width &&
                       px + pw > area_x && py < area_y + visible_height && py + ph > area_y;
  if (!visible) return bg;

  // The image size in image pixels is the view size minus the unscaled bands on both sides;
  // image_width also sets the row stride of pixels.
  const int band = sides + frame + mount;
  const int image_width = view_width - 2 * band;
  const int image_height = view_height - 2 * band;
  Axis ax{};
  Axis ay{};
  const bool has_x = cut_axis(px, pw, area_x, area_x + visible_width, fx, image_width, ax);
  const bool has_y = cut_axis(py, ph, area_y, area_y + visible_height, fy, image_height, ay);
  // The cut photo rectangle is stored even when no pattern is made, so fill still paints it, in
  // white.
  bg->photo_x = ax.photo_start;
  bg->photo_y = ay.photo_start;
  bg->photo_width = ax.photo_size;
  bg->photo_height = ay.photo_size;
  // The white style or missing pixels give no pattern; fill then paints the photo rectangle white.
  if (pixels == nullptr || background_style == VEL_BACKGROUND_STYLE_WHITE) return bg;
  if (!has_x || !has_y || image_width <= 0 || image_height <= 0) return bg;
  make_photo_pattern(*bg, pixels, image_width, ax, ay);
  return bg;
}

void vel_gfx_background_free(VelGfxBackground* background) {
  delete background;
}

void vel_gfx_background_fill(cairo_t* cr, const VelGfxBackground& bg, bool keep_path) {
  // cairo_clip consumes the current path, so a copy is taken first and appended again after the
  // restore when keep_path is set.
  cairo_path_t* kept = keep_path ? cairo_copy_path(cr) : nullptr;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  // The caller's path becomes the clip, and the background's clip rectangle then narrows it
  // further.
  cairo_clip(cr);
  cairo_rectangle(cr, bg.clip_x, bg.clip_y, bg.clip_width, bg.clip_height);
  cairo_clip(cr);
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  // An empty clip paints nothing.
  if (x1 < x2 && y1 < y2) {
    const int s = bg.sides;
    const int fr = bg.frame;
    const int fm = bg.frame + bg.mount;
    const int t = s + fm;
    const int w = bg.view_width;
    const int h = bg.view_height;
    const int m = bg.margin;

    cairo_translate(cr, bg.view_x, bg.view_y);
    // Bands are drawn relative to the view's corner. The sides band covers only the top and bottom
    // strips inset by s, while the frame and mount bands and the side columns of width t cover the
    // full width and height.
    if (t > 0) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      if (s > 0) {
        fill_rect(cr, s, 0, w - 2 * s, s);
        fill_rect(cr, s, h - s, w - 2 * s, s);
      }
      if (fm > 0) {
        fill_rect(cr, 0, s, w, fm);
        fill_rect(cr, 0, h - t, w, fm);
      }
      fill_rect(cr, 0, t, t, h - 2 * t);
      fill_rect(cr, w - t, t, t, h - 2 * t);

      cairo_set_source_rgb(cr, 0, 0, 0);
      fill_rect(cr, -m, s - m, w + 2 * m, m);
      fill_rect(cr, s - m, -m, m, h + 2 * m);
      fill_rect(cr, w - s, -m, m, h + 2 * m);
      fill_rect(cr, -m, h - s, w + 2 * m, m);
      // Draws m-wide black lines just outside the opening inset by u on each side.
      auto inner_lines = [&](int u) {
        fill_rect(cr, u - m, u - m, w - 2 * u + 2 * m, m);
        fill_rect(cr, u - m, u, m, h - 2 * u);
        fill_rect(cr, w - u, u, m, h - 2 * u);
        fill_rect(cr, u - m, h - u, w - 2 * u + 2 * m, m);
      };
      if (fr > 0) inner_lines(s + fr);
      if (bg.mount > 0) inner_lines(t);
    }
    // The outer outline and the photo are drawn in device coordinates.
    cairo_identity_matrix(cr);

    // The outer outline follows the view's edge where it lies inside the
    // area, else the area's edge.
    const int cx = bg.clip_x;
    const int cy = bg.clip_y;
    const int cw = bg.clip_width;
    const int ch = bg.clip_height;
    const int vx = bg.view_x;
    const int vy = bg.view_y;
    cairo_set_source_rgb(cr, 0, 0, 0);
    if (vy + s - m > cy) {
      fill_rect(cr, vx + s, cy, w - 2 * s, m);
    } else {
      fill_rect(cr, cx, cy, cw, m);
    }
    if (vx + s - m > cx) {
      fill_rect(cr, cx, vy + s, m, h - 2 * s);
    } else {
      fill_rect(cr, cx, cy, m, ch);
    }
    if (vx + w - s + m < cx + cw) {
      fill_rect(cr, cx + cw - m, vy + s, m, h - 2 * s);
    } else {
      fill_rect(cr, cx + cw - m, cy, m, ch);
    }
    if (vy + h - s + m < cy + ch) {
      fill_rect(cr, vx + s, cy + ch - m, w - 2 * s, m);
    } else {
      fill_rect(cr, cx, cy + ch - m, cw, m);
    }

    // The photo is painted only where the clip extents overlap it; trunc and ceil widen fractional
    // extents to whole pixels.
    if (std::trunc(x1) < bg.photo_x + bg.photo_width && std::ceil(y2) > bg.photo_y &&
        std::ceil(x2) > bg.photo_x && std::trunc(y1) < bg.photo_y + bg.photo_height) {
      if (bg.photo_pattern) {
        // Raster targets get the prescaled copy; vector targets get the original pattern, so the
        // photo keeps its own resolution.
        cairo_set_source(cr, raster_target(cr) ? photo_source(bg) : bg.photo_pattern.get());
      } else {
        cairo_set_source_rgb(cr, 1, 1, 1);
      }
      fill_rect(cr, bg.photo_x, bg.photo_y, bg.photo_width, bg.photo_height);
      // The milky style lays half-transparent white over the photo.
      if (bg.photo_pattern && bg.background_style == VEL_BACKGROUND_STYLE_MILKY) {
        cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
        fill_rect(cr, bg.photo_x, bg.photo_y, bg.photo_width, bg.photo_height);
      }
    }
  }
  cairo_restore(cr);
  // The kept path is appended after the restore, under the caller's own matrix again.
  if (kept != nullptr) {
    cairo_append_path(cr, kept);
    cairo_path_destroy(kept);
  }
}

// Discards the current path and sets the clip in device space, then puts the caller's matrix back.
// The clip is the area inside the margin, narrowed to the view with its four s-by-s corners cut
// away: the union of the top strip, the bottom strip and the middle at full width.
void vel_gfx_background_make_clip_for_marks(cairo_t* cr, const VelGfxBackground& bg) {
  cairo_matrix_t user;
  cairo_get_matrix(cr, &user);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  const int m = bg.margin;
  cairo_rectangle(cr, bg.clip_x + m, bg.clip_y + m, bg.clip_width - 2 * m, bg.clip_height - 2 * m);
  cairo_clip(cr);
  const int s = bg.sides;
  const int w = bg.view_width;
  const int h = bg.view_height;
  if (s > 0) {
    cairo_rectangle(cr, bg.view_x + s, bg.view_y, w - 2 * s, s);
    cairo_rectangle(cr, bg.view_x + s, bg.view_y + h - s, w - 2 * s, s);
    cairo_rectangle(cr, bg.view_x, bg.view_y + s, w, h - 2 * s);
  } else {
    cairo_rectangle(cr, bg.view_x, bg.view_y, w, h);
  }
  cairo_clip(cr);
  cairo_set_matrix(cr, &user);
}

// Discards the current path and clips to the whole clip rectangle, margins included, then puts the
// caller's matrix back.
void vel_gfx_background_make_clip_for_closeups(cairo_t* cr, const VelGfxBackground& bg) {
  cairo_matrix_t user;
  cairo_get_matrix(cr, &user);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, bg.clip_x, bg.clip_y, bg.clip_width, bg.clip_height);
  cairo_clip(cr);
  cairo_set_matrix(cr, &user);
}
