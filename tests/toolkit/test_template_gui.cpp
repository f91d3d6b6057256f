#include <gtest/gtest.h>

#include <vector>

#include "toolkit/template_gui.h"

namespace {

using Level = VelTemplateChooserLevel;
using Step = VelTemplateChainStep;

struct ChainCase {
  unsigned mode;
  std::vector<Level> levels;  // the chooser chain, outermost first
};

const ChainCase kChains[] = {
    {VEL_TEMPLATE_GUI_MODE_REPORT_TYPE_SEGMENTS, {Level::report_type}},
    {VEL_TEMPLATE_GUI_MODE_BASIC_DATA_BLOCK, {Level::block}},
    {VEL_TEMPLATE_GUI_MODE_BASIC_DATA_ROW, {Level::block, Level::row}},
    {VEL_TEMPLATE_GUI_MODE_BLOCK, {Level::report_type, Level::segment, Level::block}},
    {VEL_TEMPLATE_GUI_MODE_ROW, {Level::report_type, Level::segment, Level::block, Level::row}},
    {VEL_TEMPLATE_GUI_MODE_SEGMENT, {Level::report_type, Level::segment}},
    {VEL_TEMPLATE_GUI_MODE_REPORT_TYPE, {Level::report_type}},
};

// A single item is passed over only on the way to the result; the level that
// gives the result always asks, and an empty level stops the chain.
TEST(TemplateChooserChain, EveryModeAsksAtItsLastLevelAndPassesOverSingleItemsBefore) {
  for (const ChainCase& chain : kChains) {
    SCOPED_TRACE(chain.mode);
    for (std::size_t i = 0; i < chain.levels.size(); ++i) {
      const Level level = chain.levels[i];
      const bool last = i + 1 == chain.levels.size();
      EXPECT_EQ(vel_template_gui_level_yields_result(level, chain.mode), last) << i;
      EXPECT_EQ(vel_template_gui_chain_step(level, chain.mode, 1),
                last ? Step::show_window : Step::pass_over)
          << i;
      EXPECT_EQ(vel_template_gui_chain_step(level, chain.mode, 2), Step::show_window) << i;
      EXPECT_EQ(vel_template_gui_chain_step(level, chain.mode, 0), Step::nothing_to_choose) << i;
    }
  }
}

}  // namespace
