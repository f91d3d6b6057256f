// The view painter: what it paints where (pixel probes on a one-colour
// photo), picking per figure kind, label placement, and the veldraw-tool
// command that paints a view from a file.
#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/raii.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "editor/editor_context.h"
#include "editor/mark_history.h"
#include "editor/view_painter.h"
#include "tests/test_support.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_mark.h"

namespace {

using vel_test::Canvas;
using vel_test::screenshot_path;

// Every pixel of the test photo gets this colour. The tests compare against photo_colour_, which
// is read back after decoding, not against this constant.
constexpr uint32_t kPhotoColour = 0x3060A0;
// With the 20-pixel border from sides, frame and mount, these give the 240 x 190 view.
constexpr int kImageWidth = 200;
constexpr int kImageHeight = 150;
// Sides 10, frame 5, mount 5: the view is 240 x 190 with the photo at (20, 20).
constexpr int kViewWidth = 240;
constexpr int kViewHeight = 190;

// A figure of the given kind whose points are added in the order listed; closed is used by the
// kinds that read it.
std::unique_ptr<VelFigure> figure(uint32_t kind,
                                  std::initializer_list<std::pair<double, double>> pts,
                                  bool closed = false) {
  auto f = vel_figure_new();
  f->kind = kind;
  f->closed = closed;
  for (const auto& [x, y] : pts) vel_figure_add_point(*f, vel_point_new(x, y));
  return f;
}

// A close-up with a number and a box in view coordinates; the probes below rely on these boxes.
std::unique_ptr<VelCloseup> closeup(uint32_t number, int x, int y, int w, int h) {
  auto c = vel_closeup_new();
  c->number = number;
  c->x = x;
  c->y = y;
  c->width = w;
  c->height = h;
  return c;
}

// A channel of a premultiplied opaque pixel; and what blending `top` at
// `alpha` over `below` gives.
int channel(uint32_t pixel, int shift) {
  return static_cast<int>((pixel >> shift) & 0xFF);
}
// Mixes each colour channel as top times alpha plus below times (1 - alpha), rounded. For example,
// a channel of 0x60 under white at 0.75 gives 255 × 0.75 + 96 × 0.25 = 215.25, which rounds to
// 215. The result is always opaque.
uint32_t blend(uint32_t below, uint32_t top, double alpha) {
  // The alpha byte starts full because every probed canvas pixel is expected to be opaque.
  uint32_t out = 0xFF000000u;
  for (int shift : {0, 8, 16}) {
    const double v = channel(top, shift) * alpha + channel(below, shift) * (1 - alpha);
    out |= static_cast<uint32_t>(std::lround(v)) << shift;
  }
  return out;
}

::testing::AssertionResult near_colour(uint32_t actual, uint32_t expected, int tolerance = 2) {
  // Every channel, alpha included, must be within the tolerance. The expected colour is made
  // opaque first, so a pixel left transparent always fails.
  for (int shift : {0, 8, 16, 24}) {
    if (std::abs(channel(actual, shift) - channel(expected | 0xFF000000u, shift)) > tolerance) {
      char text[64];
      std::snprintf(text, sizeof text, "0x%08X, expected about 0x%08X", actual,
                    expected | 0xFF000000u);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

// Builds an object file with one 200 x 150 photo and one report type. That type has one view, one
// report and the report's appearance of that view, with two marks and two close-ups in it. It also
// sets up a PainterState that points at all of them.
class ViewPainterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drawing needs the app's assets; if they fail to load, the error text is printed and the test
    // stops.
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    context_.object_file = vel_object_file_new();
    file_ = context_.object_file.get();
    file_->object_id = "OBJ-7";
    std::vector<uint32_t> pixels(kImageWidth * kImageHeight, kPhotoColour);
    size_t length = 0;
    VelGPtr<uint8_t> jpeg =
        vel_jpeg_compress_to_memory(pixels.data(), kImageWidth, kImageHeight, 95, &length);
    ASSERT_NE(jpeg, nullptr);
    // The JPEG is written to an unnamed temporary file.
    FILE* f = std::tmpfile();
    std::fwrite(jpeg.get(), 1, length, f);
    // The file is rewound so that the image reads from the JPEG's first byte, not from the end
    // where the write left it.
    std::rewind(f);
    image_ = file_->images.append(
        vel_image_new(f, static_cast<uint32_t>(length), kImageWidth, kImageHeight));

    VelLangstr name;
    // The report type's name has one translation with an empty language.
    name.translations.push_back({"", "Survey"});
    type_ = file_->report_types.append(vel_report_type_new(name));
    auto view = vel_view_new();
    view->image = image_;
    view->sides_size = 10;
    view->frame_size = 5;
    view->mount_size = 5;
    view_ = type_->views.append(std::move(view));
    report_ = type_->reports.append(vel_report_new());
    appearance_ = report_->view_appearances.append(vel_view_appearance_new(view_));

    // Mark A: a red rectangle with its label; mark B: a green line with a text tag.
    mark_a_ = add_mark(1, 0xFF0000);
    // The rectangle's left edge runs through the line_a probe at (40, 60).
    mark_a_->figures.append(figure(VEL_FIGURE_KIND_RECTANGLE, {{40, 40}, {100, 80}}));
    // The label of mark A sits at (70, 100), where HitRectanglesAreWrittenOnlyWhenAsked looks for
    // it.
    mark_a_->id_shown = true;
    mark_a_->id_x = 70;
    mark_a_->id_y = 100;
    mark_b_ = add_mark(2, 0x00C000);
    // A horizontal line through the line_b probe at (70, 140).
    mark_b_->figures.append(figure(VEL_FIGURE_KIND_CURVE, {{40, 140}, {100, 140}}));
    auto tag = vel_texttag_new();
    tag->text = "crack";
    tag->x = 70;
    tag->y = 160;
    mark_b_->text_tags.append(std::move(tag));
    // Close-up A spans (120, 40) to (180, 80), so (125, 45) is inside it and (150, 39) is one
    // pixel above its top edge. Close-up B is the same box 70 pixels lower.
    closeup_a_ = appearance_->closeups.append(closeup(5, 120, 40, 60, 40));
    closeup_b_ = appearance_->closeups.append(closeup(6, 120, 110, 60, 40));

    // Held until TearDown releases it.
    photo_ = vel_image_get_decompressed(*image_);
    ASSERT_NE(photo_, nullptr);
    // Read from a decoded pixel away from everything, because compression need not give back
    // kPhotoColour exactly. It is made opaque so that it compares like a canvas pixel.
    photo_colour_ = photo_->pixel_buffer[kImageWidth * 10 + 10] | 0xFF000000u;
    state_.report_type = type_;
    state_.report = report_;
    state_.view_appearance = appearance_;
    state_.decoded_image = photo_;
  }
  // Stops the mark history that derived fixtures start. The photo is released here, after every
  // test has painted with it.
  void TearDown() override {
    stop_mark_history();
    vel_image_decompressed_unref(photo_);
  }

  // Adds a mark to the view, and its appearance in the colour given to the report's view
  // appearance; returns the appearance.
  VelMarkAppearance* add_mark(int number, uint32_t colour) {
    auto mark = vel_mark_new();
    mark->number = number;
    VelMark* m = vel_view_add_mark(*view_, std::move(mark));
    auto a = vel_mark_appearance_new(m);
    a->colour = colour;
    return appearance_->mark_appearances.append(std::move(a));
  }

  // Paints the whole view at scale 1 onto a magenta canvas.
  Canvas paint(int scale = 1) {
    // The canvas is scale times the view. The magenta that the tests compare against (0xFFFF00FF)
    // marks every pixel the painter did not touch.
    Canvas canvas(kViewWidth * scale, kViewHeight * scale);
    // The arguments are the area's corner on the canvas, the scroll, the area's size and the
    // displayed size. Here all of them show the whole view from (0, 0). The return value, the
    // sides band in canvas pixels, is kept for the tests to check.
    sides_ =
        view_painter_draw_view(context_, canvas.cr.get(), state_, 0, 0, 0, 0, kViewWidth * scale,
                               kViewHeight * scale, kViewWidth * scale, kViewHeight * scale);
    EXPECT_EQ(cairo_status(canvas.cr.get()), CAIRO_STATUS_SUCCESS);
    return canvas;
  }

  // Writes the canvas as a PNG for a person to look at; a failed write fails the test.
  void save(Canvas& canvas, const char* name) {
    EXPECT_EQ(cairo_surface_write_to_png(canvas.surface.get(), screenshot_path(name).c_str()),
              CAIRO_STATUS_SUCCESS);
  }

  // Owns the object file; every raw pointer below points into it and lives as long as the fixture.
  EditorContext context_;
  VelObjectFile* file_ = nullptr;
  VelImage* image_ = nullptr;
  VelReportType* type_ = nullptr;
  VelView* view_ = nullptr;
  VelReport* report_ = nullptr;
  VelViewAppearance* appearance_ = nullptr;
  VelMarkAppearance* mark_a_ = nullptr;
  VelMarkAppearance* mark_b_ = nullptr;
  VelCloseup* closeup_a_ = nullptr;
  VelCloseup* closeup_b_ = nullptr;
  VelImageDecompressed* photo_ = nullptr;
  uint32_t photo_colour_ = 0;
  // What the painter reads: report type, report, view appearance and decoded photo, plus display
  // settings and selections that each test changes.
  PainterState state_;
  // -1 until paint() stores the painter's result.
  int sides_ = -1;
};

// Probes, in view pixels at scale 1: a photo pixel inside each close-up away
// from its label, a pixel of each close-up's frame (one pixel outside), a
// pixel of each mark's line, and a photo pixel outside everything.
struct Probes {
  uint32_t inside_a, inside_b, frame_a, frame_b, line_a, line_b, photo;
};

// Inside each close-up five pixels in from its top-left corner, one pixel above each close-up's
// top edge, on A's left edge, in the middle of B's line, and (30, 120), which lies on the photo
// away from every mark and close-up.
Probes probe(Canvas& c) {
  return {c.at(125, 45), c.at(125, 115), c.at(150, 39), c.at(150, 109),
          c.at(40, 60),  c.at(70, 140),  c.at(30, 120)};
}

TEST_F(ViewPainterTest, CloseUpsAreVeiledAndFramedOverTheMarks) {
  Canvas c = paint();
  save(c, "view_painter_plain.png");
  // At scale 1 the returned band equals the view's sides_size.
  EXPECT_EQ(sides_, 10);
  const Probes p = probe(c);
  // The veil and the close-up's own wash: three quarters white.
  const uint32_t veiled = blend(photo_colour_, 0xFFFFFF, 0.75);
  EXPECT_TRUE(near_colour(p.inside_a, veiled));
  EXPECT_TRUE(near_colour(p.inside_b, veiled));
  // The frames are drawn in black.
  EXPECT_TRUE(near_colour(p.frame_a, 0x000000));
  EXPECT_TRUE(near_colour(p.frame_b, 0x000000));
  EXPECT_TRUE(near_colour(p.line_a, 0xFF0000));
  EXPECT_TRUE(near_colour(p.line_b, 0x00C000));
  EXPECT_TRUE(near_colour(p.photo, photo_colour_));
  // The corner squares of the sides band stay unpainted.
  EXPECT_EQ(c.at(3, 3), 0xFFFF00FFu);
  // (236, 186) lies in the bottom-right 10 x 10 corner square.
  EXPECT_EQ(c.at(kViewWidth - 4, kViewHeight - 4), 0xFFFF00FFu);
}

// A close-up with zero width or zero height gets no frame. B, with zero height, also leaves its
// inside unveiled.
TEST_F(ViewPainterTest, AFlatCloseUpGetsNoFrame) {
  closeup_b_->height = 0;
  closeup_a_->width = 0;
  Canvas c = paint();
  const Probes p = probe(c);
  EXPECT_TRUE(near_colour(p.frame_a, photo_colour_));
  EXPECT_TRUE(near_colour(p.frame_b, photo_colour_));
  EXPECT_TRUE(near_colour(p.inside_b, photo_colour_));
}

// Close-up 5 is selected by its number.
TEST_F(ViewPainterTest, ASelectedCloseUpIsUnveiledAndTheRestFaded) {
  state_.selected_closeup = closeup_a_->number;
  Canvas c = paint();
  save(c, "view_painter_selected_closeup.png");
  const Probes p = probe(c);
  EXPECT_TRUE(near_colour(p.inside_a, photo_colour_));
  EXPECT_TRUE(near_colour(p.frame_a, 0x000000));
  // The other close-up's veil and wash, and its frame, at 40 %.
  EXPECT_TRUE(near_colour(p.inside_b, blend(photo_colour_, 0xFFFFFF, 0.75 * 0.4)));
  EXPECT_TRUE(near_colour(p.frame_b, blend(photo_colour_, 0x000000, 0.4)));
  // Every mark is dimmed while a close-up is selected.
  EXPECT_TRUE(near_colour(p.line_a, blend(photo_colour_, 0xFF0000, 0.4)));
  EXPECT_TRUE(near_colour(p.line_b, blend(photo_colour_, 0x00C000, 0.4)));
}

// A selected number that no close-up has, such as 99, must paint exactly as no selection does; the
// two PNG encodings are compared byte for byte.
TEST_F(ViewPainterTest, ASelectedCloseUpTheViewLacksPaintsAsNone) {
  Canvas plain = paint();
  state_.selected_closeup = 99;
  Canvas missing = paint();
  EXPECT_EQ(vel_test::png_bytes(missing.surface.get()), vel_test::png_bytes(plain.surface.get()));
}

// Mark number 1 is mark A: it stays in full colour and B is painted at 40 %, while neither
// close-up gets a veil or a frame.
TEST_F(ViewPainterTest, ASelectedMarkSuppressesCloseUpsAndDimsTheOthers) {
  state_.selected_mark = 1;
  Canvas c = paint();
  save(c, "view_painter_selected_mark.png");
  const Probes p = probe(c);
  EXPECT_TRUE(near_colour(p.inside_a, photo_colour_));
  EXPECT_TRUE(near_colour(p.inside_b, photo_colour_));
  EXPECT_TRUE(near_colour(p.frame_a, photo_colour_));
  EXPECT_TRUE(near_colour(p.frame_b, photo_colour_));
  EXPECT_TRUE(near_colour(p.line_a, 0xFF0000));
  EXPECT_TRUE(near_colour(p.line_b, blend(photo_colour_, 0x00C000, 0.4)));
}

// With both hidden, every probe shows the photo as it is; frame_b is left out of the list.
TEST_F(ViewPainterTest, HideCloseUpsAndHideAllMarks) {
  state_.display.hide_closeups = true;
  state_.display.hide_all_marks = true;
  Canvas c = paint();
  const Probes p = probe(c);
  for (uint32_t pixel : {p.inside_a, p.inside_b, p.frame_a, p.line_a, p.line_b}) {
    EXPECT_TRUE(near_colour(pixel, photo_colour_));
  }
}

TEST_F(ViewPainterTest, BackgroundStylesAndNoPhoto) {
  struct Case {
    VelBackgroundStyle style;
    bool with_photo;
    uint32_t expected;
  };
  for (const Case& k :
       {Case{VEL_BACKGROUND_STYLE_MILKY, true, 0}, Case{VEL_BACKGROUND_STYLE_WHITE, true, 0xFFFFFF},
        Case{VEL_BACKGROUND_STYLE_NORMAL, false, 0xFFFFFF}}) {
    SCOPED_TRACE(k.style);
    state_.display.background_style = k.style;
    state_.decoded_image = k.with_photo ? photo_ : nullptr;
    Canvas c = paint();
    const uint32_t expected =
        k.style == VEL_BACKGROUND_STYLE_MILKY ? blend(photo_colour_, 0xFFFFFF, 0.5) : k.expected;
    EXPECT_TRUE(near_colour(probe(c).photo, expected));
  }
}

// A 10 x 10 decoded image is passed instead of the view's own 200 x 150 photo. The painter must
// not index it with the view's row length, and the photo probe must come out white.
TEST_F(ViewPainterTest, PixelsOfAnotherImageAreNotRead) {
  // A decoded photo of a different image has another row length.
  std::vector<uint32_t> pixels(10 * 10, 0x000000);
  size_t length = 0;
  VelGPtr<uint8_t> jpeg = vel_jpeg_compress_to_memory(pixels.data(), 10, 10, 95, &length);
  FILE* f = std::tmpfile();
  std::fwrite(jpeg.get(), 1, length, f);
  std::rewind(f);
  VelImage* other = file_->images.append(vel_image_new(f, static_cast<uint32_t>(length), 10, 10));
  VelImageDecompressed* small = vel_image_get_decompressed(*other);
  ASSERT_NE(small, nullptr);
  state_.decoded_image = small;
  Canvas c = paint();
  EXPECT_TRUE(near_colour(probe(c).photo, 0xFFFFFF));
  vel_image_decompressed_unref(small);
}

// The whole view at scale 2 is the reference; its band is 2 × 10 = 20.
TEST_F(ViewPainterTest, ScrolledAreaShowsThePartOfTheViewAtItsCorner) {
  Canvas whole = paint(2);
  EXPECT_EQ(sides_, 20);
  // A 200 x 150 area at (30, 20) of the canvas showing the view from (100, 60)
  // of its displayed size.
  Canvas part(300, 200);
  // A 200 x 150 area placed at (30, 20) on the canvas, scrolled to (100, 60) of the 480 x 380
  // displayed view. The band it returns is still 20.
  EXPECT_EQ(view_painter_draw_view(context_, part.cr.get(), state_, 30, 20, 100, 60, 200, 150,
                                   kViewWidth * 2, kViewHeight * 2),
            20);
  save(part, "view_painter_scrolled.png");
  int differing = 0;
  // The area's edges carry the outline; everything inside matches.
  for (int y = 2; y < 148; ++y) {
    for (int x = 2; x < 198; ++x) differing += part.at(30 + x, 20 + y) != whole.at(100 + x, 60 + y);
  }
  EXPECT_EQ(differing, 0);
  // Nothing outside the area (beyond the outline's margin) is touched.
  EXPECT_EQ(part.at(28, 100), 0xFFFF00FFu);
  EXPECT_EQ(part.at(100, 172), 0xFFFF00FFu);
  // The matrix is as it was.
  cairo_matrix_t m;
  cairo_get_matrix(part.cr.get(), &m);
  EXPECT_EQ(m.x0, 0);
  EXPECT_EQ(m.y0, 0);
}

// Each rectangle is first set to an arbitrary marker value. A plain paint must leave the markers
// as they are. With record_hit_rectangles set, the label's rectangle must hold the label point
// (70, 100), the tag's must hold (70, 160), and close-up A's must be exactly its box.
TEST_F(ViewPainterTest, HitRectanglesAreWrittenOnlyWhenAsked) {
  const VelRectangle marker{1, 2, 3, 4};
  VelMark* mark = mark_a_->mark;
  VelTexttag* tag = mark_b_->text_tags.first();
  auto reset = [&] {
    mark->id_hit_rectangle = marker;
    tag->hit_rectangle = marker;
    closeup_a_->hit_rectangle = marker;
  };
  auto same = [](const VelRectangle& a, const VelRectangle& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  reset();
  paint();
  EXPECT_TRUE(same(mark->id_hit_rectangle, marker));
  EXPECT_TRUE(same(tag->hit_rectangle, marker));
  EXPECT_TRUE(same(closeup_a_->hit_rectangle, marker));

  state_.record_hit_rectangles = true;
  paint();
  VelRectangle label = mark->id_hit_rectangle;
  EXPECT_TRUE(vel_rectangle_test(label, 70, 100));
  VelRectangle text = tag->hit_rectangle;
  EXPECT_TRUE(vel_rectangle_test(text, 70, 160));
  VelRectangle area = closeup_a_->hit_rectangle;
  EXPECT_TRUE(same(area, VelRectangle{120, 40, 60, 40}));
  // And the canvas can pick by them.
  EXPECT_EQ(view_painter_pick_closeup(*appearance_, {}, 121.9, 40.5), closeup_a_);
  // The pointer pixel (70, 100) falls in the label's recorded rectangle, so mark A is picked.
  EXPECT_EQ(view_painter_pick_mark(state_, true, 1.0, 70, 100, 0, 0), mark_a_);
}

// Without a view appearance there is nothing to paint: the band comes back as 0 and the canvas
// keeps its magenta.
TEST_F(ViewPainterTest, NothingToPaint) {
  Canvas c(20, 20);
  state_.view_appearance = nullptr;
  EXPECT_EQ(view_painter_draw_view(context_, c.cr.get(), state_, 0, 0, 0, 0, 20, 20, 20, 20), 0);
  EXPECT_EQ(c.at(10, 10), 0xFFFF00FFu);
}

// The list's items point at the copy's appearances, not the original's. Even with mark 1 selected,
// no item comes out dimmed or inherited. Hiding all marks leaves the list empty.
TEST_F(ViewPainterTest, APreviewCopyListsItsOwnMarks) {
  std::unique_ptr<VelViewAppearance> copy = vel_view_appearance_clone(*appearance_);
  state_.view_appearance = copy.get();
  state_.selected_mark = 1;
  std::unique_ptr<VelMarkDisplayList> list = get_mark_display_list(state_);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->items.count(), 2);
  EXPECT_EQ(list->items.first()->mark_appearance, copy->mark_appearances.first());
  for (const VelMarkDisplayListItem* item : list->items) {
    EXPECT_FALSE(item->dimmed);
    EXPECT_FALSE(item->inherited);
  }
  state_.display.hide_all_marks = true;
  EXPECT_TRUE(get_mark_display_list(state_)->items.empty());
}

// A view of realistic size with every kind of element, painted as the
// Editor shows it at 60 % for a person to look at.
TEST(ViewPainterPicture, AViewWithEveryKindOfElement) {
  ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
  EditorContext context;
  context.object_file = vel_object_file_new();
  VelObjectFile& file = *context.object_file;
  constexpr int kW = 1000;
  constexpr int kH = 700;
  std::vector<uint32_t> pixels(kW * kH);
  // A smooth colour gradient with some texture: red runs from 90 to 189 across the width (for x =
  // 999, 90 + 99900 / 1000 = 189), green from 70 to 149 down the height, and blue repeats over 40
  // steps.
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint32_t r = 90 + x * 100 / kW;
      const uint32_t g = 70 + y * 80 / kH;
      const uint32_t b = 50 + (x + y) % 40;
      pixels[y * kW + x] = r << 16 | g << 8 | b;
    }
  }
  size_t length = 0;
  VelGPtr<uint8_t> jpeg = vel_jpeg_compress_to_memory(pixels.data(), kW, kH, 90, &length);
  ASSERT_NE(jpeg, nullptr);
  FILE* f = std::tmpfile();
  std::fwrite(jpeg.get(), 1, length, f);
  std::rewind(f);
  VelImage* image = file.images.append(vel_image_new(f, static_cast<uint32_t>(length), kW, kH));
  VelLangstr name;
  name.translations.push_back({"", "Survey"});
  VelReportType* type = file.report_types.append(vel_report_type_new(name));
  auto v = vel_view_new();
  v->image = image;
  v->sides_size = 30;
  v->frame_size = 15;
  v->mount_size = 20;
  VelView* view = type->views.append(std::move(v));
  VelReport* report = type->reports.append(vel_report_new());
  VelViewAppearance* appearance = report->view_appearances.append(vel_view_appearance_new(view));

  int number = 0;
  // Marks are numbered 1 to 4 in the order they are added. The two close-ups later take 5 and 6
  // from the same counter.
  auto add = [&](uint32_t colour, double id_x, double id_y, bool comment) {
    auto m = vel_mark_new();
    m->number = ++number;
    auto a = vel_mark_appearance_new(vel_view_add_mark(*view, std::move(m)));
    a->colour = colour;
    a->id_shown = true;
    a->id_x = id_x;
    a->id_y = id_y;
    // The marks given a comment are the ones whose comment text the picture should show.
    if (comment) a->comment.translations.push_back({"en", "Flaking"});
    return appearance->mark_appearances.append(std::move(a));
  };
  VelMarkAppearance* a = add(0xE02020, 250, 150, true);
  auto filled = figure(VEL_FIGURE_KIND_RECTANGLE, {{120, 180}, {380, 330}});
  filled->pattern = 1;
  filled->density = 2;
  a->figures.append(std::move(filled));
  VelMarkAppearance* b = add(0x2060F0, 600, 130, false);
  auto ellipse = figure(VEL_FIGURE_KIND_ELLIPSE, {{480, 160}, {720, 300}});
  ellipse->line_type = VEL_LINE_TYPE_DASHED;
  b->figures.append(std::move(ellipse));
  b->symbol_tags.append(vel_symboltag_new(2, 600, 230));
  VelMarkAppearance* c = add(0x10A040, 200, 470, false);
  auto arrow = figure(VEL_FIGURE_KIND_CURVE, {{150, 520}, {260, 600}, {420, 560}, {480, 640}});
  arrow->arrow = true;
  c->figures.append(std::move(arrow));
  auto text = vel_texttag_new();
  text->text = "Old repair";
  text->x = 330;
  text->y = 500;
  c->text_tags.append(std::move(text));
  VelMarkAppearance* d = add(0xF0A000, 900, 450, true);
  d->figures.append(
      figure(VEL_FIGURE_KIND_POLYGON, {{800, 480}, {1000, 520}, {960, 680}, {820, 640}}));
  d->figures.append(figure(VEL_FIGURE_KIND_CURVE, {{850, 560}, {920, 560}, {900, 620}}, true));
  auto remark = vel_remarktag_new();
  for (const char* code : {"C12", "D3"}) {
    auto c2 = vel_remarktag_code_new();
    c2->code = code;
    vel_remarktag_add_code(*remark, std::move(c2));
  }
  // The remark tag sits on the photo's right edge, at x = 1000.
  remark->x = 1000;
  remark->y = 420;
  d->remark_tags.append(std::move(remark));
  VelCloseup* left = appearance->closeups.append(closeup(++number, 100, 160, 300, 200));
  left->comment.translations.push_back({"en", "Detail"});
  appearance->closeups.append(closeup(++number, 760, 440, 280, 260));

  VelImageDecompressed* photo = vel_image_get_decompressed(*image);
  ASSERT_NE(photo, nullptr);
  PainterState state;
  state.report_type = type;
  state.report = report;
  state.view_appearance = appearance;
  state.decoded_image = photo;
  // Sides, frame and mount add 65 on each side: 1000 x 700 becomes 1130 x 830.
  const int vw = vel_view_get_width(*view);
  const int vh = vel_view_get_height(*view);
  // Adding 0.5 and truncating rounds to the nearest pixel: 1130 × 0.6 = 678 and 830 × 0.6 = 498.
  const int dw = static_cast<int>(vw * 0.6 + 0.5);
  const int dh = static_cast<int>(vh * 0.6 + 0.5);
  struct Shot {
    const char* name;
    std::function<void(PainterState&)> set;
  } shots[] = {
      {"view_painter_picture.png", [](PainterState&) {}},
      {"view_painter_picture_selected_closeup.png",
       [&](PainterState& s) { s.selected_closeup = left->number; }},
      {"view_painter_picture_selected_mark_milky.png",
       [&](PainterState& s) {
         s.selected_mark = static_cast<uint32_t>(c->mark->number);
         s.display.background_style = VEL_BACKGROUND_STYLE_MILKY;
       }},
  };
  for (const Shot& shot : shots) {
    // Each shot starts from the shared state, so a selection or style set for one shot does not
    // carry over to the next.
    PainterState s = state;
    shot.set(s);
    // The canvas's grey around the view, as the Editor shows it.
    VelCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, dw + 40, dh + 40));
    VelCairoPtr cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 0x40 / 255.0, 0x40 / 255.0, 0x40 / 255.0);
    cairo_paint(cr.get());
    // The 30-pixel band at scale 0.6 gives 18.
    EXPECT_EQ(view_painter_draw_view(context, cr.get(), s, 20, 20, 0, 0, dw, dh, dw, dh), 18);
    EXPECT_EQ(cairo_status(cr.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_surface_write_to_png(surface.get(), screenshot_path(shot.name).c_str()),
              CAIRO_STATUS_SUCCESS);
  }
  vel_image_decompressed_unref(photo);
}

// ---- Picking ----

struct FigureCase {
  const char* name;
  uint32_t kind;
  bool closed;
  std::vector<std::pair<double, double>> points;
  double x, y;
  // The distance expected at scale 1, from the view point to the figure.
  double at_scale_1;  // -1: not picked
  // The same at scale 2. The canvas reach of 10 pixels is only 5 view units there, so a distance
  // of 8 is picked at scale 1 but not at scale 2.
  double at_scale_2;
};

TEST(ViewPainterPick, FiguresByKindAtTwoScales) {
  // The distance from (150, 152) to the diagonal y = x that closes the triangle: |150 - 152| / √2.
  const double diagonal = 2 / std::sqrt(2.0);
  const std::vector<FigureCase> cases = {
      // A segment from (100, 100) to (200, 100): reach 10, then 5.
      {"beside a segment", 0, false, {{100, 100}, {200, 100}}, 150, 108, 8, -1},
      {"on a segment", 0, false, {{100, 100}, {200, 100}}, 150, 100, 0, 0},
      {"before the start within reach", 0, false, {{100, 100}, {200, 100}}, 95, 103, 3, 3},
      {"before the start out of reach", 0, false, {{100, 100}, {200, 100}}, 89, 100, -1, -1},
      {"the end's window is open", 0, false, {{100, 100}, {200, 100}}, 210, 100, -1, -1},
      {"just inside the end's window", 0, false, {{100, 100}, {200, 100}}, 209.5, 101, 1, -1},
      {"a segment of length 0", 0, false, {{100, 100}, {100, 100}}, 103, 104, 5, 5},
      {"open curve has no closing side",
       0,
       false,
       {{100, 100}, {200, 100}, {200, 200}},
       150,
       152,
       -1,
       -1},
      {"closed curve", 0, true, {{100, 100}, {200, 100}, {200, 200}}, 150, 152, diagonal, diagonal},
      {"polygon closes by itself",
       3,
       false,
       {{100, 100}, {200, 100}, {200, 200}},
       150,
       152,
       diagonal,
       diagonal},
      {"one point", 0, false, {{100, 100}}, 100, 100, -1, -1},
      // An ellipse in the box (100, 100)-(200, 160): centre (150, 130), a 50, b 30.
      {"on the ellipse", 1, false, {{100, 100}, {200, 160}}, 200, 130, 0, 0},
      {"outside the ellipse", 1, false, {{100, 100}, {200, 160}}, 204, 130, 4, 4},
      {"further outside", 1, false, {{200, 160}, {100, 100}}, 207, 130, 7, -1},
      {"inside the ellipse", 1, false, {{100, 100}, {200, 160}}, 150, 108, 8, -1},
      {"centre of a large ellipse", 1, false, {{100, 100}, {200, 160}}, 150, 130, -1, -1},
      {"centre of a small ellipse", 1, false, {{100, 100}, {108, 112}}, 104, 106, 4, 4},
      {"flat ellipse", 1, false, {{100, 100}, {200, 100}}, 150, 104, 4, 4},
      {"ellipse of one point", 1, false, {{100, 100}, {100, 100}}, 103, 104, 5, 5},
      // A rectangle (100, 100)-(200, 160).
      {"above the top edge", 2, false, {{100, 100}, {200, 160}}, 150, 95, 5, 5},
      {"beyond the grown box", 2, false, {{100, 100}, {200, 160}}, 150, 89, -1, -1},
      {"deep inside", 2, false, {{100, 100}, {200, 160}}, 150, 130, -1, -1},
      {"left edge", 2, false, {{200, 160}, {100, 100}}, 96, 130, 4, 4},
      {"top counts before a nearer left", 2, false, {{100, 100}, {200, 160}}, 102, 103, 3, 3},
      {"bottom before right", 2, false, {{100, 100}, {200, 160}}, 197, 156, 4, 4},
  };
  auto mark = vel_mark_new();
  for (const FigureCase& c : cases) {
    for (int scale : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
      auto appearance = vel_mark_appearance_new(mark.get());
      auto f = vel_figure_new();
      f->kind = c.kind;
      f->closed = c.closed;
      // The move offset shifts every point.
      f->offset_x = 1000;
      f->offset_y = -50;
      // Each point is stored shifted by (-1000, +50) and the figure's offset adds it back. The
      // figure therefore stands where the table says only if the offset is applied.
      for (const auto& [x, y] : c.points) vel_figure_add_point(*f, vel_point_new(x - 1000, y + 50));
      VelFigure* added = appearance->figures.append(std::move(f));
      // Set to the figure beforehand, so a miss must reset it to null, not merely leave it alone.
      VelFigure* picked = added;
      const double expected = scale == 1 ? c.at_scale_1 : c.at_scale_2;
      // The pointer is passed both in canvas pixels (scaled) and in view coordinates. Past either
      // end of a segment but within reach along it, the distance is still measured straight
      // across: (95, 103) gives 3, not the 5.8 to the start point. The end of that window is open,
      // so 209.5 is picked and 210 is not.
      const double d =
          view_painter_pick_from_mark(nullptr, *appearance, &picked, nullptr, nullptr, nullptr,
                                      nullptr, scale, c.x * scale, c.y * scale, c.x, c.y);
      // Degenerate shapes, such as a zero-length segment or a flat or one-point ellipse, must
      // still give a real number.
      EXPECT_FALSE(std::isnan(d));
      EXPECT_NEAR(d, expected, 1e-9);
      EXPECT_EQ(picked, expected < 0 ? nullptr : added);
    }
  }
}

// Both first segments lie 4 from (100, 100); the earlier one is kept. A third, 1 away, wins even
// though it comes last.
TEST(ViewPainterPick, TiesKeepTheEarlierFigure) {
  auto mark = vel_mark_new();
  auto appearance = vel_mark_appearance_new(mark.get());
  // Two segments 4 away on either side, then one nearer that comes last.
  VelFigure* first = appearance->figures.append(figure(0, {{0, 96}, {200, 96}}));
  appearance->figures.append(figure(0, {{0, 104}, {200, 104}}));
  VelFigure* picked = nullptr;
  EXPECT_EQ(view_painter_pick_from_mark(nullptr, *appearance, &picked, nullptr, nullptr, nullptr,
                                        nullptr, 1, 0, 0, 100, 100),
            4);
  EXPECT_EQ(picked, first);
  VelFigure* nearer = appearance->figures.append(figure(0, {{0, 101}, {200, 101}}));
  EXPECT_EQ(view_painter_pick_from_mark(nullptr, *appearance, &picked, nullptr, nullptr, nullptr,
                                        nullptr, 1, 0, 0, 100, 100),
            1);
  EXPECT_EQ(picked, nearer);
}

// All four rectangles cover the pointer pixel, so each round's winner shows the order: remark,
// text, symbol, label, and only then the figure, 2 away at (50, 52). Each round takes away the
// previous winner.
TEST(ViewPainterPick, TagsThenTheLabelThenFigures) {
  auto mark = vel_mark_new();
  auto appearance = vel_mark_appearance_new(mark.get());
  appearance->id_shown = true;
  appearance->figures.append(figure(0, {{0, 50}, {100, 50}}));
  const VelRectangle around{40, 40, 20, 20};
  VelRemarktag* remark = appearance->remark_tags.append(vel_remarktag_new());
  VelTexttag* text = appearance->text_tags.append(vel_texttag_new());
  VelSymboltag* symbol = appearance->symbol_tags.append(vel_symboltag_new(0, 0, 0));
  mark->id_hit_rectangle = around;
  remark->hit_rectangle = around;
  text->hit_rectangle = around;
  symbol->hit_rectangle = around;
  const VelRectangle none{};

  enum Hit { kRemark, kText, kSymbol, kId, kFigure };
  for (Hit expected : {kRemark, kText, kSymbol, kId, kFigure}) {
    SCOPED_TRACE(expected);
    VelFigure* f = nullptr;
    VelTexttag* t = nullptr;
    VelRemarktag* r = nullptr;
    VelSymboltag* s = nullptr;
    // Starts as true, so the call must set it to false when the label is not hit.
    bool id = true;
    // The pointer's fraction is cut off for rectangles: 59.9 is inside.
    const double d = view_painter_pick_from_mark(nullptr, *appearance, &f, &t, &r, &s, &id, 1, 59.9,
                                                 59.9, 50, 52);
    EXPECT_EQ(r != nullptr, expected == kRemark);
    EXPECT_EQ(t != nullptr, expected == kText);
    EXPECT_EQ(s != nullptr, expected == kSymbol);
    EXPECT_EQ(id, expected == kId);
    EXPECT_EQ(f != nullptr, expected == kFigure);
    // A rectangle hit reports distance 0.
    EXPECT_EQ(d, expected == kFigure ? 2 : 0);
    // Take away what was hit, so that the next one shows.
    switch (expected) {
      case kRemark:
        remark->hit_rectangle = none;
        break;
      case kText:
        text->hit_rectangle = none;
        break;
      case kSymbol:
        symbol->hit_rectangle = none;
        break;
      case kId:
        appearance->id_shown = false;
        break;
      case kFigure:
        break;
    }
  }
}

// The mark's label rectangle covers pixel (15, 15), and the view point (500, 500) is far from
// every figure. In its own report, the appearance's id_shown decides whether the label can be hit.
// In a later report that has no appearance of the mark, the mark's own id_placed decides.
TEST_F(ViewPainterTest, AnInheritedMarkShowsTheLabelOfTheMarkItself) {
  // A later report without an appearance of mark A.
  VelReport* later = type_->reports.append(vel_report_new());
  VelMark* mark = mark_a_->mark;
  mark->id_hit_rectangle = VelRectangle{10, 10, 10, 10};
  struct Case {
    const VelReport* report;
    bool mark_placed;
    bool appearance_shown;
    bool hit;
  };
  for (const Case& c : {Case{report_, false, true, true}, Case{report_, true, false, false},
                        Case{later, true, false, true}, Case{later, false, true, false}}) {
    mark->id_placed = c.mark_placed;
    mark_a_->id_shown = c.appearance_shown;
    bool id = false;
    view_painter_pick_from_mark(c.report, *mark_a_, nullptr, nullptr, nullptr, nullptr, &id, 1, 15,
                                15, 500, 500);
    EXPECT_EQ(id, c.hit);
  }
}

// At (70, 45) both lines are 5 away and the mark earlier in the display list wins. At 46, B is 4
// away and A 6; at 44 it is the other way round.
TEST_F(ViewPainterTest, PickingAMarkPrefersTheEarlierOneOnATie) {
  // Both marks' lines are 5 view pixels from the pointer.
  mark_a_->figures.first()->kind = VEL_FIGURE_KIND_CURVE;
  mark_a_->figures.first()->points.last()->y = 40;  // (40, 40)-(100, 40)
  mark_b_->figures.first()->points.first()->y = 50;
  mark_b_->figures.first()->points.last()->y = 50;  // (40, 50)-(100, 50)
  std::unique_ptr<VelMarkDisplayList> list = get_mark_display_list(state_);
  ASSERT_EQ(list->items.count(), 2);
  VelMarkAppearance* earlier = list->items.first()->mark_appearance;
  EXPECT_EQ(view_painter_pick_mark(state_, false, 1, 0, 0, 70, 45), earlier);
  EXPECT_EQ(view_painter_pick_mark(state_, false, 1, 0, 0, 70, 46), mark_b_);
  EXPECT_EQ(view_painter_pick_mark(state_, false, 1, 0, 0, 70, 44), mark_a_);
  // Out of reach at scale 2.
  EXPECT_EQ(view_painter_pick_mark(state_, false, 2, 0, 0, 70, 25), nullptr);
  EXPECT_EQ(view_painter_pick_mark(state_, false, 1, 0, 0, 70, 25), nullptr);
  EXPECT_EQ(view_painter_pick_mark(state_, false, 1, 0, 0, 70, 31), mark_a_);
}

// A covers 0 to 49 and B 20 to 69 in both directions. At (30, 30) both contain the point and A
// wins by coming first. At (70, 30), x = 20 + 50 is just outside B.
TEST_F(ViewPainterTest, PickingACloseUpTakesTheFirstInListOrder) {
  closeup_a_->hit_rectangle = VelRectangle{0, 0, 50, 50};
  closeup_b_->hit_rectangle = VelRectangle{20, 20, 50, 50};
  EXPECT_EQ(view_painter_pick_closeup(*appearance_, {}, 30, 30), closeup_a_);
  EXPECT_EQ(view_painter_pick_closeup(*appearance_, {}, 60, 60), closeup_b_);
  EXPECT_EQ(view_painter_pick_closeup(*appearance_, {}, 70, 30), nullptr);
  // Hiding close-ups stops them being picked even where a rectangle contains the point.
  EXPECT_EQ(view_painter_pick_closeup(*appearance_, {.hide_closeups = true}, 30, 30), nullptr);
}

// ---- Label placement ----

TEST(ViewPainterLabel, CornerSquaresPushOutAcrossTheNearerEdge) {
  // With no image the view is 2 × (10 + 100) = 220 wide and high, and its corner squares are 10 x
  // 10.
  auto view = vel_view_new();
  view->sides_size = 10;
  view->frame_size = 100;  // a view of 220 x 220 without image
  struct Case {
    double x, y, want_x, want_y;
  } cases[] = {
      {3, 5, 3, 10},        {5, 3, 10, 3},        {4, 4, 10, 4},         // top left, tie: x
      {3, 216, 3, 210},     {5, 217, 10, 217},    {4, 216, 10, 216},     // bottom left
      {217, 5, 217, 10},    {215, 3, 210, 3},     {216, 4, 210, 4},      // top right
      {217, 216, 217, 210}, {216, 217, 210, 217}, {216, 216, 210, 216},  // bottom right
      {3, 100, 3, 100},     {100, 3, 100, 3},     {217, 100, 217, 100},  // bands stay
      {10, 10, 10, 10},     {50, 60, 50, 60},                            // on the edge, inside
      {-5, 300, 10, 220},   {400, -1, 210, 0},                           // clamped, then pushed
  };
  // A point in a corner square is moved across whichever edge of the square is nearer. (3, 5) is 5
  // from y = 10 and 7 from x = 10, so y becomes 10; a tie moves x. Points outside the view are
  // first clamped: (-5, 300) becomes (0, 220), a tie, and x then goes to 10.
  for (const Case& c : cases) {
    double x = c.x;
    double y = c.y;
    move_point_inside_view_if_needed(*view, x, y);
    EXPECT_EQ(x, c.want_x) << c.x << ", " << c.y;
    EXPECT_EQ(y, c.want_y) << c.x << ", " << c.y;
  }
  // With no band there are no corner squares, so nothing moves.
  view->sides_size = 0;
  double x = 0;
  double y = 0;
  move_point_inside_view_if_needed(*view, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

// Automatic label placement is switched on in the settings. The fixture adds mark 9 with an empty
// appearance and starts its mark history, so that a placement can be undone. The font size is
// taken for the view's size.
class AutomaticIdTest : public ViewPainterTest {
 protected:
  void SetUp() override {
    ViewPainterTest::SetUp();
    workspace_.settings = vel_settings_new("");
    workspace_.settings->automatically_place_id = 1;
    context_.workspace = &workspace_;
    auto mark = vel_mark_new();
    mark->number = 9;
    fresh_ = appearance_->mark_appearances.append(
        vel_mark_appearance_new(vel_view_add_mark(*view_, std::move(mark))));
    start_mark_history(*fresh_);
    font_ = vel_object_file_get_view_font_size(*file_, kViewWidth, kViewHeight);
  }
  VelWorkspace workspace_;
  VelMarkAppearance* fresh_ = nullptr;
  double font_ = 0;
};

TEST_F(AutomaticIdTest, ATagGetsItsLabelBelowOrNearTheBottomAbove) {
  // With no figure, the label goes 1.5 font sizes below the point.
  automatic_mark_id_maybe(context_, *view_, *fresh_, nullptr, 100, 50);
  EXPECT_TRUE(fresh_->id_shown);
  EXPECT_DOUBLE_EQ(fresh_->id_x, 100);
  EXPECT_DOUBLE_EQ(fresh_->id_y, 50 + 1.5 * font_);
  EXPECT_TRUE(can_undo());
  // Undoing the placement hides the label again.
  undo();
  EXPECT_FALSE(fresh_->id_shown);

  // Too near the bottom for a label below, so it goes 1.5 font sizes above instead.
  const double near_bottom = kViewHeight - font_;
  automatic_mark_id_maybe(context_, *view_, *fresh_, nullptr, 100, near_bottom);
  EXPECT_DOUBLE_EQ(fresh_->id_y, near_bottom - 1.5 * font_);
}

TEST_F(AutomaticIdTest, AFigureGetsItsLabelInTheMiddleInsideTheView) {
  // The points span x 30 to 90 and y 20 to 100, so their middle is (60, 60); the offset of 10
  // moves it to (70, 60).
  auto f = figure(VEL_FIGURE_KIND_CURVE, {{30, 40}, {90, 20}, {60, 100}});
  f->offset_x = 10;
  automatic_mark_id_maybe(context_, *view_, *fresh_, f.get(), 0, 0);
  EXPECT_DOUBLE_EQ(fresh_->id_x, 70);
  EXPECT_DOUBLE_EQ(fresh_->id_y, 60);
  // A figure in the top left corner square puts the label on the square's edge.
  undo();
  // The middle (2, 4) lies in the top-left corner square. It is 6 from y = 10 and 8 from x = 10,
  // so y becomes 10.
  auto corner = figure(VEL_FIGURE_KIND_CURVE, {{0, 2}, {4, 6}});
  automatic_mark_id_maybe(context_, *view_, *fresh_, corner.get(), 0, 0);
  EXPECT_DOUBLE_EQ(fresh_->id_x, 2);
  EXPECT_DOUBLE_EQ(fresh_->id_y, 10);
}

TEST_F(AutomaticIdTest, OnlyForAnEmptyMarkAndWhenTheUserWantsIt) {
  struct Case {
    const char* name;
    std::function<void()> setup;
  } cases[] = {
      {"setting off", [&] { workspace_.settings->automatically_place_id = 0; }},
      {"no workspace", [&] { context_.workspace = nullptr; }},
      {"has a figure",
       [&] {
         fresh_->figures.append(figure(0, {{1, 1}, {2, 2}}));
       }},
      {"has a text tag", [&] { fresh_->text_tags.append(vel_texttag_new()); }},
      {"has a remark tag", [&] { fresh_->remark_tags.append(vel_remarktag_new()); }},
      {"has a symbol tag", [&] { fresh_->symbol_tags.append(vel_symboltag_new(0, 1, 1)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty mark with the setting on and a workspace set, then changes
    // one thing. The label must stay hidden and leave nothing to undo.
    fresh_->figures.clear();
    fresh_->text_tags.clear();
    fresh_->remark_tags.clear();
    fresh_->symbol_tags.clear();
    workspace_.settings->automatically_place_id = 1;
    context_.workspace = &workspace_;
    c.setup();
    automatic_mark_id_maybe(context_, *view_, *fresh_, nullptr, 100, 50);
    EXPECT_FALSE(fresh_->id_shown);
    EXPECT_FALSE(can_undo());
  }
  // Already shown: left where it is.
  fresh_->id_shown = true;
  fresh_->id_x = 5;
  automatic_mark_id_maybe(context_, *view_, *fresh_, nullptr, 100, 50);
  EXPECT_EQ(fresh_->id_x, 5);
  EXPECT_FALSE(can_undo());
}

// ---- The state the canvas caches by ----

TEST(PainterState, EqualityIsFieldWiseWhateverThePadding) {
  // The two objects are built over bytes of 0 and of 0xFF. Any padding therefore differs while the
  // fields are set the same way, and the test expects them equal, so the comparison must go field
  // by field.
  alignas(PainterState) unsigned char zeros[sizeof(PainterState)];
  alignas(PainterState) unsigned char ones[sizeof(PainterState)];
  std::memset(zeros, 0, sizeof zeros);
  std::memset(ones, 0xFF, sizeof ones);
  auto* a = new (zeros) PainterState;
  auto* b = new (ones) PainterState;
  EXPECT_TRUE(painter_state_is_equal(*a, *b));

  // Pointers only compared, never followed.
  auto* report = reinterpret_cast<VelReport*>(8);
  auto* row = reinterpret_cast<VelTextSheetRow*>(8);
  const std::vector<std::pair<const char*, std::function<void(PainterState&)>>> changes = {
      {"report type", [](PainterState& s) { s.report_type = reinterpret_cast<VelReportType*>(8); }},
      {"report", [&](PainterState& s) { s.report = report; }},
      {"view",
       [](PainterState& s) { s.view_appearance = reinterpret_cast<VelViewAppearance*>(8); }},
      {"image",
       [](PainterState& s) { s.decoded_image = reinterpret_cast<VelImageDecompressed*>(8); }},
      {"erased", [](PainterState& s) { s.display.show_erased_marks = true; }},
      {"unchanged", [](PainterState& s) { s.display.hide_unchanged_marks = true; }},
      {"all marks", [](PainterState& s) { s.display.hide_all_marks = true; }},
      {"close-ups", [](PainterState& s) { s.display.hide_closeups = true; }},
      {"style", [](PainterState& s) { s.display.background_style = VEL_BACKGROUND_STYLE_MILKY; }},
      {"close-up", [](PainterState& s) { s.selected_closeup = 2; }},
      {"mark", [](PainterState& s) { s.selected_mark = 2; }},
      {"row", [&](PainterState& s) { s.selected_text_sheet_row = row; }},
      {"comment", [](PainterState& s) { s.view_comment_selected = true; }},
      {"name", [](PainterState& s) { s.view_name_selected = true; }},
      {"hits", [](PainterState& s) { s.record_hit_rectangles = true; }},
      {"add segments", [](PainterState& s) { s.add_segments_rectangle.height = 1; }},
      {"comment rectangle", [](PainterState& s) { s.comment_rectangle.x = 1; }},
      {"name rectangle", [](PainterState& s) { s.name_rectangle.width = 1; }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // A copy that differs in just this one field must be unequal, whichever side it is on.
    PainterState changed = *a;
    change(changed);
    EXPECT_FALSE(painter_state_is_equal(changed, *b));
    EXPECT_FALSE(painter_state_is_equal(*b, changed));
  }
  // Objects made by placement new are destroyed by hand; their storage is the two stack arrays.
  a->~PainterState();
  b->~PainterState();
}

// ---- veldraw-tool view ----

class VeldrawViewTest : public ViewPainterTest {
 protected:
  void SetUp() override {
    ViewPainterTest::SetUp();
    // The fixture's object file is written once, so that every run of the tool reads the same
    // data.
    ASSERT_TRUE(vel_object_file_io_write(*file_, folder_.file("object.elq"))) << vel_error_get();
  }
  vel_test::ToolRun run(std::vector<std::string> args) {
    return vel_test::run_tool(VEL_TEST_TOOLS_DIR "/veldraw-tool", args);
  }
  vel_test::TempFolder folder_;
};

// Each run selects report type 0, report 0 and view 0. The output is the view at the given scale,
// rounded: 240 × 1.5 = 360 by 285, or 72 by 57 at 0.3. Background 1 is expected to paint like
// milky and 2 like white.
TEST_F(VeldrawViewTest, PaintsTheViewAsTheEditorDoes) {
  struct Case {
    std::vector<std::string> extra;
    double scale;
    VelBackgroundStyle style;
  } cases[] = {
      {{}, 1, VEL_BACKGROUND_STYLE_NORMAL},
      {{"--scale", "1.5", "--background", "1"}, 1.5, VEL_BACKGROUND_STYLE_MILKY},
      {{"--background", "2", "--scale", "0.3"}, 0.3, VEL_BACKGROUND_STYLE_WHITE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const std::string out = folder_.file("view.png");
    std::vector<std::string> args = {
        "view", folder_.file("object.elq"), out, "--report-type", "0", "--report", "0", "--view",
        "0"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    vel_test::ToolRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    // A successful run prints nothing.
    EXPECT_EQ(r.out, "");
    VelCairoSurfacePtr got(cairo_image_surface_create_from_png(out.c_str()));
    ASSERT_EQ(cairo_surface_status(got.get()), CAIRO_STATUS_SUCCESS);
    const int w = static_cast<int>(std::floor(kViewWidth * c.scale + 0.5));
    const int h = static_cast<int>(std::floor(kViewHeight * c.scale + 0.5));
    ASSERT_EQ(cairo_image_surface_get_width(got.get()), w);
    ASSERT_EQ(cairo_image_surface_get_height(got.get()), h);

    VelCairoSurfacePtr want(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    VelCairoPtr cr(cairo_create(want.get()));
    state_.display.background_style = c.style;
    // The reference is painted with the same state and style into a transparent surface, and must
    // match the tool's PNG pixel for pixel.
    view_painter_draw_view(context_, cr.get(), state_, 0, 0, 0, 0, w, h, w, h);
    cairo_surface_flush(want.get());
    int differing = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        differing += vel_test::pixel_at(got.get(), x, y) != vel_test::pixel_at(want.get(), x, y);
      }
    }
    EXPECT_EQ(differing, 0);
    // What the painter leaves alone stays transparent: the corner squares.
    EXPECT_EQ(vel_test::pixel_at(got.get(), 0, 0), 0u);
    // The output is removed so that the next case cannot pass on the previous case's file.
    std::remove(out.c_str());
  }
}

// Every failure must exit with 1, print a message starting with the expected text and leave no
// output file. The missing-file case accepts any message, as long as there is one.
TEST_F(VeldrawViewTest, FailuresPrintTheErrorAndLeaveNoFile) {
  const std::string objfile = folder_.file("object.elq");
  const std::string out = folder_.file("out.png");
  auto args = [&](std::initializer_list<std::string> extra) {
    std::vector<std::string> a = {"view", objfile, out, "--report-type", "0", "--report", "0"};
    a.insert(a.end(), extra);
    return a;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"view out of range", args({"--view", "1"}), "The report has no view 1."},
      {"report out of range",
       {"view", objfile, out, "--report-type", "0", "--report", "3", "--view", "0"},
       "The report type has no report 3."},
      {"report type out of range",
       {"view", objfile, out, "--report-type", "2", "--report", "0", "--view", "0"},
       "The object file has no report type 2."},
      {"scale 0", args({"--view", "0", "--scale", "0"}),
       "The value of --scale must be a number above 0."},
      {"scale negative", args({"--view", "0", "--scale", "-1"}), "The value of --scale must be"},
      {"scale not finite", args({"--view", "0", "--scale", "inf"}), "The value of --scale must be"},
      {"scale not a number", args({"--view", "0", "--scale", "nan"}),
       "The value of --scale must be"},
      {"too small to see", args({"--view", "0", "--scale", "0.001"}), "The painted view would be"},
      {"too large", args({"--view", "0", "--scale", "1000"}), "The painted view would be"},
      {"background 3", args({"--view", "0", "--background", "3"}),
       "The value of --background must be a whole number from 0 to 2."},
      {"view missing", args({}), "Usage: veldraw-tool view"},
      {"unknown option", args({"--view", "0", "--zoom", "2"}), "Usage: veldraw-tool view"},
      {"missing file",
       {"view", folder_.file("none.elq"), out, "--report-type", "0", "--report", "0", "--view",
        "0"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vel_test::ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 finds the text only at the start, so this checks a prefix.
    EXPECT_EQ(r.out.rfind(c.expected, 0), 0u) << r.out;
    EXPECT_GT(r.out.size(), 1u);
    EXPECT_FALSE(g_file_test(out.c_str(), G_FILE_TEST_EXISTS));
  }
}

}  // namespace
