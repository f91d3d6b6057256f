// The Organiser as it starts, printing and importing from its workspace page:
// the bulk printing window with a PDF name clash, the legacy window, and the
// CSV import window with errors and with its button, with a screenshot of
// each.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/template.h"
#include "core/workspace.h"
#include "printing/print_window.h"
#include "tests/cups_test_support.h"
#include "tests/organiser/csv_import_fixtures.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/app_frame.h"
#include "toolkit/file_dialog.h"

namespace {

using Close = VelGuiTestAnswer::Close;

template <class Test>
GtkWidget* find_widget(GtkWidget* root, Test test) {
  for (GtkWidget* w : vel_gui_test_descendants(root)) {
    if (test(w)) return w;
  }
  return nullptr;
}

// Counts only top-level rows: passing nullptr as the parent iterator makes GTK count the children
// of the model's root, so child rows would not be counted.
int rows(GtkWidget* tree_view) {
  return gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(tree_view)), nullptr);
}

TEST(OrganiserEndToEnd, PrintAndImportFromTheWorkspacePage) {
  vel_test::TempFolder folder;
  VelWorkspaceUserFoldersScope user_folders(
      VelWorkspaceUserFolders{folder.file("home"), folder.file("config")});
  ASSERT_TRUE(vel_workspace_create(folder.file("Workspace"))) << vel_error_get();
  {
    std::unique_ptr<VelWorkspace> workspace = vel_workspace_open();
    ASSERT_TRUE(workspace) << vel_error_get();
    // "A1" and "a1" differ only in letter case, so they clash as PDF names and the bulk printing
    // window must keep "Create PDF files" off; with "B2" the workspace list starts with three
    // rows.
    for (const char* id : {"A1", "a1", "B2"}) {
      organiser_fixtures::write_object_file(*vel_workspace_create_object_file_path(*workspace, id),
                                            id, {"Kim", "Condition check", "", {2024, 3, 1}});
    }
    std::unique_ptr<VelTemplate> templ = csv_import_fixtures::make_template();
    vel_template_codeset_destroy(templ->codesets.first());
    ASSERT_TRUE(
        vel_template_io_write_to_file(*templ, workspace->templates_folder_path + "/basic.template"))
        << vel_error_get();
    vel_workspace_close(workspace.release());
  }
  const std::string errors_csv = folder.file("errors.csv");
  // The first "Import CSV file" click gets this file; its window is only closed, and the list must
  // still hold 3 rows afterwards.
  ASSERT_TRUE(vel_test::write_all(errors_csv, "Object ID,xx: Title\nA1,Vase\nC3,Bowl\n"));
  const std::string good_csv = folder.file("good.csv");
  // Two new IDs, C3 and C4, both naming the template written above, so the second import window
  // offers "Create 2 object files" and the list grows from 3 to 5 rows.
  ASSERT_TRUE(vel_test::write_all(
      good_csv, "Object ID,Template,en: Title\nC3,basic.template,Vase\nC4,basic.template,Bowl\n"));
  std::vector<std::string> csv_files = {errors_csv, good_csv};
  // Each file dialog request takes the path at the front of csv_files and removes it, so the first
  // import click gets errors.csv and the second gets good.csv.
  VelFileDialogRunnerScope files([&](const VelFileDialogRequest& request) {
    EXPECT_EQ(request.title, "Open CSV file");
    const std::string path = csv_files.front();
    csv_files.erase(csv_files.begin());
    return VelFileDialogAnswer{true, {path}};
  });
  // With the legacy engine allowed, the first bulk printing window is left through "Use legacy
  // printing engine", and the second "Bulk printing" answer then closes the window that follows.
  const bool legacy = vel_printing_gui_may_use_legacy_printing_engine();
  // No print server: the printer pickers stay empty at once.
  vel_test::ScopedEnv cups("CUPS_SERVER",
                           "127.0.0.1:" + std::to_string(vel_test::closed_loopback_port()));

  // Set only as the last step of the inspection, so a failed ASSERT that returns early from the
  // lambda shows here as false after vel_main returns.
  bool went_through = false;
  VelGuiTestDriver driver;
  driver.answer(
      VelGuiTestAnswer::window("Velmoranth Organiser 3.2.3")
          .within(20000)
          .inspecting([&](GtkWidget* main) {
            auto* notebook = find_widget(main, [](GtkWidget* w) { return GTK_IS_NOTEBOOK(w); });
            ASSERT_NE(notebook, nullptr);
            GtkWidget* page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 0);
            GtkWidget* list = find_widget(page, [](GtkWidget* w) { return GTK_IS_TREE_VIEW(w); });
            // Waits until the workspace list shows the three object files before selecting them
            // all, so that "Print" acts on every file, including the clashing pair.
            ASSERT_TRUE(vel_gui_test_iterate_until([&] { return rows(list) == 3; }));
            gtk_tree_selection_select_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)));

            // A second driver answers the windows that the button clicks open; each done() checks
            // that every answer queued so far was used before the next step queues more.
            VelGuiTestDriver dialogs;
            dialogs.answer(VelGuiTestAnswer::window("Bulk printing")
                               .click(legacy ? "Use legacy printing engine" : "Close")
                               .inspecting([](GtkWidget* w) {
                                 EXPECT_FALSE(gtk_widget_is_sensitive(
                                     vel_gui_test_find_button(w, "Create PDF files")));
                               }));
            if (legacy) dialogs.answer(VelGuiTestAnswer::window("Bulk printing").click("Close"));
            // The click returns only after the windows it opens have been answered, which is why
            // done() can be checked right after it.
            gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(page, "Print")));
            EXPECT_TRUE(dialogs.done());

            dialogs.answer(VelGuiTestAnswer::window("CSV import").click("Close"));
            gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(page, "Import CSV file")));
            EXPECT_TRUE(dialogs.done());
            // Closing the import window for errors.csv creates no object file, so the count stays
            // at 3.
            EXPECT_EQ(rows(list), 3);

            dialogs.answer(VelGuiTestAnswer::window("CSV import").click("Create 2 object files"));
            gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(page, "Import CSV file")));
            EXPECT_TRUE(dialogs.done());
            // Creating C3 and C4 takes the list from 3 to 5 rows.
            EXPECT_EQ(rows(list), 5);
            went_through = true;
          })
          .closing(Close::kCloseRequest));
  // vel_main takes a mutable argv, so the program name is copied into a char array rather than
  // passed as a string literal.
  char name[] = "velmoranth-organiser";
  char* argv[] = {name, nullptr};
  // vel_main returns once the main window is closed through the kCloseRequest answer, and 0 is
  // expected from that path.
  EXPECT_EQ(vel_main(1, argv), 0);
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(went_through);
}

}  // namespace
