/*
 * Paints one view into a cairo context and answers which mark, figure, tag, ID label or close-up
 * lies under the pointer. view_painter_draw_view first fills the background, then draws the marks
 * of the mark display list inside the marks clip, then the close-ups with their veils. It passes
 * record_hit_rectangles on to the drawing calls, and the picking functions read the hit rectangles
 * of tags, ID labels and close-ups, so a pick follows a draw of the same state. Figures are picked
 * by geometry in view pixels instead. The last two functions place a new mark's ID label and keep
 * points out of the corner squares of the sides band.
 */
#include "editor/view_painter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "editor/mark_history.h"
#include "editor/hit_rectangle.h"
#include "toolkit/gfx_mark.h"

namespace {

// Field by field, for painter_state_is_equal.
bool same_rectangle(const VelRectangle& a, const VelRectangle& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Compares pointers, not contents: a working copy of an appearance counts as foreign even when it
// equals one of the report's. A null report is never the owner.
bool appearance_belongs_to_report(const VelReport* report, const VelViewAppearance* appearance) {
  if (report == nullptr) return false;
  for (const VelViewAppearance* a : report->view_appearances) {
    if (a == appearance) return true;
  }
  return false;
}

// A mark that no view appearance of the report knows is treated as inherited by
// view_painter_pick_from_mark.
bool report_has_appearance_of_mark(const VelReport& report, const VelMark* mark) {
  for (const VelViewAppearance* a : report.view_appearances) {
    if (vel_view_appearance_get_mark_appearance_for_mark(*a, mark) != nullptr) return true;
  }
  return false;
}

struct Vec {
  double x;
  double y;
};

// The distance of p from the segment a-b when it counts: the projection of p
// must fall within the segment grown by the reach at both ends; the distance
// is then the one from the segment's line. A segment of length 0 is its point.
// Negative when the segment does not count.
double segment_distance(Vec a, Vec b, Vec p, double reach) {
  // The projection t is measured in the units of p along the segment. Example: a=(0,0), b=(10,0),
  // p=(12,3), reach 5 gives length 10 and t 12, which lies within [-5, 15), so the result is |12·0
  // − 3·10| / 10 = 3.
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length = std::hypot(dx, dy);
  // The negated test also sends NaN lengths here. The point distance is returned without the reach
  // check, which figure_distance applies.
  if (!(length > 0)) return std::hypot(p.x - a.x, p.y - a.y);
  const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / length;
  // Half-open: a projection exactly at length + reach does not count.
  if (!(t >= -reach && t < length + reach)) return -1;
  return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / length;
}

// The distance from the outline of the ellipse inscribed in the box of a and
// b. A flat box is measured as the segment it is; the centre is as far from
// the outline as the shorter half axis.
double ellipse_distance(Vec p0, Vec p1, Vec p, double reach) {
  // Half axes of the box spanned by the two points.
  const double a = std::fabs(p1.x - p0.x) / 2;
  const double b = std::fabs(p1.y - p0.y) / 2;
  // With a zero half axis, the segment from p0 to p1 is the flat box.
  if (!(a > 0) || !(b > 0)) return segment_distance(p0, p1, p, reach);
  const Vec c{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
  // In these scaled coordinates the outline is where rho equals 1.
  const double u = (p.x - c.x) / a;
  const double v = (p.y - c.y) / b;
  const double rho = std::sqrt(u * u + v * v);
  if (!(rho > 0)) return std::min(a, b);
  // q lies on the ray from the centre through p, scaled onto the outline. Example: box
  // (0,0)-(20,10), p=(10,12): u=0, v=1.4, q=(10,10), distance 2.
  const Vec q{c.x + (p.x - c.x) / rho, c.y + (p.y - c.y) / rho};
  return std::hypot(p.x - q.x, p.y - q.y);
}

// Only near the box's edges: the first edge, in the order top, bottom, left,
// right, that the pointer is within reach of.
double rectangle_distance(Vec p0, Vec p1, Vec p, double reach) {
  const double left = std::min(p0.x, p1.x);
  const double right = std::max(p0.x, p1.x);
  const double top = std::min(p0.y, p1.y);
  const double bottom = std::max(p0.y, p1.y);
  // Box grown by the reach on every side; farther points never count.
  if (!(p.x >= left - reach && p.x <= right + reach && p.y >= top - reach &&
        p.y <= bottom + reach)) {
    return -1;
  }
  // The first edge within reach wins, not the nearest. Example: box 0..100 by 0..4, reach 5,
  // p=(50,3): top gives 3 and is returned, though bottom is 1 away.
  for (double d : {std::fabs(p.y - top), std::fabs(p.y - bottom), std::fabs(p.x - left),
                   std::fabs(p.x - right)}) {
    if (d <= reach) return d;
  }
  return -1;
}

// The smallest distance within reach of one figure, or -1.
double figure_distance(const VelFigure& figure, Vec p, double reach) {
  // Offsets are added here, so every distance is in view pixels.
  std::vector<Vec> points;
  for (const VelPoint* point : figure.points) {
    points.push_back({point->x + figure.offset_x, point->y + figure.offset_y});
  }
  // A figure with fewer than two points can never be hit.
  if (points.size() < 2) return -1;
  double best = -1;
  // Keeps only distances from 0 to reach and the smallest of them.
  auto consider = [&](double d) {
    if (d >= 0 && d <= reach && (best < 0 || d < best)) best = d;
  };
  switch (figure.kind) {
    case VEL_FIGURE_KIND_ELLIPSE:
      // Ellipses and rectangles use only their first two points, as opposite corners of a box.
      consider(ellipse_distance(points[0], points[1], p, reach));
      break;
    case VEL_FIGURE_KIND_RECTANGLE:
      consider(rectangle_distance(points[0], points[1], p, reach));
      break;
    case VEL_FIGURE_KIND_CURVE:
    case VEL_FIGURE_KIND_POLYGON:
    default:
      // Any other kind is measured as a polyline; the closing segment counts only for closed
      // figures and polygons.
      for (size_t i = 0; i + 1 < points.size(); ++i) {
        consider(segment_distance(points[i], points[i + 1], p, reach));
      }
      if (figure.closed || figure.kind == VEL_FIGURE_KIND_POLYGON) {
        consider(segment_distance(points.back(), points.front(), p, reach));
      }
      break;
  }
  return best;
}

template <class T>
T* first_hit_tag(const VelList<T>& tags, double x, double y) {
  // In list order: the first tag whose hit rectangle contains (x, y) wins.
  for (T* tag : tags) {
    VelRectangle r = tag->hit_rectangle;
    if (is_in_hit_rectangle(r, x, y)) return tag;
  }
  return nullptr;
}

}  // namespace

bool painter_state_is_equal(const PainterState& a, const PainterState& b) {
  return a.report_type == b.report_type && a.report == b.report &&
         a.view_appearance == b.view_appearance && a.decoded_image == b.decoded_image &&
         a.display == b.display && a.selected_closeup == b.selected_closeup &&
         a.selected_mark == b.selected_mark &&
         a.selected_text_sheet_row == b.selected_text_sheet_row &&
         a.view_comment_selected == b.view_comment_selected &&
         a.view_name_selected == b.view_name_selected &&
         a.record_hit_rectangles == b.record_hit_rectangles &&
         same_rectangle(a.add_segments_rectangle, b.add_segments_rectangle) &&
         same_rectangle(a.comment_rectangle, b.comment_rectangle) &&
         same_rectangle(a.name_rectangle, b.name_rectangle);
}

std::unique_ptr<VelMarkDisplayList> get_mark_display_list(const PainterState& state) {
  // A null list here is returned as null; a null appearance gives an empty list.
  std::unique_ptr<VelMarkDisplayList> list = vel_mark_display_list_new();
  const VelViewAppearance* appearance = state.view_appearance;
  if (list == nullptr || appearance == nullptr) return list;
  // An appearance of the report is populated through the report, with the selected mark number
  // narrowed to int32_t. A missing report type or view gives an empty list, and a failed populate
  // gives null.
  if (appearance_belongs_to_report(state.report, appearance)) {
    if (state.report_type == nullptr || appearance->view == nullptr) return list;
    if (!vel_mark_display_list_populate(*list, *state.report_type, *appearance->view, *state.report,
                                        state.display, static_cast<int32_t>(state.selected_mark))) {
      return nullptr;
    }
    return list;
  }
  // A preview copy that belongs to no report shows its own marks as they are.
  if (state.display.hide_all_marks) return list;
  // Every mark appearance of the copy, in its own order, each as its own item.
  for (VelMarkAppearance* mark_appearance : appearance->mark_appearances) {
    auto item = vel_mark_display_list_item_new(mark_appearance);
    if (item == nullptr) return nullptr;
    vel_mark_display_list_add_item(*list, std::move(item));
  }
  return list;
}

int view_painter_draw_view(EditorContext& context, cairo_t* cr, PainterState& state, int area_x,
                           int area_y, int scroll_x, int scroll_y, int area_width, int area_height,
                           int displayed_width, int displayed_height) {
  VelViewAppearance* appearance = state.view_appearance;
  // Returns 0 with nothing drawn.
  if (appearance == nullptr || appearance->view == nullptr || context.object_file == nullptr) {
    return 0;
  }
  const VelView& view = *appearance->view;
  const VelObjectFile& file = *context.object_file;
  const int view_width = vel_view_get_width(view);
  const int view_height = vel_view_get_height(view);
  // A view without size has no scale to draw at.
  if (view_width <= 0 || view_height <= 0) return 0;

  // The translation below is undone through this matrix at the end.
  cairo_matrix_t saved_matrix;
  cairo_get_matrix(cr, &saved_matrix);
  cairo_translate(cr, area_x, area_y);
  // Example: a view 1200 wide shown 600 wide gives scale_x 0.5.
  const double scale_x = static_cast<double>(displayed_width) / view_width;
  const double scale_y = static_cast<double>(displayed_height) / view_height;

  // The area's origin in device pixels, rounded to whole pixels for the background.
  double device_x = 0;
  double device_y = 0;
  cairo_user_to_device(cr, &device_x, &device_y);
  // Only the decoded pixels of the view's own image have the row length
  // that the background reads.
  const uint32_t* pixels = nullptr;
  if (state.decoded_image != nullptr && view.image != nullptr &&
      state.decoded_image->image == view.image) {
    pixels = state.decoded_image->pixel_buffer.get();
  }
  std::unique_ptr<VelGfxBackground> background = vel_gfx_background_init(
      static_cast<int>(std::floor(device_x + 0.5)), static_cast<int>(std::floor(device_y + 0.5)),
      area_width, area_height, scroll_x, scroll_y, displayed_width, displayed_height, view_width,
      view_height, pixels, view.sides_size, view.frame_size, view.mount_size,
      state.display.background_style, 1);
  // The background covers the whole area, scrolled part included.
  cairo_rectangle(cr, 0, 0, area_width, area_height);
  vel_gfx_background_fill(cr, *background, false);

  const double font_size =
      vel_object_file_get_view_font_size(file, displayed_width, displayed_height);
  // Close-up number 0 means none selected.
  VelCloseup* selected = state.selected_closeup != 0
                             ? vel_view_appearance_get_closeup(*appearance, state.selected_closeup)
                             : nullptr;

  cairo_save(cr);
  vel_gfx_background_make_clip_for_marks(cr, *background);
  // With a close-up selected, every mark is drawn dimmed. A null list draws no marks.
  if (std::unique_ptr<VelMarkDisplayList> list = get_mark_display_list(state)) {
    for (VelMarkDisplayListItem* item : list->items) {
      // A failed mark leaves its error text; the others are still drawn.
      vel_gfx_draw_mark(cr, file, *item->mark_appearance, item->dimmed || selected != nullptr,
                        item->inherited, false, scale_x, scale_y, font_size, scroll_x, scroll_y,
                        kViewPainterResolution, background.get(), state.record_hit_rectangles);
    }
  }
  cairo_restore(cr);

  // Close-ups are hidden while a mark is selected.
  if (!state.display.hide_closeups && state.selected_mark == 0) {
    cairo_save(cr);
    vel_gfx_background_make_clip_for_closeups(cr, *background);
    if (selected != nullptr) {
      // The others and their veils are faded behind the selected one, which
      // itself stays unveiled.
      cairo_push_group(cr);
      // The even-odd rule makes the clip the area minus the selected close-up's rectangle, so
      // neither the veils nor the other close-ups cover it. Winding is set back for the veil fill.
      cairo_save(cr);
      cairo_new_path(cr);
      cairo_rectangle(cr, 0, 0, area_width, area_height);
      vel_gfx_setup_closeup_rectangle(cr, *selected, scroll_x, scroll_y, scale_x, scale_y);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_clip(cr);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }
    // All the other close-up rectangles are filled at once with half-transparent white as their
    // veils.
    cairo_new_path(cr);
    for (VelCloseup* closeup : appearance->closeups) {
      if (closeup == selected) continue;
      vel_gfx_setup_closeup_rectangle(cr, *closeup, scroll_x, scroll_y, scale_x, scale_y);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    // This restore drops the even-odd clip, before the close-ups themselves are drawn.
    if (selected != nullptr) cairo_restore(cr);
    for (VelCloseup* closeup : appearance->closeups) {
      // Close-ups of zero width or height are skipped.
      if (closeup == selected || closeup->width == 0 || closeup->height == 0) continue;
      vel_gfx_draw_closeup(cr, file, *closeup, false, scroll_x, scroll_y, scale_x, scale_y,
                           font_size, kViewPainterResolution, false, state.record_hit_rectangles);
    }
    if (selected != nullptr) {
      // Everything drawn since the push is laid down at 40% opacity. The selected close-up then
      // goes on top at full opacity.
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, 0.4);
      if (selected->width != 0 && selected->height != 0) {
        vel_gfx_draw_closeup(cr, file, *selected, false, scroll_x, scroll_y, scale_x, scale_y,
                             font_size, kViewPainterResolution, true, state.record_hit_rectangles);
      }
    }
    cairo_restore(cr);
  }

  // The sides width is read before the background is freed.
  const int sides = background->sides;
  background.reset();
  cairo_set_matrix(cr, &saved_matrix);
  return sides;
}

VelMarkAppearance* view_painter_pick_mark(const PainterState& state, bool by_label, double scale,
                                          double x, double y, double view_x, double view_y) {
  std::unique_ptr<VelMarkDisplayList> list = get_mark_display_list(state);
  if (list == nullptr) return nullptr;
  // By label, only ID hit rectangles count, and the first item in list order whose rectangle holds
  // the point wins.
  if (by_label) {
    for (VelMarkDisplayListItem* item : list->items) {
      const VelMark* mark = item->mark_appearance->mark;
      if (mark == nullptr) continue;
      VelRectangle r = mark->id_hit_rectangle;
      if (is_in_hit_rectangle(r, x, y)) return item->mark_appearance;
    }
    return nullptr;
  }
  VelMarkAppearance* best = nullptr;
  // Acts as a ceiling. A tag or label hit returns 0, and later items must be strictly nearer, so
  // the first mark hit at 0 wins.
  double best_distance = 99999.0;
  for (VelMarkDisplayListItem* item : list->items) {
    const double d =
        view_painter_pick_from_mark(state.report, *item->mark_appearance, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, scale, x, y, view_x, view_y);
    if (d >= 0 && d < best_distance) {
      best_distance = d;
      best = item->mark_appearance;
    }
  }
  return best;
}

double view_painter_pick_from_mark(const VelReport* report, VelMarkAppearance& appearance,
                                   VelFigure** figure, VelTexttag** text_tag,
                                   VelRemarktag** remark_tag, VelSymboltag** symbol_tag, bool* id,
                                   double scale, double x, double y, double view_x, double view_y) {
  // Each output is cleared even when the pointer hits nothing, and any of them may be null.
  if (figure != nullptr) *figure = nullptr;
  if (text_tag != nullptr) *text_tag = nullptr;
  if (remark_tag != nullptr) *remark_tag = nullptr;
  if (symbol_tag != nullptr) *symbol_tag = nullptr;
  if (id != nullptr) *id = false;

  // Checked in this order, remark tags, text tags, symbol tags and then the ID label, so a tag
  // above a label wins.
  if (VelRemarktag* tag = first_hit_tag(appearance.remark_tags, x, y)) {
    if (remark_tag != nullptr) *remark_tag = tag;
    return 0;
  }
  if (VelTexttag* tag = first_hit_tag(appearance.text_tags, x, y)) {
    if (text_tag != nullptr) *text_tag = tag;
    return 0;
  }
  if (VelSymboltag* tag = first_hit_tag(appearance.symbol_tags, x, y)) {
    if (symbol_tag != nullptr) *symbol_tag = tag;
    return 0;
  }
  if (const VelMark* mark = appearance.mark) {
    // A mark inherited from an earlier report shows the label of the mark itself.
    const bool inherited = report != nullptr && !report_has_appearance_of_mark(*report, mark);
    // Inherited marks test the mark's own placement flag; others test the appearance's flag. A
    // null report never counts as inherited.
    const bool shown = inherited ? mark->id_placed : appearance.id_shown;
    VelRectangle r = mark->id_hit_rectangle;
    if (shown && is_in_hit_rectangle(r, x, y)) {
      if (id != nullptr) *id = true;
      return 0;
    }
  }

  // Ten screen pixels in view pixels. Example: at scale 2 the reach is 5 view pixels.
  const double reach = 10.0 / scale;
  const Vec p{view_x, view_y};
  double best = -1;
  for (VelFigure* f : appearance.figures) {
    const double d = figure_distance(*f, p, reach);
    // Strictly nearer only: on a tie the earlier figure stays.
    if (d >= 0 && (best < 0 || d < best)) {
      best = d;
      if (figure != nullptr) *figure = f;
    }
  }
  return best;
}

VelCloseup* view_painter_pick_closeup(const VelViewAppearance& appearance,
                                      const VelViewDisplayOptions& display, double x, double y) {
  if (display.hide_closeups) return nullptr;
  // The first close-up in list order whose hit rectangle holds (x, y) wins.
  for (VelCloseup* closeup : appearance.closeups) {
    VelRectangle r = closeup->hit_rectangle;
    if (is_in_hit_rectangle(r, x, y)) return closeup;
  }
  return nullptr;
}

void automatic_mark_id_maybe(EditorContext& context, const VelView& view,
                             VelMarkAppearance& appearance, const VelFigure* new_figure, double x,
                             double y) {
  const VelSettings* settings = settings_of(context);
  // Nothing happens without settings or when the setting is 0.
  if (settings == nullptr || settings->automatically_place_id == 0) return;
  // Only for a still-empty appearance without a shown label, so a label is placed at most once.
  if (!appearance.figures.empty() || !appearance.text_tags.empty() ||
      !appearance.remark_tags.empty() || !appearance.symbol_tags.empty() || appearance.id_shown) {
    return;
  }
  double id_x = x;
  double id_y = y;
  // Centre of the new figure's bounding box, offsets included. Example: points (10,20) and (30,60)
  // give (20,40).
  if (new_figure != nullptr && !new_figure->points.empty()) {
    double left = INFINITY;
    double right = -INFINITY;
    double top = INFINITY;
    double bottom = -INFINITY;
    for (const VelPoint* point : new_figure->points) {
      left = std::min(left, point->x + new_figure->offset_x);
      right = std::max(right, point->x + new_figure->offset_x);
      top = std::min(top, point->y + new_figure->offset_y);
      bottom = std::max(bottom, point->y + new_figure->offset_y);
    }
    id_x = (left + right) / 2;
    id_y = (top + bottom) / 2;
  } else if (context.object_file != nullptr) {
    const int width = vel_view_get_width(view);
    const int height = vel_view_get_height(view);
    const double f = vel_object_file_get_view_font_size(*context.object_file, width, height);
    id_y = y + 1.5 * f;
    if (id_y > height) id_y = y - 1.5 * f;
  }
  // Clamped into the view and out of the corner squares before storing.
  move_point_inside_view_if_needed(view, id_x, id_y);
  appearance.id_x = id_x;
  appearance.id_y = id_y;
  appearance.id_shown = true;
  // Records the placement in the mark history.
  did_add_id();
}

void move_point_inside_view_if_needed(const VelView& view, double& x, double& y) {
  const double width = vel_view_get_width(view);
  const double height = vel_view_get_height(view);
  // The max keeps the upper bound of std::clamp from falling below 0.
  x = std::clamp(x, 0.0, std::max(width, 0.0));
  y = std::clamp(y, 0.0, std::max(height, 0.0));
  const double s = view.sides_size;
  // Without a sides band, the clamp alone suffices.
  if (!(s > 0)) return;
  const bool left = x < s;
  const bool right = x > width - s;
  const bool top = y < s;
  const bool bottom = y > height - s;
  // Only a point in a corner square moves, and along the axis needing the shorter move. Example: s
  // 10, (2,6): x < y, so y becomes 10 and x stays 2.
  if (left && top) {
    if (x < y) {
      y = s;
    } else {
      x = s;
    }
  } else if (left && bottom) {
    if (x < height - y) {
      y = height - s;
    } else {
      x = s;
    }
  } else if (right && top) {
    if (width - x < y) {
      y = s;
    } else {
      x = width - s;
    }
  } else if (right && bottom) {
    if (width - x < height - y) {
      y = height - s;
    } else {
      x = width - s;
    }
  }
}
