// The main window's decisions that need no window: which buttons take clicks.
#include "organiser/main_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(OrganiserButtons, SensitivityBySelectionAndArchive) {
  struct Case {
    int workspace_rows;
    int archive_rows;
    bool archive_open;
    bool workspace_actions;
    bool check_in;
    bool archive_actions;
  };
  const std::vector<Case> cases = {
      // Nothing selected: no action, with or without an archive.
      {0, 0, false, false, false, false},
      {0, 0, true, false, false, false},
      // Workspace rows: its actions; check-in only with an archive to check into.
      {1, 0, false, true, false, false},
      {3, 0, true, true, true, false},
      // Archive rows leave the workspace column alone.
      {0, 1, true, false, false, true},
      {0, 2, false, false, false, true},
      {2, 5, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.workspace_rows << " workspace rows, " << c.archive_rows
                                    << " archive rows, archive open " << c.archive_open);
    const OrganiserButtonSensitivity s =
        organiser_button_sensitivity(c.workspace_rows, c.archive_rows, c.archive_open);
    EXPECT_EQ(s.workspace_actions, c.workspace_actions);
    EXPECT_EQ(s.check_in, c.check_in);
    EXPECT_EQ(s.archive_actions, c.archive_actions);
  }
}

}  // namespace
