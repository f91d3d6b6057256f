// Where a press on each strip of choices lands, cell border by cell border,
// the pattern button's swatch box, and the text a remark tag's codes give.
#include <gtest/gtest.h>

#include "editor/color_bar.h"
#include "editor/drawing_panel.h"
#include "editor/line_type_bar.h"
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

namespace {

TEST(ColorBarPress, CellsAreTwentyTwoSquareTwentySixApartInTwoRows) {
  const struct {
    double x, y;
    int index;
  } cases[] = {
      {5, 10, -1}, {6, 6, 0},   {27.9, 27.9, 0}, {28, 10, -1},  {32, 6, 1},    {6, 32, 9},
      {6, 31, -1}, {215, 6, 8}, {235, 53, 17},   {237, 10, -1}, {100, 54, -1}, {-1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(color_bar_index_at(c.x, c.y), c.index);
  }
  EXPECT_EQ(palette_colors[7], 0x3F3F3Fu);
  EXPECT_EQ(palette_colors[16], 0x000000u);
}

TEST(LineTypeBarPress, TheNoLineCellComesFirstWhenOffered) {
  const struct {
    double along;
    int with_none, without;
  } cases[] = {
      {-28, -1, -1}, {-27, 2, 0}, {0, 2, 0},     {31.9, 2, 0}, {32, 0, 1},
      {61.9, 0, 1},  {62, 1, -1}, {91.9, 1, -1}, {92, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.along);
    EXPECT_EQ(line_type_bar_line_type_at(c.along, true), c.with_none);
    EXPECT_EQ(line_type_bar_line_type_at(c.along, false), c.without);
  }
}

// Row one: colour 40 x 34, tools 394 x 34, symbols 214 x 34, line types
// 94 x 34, pattern 120 x 36; row two: four buttons.
const DrawingPanelRowOne kAllShown = {{{40, 34}, {394, 34}, {214, 34}, {94, 34}, {120, 36}}};
const DrawingPanelRowOne kNoneShown = {};
const DrawingPanelRowTwo kButtons = {{{60, 30}, {60, 30}, {110, 40}, {70, 30}}};

TEST(DrawingPanelLayout, RowsMeasureTheShownChildrenAMarginApart) {
  const DrawingPanelRows all = drawing_panel_measure_rows(kAllShown, kButtons, 8);
  EXPECT_EQ(all.one_width, 40 + 394 + 214 + 94 + 120 + 4 * 8);
  EXPECT_EQ(all.one_height, 36);
  EXPECT_EQ(all.two_width, 300 + 3 * 8);
  EXPECT_EQ(all.two_height, 40);
  EXPECT_EQ(drawing_panel_get_minimum_width(all), 894);
  EXPECT_EQ(drawing_panel_get_natural_width(all, 8), 894 + 8 + 324);
  EXPECT_EQ(drawing_panel_get_height_for_width(all, 8, 1226), 40);
  EXPECT_EQ(drawing_panel_get_height_for_width(all, 8, 1225), 36 + 8 + 40);

  // Only the tool picker: one chooser, no margins around it.
  DrawingPanelRowOne tools_only = {};
  tools_only[1] = {394, 34};
  EXPECT_EQ(drawing_panel_measure_rows(tools_only, kButtons, 8).one_width, 394);

  // Nothing in row one counts -m wide, so the buttons alone set the width.
  const DrawingPanelRows none = drawing_panel_measure_rows(kNoneShown, kButtons, 8);
  EXPECT_EQ(none.one_width, -8);
  EXPECT_EQ(drawing_panel_get_natural_width(none, 8), 324);
  EXPECT_EQ(drawing_panel_get_minimum_width(none), 324);
}

TEST(DrawingPanelLayout, ButtonsWrapToASecondRowWhenBothRowsDoNotFit) {
  auto x_of = [](const std::array<GdkRectangle, 9>& p, int i) { return p[i].x; };
  // Wide enough: the buttons follow row one on the same top edge.
  std::array<GdkRectangle, 9> wide =
      drawing_panel_place_children(kAllShown, kButtons, 8, {10, 20, 1226, 40});
  EXPECT_EQ(x_of(wide, 0), 10);
  EXPECT_EQ(x_of(wide, 1), 10 + 48);
  EXPECT_EQ(x_of(wide, 4), 10 + 48 + 402 + 222 + 102);
  EXPECT_EQ(x_of(wide, 5), 10 + 902);
  EXPECT_EQ(wide[5].y, 20);
  EXPECT_EQ(x_of(wide, 8), 10 + 902 + 68 + 68 + 118);
  EXPECT_EQ(wide[8].width, 70);
  EXPECT_EQ(wide[4].height, 36);

  // One pixel narrower: a second row at the left edge, m below row one.
  std::array<GdkRectangle, 9> narrow =
      drawing_panel_place_children(kAllShown, kButtons, 8, {10, 20, 1225, 84});
  EXPECT_EQ(x_of(narrow, 5), 10);
  EXPECT_EQ(narrow[5].y, 20 + 36 + 8);
  EXPECT_EQ(x_of(narrow, 6), 10 + 68);

  // Hidden choosers take no room; without any the buttons start at the left.
  DrawingPanelRowOne some = kAllShown;
  some[2] = {};
  std::array<GdkRectangle, 9> gaps =
      drawing_panel_place_children(some, kButtons, 8, {0, 0, 2000, 40});
  EXPECT_EQ(gaps[2].width, 0);
  EXPECT_EQ(x_of(gaps, 3), 48 + 402);
  std::array<GdkRectangle, 9> empty =
      drawing_panel_place_children(kNoneShown, kButtons, 8, {5, 0, 324, 40});
  EXPECT_EQ(x_of(empty, 5), 5);
  EXPECT_EQ(empty[5].y, 0);
}

}  // namespace
