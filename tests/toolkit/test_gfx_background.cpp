#include "toolkit/gfx_background.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/raii.h"
#include "tests/toolkit/toolkit_test_support.h"

namespace {

constexpr uint32_t kMagenta = 0xffff00ff;
constexpr uint32_t kWhite = 0xffffffff;
constexpr uint32_t kBlack = 0xff000000;

struct Canvas : vel_test::Canvas {
  using vel_test::Canvas::Canvas;
  // Fills the whole canvas through the background.
  void fill(const VelGfxBackground& bg) {
    cairo_rectangle(cr.get(), 0, 0, cairo_image_surface_get_width(surface.get()),
                    cairo_image_surface_get_height(surface.get()));
    vel_gfx_background_fill(cr.get(), bg, false);
  }
};

// A photo whose channels say where a pixel lies: red 7 x column, green 10 x row.
struct Photo {
  int width;
  int height;
  std::vector<uint32_t> pixels;
  Photo(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        pixels[static_cast<size_t>(y) * w + x] =
            (static_cast<uint32_t>(7 * x) << 16) | (static_cast<uint32_t>(10 * y) << 8) | 0x40;
      }
    }
  }
  uint32_t at(int x, int y) const {
    return 0xff000000 | pixels[static_cast<size_t>(y) * width + x];
  }
};

// View of 100 x 80 with bands 4, 3 and 2 (photo 82 x 62), shown at zoom 1
// with its corner at (10, 10) in an area larger than it.
struct Mounted {
  Photo photo{82, 62};
  std::unique_ptr<VelGfxBackground> make(VelBackgroundStyle style = VEL_BACKGROUND_STYLE_NORMAL,
                                         int origin_x = 0, int origin_y = 0) {
    return vel_gfx_background_init(10, 10, 120, 100, origin_x, origin_y, 100, 80, 100, 80,
                                   photo.pixels.data(), 4, 3, 2, style, 1);
  }
};

TEST(ViewBackground, RecordPlacesViewBandsAndPhoto) {
  struct Case {
    int displayed_width, displayed_height;
    int sides, frame, mount;  // scaled
  };
  // f is the mean of both scales; bands are truncated after adding 0.5.
  const Case cases[] = {
      {100, 80, 4, 3, 2},    {50, 40, 2, 2, 1},  // 2.5 -> 2, 1.5 -> 2, 1.0 -> 1
      {150, 80, 5, 4, 3},                        // f = 1.25: 5.5 -> 5, 4.25 -> 4, 3.0 -> 3
      {33, 27, 1, 1, 1},                         // f = 0.33375
      {400, 320, 16, 12, 8},
  };
  Photo photo(82, 62);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.displayed_width << "x" << c.displayed_height);
    auto bg = vel_gfx_background_init(10, 20, 1000, 1000, 0, 0, c.displayed_width,
                                      c.displayed_height, 100, 80, photo.pixels.data(), 4, 3, 2,
                                      VEL_BACKGROUND_STYLE_NORMAL, 1);
    EXPECT_EQ(bg->view_x, 10);
    EXPECT_EQ(bg->view_y, 20);
    EXPECT_EQ(bg->view_width, c.displayed_width);
    EXPECT_EQ(bg->view_height, c.displayed_height);
    EXPECT_EQ(bg->sides, c.sides);
    EXPECT_EQ(bg->frame, c.frame);
    EXPECT_EQ(bg->mount, c.mount);
    const int t = c.sides + c.frame + c.mount;
    EXPECT_EQ(bg->photo_x, 10 + t);
    EXPECT_EQ(bg->photo_y, 20 + t);
    EXPECT_EQ(bg->photo_width, c.displayed_width - 2 * t);
    EXPECT_EQ(bg->photo_height, c.displayed_height - 2 * t);
    // The clip is the visible part grown by the margin.
    EXPECT_EQ(bg->clip_x, 9);
    EXPECT_EQ(bg->clip_y, 19);
    EXPECT_EQ(bg->clip_width, c.displayed_width + 2);
    EXPECT_EQ(bg->clip_height, c.displayed_height + 2);
    EXPECT_TRUE(bg->photo_pattern);
  }
}

// Every mark of the mounting at zoom 1: view corner (10, 10), W 100, H 80,
// S 4, F 3, M 2, margin 1. Clip (9, 9, 102, 82).
TEST(ViewBackground, FillDrawsBandsLinesCornersAndPhoto) {
  Mounted m;
  auto bg = m.make();
  Canvas c(140, 120);
  c.fill(*bg);
  struct Probe {
    int x, y;
    uint32_t want;
    const char* what;
  };
  const Probe probes[] = {
      {11, 11, kMagenta, "top left corner square stays unpainted"},
      {12, 12, kMagenta, "corner square, inner pixel"},
      {108, 88, kMagenta, "bottom right corner square"},
      {108, 11, kMagenta, "top right corner square"},
      {11, 88, kMagenta, "bottom left corner square"},
      {9, 9, kMagenta, "outline skips the cut corner"},
      {50, 11, kWhite, "sides band, top"},
      {50, 9, kBlack, "outer outline above the sides band"},
      {50, 13, kBlack, "line between sides and frame"},
      {13, 50, kBlack, "line between sides and frame, left"},
      {11, 50, kWhite, "sides band, left"},
      {9, 50, kBlack, "outer outline, left"},
      {50, 14, kWhite, "frame band"},
      {50, 15, kWhite, "frame band"},
      {50, 16, kBlack, "line between frame and mount"},
      {16, 50, kBlack, "line between frame and mount, left"},
      {50, 17, kWhite, "mount band"},
      {50, 18, kBlack, "line between mount and photo"},
      {18, 50, kBlack, "line between mount and photo, left"},
      {19, 19, m.photo.at(0, 0), "photo's first pixel"},
      {50, 40, m.photo.at(31, 21), "photo inside"},
      {100, 80, m.photo.at(81, 61), "photo's last pixel"},
      {101, 50, kBlack, "line right of the photo"},
      {106, 50, kBlack, "line between sides and frame, right"},
      {107, 50, kWhite, "sides band, right"},
      {110, 50, kBlack, "outer outline, right"},
      {111, 50, kMagenta, "outside the clip, right"},
      {50, 86, kBlack, "line between sides and frame, bottom"},
      {50, 88, kWhite, "sides band, bottom"},
      {50, 90, kBlack, "outer outline, bottom"},
      {50, 91, kMagenta, "outside the clip, bottom"},
      {13, 13, kBlack, "lines cross at the corner square"},
      {8, 50, kMagenta, "outside the clip, left"},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(c.at(p.x, p.y), p.want) << p.what << " at " << p.x << "," << p.y;
  }
}

TEST(ViewBackground, StylesOverThePhoto) {
  struct Case {
    VelBackgroundStyle style;
    bool with_pixels;
    bool pattern;
  };
  const Case cases[] = {
      {VEL_BACKGROUND_STYLE_NORMAL, true, true},
      {VEL_BACKGROUND_STYLE_MILKY, true, true},
      {VEL_BACKGROUND_STYLE_WHITE, true, false},
      {VEL_BACKGROUND_STYLE_NORMAL, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "style " << k.style << " pixels " << k.with_pixels);
    Photo photo(82, 62);
    auto bg =
        vel_gfx_background_init(10, 10, 120, 100, 0, 0, 100, 80, 100, 80,
                                k.with_pixels ? photo.pixels.data() : nullptr, 4, 3, 2, k.style, 1);
    EXPECT_EQ(static_cast<bool>(bg->photo_pattern), k.pattern);
    Canvas c(140, 120);
    c.fill(*bg);
    const uint32_t source = photo.at(31, 21);
    const uint32_t got = c.at(50, 40);
    if (!k.pattern) {
      EXPECT_EQ(got, kWhite);
    } else if (k.style == VEL_BACKGROUND_STYLE_NORMAL) {
      EXPECT_EQ(got, source);
    } else {
      for (int shift : {0, 8, 16}) {
        const int want = (((source >> shift) & 0xff) + 255) / 2;
        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xff), want, 1) << "shift " << shift;
      }
    }
    // The bands look the same in every style.
    EXPECT_EQ(c.at(50, 11), kWhite);
    EXPECT_EQ(c.at(50, 18), kBlack);
  }
}

TEST(ViewBackground, WithoutBandsOnlyPhotoAndOutline) {
  Photo photo(100, 80);
  auto bg = vel_gfx_background_init(10, 10, 120, 100, 0, 0, 100, 80, 100, 80, photo.pixels.data(),
                                    0, 0, 0, VEL_BACKGROUND_STYLE_NORMAL, 2);
  Canvas c(140, 120);
  c.fill(*bg);
  EXPECT_EQ(c.at(10, 10), photo.at(0, 0));
  EXPECT_EQ(c.at(109, 89), photo.at(99, 79));
  for (auto [x, y] : {std::pair{8, 8}, {9, 50}, {50, 8}, {110, 50}, {111, 89}, {50, 91}}) {
    EXPECT_EQ(c.at(x, y), kBlack) << x << "," << y;
  }
  EXPECT_EQ(c.at(7, 50), kMagenta);
  EXPECT_EQ(c.at(112, 50), kMagenta);
}

// The fill keeps to the path and, when asked, leaves it in place.
TEST(ViewBackground, FillFollowsAndKeepsThePath) {
  Mounted m;
  auto bg = m.make();
  for (bool keep : {false, true}) {
    Canvas c(140, 120);
    cairo_t* cr = c.cr.get();
    // The path is given in user space under a scale.
    cairo_scale(cr, 2, 2);
    cairo_rectangle(cr, 20, 15, 10, 10);  // device (40, 30) .. (60, 50)
    vel_gfx_background_fill(cr, *bg, keep);
    EXPECT_EQ(c.at(45, 35), m.photo.at(26, 16));
    EXPECT_EQ(c.at(39, 35), kMagenta);
    EXPECT_EQ(c.at(60, 35), kMagenta);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    if (keep) {
      EXPECT_EQ(x1, 20);
      EXPECT_EQ(y2, 25);
    } else {
      EXPECT_EQ(x2 - x1, 0);
    }
    cairo_matrix_t mat;
    cairo_get_matrix(cr, &mat);
    EXPECT_EQ(mat.xx, 2);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  }
}

TEST(ViewBackground, Clips) {
  Mounted m;
  auto bg = m.make();
  struct Probe {
    int x, y;
    bool marks;
    bool closeups;
  };
  const Probe probes[] = {
      {11, 11, false, true},  // cut corner of the sides band
      {50, 11, true, true},   // sides band
      {11, 50, true, true},  {108, 88, false, true}, {10, 50, true, true},
      {9, 50, false, true},  // margin
      {50, 9, false, true},  {110, 89, false, true}, {111, 50, false, false},
      {8, 8, false, false},  {50, 40, true, true},
  };
  for (bool closeups : {false, true}) {
    Canvas c(140, 120);
    cairo_t* cr = c.cr.get();
    cairo_translate(cr, 3, 4);
    cairo_move_to(cr, 0, 0);  // a stray path does not join the clip
    cairo_line_to(cr, 130, 100);
    if (closeups) {
      vel_gfx_background_make_clip_for_closeups(cr, *bg);
    } else {
      vel_gfx_background_make_clip_for_marks(cr, *bg);
    }
    cairo_matrix_t mat;
    cairo_get_matrix(cr, &mat);
    EXPECT_EQ(mat.x0, 3);
    EXPECT_EQ(mat.y0, 4);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    for (const Probe& p : probes) {
      const bool in = closeups ? p.closeups : p.marks;
      EXPECT_EQ(c.at(p.x, p.y), in ? kBlack : kMagenta)
          << (closeups ? "close-ups " : "marks ") << p.x << "," << p.y;
    }
  }
}

// The outer outline runs along the view's edge while the cut corner lies
// inside the area, and along the area's edge once it is scrolled past.
TEST(ViewBackground, OutlineFollowsViewOrAreaEdge) {
  struct Case {
    int origin;
    uint32_t corner;  // the clip's edge beside the cut corner
  };
  const Case cases[] = {{0, kMagenta}, {3, kMagenta}, {4, kBlack}, {5, kBlack}, {30, kBlack}};
  Mounted m;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "scrolled by " << k.origin);
    auto across = m.make(VEL_BACKGROUND_STYLE_NORMAL, k.origin, 0);
    Canvas c(140, 120);
    c.fill(*across);
    EXPECT_EQ(c.at(9, 11), k.corner);
    EXPECT_EQ(c.at(9, 50), kBlack);
    auto down = m.make(VEL_BACKGROUND_STYLE_NORMAL, 0, k.origin);
    Canvas d(140, 120);
    d.fill(*down);
    EXPECT_EQ(d.at(11, 9), k.corner);
    EXPECT_EQ(d.at(50, 9), kBlack);
  }
  // With a thick margin the switch comes as soon as the line beside the cut
  // corner reaches the clip's edge; the outline then also covers the top band.
  for (auto [origin, want] : {std::pair{0, kMagenta}, {6, kBlack}}) {
    auto bg =
        vel_gfx_background_init(10, 10, 120, 100, origin, 0, 100, 80, 100, 80,
                                m.photo.pixels.data(), 4, 3, 2, VEL_BACKGROUND_STYLE_NORMAL, 3);
    Canvas c(140, 120);
    c.fill(*bg);
    EXPECT_EQ(c.at(9, 10), want) << "scrolled by " << origin;
  }
}

// At zoom 2 the photo is filtered between pixels; the red and green channels
// grow linearly with the column and row, so every shown pixel can be checked
// against where it should sample, including the edges where the spare pixels
// feed the filter.
TEST(ViewBackground, ScrollingMovesTheSourceStart) {
  struct Case {
    int area_x, area_y, area_w, area_h;
    int origin_x, origin_y;
  };
  // View 40 x 30, bands 2, 1, 1: photo 32 x 22, shown at 80 x 60 with
  // bands 4, 2, 2.
  const Case cases[] = {
      // The whole photo.
      {5, 5, 100, 80, 0, 0},
      // Left part scrolled out.
      {5, 5, 100, 80, 30, 0},
      // Top part scrolled out.
      {5, 5, 100, 80, 0, 21},
      // Cut at the far ends only: the near edges pad.
      {5, 5, 30, 20, 0, 0},
      // Cut on all four sides: spare pixels at every edge.
      {5, 5, 30, 20, 25, 17},
      // Odd distances: half-pixel starts.
      {5, 5, 31, 23, 13, 11},
      {5, 5, 100, 80, 41, 33},
  };
  Photo photo(32, 22);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "origin " << k.origin_x << "," << k.origin_y << " area "
                                    << k.area_w << "x" << k.area_h);
    auto bg = vel_gfx_background_init(k.area_x, k.area_y, k.area_w, k.area_h, k.origin_x,
                                      k.origin_y, 80, 60, 40, 30, photo.pixels.data(), 2, 1, 1,
                                      VEL_BACKGROUND_STYLE_NORMAL, 1);
    ASSERT_TRUE(bg->photo_pattern);
    const int px0 = k.area_x - k.origin_x + 8;  // uncut photo start
    const int py0 = k.area_y - k.origin_y + 8;
    EXPECT_EQ(bg->photo_x, std::max(px0, k.area_x));
    EXPECT_EQ(bg->photo_y, std::max(py0, k.area_y));
    Canvas c(120, 100);
    c.fill(*bg);
    int checked = 0;
    for (int y = bg->photo_y; y < bg->photo_y + bg->photo_height; ++y) {
      for (int x = bg->photo_x; x < bg->photo_x + bg->photo_width; ++x) {
        const double u = std::clamp((x + 0.5 - px0) / 2 - 0.5, 0.0, 31.0);
        const double v = std::clamp((y + 0.5 - py0) / 2 - 0.5, 0.0, 21.0);
        const uint32_t got = c.at(x, y);
        ASSERT_EQ(got >> 24, 0xffu) << x << "," << y;
        ASSERT_NEAR(static_cast<double>((got >> 16) & 0xff), 7 * u, 1.01) << x << "," << y;
        ASSERT_NEAR(static_cast<double>((got >> 8) & 0xff), 10 * v, 1.01) << x << "," << y;
        ++checked;
      }
    }
    EXPECT_GT(checked, 0);
    // Scrolled out on the left: the outline runs along the area's edge.
    if (k.origin_x > 4) {
      EXPECT_EQ(c.at(k.area_x - 1, k.area_y), kBlack);
    }
  }
}

// A view or displayed size of 0 has no scale: no photo, no bands, and the
// context stays usable.
TEST(ViewBackground, ZeroSizesDrawWithoutPhoto) {
  struct Case {
    int displayed_width, displayed_height, view_width, view_height;
  };
  const Case cases[] = {
      {0, 80, 100, 80}, {100, 0, 100, 80}, {100, 80, 0, 80}, {100, 80, 100, 0}, {0, 0, 0, 0}};
  Photo photo(82, 62);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.displayed_width << "x" << k.displayed_height << " of "
                                    << k.view_width << "x" << k.view_height);
    auto bg = vel_gfx_background_init(10, 10, 120, 100, 0, 0, k.displayed_width, k.displayed_height,
                                      k.view_width, k.view_height, photo.pixels.data(), 4, 3, 2,
                                      VEL_BACKGROUND_STYLE_NORMAL, 1);
    EXPECT_FALSE(bg->photo_pattern);
    Canvas c(140, 120);
    c.fill(*bg);
    vel_gfx_background_make_clip_for_marks(c.cr.get(), *bg);
    cairo_paint(c.cr.get());
    EXPECT_EQ(cairo_status(c.cr.get()), CAIRO_STATUS_SUCCESS);
  }
}

// Bands rounded up at a small display leave no room for the photo.
TEST(ViewBackground, CollapsedPhotoGetsNoPattern) {
  Photo photo(4, 4);
  auto bg = vel_gfx_background_init(10, 10, 120, 100, 0, 0, 10, 10, 100, 100, photo.pixels.data(),
                                    16, 16, 16, VEL_BACKGROUND_STYLE_NORMAL, 1);
  EXPECT_EQ(bg->sides + bg->frame + bg->mount, 6);
  EXPECT_FALSE(bg->photo_pattern);
  EXPECT_EQ(bg->photo_width, 0);
  Canvas c(140, 120);
  c.fill(*bg);
  EXPECT_EQ(cairo_status(c.cr.get()), CAIRO_STATUS_SUCCESS);
}

// The surface over the caller's pixels is finished with the record, so that
// a reference kept elsewhere never reads pixels the caller has freed.
TEST(ViewBackground, PhotoSurfaceDiesWithTheRecord) {
  Mounted m;
  auto bg = m.make();
  ASSERT_TRUE(bg->photo_pattern);
  cairo_surface_t* s = nullptr;
  ASSERT_EQ(cairo_pattern_get_surface(bg->photo_pattern.get(), &s), CAIRO_STATUS_SUCCESS);
  // No copy: the surface's first pixel is the photo's.
  EXPECT_EQ(cairo_image_surface_get_data(s),
            reinterpret_cast<unsigned char*>(m.photo.pixels.data()));
  EXPECT_EQ(cairo_image_surface_get_stride(s), 82 * 4);
  VelCairoSurfacePtr kept(cairo_surface_reference(s));
  vel_gfx_background_free(bg.release());
  // A finished surface refuses any further use.
  cairo_surface_mark_dirty(kept.get());
  EXPECT_EQ(cairo_surface_status(kept.get()), CAIRO_STATUS_SURFACE_FINISHED);
  vel_gfx_background_free(nullptr);
}

// Below zoom 1 the photo is scaled to the display once and refills copy from
// it: they must show what filtering the photo for each fill showed, wherever
// the first fill fell. At zoom 1 nothing is copied.
TEST(ViewBackground, RefillsMatchDirectDrawing) {
  struct Case {
    int area_w, area_h, origin_x, origin_y;
    int displayed_width, displayed_height;
    VelBackgroundStyle style;
    bool copied;
  };
  // View 400 x 320, bands 4, 3, 2: photo 382 x 302.
  const Case cases[] = {
      // Zoom 0.25, the whole view.
      {120, 100, 0, 0, 100, 80, VEL_BACKGROUND_STYLE_NORMAL, true},
      // Scrolled and cut on every side: the edges fade instead of padding.
      {60, 50, 20, 15, 100, 80, VEL_BACKGROUND_STYLE_NORMAL, true},
      {120, 100, 0, 0, 100, 80, VEL_BACKGROUND_STYLE_MILKY, true},
      // Shrunk more across than down.
      {120, 100, 7, 3, 150, 240, VEL_BACKGROUND_STYLE_NORMAL, true},
      {120, 100, 50, 40, 400, 320, VEL_BACKGROUND_STYLE_NORMAL, false},
  };
  // Noise, so that any change of filter or sampling position shows.
  Photo photo(382, 302);
  uint32_t seed = 12345;
  for (uint32_t& p : photo.pixels) {
    seed = seed * 1664525u + 1013904223u;
    p = seed >> 8;
  }
  auto circles = [](cairo_t* cr, int first, int count) {
    const double centres[][2] = {{30, 30}, {70, 52}};
    for (int i = first; i < first + count; ++i) {
      cairo_new_sub_path(cr);
      cairo_arc(cr, centres[i][0], centres[i][1], 13.3, 0, 2 * M_PI);
    }
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.displayed_width << "x" << k.displayed_height << " origin "
                                    << k.origin_x << "," << k.origin_y << " style " << k.style);
    auto bg = vel_gfx_background_init(0, 0, k.area_w, k.area_h, k.origin_x, k.origin_y,
                                      k.displayed_width, k.displayed_height, 400, 320,
                                      photo.pixels.data(), 4, 3, 2, k.style, 1);
    ASSERT_TRUE(bg->photo_pattern);
    // The first fill covers only one circle; the second must still be right.
    Canvas got(120, 100);
    circles(got.cr.get(), 0, 1);
    vel_gfx_background_fill(got.cr.get(), *bg, false);
    circles(got.cr.get(), 1, 1);
    vel_gfx_background_fill(got.cr.get(), *bg, false);
    EXPECT_EQ(static_cast<bool>(bg->scaled_surface), k.copied);
    if (bg->scaled_surface) {
      EXPECT_EQ(cairo_image_surface_get_width(bg->scaled_surface.get()), bg->photo_width);
      EXPECT_EQ(cairo_image_surface_get_height(bg->scaled_surface.get()), bg->photo_height);
    }

    // The photo drawn straight from the caller's pixels, with the same clips.
    Canvas want(120, 100);
    cairo_t* cr = want.cr.get();
    for (int i = 0; i < 2; ++i) {
      cairo_save(cr);
      circles(cr, i, 1);
      cairo_clip(cr);
      cairo_rectangle(cr, bg->clip_x, bg->clip_y, bg->clip_width, bg->clip_height);
      cairo_clip(cr);
      cairo_rectangle(cr, bg->photo_x, bg->photo_y, bg->photo_width, bg->photo_height);
      cairo_set_source(cr, bg->photo_pattern.get());
      cairo_fill_preserve(cr);
      if (k.style == VEL_BACKGROUND_STYLE_MILKY) {
        cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
        cairo_fill(cr);
      }
      cairo_restore(cr);
      cairo_new_path(cr);
    }

    int worst = 0;
    int shown = 0;
    for (int y = bg->photo_y; y < bg->photo_y + bg->photo_height; ++y) {
      for (int x = bg->photo_x; x < bg->photo_x + bg->photo_width; ++x) {
        const uint32_t a = got.at(x, y);
        const uint32_t b = want.at(x, y);
        for (int shift = 0; shift < 32; shift += 8) {
          const int d = std::abs(static_cast<int>((a >> shift) & 0xff) -
                                 static_cast<int>((b >> shift) & 0xff));
          worst = std::max(worst, d);
        }
        if (b != kMagenta) ++shown;
      }
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(shown, 400);
  }
}

// Print and export get the photo itself, never the copy made for the screen.
TEST(ViewBackground, VectorOutputKeepsThePhoto) {
  Photo photo(382, 302);
  auto bg = vel_gfx_background_init(0, 0, 120, 100, 0, 0, 100, 80, 400, 320, photo.pixels.data(), 4,
                                    3, 2, VEL_BACKGROUND_STYLE_NORMAL, 1);
  VelCairoSurfacePtr recording(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
  VelCairoPtr cr(cairo_create(recording.get()));
  cairo_rectangle(cr.get(), 0, 0, 120, 100);
  vel_gfx_background_fill(cr.get(), *bg, false);
  EXPECT_EQ(cairo_status(cr.get()), CAIRO_STATUS_SUCCESS);
  EXPECT_FALSE(bg->scaled_surface);
}

// The three styles side by side, and the same view scrolled, for a person to
// look at.
TEST(ViewBackground, Sampler) {
  // A smooth photo, easier on the eye than the probes' one.
  Photo photo(82, 62);
  for (int y = 0; y < 62; ++y) {
    for (int x = 0; x < 82; ++x) {
      photo.pixels[static_cast<size_t>(y) * 82 + x] = (static_cast<uint32_t>(60 + 2 * x) << 16) |
                                                      (static_cast<uint32_t>(90 + 2 * y) << 8) |
                                                      static_cast<uint32_t>(200 - x - y);
    }
  }
  Canvas c(3 * 130 + 10, 2 * 110 + 10);
  const VelBackgroundStyle styles[] = {VEL_BACKGROUND_STYLE_NORMAL, VEL_BACKGROUND_STYLE_MILKY,
                                       VEL_BACKGROUND_STYLE_WHITE};
  for (int i = 0; i < 3; ++i) {
    auto bg = vel_gfx_background_init(10 + i * 130, 10, 120, 100, 0, 0, 100, 80, 100, 80,
                                      photo.pixels.data(), 4, 3, 2, styles[i], 1);
    c.fill(*bg);
    auto scrolled = vel_gfx_background_init(10 + i * 130, 120, 110, 90, 30 + 10 * i, 20, 200, 160,
                                            100, 80, photo.pixels.data(), 4, 3, 2, styles[i], 1);
    c.fill(*scrolled);
  }
  ASSERT_EQ(cairo_status(c.cr.get()), CAIRO_STATUS_SUCCESS);
  g_mkdir_with_parents(VEL_SCREENSHOT_DIR, 0755);
  const std::string path = std::string(VEL_SCREENSHOT_DIR) + "/view_background_styles.png";
  EXPECT_EQ(cairo_surface_write_to_png(c.surface.get(), path.c_str()), CAIRO_STATUS_SUCCESS);
}

}  // namespace
