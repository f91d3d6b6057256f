/*
 * Implements the helpers of the managers' GUI fixture, most of them thin wrappers over the shared
 * GUI test support. SetUp loads the resources and icons and only then opens the test workspace,
 * which TearDown closes. Row selection, multilingual-editor input and menu clicks find their
 * widget among what the window shows and act on it directly.
 */
#include "tests/managers/managers_gui_fixture.h"

#include <algorithm>

#include "core/error.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/resources.h"
#include "toolkit/langstr_widgets.h"

// A failed ASSERT here stops the test before the workspace is opened.
void ManagersGuiTest::SetUp() {
  // The icons the sheets and buttons draw, as the program's frame loads them.
  ASSERT_TRUE(vel_resources_open() && vel_app_assets_load_icons()) << vel_error_get();
  ASSERT_NO_FATAL_FAILURE(test_workspace_.open());
}

void ManagersGuiTest::TearDown() {
  test_workspace_.close();
}

VelGuiTestAnswer managers_window(std::string title) {
  return VelGuiTestAnswer::window(std::move(title));
}

VelGuiTestAnswer managers_error(std::string text) {
  // The dialog's text is compared exactly, then the dialog is closed with its Close button.
  return VelGuiTestAnswer::window("Error").click("Close").inspecting(
      [text](GtkWidget* dialog) { EXPECT_EQ(vel_test_message_dialog_text(dialog), text); });
}

VelGuiTestAnswer managers_question(std::string text, std::string button) {
  return VelGuiTestAnswer::window("Question").click(button).inspecting([text](GtkWidget* dialog) {
    EXPECT_EQ(vel_test_message_dialog_text(dialog), text);
  });
}

GtkWidget* managers_list_view(GtkWidget* window) {
  return GTK_WIDGET(vel_gui_test_find_tree_view(window));
}

std::vector<ManagersListRow> managers_list_rows(GtkWidget* window) {
  return vel_gui_test_shown_rows(vel_gui_test_find_tree_view(window));
}

bool managers_select_row(GtkWidget* window, const std::string& text) {
  std::vector<ManagersListRow> rows = managers_list_rows(window);
  // With duplicate texts, the first row shown is the one selected.
  auto found = std::find_if(rows.begin(), rows.end(),
                            [&](const ManagersListRow& row) { return row.text == text; });
  if (found == rows.end()) return false;
  GtkWidget* view = managers_list_view(window);
  // The row's position among the shown rows becomes a one-index tree path; e.g. the third row
  // gives path 2.
  GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(found - rows.begin()), -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), path);
  gtk_tree_path_free(path);
  return true;
}

std::vector<std::string> managers_button_labels(GtkWidget* window) {
  return vel_gui_test_button_labels(window);
}

bool managers_shows(GtkWidget* window, const std::string& text) {
  return vel_gui_test_shows(window, text);
}

void managers_set_langstr_row(GtkWidget* window, int editor_index, const char* text) {
  int index = 0;
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    // index counts only multilingual editors, in descendant order; because of the short circuit,
    // index++ runs only for editors.
    if (!VEL_IS_LANGSTR_EDITOR(w) || index++ != editor_index) continue;
    gtk_entry_set_text(GTK_ENTRY(vel_langstr_editor_get_row_text_widget(VEL_LANGSTR_EDITOR(w), 0)),
                       text);
    return;
  }
  ADD_FAILURE() << "no multilingual editor " << editor_index;
}

std::vector<ManagersMenuItem> managers_click_for_menu(GtkWidget* widget, int x, int y,
                                                      const std::string& choose,
                                                      std::function<void()> probe) {
  VelGuiTestMenu menu;
  menu.choose_label = choose;
  // probe is captured by reference; menu.probe is only called during the click below, while probe
  // is still alive.
  if (probe) menu.probe = [&](GtkWidget*) { probe(); };
  EXPECT_TRUE(vel_gui_test_click_and_act_on_menu(widget, menu, x, y))
      << "no menu at " << x << "," << y;
  std::vector<ManagersMenuItem> items;
  for (const VelGuiTestMenuEntry& e : menu.entries) items.push_back({e.label, e.sensitive});
  return items;
}
