// Where a press on each strip of choices lands, cell border by cell border,
// the pattern button's swatch box, and the text a remark tag's codes give.
#include <gtest/gtest.h>

#include "editor/pattern_bar.h"
#include "editor/pattern_button.h"
#include "editor/symbol_bar.h"
#include "editor/tool_bar.h"
#include "editor/tool_picker.h"
#include "toolkit/gfx_pattern.h"

namespace {

TEST(PatternBarPress, ColumnsAndRowsMapToNumberTimesFourPlusLevel) {
  ASSERT_EQ(vel_gfx_pattern_get_count(), 11);
  const struct {
    double x, y;
    int value;
  } cases[] = {
      {3.9, 10, -1},   {4, 4, 0},      {68.9, 68.9, 0}, {69, 4, 4},      {69, 69, 5},
      {100, 194.9, 6}, {100, 195, -1}, {4, 3.9, -1},    {779.9, 10, 44}, {780, 10, -1},
      {20, 150, 2},    {775, 134, 46}, {-1, 10, -1},    {134, 133.9, 9}, {134, 134, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(pattern_bar_value_at(c.x, c.y, 11), c.value);
  }
}

TEST(StripPress, SymbolAndToolCellsTakeTheBorderBeforeTheFirstAndStopAfterTheLast) {
  ASSERT_EQ(vel_gfx_symbol_get_count(), 7);
  const struct {
    double along;
    int symbol, tool;
  } cases[] = {
      {-28, -1, -1}, {-27.5, 0, 0}, {-27, 0, 0},  {0, 0, 0},       {1, 0, 0},     {31.9, 0, 0},
      {32, 1, 1},    {211.9, 6, 6}, {212, -1, 7}, {391.9, -1, 12}, {392, -1, -1}, {1000, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.along);
    EXPECT_EQ(symbol_bar_symbol_at(c.along), c.symbol);
    EXPECT_EQ(tool_bar_tool_at(c.along), c.tool);
  }
}

TEST(PatternButtonSwatch, StretchesAcrossTheButtonWithTheSameInsetOnEachSide) {
  // A 140 x 34 button whose 96 x 24 area sits 5 pixels down: the swatch is
  // 130 wide, 5 in from either side. An odd difference truncates towards
  // zero, also where it is negative.
  const struct {
    GtkAllocation button, area;
    GdkRectangle box;
  } cases[] = {
      {{10, 20, 140, 34}, {32, 25, 96, 24}, {5, 5, 130, 24}},
      {{0, 0, 141, 34}, {22, 5, 96, 24}, {5, 5, 131, 24}},
      {{0, 0, 80, 34}, {-8, 5, 96, 24}, {-8 + 13, 5, 70, 24}},
      {{0, 0, 81, 34}, {-8, 5, 96, 24}, {-8 + 12, 5, 71, 24}},
  };
  for (const auto& c : cases) {
    const GdkRectangle box = pattern_button_get_swatch_box(c.button, c.area);
    EXPECT_EQ(box.x, c.box.x);
    EXPECT_EQ(box.y, c.box.y);
    EXPECT_EQ(box.width, c.box.width);
    EXPECT_EQ(box.height, c.box.height);
  }
}

TEST(ToolPickerRemarkText, CodesJoinedByACommaOrXForNone) {
  VelRemarkList list;
  EXPECT_EQ(tool_picker_get_remark_codes_text(list), "X");
  for (const char* code : {"B2", "A10"}) {
    auto remark = vel_remark_new();
    remark->code = code;
    vel_remark_list_add_remark_last(list, std::move(remark));
  }
  EXPECT_EQ(tool_picker_get_remark_codes_text(list), "B2,A10");
}

}  // namespace
