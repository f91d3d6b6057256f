#include "core/cairo_helpers.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/error.h"
#include "core/raii.h"

namespace {

class CairoHelpers : public ::testing::Test {
 protected:
  void SetUp() override { vel_error_clear(); }
};

// An RGB24 target of w x h pixels, cleared to white.
struct Target {
  Target(int w, int h)
      : surface(vel_gfx_create_image_surface(CAIRO_FORMAT_RGB24, w, h)),
        cr(vel_gfx_create_drawing_context(surface.get())) {
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
  }
  uint32_t at(int x, int y) {
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    int stride = cairo_image_surface_get_stride(surface.get());
    return reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
  }
  VelCairoSurfacePtr surface;
  VelCairoPtr cr;
};

TEST_F(CairoHelpers, BadStatusBecomesNullWithTheErrorText) {
  EXPECT_EQ(vel_gfx_create_image_surface(CAIRO_FORMAT_ARGB32, 40000, 10), nullptr);
  EXPECT_STREQ(vel_error_get(), "An internal error in the graphics subsystem occurred.");

  vel_error_clear();
  unsigned char data[16];
  // A stride too small for the width.
  EXPECT_EQ(vel_gfx_create_image_surface_for_data(CAIRO_FORMAT_RGB24, 4, 1, data, 4), nullptr);
  EXPECT_STREQ(vel_error_get(), "An internal error in the graphics subsystem occurred.");

  cairo_surface_t* bad = cairo_image_surface_create(CAIRO_FORMAT_RGB24, -1, 1);
  EXPECT_EQ(vel_gfx_assert_surface_is_good(bad), nullptr);

  VelCairoSurfacePtr good(vel_gfx_create_image_surface(CAIRO_FORMAT_RGB24, 2, 2));
  ASSERT_TRUE(good);
  EXPECT_EQ(vel_gfx_assert_surface_is_good(cairo_surface_reference(good.get())), good.get());
  cairo_surface_destroy(good.get());
  VelCairoSurfacePtr similar(
      vel_gfx_create_similar_surface(good.get(), CAIRO_CONTENT_COLOR_ALPHA, 3, 3));
  EXPECT_TRUE(similar);
  VelCairoPatternPtr solid(vel_gfx_create_pattern_for_rgba(0.5, 0, 0, 1));
  EXPECT_TRUE(solid);

  // Null is accepted by every release function.
  vel_gfx_destroy_surface(nullptr);
  vel_gfx_destroy_pattern(nullptr);
  vel_gfx_destroy_drawing_context(nullptr);
  vel_gfx_destroy_font_options(nullptr);
  vel_gfx_free_font_face(nullptr);
  vel_gfx_free_font_description(nullptr);
}

TEST_F(CairoHelpers, SurfaceTakesOverPixelsAndMimeData) {
  auto* pixels = static_cast<unsigned char*>(g_malloc0(4 * 4 * 4));
  cairo_surface_t* s = vel_gfx_create_image_surface_for_data_and_take_ownership(CAIRO_FORMAT_RGB24,
                                                                                4, 4, pixels, 16);
  ASSERT_NE(s, nullptr) << vel_error_get();
  EXPECT_EQ(cairo_image_surface_get_data(s), pixels);

  auto* jpeg = static_cast<unsigned char*>(g_memdup2("\xFF\xD8\xFF\xD9", 4));
  ASSERT_TRUE(vel_gfx_set_surface_mime_data_and_take_ownership(s, CAIRO_MIME_TYPE_JPEG, jpeg, 4));
  const unsigned char* attached = nullptr;
  unsigned long length = 0;
  cairo_surface_get_mime_data(s, CAIRO_MIME_TYPE_JPEG, &attached, &length);
  EXPECT_EQ(attached, jpeg);
  EXPECT_EQ(length, 4u);
  // The sanitizer run shows that destroying frees both blocks exactly once.
  vel_gfx_destroy_surface(s);
}

TEST_F(CairoHelpers, FileWriteFuncReportsShortWrites) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  const unsigned char bytes[] = "abc";
  EXPECT_EQ(vel_gfx_cairo_file_write_func(f, bytes, 3), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(ftell(f), 3);
  fclose(f);

  FILE* full = fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(vel_gfx_cairo_file_write_func(full, bytes, 3), CAIRO_STATUS_WRITE_ERROR);
  fclose(full);
}

TEST_F(CairoHelpers, DrawImageTruncatesTheSourceOrigin) {
  // 16 columns; column c has blue = c * 10.
  const int w = 16, h = 5;
  std::vector<uint32_t> pixels(w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) pixels[y * w + x] = uint32_t(x * 10);
  }
  Target t(10, 10);
  ASSERT_TRUE(vel_gfx_draw_image(t.cr.get(), pixels.data(), w, h, 0, 0, 10, 10, 10.6, 0, 5, 5, 1.0))
      << vel_error_get();
  // Destination pixel x samples source x = 10.6 + (x + 0.5) / 2, between
  // pixel centres; the fractional origin must survive the truncation.
  for (int x = 0; x < 10; ++x) {
    double s = 10.6 + (x + 0.5) / 2 - 0.5;
    double expected = std::clamp(s, 0.0, 15.0) * 10;
    EXPECT_NEAR(double(t.at(x, 5) & 0xFF), expected, 2.0) << "x " << x;
  }
}

TEST_F(CairoHelpers, DrawImageNeverReadsOutsideTheBuffer) {
  // A 4 x 4 image inside a larger block whose other pixels are green: any
  // green in the output was read from beyond the image's rows.
  const int w = 4, h = 4;
  std::vector<uint32_t> block(w * (h + 8), 0x00FF00);
  uint32_t* image = block.data() + w * 4;
  for (int i = 0; i < w * h; ++i) image[i] = 0xFF0000;
  struct Case {
    double sx, sy, sw, sh;
  };
  const Case cases[] = {
      {2, 2, 10, 10},      // runs past the right and bottom edges
      {-3, -3, 6, 6},      // starts before the first pixel
      {-20, -20, 8, 8},    // wholly before the image
      {10.5, 1, 3, 30.2},  // wholly right of it
  };
  for (const Case& c : cases) {
    Target t(20, 20);
    ASSERT_TRUE(
        vel_gfx_draw_image(t.cr.get(), image, w, h, 0, 0, 20, 20, c.sx, c.sy, c.sw, c.sh, 1.0))
        << vel_error_get();
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) ASSERT_EQ(t.at(x, y), 0xFF0000u) << c.sx << " " << x << "," << y;
    }
  }
}

TEST_F(CairoHelpers, DrawImageWithAlphaRestoresClipAndLeavesBlack) {
  const uint32_t pixels[4] = {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF};
  Target t(10, 10);
  cairo_rectangle(t.cr.get(), 0, 0, 6, 10);
  cairo_clip(t.cr.get());
  cairo_set_source_rgb(t.cr.get(), 0, 1, 0);
  ASSERT_TRUE(vel_gfx_draw_image(t.cr.get(), pixels, 2, 2, 2, 2, 6, 6, 0, 0, 2, 2, 0.5));

  double x1, y1, x2, y2;
  cairo_clip_extents(t.cr.get(), &x1, &y1, &x2, &y2);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(y1, 0);
  EXPECT_EQ(x2, 6);
  EXPECT_EQ(y2, 10);
  double r, g, b, a;
  ASSERT_EQ(cairo_pattern_get_rgba(cairo_get_source(t.cr.get()), &r, &g, &b, &a),
            CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(r + g + b, 0);
  EXPECT_EQ(a, 1);
  EXPECT_FALSE(cairo_has_current_point(t.cr.get()));

  // Half blue over white inside the rectangle and the clip, white elsewhere.
  uint32_t inside = t.at(3, 3);
  EXPECT_NEAR(double(inside >> 16), 128, 2);
  EXPECT_EQ(inside & 0xFF, 0xFFu);
  EXPECT_EQ(t.at(7, 3), 0xFFFFFFu);  // outside the clip
  EXPECT_EQ(t.at(3, 9), 0xFFFFFFu);  // outside the rectangle
}

}  // namespace
