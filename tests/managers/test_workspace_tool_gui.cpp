// The Workspace Tool's window under Xvfb.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/error.h"
#include "managers/workspace-tool/workspace_tool.h"
#include "tests/managers/managers_gui_fixture.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/file_dialog.h"

namespace {

constexpr const char* kTitle = "Velmoranth Workspace Tool 3.2.3";

GtkWidget* the_entry(GtkWidget* window) {
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (GTK_IS_ENTRY(w)) return w;
  }
  return nullptr;
}

class WorkspaceToolGui : public ManagersGuiTest {
 protected:
  std::optional<std::string> saved() {
    std::optional<std::string> path;
    EXPECT_TRUE(vel_workspace_get_saved_folder_path(path)) << vel_error_get();
    return path;
  }
  std::string pointer_file() const { return folder_.file("config") + "/velmoranth/velmoranth.xml"; }
};

TEST_F(WorkspaceToolGui, ShowsTheStoredFolderAndStoresTheOneBrowsedTo) {
  std::vector<std::string> titles;
  VelFileDialogRunnerScope dialogs([&](const VelFileDialogRequest& request) {
    titles.push_back(request.title);
    return VelFileDialogAnswer{true, {"/srv/new workspace"}};
  });
  VelGuiTestDriver driver(stack_.get());
  driver.answer(managers_window(kTitle).click("Browse...").inspecting([&](GtkWidget* w) {
    EXPECT_TRUE(managers_shows(w, "Workspace folder:"));
    EXPECT_EQ(managers_button_labels(w), (std::vector<std::string>{"Browse...", "OK", "Cancel"}));
    vel_gui_test_expect_ok_cancel_row(w);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(the_entry(w))), folder_.file("ws").c_str());
    EXPECT_EQ(gtk_entry_get_width_chars(GTK_ENTRY(the_entry(w))), 70);
  }));
  driver.answer(managers_window(kTitle).click("OK").inspecting([](GtkWidget* w) {
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(the_entry(w))), "/srv/new workspace");
  }));
  workspace_tool::run_main_window(stack_.get());
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(titles, std::vector<std::string>{"Select the workspace folder"});
  EXPECT_EQ(saved(), "/srv/new workspace");
}

TEST_F(WorkspaceToolGui, ABrokenPointerFileIsReportedAndCancelKeepsIt) {
  const std::string broken = "<velmoranth><workspace path=\"\"/></velmoranth>";
  ASSERT_TRUE(vel_test::write_all(pointer_file(), broken));
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting([](GtkWidget* w) {
    EXPECT_TRUE(vel_test_message_dialog_text(w).starts_with(
        "Failed to read stored workspace folder path.\n\n"))
        << vel_test_message_dialog_text(w);
  }));
  driver.answer(managers_window(kTitle).click("Cancel").inspecting(
      [](GtkWidget* w) { EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(the_entry(w))), ""); }));
  workspace_tool::run_main_window(stack_.get());
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(vel_test::read_all(pointer_file()), broken);
}

// Every program would resolve a relative path against its own working folder:
// typed and confirmed in the window, it is refused with the reason, the window
// stays open with the text, and the stored folder is kept.
TEST_F(WorkspaceToolGui, ARelativePathTypedAndConfirmedIsRefusedAndNothingStored) {
  const std::string before = vel_test::read_all(pointer_file());
  ASSERT_EQ(saved(), folder_.file("ws"));
  VelGuiTestDriver driver(stack_.get());
  driver.answer(managers_window(kTitle).fill("Workspace folder", "  my ws/sub ").click("OK"));
  driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting([](GtkWidget* w) {
    EXPECT_EQ(vel_test_message_dialog_text(w),
              "\"my ws/sub\" is a relative path. Please give the workspace folder's full path, "
              "beginning with \"/\".");
  }));
  driver.answer(managers_window(kTitle).click("Cancel").inspecting([](GtkWidget* w) {
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(the_entry(w))), "  my ws/sub ");
  }));
  workspace_tool::run_main_window(stack_.get());
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(saved(), folder_.file("ws"));
  EXPECT_EQ(vel_test::read_all(pointer_file()), before);
}

// Keys typed as a user types them: Return in the entry stores the folder as
// OK does, Escape closes the window as Cancel does and stores nothing; GTK
// complains of neither.
TEST_F(WorkspaceToolGui, ReturnInTheEntryStoresAndEscapeLeavesTheStoredFolder) {
  for (const guint key : {GDK_KEY_Escape, GDK_KEY_Return}) {
    SCOPED_TRACE(gdk_keyval_name(key));
    // A key that does nothing leaves the window open: closed after a while,
    // the case fails instead of hanging.
    VelGuiTestWatchdog watchdog(stack_.get(), nullptr);
    VelGuiTestDriver driver(stack_.get());
    driver.answer(managers_window(kTitle).inspecting([&](GtkWidget* w) {
      EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(w)), the_entry(w));
      gtk_entry_set_text(GTK_ENTRY(the_entry(w)), "/srv/typed");
      ASSERT_TRUE(vel_test_x11_focus_window(w));
      VelGuiTestFatalLogScope fatal;
      vel_gui_test_type_key(w, key);
    }));
    workspace_tool::run_main_window(stack_.get());
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(saved(), key == GDK_KEY_Return ? "/srv/typed" : folder_.file("ws"));
  }
}

}  // namespace
