// Organiser bulk printing under Xvfb: the current-engine window's clash
// warning and a run to a private print server, the legacy window's refusals
// in order, and legacy runs through a stand-in and the real office suite.
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/platform.h"
#include "core/settings.h"
#include "organiser/legacy_bulk_printing.h"
#include "organiser/printing.h"
#include "tests/cups_test_support.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/organiser/printing_fixtures.h"
#include "tests/printing/legacy_printout_fixtures.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/file_dialog.h"
#include "toolkit/message.h"
#include "toolkit/resources.h"

namespace {

using printing_fixtures::langstr;

// Finds the button by its label and sets its toggle state; a failed ASSERT only returns from this
// helper, with the label in the failure message.
void set_toggle(GtkWidget* window, const char* label, bool on) {
  GtkWidget* button = vel_gui_test_find_button(window, label);
  ASSERT_NE(button, nullptr) << label;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), on);
}

// The files of the test in "velmoranth-*.odt" form in the private temporary
// folder: the legacy documents.
// This process's own: other tests print into the same folder meanwhile.
std::vector<std::string> temporary_documents() {
  std::vector<std::string> documents;
  // The PID makes the prefix specific to this process; rfind(own, 0) == 0 is a starts-with test,
  // and the suffix check keeps only ".odt" files.
  const std::string own = "velmoranth-" + std::to_string(getpid()) + ".";
  for (const std::string& name :
       vel_test::list_folder(vel_platform_get_temp_files_folder_path().value_or("")))
    if (name.rfind(own, 0) == 0 && g_str_has_suffix(name.c_str(), ".odt"))
      documents.push_back(name);
  return documents;
}

// A workspace with the context of an Organiser run around it; no printers
// unless a test starts its own server.
class PrintingWindows : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vel_resources_open()) << vel_error_get();
    workspace_ = organiser_fixtures::open_workspace(folder_);
    ASSERT_TRUE(workspace_);
    // The context only points at the stack and workspace, which are fixture members, so they stay
    // alive for as long as the context is used.
    context_.window_stack = stack_.get();
    context_.workspace = workspace_.get();
  }
  // The tree view goes first because it holds a reference to the workspace list store; the lists
  // are torn down only when select_in_workspace_list made them, and the workspace, which the
  // context points at, is closed last.
  void TearDown() override {
    if (list_view_ != nullptr) {
      gtk_widget_destroy(list_view_);
      // Drops the reference taken by g_object_ref_sink when the view was made.
      g_object_unref(list_view_);
    }
    if (lists_made_) {
      disconnect_workspace_list(context_);
      release_list_stores(context_);
      release_workspace_row_handles(context_);
    }
    vel_workspace_close(workspace_.release());
  }
  std::string object_path(const std::string& id) const {
    return vel_workspace_create_object_file_path(*workspace_, id).value_or("");
  }
  void write_condition_file(const std::string& id, const std::string& without_report = "",
                            bool basic_data = false) {
    // Each file gets a single "en Condition" report type; without_report and basic_data are passed
    // on to the fixture writer unchanged.
    printing_fixtures::write_file(object_path(id), id,
                                  {{langstr({{"en", "Condition"}})}, without_report, basic_data});
  }
  std::unique_ptr<VelLegacyLayoutSummary> add_legacy_layout() {
    return legacy_fixtures::write_odt_layout(workspace_->layouts_folder_path + "/plain.layout");
  }
  // The workspace list of the context, filled from the folder, with every
  // row selected: the rows of the IDs.
  void select_in_workspace_list(const std::vector<std::string>& ids) {
    ASSERT_TRUE(create_list_stores(context_));
    // Set right after the stores are made, so TearDown releases them even if a later ASSERT in
    // this method fails.
    lists_made_ = true;
    connect_workspace_list(context_);
    context_.current_page = 0;
    // refresh_current_list fills the list chosen by current_page, which is why the page is set
    // first.
    refresh_current_list(context_);
    GtkTreeModel* model = GTK_TREE_MODEL(context_.workspace_list_store);
    // The rows must match the given IDs in order before any selection is made.
    ASSERT_EQ(organiser_fixtures::row_ids(model), ids);
    list_view_ = gtk_tree_view_new_with_model(model);
    // The view is never put in a window; sinking its floating reference lets the fixture own it
    // until TearDown.
    g_object_ref_sink(list_view_);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list_view_));
    // Multiple selection mode is needed for select_all to select more than one row.
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_MULTIPLE);
    gtk_tree_selection_select_all(selection);
    context_.workspace_page.list_view = list_view_;
    context_.print_source = 0;
  }

  // A folder that every folder dialog gives.
  std::string pdf_destination() {
    const std::string folder = folder_.file("pdf");
    EXPECT_TRUE(vel_fs_utils_create_folder(folder));
    // Emplacing replaces any runner scope set before, so from here every file dialog returns this
    // folder.
    files_.emplace([folder](const VelFileDialogRequest&) {
      return VelFileDialogAnswer{true, {folder}};
    });
    return folder;
  }
  // The legacy window's answer that asks for PDF files.
  static VelGuiTestAnswer generate_pdf_files() {
    // The inspection sets the toggle before the click, as the refusal test shows: its errors
    // follow from toggles set in the same answer.
    return VelGuiTestAnswer::window("Bulk printing")
        .click("Generate printouts")
        .inspecting([](GtkWidget* w) { set_toggle(w, "PDF files", true); });
  }

  vel_test::TempFolder folder_;
  std::unique_ptr<VelWorkspace> workspace_;
  VelWindowStackPtr stack_ = vel_window_stack_new();
  std::optional<VelFileDialogRunnerScope> files_;
  OrganiserContext context_;
  GtkWidget* list_view_ = nullptr;
  bool lists_made_ = false;
  // As a member, the variable stays set for the whole test and is restored when the fixture is
  // destroyed.
  vel_test::ScopedEnv no_printers_{"CUPS_SERVER", "127.0.0.1:1"};
};

// IDs that differ only in letter case would share a PDF name: the button is
// off and the warning names the name.
TEST_F(PrintingWindows, AClashTurnsOffPdfFilesAndShowsTheWarning) {
  for (const char* id : {"A1", "a1", "B2"}) write_condition_file(id);
  VelGuiTestDriver driver(stack_.get());
  driver.answer(
      VelGuiTestAnswer::window("Bulk printing").click("Close").inspecting([](GtkWidget* w) {
        // The clash between A1 and a1 turns off only PDF output; printing to a printer stays on.
        EXPECT_FALSE(gtk_widget_is_sensitive(vel_gui_test_find_button(w, "Create PDF files")));
        EXPECT_TRUE(gtk_widget_is_sensitive(vel_gui_test_find_button(w, "Print")));
        // Only the later member of the clashing pair, a1.pdf, is named in the warning.
        EXPECT_TRUE(vel_gui_test_shows(w, make_pdf_clash_warning({"a1.pdf"})));
      }));
  EXPECT_EQ(run_bulk_printing_configuration_window(
                context_, {object_path("A1"), object_path("a1"), object_path("B2")}),
            0);
  EXPECT_TRUE(driver.done());
}

TEST_F(PrintingWindows, WithoutAClashPdfFilesAreMadeFromTheWindow) {
  for (const char* id : {"A1", "B2"}) write_condition_file(id);
  const std::string pdf_folder = folder_.file("pdf");
  ASSERT_TRUE(vel_fs_utils_create_folder(pdf_folder));
  VelFileDialogRunnerScope files([&](const VelFileDialogRequest& request) {
    EXPECT_EQ(request.title, "Select a destination folder for the PDF files");
    return VelFileDialogAnswer{true, {pdf_folder}};
  });
  VelGuiTestDriver driver(stack_.get());
  // The answers run in order: the click, the folder dialog, the "Message" window with the finished
  // text, and then the configuration window again, which is closed.
  driver.answer(VelGuiTestAnswer::window("Bulk printing").click("Create PDF files"));
  driver.answer(VelGuiTestAnswer::window("Message").click("OK").inspecting(
      [](GtkWidget* w) { EXPECT_TRUE(vel_gui_test_shows(w, "Bulk printing finished.")); }));
  driver.answer(VelGuiTestAnswer::window("Bulk printing").click("Close"));
  EXPECT_EQ(
      run_bulk_printing_configuration_window(context_, {object_path("A1"), object_path("B2")}), 0);
  EXPECT_TRUE(driver.done());
  // One PDF file for each of the two object files.
  EXPECT_EQ(vel_test::list_folder(pdf_folder).size(), 2u);
}

class BulkPrintingToPrinter : public vel_test::PrivateCupsTest {};

// The printer picker lists the private server's queues, the default chosen;
// "Print" sends one job per file there.
TEST_F(BulkPrintingToPrinter, PrintSendsAJobPerFileToTheChosenPrinter) {
  ASSERT_TRUE(vel_resources_open()) << vel_error_get();
  vel_test::TempFolder folder;
  std::unique_ptr<VelWorkspace> workspace = organiser_fixtures::open_workspace(folder);
  ASSERT_TRUE(workspace);
  VelWindowStackPtr stack = vel_window_stack_new();
  OrganiserContext context;
  context.window_stack = stack.get();
  context.workspace = workspace.get();
  std::vector<std::string> paths;
  // A1 and a1 clash as PDF names, but printing to a printer is not affected.
  for (const char* id : {"A1", "a1"}) {
    paths.push_back(*vel_workspace_create_object_file_path(*workspace, id));
    printing_fixtures::write_file(paths.back(), id, {{langstr({{"en", "Condition"}})}, "", false});
  }
  VelGuiTestDriver driver(stack.get());
  driver.answer(VelGuiTestAnswer::window("Bulk printing").click("Print"));
  driver.answer(VelGuiTestAnswer::window("Message").click("OK"));
  driver.answer(VelGuiTestAnswer::window("Bulk printing").click("Close"));
  EXPECT_EQ(run_bulk_printing_configuration_window(context, paths), 0);
  EXPECT_TRUE(driver.done());
  // Jobs may reach the server after the window returns, so the test waits for both before reading
  // them.
  ASSERT_TRUE(cups_.wait_for_jobs(2)) << cups_.error_log();
  for (const vel_test::CapturedJob& job : cups_.captured_jobs()) {
    EXPECT_EQ(job.queue, "beta");
    // Every captured job must start with the PDF header.
    EXPECT_EQ(job.bytes.rfind("%PDF-", 0), 0u);
  }
  vel_workspace_close(workspace.release());
}

// The refusals of "Generate printouts" come in order and leave the window
// open; the layout and paper are stored on the way; a cancelled folder
// dialog ends the step silently.
TEST_F(PrintingWindows, LegacyWindowRefusesInOrderAndStoresTheLayout) {
  ASSERT_TRUE(add_legacy_layout());
  const std::string pdf_folder = folder_.file("pdf");
  int folder_dialogs = 0;
  VelFileDialogRunnerScope files([&](const VelFileDialogRequest& request) {
    EXPECT_EQ(request.title, "Select a destination folder for the PDF files");
    return ++folder_dialogs == 1 ? VelFileDialogAnswer{} : VelFileDialogAnswer{true, {pdf_folder}};
  });
  auto error = [](const char* text) {
    return VelGuiTestAnswer::window("Error").click("Close").inspecting(
        [text](GtkWidget* w) { EXPECT_TRUE(vel_gui_test_shows(w, text)) << text; });
  };
  VelGuiTestDriver driver(stack_.get());
  // Step one: "No" is turned on and "Include views" off, which leaves nothing to print, so the
  // next answer expects that error; each error closes back into the still-open window.
  driver.answer(VelGuiTestAnswer::window("Bulk printing")
                    .click("Generate printouts")
                    .inspecting([](GtkWidget* w) {
                      EXPECT_TRUE(vel_gui_test_shows(w, "No available printers found"));
                      set_toggle(w, "No", true);
                      set_toggle(w, "Include views", false);
                    }));
  driver.answer(error("You have to include the text sheet or the views."));
  driver.answer(VelGuiTestAnswer::window("Bulk printing")
                    .click("Generate printouts")
                    .inspecting([](GtkWidget* w) { set_toggle(w, "Include views", true); }));
  driver.answer(error("You have to select at least one destination."));
  // With "PDF files" on, the first folder dialog returns an empty answer (cancel), which ends the
  // step with no message; the next click gets the folder from the second dialog.
  driver.answer(VelGuiTestAnswer::window("Bulk printing")
                    .click("Generate printouts")
                    .inspecting([](GtkWidget* w) { set_toggle(w, "PDF files", true); }));
  driver.answer(VelGuiTestAnswer::window("Bulk printing").click("Generate printouts"));
  std::unique_ptr<LegacyBulkPrintingParameters> p = run_legacy_bulk_printing_window(
      context_, {langstr({{"en", "Condition"}}), langstr({{"en", "Loan"}})});
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(folder_dialogs, 2);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->text_sheet_mode, 0);
  EXPECT_TRUE(p->include_views);
  EXPECT_EQ(p->pdf_folder, pdf_folder);
  // Only a PDF folder was chosen, so neither a printer nor an OpenDocument folder is set.
  EXPECT_FALSE(p->printer_name);
  EXPECT_FALSE(p->opendocument_folder);
  EXPECT_TRUE(vel_langstr_is_identical(p->report_type_name, langstr({{"en", "Condition"}})));
  EXPECT_EQ(p->generator.paper_id, "A4_P");

  std::unique_ptr<VelSettings> saved = vel_settings_new(workspace_->folder_path);
  // Sets the paper ID to a different value first, so the check below passes only if loading
  // overwrites it with the stored value.
  vel_settings_set_last_used_legacy_paper_id(*saved, "none");
  ASSERT_TRUE(vel_settings_load(*saved, VEL_SETTINGS_GROUP_LAST_USED_LEGACY_LAYOUT |
                                            VEL_SETTINGS_GROUP_LAST_USED_LEGACY_PAPER))
      << vel_error_get();
  EXPECT_EQ(saved->last_used_legacy_layout_file_name, "plain.layout");
  EXPECT_EQ(saved->last_used_legacy_paper_id, "A4_P");
}

TEST_F(PrintingWindows, LegacyWindowFirstNeedsAReportTypeThenALayout) {
  struct Case {
    bool names;
    bool layout;
    const char* error;
  };
  // The report type is checked before the layout: the first case has a layout but no names, the
  // second has names but no layout.
  for (const Case& c : {Case{false, true, "You have not selected a report type."},
                        Case{true, false, "You have not selected a layout."}}) {
    // Deleting at the start of each case keeps the layout written by the first case out of the
    // second.
    vel_fs_utils_delete_file_if_exists(workspace_->layouts_folder_path + "/plain.layout");
    if (c.layout) {
      ASSERT_TRUE(add_legacy_layout());
    }
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Bulk printing").click("Generate printouts"));
    driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting(
        [&c](GtkWidget* w) { EXPECT_TRUE(vel_gui_test_shows(w, c.error)) << c.error; }));
    driver.answer(VelGuiTestAnswer::window("Bulk printing").click("Close"));
    std::vector<VelLangstr> names;
    if (c.names) names.push_back(langstr({{"en", "Condition"}}));
    // After the error and Close, the window returns no parameters.
    EXPECT_EQ(run_legacy_bulk_printing_window(context_, names), nullptr);
    EXPECT_TRUE(driver.done()) << c.error;
  }
}

// Abort pressed while the first file's message is up: the second file is not
// printed, and the temporary document is gone afterwards.
TEST_F(PrintingWindows, LegacyRunStopsBetweenFilesAndLeavesNoDocument) {
  ASSERT_TRUE(add_legacy_layout());
  const std::string suite = folder_.file("soffice");
  ASSERT_TRUE(vel_test::write_all(suite, printing_fixtures::kFakeSuite));
  // Makes the script executable so that the suite path given next can be run.
  chmod(suite.c_str(), 0700);
  VelOfficeSuitePathScope suite_scope(suite);
  vel_test::ScopedEnv log("FAKE_LOG", folder_.file("argv"));
  // X1 is written without its Condition report, so its step gives the "no contents" message during
  // which Abort is pressed.
  write_condition_file("X1", "Condition");
  write_condition_file("X2");
  select_in_workspace_list({"X1", "X2"});
  const std::string pdf_folder = pdf_destination();
  // Taken after setup and before the run, so the later comparison checks only what the run leaves
  // behind.
  const std::vector<std::string> documents_before = temporary_documents();

  std::vector<std::string> messages;
  VelMessageRunnerScope runner([&](const VelMessageRequest& request) {
    messages.push_back(request.text);
    GtkWidget* busy = vel_window_stack_get_top_window(stack_.get());
    // The busy window must still show the first file's progress while the message is up.
    EXPECT_TRUE(vel_gui_test_shows(busy, "Generating printout for X1 (1 of 2)"));
    vel_gui_test_screenshot(busy, "-busy");
    // Pressing Abort from inside the message runner stops the run before X2 is started.
    gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(busy, "Abort")));
    // Returning the default response answers the message as if the user accepted it.
    return request.default_response;
  });
  VelGuiTestDriver driver(stack_.get());
  driver.answer(generate_pdf_files());
  legacy_bulk_printing(context_);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(messages,
            std::vector<std::string>{"Skipping the printout for X1 because it has no contents."});
  EXPECT_TRUE(vel_test::list_folder(pdf_folder).empty());
  EXPECT_EQ(temporary_documents(), documents_before);
}

// The real office suite turns the printout into a PDF file.
TEST_F(PrintingWindows, LegacyRunMakesAPdfFileWithTheOfficeSuite) {
  // The test is skipped when no executable of the suite can be found, with the error text as the
  // reason.
  if (!vel_legacy_printout_openoffice_session_get_exe_path()) {
    GTEST_SKIP() << "no office suite: " << vel_error_get();
  }
  ASSERT_TRUE(add_legacy_layout());
  write_condition_file("Inv 7");
  select_in_workspace_list({"Inv 7"});
  const std::string pdf_folder = pdf_destination();
  // The suite takes as long as the machine needs (more than the users' 20 s
  // per view under load); the test runner's limit is the watch.
  VelOfficeSuiteTimeoutScope no_time_out(0);
  // A failing conversion shows an error: recorded, so that it fails the test
  // instead of waiting for an answer.
  std::vector<std::string> messages;
  VelMessageRunnerScope runner([&](const VelMessageRequest& request) {
    messages.push_back(request.text);
    return request.default_response;
  });
  VelGuiTestDriver driver(stack_.get());
  driver.answer(generate_pdf_files());
  legacy_bulk_printing(context_);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(messages, std::vector<std::string>{});
  const std::string pdf =
      vel_object_file_create_fat_safe_file_path(pdf_folder.c_str(), "Inv 7", VEL_FILE_TYPE_PDF)
          .value_or("");
  const vel_test::ToolRun info = vel_test::run_tool("/usr/bin/pdfinfo", {pdf});
  // A PDF file that pdfinfo can read makes it exit with 0, and its output is shown if it fails.
  EXPECT_EQ(info.status, 0) << info.out;
}

}  // namespace
