/*
 * Draws the marks of a view with cairo: figures (rectangles, ellipses, polygons and smoothed
 * curves with optional arrow heads), centred labels, symbols, comment asterisks and close-up
 * frames. It also measures a mark's ink extents on a recording surface, offers small rectangle and
 * Pango-extent helpers, and writes surfaces as PNG. vel_gfx_draw_mark drives drawing: each figure
 * goes through vel_gfx_draw_figure, device_points and figure_path, then the label, asterisk and
 * tags go through vel_gfx_draw_view_text and vel_gfx_draw_symbol, with hit rectangles stored only
 * when asked. Line widths, dashes and arrow sizes all derive from one resolution value. Most
 * drawing calls change the context's source, line and fill settings without restoring them, so
 * callers set their colour again after each call.
 */
#include "toolkit/gfx_mark.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/cairo_helpers.h"
#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/object_file.h"
#include "core/raii.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_background.h"
#include "toolkit/gfx_pattern.h"

namespace {

// Slightly more than a full turn, so that the arc meets its start.
constexpr double kFullTurn = 6.2832;
// Alpha for transparent marks; it is used both for the solid source colour and for the fill
// pattern's opacity.
constexpr double kTransparentAlpha = 0.4;
// Extra stroke width for edited or highlighted figures; also the outline width of knobs and
// highlighted text and symbols.
constexpr double kHighlightWidth = 2.4;

// A point or direction in device space; exact equality is what curve_path uses to detect repeated
// points.
struct Vec {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Vec&) const = default;
  Vec operator+(Vec o) const { return {x + o.x, y + o.y}; }
  Vec operator-(Vec o) const { return {x - o.x, y - o.y}; }
  Vec operator*(double k) const { return {x * k, y * k}; }
  double length() const { return std::hypot(x, y); }
  // A zero vector has no direction, so it yields (0, 0) rather than dividing by zero; callers then
  // get no offset instead of NaN.
  Vec unit() const {
    const double l = length();
    return l > 0 ? Vec{x / l, y / l} : Vec{};
  }
};

// Small views measure their marks at resolutions that round to 0; every
// derived size must stay positive.
double effective_resolution(int resolution) {
  // For example, resolution 0 is treated as 1, so the line width is 1/60 rather than 0.
  return std::max(resolution, 1);
}

// Adds the figure offset, scales, then subtracts the origin; e.g. x 10, offset 5, scale 2, origin
// 4 gives (10 + 5) * 2 - 4 = 26.
std::vector<Vec> device_points(const VelFigure& figure, int origin_x, int origin_y, double scale_x,
                               double scale_y) {
  std::vector<Vec> points;
  for (const VelPoint* p : figure.points) {
    points.push_back({(p->x + figure.offset_x) * scale_x - origin_x,
                      (p->y + figure.offset_y) * scale_y - origin_y});
  }
  return points;
}

void set_colour(cairo_t* cr, uint32_t colour, bool transparent) {
  if (transparent) {
    vel_gfx_set_transparent_color_rgb(cr, colour, kTransparentAlpha);
  } else {
    vel_gfx_set_color_rgb(cr, colour);
  }
}

// True if at least one translation is non-empty; a string with no translations counts as empty.
bool has_text(const VelLangstr& text) {
  return std::any_of(text.translations.begin(), text.translations.end(),
                     [](const VelLangstrTranslation& t) { return !t.text.empty(); });
}

// A dash count of 0 turns dashing off.
void no_dash(cairo_t* cr) {
  cairo_set_dash(cr, nullptr, 0, 0);
}

// The arrow head of a curve: where its last segment ends and how the head
// sits on the last point.
struct ArrowHead {
  Vec tip;
  // Rotation in radians that arrow_head_path applies to the head's local frame, whose +y axis
  // points from the tip back along the segment.
  double angle = 0.0;
  double length = 0.0;
  // When false, the head covers the whole last segment and `end` is unset.
  bool shortened = false;  // the last segment ends at `end`
  Vec end;
};

// u points from the tip back toward c. acos(u.y) lies in [0, pi], which only fits directions with
// u.x <= 0; for u.x > 0 the full turn minus it picks the mirrored angle. Example: c (0, 0), n (0,
// 10) gives u (0, -1) and angle pi, so the base points toward c. With resolution 120 the head is
// 10 long; a 25-long segment is then cut to end 10 before n, i.e. 15 from c.
ArrowHead arrow_head(Vec c, Vec n, int resolution) {
  ArrowHead head;
  head.tip = n;
  head.length = vel_gfx_get_arrow_head_length(resolution);
  const Vec u = (c - n).unit();
  const double distance = (n - c).length();
  // Coincident points give no direction, so the angle stays 0.
  if (distance > 0) head.angle = u.x > 0 ? kFullTurn - std::acos(u.y) : std::acos(u.y);
  if (distance > head.length) {
    head.shortened = true;
    head.end = n + u * head.length;
  }
  return head;
}

// The cubic from C to N with tangents along P->N and Q->C.
void curve_segment(cairo_t* cr, Vec p, Vec c, Vec n, Vec q) {
  const double d = (n - c).length() / 3;
  Vec first = n == p ? Vec{c.y - p.y, p.x - c.x} : n - p;
  Vec second = c == q ? Vec{q.y - n.y, n.x - q.x} : c - q;
  const Vec cp1 = c + first.unit() * d;
  const Vec cp2 = n + second.unit() * d;
  cairo_curve_to(cr, cp1.x, cp1.y, cp2.x, cp2.y, n.x, n.y);
}

// Returns the arrow head when the figure carries one.
bool curve_path(cairo_t* cr, const std::vector<Vec>& pts, bool closed, bool arrow, int resolution,
                ArrowHead* head_out) {
  const size_t count = pts.size();
  Vec c = closed ? pts[count - 1] : pts[0];
  Vec p = closed ? pts[count - 2] : c;
  cairo_move_to(cr, c.x, c.y);
  bool has_head = false;
  for (size_t i = closed ? 0 : 1; i < count; ++i) {
    Vec n = pts[i];
    const bool last = i == count - 1;
    Vec q = !last ? pts[i + 1] : closed ? pts[0] : n;
    // The head is measured from the current point c, after any skipped duplicates. If the head is
    // at least as long as the last segment, the loop stops and that segment is not drawn.
    // Otherwise the segment ends at the head's base, and for an open curve the end tangent follows
    // the shortened chord.
    if (last && arrow) {
      const ArrowHead head = arrow_head(c, n, resolution);
      if (head_out != nullptr) *head_out = head;
      has_head = true;
      if (!head.shortened) break;
      n = head.end;
      if (!closed) q = n;
    }
    if (n == c) continue;
    curve_segment(cr, p, c, n, q);
    p = c;
    c = n;
  }
  if (closed) cairo_close_path(cr);
  return has_head;
}

// An isosceles triangle whose tip is the curve's last point and whose base lies one head length
// back along the segment. The base is as wide as the head is long (l/2 to each side).
void arrow_head_path(cairo_t* cr, const ArrowHead& head) {
  const double l = head.length;
  const double cs = std::cos(head.angle);
  const double sn = std::sin(head.angle);
  auto place = [&](double x, double y) {
    return Vec{head.tip.x + x * cs - y * sn, head.tip.y + x * sn + y * cs};
  };
  const Vec a = place(0, 0);
  const Vec b = place(-l / 2, l);
  const Vec d = place(l / 2, l);
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  cairo_line_to(cr, d.x, d.y);
  cairo_close_path(cr);
}

// Builds the path; the arrow head, when there is one, into `head`.
bool figure_path(cairo_t* cr, const VelFigure& figure, const std::vector<Vec>& pts, int resolution,
                 bool editing, ArrowHead* head) {
  if (pts.size() < 2) return false;
  const double x0 = std::min(pts[0].x, pts[1].x);
  const double y0 = std::min(pts[0].y, pts[1].y);
  const double w = std::fabs(pts[1].x - pts[0].x);
  const double h = std::fabs(pts[1].y - pts[0].y);
  switch (figure.kind) {
    case VEL_FIGURE_KIND_RECTANGLE:
      cairo_rectangle(cr, x0, y0, w, h);
      return false;
    case VEL_FIGURE_KIND_ELLIPSE:
      // A flat box would make k zero or divide by zero, so the degenerate ellipse becomes a
      // zero-area rectangle that still strokes as a line.
      if (w == 0 || h == 0) {
        cairo_rectangle(cr, x0, y0, w, h);
      } else {
        // The scale shapes the path only; the stroke after the restore keeps
        // line widths and dashes round.
        VelCairoSaveGuard guard(cr);
        // A circle of radius w/2 is squashed vertically by k. The centre's y is divided by k
        // because the scale multiplies it back; e.g. w 40, h 20, k 0.5 turns (y0 + 10) / 0.5 back
        // into y0 + 10.
        const double k = h / w;
        cairo_scale(cr, 1, k);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x0 + w / 2, (y0 + h / 2) / k, w / 2, 0, kFullTurn);
      }
      return false;
    case VEL_FIGURE_KIND_POLYGON:
      cairo_move_to(cr, pts[0].x, pts[0].y);
      for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
      // While editing, the polygon stays open so its closing edge is not drawn.
      if (!editing) cairo_close_path(cr);
      return false;
    default:
      return curve_path(cr, pts, figure.closed, figure.arrow, resolution, head);
  }
}

struct LabelBox {
  double left = 0.0;
  double top = 0.0;
  double width = 0.0;
  double height = 0.0;
};

// Left and top are truncated and the size is rounded up, so the rectangle covers the whole box:
// left 10.6 and width 5.2 give x 10 and width ceil(15.8 - 10) = 6. The margin adds 3 pixels on
// every side to cover outlines drawn around the item.
VelRectangle hit_rectangle_of(double left, double top, double width, double height, bool margin) {
  VelRectangle r;
  r.x = static_cast<int32_t>(left);
  r.y = static_cast<int32_t>(top);
  r.width = static_cast<int32_t>(std::ceil(left + width - r.x));
  r.height = static_cast<int32_t>(std::ceil(top + height - r.y));
  if (margin) {
    r.x -= 3;
    r.y -= 3;
    r.width += 6;
    r.height += 6;
  }
  return r;
}

// The guard restores the source and other state that the background fill changes; keep_path lets
// callers reuse the path afterwards.
void fill_with_background(cairo_t* cr, const VelGfxBackground& background, bool keep_path) {
  VelCairoSaveGuard guard(cr);
  vel_gfx_background_fill(cr, background, keep_path);
}

// The comment asterisk at its anchor, in asterisk units of size/100.
constexpr double kAsteriskFg[][2] = {
    {23.730328, 13.3789},   {35.204938, 8.300775},  {38.52525, 17.919916},  {26.318219, 20.898431},
    {35.40025, 31.298822},  {26.415875, 37.207025}, {19.286969, 24.902338}, {12.011579, 37.207025},
    {2.9295478, 31.201166}, {12.206891, 20.898431}, {0.0, 17.919916},       {3.3201728, 8.300775},
    {14.990094, 13.3789},   {14.111188, 0.0},       {24.609235, 0.0}};
// A second polygon in the same units, filled with the background behind the foreground asterisk.
constexpr double kAsteriskBg[][2] = {
    {14.11118849, -5.000006},        {10.462276067, -3.41706046083},
    {9.12290709, 0.328119},          {9.46470399, 5.523431},
    {5.31431339, 3.716791},          {1.30849652826, 3.7244076472},
    {-1.40638971, 6.669916},         {-4.72670231, 16.289056},
    {-4.38886134558, 20.3150828475}, {-1.18568663, 22.777338},
    {2.89243839, 23.771478},         {-0.78529601, 27.855463},
    {-2.02919235255, 31.8326055063}, {0.17173524, 35.371088},
    {9.25376649, 41.376947},         {13.1335748515, 42.0793352635},
    {16.31626649, 39.751947},        {19.24400049, 34.800775},
    {22.08970349, 39.712884},        {25.2666121026, 42.072942187},
    {29.16392249, 41.38476},         {38.14829749, 35.476556},
    {40.3543647535, 31.974463773},   {39.16587549, 28.00976},
    {35.49595349, 23.806634},        {39.71079749, 22.777338},
    {42.9139724097, 20.3150829423},  {43.25181349, 16.289056},
    {39.93150049, 6.669916},         {37.2022668034, 3.71729495965},
    {33.18150049, 3.72851},          {29.25962549, 5.464838},
    {29.59751649, 0.328119},         {28.2581476497, -3.41706031491},
    {24.60923549, -5.000006},        {14.11118849, -5.000006}};

template <size_t N>
void polygon_path(cairo_t* cr, const double (&vertices)[N][2], double x, double y, double k) {
  cairo_new_path(cr);
  for (size_t i = 0; i < N; ++i) {
    const double vx = x + vertices[i][0] * k;
    const double vy = y + vertices[i][1] * k;
    if (i == 0) {
      cairo_move_to(cr, vx, vy);
    } else {
      cairo_line_to(cr, vx, vy);
    }
  }
  cairo_close_path(cr);
}

// Size 20 gives k 0.2. The background shape is filled first, then the foreground in the current
// source colour.
void draw_asterisk(cairo_t* cr, double x, double y, double size,
                   const VelGfxBackground* background) {
  const double k = size / 100;
  if (background != nullptr) {
    polygon_path(cr, kAsteriskBg, x, y, k);
    fill_with_background(cr, *background, false);
  }
  polygon_path(cr, kAsteriskFg, x, y, k);
  cairo_fill(cr);
}

}  // namespace

// colour is 0xRRGGBB; e.g. 0x336699 gives 0.2, 0.4 and 0.6.
void vel_gfx_set_color_rgb(cairo_t* cr, uint32_t colour) {
  cairo_set_source_rgb(cr, ((colour >> 16) & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0,
                       (colour & 0xff) / 255.0);
}

void vel_gfx_set_transparent_color_rgb(cairo_t* cr, uint32_t colour, double alpha) {
  cairo_set_source_rgba(cr, ((colour >> 16) & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0,
                        (colour & 0xff) / 255.0, alpha);
}

void vel_gfx_set_color_argb(cairo_t* cr, uint32_t colour) {
  // The alpha comes from the top byte; 0x80 gives about 0.5.
  vel_gfx_set_transparent_color_rgb(cr, colour, ((colour >> 24) & 0xff) / 255.0);
}

double vel_gfx_get_line_width(int resolution) {
  return effective_resolution(resolution) / 60;
}
double vel_gfx_get_dash_length(int resolution) {
  return effective_resolution(resolution) / 24;
}
double vel_gfx_get_arrow_head_length(int resolution) {
  return effective_resolution(resolution) / 12;
}
int vel_gfx_get_closeup_frame_width(int resolution) {
  return static_cast<int>(effective_resolution(resolution) / 120 + 0.5);
}

// Joins, caps and width are set before the line type is handled, so a NONE line ends with width 0
// even though the join and cap are already set.
void vel_gfx_setup_line(cairo_t* cr, uint32_t line_type, int resolution) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, vel_gfx_get_line_width(resolution));
  switch (line_type) {
    case VEL_LINE_TYPE_DASHED: {
      // A dash of 0 would put the context into a lasting error.
      const double dash = vel_gfx_get_dash_length(resolution);
      if (dash > 0) {
        cairo_set_dash(cr, &dash, 1, 0);
      } else {
        no_dash(cr);
      }
      break;
    }
    case VEL_LINE_TYPE_NONE:
      cairo_set_line_width(cr, 0);
      break;
    default:
      no_dash(cr);
      break;
  }
}

// Appends the figure's path without clearing the current one and without an arrow head; the caller
// strokes or fills it.
void vel_gfx_create_figure_path(cairo_t* cr, const VelFigure& figure, int origin_x, int origin_y,
                                double scale_x, double scale_y, int resolution, bool editing) {
  figure_path(cr, figure, device_points(figure, origin_x, origin_y, scale_x, scale_y), resolution,
              editing, nullptr);
}

// Returns false, adding nothing, unless the figure is a curve with an arrow and at least two
// points.
bool vel_gfx_create_arrow_head_path(cairo_t* cr, const VelFigure& figure, int origin_x,
                                    int origin_y, double scale_x, double scale_y, int resolution) {
  if (figure.kind != VEL_FIGURE_KIND_CURVE || !figure.arrow) return false;
  const std::vector<Vec> pts = device_points(figure, origin_x, origin_y, scale_x, scale_y);
  if (pts.size() < 2) return false;
  // Points equal to the current one are skipped, so the curve always
  // reaches the last point from the one before it.
  arrow_head_path(cr, arrow_head(pts[pts.size() - 2], pts.back(), resolution));
  return true;
}

// Returns true when there are fewer than two points, since nothing is drawn. It returns false only
// when the fill pattern cannot be made, and even then it still strokes. Editing or highlighting
// replaces the pattern fill with a black and white outline that is drawn even for figures with no
// line.
bool vel_gfx_draw_figure(cairo_t* cr, const VelFigure& figure, uint32_t colour, bool transparent,
                         int origin_x, int origin_y, double scale_x, double scale_y, int resolution,
                         bool editing, bool highlighted, const VelGfxBackground* background) {
  const std::vector<Vec> pts = device_points(figure, origin_x, origin_y, scale_x, scale_y);
  if (pts.size() < 2) return true;
  bool ok = true;
  const bool marked = editing || highlighted;
  cairo_new_path(cr);
  ArrowHead head;
  const bool has_head = figure_path(cr, figure, pts, resolution, editing, &head);

  // A figure with no line still gets a solid width here, so the marked outline has a non-zero base
  // to grow from.
  const uint32_t line_type =
      figure.line_type == VEL_LINE_TYPE_NONE ? VEL_LINE_TYPE_SOLID : figure.line_type;
  vel_gfx_setup_line(cr, line_type, resolution);

  // The even-odd rule stays set on the context after this call. The background fills under the
  // pattern with the path kept, so the pattern, and later the stroke, reuse the same path.
  if (!marked && figure.pattern != 0) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    if (background != nullptr) fill_with_background(cr, *background, true);
    cairo_pattern_t* pattern =
        vel_gfx_pattern_create(static_cast<int>(figure.pattern), static_cast<int>(figure.density),
                               colour, resolution, transparent ? kTransparentAlpha : 1.0);
    if (pattern == nullptr) {
      vel_error_append("Error fetching mark pattern.");
      ok = false;
    } else {
      cairo_set_source(cr, pattern);
      cairo_fill_preserve(cr);
      cairo_pattern_destroy(pattern);
    }
    // Replaces the pattern source with the solid colour for the stroke and arrow head.
    set_colour(cr, colour, transparent);
  }

  double width = cairo_get_line_width(cr);
  if (marked) {
    width += kHighlightWidth;
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  }

  // Marked strokes go outermost first. At resolution 120 the base is 2: black butt at 4.4, black
  // round at 2.4, then white butt at 2.0. This leaves a white core the size of a normal line with
  // a 1.2-pixel black border and rounded black ends. Any dash from vel_gfx_setup_line stays in
  // effect.
  if (figure.line_type != VEL_LINE_TYPE_NONE || marked) {
    if (marked) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      cairo_stroke_preserve(cr);
      width -= 2.0;
      cairo_set_line_width(cr, width);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_stroke_preserve(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      width -= 0.4;
      cairo_set_line_width(cr, width);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    } else {
      set_colour(cr, colour, transparent);
    }
    cairo_stroke_preserve(cr);

    // The figure's path is dropped for the triangle. A marked head gets an undashed black outline
    // inside a guard, so the dash and width survive, then a white fill. An unmarked head is filled
    // in the figure's colour.
    if (has_head) {
      cairo_new_path(cr);
      arrow_head_path(cr, head);
      if (marked) {
        VelCairoSaveGuard guard(cr);
        no_dash(cr);
        cairo_set_line_width(cr, kHighlightWidth);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_stroke_preserve(cr);
      }
      if (marked) cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_fill(cr);
    }
  }

  // While a polygon is being edited, a knob marks its first point.
  if (editing && figure.kind == VEL_FIGURE_KIND_POLYGON) {
    vel_gfx_draw_knob(cr, false, pts[0].x, pts[0].y);
  }
  if (highlighted) {
    for (const Vec& p : pts) vel_gfx_draw_knob(cr, false, p.x, p.y);
  }
  // Leaves no path behind for the next drawing call.
  cairo_new_path(cr);
  return ok;
}

// The position is truncated to whole pixels. The 7x7 square runs from 3 below to 3 above that
// pixel, so it is centred on it, with a black outline and a white inside. `filled` adds a black
// 5x5 centre. Source, width and dash are left changed.
void vel_gfx_draw_knob(cairo_t* cr, bool filled, double x, double y) {
  const int xi = static_cast<int>(x);
  const int yi = static_cast<int>(y);
  cairo_new_path(cr);
  cairo_rectangle(cr, xi - 3, yi - 3, 7, 7);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, kHighlightWidth);
  no_dash(cr);
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  if (filled) {
    cairo_rectangle(cr, xi - 2, yi - 2, 5, 5);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
  }
}

// (x, y, w, h) is the inner rectangle; r grows it outward on every side, so the outer box spans x
// - r to x + w + r. Each corner is a cubic curve. The path is added to the current one as a new
// closed subpath.
void vel_gfx_rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_move_to(cr, x - r, y);
  cairo_curve_to(cr, x - r, y - r / 2, x - r / 2, y - r, x, y - r);
  cairo_line_to(cr, x + w, y - r);
  cairo_curve_to(cr, x + w + r / 2, y - r, x + w + r, y - r / 2, x + w + r, y);
  cairo_line_to(cr, x + w + r, y + h);
  cairo_curve_to(cr, x + w + r, y + h + r / 2, x + w + r / 2, y + h + r, x + w, y + h + r);
  cairo_line_to(cr, x, y + h + r);
  cairo_curve_to(cr, x - r / 2, y + h + r, x - r, y + h + r / 2, x - r, y + h);
  cairo_close_path(cr);
}

// The text is converted from Latin-1 to UTF-8 and centred on (x, y) using its ink extents; pad is
// a tenth of the font size. `frame_only` draws just the box outline. Otherwise the text is filled,
// boxed (with the glyphs cut out of a rounded box), outlined or plain, and optionally struck
// through.
void vel_gfx_draw_view_text(cairo_t* cr, const std::string& text, bool struck, bool boxed,
                            bool outlined, bool frame_only, double x, double y, double size,
                            bool highlighted, int resolution, VelRectangle* hit_rectangle,
                            const VelGfxBackground* background) {
  const std::string utf8 = vel_convert_latin1_to_utf8(text);
  cairo_font_face_t* face = vel_get_view_font_face();
  if (face != nullptr) cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, size);
  const double pad = size / 10;
  cairo_text_extents_t te;
  cairo_text_extents(cr, utf8.c_str(), &te);
  const double left = x - te.width / 2;
  const double top = y - te.height / 2;
  const double w = te.width;
  const double h = te.height;

  cairo_new_path(cr);
  if (frame_only) {
    VelCairoSaveGuard guard(cr);
    if (boxed) {
      vel_gfx_rounded_rectangle(cr, left, top, w, h, pad);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    } else {
      cairo_rectangle(cr, left, top, w, h);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    }
    no_dash(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 2.0);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
  } else {
    // The background fills the padded rounded box, so the area behind a label is covered whether
    // or not it is boxed.
    if (background != nullptr) {
      vel_gfx_rounded_rectangle(cr, left, top, w, h, pad);
      fill_with_background(cr, *background, false);
      cairo_new_path(cr);
    }
    // The strike bar runs from 41% to 59% of the text height, with its top truncated to a whole
    // pixel: top 100 and h 20 give bar_y 108 and a height of 3.6.
    const double bar_y = static_cast<int>(top + 0.41 * h);
    const double bar_height = 0.18 * h;
    auto text_path = [&] {
      // The start point is rounded so glyphs land on whole pixels.
      cairo_move_to(cr, std::floor(left - te.x_bearing + 0.5),
                    std::floor(top - te.y_bearing + 0.5));
      cairo_text_path(cr, utf8.c_str());
    };
    if (boxed) {
      VelCairoSaveGuard guard(cr);
      // Under even-odd the glyphs inside the rounded box become holes, so the text shows through
      // the filled box.
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      text_path();
      vel_gfx_rounded_rectangle(cr, left, top, w, h, pad);
      if (highlighted) {
        cairo_set_line_width(cr, kHighlightWidth);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        no_dash(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_stroke_preserve(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
      } else if (struck) {
        // The clip keeps the box minus the glyphs. The padded rectangle has the box's outer
        // bounds, and the bar inside it cancels out under even-odd. The fill therefore covers the
        // box except the glyphs and the bar.
        cairo_clip(cr);
        cairo_rectangle(cr, left, bar_y, w, bar_height);
        cairo_rectangle(cr, left - pad, top - pad, w + 2 * pad, h + 2 * pad);
        cairo_fill(cr);
      } else {
        cairo_fill(cr);
      }
    } else if (highlighted || outlined) {
      VelCairoSaveGuard guard(cr);
      text_path();
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      no_dash(cr);
      if (highlighted) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, kHighlightWidth);
      } else {
        // The outlined style draws a half-transparent white halo and then fills the text black,
        // ignoring the current colour.
        cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
        cairo_set_line_width(cr, effective_resolution(resolution) / 60);
      }
      cairo_stroke_preserve(cr);
      if (highlighted) {
        cairo_set_source_rgb(cr, 1, 1, 1);
      } else {
        cairo_set_source_rgb(cr, 0, 0, 0);
      }
      cairo_fill(cr);
    } else {
      VelCairoSaveGuard guard(cr);
      text_path();
      if (struck) {
        cairo_rectangle(cr, left, bar_y, w, bar_height);
        // Winding, so that where the bar overlaps the glyphs the two still fill instead of
        // cancelling.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      }
      cairo_fill(cr);
    }
  }

  if (hit_rectangle != nullptr) {
    // A boxed label's hit area includes the box's padding; highlight and frame outlines add the
    // 3-pixel margin.
    const double grow = boxed ? pad : 0;
    *hit_rectangle = hit_rectangle_of(left - grow, top - grow, w + 2 * grow, h + 2 * grow,
                                      highlighted || frame_only);
  }
}

void vel_gfx_draw_symbol(cairo_t* cr, int symbol, bool frame_only, bool highlighted,
                         VelRectangle* hit_rectangle, const VelGfxBackground* background, double x,
                         double y, double size) {
  // The hit rectangle is set even when size is not positive and nothing is drawn.
  const double left = x - size / 2;
  const double top = y - size / 2;
  if (size > 0) {
    VelCairoSaveGuard guard(cr);
    cairo_translate(cr, left, top);
    // Symbol paths are drawn in a unit square; each line width is divided by size so it stays in
    // device pixels. Size 20 turns 2 / 20 = 0.1 units into 2 pixels.
    cairo_scale(cr, size, size);
    if (background != nullptr) {
      cairo_new_path(cr);
      vel_gfx_symbol_create_outline(cr, symbol);
      fill_with_background(cr, *background, false);
    }
    cairo_new_path(cr);
    vel_gfx_symbol_create_path(cr, symbol);
    if (frame_only) {
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      no_dash(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_line_width(cr, 2 / size);
      cairo_stroke_preserve(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_set_line_width(cr, 1 / size);
      cairo_stroke(cr);
    } else if (highlighted) {
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      no_dash(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_line_width(cr, kHighlightWidth / size);
      cairo_stroke_preserve(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_fill(cr);
    } else {
      cairo_fill(cr);
    }
  }
  if (hit_rectangle != nullptr) {
    *hit_rectangle = hit_rectangle_of(left, top, size, size, frame_only || highlighted);
  }
}

// Both corners are rounded half-up in scaled space and the size is their difference, so close-ups
// that share an edge meet on the same pixel. For example x 10, width 5 at scale 1.5 gives x0 15,
// x1 round(22.5) = 23, width 8.
VelRectangle vel_gfx_get_closeup_rectangle(const VelCloseup& closeup, int origin_x, int origin_y,
                                           double scale_x, double scale_y) {
  auto round_half_up = [](double v) { return static_cast<int32_t>(v + 0.5); };
  const int32_t x0 = round_half_up(closeup.x * scale_x);
  const int32_t y0 = round_half_up(closeup.y * scale_y);
  const int32_t x1 = round_half_up((static_cast<double>(closeup.x) + closeup.width) * scale_x);
  const int32_t y1 = round_half_up((static_cast<double>(closeup.y) + closeup.height) * scale_y);
  return VelRectangle{x0 - origin_x, y0 - origin_y, x1 - x0, y1 - y0};
}

void vel_gfx_setup_closeup_rectangle(cairo_t* cr, const VelCloseup& closeup, int origin_x,
                                     int origin_y, double scale_x, double scale_y) {
  const VelRectangle r =
      vel_gfx_get_closeup_rectangle(closeup, origin_x, origin_y, scale_x, scale_y);
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
}

// The wash and label are clipped to the close-up inside a guard; the frame is drawn afterwards,
// outside that clip. The label is the item's id string, followed by " *" when the close-up has a
// comment and asterisks are not hidden. It is drawn outlined at the rectangle's centre. The stored
// hit rectangle is the inner rectangle, without the frame.
void vel_gfx_draw_closeup(cairo_t* cr, const VelObjectFile& file, VelCloseup& closeup,
                          bool hide_asterisk, int origin_x, int origin_y, double scale_x,
                          double scale_y, double label_size, int resolution, bool no_wash,
                          bool store_hit_rectangle) {
  const VelRectangle r =
      vel_gfx_get_closeup_rectangle(closeup, origin_x, origin_y, scale_x, scale_y);
  {
    VelCairoSaveGuard guard(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    if (!no_wash) {
      cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
      cairo_paint(cr);
    }
    std::string label =
        vel_object_file_get_item_id_string(file, static_cast<int32_t>(closeup.number));
    if (has_text(closeup.comment) && !hide_asterisk) label += " *";
    vel_gfx_draw_view_text(cr, label, false, false, true, false, r.x + r.width / 2.0,
                           r.y + r.height / 2.0, label_size, false, resolution, nullptr, nullptr);
  }
  // The frame lies outside the close-up: its inner edge is the rectangle.
  const int fw = vel_gfx_get_closeup_frame_width(resolution);
  cairo_new_path(cr);
  // Moving the path out by half the frame width makes the stroke lie outside r: with fw 2 the
  // stroke covers r.x - 2 to r.x.
  cairo_rectangle(cr, r.x - fw / 2.0, r.y - fw / 2.0, r.width + fw, r.height + fw);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
  cairo_set_line_width(cr, fw);
  no_dash(cr);
  // With a frame width of 0 the path is discarded rather than stroked.
  if (fw > 0) {
    cairo_stroke(cr);
  } else {
    cairo_new_path(cr);
  }
  if (store_hit_rectangle) closeup.hit_rectangle = r;
}

// Figures are drawn first; the first failure returns false and nothing after it is drawn. Then the
// id label, its asterisk, symbol tags, text tags and remark tags follow in that order, all at
// label_size. Inherited marks take the label position and placement from the mark itself, draw
// their labels struck through, and use the removal comment for the asterisk.
bool vel_gfx_draw_mark(cairo_t* cr, const VelObjectFile& file, VelMarkAppearance& appearance,
                       bool transparent, bool inherited, bool hide_asterisk, double scale_x,
                       double scale_y, double label_size, int origin_x, int origin_y,
                       int resolution, const VelGfxBackground* background,
                       bool store_hit_rectangles) {
  set_colour(cr, appearance.colour, transparent);
  for (const VelFigure* figure : appearance.figures) {
    if (!vel_gfx_draw_figure(cr, *figure, appearance.colour, transparent, origin_x, origin_y,
                             scale_x, scale_y, resolution, false, false, background)) {
      vel_error_append("Couldn't draw mark.");
      return false;
    }
  }
  // vel_gfx_draw_figure leaves black, white or a pattern as the source, so the mark colour is set
  // again for the labels.
  set_colour(cr, appearance.colour, transparent);

  auto device_x = [&](double x) { return x * scale_x - origin_x; };
  auto device_y = [&](double y) { return y * scale_y - origin_y; };

  VelMark* mark = appearance.mark;
  if (mark != nullptr) {
    const bool placed = inherited ? mark->id_placed : appearance.id_shown;
    const double x = inherited ? mark->id_x : appearance.id_x;
    const double y = inherited ? mark->id_y : appearance.id_y;
    if (placed) {
      VelRectangle label;
      vel_gfx_draw_view_text(cr, vel_object_file_get_item_id_string(file, mark->number), inherited,
                             true, false, false, device_x(x), device_y(y), label_size, false,
                             resolution, &label, background);
      if (store_hit_rectangles) mark->id_hit_rectangle = label;
      const bool commented =
          inherited ? has_text(mark->removal_comment) : has_text(appearance.comment);
      if (!hide_asterisk && commented) {
        // The label's hit rectangle anchors the asterisk even when it is not stored. The asterisk
        // sits a tenth of label_size right of the label and a tenth below its top.
        draw_asterisk(cr, label.x + label.width + label_size / 10, label.y + label_size / 10,
                      label_size, background);
      }
    }
  }

  for (VelSymboltag* tag : appearance.symbol_tags) {
    VelRectangle hit;
    vel_gfx_draw_symbol(cr, static_cast<int>(tag->symbol), false, false, &hit, background,
                        device_x(tag->x), device_y(tag->y), label_size);
    if (store_hit_rectangles) tag->hit_rectangle = hit;
  }
  for (VelTexttag* tag : appearance.text_tags) {
    VelRectangle hit;
    vel_gfx_draw_view_text(cr, tag->text, inherited, false, false, false, device_x(tag->x),
                           device_y(tag->y), label_size, false, resolution, &hit, background);
    if (store_hit_rectangles) tag->hit_rectangle = hit;
  }
  for (VelRemarktag* tag : appearance.remark_tags) {
    // A remark tag with no codes is skipped and keeps its previous hit rectangle.
    if (tag->codes.empty()) continue;
    std::string codes;
    bool first = true;
    for (const VelRemarktagCode* code : tag->codes) {
      if (!first) codes += ',';
      // Codes are joined with commas and no spaces, e.g. "A,B".
      codes += code->code;
      first = false;
    }
    VelRectangle hit;
    vel_gfx_draw_view_text(cr, codes, inherited, false, false, false, device_x(tag->x),
                           device_y(tag->y), label_size, false, resolution, &hit, background);
    if (store_hit_rectangles) tag->hit_rectangle = hit;
  }
  return true;
}

// Draws the mark at scale 1 and origin 0 onto a recording surface, which is bounded to the view
// size if `bounded` is set. The font size comes from the view size, and the resolution is a fifth
// of the larger side: a 1000x800 view gives 200. No background is drawn and no hit rectangles are
// stored. The result is the recorded ink extents, not the layout extents.
bool vel_gfx_get_approximate_mark_extents(const VelObjectFile& file, const VelView& view,
                                          VelMarkAppearance& appearance, bool bounded,
                                          VelDoubleRectangle& extents) {
  const int width = vel_view_get_width(view);
  const int height = vel_view_get_height(view);
  const cairo_rectangle_t bounds{0, 0, static_cast<double>(width), static_cast<double>(height)};
  VelCairoSurfacePtr surface(vel_gfx_assert_surface_is_good(
      cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, bounded ? &bounds : nullptr)));
  if (!surface) return false;
  VelCairoPtr cr(vel_gfx_create_drawing_context(surface.get()));
  if (!cr) return false;
  if (!vel_gfx_draw_mark(cr.get(), file, appearance, false, false, false, 1, 1,
                         vel_object_file_get_view_font_size(file, width, height), 0, 0,
                         std::max(width, height) / 5, nullptr, false)) {
    return false;
  }
  const cairo_status_t status = cairo_status(cr.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(status);
    return false;
  }
  // The context is released before the surface is flushed and measured, so all drawing has reached
  // the recording.
  cr.reset();
  cairo_surface_flush(surface.get());
  cairo_recording_surface_ink_extents(surface.get(), &extents.x, &extents.y, &extents.width,
                                      &extents.height);
  const cairo_status_t surface_status = cairo_surface_status(surface.get());
  if (surface_status != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(surface_status);
    return false;
  }
  return true;
}

// Pango units to pixels.
static VelDoubleRectangle pango_rectangle_in_pixels(const PangoRectangle& r) {
  return {static_cast<double>(r.x) / PANGO_SCALE, static_cast<double>(r.y) / PANGO_SCALE,
          static_cast<double>(r.width) / PANGO_SCALE, static_cast<double>(r.height) / PANGO_SCALE};
}

// Logical extents include the line spacing around the glyphs; ink extents are not asked for.
void vel_gfx_get_logical_layout_extents(VelDoubleRectangle& extents, PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  extents = pango_rectangle_in_pixels(logical);
}

void vel_gfx_get_logical_layout_line_extents(VelDoubleRectangle& extents, PangoLayoutLine* line) {
  PangoRectangle logical;
  pango_layout_line_get_extents(line, nullptr, &logical);
  extents = pango_rectangle_in_pixels(logical);
}

double vel_gfx_rectangle_area(const VelDoubleRectangle& r) {
  // Zero when either side is zero.
  if (r.width == 0 || r.height == 0) return 0;
  return r.width * r.height;
}

// Empty rectangles are not special-cased: a zero rectangle at the origin still stretches the union
// to include the origin. Example: (0, 0, 10, 10) and (5, -5, 10, 10) give (0, -5, 15, 15).
void vel_gfx_rectangle_union(const VelDoubleRectangle& a, const VelDoubleRectangle& b,
                             VelDoubleRectangle& out) {
  const double x0 = std::min(a.x, b.x);
  const double y0 = std::min(a.y, b.y);
  const double x1 = std::max(a.x + a.width, b.x + b.width);
  const double y1 = std::max(a.y + a.height, b.y + b.height);
  out = {x0, y0, x1 - x0, y1 - y0};
}

// Each of these moves one edge and keeps the opposite edge fixed; shrinking by more than the size
// leaves a negative size.
void vel_gfx_grow_rectangle_on_top(VelDoubleRectangle& r, double d) {
  r.y -= d;
  r.height += d;
}
void vel_gfx_shrink_rectangle_from_the_top(VelDoubleRectangle& r, double d) {
  r.y += d;
  r.height -= d;
}
void vel_gfx_grow_rectangle_to_the_left(VelDoubleRectangle& r, double d) {
  r.x -= d;
  r.width += d;
}
void vel_gfx_shrink_rectangle_from_the_left(VelDoubleRectangle& r, double d) {
  r.x += d;
  r.width -= d;
}

// Sets the fill rule, operator and tolerance that other calls in this module may have changed,
// such as the even-odd rule left by pattern fills.
void vel_gfx_reset_to_default_fill_style(cairo_t* cr) {
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_tolerance(cr, 0.1);
}

// Sets the stroke style this module draws with by default: no dash, butt caps and bevel joins.
void vel_gfx_reset_to_default_stroke_style(cairo_t* cr) {
  no_dash(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
  cairo_set_miter_limit(cr, 10.0);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_tolerance(cr, 0.1);
}

// Streams the PNG through the shared write callback to the already-open FILE; a cairo error is
// recorded and returns false.
bool vel_gfx_write_image_to_png_file(FILE* file, cairo_surface_t* surface) {
  const cairo_status_t status =
      cairo_surface_write_to_png_stream(surface, vel_gfx_cairo_file_write_func, file);
  if (status != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(status);
    return false;
  }
  return true;
}

// The writer is committed only after the PNG has been written without error; any earlier failure
// returns false before commit.
bool vel_gfx_write_image_to_png_path(const std::string& path, cairo_surface_t* surface) {
  VelSafeFileWriter writer;
  if (!writer.open(path)) return false;
  FILE* file = writer.file();
  if (file == nullptr) return false;
  if (!vel_gfx_write_image_to_png_file(file, surface)) return false;
  return writer.commit();
}
