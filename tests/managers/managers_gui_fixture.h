// What the managers' GUI tests share: a private workspace made as the
// first-run assistant makes one, with the user's home and configuration
// folders pointed at the test's own, a window stack, and readers of what the
// windows show.
#pragma once

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "toolkit/window_stack.h"

class ManagersGuiTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string workspace_path(const std::string& name) const {
    return test_workspace_.path() + "/" + name;
  }

  vel_test::TestWorkspace test_workspace_;
  const vel_test::TempFolder& folder_ = test_workspace_.folder();
  std::unique_ptr<VelWorkspace>& workspace_ = test_workspace_.workspace();
  VelWindowStackPtr stack_ = vel_window_stack_new();
};

// The window of that title, answered once the driver finds it ready.
VelGuiTestAnswer managers_window(std::string title);
// The error dialog with exactly that text, closed.
VelGuiTestAnswer managers_error(std::string text);
// The question with exactly that text, answered with the button.
VelGuiTestAnswer managers_question(std::string text, std::string button);

// The texts of the list's rows as the cells show them, in order, and each
// row's foreground ("red" for the red ones, "" for the normal colour).
using ManagersListRow = VelGuiTestShownRow;
std::vector<ManagersListRow> managers_list_rows(GtkWidget* window);
// The first tree view in the window.
GtkWidget* managers_list_view(GtkWidget* window);
// Selects the row whose cell shows the text; false when there is none.
bool managers_select_row(GtkWidget* window, const std::string& text);
// The visible buttons' labels, in packing order.
std::vector<std::string> managers_button_labels(GtkWidget* window);
// Whether a visible label shows exactly the text.
bool managers_shows(GtkWidget* window, const std::string& text);
// Puts the text into the first row of the window's n-th multilingual editor.
void managers_set_langstr_row(GtkWidget* window, int editor_index, const char* text);

// A popup menu opened by a click: its items and their sensitivity.
struct ManagersMenuItem {
  std::string label;  // "-" for a separator
  bool sensitive = true;
  bool operator==(const ManagersMenuItem&) const = default;
};
// Clicks button 1 at x, y of the widget through the X server; once the menu
// it opens is up, `probe` runs, then the item of that label is chosen (none
// for an empty label or no such item: the menu is dismissed). Waits until the
// menu has gone and whatever the choice started has returned; the menu's items.
std::vector<ManagersMenuItem> managers_click_for_menu(GtkWidget* widget, int x, int y,
                                                      const std::string& choose = {},
                                                      std::function<void()> probe = {});
