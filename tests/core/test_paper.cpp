/*
 * Checks the paper table of printouts: four sizes in a fixed order with A4 at index 1 as the
 * default, and width and height in points that swap for landscape. It also covers the fallbacks:
 * names must match exactly, unknown names and null give the default, and indices outside the table
 * give a null name and zero sizes.
 */
#include "core/paper.h"

#include <gtest/gtest.h>

TEST(Paper, Table) {
  struct Row {
    const char* name;
    int width, height;
  };
  const Row rows[] = {
      {"A3", 842, 1190}, {"A4", 595, 842}, {"Legal", 612, 1008}, {"Letter", 612, 792}};
  // The table's order is part of the contract, since indices are used as paper ids.
  ASSERT_EQ(vel_printout_paper_get_count(), 4);
  // Index 1 is A4, the second row.
  EXPECT_EQ(vel_printout_paper_get_default(), 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(vel_printout_paper_get_name(i), rows[i].name);
    EXPECT_EQ(vel_printout_paper_get_for_name(rows[i].name), i);
    EXPECT_EQ(vel_printout_paper_get_width(i, VEL_PAPER_ORIENTATION_PORTRAIT), rows[i].width);
    EXPECT_EQ(vel_printout_paper_get_height(i, VEL_PAPER_ORIENTATION_PORTRAIT), rows[i].height);
    // In landscape the width is the portrait height and the height is the portrait width.
    EXPECT_EQ(vel_printout_paper_get_width(i, VEL_PAPER_ORIENTATION_LANDSCAPE), rows[i].height);
    EXPECT_EQ(vel_printout_paper_get_height(i, VEL_PAPER_ORIENTATION_LANDSCAPE), rows[i].width);
  }
}

TEST(Paper, UnknownValuesFallBack) {
  // Names compare exactly; anything else is the default paper.
  for (const char* name : {"a4", "A5", "", " A4", "Letter "})
    EXPECT_EQ(vel_printout_paper_get_for_name(name), 1) << name;
  // A null name falls back to the default as well.
  EXPECT_EQ(vel_printout_paper_get_for_name(nullptr), 1);

  EXPECT_STREQ(vel_printout_paper_orientation_get_name(0), "Portrait");
  EXPECT_STREQ(vel_printout_paper_orientation_get_name(1), "Landscape");
  // Orientation names fall back to "Portrait" for any value other than 1.
  EXPECT_STREQ(vel_printout_paper_orientation_get_name(2), "Portrait");
  EXPECT_STREQ(vel_printout_paper_orientation_get_name(-1), "Portrait");
  // Any orientation but landscape is portrait.
  EXPECT_EQ(vel_printout_paper_get_width(1, 7), 595);

  // Indices outside the table give no paper rather than reading past it.
  for (int index : {-1, 4}) {
    // Both -1 and 4 (one past the last row) must give a null name and zero sizes.
    EXPECT_EQ(vel_printout_paper_get_name(index), nullptr);
    EXPECT_EQ(vel_printout_paper_get_width(index, 0), 0);
    EXPECT_EQ(vel_printout_paper_get_height(index, 1), 0);
  }
}
