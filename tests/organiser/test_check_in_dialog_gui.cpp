// The check-in dialog under Xvfb: its lists and columns, the "all" check
// buttons following the cells, and what Proceed and Abort leave in the records.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "organiser/check_in_dialog.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/toolkit_raii.h"
#include "toolkit/window_stack.h"

namespace {

std::vector<GtkTreeView*> lists_of(GtkWidget* window) {
  std::vector<GtkTreeView*> lists;
  for (GtkWidget* w : vel_gui_test_descendants(window))
    if (GTK_IS_TREE_VIEW(w)) lists.push_back(GTK_TREE_VIEW(w));
  return lists;
}

std::vector<std::string> column_titles(GtkTreeView* list) {
  std::vector<std::string> titles;
  for (int i = 0; GtkTreeViewColumn* c = gtk_tree_view_get_column(list, i); ++i)
    titles.emplace_back(gtk_tree_view_column_get_title(c));
  return titles;
}

// Toggles the cell of the row in the list's column as a click on it does.
void toggle(GtkTreeView* list, int column, const char* row) {
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtk_tree_view_get_column(list, column)));
  ASSERT_NE(cells, nullptr);
  g_signal_emit_by_name(cells->data, "toggled", row);
  g_list_free(cells);
}

bool is_on(GtkWidget* window, const char* label) {
  GtkWidget* b = vel_gui_test_find_button(window, label);
  return b != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b));
}

bool shows(GtkWidget* window, const std::string& text) {
  std::vector<std::string> labels = vel_gui_test_label_texts(window);
  return std::find(labels.begin(), labels.end(), text) != labels.end();
}

TEST(CheckInDialog, AllButtonsFollowTheCellsAndProceedStoresTheChoices) {
  VelWindowStackPtr stack = vel_window_stack_new();
  std::vector<CheckInChoice> choices = {{"N1"}, {"E1", true}, {"N\xe9"}};
  VelGuiTestDriver driver(stack.get());
  driver.answer(VelGuiTestAnswer::window("Check in object files")
                    .click("Proceed")
                    .inspecting([&](GtkWidget* w) {
                      EXPECT_TRUE(shows(w, "New files:"));
                      EXPECT_TRUE(
                          shows(w, "These files will overwrite existing copies in the archive:"));
                      std::vector<GtkTreeView*> lists = lists_of(w);
                      ASSERT_EQ(lists.size(), 2u);
                      EXPECT_EQ(column_titles(lists[0]),
                                (std::vector<std::string>{" Object ID ", " Keep ", " Export "}));
                      gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(w, "Keep all")));
                      // One cell off turns "Keep all" off without touching the others.
                      toggle(lists[0], 1, "1");
                      EXPECT_FALSE(is_on(w, "Keep all"));
                      toggle(lists[0], 1, "1");
                      EXPECT_TRUE(is_on(w, "Keep all"));
                      toggle(lists[1], 2, "0");
                      EXPECT_FALSE(is_on(w, "Export all"));
                      vel_gui_test_screenshot(w, "-chosen");
                    }));
  EXPECT_TRUE(run_check_in_window(stack.get(), choices, true));
  EXPECT_TRUE(driver.done());
  for (const CheckInChoice& c : choices) {
    EXPECT_TRUE(c.keep) << c.object_id;
    EXPECT_EQ(c.export_file, c.object_id == "E1") << c.object_id;
  }
}

TEST(CheckInDialog, NoExportWithoutAFolderAndAbortStoresNothing) {
  VelWindowStackPtr stack = vel_window_stack_new();
  std::vector<CheckInChoice> choices = {{"N1"}};
  VelGuiTestDriver driver(stack.get());
  driver.answer(
      VelGuiTestAnswer::window("Check in object files")
          .click("Abort")
          .inspecting([&](GtkWidget* w) {
            EXPECT_FALSE(shows(w, "These files will overwrite existing copies in the archive:"));
            std::vector<GtkTreeView*> lists = lists_of(w);
            ASSERT_EQ(lists.size(), 1u);
            EXPECT_EQ(column_titles(lists[0]), (std::vector<std::string>{" Object ID ", " Keep "}));
            EXPECT_EQ(vel_gui_test_find_button(w, "Export all"), nullptr);
            gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(w, "Keep all")));
          }));
  EXPECT_FALSE(run_check_in_window(stack.get(), choices, false));
  EXPECT_TRUE(driver.done());
  EXPECT_FALSE(choices[0].keep);
}

}  // namespace
