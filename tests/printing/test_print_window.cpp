// The choice between the current and the legacy printing engine, which needs
// no display: whether the office suite is there, and which layouts the
// workspace holds.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/error.h"
#include "core/workspace.h"
#include "printing/legacy_printout_output.h"
#include "printing/print_window.h"
#include "tests/printing/printout_fixtures.h"
#include "tests/test_support.h"

namespace {

// An unsigned layout package of the current engine.
void write_layout(const std::string& path, const std::string& name) {
  ASSERT_TRUE(printout_fixtures::write_simple_layout_package(path, name)) << vel_error_get();
}

class PrintEngineChoice : public vel_test::TempFolderTest {
 protected:
  PrintEngineChoice() {
    EXPECT_TRUE(vel_test::write_all(path("soffice"), "#!/bin/sh\n"));
    chmod(path("soffice").c_str(), 0755);
    mkdir(path("layouts").c_str(), 0700);
    workspace_.layouts_folder_path = path("layouts");
  }

  VelWorkspace workspace_;
};

TEST_F(PrintEngineChoice, InstalledUnlessTheSuiteIsKnownToBeMissing) {
  ASSERT_EQ(symlink(path("loop").c_str(), path("loop").c_str()), 0);
  EXPECT_TRUE(vel_test::write_all(path("plain"), "not executable"));
  struct Case {
    std::string suite;
    bool installed;
  };
  const Case cases[] = {
      {path("soffice"), true},
      {path("plain"), true},  // it exists; running it is the legacy dialog's affair
      {path("loop"), true},   // its status cannot be read
      {path("missing"), false},
      {path("plain/soffice"), false},  // a file on the way: known to be missing
  };
  for (const Case& c : cases) {
    VelOfficeSuitePathScope suite(c.suite);
    EXPECT_EQ(vel_printing_gui_is_legacy_printing_engine_installed(), c.installed) << c.suite;
    EXPECT_EQ(vel_printing_gui_may_use_legacy_printing_engine(), c.installed) << c.suite;
  }
}

TEST_F(PrintEngineChoice, StraightToLegacyOnlyWithTheSuiteAndNoCurrentLayout) {
  VelOfficeSuitePathScope suite(path("soffice"));
  // No layout at all, and files that are no current layout.
  EXPECT_TRUE(vel_printing_gui_go_straight_to_legacy_engine(workspace_));
  ASSERT_TRUE(vel_test::write_all(path("layouts/old.zip"), vel_test::make_zip({{"a", "b"}})));
  EXPECT_TRUE(vel_printing_gui_go_straight_to_legacy_engine(workspace_));

  write_layout(path("layouts/mine.layout"), "Mine");
  EXPECT_FALSE(vel_printing_gui_go_straight_to_legacy_engine(workspace_));

  {
    VelOfficeSuitePathScope missing(path("missing"));
    vel_test::remove_tree(path("layouts/mine.layout"));
    EXPECT_FALSE(vel_printing_gui_go_straight_to_legacy_engine(workspace_));
  }
  EXPECT_TRUE(vel_printing_gui_go_straight_to_legacy_engine(workspace_));

  // A layouts folder that cannot be read is no proof that only legacy
  // layouts exist.
  workspace_.layouts_folder_path = path("gone");
  EXPECT_FALSE(vel_printing_gui_go_straight_to_legacy_engine(workspace_));
}

}  // namespace
