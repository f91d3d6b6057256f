// The "Default printout settings" dialog: OK takes the panel's fourteen
// values into the settings and saves their group alone; Cancel changes
// nothing; a failed save keeps the dialog open.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "printing/default_printout_settings_dialog.h"
#include "tests/printing/printout_fixtures.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/settings_gui.h"
#include "toolkit/window_stack.h"

namespace {

using Answer = VelGuiTestAnswer;

// An unsigned layout package of the current engine.
void write_layout(const std::string& path, const std::string& name) {
  ASSERT_TRUE(printout_fixtures::write_simple_layout_package(path, name)) << vel_error_get();
}

// The fourteen values of the group, in the settings file's order.
struct Defaults {
  // Kept in the same order as the settings' fields so that read_defaults and chosen can fill it
  // positionally.
  uint32_t identifier;
  std::optional<std::string> layout;
  int32_t paper;
  uint32_t orientation;
  bool comments_on_text_page;
  bool comments_on_view_pages;
  bool legend_on_text_page;
  bool legend_on_view_pages;
  bool page_numbers;
  bool report_type;
  uint32_t text_page_codesets;
  uint32_t text_page_marks;
  uint32_t view_page_codesets;
  uint32_t view_page_marks;
  // The defaulted comparison checks all fourteen members, layout included, so EXPECT_EQ fails on
  // any single difference.
  bool operator==(const Defaults&) const = default;
};

// Booleans print as 1 or 0 run together, and the last four levels are also unseparated: kPlain
// prints as "1 (built-in) 1 0 100111 2121".
std::ostream& operator<<(std::ostream& out, const Defaults& d) {
  return out << d.identifier << " " << d.layout.value_or("(built-in)") << " " << d.paper << " "
             << d.orientation << " " << d.comments_on_text_page << d.comments_on_view_pages
             << d.legend_on_text_page << d.legend_on_view_pages << d.page_numbers << d.report_type
             << " " << d.text_page_codesets << d.text_page_marks << d.view_page_codesets
             << d.view_page_marks;
}

// The braced list is positional, so its order must match the members of Defaults exactly.
Defaults read_defaults(const VelSettings& s) {
  return {s.default_printout_identifier,
          s.default_printout_layout,
          s.default_printout_options.paper_index,
          s.default_printout_options.orientation,
          s.default_printout_options.show_comments_on_text_page,
          s.default_printout_options.show_comments_on_view_pages,
          s.default_printout_options.show_legend_on_text_page,
          s.default_printout_options.show_legend_on_view_pages,
          s.default_printout_options.show_page_numbers,
          s.default_printout_options.show_report_type,
          s.default_printout_options.text_page_legend_codeset_filter_level,
          s.default_printout_options.text_page_legend_mark_filter_level,
          s.default_printout_options.view_page_legend_codeset_filter_level,
          s.default_printout_options.view_page_legend_mark_filter_level};
}

// The exact inverse of read_defaults, one assignment per member.
void write_defaults(VelSettings& s, const Defaults& d) {
  s.default_printout_identifier = d.identifier;
  s.default_printout_layout = d.layout;
  s.default_printout_options.paper_index = d.paper;
  s.default_printout_options.orientation = d.orientation;
  s.default_printout_options.show_comments_on_text_page = d.comments_on_text_page;
  s.default_printout_options.show_comments_on_view_pages = d.comments_on_view_pages;
  s.default_printout_options.show_legend_on_text_page = d.legend_on_text_page;
  s.default_printout_options.show_legend_on_view_pages = d.legend_on_view_pages;
  s.default_printout_options.show_page_numbers = d.page_numbers;
  s.default_printout_options.show_report_type = d.report_type;
  s.default_printout_options.text_page_legend_codeset_filter_level = d.text_page_codesets;
  s.default_printout_options.text_page_legend_mark_filter_level = d.text_page_marks;
  s.default_printout_options.view_page_legend_codeset_filter_level = d.view_page_codesets;
  s.default_printout_options.view_page_legend_mark_filter_level = d.view_page_marks;
}

// The shipped defaults, and a choice that differs from them in every value.
const Defaults kPlain{1, std::nullopt, 1, 0, true, false, false, true, true, true, 2, 1, 2, 1};
// Except for the layout, each value differs from kPlain, for example identifier 3 against 1 and
// orientation 1 against 0; with std::nullopt the layout matches kPlain's built-in one.
Defaults chosen(std::optional<std::string> layout) {
  return {3, std::move(layout), 3, 1, false, true, true, false, false, false, 3, 3, 1, 2};
}

class DefaultPrintoutSettingsGui : public testing::Test {
 protected:
  // Each layout's file name also serves as its English name; the main window is pushed first so
  // the dialogs under test open above it, and the watchdog watches the same stack.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test_workspace_.open());
    for (const char* name : {"first.layout", "second.layout"}) {
      write_layout(workspace_->layouts_folder_path + "/" + name, name);
      layouts_.push_back(name);
    }
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_), "Main");
    vel_window_stack_push_window(stack_.get(), main_);
    gtk_widget_show_all(main_);
    watchdog_ = std::make_unique<VelGuiTestWatchdog>(stack_.get(), main_, 60000);
  }
  // Teardown runs in reverse: the watchdog goes before the stack it watches, and the workspace is
  // closed last.
  void TearDown() override {
    watchdog_.reset();
    stack_.reset();
    if (main_ != nullptr) gtk_widget_destroy(main_);
    test_workspace_.close();
  }

  VelSettings& settings() { return *workspace_->settings; }
  const std::string& settings_path() { return settings().file_path; }

  // The file holds `in_file` and another group; memory holds `in_memory`,
  // which the panel starts from.
  void prepare(const Defaults& in_file, const Defaults& in_memory) {
    // The save writes every group, so the file holds the in-file values and the archive path
    // "/saved/archive".
    write_defaults(settings(), in_file);
    vel_settings_set_archive_path(settings(), "/saved/archive");
    ASSERT_TRUE(vel_settings_save(settings(), VEL_SETTINGS_GROUP_ALL)) << vel_error_get();
    write_defaults(settings(), in_memory);
    // Not saved: only the default printout settings group may be written.
    vel_settings_set_archive_path(settings(), "/unsaved/archive");
  }

  // A fresh record loaded from the workspace folder, so comparisons reflect the file rather than
  // the settings in memory.
  std::unique_ptr<VelSettings> saved() {
    std::unique_ptr<VelSettings> s = vel_settings_new(workspace_->folder_path);
    EXPECT_TRUE(vel_settings_load(*s, VEL_SETTINGS_GROUP_ALL)) << vel_error_get();
    return s;
  }

  int run() {
    return vel_settings_gui_default_printout_settings_run(stack_.get(), workspace_.get());
  }

  vel_test::TestWorkspace test_workspace_;
  // Declared after test_workspace_ so that it binds to an already constructed workspace holder.
  std::unique_ptr<VelWorkspace>& workspace_ = test_workspace_.workspace();
  std::vector<std::string> layouts_;
  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
  std::unique_ptr<VelGuiTestWatchdog> watchdog_;
};

// The "layout" element of the saved group, as written.
std::string layout_element(const std::string& xml) {
  size_t group = xml.find("<default-printout-settings");
  // Searches from the group's start, so a layout element of another group before it is skipped; a
  // missing group or element returns an empty string.
  size_t start = xml.find("<layout", group);
  if (group == std::string::npos || start == std::string::npos) return {};
  // Keeps everything up to the first '>', for example <layout filename="second.layout"/>.
  return xml.substr(start, xml.find('>', start) + 1 - start);
}

TEST_F(DefaultPrintoutSettingsGui, OkSavesThePanelsValuesAndOnlyTheirGroup) {
  // The panel shows the values in memory; memory then changes behind its
  // back, so only what OK takes from the panel can reach the file. The second
  // case picks the built-in layout, which is saved as a layout without a file.
  struct Case {
    Defaults shown;
    Defaults behind;
    std::string layout_xml;
  };
  // The first case chooses the second layout while memory is changed to the first; the second
  // chooses the built-in layout.
  const Case cases[] = {
      {chosen(layouts_[1]), chosen(layouts_[0]), "<layout filename=\"" + layouts_[1] + "\"/>"},
      {chosen(std::nullopt), chosen(layouts_[0]), "<layout/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout_xml);
    // Reset for each case, so the file and memory hold nothing from the previous one.
    prepare(kPlain, c.shown);
    VelGuiTestDriver driver(stack_.get());
    // The callback runs while the dialog is open and overwrites memory with c.behind before OK is
    // clicked; finding c.shown afterwards proves that OK takes the panel's values.
    driver.answer(Answer::window("Default printout settings")
                      .inspecting([&](GtkWidget*) { write_defaults(settings(), c.behind); })
                      .click("OK"));
    EXPECT_EQ(run(), 0);
    ASSERT_TRUE(driver.done());
    EXPECT_EQ(read_defaults(settings()), c.shown);
    std::unique_ptr<VelSettings> file = saved();
    EXPECT_EQ(read_defaults(*file), c.shown);
    // Memory held "/unsaved/archive", so finding the saved path shows that the archive's group was
    // not written.
    EXPECT_EQ(file->archive_path, "/saved/archive");
    EXPECT_EQ(layout_element(vel_test::read_all(settings_path())), c.layout_xml);
  }
}

// As the programs hand it to the Settings window: the Printing button opens
// the dialog, which changes no bit of the window's result.
TEST_F(DefaultPrintoutSettingsGui, IsTheSettingsWindowsPrintingSection) {
  prepare(kPlain, kPlain);
  const std::string before = vel_test::read_all(settings_path());
  VelGuiTestDriver driver(stack_.get());
  // The Settings window's "Default printout settings" button opens the dialog; Cancel and then a
  // close request end both windows.
  driver.answer(Answer::window("Settings").click("Default printout settings"));
  driver.answer(Answer::window("Default printout settings").click("Cancel"));
  driver.answer(Answer::window("Settings").closing(Answer::Close::close_request));
  // The dialog runner is passed in as the Settings window's printing section; the window's result
  // must stay 0 and the file must be unchanged.
  EXPECT_EQ(vel_settings_gui_run(stack_.get(), *workspace_, VEL_SETTINGS_GUI_EDITOR_SECTIONS,
                                 vel_settings_gui_default_printout_settings_run),
            0u);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(vel_test::read_all(settings_path()), before);
}

TEST_F(DefaultPrintoutSettingsGui, CancelAndClosingLeaveTheFileAsItWas) {
  // Both ways of leaving without OK: the Cancel button and a close request from the window
  // manager.
  const Answer answers[] = {
      Answer::window("Default printout settings").click("Cancel"),
      Answer::window("Default printout settings").closing(Answer::Close::close_request),
  };
  for (const Answer& answer : answers) {
    prepare(kPlain, chosen(layouts_[0]));
    const std::string before = vel_test::read_all(settings_path());
    ASSERT_FALSE(before.empty());
    VelGuiTestDriver driver(stack_.get());
    driver.answer(answer);
    EXPECT_EQ(run(), 0);
    ASSERT_TRUE(driver.done());
    EXPECT_EQ(vel_test::read_all(settings_path()), before);
    // Leaving without OK also keeps memory as it was, rather than resetting it to the file's
    // values.
    EXPECT_EQ(read_defaults(settings()), chosen(layouts_[0]));
  }
}

TEST_F(DefaultPrintoutSettingsGui, FailedSaveIsShownAndTheDialogStaysOpen) {
  prepare(kPlain, chosen(layouts_[0]));
  const std::string before = vel_test::read_all(settings_path());
  // A folder in the settings file's place: no user, not even root, can write it.
  ASSERT_EQ(g_unlink(settings_path().c_str()), 0);
  ASSERT_EQ(g_mkdir(settings_path().c_str(), 0700), 0);
  // The failure is produced up front so the error text can be captured and the exact message
  // expected in the dialog built from it.
  ASSERT_FALSE(vel_settings_save(settings(), VEL_SETTINGS_GROUP_DEFAULT_PRINTOUT_SETTINGS));
  ASSERT_STRNE(vel_error_get(), "");
  const std::string why =
      std::string("Could not save the default printout settings.\n\n") + vel_error_get();

  VelGuiTestDriver driver(stack_.get());
  // Memory is set to kPlain just before the first OK; finding chosen(layouts_[0]) there later
  // shows that OK took the panel's values into memory even though the save then failed.
  driver.answer(Answer::window("Default printout settings")
                    .inspecting([&](GtkWidget*) { write_defaults(settings(), kPlain); })
                    .click("OK"));
  driver.answer(Answer::window("Error")
                    .inspecting([&](GtkWidget* window) {
                      std::vector<std::string> texts = vel_gui_test_label_texts(window);
                      EXPECT_NE(std::find(texts.begin(), texts.end(), why), texts.end())
                          << testing::PrintToString(texts);
                    })
                    .click("Close"));
  // Still open, with the values in memory; OK works once the file can be
  // written again.
  driver.answer(Answer::window("Default printout settings")
                    .inspecting([&](GtkWidget*) {
                      EXPECT_EQ(read_defaults(settings()), chosen(layouts_[0]));
                      // The folder is removed and the original file written back, so the second OK
                      // can save.
                      ASSERT_EQ(g_rmdir(settings_path().c_str()), 0);
                      ASSERT_TRUE(vel_test::write_all(settings_path(), before));
                    })
                    .click("OK"));
  EXPECT_EQ(run(), 0);
  ASSERT_TRUE(driver.done());
  // The file now holds the panel's values from the successful OK.
  EXPECT_EQ(read_defaults(*saved()), chosen(layouts_[0]));
}

}  // namespace
