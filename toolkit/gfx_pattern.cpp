/*
 * Builds figure fill patterns as small ARGB tiles that repeat across the surface, and appends the
 * built-in symbols as paths in the unit square. vel_gfx_pattern_create checks and clamps its
 * inputs, then sizes a tile from the resolution and density. It clears the tile, paints it in the
 * colour through draw_tile and wraps it in a repeating pattern. The solid pattern skips the tile
 * and is only a translucent colour. Symbol tiles reuse vel_gfx_symbol_create_path scaled to the
 * tile, and each outline is its path grown outward, as the discs show: radius 0.25 against 0.15.
 */
#include "toolkit/gfx_pattern.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/cairo_helpers.h"
#include "core/error.h"
#include "core/raii.h"

namespace {

// Pattern numbers run from 1 to this count; 0, the "none" word, is not a pattern that can be
// created.
constexpr int kPatternCount = 11;
constexpr int kSymbolCount = 7;
// Arcs stop here rather than at 2 pi; the symbols have always been drawn so.
constexpr double kFullTurn = 6.2832;

struct Point {
  double x;
  double y;
};

// The first point starts a new sub-path with move_to, so a polygon never joins the path before it;
// close_path draws the last edge back to that point.
void add_polygon(cairo_t* cr, std::initializer_list<Point> points) {
  bool first = true;
  for (const Point& p : points) {
    if (first) {
      cairo_move_to(cr, p.x, p.y);
      first = false;
    } else {
      cairo_line_to(cr, p.x, p.y);
    }
  }
  cairo_close_path(cr);
}

// new_sub_path keeps the arc from being joined by a line to whatever point the path was at.
// close_path covers any gap the not-quite-2-pi arc end leaves.
void add_disc(cairo_t* cr, double cx, double cy, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, kFullTurn);
  cairo_close_path(cr);
}

// Whole pixels, never fewer than one, so that no tile surface is empty.
int tile_side(double size) {
  // Rounds half up, so 7.4 gives 7 and 7.5 gives 8; 0.3 gives 1, not 0.
  return std::max(1, static_cast<int>(size + 0.5));
}

cairo_pattern_t* solid_pattern(int density, uint32_t colour, double alpha) {
  // Density picks the coverage, and the caller's alpha scales it: density 1 with alpha 0.5 gives
  // an opacity of 0.2.
  static constexpr double kCover[3] = {0.2, 0.4, 0.6};
  return vel_gfx_create_pattern_for_rgba(((colour >> 16) & 0xff) / 255.0,
                                         ((colour >> 8) & 0xff) / 255.0, (colour & 0xff) / 255.0,
                                         kCover[density] * alpha);
}

// Draws one tile's content at resolution r, density d.
void draw_tile(cairo_t* cr, int pattern, int density, double r, int w, int h) {
  switch (pattern) {
    // The band between x + y = n and x + y = n + t crosses the tile diagonally. The small corner
    // triangle is the part of the band that spills past the right edge and wraps round into the
    // next tile, so repeated tiles form unbroken diagonal lines.
    case VEL_FILL_PATTERN_HATCH: {
      const double n = w;
      const double t = r / 40;
      add_polygon(cr, {{0, n}, {n, 0}, {n, t}, {t, n}});
      add_polygon(cr, {{0, 0}, {t, 0}, {0, t}});
      break;
    }
    case VEL_FILL_PATTERN_HORIZONTAL_LINES:
      // A 1-pixel-wide strip repeated across a tile of width 1 becomes one continuous line, r / 60
      // thick, at the top of every tile.
      cairo_rectangle(cr, 0, 0, 1, r / 60);
      break;
    case VEL_FILL_PATTERN_VERTICAL_LINES:
      cairo_rectangle(cr, 0, 0, r / 60, 1);
      break;
    case VEL_FILL_PATTERN_DOTS: {
      // At 300 dpi the radius is 2.5 and the disc touches the tile's top-left corner. At density 1
      // a second disc sits half a tile further down and to the right.
      const double radius = r / 120;
      add_disc(cr, radius, radius, radius);
      if (density == 1) add_disc(cr, w / 2.0 + radius, h / 2.0 + radius, radius);
      break;
    }
    default: {
      // After this scale one unit spans r / 20 pixels, so at 300 dpi a symbol is 15 pixels in a
      // 40-pixel tile.
      cairo_scale(cr, r / 20, r / 20);
      // Pattern 6 maps to symbol 1 and pattern 11 to symbol 6, so symbol 0 never fills a figure.
      const int symbol = pattern - (VEL_FILL_PATTERN_FIRST_SYMBOL - 1);
      vel_gfx_symbol_create_path(cr, symbol);
      if (density == 1) {
        // Fills the first copy first, because the translate changes the transform and the second
        // path must be added under the new one.
        cairo_fill(cr);
        // 4/3 units are r / 15 pixels, half the r / 7.5 tile that densities 0 and 1 use. The
        // second copy therefore sits at the tile's centre.
        cairo_translate(cr, 1.3333333333333333, 1.3333333333333333);
        vel_gfx_symbol_create_path(cr, symbol);
      }
      break;
    }
  }
  // One fill for every shape added above, so overlapping shapes are painted once.
  cairo_fill(cr);
}

}  // namespace

int vel_gfx_pattern_get_count() {
  return kPatternCount;
}

cairo_pattern_t* vel_gfx_pattern_create(int pattern, int density, uint32_t colour, int resolution,
                                        double alpha) {
  if (pattern < 1 || pattern > kPatternCount) {
    vel_error_set("Pattern does not exist.");
    return nullptr;
  }
  // Out-of-range densities become 0 or 2 here; solid_pattern indexes its table with this value, so
  // the clamp must come first.
  density = std::clamp(density, 0, 2);
  if (pattern == VEL_FILL_PATTERN_SOLID) return solid_pattern(density, colour, alpha);

  const double r = std::max(resolution, 1);
  // Doubles the tile count per inch with each density step, halving the spacing.
  const int k = 1 << density;
  int w = 1;
  int h = 1;
  switch (pattern) {
    case VEL_FILL_PATTERN_HATCH:
      // At 300 dpi and density 1: 300 / (5 x 2) = 30, a 30 x 30 tile.
      w = h = tile_side(r / (5 * k));
      break;
    case VEL_FILL_PATTERN_HORIZONTAL_LINES:
      // The tile stays 1 pixel wide and only its height sets the spacing; at 300 dpi and density 0
      // that is 40.
      h = tile_side(r / (7.5 * k));
      break;
    case VEL_FILL_PATTERN_VERTICAL_LINES:
      w = tile_side(r / (7.5 * k));
      break;
    case VEL_FILL_PATTERN_DOTS:
      // Densities 0 and 1 share the tile size, and density 1 adds a second dot instead. Density 2
      // halves the tile.
      w = h = tile_side(density == 2 ? r / 30 : r / 15);
      break;
    default:
      w = h = tile_side(density == 2 ? r / 15 : r / 7.5);
      break;
  }

  // Null here and below returns without an error text of its own.
  VelCairoSurfacePtr tile(vel_gfx_create_image_surface(CAIRO_FORMAT_ARGB32, w, h));
  if (!tile) return nullptr;
  VelCairoPtr cr(vel_gfx_create_drawing_context(tile.get()));
  if (!cr) return nullptr;
  // The CLEAR paint makes every pixel fully transparent before drawing, whatever the new surface
  // held. OVER then composites the shapes.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr.get());
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
  // The alpha byte is truncated, as the tile colour 0xAARRGGBB has always been.
  const int aa = std::clamp(static_cast<int>(255 * alpha), 0, 255);
  cairo_set_source_rgba(cr.get(), ((colour >> 16) & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0,
                        (colour & 0xff) / 255.0, aa / 255.0);
  draw_tile(cr.get(), pattern, density, r, w, h);
  // Destroying the context finishes its drawing before the flush, and the surface status then
  // reports any drawing failure.
  cr.reset();
  cairo_surface_flush(tile.get());
  if (cairo_surface_status(tile.get()) != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(cairo_surface_status(tile.get()));
    return nullptr;
  }

  cairo_pattern_t* result = vel_gfx_create_pattern_for_surface(tile.get());
  if (result == nullptr) return nullptr;
  // Without REPEAT the pattern would paint one tile and leave the rest of the figure empty.
  cairo_pattern_set_extend(result, CAIRO_EXTEND_REPEAT);
  return result;
}

int vel_gfx_symbol_get_count() {
  return kSymbolCount;
}

// Index 0 is reachable only by direct callers; the fill patterns use 1 to 6.
void vel_gfx_symbol_create_path(cairo_t* cr, int index) {
  switch (index) {
    case 0:
      add_disc(cr, 0.5, 0.5, 0.15);
      break;
    case 1:
      add_polygon(cr, {{0.78284, 0.07574},
                       {0.92426, 0.21716},
                       {0.6414, 0.5},
                       {0.92426, 0.78284},
                       {0.78284, 0.92426},
                       {0.5, 0.6414},
                       {0.21716, 0.92426},
                       {0.07574, 0.78284},
                       {0.3586, 0.5},
                       {0.07574, 0.21716},
                       {0.21716, 0.07574},
                       {0.5, 0.3586}});
      break;
    case 2:
      add_polygon(cr, {{0.4, 0},
                       {0.6, 0},
                       {0.6, 0.4},
                       {1, 0.4},
                       {1, 0.6},
                       {0.6, 0.6},
                       {0.6, 1},
                       {0.4, 1},
                       {0.4, 0.6},
                       {0, 0.6},
                       {0, 0.4},
                       {0.4, 0.4}});
      break;
    case 3:
      add_polygon(cr, {{0, 0.16579829631883694},
                       {0.17820120478155216, 0.075},
                       {0.5, 0.7065639756478852},
                       {0.8217987952184478, 0.075},
                       {1, 0.16579829631883694},
                       {0.6, 0.9508403599091103},
                       {0.4, 0.9508403599091103}});
      break;
    case 4:
      cairo_rectangle(cr, 0.125, 0.125, 0.75, 0.75);
      break;
    case 5:
      add_disc(cr, 0.5, 0.5, 0.41);
      break;
    case 6:
      add_polygon(cr, {{0.5, 0.03}, {1, 0.8960266281835432}, {0, 0.8960266281835432}});
      break;
    default:
      break;
  }
}

void vel_gfx_symbol_create_outline(cairo_t* cr, int index) {
  switch (index) {
    case 0:
      add_disc(cr, 0.5, 0.5, 0.25);
      break;
    case 1:
      add_polygon(cr, {{0.78284, -0.06568109650320131},
                       {1.0656810965032015, 0.21716},
                       {0.7828210965032013, 0.5},
                       {1.0656810965032015, 0.78284},
                       {0.78284, 1.0656810965032015},
                       {0.5, 0.7828210965032013},
                       {0.21716, 1.0656810965032015},
                       {-0.06568109650320131, 0.78284},
                       {0.2171789034967987, 0.5},
                       {-0.06568109650320131, 0.21716},
                       {0.21716, -0.06568109650320131},
                       {0.5, 0.2171789034967987}});
      break;
    case 2:
      add_polygon(cr, {{0.3, -0.1},
                       {0.7, -0.1},
                       {0.7, 0.3},
                       {1.1, 0.3},
                       {1.1, 0.7},
                       {0.7, 0.7},
                       {0.7, 1.1},
                       {0.3, 1.1},
                       {0.3, 0.7},
                       {-0.1, 0.7},
                       {-0.1, 0.3},
                       {0.3, 0.3}});
      break;
    case 3:
      add_polygon(cr, {{-0.13449975055019456, 0.12209684208747934},
                       {0.22190265901290976, -0.05949975055019456},
                       {0.5, 0.48629552556848854},
                       {0.7780973409870903, -0.05949975055019456},
                       {1.1344997505501946, 0.12209684208747934},
                       {0.6612802556545982, 1.0508403599091103},
                       {0.3387197443454017, 1.0508403599091103}});
      break;
    case 4:
      cairo_rectangle(cr, 0.025, 0.025, 0.95, 0.95);
      break;
    case 5:
      add_disc(cr, 0.5, 0.5, 0.51);
      break;
    case 6:
      add_polygon(cr, {{0.5, -0.17000084829457973},
                       {1.1732060602824033, 0.9960266281835432},
                       {-0.1732060602824032, 0.9960266281835432}});
      break;
    default:
      // Unlike create_path, an unknown index still yields a shape, the unit square grown by 0.1 on
      // every side.
      cairo_rectangle(cr, -0.1, -0.1, 1.2, 1.2);
      break;
  }
}
