/*
 * Tests two helpers of the printout pickers that need no display. One finds the last-used layout
 * summary in a list by file name; the other builds the tooltip text that names the layout files
 * that could not be read.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "toolkit/printout_pickers.h"

namespace {

// Two paths share the file name part "a.layout". The cases show the later one is returned:
// summaries[2], not summaries[0].
TEST(LayoutPickerLastUsed, MatchesTheFileNamePartAndTheLastMatchWins) {
  VelLayoutSummaryList list;
  const char* const paths[] = {"/w/layouts/a.layout", "/w/layouts/b.layout", "/other/a.layout",
                               "/w/layouts/A.LAYOUT", "plain.layout"};
  std::vector<VelLayoutSummary*> summaries;
  for (const char* path : paths) {
    summaries.push_back(list.append(vel_layout_summary_new(path, VEL_LAYOUT_TYPE_SIMPLE)));
  }
  const struct {
    std::optional<std::string> name;
    VelLayoutSummary* found;
  } cases[] = {
      {"a.layout", summaries[2]},    {"b.layout", summaries[1]},
      {"A.LAYOUT", summaries[3]},    {"plain.layout", summaries[4]},
      {"A.layout", nullptr},          // compared exactly
      {"layouts/a.layout", nullptr},  // only the file name part counts
      {"gone.layout", nullptr},      {"", nullptr},
      {std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or("(none)"));
    EXPECT_EQ(vel_layout_picker_find_last_used(list, c.name), c.found);
  }
  // An empty list gives null even for a name that matched above.
  EXPECT_EQ(vel_layout_picker_find_last_used(VelLayoutSummaryList{}, "a.layout"), nullptr);
}

TEST(LayoutPickerTooltip, NamesEveryLeftOutFileWithItsReasonOnOneLine) {
  // No skipped files gives the empty string.
  EXPECT_EQ(vel_layout_picker_make_skipped_tooltip({}), "");
  EXPECT_EQ(vel_layout_picker_make_skipped_tooltip({{"broken.layout", "Invalid layout file."}}),
            "1 layout file could not be read and is not listed:\n"
            "broken.layout: Invalid layout file.");
  // The checks show that a reason's blank line collapses to one space, so each file stays on one
  // line. They also show that a Latin-1 file name still yields valid UTF-8. Only "\ncaf" is
  // checked, so how the last byte is converted is left open.
  const std::string tooltip = vel_layout_picker_make_skipped_tooltip({
      {"<b>x</b>.layout", "Invalid layout file.\n\nMissing languages."},
      {"caf\xE9.layout", ""},  // a Latin-1 file name on a UTF-8 system
      {"forged.layout", "Incompatible layout file."},
  });
  EXPECT_TRUE(g_utf8_validate(tooltip.c_str(), -1, nullptr));
  EXPECT_EQ(tooltip.substr(0, tooltip.find('\n')),
            "3 layout files could not be read and are not listed:");
  EXPECT_NE(tooltip.find("\n<b>x</b>.layout: Invalid layout file. Missing languages.\n"),
            std::string::npos)
      << tooltip;
  EXPECT_NE(tooltip.find("\nforged.layout: Incompatible layout file."), std::string::npos);
  EXPECT_NE(tooltip.find("\ncaf"), std::string::npos);
}

}  // namespace
