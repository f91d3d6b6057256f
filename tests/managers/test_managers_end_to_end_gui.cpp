// Each program's whole session, as its `run` gives it: the user session over
// the private workspace, the windows, and what ends up on the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/codeset_file.h"
#include "core/error.h"
#include "core/layout.h"
#include "core/platform.h"
#include "core/template.h"
#include "managers/manager_session.h"
#include "managers/workspace-tool/workspace_tool.h"
#include "tests/managers/managers_gui_fixture.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/file_dialog.h"
#include "toolkit/langstr_widgets.h"

namespace {

namespace fs = std::filesystem;

using ManagersEndToEnd = ManagersGuiTest;

// The main window, once it lists the text, closed as the window manager does.
VelGuiTestAnswer closing_main_window_listing(const std::string& main, std::string text) {
  // The text is captured by value because the inspection runs later, when the window shows. A
  // missing row fails with the whole list printed.
  return managers_window(main)
      .closing(VelGuiTestAnswer::Close::close_request)
      .inspecting([text](GtkWidget* w) {
        std::vector<std::string> texts;
        for (const ManagersListRow& row : managers_list_rows(w)) texts.push_back(row.text);
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end())
            << testing::PrintToString(texts);
      });
}

// The new file name opens the codeset editor. Before OK, the code "D1" is filled in and the
// inspection sets the first langstr row to "Dent". The codeset itself is named just before "Save
// codeset" is clicked. The main window must then list the new name, and the file must hold the one
// code.
TEST_F(ManagersEndToEnd, CodesetsManagerAddsANewCodeset) {
  const std::string main = "Velmoranth Remark Codesets Manager 3.2.3";
  const std::string editor = "Edit remark codeset - damage_types.codeset";
  VelGuiTestDriver driver;
  driver.answer(managers_window(main).click("Add new"));
  driver.answer(
      managers_window("Add new").fill("Enter new file name", "damage_types.codeset").click("OK"));
  driver.answer(managers_window(editor).click("Add new"));
  driver.answer(managers_window("Edit remark code")
                    .fill("Remark code", "D1")
                    .click("OK")
                    .inspecting([](GtkWidget* w) { managers_set_langstr_row(w, 0, "Dent"); }));
  driver.answer(managers_window(editor).click("Save codeset").inspecting([](GtkWidget* w) {
    managers_set_langstr_row(w, 0, "Damage types");
  }));
  driver.answer(closing_main_window_listing(main, "Damage types"));
  // Runs the codesets manager until its main window is closed, taking the driver's answers in
  // order.
  run_component_manager(*vel_component_kind_find("codesets"));
  EXPECT_TRUE(driver.done());
  std::unique_ptr<VelCodeset> saved =
      vel_codeset_io_read_from_file(workspace_path("codesets/damage_types.codeset"));
  ASSERT_TRUE(saved) << vel_error_get();
  ASSERT_EQ(saved->remarks.count(), 1);
  EXPECT_EQ(saved->remarks.first()->code, "D1");
}

TEST_F(ManagersEndToEnd, FontsManagerAddsSavesACopyOfAndDeletesAFont) {
  const std::string main = "Velmoranth Fonts Manager 3.2.3";
  const std::string font = *vel_platform_get_install_folder_path() + "/fonts/VeraBd.ttf";
  const std::string copy = folder_.file("copy.ttf");
  std::vector<std::string> asked;
  std::vector<std::string> answers = {font, copy};
  // Answers are handed out in request order: the installed font to the add dialog, then the copy's
  // path to the save dialog.
  VelFileDialogRunnerScope dialogs([&](const VelFileDialogRequest& request) {
    asked.push_back(request.title + "|" + request.suggested_name);
    VelFileDialogAnswer answer{true, {answers.front()}};
    answers.erase(answers.begin());
    return answer;
  });
  VelGuiTestDriver driver;
  driver.answer(managers_window(main).click("Add from file"));
  // The added font's row is selected before "Save a copy" is clicked.
  driver.answer(managers_window(main).click("Save a copy").inspecting([](GtkWidget* w) {
    ASSERT_TRUE(managers_select_row(w, "Bitstream Vera Sans Bold"));
  }));
  driver.answer(managers_window(main).click("Delete").inspecting(
      [](GtkWidget* w) { ASSERT_TRUE(managers_select_row(w, "Bitstream Vera Sans Bold")); }));
  // Deleting asks first, and "Yes" goes on with it.
  driver.answer(managers_question(
      "Do you really want to delete \"Bitstream Vera Sans Bold\" from your workspace?", "Yes"));
  driver.answer(managers_window(main)
                    .closing(VelGuiTestAnswer::Close::close_request)
                    .inspecting([](GtkWidget* w) { EXPECT_TRUE(managers_list_rows(w).empty()); }));
  run_component_manager(*vel_component_kind_find("fonts"));
  EXPECT_TRUE(driver.done());
  // The add dialog suggests no name, while the save dialog suggests the font's file name.
  EXPECT_EQ(asked, (std::vector<std::string>{"Select a file to add|", "Save As|VeraBd.ttf"}));
  EXPECT_EQ(vel_test::read_all(copy), vel_test::read_all(font));
  // Deleting removed the font file from the workspace folder.
  EXPECT_FALSE(fs::exists(workspace_path("fonts/VeraBd.ttf")));
}

TEST_F(ManagersEndToEnd, LayoutsManagerAddsALayoutWithALogo) {
  const std::string main = "Velmoranth Layouts Manager 3.2.3";
  const std::string editor = "Edit layout - house_style.layout";
  // The SVG logo is 40 by 20. Every file dialog answer returns this file.
  const std::string logo = folder_.file("logo.svg");
  ASSERT_TRUE(
      vel_test::write_all(logo,
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
                          "<rect width=\"40\" height=\"20\" fill=\"green\"/></svg>"));
  VelFileDialogRunnerScope dialogs([&](const VelFileDialogRequest&) {
    return VelFileDialogAnswer{true, {logo}};
  });
  VelGuiTestDriver driver;
  driver.answer(managers_window(main).click("Add new"));
  driver.answer(
      managers_window("Add new").fill("Enter new file name", "house_style.layout").click("OK"));
  driver.answer(managers_window(editor).click("Load image file"));
  driver.answer(managers_window(editor).click("Save layout").inspecting([](GtkWidget* w) {
    managers_set_langstr_row(w, 0, "House style");
  }));
  driver.answer(closing_main_window_listing(main, "House style"));
  run_component_manager(*vel_component_kind_find("layouts"));
  EXPECT_TRUE(driver.done());
  std::unique_ptr<VelLayoutSummary> saved =
      vel_layout_summary_read_from_file(workspace_path("layouts/house_style.layout"));
  ASSERT_TRUE(saved) << vel_error_get();
  EXPECT_EQ(saved->logo_image_file_name, "logo.svg");
  // The height is never entered, yet the saved file holds the default "1.5cm".
  EXPECT_EQ(saved->logo_height, "1.5cm");
}

TEST_F(ManagersEndToEnd, TemplatesManagerAddsANewTemplate) {
  const std::string main = "Velmoranth Templates Manager 3.2.3";
  const std::string editor = "Edit template - objects.template";
  VelGuiTestDriver driver;
  driver.answer(managers_window(main).click("Add new"));
  driver.answer(
      managers_window("Add new").fill("Enter new file name", "objects.template").click("OK"));
  driver.answer(managers_window(editor).click("New"));
  driver.answer(
      managers_window("Name the new report type").click("OK").inspecting([](GtkWidget* w) {
        managers_set_langstr_row(w, 0, "Condition");
      }));
  // A report type copied from a shipped template gets its page.
  driver.answer(managers_window(editor).click("From template"));
  driver.answer(managers_window("Choose template").click("OK").inspecting([](GtkWidget* w) {
    EXPECT_TRUE(managers_select_row(w, "Painting (Velmoranth) 1.0"));
  }));
  driver.answer(managers_window("Choose report type").click("OK").inspecting([](GtkWidget* w) {
    EXPECT_TRUE(managers_select_row(w, "Loan report"));
  }));
  driver.answer(managers_window(editor).click("Save template").inspecting([](GtkWidget* w) {
    EXPECT_TRUE(managers_shows(w, "Loan report"));
    // The copied report type's sheet, as the user sees it on its page.
    for (GtkWidget* notebook : vel_gui_test_descendants(w)) {
      // Every notebook in the window is switched to page 2 for the screenshot.
      if (GTK_IS_NOTEBOOK(notebook)) gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 2);
    }
    vel_gui_test_screenshot(w, "_copied_report_type");
    managers_set_langstr_row(w, 0, "Objects");
  }));
  driver.answer(closing_main_window_listing(main, "Objects"));
  run_component_manager(*vel_component_kind_find("templates"));
  EXPECT_TRUE(driver.done());
  std::unique_ptr<VelTemplate> saved =
      vel_template_io_read_from_file(workspace_path("templates/objects.template"));
  ASSERT_TRUE(saved) << vel_error_get();
  // Two report types are saved: the one named "Condition", then the copied "Loan report" last.
  ASSERT_EQ(saved->report_types.count(), 2);
  EXPECT_STREQ(vel_langstr_get_string(saved->report_types.last()->name, "en", false),
               "Loan report");
  // The copied report type brought its segments with it.
  EXPECT_FALSE(saved->report_types.last()->segments.empty());
}

TEST_F(ManagersEndToEnd, WorkspaceToolStoresTheEnteredFolder) {
  VelGuiTestDriver driver;
  // The folder is entered with spaces around it.
  driver.answer(managers_window("Velmoranth Workspace Tool 3.2.3")
                    .fill("Workspace folder", "  /srv/moved workspace  ")
                    .click("OK"));
  // Runs the tool with no command-line arguments.
  workspace_tool::run(0, nullptr);
  EXPECT_TRUE(driver.done());
  std::optional<std::string> saved;
  ASSERT_TRUE(vel_workspace_get_saved_folder_path(saved)) << vel_error_get();
  // The saved folder has the surrounding spaces trimmed.
  EXPECT_EQ(saved, "/srv/moved workspace");
}

}  // namespace
