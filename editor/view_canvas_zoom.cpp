/*
 * Turns a zoom level and what the canvas shows into a scale, displayed and visible sizes and a
 * scroll, and steps the zoom level when asked. Whole levels are powers of two, and the fit level
 * is slotted in between the two whole levels around it. The centre of the visible part is kept
 * doubled, in displayed pixels, together with the scale it was taken at, so a computation at
 * another scale can rescale it. view_canvas_store_scroll updates that centre after a scroll,
 * view_canvas_start_new_view resets it for a new view, and the computation reads it.
 */
#include "editor/view_canvas_zoom.h"

#include <algorithm>
#include <cmath>

namespace {

bool is_view_level(int32_t level) {
  return level != kViewCanvasZoomSummary;
}

// Zooming divides by the view's and the area's sizes: refused on anything
// that would divide by zero or fit into nothing.
bool can_fit(const ViewCanvasShown& shown) {
  return shown.has_report && shown.has_view && shown.view_width > 0 && shown.view_height > 0 &&
         shown.allocation_width > 2 && shown.allocation_height > 2;
}

// The fit scale and the view's displayed size at that scale, in whole pixels.
struct Fit {
  double scale;
  int width;
  int height;
};

// The integer rule: the width fills the area unless the height would not fit.
Fit fit_of(const ViewCanvasShown& shown) {
  // 64-bit so that h * aw cannot overflow; the 2 taken off each side is the one-pixel frame on
  // both edges. Example: a 1000x500 view in a 402x302 allocation gives aw 400 and ah 300, and 200
  // high at full width, so scale 0.4 and 400x200. A 500x1000 view would be 800 high instead, which
  // is more than 300, so scale 0.3 and 150x300.
  const int64_t w = shown.view_width;
  const int64_t h = shown.view_height;
  const int64_t aw = shown.allocation_width - 2;
  const int64_t ah = shown.allocation_height - 2;
  const int64_t height_at_width = h * aw / w;
  if (height_at_width <= ah) {
    return {static_cast<double>(aw) / static_cast<double>(w), static_cast<int>(aw),
            static_cast<int>(height_at_width)};
  }
  return {static_cast<double>(ah) / static_cast<double>(h), static_cast<int>(w * ah / h),
          static_cast<int>(ah)};
}

// Sides at a level k != 0, truncated; saturated far beyond any limit.
int side_at_level(int side, int32_t level) {
  // The side times 2^level: 1000 is 125 at level -3 and 4000 at level 2. The negated test also
  // catches NaN.
  const double v = std::ldexp(static_cast<double>(side), level);
  if (!(v < 1e9)) return 1000000000;
  return static_cast<int>(v);
}

int clamp_scroll(double value, int displayed, int visible) {
  // The highest scroll leaves the visible part flush with the far edge, and it is 0 when
  // everything fits: 4000 displayed with 400 visible allows 0 to 3600.
  const int high = std::max(0, displayed - visible);
  if (!(value > 0)) return 0;  // also NaN
  if (value >= high) return high;
  return static_cast<int>(value);
}

}  // namespace

ViewCanvasScaleAndScroll view_canvas_compute_scale_and_scroll(const ViewCanvasZoomState& state,
                                                              const ViewCanvasShown& shown) {
  ViewCanvasScaleAndScroll v;
  const int a = shown.allocation_width;
  const int b = shown.allocation_height;
  // At the summary level, or with no view, a sheet is shown rather than the picture.
  const bool view = shown.has_report && shown.has_view && is_view_level(state.zoom_level);
  if (!shown.has_report) {
    v.displayed_width = a;
    v.displayed_height = b;
  } else if (!view) {
    v.displayed_width = a;
    v.displayed_height = shown.last_sheet_height;
  } else if (state.zoom_level == 0 || (state.zoom_level == kViewCanvasZoomFit && !can_fit(shown))) {
    v.displayed_width = shown.view_width;
    v.displayed_height = shown.view_height;
  } else if (state.zoom_level == kViewCanvasZoomFit) {
    const Fit fit = fit_of(shown);
    v.scale = fit.scale;
    v.displayed_width = fit.width;
    v.displayed_height = fit.height;
  } else {
    v.scale = std::ldexp(1.0, state.zoom_level);
    v.displayed_width = side_at_level(shown.view_width, state.zoom_level);
    v.displayed_height = side_at_level(shown.view_height, state.zoom_level);
  }
  // Only the picture sits inside the one-pixel frame, so only it loses 2 pixels each way. The
  // visible part is never larger than what is displayed.
  const int area_width = view ? std::max(0, a - 2) : a;
  const int area_height = view ? std::max(0, b - 2) : b;
  v.visible_width = std::min(v.displayed_width, area_width);
  v.visible_height = std::min(v.displayed_height, area_height);
  // The centre was stored at another scale, so it is scaled by the ratio, and the visible size is
  // taken off before halving to get the top-left. Example: centre 800 stored at scale 1, now at
  // scale 2 with 400 visible, gives (1600 - 400) / 2 = 600; the middle of that visible part is
  // displayed pixel 800, which is old pixel 400.
  if (v.scale != state.stored_scale && state.stored_scale > 0) {
    const double ratio = v.scale / state.stored_scale;
    v.scroll_x = clamp_scroll((state.double_centre_x * ratio - v.visible_width) / 2,
                              v.displayed_width, v.visible_width);
    v.scroll_y = clamp_scroll((state.double_centre_y * ratio - v.visible_height) / 2,
                              v.displayed_height, v.visible_height);
  } else {
    // Same scale, or no usable stored scale: 64-bit integer arithmetic, halved toward zero, then
    // clamped.
    v.scroll_x = clamp_scroll((int64_t{state.double_centre_x} - v.visible_width) / 2,
                              v.displayed_width, v.visible_width);
    v.scroll_y = clamp_scroll((int64_t{state.double_centre_y} - v.visible_height) / 2,
                              v.displayed_height, v.visible_height);
  }
  return v;
}

bool view_canvas_attempt_zoom(ViewCanvasZoomState& state, const ViewCanvasShown& shown, int request,
                              bool test_only) {
  // No request is taken without a view that can be fitted, so the sheets never zoom.
  if (!can_fit(shown)) return false;
  const int32_t level = state.zoom_level;
  int32_t next = level;
  if (request == VIEW_CANVAS_ZOOM_ONE_TO_ONE) {
    if (level == 0) return false;
    next = 0;
  } else if (request == VIEW_CANVAS_ZOOM_FIT) {
    if (level == kViewCanvasZoomFit) return false;
    next = kViewCanvasZoomFit;
  } else if (request == VIEW_CANVAS_ZOOM_IN || request == VIEW_CANVAS_ZOOM_OUT) {
    if (level == kViewCanvasZoomSummary) return false;
    // The fit scale as a real-valued level, so it can be placed between whole levels.
    const double f = std::log2(fit_of(shown).scale);
    if (!std::isfinite(f)) return false;
    if (request == VIEW_CANVAS_ZOOM_OUT) {
      if (level == kViewCanvasZoomFit) {
        // From fit, out goes to the largest whole level strictly below it: f = log2(0.4), about
        // -1.32, rounds up to -1 and gives -2, which is scale 0.25.
        next = static_cast<int32_t>(std::ceil(f)) - 1;
      } else {
        // When fit lies between this level and the next one down, fit comes first. With f at about
        // -1.32, level -1 goes to fit and level 0 goes to -1.
        next = level > f && f >= level - 1 ? kViewCanvasZoomFit : level - 1;
      }
      // Shrinking below 1:1 is refused once the view at that level would fit inside the framed
      // area, so zooming out stops at fit whenever fit is below 1:1.
      if (next != kViewCanvasZoomFit && next < 0 &&
          side_at_level(shown.view_width, next) <= shown.allocation_width - 2 &&
          side_at_level(shown.view_height, next) <= shown.allocation_height - 2) {
        return false;
      }
    } else {
      if (level == kViewCanvasZoomFit) {
        // From fit, in goes to the smallest whole level strictly above it.
        next = static_cast<int32_t>(std::floor(f)) + 1;
      } else {
        next = level < f && f <= level + 1 ? kViewCanvasZoomFit : level + 1;
      }
      // Enlarging past 1:1 is refused when either displayed side would exceed the maximum.
      if (next != kViewCanvasZoomFit && next >= 1 &&
          (side_at_level(shown.view_width, next) > kViewCanvasMaxDisplayedSide ||
           side_at_level(shown.view_height, next) > kViewCanvasMaxDisplayedSide)) {
        return false;
      }
    }
  } else {
    return false;
  }
  // test_only lets a caller learn whether a zoom button would do anything without changing the
  // level.
  if (!test_only) state.zoom_level = next;
  return true;
}

void view_canvas_store_scroll(ViewCanvasZoomState& state, const ViewCanvasShown& shown, int x,
                              int y) {
  const ViewCanvasScaleAndScroll v = view_canvas_compute_scale_and_scroll(state, shown);
  // Doubled so that the centre stays whole when the visible size is odd: scroll 600 with 400
  // visible stores 1600, the middle at 800.
  state.double_centre_x = 2 * x + v.visible_width;
  state.double_centre_y = 2 * y + v.visible_height;
  // The scale is stored with the centre so that the next computation knows whether to rescale it.
  state.stored_scale = v.scale;
}

void view_canvas_start_new_view(ViewCanvasZoomState& state, const ViewCanvasShown& shown) {
  // Computed at the level in force before it is changed below; the stored scale matches these
  // sizes, so the next computation rescales the centre to the fit level.
  const ViewCanvasScaleAndScroll v = view_canvas_compute_scale_and_scroll(state, shown);
  // The doubled centre of the whole displayed view is its displayed size, so a new view starts
  // centred.
  state.double_centre_x = v.displayed_width;
  state.double_centre_y = v.displayed_height;
  state.stored_scale = v.scale;
  // Set before the first allocation too: the fit level divides nothing
  // itself, and the computation fits only once there is room.
  if (shown.has_report && shown.has_view && shown.view_width > 0 && shown.view_height > 0) {
    state.zoom_level = kViewCanvasZoomFit;
  }
}
