// The main window's menus and closing under Xvfb: the "Display options"
// popup with its marks, sensitivities and reset, the Settings window's
// handedness and languages, printing with display choices, the view
// snapshot with its success, failure and Abort, and closing with its
// refusals and questions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/raii.h"
#include "core/settings.h"
#include "core/view.h"
#include "editor/main_window.h"
#include "editor/main_window_menus.h"
#include "editor/main_window_private.h"
#include "editor/view_canvas.h"
#include "printing/legacy_printout_output.h"
#include "tests/cups_test_support.h"
#include "tests/editor/editor_page.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/langstr_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/file_dialog.h"
#include "toolkit/resources.h"
#include "toolkit/window_stack.h"

namespace {

using Answer = VelGuiTestAnswer;
// The window title the driver waits for: the object id "M1" set in SetUp, followed by the
// program's name.
const char kTitle[] = "M1 - Velmoranth Editor 3.2.3";

// Each translation pairs a language code with its text. "Survey" uses an empty code, and
// "Front"/"Vorne" use "en"/"de".
VelLangstr text(std::vector<VelLangstrTranslation> translations) {
  return vel_test::text_of(std::move(translations));
}

bool shows(GtkWidget* window, const std::string& text) {
  return vel_gui_test_shows(window, text);
}

using SeenEntry = VelGuiTestMenuEntry;

// Opens the "Display options" menu with the pointer, records its entries,
// and chooses the entry of this label (in the background submenu too), or
// dismisses the menu for an empty label.
std::vector<SeenEntry> use_display_options(GtkWidget* window, const std::string& choose,
                                           const std::string& screenshot = {}) {
  // The menu request is filled in while the menu is up. Its entries record each label, check mark
  // and sensitivity as they were when the menu opened, before the choice took effect.
  VelGuiTestMenu menu;
  menu.choose_label = choose;
  menu.screenshot = screenshot;
  // EXPECT, not ASSERT: if the menu cannot be opened, the failure is recorded and whatever entries
  // were gathered are still returned.
  EXPECT_TRUE(vel_gui_test_click_and_act_on_menu(
      vel_test::find_button_by_tooltip(window, "Display options"), menu));
  return menu.entries;
}

// The error dialog says the sentence, then the reason, and no encoder's
// complaint about a write that never had a file.
void expect_not_written_because(GtkWidget* dialog, const std::string& reason) {
  // At least one label must start with the sentence, contain the reason and not mention "JPEG
  // failure".
  std::vector<std::string> labels = vel_gui_test_label_texts(dialog);
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const std::string& l) {
    return l.starts_with("The JPEG file was not written correctly.\n") &&
           l.find(reason) != std::string::npos && l.find("JPEG failure") == std::string::npos;
  })) << testing::PrintToString(labels);
}

// Looks up the recorded entry with this label, for the sensitivity and check-mark tests below.
const VelGuiTestMenuEntry* entry(const std::vector<VelGuiTestMenuEntry>& entries,
                                 const std::string& label) {
  return vel_gui_test_menu_entry(entries, label);
}

// Fixture with an object file "M1" that has one report type, one view and one ongoing report
// showing that view. The main window is a plain toplevel pushed on the window stack, and the
// object file is wired into context_.
class EditorMenusGui : public vel_test::EditorWorkspaceTest {
 protected:
  void SetUp() override {
    // Resources and drawing assets are loaded before the workspace setup. Each ASSERT stops the
    // test, with the reported error, if loading fails.
    ASSERT_TRUE(vel_resources_open()) << vel_error_get();
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    EditorWorkspaceTest::SetUp();
    context_.workspace = workspace_.get();
    context_.object_file = vel_object_file_new();
    VelObjectFile& file = *context_.object_file;
    file.object_id = "M1";
    survey_ = file.report_types.append(vel_report_type_new(text({{"", "Survey"}})));
    // A view without a photo: a sides band of 50 makes it 100 x 100.
    view_ = survey_->views.append(vel_view_new());
    view_->sides_size = 50;
    // The ongoing report shows the view under an English and a German name. The tab of the view
    // page takes the name in the preferred language.
    VelReport* ongoing = survey_->reports.append(vel_report_new());
    ongoing->view_appearances.append(vel_view_appearance_new(view_))->name =
        text({{"en", "Front"}, {"de", "Vorne"}});
    survey_->ongoing = true;

    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(main_), 900, 600);
    // Pushing the window onto the stack is what lets the driver and the watchdog see it and the
    // windows opened above it.
    vel_window_stack_push_window(stack_.get(), main_);
    gtk_widget_show_all(main_);
    context_.window_stack = stack_.get();
  }
  void TearDown() override {
    // Unhooks the context first, then the stack, then the window, in the reverse order of SetUp.
    context_.window_stack = nullptr;
    context_.workspace = nullptr;
    stack_.reset();
    gtk_widget_destroy(main_);
    EditorWorkspaceTest::TearDown();
  }

  // Runs the main window on the view's page with `body` queued after the
  // main window's answer, then closes it unless `body` did.
  void run(const std::function<void(VelGuiTestDriver&, GtkWidget*, ViewCanvas*)>& body,
           bool close = true) {
    VelGuiTestWatchdog watchdog(stack_.get(), main_);
    VelGuiTestDriver driver(stack_.get());
    // When the main window appears, its notebook is switched to page 1, the view page. Pending
    // events are flushed so the canvas is set up, and then body runs with that canvas.
    Answer window = Answer::window(kTitle).inspecting([&](GtkWidget* w) {
      gtk_notebook_set_current_page(GTK_NOTEBOOK(main_window_get_notebook_for_testing(context_)),
                                    1);
      vel_gui_test_flush();
      body(driver, w, main_window_get_view_canvas(context_));
    });
    // A close request is queued after body unless the caller passes false because body closes the
    // window itself.
    if (close) window.closing(Answer::Close::close_request);
    driver.answer(window);
    // Blocks in the main window's loop until the window closes. Afterwards, every queued answer
    // must have been used.
    run_main_window_gui(context_, main_);
    EXPECT_TRUE(driver.done());
  }
  bool still_open() const {
    // Open means the context still holds a main window and its loop is running.
    return context_.main_window != nullptr && g_main_loop_is_running(context_.main_window->loop);
  }

  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
  VelReportType* survey_ = nullptr;
  VelView* view_ = nullptr;
};

TEST_F(EditorMenusGui, DisplayOptionsShowTheModesAndCarryOutTheEntries) {
  run([&](VelGuiTestDriver&, GtkWidget* w, ViewCanvas* canvas) {
    // Chooses "Hide all marks" and saves a screenshot of the open menu.
    std::vector<SeenEntry> seen = use_display_options(w, "Hide all marks", "-display-options");
    std::vector<std::string> labels;
    for (const SeenEntry& e : seen) labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Zoom in", "Zoom out", "Zoom to fit window", "Zoom to image resolution",
                          "Teleport", "-", "Show view summary", "-", "Show erased marks",
                          "Hide unchanged marks", "Hide all marks", "Hide close-ups", "-",
                          "Background", "-", "Reset to default display settings"}));
    // Entry 13 is "Background": it comes after five zoom and teleport entries, the summary, four
    // mark entries and three separators. Its submenu starts with Normal checked and White, the
    // third entry, unchecked.
    ASSERT_EQ(seen[13].submenu.size(), 3u);
    EXPECT_EQ(seen[13].submenu[0].label, "Normal");
    EXPECT_TRUE(seen[13].submenu[0].checked);
    EXPECT_FALSE(seen[13].submenu[2].checked);
    // The zooms follow the view column's buttons; at fit only 1:1 and in.
    for (const char* label : {"Zoom in", "Zoom to image resolution", "Show view summary",
                              "Show erased marks", "Hide all marks"}) {
      EXPECT_TRUE(entry(seen, label)->sensitive) << label;
    }
    for (const char* label : {"Zoom to fit window", "Teleport"}) {
      // "Zoom to fit window" and "Teleport" must be sensitive exactly when the view column's
      // buttons with the same tooltips are.
      EXPECT_EQ(entry(seen, label)->sensitive,
                gtk_widget_get_sensitive(vel_test::find_button_by_tooltip(w, label)))
          << label;
    }
    EXPECT_TRUE(view_canvas_is_hide_all_marks_mode_active(canvas));

    // Hiding all marks leaves the other two mark modes nothing to toggle.
    seen = use_display_options(w, "White");
    EXPECT_TRUE(entry(seen, "Hide all marks")->checked);
    EXPECT_FALSE(entry(seen, "Show erased marks")->sensitive);
    EXPECT_FALSE(entry(seen, "Hide unchanged marks")->sensitive);
    EXPECT_EQ(view_canvas_get_background_style(canvas), VEL_BACKGROUND_STYLE_WHITE);
    use_display_options(w, "Hide close-ups");
    use_display_options(w, "Show view summary");
    EXPECT_TRUE(view_canvas_is_view_summary_mode_active(canvas));
    vel_gui_test_screenshot(w, "-summary-white");

    // Reset switches the modes off and the background back, summary stays.
    seen = use_display_options(w, "Reset to default display settings", "-display-options-set");
    EXPECT_TRUE(entry(seen, "Show view summary")->checked);
    EXPECT_TRUE(entry(seen, "Hide close-ups")->checked);
    EXPECT_TRUE(entry(seen, "Background")->submenu[2].checked);
    EXPECT_FALSE(entry(seen, "Zoom in")->sensitive);
    EXPECT_TRUE(view_canvas_is_view_summary_mode_active(canvas));
    EXPECT_FALSE(view_canvas_is_hide_all_marks_mode_active(canvas));
    EXPECT_FALSE(view_canvas_is_hide_closeups_mode_active(canvas));
    EXPECT_EQ(view_canvas_get_background_style(canvas), VEL_BACKGROUND_STYLE_NORMAL);

    // 1:1 leaves the summary for the view and the buttons follow.
    use_display_options(w, "Zoom to image resolution");
    EXPECT_FALSE(view_canvas_is_view_summary_mode_active(canvas));
    double scale = 0;
    // Only the scale is read, so every other out-parameter is null.
    view_canvas_get_scale_and_scroll_values(canvas, &scale, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    EXPECT_EQ(scale, 1.0);
    EXPECT_TRUE(gtk_widget_get_sensitive(vel_test::find_button_by_tooltip(w, "Zoom in")));
    // Dismissed, nothing changes.
    use_display_options(w, "");
    EXPECT_FALSE(view_canvas_is_view_summary_mode_active(canvas));
  });
}

TEST_F(EditorMenusGui, SettingsMoveTheViewColumnAndRenameThePages) {
  run([&](VelGuiTestDriver& driver, GtkWidget* w, ViewCanvas*) {
    GtkNotebook* notebook = GTK_NOTEBOOK(main_window_get_notebook_for_testing(context_));
    // The tab label of page 1, the view page. It shows the view's name in the preferred language.
    const auto tab = [&] {
      return std::string(gtk_label_get_text(
          GTK_LABEL(gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, 1)))));
    };
    // The grid column holding the box around "Zoom in", read through the page grid's "left-attach"
    // child property. It starts at -1, which means unread.
    const auto column = [&] {
      int left = -1;
      GtkWidget* zoom_in = vel_test::find_button_by_tooltip(w, "Zoom in");
      gtk_container_child_get(GTK_CONTAINER(main_window_get_page_grid_for_testing(context_)),
                              gtk_widget_get_parent(zoom_in), "left-attach", &left, nullptr);
      return left;
    };
    // Right-handed, the view column sits in grid column 5, and the tab reads English.
    EXPECT_EQ(column(), 5);
    EXPECT_EQ(tab(), "Front");
    // The window as the user sees it: left-handed through its section.
    driver.answer(Answer::window("Settings")
                      .inspecting([](GtkWidget* s) {
                        for (const char* section :
                             {"Default printout settings", "Object file defaults",
                              "Editing settings", "User interface settings",
                              "Preferred languages"}) {
                          EXPECT_NE(vel_gui_test_find_button(s, section), nullptr) << section;
                        }
                        EXPECT_EQ(vel_gui_test_find_button(s, "Archive settings"), nullptr);
                      })
                      .click("User interface settings"));
    driver.answer(Answer::window("User interface settings")
                      .inspecting([](GtkWidget* d) {
                        gtk_button_clicked(GTK_BUTTON(
                            vel_gui_test_find_button(d, "Enable left-handed user interface")));
                      })
                      .click("OK"));
    driver.answer(Answer::window("Settings").closing(Answer::Close::close_request));
    vel_gui_test_click(vel_test::find_button_by_tooltip(w, "Settings"));
    // The column moves only after the settings are applied, so the test waits until it is 0.
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return column() == 0; }));
    vel_gui_test_screenshot(w, "-left-handed");

    // The languages bit shows the pages in the new preferred language.
    vel_settings_destroy_preferred_languages(*workspace_->settings);
    vel_settings_add_preferred_language(*workspace_->settings, "de");
    apply_changed_settings(context_, VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES);
    EXPECT_EQ(tab(), "Vorne");
    EXPECT_EQ(gtk_notebook_get_current_page(notebook), 1);
  });
}

TEST_F(EditorMenusGui, PrintingTellsAboutTheDisplayChoicesFirst) {
  // No printer and no office suite: the print window comes up with no queue.
  vel_test::ScopedEnv cups("CUPS_SERVER",
                           "127.0.0.1:" + std::to_string(vel_test::closed_loopback_port()));
  VelOfficeSuitePathScope suite(folder_.file("no-such-suite"));
  run([&](VelGuiTestDriver& driver, GtkWidget*, ViewCanvas* canvas) {
    // Hide all marks is turned on before erased marks are shown. The preamble therefore lists only
    // two choices, "Hide all marks" and "Milky background", under the plural opening.
    view_canvas_toggle_hide_all_marks_mode(canvas);
    view_canvas_toggle_show_erased_marks_mode(canvas);
    view_canvas_set_background_style(canvas, VEL_BACKGROUND_STYLE_MILKY);
    driver.answer(Answer::window("Message")
                      .inspecting([](GtkWidget* m) {
                        EXPECT_TRUE(shows(m,
                                          "For your information: You have made the following "
                                          "choices which affect printouts.\n\n- Hide all "
                                          "marks\n- Milky background"));
                      })
                      .click("OK"));
    driver.answer(Answer::window("Print").click("Close"));
    // Printing is started directly. The preamble message, then the print window, are answered by
    // the two queued answers in turn.
    print_shown_report(context_);
  });
}

TEST_F(EditorMenusGui, SnapshotWritesTheViewOrSaysWhyNot) {
  vel_test::TempFolder out;
  const std::string jpeg = out.file("view.jpg");
  // The file dialog returns whatever path answered holds when it is asked, so later steps can send
  // the snapshot to another place.
  std::string answered = jpeg;
  std::string earlier;
  VelFileDialogRunnerScope dialog([&](const VelFileDialogRequest& request) {
    EXPECT_EQ(request.kind, VelFileDialogKind::save);
    return VelFileDialogAnswer{true, {answered}};
  });
  // Reads the JPEG's width and height from its header. A file that cannot be opened gives 0 by 0.
  const auto size_of = [](const std::string& path) {
    VelFilePtr f(std::fopen(path.c_str(), "rb"));
    int width = 0;
    int height = 0;
    if (f) vel_jpeg_read_dimensions_from_file(f.get(), &width, &height);
    return std::pair{width, height};
  };
  run([&](VelGuiTestDriver& driver, GtkWidget* w, ViewCanvas* canvas) {
    GtkWidget* snapshot = vel_test::find_button_by_tooltip(w, "Save view snapshot as JPEG image");
    // Summary mode writes the view at 1:1, not the sheet.
    view_canvas_toggle_view_summary_mode(canvas);
    driver.answer(Answer::window("Message")
                      .inspecting([](GtkWidget* m) {
                        EXPECT_TRUE(shows(m, "The JPEG file was successfully created."));
                      })
                      .click("OK"));
    vel_gui_test_click(snapshot);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return driver.done(); }));
    EXPECT_EQ(size_of(jpeg), (std::pair{100, 100}));
    // The good file's bytes are kept, so the test can check afterwards that the aborted write left
    // them as they were.
    earlier = vel_test::read_all(jpeg);

    // A folder that is not there: the reason after the sentence, no file.
    answered = out.file("missing/view.jpg");
    driver.answer(
        Answer::window("Error")
            .inspecting([](GtkWidget* m) { expect_not_written_because(m, "Cannot create file."); })
            .click("Close"));
    vel_gui_test_click(snapshot);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return driver.done(); }));

    // Abort in the busy window: the earlier file stays as it was and no
    // temporary file is left. A large view keeps the writer busy long
    // enough for the click.
    view_->sides_size = 2500;
    view_canvas_notify_view_size_changed(canvas);
    answered = jpeg;
    // The busy window has no title the driver can wait for, so it is matched by its Abort button.
    driver.answer(Answer::window().having("Abort").click("Abort"));
    driver.answer(Answer::window("Error")
                      .inspecting([](GtkWidget* m) {
                        expect_not_written_because(m, "The operation was aborted.");
                      })
                      .click("Close"));
    vel_gui_test_click(snapshot);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return driver.done(); }));
  });
  // After the run, the first file must still hold the bytes it had before the abort. The folder
  // must hold only that file: nothing under "missing" and no temporary file.
  EXPECT_FALSE(earlier.empty());
  EXPECT_EQ(vel_test::read_all(jpeg), earlier);
  EXPECT_EQ(out.entries(), std::vector<std::string>{"view.jpg"});
}

TEST_F(EditorMenusGui, SnapshotWithoutAViewSaysSo) {
  vel_test::TempFolder out;
  const std::string jpeg = out.file("none.jpg");
  VelFileDialogRunnerScope dialog([&](const VelFileDialogRequest&) {
    return VelFileDialogAnswer{true, {jpeg}};
  });
  run([&](VelGuiTestDriver& driver, GtkWidget*, ViewCanvas*) {
    // With page 0 showing, no view is selected. The snapshot is started directly, and it must end
    // in an error and write no file.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(main_window_get_notebook_for_testing(context_)), 0);
    driver.answer(
        Answer::window("Error")
            .inspecting([](GtkWidget* m) { expect_not_written_because(m, "No view is selected."); })
            .click("Close"));
    save_view_snapshot_as_jpeg(context_);
  });
  EXPECT_TRUE(out.entries().empty());
}

// Closing through the window manager: refused while drawing or busy, asked
// about unsaved work, never asked for a peeked file.
TEST_F(EditorMenusGui, ClosingIsRefusedWhileEditingAndAsksAboutUnsavedWork) {
  // Every file dialog is cancelled, so "Save elsewhere" on a new file never gets a path.
  VelFileDialogRunnerScope dialog([](const VelFileDialogRequest&) {
    return VelFileDialogAnswer{false, {}};
  });
  run(
      [&](VelGuiTestDriver& driver, GtkWidget* w, ViewCanvas*) {
        // A mark and a close-up being added, each cancelled afterwards.
        const vel_test::EditorPage page(w);
        GtkWidget* finish_closeup = vel_gui_test_find_button(w, "Finish close-up");
        struct Refusal {
          const char* add;
          GtkWidget* shown;
          GtkWidget* cancel;
          const char* text;
        };
        // For each kind of edit: start it and wait until its finish button shows. A close request
        // then brings an error and the window stays open. Cancelling the edit asks a question,
        // which is answered Yes, and that leaves no edit in progress.
        for (const Refusal& r :
             {Refusal{"Add mark", page.panel().finish_button, page.panel().cancel_button,
                      "Please finish the mark before closing the object file."},
              Refusal{"Add close-up", finish_closeup,
                      vel_gui_test_find_button(gtk_widget_get_parent(finish_closeup), "Cancel"),
                      "Please finish the close-up before closing the object file."}}) {
          SCOPED_TRACE(r.add);
          GtkWidget* add = vel_gui_test_find_button(w, r.add);
          // Waits until the add button is drawn, after the previous edit was cancelled, so that
          // the click reaches a button the user could see.
          ASSERT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_is_drawable(add); }));
          vel_gui_test_click(add);
          ASSERT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_is_drawable(r.shown); }));
          driver.answer(Answer::window("Error")
                            .inspecting([&](GtkWidget* m) { EXPECT_TRUE(shows(m, r.text)); })
                            .click("Close"));
          vel_gui_test_request_close(w);
          ASSERT_TRUE(vel_gui_test_iterate_until([&] { return driver.done(); }));
          EXPECT_TRUE(still_open());
          // The Yes answer is queued before Cancel is clicked, because cancelling asks the
          // question.
          driver.answer(Answer::window("Question").click("Yes"));
          vel_gui_test_click(r.cancel);
          ASSERT_TRUE(vel_gui_test_iterate_until([&] { return driver.done(); }));
          EXPECT_EQ(main_window_get_edit_state(context_), MainWindowEditState::none);
        }

        // Busy: the close request is dropped without a word.
        vel_window_stack_busy_begin(stack_.get(), false);
        vel_gui_test_request_close(w);
        vel_gui_test_flush();
        vel_window_stack_busy_end(stack_.get());
        EXPECT_TRUE(still_open());

        // A new file: "Save", whose save dialog is cancelled, keeps it open.
        context_.modified = true;
        context_.is_new = true;
        driver.answer(Answer::window("Save before closing?")
                          .inspecting([](GtkWidget* m) {
                            EXPECT_TRUE(shows(
                                m, "Do you want to save your new object file before closing it?"));
                            EXPECT_NE(vel_gui_test_find_button(m, "Close without saving"), nullptr);
                            EXPECT_NE(vel_gui_test_find_button(m, "Cancel"), nullptr);
                          })
                          .click("Save"));
        // "Save elsewhere" opens the file dialog. The dialog is cancelled, so nothing is saved and
        // the close is given up.
        driver.answer(Answer::window("Save where?").click("Save elsewhere"));
        vel_gui_test_request_close(w);
        ASSERT_TRUE(vel_gui_test_iterate_until([&] { return driver.done(); }));
        EXPECT_TRUE(still_open());

        // A changed file: Cancel keeps it, "Close without saving" closes;
        // the second time through the object file menu's "Close".
        context_.is_new = false;
        // First the window manager's close request is answered with Cancel. Then the object file
        // menu's "Close", whose entries are checked too, is answered with "Close without saving",
        // which ends the main loop.
        for (const std::string button : {"Cancel", "Close without saving"}) {
          driver.answer(Answer::window("Save before closing?")
                            .inspecting([](GtkWidget* m) {
                              EXPECT_TRUE(shows(m,
                                                "Do you want to save your changes before closing "
                                                "the object file?"));
                              EXPECT_NE(vel_gui_test_find_button(m, "Save changes"), nullptr);
                            })
                            .click(button));
          if (button == "Cancel") {
            vel_gui_test_request_close(w);
          } else {
            VelGuiTestMenu menu;
            menu.choose_label = "Close";
            menu.screenshot = "-object-file-menu";
            vel_gui_test_click_and_act_on_menu(
                vel_test::find_button_by_tooltip(w, "Object file menu"), menu);
            EXPECT_EQ(menu.labels, (std::vector<std::string>{"Close", "Save", "-", "Manage images",
                                                             "Configure object file"}));
          }
          ASSERT_TRUE(vel_gui_test_iterate_until([&] { return driver.done(); }));
        }
        // run was called with false because this last step already closed the window.
        EXPECT_FALSE(still_open());
      },
      false);
}

}  // namespace
