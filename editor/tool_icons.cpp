/*
 * Draws each tool's icon as cairo paths in the unit square, using small helpers for polygons,
 * black strokes and fill-then-outline. draw_tool_icon saves the context, drops any current path
 * and dash, and sets round caps and joins before it dispatches on the tool number; a number
 * outside the switch falls to the default and draws nothing. The stamp and the hand are laid out
 * in hundredths inside their own save guard, and the hand also flips y upwards. draw_pen is public
 * so that the two freehand icons can lay the same pen over their lines.
 */
#include "editor/tool_icons.h"

#include <cmath>

#include "core/raii.h"
#include "editor/chooser_drawing.h"

namespace {

constexpr uint32_t kLightFace = 0xE5DEC3;
constexpr uint32_t kMidFace = 0xCAC4AC;
constexpr uint32_t kDarkFace = 0xA6A18D;

// fill_preserve keeps the path so that the same outline can be stroked in black. The width is in
// current user units, so 0.06 is a fraction of the icon, not pixels; the stroke then clears the
// path.
void fill_and_outline(cairo_t* cr, uint32_t fill, double width) {
  chooser_set_source_colour(cr, fill);
  cairo_fill_preserve(cr);
  chooser_set_source_colour(cr, 0x000000);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

void stroke_black(cairo_t* cr, double width) {
  chooser_set_source_colour(cr, 0x000000);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

// The first point starts the sub-path, the others extend it, and the path is closed back to the
// first point.
void polygon(cairo_t* cr, std::initializer_list<std::pair<double, double>> points) {
  bool first = true;
  for (const auto& [x, y] : points) {
    if (first) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
    first = false;
  }
  cairo_close_path(cr);
}

// Leaves an open, unstroked path; each caller chooses the stroke.
void zigzag(cairo_t* cr) {
  cairo_move_to(cr, 0.1, 0.85);
  cairo_line_to(cr, 0.35, 0.2);
  cairo_line_to(cr, 0.65, 0.8);
  cairo_line_to(cr, 0.9, 0.15);
}

void freehand_line(cairo_t* cr) {
  cairo_move_to(cr, 0.08, 0.7);
  cairo_curve_to(cr, 0.1, 0.15, 0.45, 0.1, 0.48, 0.45);
  cairo_curve_to(cr, 0.5, 0.8, 0.85, 0.85, 0.92, 0.3);
  // The curve is stroked first, so the pen drawn afterwards lies on top of it.
  stroke_black(cr, 0.0774);
  draw_pen(cr);
}

void arrow(cairo_t* cr) {
  zigzag(cr);
  stroke_black(cr, 0.0774);
  // The head points back along the first segment to its start.
  const double tip_x = 0.1;
  const double tip_y = 0.85;
  double dx = 0.35 - tip_x;
  double dy = 0.2 - tip_y;
  // For these fixed points (dx, dy) = (0.25, -0.65) and the length is about 0.696, so the unit
  // direction is about (0.359, -0.933).
  const double length = std::hypot(dx, dy);
  dx /= length;
  dy /= length;
  const double back = 0.3;
  const double half = 0.13;
  // The base corners lie 0.3 along the direction from the tip and 0.13 to either side along the
  // perpendicular (-dy, dx). The first corner is about (0.1 + 0.108 + 0.121, 0.85 - 0.280 + 0.047)
  // = (0.329, 0.617).
  polygon(cr, {{tip_x, tip_y},
               {tip_x + dx * back - dy * half, tip_y + dy * back + dx * half},
               {tip_x + dx * back + dy * half, tip_y + dy * back - dx * half}});
  chooser_set_source_colour(cr, 0x000000);
  cairo_fill_preserve(cr);
  // A thin stroke over the filled head rounds its corners, because draw_tool_icon set round joins.
  cairo_set_line_width(cr, 0.04);
  cairo_stroke(cr);
}

void stamp(cairo_t* cr) {
  VelCairoSaveGuard guard(cr);
  // Coordinates from 0 to 100 map onto the unit square. Line width 6 is also scaled, so it equals
  // 0.06; the guard undoes the scale afterwards.
  cairo_scale(cr, 0.01, 0.01);
  // Knob and neck as one outline, then the base bar over the neck's foot.
  cairo_move_to(cr, 42, 66);
  cairo_line_to(cr, 42, 44);
  // With y pointing down, the arc starts below-left of the knob's centre, passes over the top and
  // ends below-right. cairo adds the straight joins from the neck's sides.
  cairo_arc(cr, 50, 28, 18, M_PI * 0.65, M_PI * 2.35);
  cairo_line_to(cr, 58, 66);
  cairo_close_path(cr);
  fill_and_outline(cr, kMidFace, 6);
  cairo_rectangle(cr, 10, 66, 80, 20);
  // The earlier stroke consumed the knob's path, so the base rectangle is filled and outlined on
  // its own and overlaps the neck's foot.
  fill_and_outline(cr, kMidFace, 6);
}

void closed_outline(cairo_t* cr) {
  cairo_move_to(cr, 0.18, 0.32);
  cairo_curve_to(cr, 0.35, 0.06, 0.78, 0.06, 0.86, 0.34);
  cairo_curve_to(cr, 0.94, 0.6, 0.72, 0.92, 0.46, 0.86);
  cairo_curve_to(cr, 0.2, 0.82, 0.02, 0.56, 0.18, 0.32);
  cairo_close_path(cr);
}

void hand(cairo_t* cr) {
  VelCairoSaveGuard guard(cr);
  // The translate to y = 1 and the negative scale flip the axis, so the hand's layout runs upwards
  // from the bottom of the square.
  cairo_translate(cr, 0, 1);
  cairo_scale(cr, 0.00995, -0.00995);
  // Drawn with y upwards: palm, the four fingers from the little one to
  // the index, each with a round tip, then the thumb.
  cairo_move_to(cr, 34, 4);
  cairo_line_to(cr, 74, 4);
  cairo_line_to(cr, 84, 42);
  // Each finger: its right side up from the palm, the tip, its left side
  // down to where the next one starts.
  const struct { double right, top; } fingers[] = {{84, 58}, {71, 76}, {58, 83}, {45, 74}};
  for (const auto& f : fingers) {
    // Trace: finger 84 rises straight from the palm corner (84, 42) to (84, 58), arcs over the
    // centre (78, 58) and steps down to (72, 50). Finger 71 then goes from (71, 50) to (71, 76),
    // and so on. Finger 45 skips the step down, so the thumb continues from (33, 74) to (33, 40).
    if (f.right != 84) cairo_line_to(cr, f.right, 50);
    cairo_line_to(cr, f.right, f.top);
    cairo_arc(cr, f.right - 6, f.top, 6, 0, M_PI);
    if (f.right != 45) cairo_line_to(cr, f.right - 12, 50);
  }
  cairo_line_to(cr, 33, 40);
  cairo_line_to(cr, 18, 58);
  cairo_curve_to(cr, 13, 64, 4, 60, 8, 52);
  cairo_line_to(cr, 26, 26);
  cairo_close_path(cr);
  // The white fill and the 4.5-unit outline use the flipped hundredths scale, like the path.
  fill_and_outline(cr, 0xFFFFFF, 4.5);
}

void eraser(cairo_t* cr) {
  constexpr double kWidth = 0.06104;
  // Top, front and right side are drawn in that order, each in its own shade and outlined. A later
  // face is painted over the outline of any edge it shares with an earlier one.
  polygon(cr, {{0.08, 0.6}, {0.5, 0.6}, {0.92, 0.18}, {0.5, 0.18}});
  fill_and_outline(cr, kLightFace, kWidth);
  polygon(cr, {{0.08, 0.6}, {0.5, 0.6}, {0.5, 0.86}, {0.08, 0.86}});
  fill_and_outline(cr, kMidFace, kWidth);
  polygon(cr, {{0.5, 0.6}, {0.92, 0.18}, {0.92, 0.44}, {0.5, 0.86}});
  fill_and_outline(cr, kDarkFace, kWidth);
}

void mark_id(cairo_t* cr) {
  {
    // Butt caps and miter joins apply only to the rounded square; the guard restores the round
    // settings for the strokes that follow.
    VelCairoSaveGuard guard(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    const double lo = 0.26;
    const double hi = 0.74;
    const double r = 0.2;
    // Four quarter arcs of radius 0.2 round the corners of a square that spans 0.06 to 0.94. cairo
    // draws the straight sides between them.
    cairo_new_sub_path(cr);
    cairo_arc(cr, hi, lo, r, -M_PI / 2, 0);
    cairo_arc(cr, hi, hi, r, 0, M_PI / 2);
    cairo_arc(cr, lo, hi, r, M_PI / 2, M_PI);
    cairo_arc(cr, lo, lo, r, M_PI, M_PI * 1.5);
    cairo_close_path(cr);
    fill_and_outline(cr, kMidFace, 0.06);
  }
  // A lone vertical bar comes first. Then comes a bar closed on its right by a half circle, drawn
  // with arc_negative from (0.53, 0.68) through (0.71, 0.5) to (0.53, 0.32); close_path returns to
  // (0.47, 0.32).
  cairo_move_to(cr, 0.34, 0.32);
  cairo_line_to(cr, 0.34, 0.68);
  cairo_move_to(cr, 0.47, 0.32);
  cairo_line_to(cr, 0.47, 0.68);
  cairo_line_to(cr, 0.53, 0.68);
  cairo_arc_negative(cr, 0.53, 0.5, 0.18, M_PI / 2, -M_PI / 2);
  cairo_close_path(cr);
  stroke_black(cr, 0.07);
}

}  // namespace

void draw_pen(cairo_t* cr) {
  VelCairoSaveGuard guard(cr);
  // The whole pen, tip included, is first stroked with a wide line. The body and the tip are then
  // filled over it, so only the outer half of that stroke shows as the outline.
  polygon(cr,
          {{0.4088, 0.688}, {0.7224, 0.1448}, {0.8436, 0.2148}, {0.53, 0.758}, {0.3925, 0.8562}});
  stroke_black(cr, 0.11606);
  polygon(cr, {{0.4088, 0.688}, {0.7224, 0.1448}, {0.8436, 0.2148}, {0.53, 0.758}});
  chooser_set_source_colour(cr, 0xFF9E00);
  cairo_fill(cr);
  polygon(cr, {{0.4088, 0.688}, {0.53, 0.758}, {0.3925, 0.8562}});
  chooser_set_source_colour(cr, 0xC98B3E);
  cairo_fill(cr);
}

void draw_tool_icon(cairo_t* cr, int tool) {
  VelCairoSaveGuard guard(cr);
  // Any path left by the caller is dropped, and dash, caps and joins are reset. The guard restores
  // the caller's settings when the icon is done.
  cairo_new_path(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  switch (tool) {
    case TOOL_FREEHAND_LINE:
      freehand_line(cr);
      break;
    case TOOL_STRAIGHT_LINE:
      zigzag(cr);
      stroke_black(cr, 0.0774);
      break;
    case TOOL_ARROW:
      arrow(cr);
      break;
    case TOOL_SYMBOL:
      stamp(cr);
      break;
    case TOOL_CLOSED_FREEHAND:
      closed_outline(cr);
      fill_and_outline(cr, kLightFace, 0.06);
      draw_pen(cr);
      break;
    case TOOL_POLYGON:
      polygon(cr,
              {{0.18, 0.32}, {0.52, 0.1}, {0.86, 0.34}, {0.76, 0.74}, {0.46, 0.86}, {0.1, 0.6}});
      fill_and_outline(cr, kLightFace, 0.06);
      break;
    case TOOL_ELLIPSE:
      cairo_arc(cr, 0.5, 0.5, 0.46, 0, 2 * M_PI);
      fill_and_outline(cr, kLightFace, 0.06);
      break;
    case TOOL_RECTANGLE:
      cairo_rectangle(cr, 0.1, 0.1, 0.8, 0.8);
      fill_and_outline(cr, kLightFace, 0.06);
      break;
    case TOOL_REMARK_CODES:
      polygon(cr, {{0.5, 0.0668}, {0.9732, 0.8864}, {0.0268, 0.8864}});
      fill_and_outline(cr, 0xFFFF40, 0.0536);
      cairo_move_to(cr, 0.5, 0.34);
      cairo_line_to(cr, 0.5, 0.6);
      stroke_black(cr, 0.1);
      cairo_arc(cr, 0.5, 0.75, 0.055, 0, 2 * M_PI);
      cairo_fill(cr);
      break;
    case TOOL_TEXT:
      // Both rectangles go into one path and are filled together.
      cairo_rectangle(cr, 0.1, 0.1, 0.8, 0.12);
      cairo_rectangle(cr, 0.4, 0.2, 0.2, 0.7);
      chooser_set_source_colour(cr, 0x000000);
      cairo_fill(cr);
      break;
    case TOOL_HAND:
      hand(cr);
      break;
    case TOOL_ERASER:
      eraser(cr);
      break;
    case TOOL_MARK_ID:
      mark_id(cr);
      break;
    default:
      break;
  }
}
