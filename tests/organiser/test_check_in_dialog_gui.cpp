// The check-in dialog under Xvfb: its lists and columns, the "all" check
// buttons following the cells, and what Proceed and Abort leave in the records.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/error.h"
#include "core/file_system.h"
#include "organiser/check_in_dialog.h"
#include "tests/organiser/organiser_fixtures.h"
#include "toolkit/message.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/toolkit_raii.h"
#include "toolkit/window_stack.h"

namespace {

// Collects every tree view under the window in the order vel_gui_test_descendants yields them; the
// tests index the result, so lists[0] is the first one found.
std::vector<GtkTreeView*> lists_of(GtkWidget* window) {
  std::vector<GtkTreeView*> lists;
  for (GtkWidget* w : vel_gui_test_descendants(window))
    if (GTK_IS_TREE_VIEW(w)) lists.push_back(GTK_TREE_VIEW(w));
  return lists;
}

std::vector<std::string> column_titles(GtkTreeView* list) {
  std::vector<std::string> titles;
  // gtk_tree_view_get_column returns NULL once the index passes the last column, which ends the
  // loop; the titles come out in column order, padding spaces included.
  for (int i = 0; GtkTreeViewColumn* c = gtk_tree_view_get_column(list, i); ++i)
    titles.emplace_back(gtk_tree_view_column_get_title(c));
  return titles;
}

// Toggles the cell of the row in the list's column as a click on it does.
void toggle(GtkTreeView* list, int column, const char* row) {
  // The column's first cell renderer stands for the cell. The list from gtk_cell_layout_get_cells
  // is the caller's to free, hence the g_list_free after the emit.
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtk_tree_view_get_column(list, column)));
  ASSERT_NE(cells, nullptr);
  // The row is a tree path string, so "1" is the list's second row; the dialog's toggled handler
  // runs as it would after a click.
  g_signal_emit_by_name(cells->data, "toggled", row);
  g_list_free(cells);
}

bool is_on(GtkWidget* window, const char* label) {
  GtkWidget* b = vel_gui_test_find_button(window, label);
  // A missing button counts as off, so checking a button the dialog never made fails instead of
  // crashing.
  return b != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b));
}

TEST(CheckInDialog, AllButtonsFollowTheCellsAndProceedStoresTheChoices) {
  VelWindowStackPtr stack = vel_window_stack_new();
  // The true flag on E1 puts it in the second list, of files that overwrite archive copies; the
  // other two go to the first list, of new files.
  std::vector<CheckInChoice> choices = {{"N1"}, {"E1", true}, {"N\xe9"}};
  VelGuiTestDriver driver(stack.get());
  // The answer is registered before run_check_in_window shows the dialog, and the driver uses it
  // on the window with this title.
  driver.answer(VelGuiTestAnswer::window("Check in object files")
                    .click("Proceed")
                    .inspecting([&](GtkWidget* w) {
                      EXPECT_TRUE(vel_gui_test_shows(w, "New files:"));
                      EXPECT_TRUE(vel_gui_test_shows(
                          w, "These files will overwrite existing copies in the archive:"));
                      std::vector<GtkTreeView*> lists = lists_of(w);
                      ASSERT_EQ(lists.size(), 2u);
                      // The Export column is there because the last argument to
                      // run_check_in_window below is true; the second test passes false and gets
                      // no such column.
                      EXPECT_EQ(column_titles(lists[0]),
                                (std::vector<std::string>{" Object ID ", " Keep ", " Export "}));
                      // Keep all turns every keep cell on, so the toggles below start from a known
                      // state.
                      gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(w, "Keep all")));
                      // One cell off turns "Keep all" off without touching the others.
                      toggle(lists[0], 1, "1");
                      EXPECT_FALSE(is_on(w, "Keep all"));
                      // Turning the same cell back on makes every keep cell on again, which turns
                      // Keep all back on.
                      toggle(lists[0], 1, "1");
                      EXPECT_TRUE(is_on(w, "Keep all"));
                      // Row 0 of the second list is E1. The final checks show this toggle turned
                      // its export on while the new files' exports stayed off, so Export all stays
                      // off.
                      toggle(lists[1], 2, "0");
                      EXPECT_FALSE(is_on(w, "Export all"));
                      vel_gui_test_screenshot(w, "-chosen");
                    }));
  EXPECT_TRUE(run_check_in_window(stack.get(), choices, true));
  EXPECT_TRUE(driver.done());
  // Keep all left every keep on, and only E1's export was toggled, so E1 is the only file that
  // exports.
  for (const CheckInChoice& c : choices) {
    EXPECT_TRUE(c.keep) << c.object_id;
    EXPECT_EQ(c.export_file, c.object_id == "E1") << c.object_id;
  }
}

TEST(CheckInDialog, NoExportWithoutAFolderAndAbortStoresNothing) {
  VelWindowStackPtr stack = vel_window_stack_new();
  // With only new files and export not offered (false below), the dialog shows a single list with
  // no Export column.
  std::vector<CheckInChoice> choices = {{"N1"}};
  VelGuiTestDriver driver(stack.get());
  driver.answer(
      VelGuiTestAnswer::window("Check in object files")
          .click("Abort")
          .inspecting([&](GtkWidget* w) {
            EXPECT_FALSE(vel_gui_test_shows(
                w, "These files will overwrite existing copies in the archive:"));
            std::vector<GtkTreeView*> lists = lists_of(w);
            ASSERT_EQ(lists.size(), 1u);
            EXPECT_EQ(column_titles(lists[0]), (std::vector<std::string>{" Object ID ", " Keep "}));
            EXPECT_EQ(vel_gui_test_find_button(w, "Export all"), nullptr);
            // The change stays in the dialog: Abort closes it, so choices[0].keep keeps its false
            // default.
            gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(w, "Keep all")));
          }));
  EXPECT_FALSE(run_check_in_window(stack.get(), choices, false));
  EXPECT_TRUE(driver.done());
  EXPECT_FALSE(choices[0].keep);
}

TEST(CheckInDialog, ARowThatIsNotItsRecordIsAnInternalError) {
  VelWindowStackPtr stack = vel_window_stack_new();
  std::vector<CheckInChoice> choices = {{"N1"}};
  VelGuiTestDriver driver(stack.get());
  // Answers are used in turn. This one alters the record behind the row while the dialog is open,
  // so on Proceed the row and its record disagree.
  driver.answer(VelGuiTestAnswer::window("Check in object files")
                    .click("Proceed")
                    .inspecting([&](GtkWidget*) { choices[0].object_id = "N2"; }));
  driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting(
      [](GtkWidget* w) { EXPECT_TRUE(vel_gui_test_shows(w, "Internal error #658490")); }));
  // The dialog stays open after the error.
  driver.answer(VelGuiTestAnswer::window("Check in object files").click("Abort"));
  // The error window closes, the dialog stays open, and the final Abort makes the call return
  // false.
  EXPECT_FALSE(run_check_in_window(stack.get(), choices, false));
  EXPECT_TRUE(driver.done());
}

// The busy window counts the files, and its Abort stops before the next one.
TEST(CheckInDialog, AbortStopsTheLoopBetweenFiles) {
  vel_test::TempFolder folder;
  std::unique_ptr<VelWorkspace> workspace = organiser_fixtures::open_workspace(folder);
  ASSERT_TRUE(workspace);
  const std::string archive_folder = folder.file("archive");
  ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder));
  std::unique_ptr<VelArchive> archive = vel_archive_open(archive_folder);
  ASSERT_TRUE(archive);
  // Only B gets an object file in the workspace. A comes first in the list given to
  // check_in_object_files and has none, which produces the message the runner sees.
  organiser_fixtures::write_object_file(*vel_workspace_create_object_file_path(*workspace, "B"),
                                        "B");
  VelWindowStackPtr stack = vel_window_stack_new();
  // The busy window goes up before the loop, so the runner can find it at the top of the window
  // stack and press its Abort.
  vel_window_stack_busy_begin(stack.get(), true);
  vel_window_stack_show_busy_window(stack.get());
  std::vector<std::string> shown;
  {
    // The first file's message is where the user presses Abort.
    VelMessageRunnerScope runner([&](const VelMessageRequest& request) {
      shown.push_back(request.text);
      GtkWidget* busy = vel_window_stack_get_top_window(stack.get());
      EXPECT_TRUE(vel_gui_test_shows(busy, "File 1 of 2"));
      vel_gui_test_screenshot(busy, "-busy");
      gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(busy, "Abort")));
      // Returning the default response answers the message as the user would. The loop then sees
      // the abort before it starts B.
      return request.default_response;
    });
    check_in_object_files(stack.get(), *workspace, *archive, "", {{"A"}, {"B"}});
  }
  EXPECT_EQ(shown, std::vector<std::string>{"The object file for A is no longer in your "
                                            "workspace. Perhaps someone has removed it?"});
  vel_window_stack_busy_end(stack.get());
  // Status 0 for B shows the loop never got to it.
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "B"), 0);
  // release hands the workspace to vel_workspace_close, so the unique_ptr does not also free it.
  vel_workspace_close(workspace.release());
}

}  // namespace
