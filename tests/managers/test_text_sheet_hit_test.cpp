// Which part of a drawn segment a click falls on.
#include <gtest/gtest.h>

#include <vector>

#include "managers/templates/text_sheet_hit_test.h"

namespace {

using namespace templates_manager;

TEST(TextSheetHitTest, RowsBeforeTheirBlockBlocksInOrderTheSegmentLast) {
  // Rectangles overlap as the drawing leaves them: the segment's header
  // rectangle is widened over everything, and the first block's over its
  // rows, so the order of the tests decides.
  std::unique_ptr<VelTextSheetSegment> segment = vel_text_sheet_segment_new(nullptr);
  segment->hit_rectangle = VelRectangle{0, 0, 400, 300};
  VelTextSheetBlock* first =
      vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(nullptr));
  first->hit_rectangle = VelRectangle{25, 20, 350, 100};
  VelTextSheetRow* a = vel_text_sheet_block_add_row(*first, vel_text_sheet_row_new(nullptr));
  a->hit_rectangle = VelRectangle{26, 45, 348, 30};
  VelTextSheetRow* b = vel_text_sheet_block_add_row(*first, vel_text_sheet_row_new(nullptr));
  b->hit_rectangle = VelRectangle{26, 75, 348, 30};
  VelTextSheetBlock* second =
      vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(nullptr));
  second->hit_rectangle = VelRectangle{25, 150, 350, 20};
  VelTextSheetRow* c = vel_text_sheet_block_add_row(*second, vel_text_sheet_row_new(nullptr));
  c->hit_rectangle = VelRectangle{26, 175, 348, 30};
  // A block drawn further down whose rectangle covers the first block's rows
  // never wins over them.
  VelTextSheetBlock* late =
      vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(nullptr));
  late->hit_rectangle = VelRectangle{0, 0, 400, 120};

  struct Case {
    int x;
    int y;
    TextSheetHit expected;
  };
  VelTextSheetSegment* s = segment.get();
  const std::vector<Case> cases = {
      {100, 50, {s, first, a}},
      {100, 74, {s, first, a}},
      // Half-open: the bottom edge belongs to the row below.
      {100, 75, {s, first, b}},
      {100, 30, {s, first, nullptr}},
      // The right edge of a row is outside it; the block still takes it.
      {374, 50, {s, first, nullptr}},
      {100, 180, {s, second, c}},
      {100, 155, {s, second, nullptr}},
      // In the late block only.
      {10, 10, {s, late, nullptr}},
      {100, 250, {s, nullptr, nullptr}},
  };
  for (const Case& k : cases) {
    std::optional<TextSheetHit> hit = text_sheet_hit_test_segment(*segment, k.x, k.y);
    ASSERT_TRUE(hit.has_value()) << k.x << "," << k.y;
    EXPECT_EQ(*hit, k.expected) << k.x << "," << k.y;
  }
  for (auto [x, y] : std::vector<std::pair<int, int>>{{400, 50}, {50, 300}, {-1, 10}}) {
    EXPECT_FALSE(text_sheet_hit_test_segment(*segment, x, y).has_value()) << x << "," << y;
  }
}

TEST(TextSheetHitTest, UndrawnPartsAreNeverHit) {
  // Empty rectangles, as a part that was not drawn keeps.
  std::unique_ptr<VelTextSheetSegment> segment = vel_text_sheet_segment_new(nullptr);
  VelTextSheetBlock* block =
      vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(nullptr));
  vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(nullptr));
  EXPECT_FALSE(text_sheet_hit_test_segment(*segment, 0, 0).has_value());
}

}  // namespace
