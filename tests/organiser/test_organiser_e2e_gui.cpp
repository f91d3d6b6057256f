// The Organiser as it starts: through the application frame on a prepared
// workspace and archive, both pages, the Settings window and About, with a
// screenshot of every window.
//
// Each test here must run in a process of its own (ctest starts one for every
// test; by hand, give --gtest_filter one test): vel_main runs the frame once
// per process. After the first run the frame counts itself running, so a
// second vel_main would only call `present` and never `run`, and its shutdown
// has already cleaned up libxml2's and libxslt's globals, which those
// libraries do not promise to set up again in the same process.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/settings.h"
#include "core/template.h"
#include "core/workspace.h"
#include "organiser/organiser_app.h"
#include "printing/print_window.h"
#include "tests/cups_test_support.h"
#include "tests/organiser/csv_import_fixtures.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/app_frame.h"
#include "toolkit/file_dialog.h"

// The frame's hook as organiser/main.cpp gives it: this program has the
// test main in place of the Organiser's.
void vel_init_application_configuration(VelAppConf& configuration) {
  // run is the Organiser's entry that vel_main calls on the first start in a process. present is
  // all that a later call would reach.
  configuration.application_id = "org.velmoranth.Organiser";
  configuration.run = run;
  configuration.present = present;
}

namespace {

using Close = VelGuiTestAnswer::Close;
using organiser_fixtures::write_object_file;

// The program as it starts, through the application frame.
int run_organiser() {
  // The argv holds only a program name, so vel_main starts with no files to open. Mutable arrays
  // are used because argv is char*.
  char name[] = "velmoranth-organiser";
  char* argv[] = {name, nullptr};
  return vel_main(1, argv);
}

// Counts the top-level rows of the view's model, or 0 while no model is set.
int visible_rows(GtkWidget* tree_view) {
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(tree_view));
  return model != nullptr ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
}

TEST(OrganiserEndToEnd, BothPagesSettingsAndAbout) {
  vel_test::TempFolder folder;
  // Points the workspace's home and config folders into the temporary folder while this object
  // lives.
  VelWorkspaceUserFoldersScope user_folders(
      VelWorkspaceUserFolders{folder.file("home"), folder.file("config")});
  const std::string workspace_path = folder.file("Velmoranth Workspace");
  ASSERT_TRUE(vel_workspace_create(workspace_path)) << vel_error_get();
  {
    std::unique_ptr<VelWorkspace> workspace = vel_workspace_open();
    ASSERT_TRUE(workspace) << vel_error_get();
    // Three object files in the workspace, so the workspace list must reach three rows.
    for (const char* id : {"Inv 2024-17", "Inv 2024-3", "Loan 88"}) {
      write_object_file(*vel_workspace_create_object_file_path(*workspace, id), id,
                        {"Kim", "Condition check", "", {2024, 3, 1}});
    }
    const std::string archive_path = folder.file("archive");
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_path));
    std::unique_ptr<VelArchive> archive = vel_archive_open(archive_path);
    for (const char* id : {"Inv 2019-1", "Inv 2020-5", "Loan 12"}) {
      // Each entry is created under an archive file name so that the archive page lists it, giving
      // three rows.
      ASSERT_TRUE(vel_test::write_all(vel_archive_create_object_file_path(*archive, id), "x"));
    }
    ASSERT_TRUE(vel_archive_lock_object_file(*archive, "Inv 2020-5"));
    // The archive path is saved into the workspace settings so the started program finds this
    // archive.
    vel_settings_set_archive_path(*workspace->settings, archive_path);
    ASSERT_TRUE(vel_settings_save(*workspace->settings, VEL_SETTINGS_GROUP_ARCHIVE));
    // The workspace is released into vel_workspace_close before the program opens it itself.
    vel_workspace_close(workspace.release());
  }

  // Set only at the end of the inspecting callback. An ASSERT inside the lambda returns from the
  // lambda alone, so this flag shows that every step ran.
  bool went_through = false;
  VelGuiTestDriver driver;
  driver.answer(
      VelGuiTestAnswer::window("Velmoranth Organiser 3.2.3")

          .inspecting([&](GtkWidget* main) {
            auto* notebook =
                vel_gui_test_find_widget(main, [](GtkWidget* w) { return GTK_IS_NOTEBOOK(w); });
            ASSERT_NE(notebook, nullptr);
            std::vector<GtkWidget*> lists;
            for (GtkWidget* w : vel_gui_test_descendants(main)) {
              if (GTK_IS_TREE_VIEW(w)) lists.push_back(w);
            }
            // The first tree view is the workspace list and the second is the archive list.
            ASSERT_EQ(lists.size(), 2u);
            // The workspace list fills only after main-loop iterations, so this waits for its
            // three rows.
            ASSERT_TRUE(vel_gui_test_iterate_until([&] { return visible_rows(lists[0]) == 3; }));
            vel_gui_test_screenshot(main, "-workspace");

            gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 1);
            // The archive list is counted at once after the page switch, without waiting.
            EXPECT_EQ(visible_rows(lists[1]), 3);
            vel_gui_test_screenshot(main, "-archive");

            // Windows made from here on are the ones to answer.
            VelGuiTestDriver dialogs;
            dialogs.answer(VelGuiTestAnswer::window("Settings").closing(Close::close_request));
            gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(main, "Settings")));
            // done() is checked right after the click, so the Settings window must have been
            // answered before gtk_button_clicked returned.
            EXPECT_TRUE(dialogs.done());
            dialogs.answer(VelGuiTestAnswer::window("Velmoranth").inspecting([](GtkWidget* about) {
              // rfind with position 0 checks that the first label starts with "Version: 3.2.3".
              EXPECT_EQ(vel_gui_test_label_texts(about).front().rfind("Version: 3.2.3", 0), 0u);
              vel_gui_test_click(vel_gui_test_find_widget(
                  about, [](GtkWidget* w) { return GTK_IS_DRAWING_AREA(w); }));
            }));
            gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(main, "About")));
            EXPECT_TRUE(dialogs.done());
            went_through = true;
          })
          .closing(Close::close_request));
  // The main window is closed by a close request, after which the program must exit with 0.
  EXPECT_EQ(run_organiser(), 0);
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(went_through);
}

// A first start: the assistant makes the workspace, then the main window
// opens on it.
TEST(OrganiserEndToEnd, FirstStartRunsTheAssistantFirst) {
  vel_test::TempFolder folder;
  VelWorkspaceUserFoldersScope user_folders(
      VelWorkspaceUserFolders{folder.file("home"), folder.file("config")});
  // No workspace exists yet, so the program starts with the assistant. Its three windows are
  // answered in order: Next, then Apply with the location filled, then Close.
  const std::string workspace_path = folder.file("My Workspace");
  VelGuiTestDriver driver;
  driver.answer(VelGuiTestAnswer::window("Velmoranth").click("_Next"));
  driver.answer(VelGuiTestAnswer::window("Velmoranth")
                    .fill("Workspace location", workspace_path)
                    .click("_Apply"));
  driver.answer(VelGuiTestAnswer::window("Velmoranth").click("_Close"));
  driver.answer(VelGuiTestAnswer::window("Velmoranth Organiser 3.2.3")
                    .inspecting([](GtkWidget* main) {
                      GtkWidget* list = vel_gui_test_find_widget(
                          main, [](GtkWidget* w) { return GTK_IS_TREE_VIEW(w); });
                      ASSERT_NE(list, nullptr);
                      // The new workspace has no object files, so the list is empty.
                      EXPECT_EQ(visible_rows(list), 0);
                    })
                    .closing(Close::close_request));
  EXPECT_EQ(run_organiser(), 0);
  EXPECT_TRUE(driver.done());
  std::optional<std::string> saved;
  // The location chosen in the assistant must be the one saved as the workspace folder.
  ASSERT_TRUE(vel_workspace_get_saved_folder_path(saved));
  EXPECT_EQ(saved, workspace_path);
}

// A day's work through the program: details, check in, check out, peek and
// delete, answering every window as a user would.
TEST(OrganiserEndToEnd, CheckInCheckOutPeekAndDelete) {
  vel_test::TempFolder folder;
  VelWorkspaceUserFoldersScope user_folders(
      VelWorkspaceUserFolders{folder.file("home"), folder.file("config")});
  // Records the program starts made by Peek. At the end, editor.starts(2) is compared with the two
  // archive paths passed with -p.
  organiser_fixtures::EditorStandIn editor(folder);
  const std::string workspace_path = folder.file("Velmoranth Workspace");
  const std::string archive_path = folder.file("archive");
  ASSERT_TRUE(vel_workspace_create(workspace_path)) << vel_error_get();
  std::string bowl_path;
  {
    std::unique_ptr<VelWorkspace> workspace = vel_workspace_open();
    ASSERT_TRUE(workspace) << vel_error_get();
    bowl_path = *vel_workspace_create_object_file_path(*workspace, "Bowl");
    // Bowl carries inventory id INV-1, which the details window must show.
    write_object_file(bowl_path, "Bowl", {"Kim", "Condition check", "", {2024, 3, 1}}, {"INV-1"});
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_path));
    std::unique_ptr<VelArchive> archive = vel_archive_open(archive_path);
    // Jug exists only in the archive until it is checked out.
    write_object_file(vel_archive_create_object_file_path(*archive, "Jug"), "Jug");
    vel_settings_set_archive_path(*workspace->settings, archive_path);
    ASSERT_TRUE(vel_settings_save(*workspace->settings, VEL_SETTINGS_GROUP_ARCHIVE));
    vel_workspace_close(workspace.release());
  }
  // Bowl's bytes are kept so its archived copy can be compared with them after check-in.
  const std::string bowl_bytes = vel_test::read_all(bowl_path);

  bool went_through = false;
  VelGuiTestDriver driver;
  driver.answer(
      VelGuiTestAnswer::window("Velmoranth Organiser 3.2.3")

          .inspecting([&](GtkWidget* main) {
            auto* notebook = GTK_NOTEBOOK(
                vel_gui_test_find_widget(main, [](GtkWidget* w) { return GTK_IS_NOTEBOOK(w); }));
            ASSERT_NE(notebook, nullptr);
            GtkWidget* workspace_page = gtk_notebook_get_nth_page(notebook, 0);
            GtkWidget* archive_page = gtk_notebook_get_nth_page(notebook, 1);
            auto list_of = [](GtkWidget* page) {
              return vel_gui_test_find_widget(page,
                                              [](GtkWidget* w) { return GTK_IS_TREE_VIEW(w); });
            };
            auto click = [](GtkWidget* page, const char* label) {
              GtkWidget* b = vel_gui_test_find_button(page, label);
              ASSERT_NE(b, nullptr) << label;
              gtk_button_clicked(GTK_BUTTON(b));
            };
            auto select_all = [](GtkWidget* list) {
              gtk_tree_selection_select_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)));
            };
            GtkWidget* workspace_list = list_of(workspace_page);
            GtkWidget* archive_list = list_of(archive_page);
            ASSERT_TRUE(
                vel_gui_test_iterate_until([&] { return visible_rows(workspace_list) == 1; }));
            VelGuiTestDriver dialogs;

            // Details, then check in without keeping a copy.
            select_all(workspace_list);
            dialogs.answer(
                VelGuiTestAnswer::window("Object file details")
                    .inspecting([](GtkWidget* w) { EXPECT_TRUE(vel_gui_test_shows(w, "INV-1")); })
                    .closing(Close::close_request));
            click(workspace_page, "Show details");
            dialogs.answer(VelGuiTestAnswer::window("Check in object files").click("Proceed"));
            click(workspace_page, "Check in");
            EXPECT_TRUE(dialogs.done());
            // Bowl leaves the workspace list after check-in.
            EXPECT_EQ(visible_rows(workspace_list), 0);

            // Check Jug out of the archive.
            gtk_notebook_set_current_page(notebook, 1);
            // The archive now holds Bowl and Jug.
            EXPECT_EQ(visible_rows(archive_list), 2);
            GtkWidget* filter = vel_gui_test_find_widget(
                archive_page, [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
            // The filter narrows the list so that select_all picks Jug alone. The lower-case text
            // must still match "Jug".
            gtk_entry_set_text(GTK_ENTRY(filter), "jug");
            select_all(archive_list);
            // Check out is answered by no window here.
            click(archive_page, "Check out");
            vel_gui_test_screenshot(main, "-checked-out");

            // Peek at both.
            gtk_entry_set_text(GTK_ENTRY(filter), "");
            select_all(archive_list);
            // One question is answered for the Peek of both files. Afterwards the editor starts
            // appear in the check at the end.
            dialogs.answer(VelGuiTestAnswer::window("Question").click("Yes"));
            click(archive_page, "Peek");
            EXPECT_TRUE(dialogs.done());

            // Delete Jug again and give its lock up.
            gtk_notebook_set_current_page(notebook, 0);
            // Jug, checked out, is now the only workspace row.
            EXPECT_EQ(visible_rows(workspace_list), 1);
            select_all(workspace_list);
            // The two answers are given in order: first the delete confirmation, then the offer to
            // unlock Jug's archive copy.
            dialogs.answer(
                VelGuiTestAnswer::window("Question").click("Yes").inspecting([](GtkWidget* w) {
                  EXPECT_TRUE(vel_gui_test_shows(
                      w, "Do you really want to delete the object file for Jug?"));
                }));
            dialogs.answer(
                VelGuiTestAnswer::window("Question").click("Yes").inspecting([](GtkWidget* w) {
                  EXPECT_TRUE(
                      vel_gui_test_shows(w,
                                         "The object file for Jug in the archive is locked. Do you "
                                         "want to unlock it?"));
                }));
            click(workspace_page, "Delete");
            EXPECT_TRUE(dialogs.done());
            EXPECT_EQ(visible_rows(workspace_list), 0);
            went_through = true;
          })
          .closing(Close::close_request));
  EXPECT_EQ(run_organiser(), 0);
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(went_through);

  std::unique_ptr<VelArchive> archive = vel_archive_open(archive_path);
  ASSERT_TRUE(archive);
  // The checked-in Bowl must equal the bytes written before the run.
  EXPECT_EQ(vel_test::read_all(vel_archive_create_object_file_path(*archive, "Bowl")), bowl_bytes);
  // After Bowl's check-in and Jug's unlocking, both must report status 1.
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "Bowl"), 1);
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "Jug"), 1);
  // The Documents folder is expected to be empty once Bowl has left without a copy and Jug has
  // been deleted.
  EXPECT_EQ(vel_test::list_folder(folder.file("Velmoranth Workspace/Documents")),
            std::vector<std::string>{});
  EXPECT_EQ(editor.starts(2), (std::vector<std::string>{
                                  "-p " + vel_archive_create_object_file_path(*archive, "Bowl"),
                                  "-p " + vel_archive_create_object_file_path(*archive, "Jug")}));
}

// Printing and importing from the workspace page: the bulk printing window
// with a PDF name clash, the legacy window, and the CSV import window with
// errors and with its button.
TEST(OrganiserEndToEnd, PrintAndImportFromTheWorkspacePage) {
  vel_test::TempFolder folder;
  VelWorkspaceUserFoldersScope user_folders(
      VelWorkspaceUserFolders{folder.file("home"), folder.file("config")});
  ASSERT_TRUE(vel_workspace_create(folder.file("Workspace"))) << vel_error_get();
  {
    std::unique_ptr<VelWorkspace> workspace = vel_workspace_open();
    ASSERT_TRUE(workspace) << vel_error_get();
    // A1 and a1 differ only in case, which gives the bulk printing window its PDF name clash.
    for (const char* id : {"A1", "a1", "B2"}) {
      organiser_fixtures::write_object_file(*vel_workspace_create_object_file_path(*workspace, id),
                                            id, {"Kim", "Condition check", "", {2024, 3, 1}});
    }
    std::unique_ptr<VelTemplate> templ = csv_import_fixtures::make_template();
    // The template loses its first codeset before it is written as basic.template, the name that
    // good.csv uses.
    vel_template_codeset_destroy(templ->codesets.first());
    ASSERT_TRUE(
        vel_template_io_write_to_file(*templ, workspace->templates_folder_path + "/basic.template"))
        << vel_error_get();
    vel_workspace_close(workspace.release());
  }
  const std::string errors_csv = folder.file("errors.csv");
  // This file has no Template column, uses a language "xx" and repeats the existing A1. Its import
  // window is only closed, and the list stays at three rows.
  ASSERT_TRUE(vel_test::write_all(errors_csv, "Object ID,xx: Title\nA1,Vase\nC3,Bowl\n"));
  const std::string good_csv = folder.file("good.csv");
  // Two new ids with the saved template, so the window offers "Create 2 object files" and the list
  // grows to five.
  ASSERT_TRUE(vel_test::write_all(
      good_csv, "Object ID,Template,en: Title\nC3,basic.template,Vase\nC4,basic.template,Bowl\n"));
  std::vector<std::string> csv_files = {errors_csv, good_csv};
  // Each file dialog is answered with the next CSV in order, errors.csv first and good.csv second,
  // removing it from the list.
  VelFileDialogRunnerScope files([&](const VelFileDialogRequest& request) {
    EXPECT_EQ(request.title, "Open CSV file");
    const std::string path = csv_files.front();
    csv_files.erase(csv_files.begin());
    return VelFileDialogAnswer{true, {path}};
  });
  // When the legacy engine may be used, the bulk window is answered by switching to it, and a
  // second Bulk printing window is then closed.
  const bool legacy = vel_printing_gui_may_use_legacy_printing_engine();
  // No print server: the printer pickers stay empty at once.
  vel_test::ScopedEnv cups("CUPS_SERVER",
                           "127.0.0.1:" + std::to_string(vel_test::closed_loopback_port()));

  bool went_through = false;
  VelGuiTestDriver driver;
  driver.answer(
      VelGuiTestAnswer::window("Velmoranth Organiser 3.2.3")

          .inspecting([&](GtkWidget* main) {
            auto* notebook =
                vel_gui_test_find_widget(main, [](GtkWidget* w) { return GTK_IS_NOTEBOOK(w); });
            ASSERT_NE(notebook, nullptr);
            GtkWidget* page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 0);
            GtkWidget* list =
                vel_gui_test_find_widget(page, [](GtkWidget* w) { return GTK_IS_TREE_VIEW(w); });
            ASSERT_TRUE(vel_gui_test_iterate_until([&] { return visible_rows(list) == 3; }));
            gtk_tree_selection_select_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)));

            VelGuiTestDriver dialogs;
            dialogs.answer(VelGuiTestAnswer::window("Bulk printing")
                               .click(legacy ? "Use legacy printing engine" : "Close")
                               .inspecting([](GtkWidget* w) {
                                 // "Create PDF files" must be insensitive when the window opens.
                                 EXPECT_FALSE(gtk_widget_is_sensitive(
                                     vel_gui_test_find_button(w, "Create PDF files")));
                               }));
            if (legacy) dialogs.answer(VelGuiTestAnswer::window("Bulk printing").click("Close"));
            gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(page, "Print")));
            EXPECT_TRUE(dialogs.done());

            dialogs.answer(VelGuiTestAnswer::window("CSV import").click("Close"));
            gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(page, "Import CSV file")));
            EXPECT_TRUE(dialogs.done());
            EXPECT_EQ(visible_rows(list), 3);

            dialogs.answer(VelGuiTestAnswer::window("CSV import").click("Create 2 object files"));
            gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(page, "Import CSV file")));
            EXPECT_TRUE(dialogs.done());
            EXPECT_EQ(visible_rows(list), 5);
            went_through = true;
          })
          .closing(Close::close_request));
  char name[] = "velmoranth-organiser";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(vel_main(1, argv), 0);
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(went_through);
}

}  // namespace
