#include "toolkit/gfx_view_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/raii.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "tests/toolkit/view_image_scene.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_mark.h"
#include "toolkit/gfx_view_drawing.h"

namespace {

using vel_test::kSceneMark;
using vel_test::kScenePhoto;
using vel_test::pixel_at;
using vel_test::ViewImageScene;

constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// The largest difference of one channel.
int colour_distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    d = std::max(
        d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return d;
}

// Allowing for JPEG's rounding.
bool near_colour(uint32_t got, uint32_t want) {
  return colour_distance(got, want) <= 6;
}

// Half way to white, as the close-up veil leaves the photo.
uint32_t veiled(uint32_t colour) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = (colour >> shift) & 0xFF;
    out |= ((c + 255) / 2) << shift;
  }
  return out;
}

std::string hex(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08X", v);
  return buffer;
}

class GfxViewImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    vel_error_clear();
  }

  static void save(const VelGfxViewImage& image, const std::string& name) {
    vel_gfx_write_image_to_png_path(vel_test::screenshot_path(name), image.surface.get());
  }
};

TEST_F(GfxViewImage, FitsTheSourceIntoTheBoxKeepingItsAspect) {
  struct Case {
    const char* what;
    int image_width, image_height, bands;  // sides = frame = mount = bands / 3
    bool closeup;                          // of closeup_width x closeup_height
    int closeup_width, closeup_height;
    double box_width, box_height;
    int resolution;
    int width, height;  // of the image, margins included
    double points_per_pixel;
  } cases[] = {
      // Margin 3 at 300 dpi: 594 x 294 available; the height decides.
      {"twice as wide as high", 200, 100, 0, false, 0, 0, 144, 72, 300, 594, 300, 72.0 / 300},
      {"the same view with bands", 182, 82, 9, false, 0, 0, 144, 72, 300, 594, 300, 72.0 / 300},
      {"taller source", 100, 200, 0, false, 0, 0, 144, 72, 300, 153, 300, 72.0 / 300},
      // 594 / 4 = 148.5 rounds up to 149.
      {"wider source", 400, 100, 0, false, 0, 0, 144, 72, 300, 600, 155, 144.0 / 600},
      // Margin 1 at 120 dpi: 164.67 x 81.33 available.
      {"120 dpi", 300, 100, 0, false, 0, 0, 100, 50, 120, 167, 57, 100.0 / 167},
      {"square at 72 dpi", 100, 100, 0, false, 0, 0, 72, 72, 72, 72, 72, 1},
      // Margin 5 at 600 dpi: 73.33 available each way.
      {"close-up at 600 dpi", 400, 400, 0, true, 100, 50, 10, 10, 600, 83, 47, 10.0 / 83},
      {"square close-up in a square box", 400, 300, 0, true, 100, 100, 72, 72, 300, 300, 300,
       72.0 / 300},
      {"tall close-up in a wide box", 400, 300, 0, true, 20, 100, 144, 72, 300, 65, 300,
       72.0 / 300},
  };
  for (const Case& c : cases) {
    const int b = c.bands / 3;
    ViewImageScene scene(c.image_width, c.image_height, b, b, b);
    VelGfxViewImageConfig config = scene.config(c.box_width, c.box_height, c.resolution);
    if (c.closeup) config.closeup = scene.add_closeup(3, 10, 10, c.closeup_width, c.closeup_height);
    std::unique_ptr<VelGfxViewImage> image = vel_gfx_view_create_image(config);
    ASSERT_TRUE(image) << c.what << ": " << vel_error_get();
    EXPECT_EQ(image->width, c.width) << c.what;
    EXPECT_EQ(image->height, c.height) << c.what;
    EXPECT_DOUBLE_EQ(image->points_per_pixel, c.points_per_pixel) << c.what;
    EXPECT_EQ(cairo_image_surface_get_width(image->surface.get()), c.width) << c.what;
    EXPECT_EQ(cairo_image_surface_get_format(image->surface.get()), CAIRO_FORMAT_RGB24);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(image->pixels),
              cairo_image_surface_get_data(image->surface.get()));
    // The box's decisive side is filled exactly; the other fits inside.
    EXPECT_LE(vel_gfx_view_get_draw_width(*image), c.box_width + 1e-9) << c.what;
    EXPECT_LE(vel_gfx_view_get_draw_height(*image), c.box_height + 1e-9) << c.what;
    EXPECT_TRUE(std::fabs(vel_gfx_view_get_draw_width(*image) - c.box_width) < 1e-9 ||
                std::fabs(vel_gfx_view_get_draw_height(*image) - c.box_height) < 1e-9)
        << c.what;
  }
}

TEST_F(GfxViewImage, DrawsPhotoMarksAndVeiledCloseups) {
  ViewImageScene scene(200, 100);
  scene.add_square(1, 20, 20, 60, 60);
  scene.add_closeup(2, 120, 20, 60, 60);
  // 594 x 300 pixels, margin 3, 2.94 pixels per view pixel.
  const auto at = [](double v) { return static_cast<int>(3 + v * 2.94); };
  for (bool hide : {false, true}) {
    VelGfxViewImageConfig config = scene.config(144, 72, 300);
    config.display.hide_closeups = hide;
    std::unique_ptr<VelGfxViewImage> image = vel_gfx_view_create_image(config);
    ASSERT_TRUE(image) << vel_error_get();
    save(*image, hide ? "view_image_hide_closeups.png" : "view_image_whole_view.png");
    cairo_surface_t* s = image->surface.get();
    EXPECT_EQ(pixel_at(s, 1, 1), kBlack) << "the outline in the margin";
    EXPECT_PRED2(near_colour, pixel_at(s, at(100), at(85)), kScenePhoto);
    // The outline in the mark's colour; its fill tints the photo.
    EXPECT_PRED2(near_colour, pixel_at(s, at(20), at(40)), kSceneMark);
    EXPECT_GT(colour_distance(pixel_at(s, at(40), at(40)), kScenePhoto), 40);
    // Inside the close-up, away from its label.
    const uint32_t inside = pixel_at(s, at(125), at(75));
    if (hide) {
      EXPECT_PRED2(near_colour, inside, kScenePhoto) << hex(inside);
    } else {
      EXPECT_PRED2(near_colour, inside, veiled(kScenePhoto)) << hex(inside);
    }
    // The frame just outside it and the dark label in its middle.
    int dark = 0;
    for (int x = at(140); x < at(160); ++x) dark += (pixel_at(s, x, at(50)) & 0xFF) < 0x40;
    if (hide) {
      EXPECT_PRED2(near_colour, pixel_at(s, at(120) - 2, at(50)), kScenePhoto);
      EXPECT_EQ(dark, 0);
    } else {
      EXPECT_EQ(pixel_at(s, at(120) - 2, at(50)), kBlack);
      EXPECT_GT(dark, 0) << "no label";
    }
  }
}

TEST_F(GfxViewImage, CloseupIsMagnifiedToTheBoxWithItsLabels) {
  ViewImageScene scene(200, 100);
  scene.add_square(1, 20, 20, 60, 60);  // outside the close-up
  scene.add_square(2, 130, 30, 140, 40);
  VelCloseup* closeup = scene.add_closeup(3, 120, 20, 60, 60);
  VelGfxViewImageConfig config = scene.config(72, 72, 300);
  config.closeup = closeup;
  config.display.hide_closeups = true;
  std::unique_ptr<VelGfxViewImage> image = vel_gfx_view_create_image(config);
  ASSERT_TRUE(image) << vel_error_get();
  save(*image, "view_image_closeup.png");
  ASSERT_EQ(image->width, 300);
  // 294 pixels for 60 view pixels: 4.9 each, the origin at (588, 98).
  const auto at_x = [](double v) { return static_cast<int>(3 + v * 4.9 - 588); };
  const auto at_y = [](double v) { return static_cast<int>(3 + v * 4.9 - 98); };
  cairo_surface_t* s = image->surface.get();
  EXPECT_PRED2(near_colour, pixel_at(s, at_x(130), at_y(35)), kSceneMark);
  EXPECT_PRED2(near_colour, pixel_at(s, at_x(128), at_y(35)), kScenePhoto);
  EXPECT_PRED2(near_colour, pixel_at(s, at_x(170), at_y(70)), kScenePhoto);
  EXPECT_EQ(pixel_at(s, 1, 150), kBlack);
}

// The ink of an ID label: the bounding box of pixels unlike the photo.
int label_ink_width(cairo_surface_t* s, int x0, int y0, int x1, int y1) {
  int left = x1;
  int right = x0 - 1;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (colour_distance(pixel_at(s, x, y), kScenePhoto) > 40) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  return right - left + 1;
}

TEST_F(GfxViewImage, CloseupLabelsGrowByTheMeanOfTheViewToCloseupRatios) {
  struct Case {
    int view_width, view_height;
    double factor;
  } cases[] = {
      {1000, 1000, 4},  // four close-ups across and down
      {1000, 500, 3},   // four across, two down
  };
  for (const Case& c : cases) {
    ViewImageScene scene(c.view_width, c.view_height);
    const int cx = 625;
    const int cy = c.view_height / 2;
    VelMark* mark = objfile_fixtures::add_mark(*scene.view, 12, true, cx, cy);
    objfile_fixtures::add_mark_appearance(*scene.appearance, mark, 0x000000);
    // At 72 dpi the margin is 1: a box of 1002 points leaves 1000 pixels, so
    // both images have the label size of a 1000-pixel view before the factor.
    VelGfxViewImageConfig whole = scene.config(c.view_width + 2, c.view_height + 2, 72);
    std::unique_ptr<VelGfxViewImage> small = vel_gfx_view_create_image(whole);
    ASSERT_TRUE(small) << vel_error_get();
    ASSERT_EQ(small->width, 1002);
    VelGfxViewImageConfig magnified = scene.config(1002, 1002, 72);
    magnified.closeup = scene.add_closeup(3, cx - 125, cy - 125, 250, 250);
    magnified.display.hide_closeups = true;
    std::unique_ptr<VelGfxViewImage> large = vel_gfx_view_create_image(magnified);
    ASSERT_TRUE(large) << vel_error_get();
    save(*large, "view_image_closeup_label_" + std::to_string(c.view_height) + ".png");

    const int small_width =
        label_ink_width(small->surface.get(), cx - 124, cy - 124, cx + 126, cy + 126);
    const int large_width = label_ink_width(large->surface.get(), 1, 1, 1001, 1001);
    ASSERT_GT(small_width, 10);
    EXPECT_NEAR(static_cast<double>(large_width) / small_width, c.factor, 0.3)
        << small_width << " and " << large_width;
  }
}

// The view image against the same background over the whole photo decoded
// at full size and scaled by cairo: the mean and the largest difference of a
// channel over all pixels.
void compare_with_full_photo(const ViewImageScene& scene, const VelGfxViewImage& image,
                             int resolution, int sides, int frame, int mount, double& mean,
                             int& worst) {
  const int m = static_cast<int>(resolution / 120.0 + 0.5);
  const int iw = image.width - 2 * m;
  const int ih = image.height - 2 * m;
  const int vw = vel_view_get_width(*scene.view);
  const int vh = vel_view_get_height(*scene.view);
  int decoded_width = 0;
  int decoded_height = 0;
  VelPixelBuf photo =
      vel_image_decompress_to_pixels(*scene.view->image, &decoded_width, &decoded_height);
  ASSERT_TRUE(photo);
  VelCairoSurfacePtr expected(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height));
  VelCairoPtr cr(cairo_create(expected.get()));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  std::unique_ptr<VelGfxBackground> background =
      vel_gfx_background_init(m, m, iw, ih, 0, 0, iw, ih, vw, vh, photo.get(), sides, frame, mount,
                              VEL_BACKGROUND_STYLE_MILKY, m);
  cairo_rectangle(cr.get(), 0, 0, image.width, image.height);
  vel_gfx_background_fill(cr.get(), *background, false);
  cairo_surface_flush(expected.get());

  double total = 0;
  worst = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int d =
          colour_distance(pixel_at(image.surface.get(), x, y), pixel_at(expected.get(), x, y));
      total += d;
      worst = std::max(worst, d);
    }
  }
  mean = total / (static_cast<double>(image.width) * image.height);
}

TEST_F(GfxViewImage, ShrunkPhotoMatchesTheBackgroundsOwnScaling) {
  // Blocks of 50 pixels and a gradient, inside bands of 10, 6 and 4.
  const int w = 1200;
  const int h = 800;
  ViewImageScene scene(w, h, 10, 6, 4);
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t block = ((x / 50 + y / 50) % 2) != 0 ? 0xE0 : 0x20;
      pixels[static_cast<size_t>(y) * w + x] = block << 16 |
                                               static_cast<uint32_t>(x * 255 / w) << 8 |
                                               static_cast<uint32_t>(y * 255 / h);
    }
  }
  scene.set_photo(pixels);
  // At 300 dpi the photo (420 pixels wide there) is decoded at 1/2: where
  // the blocks' hard edges cross the JPEG's 8 x 8 grid, the smaller inverse
  // DCT puts a channel up to 11 levels from the full decode's average.
  struct Case {
    double width, height;
    int resolution;
    double mean;
    int worst;
  } cases[] = {{144, 72, 300, 1.0, 12}, {300, 300, 150, 0.25, 4}, {100, 100, 600, 0.25, 4}};
  for (const Case& c : cases) {
    VelGfxViewImageConfig config = scene.config(c.width, c.height, c.resolution);
    config.display.background_style = VEL_BACKGROUND_STYLE_MILKY;
    std::unique_ptr<VelGfxViewImage> image = vel_gfx_view_create_image(config);
    ASSERT_TRUE(image) << vel_error_get();

    double mean = 0;
    int worst = 0;
    compare_with_full_photo(scene, *image, c.resolution, 10, 6, 4, mean, worst);
    // Decoded at full size, the two filters may round a channel apart,
    // nothing more.
    EXPECT_LT(mean, c.mean) << c.resolution;
    EXPECT_LE(worst, c.worst) << c.resolution;
  }
}

// A photo shown at half its size or less is decoded at the largest DCT
// scale that covers its displayed size and averaged down from there: the
// picture stays that of the full decode averaged down, within a mean of 1
// and at most 8 levels a channel where texture meets the block grid.
TEST_F(GfxViewImage, PhotoDecodedAtAScaleKeepsThePicture) {
  const int w = 1600;
  const int h = 1200;
  ViewImageScene scene(w, h, 8, 0, 0);
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  uint32_t noise = 1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int n = static_cast<int>(noise >> 29) - 4;
      const double shade = 0.5 + 0.4 * std::sin(x * 0.004) * std::cos(y * 0.006);
      const auto channel = [&](double base) {
        return static_cast<uint32_t>(std::clamp(base * shade + n, 0.0, 255.0));
      };
      pixels[static_cast<size_t>(y) * w + x] =
          channel(220) << 16 | channel(180) << 8 | channel(140);
    }
  }
  scene.set_photo(pixels);
  // Displayed about 600, 300 and 150 pixels wide: scales 1/2, 1/4 and 1/8.
  const double widths[] = {145.4, 73.4, 37.4};
  for (double width : widths) {
    VelGfxViewImageConfig config = scene.config(width, width, 300);
    config.display.background_style = VEL_BACKGROUND_STYLE_MILKY;
    std::unique_ptr<VelGfxViewImage> image = vel_gfx_view_create_image(config);
    ASSERT_TRUE(image) << vel_error_get();
    double mean = 0;
    int worst = 0;
    compare_with_full_photo(scene, *image, 300, 8, 0, 0, mean, worst);
    EXPECT_LT(mean, 1.0) << image->width;
    EXPECT_LE(worst, 8) << image->width;
  }
}

// The scale read from the geometry alone is the one the drawing decodes at,
// so that photos decoded ahead at it are the ones the drawing takes; the
// drawing takes the caller's decode when it has one.
TEST_F(GfxViewImage, PhotoScaleIsTheOneTheDrawingDecodesAt) {
  ViewImageScene scene(1600, 1200, 8, 0, 0);
  struct Case {
    const char* what;
    double width;
    VelBackgroundStyle style;
    std::optional<int> scale;
  } cases[] = {
      {"shown at about 600 pixels", 145.4, VEL_BACKGROUND_STYLE_NORMAL, 2},
      {"at about 300", 73.4, VEL_BACKGROUND_STYLE_MILKY, 4},
      {"at about 150", 37.4, VEL_BACKGROUND_STYLE_NORMAL, 8},
      {"larger than the photo", 500, VEL_BACKGROUND_STYLE_NORMAL, 1},
      {"white, no photo", 145.4, VEL_BACKGROUND_STYLE_WHITE, std::nullopt},
      {"a box too small", 0.5, VEL_BACKGROUND_STYLE_NORMAL, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VelGfxViewImageConfig config = scene.config(c.width, c.width, 300);
    config.display.background_style = c.style;
    vel_error_set("earlier");
    EXPECT_EQ(vel_gfx_view_photo_scale(vel_gfx_view_image_drawing_options(config)), c.scale);
    EXPECT_STREQ(vel_error_get(), "earlier");
    std::vector<int> asked;
    config.decode_photo = [&asked](VelImage& image, int denom) {
      asked.push_back(denom);
      return vel_image_decompress_scaled(image, denom);
    };
    std::unique_ptr<VelGfxViewImage> image = vel_gfx_view_create_image(config);
    EXPECT_EQ(static_cast<bool>(image), c.width > 1) << vel_error_get();
    EXPECT_EQ(asked, c.scale ? std::vector<int>{*c.scale} : std::vector<int>{});
  }
  VelGfxViewImageConfig config = scene.config(145.4, 145.4, 300);
  config.decode_photo = [](VelImage&, int) {
    vel_error_set("Decoded elsewhere and failed.");
    return VelPixelBuf();
  };
  EXPECT_FALSE(vel_gfx_view_create_image(config));
  EXPECT_STREQ(vel_error_get(), "Decoded elsewhere and failed.");
}

TEST_F(GfxViewImage, WhiteStyleNeverDecodesThePhoto) {
  ViewImageScene scene(200, 100);
  scene.add_square(1, 20, 20, 60, 60);
  scene.break_photo();

  VelGfxViewImageConfig config = scene.config(144, 72, 300);
  EXPECT_FALSE(vel_gfx_view_create_image(config));
  EXPECT_NE(std::string(vel_error_get()).find("JPEG"), std::string::npos) << vel_error_get();

  config.display.background_style = VEL_BACKGROUND_STYLE_WHITE;
  std::unique_ptr<VelGfxViewImage> image = vel_gfx_view_create_image(config);
  ASSERT_TRUE(image) << vel_error_get();
  cairo_surface_t* s = image->surface.get();
  EXPECT_EQ(pixel_at(s, 300, 250), kWhite);
  EXPECT_PRED2(near_colour, pixel_at(s, 61, 120), kSceneMark);
}

TEST_F(GfxViewImage, PhotoOfAnotherSizeIsRefused) {
  ViewImageScene scene(200, 100);
  // The file claims a larger photo than its JPEG holds: the background would
  // read rows past the decoded pixels.
  scene.view->image->width = 210;
  EXPECT_FALSE(vel_gfx_view_create_image(scene.config(144, 72, 300)));
  EXPECT_STREQ(vel_error_get(), "Incompatible JPEG data.");
}

TEST_F(GfxViewImage, DegenerateInputsFailBeforeAnythingIsAllocated) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double box_width, box_height;
    int resolution;
    int closeup_width, closeup_height;  // -1: the whole view
    const char* error;
  } cases[] = {
      {"close-up of width 0", 144, 72, 300, 0, 40, "The close-up has no area to draw."},
      {"close-up of height 0", 144, 72, 300, 40, 0, "The close-up has no area to draw."},
      {"negative close-up", 144, 72, 300, -5, 40, "The close-up has no area to draw."},
      {"height 0", 144, 0, 300, -1, -1, "View image area too small."},
      {"width 0", 0, 72, 300, -1, -1, "View image area too small."},
      {"box within the margins", 1.4, 1.4, 300, -1, -1, "View image area too small."},
      {"box of exactly the margins", 1.44, 72, 300, -1, -1, "View image area too small."},
      {"negative box", -144, -72, 300, -1, -1, "View image area too small."},
      {"NaN width", nan, 72, 300, -1, -1, "View image area too small."},
      {"NaN height", 144, nan, 300, -1, -1, "View image area too small."},
      {"infinite box", inf, inf, 300, -1, -1, "View image area too large."},
      {"enormous box", 1e6, 1e6, 300, -1, -1, "View image area too large."},
      {"enormous resolution", 144, 72, 2000000000, -1, -1, "View image area too large."},
      // 1000 x 1: the height rounds to no pixel at all.
      {"sliver of a close-up", 72, 72, 72, 1000, 1, "View image area too small."},
      {"resolution 0", 144, 72, 0, -1, -1, "View image resolution 0 out of range."},
      {"negative resolution", 144, 72, -300, -1, -1, "View image resolution -300 out of range."},
  };
  for (const Case& c : cases) {
    ViewImageScene scene(2000, 100);
    VelGfxViewImageConfig config = scene.config(c.box_width, c.box_height, c.resolution);
    if (c.closeup_width != -1) {
      config.closeup = scene.add_closeup(1, 0, 0, c.closeup_width, c.closeup_height);
    }
    vel_error_clear();
    EXPECT_FALSE(vel_gfx_view_create_image(config)) << c.what;
    EXPECT_STREQ(vel_error_get(), c.error) << c.what;
  }
}

TEST_F(GfxViewImage, CloseupFarOutsideAHugeMagnificationIsRefused) {
  // A one-pixel close-up at the far end of a wide view: the displayed view
  // would be larger than any device coordinate.
  ViewImageScene scene(10, 10);
  scene.view->image->width = 16000000;
  scene.view->image->height = 16000000;
  VelGfxViewImageConfig config = scene.config(7000, 7000, 300);
  config.closeup = scene.add_closeup(1, 15999999, 15999999, 1, 1);
  config.display.background_style = VEL_BACKGROUND_STYLE_WHITE;
  EXPECT_FALSE(vel_gfx_view_create_image(config));
  EXPECT_STREQ(vel_error_get(), "View image area too large.");
}

TEST_F(GfxViewImage, JpegDataIsAttachedToTheSurface) {
  ViewImageScene scene(200, 100);
  scene.add_square(1, 20, 20, 60, 60);
  std::unique_ptr<VelGfxViewImage> image = vel_gfx_view_create_image(scene.config(144, 72, 300));
  ASSERT_TRUE(image) << vel_error_get();
  unsigned long length = 1;
  EXPECT_EQ(vel_gfx_view_get_jpeg_data(*image, &length), nullptr);
  EXPECT_EQ(length, 0u);

  for (int quality : {0, 101, -1}) {
    EXPECT_FALSE(vel_gfx_view_generate_jpeg_data(*image, quality));
    EXPECT_EQ(vel_gfx_view_get_jpeg_data(*image, nullptr), nullptr);
  }
  EXPECT_STREQ(vel_error_get(), "JPEG quality -1 out of range.");

  ASSERT_TRUE(vel_gfx_view_generate_jpeg_data(*image, 95)) << vel_error_get();
  const unsigned char* data = vel_gfx_view_get_jpeg_data(*image, &length);
  ASSERT_NE(data, nullptr);
  int width = 0;
  int height = 0;
  VelPixelBuf decoded = vel_jpeg_decompress_from_memory(data, length, &width, &height);
  ASSERT_TRUE(decoded) << vel_error_get();
  EXPECT_EQ(width, 594);
  EXPECT_EQ(height, 300);
  EXPECT_PRED2(near_colour, decoded[120 * 594 + 61], kSceneMark);
  EXPECT_PRED2(near_colour, decoded[250 * 594 + 300], kScenePhoto);

  // A lower quality makes fewer bytes and replaces the data.
  ASSERT_TRUE(vel_gfx_view_generate_jpeg_data(*image, 20)) << vel_error_get();
  unsigned long smaller = 0;
  ASSERT_NE(vel_gfx_view_get_jpeg_data(*image, &smaller), nullptr);
  EXPECT_LT(smaller, length);
}

TEST_F(GfxViewImage, DrawsScaledToPointsAtItsPlace) {
  ViewImageScene scene(200, 100);
  scene.add_square(1, 20, 20, 60, 60);
  std::unique_ptr<VelGfxViewImage> image = vel_gfx_view_create_image(scene.config(144, 72, 300));
  ASSERT_TRUE(image) << vel_error_get();
  EXPECT_DOUBLE_EQ(vel_gfx_view_get_draw_width(*image), 594 * 0.24);
  EXPECT_DOUBLE_EQ(vel_gfx_view_get_draw_height(*image), 72);

  vel_test::Canvas canvas(200, 100);
  cairo_set_operator(canvas.cr.get(), CAIRO_OPERATOR_XOR);  // the drawing restores its own
  vel_gfx_view_draw_image(canvas.cr.get(), *image, 10, 20);
  EXPECT_EQ(cairo_get_operator(canvas.cr.get()), CAIRO_OPERATOR_XOR);
  EXPECT_EQ(canvas.at(5, 5), 0xFFFF00FFu) << "outside the image";
  EXPECT_EQ(canvas.at(160, 50), 0xFFFF00FFu) << "right of the image";
  // View (40, 40), inside the mark's fill, is image pixel 120: 28.8 points in.
  EXPECT_PRED2(near_colour, canvas.at(38, 48), pixel_at(image->surface.get(), 120, 120));
  EXPECT_PRED2(near_colour, canvas.at(80, 80), kScenePhoto);
}

}  // namespace
