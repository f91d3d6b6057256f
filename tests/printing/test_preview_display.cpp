// The preview display's geometry, without a display: where pages go, which
// are painted, and what the adjustments say.
#include <gtest/gtest.h>

#include <vector>

#include "printing/preview_display.h"

namespace {

// One pixel per point, as the painter makes preview images.
constexpr VelPreviewDisplayPageSize kA4Portrait{595, 842};
constexpr VelPreviewDisplayPageSize kA4Landscape{842, 595};
constexpr double kA4Width620 = 595.0 * 600.0 / 842.0;  // at a height of 620

std::vector<VelPreviewDisplayPageSize> a4_pages(int count) {
  return std::vector<VelPreviewDisplayPageSize>(count, kA4Portrait);
}

std::vector<int> indexes(const std::vector<VelPreviewDisplayPage>& pages) {
  std::vector<int> result;
  for (const VelPreviewDisplayPage& page : pages) result.push_back(page.index);
  return result;
}

TEST(PreviewDisplayGeometry, PagesAreScaledToTheHeightAndTenPixelsApart) {
  const std::vector<VelPreviewDisplayPage> pages =
      vel_preview_display_visible_pages(a4_pages(5), 800, 620, 0);
  ASSERT_EQ(indexes(pages), (std::vector<int>{0, 1}));
  EXPECT_DOUBLE_EQ(pages[0].scale, 600.0 / 842.0);
  EXPECT_DOUBLE_EQ(pages[0].rect.x, 10);
  EXPECT_DOUBLE_EQ(pages[0].rect.y, 10);
  EXPECT_DOUBLE_EQ(pages[0].rect.width, kA4Width620);
  EXPECT_DOUBLE_EQ(pages[0].rect.height, 600);
  EXPECT_DOUBLE_EQ(pages[1].rect.x, 10 + kA4Width620 + 10);
  EXPECT_DOUBLE_EQ(pages[1].rect.height, 600);

  // Each page has its own scale: a landscape page is as high as a portrait one.
  const std::vector<VelPreviewDisplayPage> mixed =
      vel_preview_display_visible_pages({kA4Landscape, kA4Portrait}, 2000, 620, 0);
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_DOUBLE_EQ(mixed[0].rect.height, 600);
  EXPECT_DOUBLE_EQ(mixed[0].rect.width, 842.0 * 600.0 / 595.0);
  EXPECT_DOUBLE_EQ(mixed[1].rect.x, 10 + 842.0 * 600.0 / 595.0 + 10);
}

TEST(PreviewDisplayGeometry, OnlyPagesOverlappingTheWidthArePainted) {
  // 100 x 600 pages at a height of 620 keep their size: page i spans
  // 10 + 110 i - hvalue to 110 + 110 i - hvalue.
  const std::vector<VelPreviewDisplayPageSize> pages(100, VelPreviewDisplayPageSize{100, 600});
  struct Case {
    double hvalue;
    int width;
    std::vector<int> painted;
  } cases[] = {
      {0, 1000, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {110, 200, {1, 2}},  // page 0 ends exactly at the left edge
      {109, 200, {0, 1, 2}},
      {0, 120, {0}},  // page 1 starts exactly at the right edge
      {0, 121, {0, 1}},
      {110 * 50, 200, {50, 51}},
      {110 * 98 + 50, 1000, {98, 99}},
      {110 * 100, 1000, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indexes(vel_preview_display_visible_pages(pages, c.width, 620, c.hvalue)), c.painted)
        << "hvalue " << c.hvalue << ", width " << c.width;
  }
  EXPECT_TRUE(vel_preview_display_visible_pages({}, 1000, 620, 0).empty());
}

TEST(PreviewDisplayGeometry, HorizontalAdjustmentCoversTheContent) {
  const double content = 10 + 5 * (kA4Width620 + 10);
  EXPECT_DOUBLE_EQ(vel_preview_display_content_width(a4_pages(5), 620), content);
  EXPECT_DOUBLE_EQ(vel_preview_display_content_width({}, 620), 10);

  struct Case {
    int pages;
    int width;
    double current;
    double value;
    double upper;
  } cases[] = {
      {5, 600, 300, 300, content},                      // kept
      {5, 600, content, content - 600, content},        // past the end: the last page
      {5, 600, content - 600, content - 600, content},  // exactly at the end: kept
      {1, 600, 50, 0, 600},                             // narrower than the window: no scrolling
      {0, 600, 0, 0, 600},
  };
  for (const Case& c : cases) {
    const VelPreviewDisplayAdjustmentValues h =
        vel_preview_display_horizontal_adjustment(a4_pages(c.pages), c.width, 620, c.current);
    EXPECT_DOUBLE_EQ(h.value, c.value) << c.pages << " pages at " << c.current;
    EXPECT_DOUBLE_EQ(h.upper, c.upper) << c.pages << " pages at " << c.current;
    EXPECT_DOUBLE_EQ(h.lower, 0);
    EXPECT_DOUBLE_EQ(h.page_size, c.width);
    EXPECT_DOUBLE_EQ(h.step_increment, 0.1 * c.width);
    EXPECT_DOUBLE_EQ(h.page_increment, 0.9 * c.width);
  }
}

TEST(PreviewDisplayGeometry, VerticalAdjustmentNeverScrolls) {
  const VelPreviewDisplayAdjustmentValues v = vel_preview_display_vertical_adjustment(620);
  EXPECT_DOUBLE_EQ(v.value, 0);
  EXPECT_DOUBLE_EQ(v.lower, 0);
  EXPECT_DOUBLE_EQ(v.upper, 620);
  EXPECT_DOUBLE_EQ(v.page_size, 620);
  EXPECT_DOUBLE_EQ(v.step_increment, 62);
  EXPECT_DOUBLE_EQ(v.page_increment, 558);
}

}  // namespace
