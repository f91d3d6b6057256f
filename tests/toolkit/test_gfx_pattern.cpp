#include "toolkit/gfx_pattern.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/raii.h"

namespace {

struct Image {
  VelCairoSurfacePtr surface;
  VelCairoPtr cr;
};

Image make_image(int w, int h, uint32_t paint = 0xffffffff) {
  Image im;
  im.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  im.cr.reset(cairo_create(im.surface.get()));
  cairo_set_source_rgba(im.cr.get(), ((paint >> 16) & 0xff) / 255.0, ((paint >> 8) & 0xff) / 255.0,
                        (paint & 0xff) / 255.0, (paint >> 24) / 255.0);
  cairo_set_operator(im.cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(im.cr.get());
  cairo_set_operator(im.cr.get(), CAIRO_OPERATOR_OVER);
  return im;
}

uint32_t pixel(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  return *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s) + x * 4);
}

cairo_surface_t* tile_of(cairo_pattern_t* p) {
  cairo_surface_t* s = nullptr;
  if (cairo_pattern_get_surface(p, &s) != CAIRO_STATUS_SUCCESS) return nullptr;
  return s;
}

VelCairoPatternPtr make(int pattern, int density, int resolution, uint32_t colour = 0x000000,
                        double alpha = 1) {
  return VelCairoPatternPtr(vel_gfx_pattern_create(pattern, density, colour, resolution, alpha));
}

TEST(FillPattern, TileSizesFollowResolutionAndDensity) {
  struct Case {
    int pattern;
    int density;
    int resolution;
    int width;
    int height;
  };
  const Case cases[] = {
      // At 120 dpi, as the screen draws.
      {2, 0, 120, 24, 24},
      {2, 1, 120, 12, 12},
      {2, 2, 120, 6, 6},
      {3, 0, 120, 1, 16},
      {3, 1, 120, 1, 8},
      {3, 2, 120, 1, 4},
      {4, 0, 120, 16, 1},
      {4, 2, 120, 4, 1},
      {5, 0, 120, 8, 8},
      {5, 1, 120, 8, 8},
      {5, 2, 120, 4, 4},
      {6, 0, 120, 16, 16},
      {11, 1, 120, 16, 16},
      {8, 2, 120, 8, 8},
      // Rounding by adding 0.5 and truncating: 300/7.5/2 = 20, 300/5/4 = 15,
      // 100/5/4 = 5, 110/5/4 = 5.5 -> 6, 130/7.5/4 = 4.33 -> 4, 105/30 = 3.5 -> 4.
      {3, 1, 300, 1, 20},
      {2, 2, 300, 15, 15},
      {2, 2, 110, 6, 6},
      {4, 2, 130, 4, 1},
      {5, 2, 105, 4, 4},
      {10, 0, 300, 40, 40},
      // Tiny resolutions, as an extents measurement of a small view uses:
      // never a tile side of 0.
      {2, 2, 10, 1, 1},
      {5, 2, 1, 1, 1},
      {9, 2, 0, 1, 1},
      {3, 2, -40, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "pattern " << c.pattern << " density " << c.density << " at " << c.resolution);
    auto p = make(c.pattern, c.density, c.resolution);
    ASSERT_TRUE(p);
    EXPECT_EQ(cairo_pattern_get_extend(p.get()), CAIRO_EXTEND_REPEAT);
    cairo_matrix_t m;
    cairo_pattern_get_matrix(p.get(), &m);
    EXPECT_TRUE(m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == 0 && m.y0 == 0);
    cairo_surface_t* tile = tile_of(p.get());
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(cairo_image_surface_get_format(tile), CAIRO_FORMAT_ARGB32);
    EXPECT_EQ(cairo_image_surface_get_width(tile), c.width);
    EXPECT_EQ(cairo_image_surface_get_height(tile), c.height);
  }
}

// Pixels of the tiles at 120 dpi, read through the pattern painted in black
// on a white surface: '#' fully covered, '.' untouched, '+' mostly covered.
TEST(FillPattern, TilesPaintedThroughThePattern) {
  struct Probe {
    int x;
    int y;
    char want;
  };
  struct Case {
    int pattern;
    int density;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      // Hatch, 24 pixels: the corner triangle (x + y < 3) and the band
      // 24 <= x + y <= 27; the next tiles continue it.
      {2,
       0,
       {{0, 0, '#'},
        {1, 0, '#'},
        {0, 1, '#'},
        {3, 3, '.'},
        {10, 10, '.'},
        {12, 12, '#'},
        {12, 13, '#'},
        {13, 14, '.'},
        {0, 24, '#'},
        {20, 20, '.'},
        {24, 0, '#'},
        {36, 12, '#'},
        {12, 36, '#'},
        {30, 30, '.'}}},
      {2, 1, {{6, 6, '#'}, {6, 7, '#'}, {4, 4, '.'}, {12, 12, '#'}, {10, 10, '.'}}},
      // Horizontal lines 2 pixels thick every 8 pixels.
      {3, 1, {{0, 0, '#'}, {5, 1, '#'}, {0, 2, '.'}, {7, 7, '.'}, {3, 8, '#'}, {3, 9, '#'}}},
      // Vertical lines 2 pixels thick every 4 pixels.
      {4, 2, {{0, 0, '#'}, {1, 9, '#'}, {2, 0, '.'}, {3, 5, '.'}, {4, 3, '#'}, {6, 3, '.'}}},
      // Dots of radius 1 at (1, 1) every 8 pixels; density 1 adds (5, 5).
      {5, 0, {{0, 0, '+'}, {1, 1, '+'}, {2, 2, '.'}, {4, 4, '.'}, {5, 5, '.'}, {8, 8, '+'}}},
      {5, 1, {{0, 0, '+'}, {2, 2, '.'}, {4, 4, '+'}, {5, 5, '+'}, {6, 6, '.'}, {12, 12, '+'}}},
      {5, 2, {{0, 0, '+'}, {2, 2, '.'}, {4, 4, '+'}, {3, 3, '.'}}},
      // Squares of symbol 4 in units of 6 pixels: 0.75 .. 5.25, every 16
      // pixels; density 1 again 8 pixels further.
      {9,
       1,
       {{1, 1, '#'},
        {4, 4, '#'},
        {6, 6, '.'},
        {7, 2, '.'},
        {9, 9, '#'},
        {12, 12, '#'},
        {14, 14, '.'},
        {17, 1, '#'},
        {1, 17, '#'},
        {25, 25, '#'},
        {9, 1, '.'}}},
      {9, 0, {{1, 1, '#'}, {9, 9, '.'}, {17, 17, '#'}}},
      {9, 2, {{1, 1, '#'}, {6, 6, '.'}, {9, 9, '#'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " density " << c.density);
    Image im = make_image(40, 40);
    auto p = make(c.pattern, c.density, 120);
    ASSERT_TRUE(p);
    cairo_set_source(im.cr.get(), p.get());
    cairo_paint(im.cr.get());
    for (const Probe& probe : c.probes) {
      const uint32_t got = pixel(im.surface.get(), probe.x, probe.y);
      const uint32_t grey = got & 0xff;
      switch (probe.want) {
        case '#':
          EXPECT_EQ(got, 0xff000000u) << "at " << probe.x << "," << probe.y;
          break;
        case '.':
          EXPECT_EQ(got, 0xffffffffu) << "at " << probe.x << "," << probe.y;
          break;
        default:
          EXPECT_LT(grey, 0x80u) << "at " << probe.x << "," << probe.y;
          EXPECT_GT(grey, 0u) << "at " << probe.x << "," << probe.y;
          break;
      }
    }
  }
}

TEST(FillPattern, TileColourTruncatesAlpha) {
  struct Case {
    uint32_t colour;
    double alpha;
    uint32_t premultiplied;  // a covered tile pixel
  };
  const Case cases[] = {
      {0xff0000, 1.0, 0xffff0000},
      {0x00ff00, 0.5, 0x7f007f00},  // 127.5 -> 127, never rounded to 128
      {0x0000ff, 0.999, 0xfe0000fe},
      {0xffffff, 0.0, 0x00000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.colour << " alpha " << c.alpha);
    auto p = make(3, 0, 120, c.colour, c.alpha);
    ASSERT_TRUE(p);
    cairo_surface_t* tile = tile_of(p.get());
    EXPECT_EQ(pixel(tile, 0, 0), c.premultiplied);
    EXPECT_EQ(pixel(tile, 0, 5), 0u);  // cleared, not the surface's first contents
  }
}

TEST(FillPattern, SolidIsTranslucentByDensity) {
  struct Case {
    int density;
    double alpha;
    double expected;
  };
  const Case cases[] = {{0, 1, 0.2}, {1, 1, 0.4}, {2, 1, 0.6}, {2, 0.4, 0.24}, {1, 0.5, 0.2}};
  for (const Case& c : cases) {
    auto p = make(1, c.density, 120, 0x336699, c.alpha);
    ASSERT_TRUE(p);
    ASSERT_EQ(cairo_pattern_get_type(p.get()), CAIRO_PATTERN_TYPE_SOLID);
    double r = 0, g = 0, b = 0, a = 0;
    cairo_pattern_get_rgba(p.get(), &r, &g, &b, &a);
    EXPECT_DOUBLE_EQ(a, c.expected) << "density " << c.density << " alpha " << c.alpha;
    EXPECT_DOUBLE_EQ(r, 0x33 / 255.0);
    EXPECT_DOUBLE_EQ(g, 0x66 / 255.0);
    EXPECT_DOUBLE_EQ(b, 0x99 / 255.0);
  }
}

TEST(FillPattern, UnknownPatternsFail) {
  for (int pattern : {0, 12, -1, 1000}) {
    vel_error_clear();
    EXPECT_EQ(vel_gfx_pattern_create(pattern, 0, 0, 120, 1), nullptr) << pattern;
    EXPECT_STREQ(vel_error_get(), "Pattern does not exist.");
  }
  EXPECT_EQ(vel_gfx_pattern_get_count(), 11);
  EXPECT_EQ(vel_gfx_symbol_get_count(), 7);
}

// Two figures side by side, each with a pattern of its own, show the same
// pixels as one figure over both: the tiles start at the surface's origin.
TEST(FillPattern, PatternsContinueAcrossFigures) {
  for (int pattern = 2; pattern <= 11; ++pattern) {
    SCOPED_TRACE(testing::Message() << "pattern " << pattern);
    Image two = make_image(64, 48);
    Image one = make_image(64, 48);
    for (int x : {3, 29}) {  // edges that fall inside tiles
      auto p = make(pattern, 0, 120, 0x202080);
      cairo_set_source(two.cr.get(), p.get());
      cairo_rectangle(two.cr.get(), x, 5, 26, 37);
      cairo_fill(two.cr.get());
    }
    auto p = make(pattern, 0, 120, 0x202080);
    cairo_set_source(one.cr.get(), p.get());
    cairo_rectangle(one.cr.get(), 3, 5, 52, 37);
    cairo_fill(one.cr.get());
    int differing = 0;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        differing += pixel(two.surface.get(), x, y) != pixel(one.surface.get(), x, y);
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

using Points = std::vector<std::pair<double, double>>;

// The path's points, scaled back from a large user scale so that cairo's
// fixed-point storage costs no more than about 1e-6 of a unit.
constexpr double kScale = 4096;

struct ReadPath {
  std::vector<cairo_path_data_type_t> types;
  Points points;
};

template <class F>
ReadPath read_path(F add) {
  Image im = make_image(1, 1);
  cairo_scale(im.cr.get(), kScale, kScale);
  add(im.cr.get());
  cairo_path_t* path = cairo_copy_path(im.cr.get());
  ReadPath out;
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t& h = path->data[i];
    out.types.push_back(h.header.type);
    for (int k = 1; k < h.header.length; ++k) {
      out.points.emplace_back(path->data[i + k].point.x, path->data[i + k].point.y);
    }
  }
  cairo_path_destroy(path);
  return out;
}

void expect_polygon(const ReadPath& got, const Points& want) {
  ASSERT_EQ(got.types.size(), want.size() + 2);
  EXPECT_EQ(got.types.front(), CAIRO_PATH_MOVE_TO);
  for (size_t i = 1; i < want.size(); ++i) EXPECT_EQ(got.types[i], CAIRO_PATH_LINE_TO);
  EXPECT_EQ(got.types[want.size()], CAIRO_PATH_CLOSE_PATH);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got.points[i].first, want[i].first, 1e-6) << "point " << i;
    EXPECT_NEAR(got.points[i].second, want[i].second, 1e-6) << "point " << i;
  }
}

Points rectangle(double x, double y, double w, double h) {
  return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// A symbol's unit square drawn kUnit pixels wide, kMargin pixels from the
// corner, so that outlines reaching past the square stay on the surface.
constexpr int kUnit = 200;
constexpr int kMargin = 60;

Image draw_symbol(void (*add)(cairo_t*, int), int index) {
  Image im = make_image(kUnit + 2 * kMargin, kUnit + 2 * kMargin);
  cairo_translate(im.cr.get(), kMargin, kMargin);
  cairo_scale(im.cr.get(), kUnit, kUnit);
  add(im.cr.get(), index);
  cairo_set_source_rgb(im.cr.get(), 0, 0, 0);
  cairo_fill(im.cr.get());
  return im;
}

// Whether the point of the unit square came out black; fails on a pixel
// that is neither black nor white (a point too near an edge).
bool covered(cairo_surface_t* s, double u, double v) {
  const uint32_t p =
      pixel(s, kMargin + static_cast<int>(u * kUnit), kMargin + static_cast<int>(v * kUnit));
  const uint32_t red = (p >> 16) & 0xff;
  EXPECT_TRUE(red < 0x20 || red > 0xe0) << "an edge pixel at " << u << ", " << v;
  return red < 0x80;
}

// Points of each symbol, away from the edges: on the shape, in the margin
// that the outline adds around it, or clear of both.
struct SymbolProbe {
  int symbol;
  double u, v;
  bool in_shape;
  bool in_outline;
  const char* where;
};

const SymbolProbe kSymbolProbes[] = {
    {0, 0.5, 0.5, true, true, "dot: centre"},
    {0, 0.62, 0.5, true, true, "dot: inside its radius"},
    {0, 0.7, 0.5, false, true, "dot: in the outline's ring"},
    {0, 0.8, 0.5, false, false, "dot: beyond the outline"},
    {0, 0.1, 0.1, false, false, "dot: corner"},
    {1, 0.5, 0.5, true, true, "diagonal cross: centre"},
    {1, 0.2, 0.2, true, true, "diagonal cross: upper left arm"},
    {1, 0.8, 0.2, true, true, "diagonal cross: upper right arm"},
    {1, 0.2, 0.8, true, true, "diagonal cross: lower left arm"},
    {1, 0.8, 0.8, true, true, "diagonal cross: lower right arm"},
    {1, 0.5, 0.28, false, true, "diagonal cross: top notch, in the outline"},
    {1, 0.5, 0.1, false, false, "diagonal cross: top notch, clear"},
    {1, 0.1, 0.5, false, false, "diagonal cross: left notch, clear"},
    {2, 0.5, 0.5, true, true, "plus: centre"},
    {2, 0.5, 0.05, true, true, "plus: top arm"},
    {2, 0.05, 0.5, true, true, "plus: left arm"},
    {2, 0.95, 0.5, true, true, "plus: right arm"},
    {2, 0.5, 0.95, true, true, "plus: bottom arm"},
    {2, 0.35, 0.2, false, true, "plus: beside the top arm, in the outline"},
    {2, 0.5, 1.05, false, true, "plus: below the bottom arm, in the outline"},
    {2, 0.2, 0.2, false, false, "plus: between the arms"},
    {2, 0.5, 1.15, false, false, "plus: below the outline"},
    {3, 0.5, 0.9, true, true, "V: foot"},
    {3, 0.27, 0.475, true, true, "V: left arm"},
    {3, 0.73, 0.475, true, true, "V: right arm"},
    {3, 0.5, 0.6, false, true, "V: above the foot, in the outline"},
    {3, 0.5, 0.4, false, false, "V: between the arms"},
    {3, 0.05, 0.9, false, false, "V: lower left"},
    {3, 0.95, 0.9, false, false, "V: lower right"},
    {4, 0.5, 0.5, true, true, "square: centre"},
    {4, 0.15, 0.15, true, true, "square: upper left"},
    {4, 0.85, 0.85, true, true, "square: lower right"},
    {4, 0.07, 0.5, false, true, "square: left of it, in the outline"},
    {4, 0.5, 0.93, false, true, "square: below it, in the outline"},
    {4, -0.02, 0.5, false, false, "square: left of the outline"},
    {5, 0.5, 0.5, true, true, "disc: centre"},
    {5, 0.88, 0.5, true, true, "disc: inside its radius"},
    {5, 0.5, 0.04, false, true, "disc: in the outline's ring"},
    {5, 1.06, 0.5, false, false, "disc: beyond the outline"},
    {5, 0.1, 0.1, false, false, "disc: corner"},
    {6, 0.5, 0.6, true, true, "triangle: middle"},
    {6, 0.5, 0.1, true, true, "triangle: near the apex"},
    {6, 0.1, 0.85, true, true, "triangle: lower left"},
    {6, 0.9, 0.85, true, true, "triangle: lower right"},
    {6, 0.3, 0.3, false, true, "triangle: left of its side, in the outline"},
    {6, 0.5, 0.95, false, true, "triangle: below its base, in the outline"},
    {6, 0.1, 0.3, false, false, "triangle: upper left"},
    {6, 0.5, 1.05, false, false, "triangle: below the outline"},
};

TEST(Symbol, ShapesAndOutlinesCoverWhatTheyShould) {
  for (const SymbolProbe& probe : kSymbolProbes) {
    SCOPED_TRACE(probe.where);
    Image shape = draw_symbol(vel_gfx_symbol_create_path, probe.symbol);
    Image outline = draw_symbol(vel_gfx_symbol_create_outline, probe.symbol);
    EXPECT_EQ(covered(shape.surface.get(), probe.u, probe.v), probe.in_shape);
    EXPECT_EQ(covered(outline.surface.get(), probe.u, probe.v), probe.in_outline);
  }
}

// The shape grown by `by`: filled, and stroked twice as wide with the joins
// given, so that round joins grow it evenly and mitred ones reach into the
// corners as the outlines do.
Image grown_symbol(int index, double by, cairo_line_join_t join) {
  Image im = make_image(kUnit + 2 * kMargin, kUnit + 2 * kMargin);
  cairo_t* cr = im.cr.get();
  cairo_translate(cr, kMargin, kMargin);
  cairo_scale(cr, kUnit, kUnit);
  vel_gfx_symbol_create_path(cr, index);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 2 * by);
  cairo_set_line_join(cr, join);
  cairo_set_miter_limit(cr, 100);
  cairo_stroke(cr);
  return im;
}

// Pixels where `inner` is at least `level` dark and `outer` is not wholly black.
int pixels_outside(cairo_surface_t* inner, cairo_surface_t* outer, uint32_t level) {
  cairo_surface_flush(inner);
  cairo_surface_flush(outer);
  const int stride = cairo_image_surface_get_stride(inner);
  const unsigned char* inner_data = cairo_image_surface_get_data(inner);
  const unsigned char* outer_data = cairo_image_surface_get_data(outer);
  int outside = 0;
  for (int y = 0; y < kUnit + 2 * kMargin; ++y) {
    const auto* inner_row = reinterpret_cast<const uint32_t*>(inner_data + y * stride);
    const auto* outer_row = reinterpret_cast<const uint32_t*>(outer_data + y * stride);
    for (int x = 0; x < kUnit + 2 * kMargin; ++x) {
      if (((inner_row[x] >> 16) & 0xff) <= level && outer_row[x] != 0xff000000) ++outside;
    }
  }
  return outside;
}

// The outline, which clears the view behind the symbol, is the shape grown
// by a tenth of the square: it holds the shape grown evenly by a little less
// and lies within the shape grown into its corners by a little more.
TEST(Symbol, OutlineIsTheShapeGrownByATenth) {
  for (int i = 0; i < vel_gfx_symbol_get_count(); ++i) {
    SCOPED_TRACE(testing::Message() << "symbol " << i);
    Image outline = draw_symbol(vel_gfx_symbol_create_outline, i);
    Image less = grown_symbol(i, 0.09, CAIRO_LINE_JOIN_ROUND);
    Image more = grown_symbol(i, 0.11, CAIRO_LINE_JOIN_MITER);
    EXPECT_EQ(pixels_outside(less.surface.get(), outline.surface.get(), 0x00), 0);
    EXPECT_EQ(pixels_outside(outline.surface.get(), more.surface.get(), 0xfe), 0);
  }
}

TEST(Symbol, UnknownIndexes) {
  for (int i : {7, 100, -1}) {
    ReadPath shape = read_path([i](cairo_t* cr) { vel_gfx_symbol_create_path(cr, i); });
    EXPECT_TRUE(shape.types.empty()) << i;
    ReadPath outline = read_path([i](cairo_t* cr) { vel_gfx_symbol_create_outline(cr, i); });
    expect_polygon(outline, rectangle(-0.1, -0.1, 1.2, 1.2));
  }
}

// Appending to a path that already has a current point starts a new piece
// rather than joining the symbol to it.
TEST(Symbol, DiscsStartTheirOwnSubPath) {
  ReadPath got = read_path([](cairo_t* cr) {
    cairo_move_to(cr, 0, 0);
    vel_gfx_symbol_create_path(cr, 5);
  });
  ASSERT_GE(got.types.size(), 2u);
  EXPECT_EQ(got.types[0], CAIRO_PATH_MOVE_TO);
  EXPECT_NE(got.types[1], CAIRO_PATH_LINE_TO);
  EXPECT_NEAR(got.points[0].first, 0.91, 1e-6);
}

// A sampler of every pattern in every density and of every symbol with its
// outline, for a person to look at.
TEST(FillPattern, Sampler) {
  const int cell = 72;
  Image im = make_image(cell * 11 + 8, cell * 4 + 8);
  cairo_t* cr = im.cr.get();
  for (int pattern = 1; pattern <= 11; ++pattern) {
    for (int density = 0; density < 3; ++density) {
      auto p = make(pattern, density, 120, 0x1040a0, 1);
      ASSERT_TRUE(p);
      const double x = 8 + (pattern - 1) * cell;
      const double y = 8 + density * cell;
      cairo_set_source(cr, p.get());
      cairo_rectangle(cr, x, y, cell - 8, cell - 8);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
  }
  for (int i = 0; i < 7; ++i) {
    cairo_save(cr);
    cairo_translate(cr, 8 + i * cell + 8, 8 + 3 * cell + 8);
    cairo_scale(cr, 48, 48);
    vel_gfx_symbol_create_outline(cr, i);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_fill(cr);
    vel_gfx_symbol_create_path(cr, i);
    cairo_set_source_rgb(cr, 0.7, 0, 0);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  ASSERT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  g_mkdir_with_parents(VEL_SCREENSHOT_DIR, 0755);
  const std::string path = std::string(VEL_SCREENSHOT_DIR) + "/fill_patterns_and_symbols.png";
  EXPECT_EQ(cairo_surface_write_to_png(im.surface.get(), path.c_str()), CAIRO_STATUS_SUCCESS);
}

}  // namespace
