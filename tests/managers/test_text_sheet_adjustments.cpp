// The text sheet editor's scroll ranges.
#include <gtest/gtest.h>

#include <vector>

#include "managers/templates/text_sheet_adjustments.h"

namespace {

using namespace templates_manager;

TEST(TextSheetAdjustments, NeverScrollSideways) {
  EXPECT_EQ(text_sheet_horizontal_adjustment(400), (AdjustmentValues{0, 0, 400, 40, 360, 400}));
  EXPECT_EQ(text_sheet_horizontal_adjustment(0), (AdjustmentValues{}));
}

TEST(TextSheetAdjustments, ScrollOverTheContentAndPullBackWhenItShrinks) {
  struct Case {
    double value;
    int height;
    int content;
    AdjustmentValues expected;
  };
  const std::vector<Case> cases = {
      // Content taller than the window: kept where it was.
      {150, 200, 1000, {150, 0, 1000, 20, 180, 200}},
      // At the end already.
      {800, 200, 1000, {800, 0, 1000, 20, 180, 200}},
      // The sheet shrank: pulled back to its new end.
      {800, 200, 600, {400, 0, 600, 20, 180, 200}},
      // Shorter than the window: upper is the window, no scrolling.
      {300, 200, 50, {0, 0, 200, 20, 180, 200}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_sheet_vertical_adjustment(c.value, c.height, c.content), c.expected)
        << c.value << " " << c.height << " " << c.content;
  }
}

}  // namespace
