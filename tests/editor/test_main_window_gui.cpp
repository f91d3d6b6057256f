// The main window under Xvfb: one page per view after the text sheet, erased
// views struck through, the info row and "Learn more", the tab veto while
// drawing, the view column on the side of the mouse hand, and a mark drawn
// through the pointer with the drawing panel's tool.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "core/view.h"
#include "editor/main_window.h"
#include "editor/mark_history.h"
#include "editor/view_canvas.h"
#include "editor/view_canvas_zoom.h"
#include "tests/editor/editor_page.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/scripted_prompter.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/langstr_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_text_sheet.h"
#include "toolkit/resources.h"
#include "toolkit/window_stack.h"

namespace {

const char kLearnMore[] =
    "Some things are editable even before you start working on the first report.\nThis allows "
    "you to prepare the file for an object ahead of time.\n\nThe things you can edit "
    "include:\n\n- The basic data for the object\n- The structure and headings in the text "
    "sheet\n- Images and views\n- Included remark codesets\n- Additional report types";

VelLangstr text(std::string_view s) {
  return vel_test::untagged(s);
}

bool shows(GtkWidget* window, const std::string& text) {
  return vel_gui_test_shows(window, text);
}

// Clicks the canvas at (x, y) of its own pixels through the X server.
void click_canvas_at(ViewCanvas* canvas, int x, int y) {
  int sx = 0;
  int sy = 0;
  vel_test_widget_to_screen(GTK_WIDGET(canvas), x, y, &sx, &sy);
  vel_test_x11_click(sx, sy);
}

struct Point {
  int x;
  int y;
};

// The middle of the menu icon that follows a sheet's first large header (at
// y 25), measured as the sheet lays it out.
Point first_header_icon_middle(const char* latin1, int sheet_width) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  cairo_t* cr = cairo_create(surface);
  VelGfxTextSheetContext tc;
  tc.cr = cr;
  tc.width = sheet_width;
  const VelGfxImage* icon = vel_get_text_tab_menu_icon_image();
  const int iw = static_cast<int>(icon->width);
  const int ih = static_cast<int>(icon->height);
  const int sw = vel_gfx_text_sheet_get_space_width(tc);
  double tw = 0;
  double th = 0;
  vel_gfx_text_sheet_draw_latin1_text_block(tc, VEL_GFX_TEXT_SHEET_STYLE_LARGE_HEADER, latin1, true,
                                            &tw, &th, 0, 0, sheet_width - 50 - sw - iw);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  const int left = static_cast<int>(std::ceil(tw)) + 25 + sw;
  const int top = 25 + (static_cast<int>(std::ceil(th)) - ih) / 2 - 5;
  return {left + iw / 2, top + ih / 2};
}

class EditorMainWindowGui : public vel_test::EditorWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vel_resources_open()) << vel_error_get();
    // The text sheet's menu icons, as the program's frame loads them.
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    EditorWindowTest::SetUp();
    context_.object_file = vel_object_file_new();
    VelObjectFile& file = *context_.object_file;
    file.object_id = "W1";
    // "Survey": the older report had two views, the ongoing one keeps the first.
    survey_ = file.report_types.append(vel_report_type_new(text("Survey")));
    VelView* front = survey_->views.append(vel_view_new());
    VelView* gone = survey_->views.append(vel_view_new());
    older_ = survey_->reports.append(vel_report_new());
    older_->view_appearances.append(vel_view_appearance_new(front))->name = text("Front");
    older_->view_appearances.append(vel_view_appearance_new(gone))->name = text("A & <B>");
    VelReport* ongoing = survey_->reports.append(vel_report_new());
    ongoing->view_appearances.append(vel_view_appearance_new(front))->name = text("Front");
    survey_->ongoing = true;
    // "Loan": no report yet, only its working report.
    loan_ = file.report_types.append(vel_report_type_new(text("Loan")));
    loan_->no_report_yet = true;
    loan_->reports.append(vel_report_new());

    show_main(900, 600);
  }

  GtkNotebook* notebook() { return GTK_NOTEBOOK(main_window_get_notebook_for_testing(context_)); }
  GtkLabel* tab_label(int page) {
    return GTK_LABEL(
        gtk_notebook_get_tab_label(notebook(), gtk_notebook_get_nth_page(notebook(), page)));
  }
  GtkWidget* zoom_column(GtkWidget* window) {
    GtkWidget* zoom_in = vel_test::find_button_by_tooltip(window, "Zoom in");
    return zoom_in != nullptr ? gtk_widget_get_parent(zoom_in) : nullptr;
  }
  int zoom_column_position(GtkWidget* window) {
    int left = -1;
    gtk_container_child_get(GTK_CONTAINER(main_window_get_page_grid_for_testing(context_)),
                            zoom_column(window), "left-attach", &left, nullptr);
    return left;
  }

  // Runs the window with `body` on the page, then closes it; `then` queues
  // the answers to what `body` leaves for later.
  void run_on_page(int page, const std::function<void(GtkWidget*, ViewCanvas*)>& body,
                   const std::function<void(VelGuiTestDriver&)>& then = {}) {
    VelGuiTestWatchdog watchdog(stack_.get(), main_);
    VelGuiTestDriver driver(stack_.get());
    VelGuiTestAnswer first =
        VelGuiTestAnswer::window("W1 - Velmoranth Editor 3.2.3").inspecting([&](GtkWidget* w) {
          gtk_notebook_set_current_page(notebook(), page);
          vel_gui_test_flush();
          body(w, main_window_get_view_canvas(context_));
        });
    if (!then) first.closing(VelGuiTestAnswer::Close::close_request);
    driver.answer(first);
    if (then) {
      then(driver);
      driver.answer(VelGuiTestAnswer::window("W1 - Velmoranth Editor 3.2.3")
                        .closing(VelGuiTestAnswer::Close::close_request));
    }
    run_main_window_gui(context_, main_);
    EXPECT_TRUE(driver.done());
  }
  // The first view's page.
  void run_on_view_page(const std::function<void(GtkWidget*, ViewCanvas*)>& body) {
    run_on_page(1, body);
  }

  VelReportType* survey_ = nullptr;
  VelReportType* loan_ = nullptr;
  VelReport* older_ = nullptr;
};

TEST_F(EditorMainWindowGui, PagesInfoRowAndTheTabVeto) {
  VelGuiTestWatchdog watchdog(stack_.get(), main_);
  VelGuiTestDriver driver(stack_.get());
  driver.answer(
      VelGuiTestAnswer::window("W1 - Velmoranth Editor 3.2.3").inspecting([&](GtkWidget* w) {
        // The ongoing report: the text sheet and its one view; nothing locked.
        ASSERT_EQ(gtk_notebook_get_n_pages(notebook()), 2);
        EXPECT_STREQ(gtk_label_get_text(tab_label(0)), "Text sheet");
        EXPECT_STREQ(gtk_label_get_text(tab_label(1)), "Front");
        EXPECT_EQ(gtk_notebook_get_current_page(notebook()), 0);
        EXPECT_FALSE(gtk_widget_get_visible(zoom_column(w)));
        EXPECT_FALSE(shows(w, "View contents:"));
        EXPECT_FALSE(shows(w, "Learn more"));

        // The erased view follows, struck through, its name never read as markup:
        // a markup warning would abort.
        const GLogLevelFlags fatal = g_log_set_always_fatal(
            GLogLevelFlags(G_LOG_FATAL_MASK | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
        VelGuiTestMenu menu;
        menu.choose_label = "Show erased views";
        EXPECT_TRUE(vel_gui_test_click_and_act_on_menu(
            vel_gui_test_find_button_by_tooltip(w, "Report contents menu"), menu));
        g_log_set_always_fatal(fatal);
        ASSERT_EQ(gtk_notebook_get_n_pages(notebook()), 3);
        EXPECT_STREQ(gtk_label_get_text(tab_label(2)), "A & <B>");
        EXPECT_STREQ(gtk_label_get_label(tab_label(2)), "<s>A &amp; &lt;B&gt;</s>");
        EXPECT_FALSE(gtk_label_get_use_markup(tab_label(1)));

        // A view page takes the grid with the view column.
        gtk_notebook_set_current_page(notebook(), 1);
        GtkWidget* grid = main_window_get_page_grid_for_testing(context_);
        EXPECT_EQ(gtk_widget_get_parent(grid), gtk_notebook_get_nth_page(notebook(), 1));
        EXPECT_TRUE(gtk_widget_get_visible(zoom_column(w)));
        EXPECT_EQ(zoom_column_position(w), 5);
        EXPECT_TRUE(shows(w, "View contents:"));
        vel_gui_test_screenshot(w, "-view-page");

        // Drawing on it: the tab flips back.
        ASSERT_NE(vel_test::EditorPage(w).add_mark(), nullptr);
        EXPECT_FALSE(shows(w, "View contents:"));
        gtk_notebook_set_current_page(notebook(), 0);
      }));
  driver.answer(VelGuiTestAnswer::window("Error")
                    .inspecting([&](GtkWidget* w) {
                      EXPECT_TRUE(shows(w,
                                        "You cannot switch tab while drawing. Please finish "
                                        "the mark first."));
                      EXPECT_EQ(gtk_notebook_get_current_page(notebook()), 1);
                    })
                    .click("Close"));
  // The new mark cancelled, as the drawing panel's Cancel does it.
  driver.answer(
      VelGuiTestAnswer::window("W1 - Velmoranth Editor 3.2.3").inspecting([&](GtkWidget* w) {
        EXPECT_EQ(gtk_notebook_get_current_page(notebook()), 1);
        GtkWidget* cancel = vel_test::EditorPage(w).panel().cancel_button;
        vel_test::later([cancel] { vel_gui_test_click(cancel); });
      }));
  driver.answer(VelGuiTestAnswer::window("Question").click("Yes"));
  driver.answer(VelGuiTestAnswer::window("W1 - Velmoranth Editor 3.2.3")
                    .inspecting([&](GtkWidget* w) {
                      EXPECT_EQ(main_window_get_edit_state(context_), MainWindowEditState::none);
                      // The older report is locked; its erased view keeps its page.
                      update_notebook_pages_and_layout_gui(context_, survey_, older_);
                      EXPECT_EQ(gtk_notebook_get_current_page(notebook()), 1);
                      EXPECT_TRUE(shows(w,
                                        "The selected report is locked. To make changes, "
                                        "first select the ongoing report."));
                      EXPECT_FALSE(shows(w, "View contents:"));
                      vel_gui_test_screenshot(w, "-locked");
                      // A type without reports yet offers "Learn more".
                      update_notebook_pages_and_layout_gui(context_, loan_, loan_->reports.first());
                      EXPECT_EQ(gtk_notebook_get_n_pages(notebook()), 1);
                      EXPECT_TRUE(shows(w,
                                        "No reports of this type exist yet. Until the first "
                                        "report is started, only some things are editable."));
                      vel_gui_test_screenshot(w, "-no-reports");
                    })
                    .click("Learn more"));
  driver.answer(VelGuiTestAnswer::window("Message")
                    .inspecting([](GtkWidget* w) { EXPECT_TRUE(shows(w, kLearnMore)); })
                    .click("OK"));
  driver.answer(VelGuiTestAnswer::window("W1 - Velmoranth Editor 3.2.3")
                    .closing(VelGuiTestAnswer::Close::close_request));
  run_main_window_gui(context_, main_);
  EXPECT_TRUE(driver.done());
}

TEST_F(EditorMainWindowGui, ZoomKeysAreHeldUntilReleasedWhateverHasTheFocus) {
  // "Front" becomes a 100 x 100 view: a sides band without a photo.
  survey_->views.first()->sides_size = 50;
  run_on_view_page([&](GtkWidget* w, ViewCanvas* canvas) {
    const auto scale = [&] {
      double s = 0;
      view_canvas_get_scale_and_scroll_values(canvas, &s, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr);
      return s;
    };
    GtkWidget* zoom_in = vel_test::find_button_by_tooltip(w, "Zoom in");
    GtkWidget* fit = vel_test::find_button_by_tooltip(w, "Zoom to fit window");
    GtkWidget* summary = vel_test::find_button_by_tooltip(w, "Toggle view summary mode");
    EXPECT_TRUE(gtk_widget_get_sensitive(zoom_in));
    EXPECT_FALSE(gtk_widget_get_sensitive(fit));
    EXPECT_FALSE(gtk_widget_get_sensitive(vel_test::find_button_by_tooltip(w, "Teleport")));
    const double fitted = scale();
    const MainWindowKeyFlags& flags = main_window_get_key_flags_for_testing(context_);
    // "+" typed with Shift zooms in once however long it is held.
    vel_gui_test_press_key(w, GDK_KEY_Shift_L);
    vel_gui_test_press_key(w, GDK_KEY_plus, GDK_SHIFT_MASK);
    EXPECT_TRUE(flags.held[0]);
    const double once = scale();
    EXPECT_GT(once, fitted);
    vel_gui_test_press_key(w, GDK_KEY_plus, GDK_SHIFT_MASK);
    EXPECT_EQ(scale(), once);
    vel_gui_test_release_key(w, GDK_KEY_plus, GDK_SHIFT_MASK);
    vel_gui_test_release_key(w, GDK_KEY_Shift_L, GDK_SHIFT_MASK);
    EXPECT_FALSE(flags.held[0]);
    vel_gui_test_press_key(w, GDK_KEY_plus);
    EXPECT_EQ(scale(), once * 2);
    vel_gui_test_release_key(w, GDK_KEY_plus);
    EXPECT_TRUE(gtk_widget_get_sensitive(fit));
    // "0" on the keypad fits again.
    vel_gui_test_press_key(w, GDK_KEY_KP_0);
    EXPECT_TRUE(flags.held[3]);
    EXPECT_EQ(scale(), fitted);
    vel_gui_test_release_key(w, GDK_KEY_KP_0);
    EXPECT_FALSE(flags.held[3]);
    // The summary button shows the sheet, where only fit and 1:1 zoom.
    vel_gui_test_click(summary);
    vel_gui_test_flush();
    EXPECT_TRUE(view_canvas_is_view_summary_mode_active(canvas));
    EXPECT_FALSE(gtk_widget_get_sensitive(zoom_in));
    EXPECT_TRUE(gtk_widget_get_sensitive(fit));
    vel_gui_test_screenshot(w, "-summary");
    vel_gui_test_click(fit);
    vel_gui_test_flush();
    EXPECT_FALSE(view_canvas_is_view_summary_mode_active(canvas));
    EXPECT_EQ(scale(), fitted);
  });
}

TEST_F(EditorMainWindowGui, AMarkIsDrawnWithThePointerAndUndoneWithThePanel) {
  // "Front" becomes a 200 x 200 view: a mount without a photo.
  VelView* front = survey_->views.first();
  front->mount_size = 100;
  run_on_page(
      1,
      [&](GtkWidget* w, ViewCanvas* canvas) {
        GtkWidget* undo = nullptr;
        GtkWidget* redo = nullptr;
        for (GtkWidget* d : vel_gui_test_descendants(w)) {
          if (!GTK_IS_BUTTON(d)) continue;
          const char* label = gtk_button_get_label(GTK_BUTTON(d));
          if (label == nullptr) continue;
          if (std::string(label) == "Undo") undo = d;
          if (std::string(label) == "Redo") redo = d;
        }
        ASSERT_NE(undo, nullptr);
        ASSERT_NE(redo, nullptr);
        const vel_test::EditorPage page(w);
        VelMarkAppearance* appearance = page.add_mark();
        ASSERT_NE(appearance, nullptr);
        ASSERT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_is_drawable(undo); }));
        vel_gui_test_flush();
        EXPECT_FALSE(gtk_widget_get_sensitive(undo));
        EXPECT_FALSE(shows(w, "View contents:"));

        // A stroke from a quarter to three quarters of the picture.
        ASSERT_TRUE(vel_gui_test_settle(GTK_WIDGET(canvas)));
        double scale = 0;
        int visible_width = 0;
        int visible_height = 0;
        view_canvas_get_scale_and_scroll_values(canvas, &scale, nullptr, nullptr, nullptr, nullptr,
                                                &visible_width, &visible_height);
        ASSERT_EQ(visible_width, visible_height);
        const int x0 = 1 + visible_width / 4;
        const int x1 = 1 + 3 * visible_width / 4;
        ASSERT_TRUE(vel_test_x11_drag(GTK_WIDGET(canvas), x0, x0, x1, x1, 8));
        ASSERT_TRUE(vel_gui_test_iterate_until([&] { return appearance->figures.count() == 1; }));
        const VelFigure& figure = *appearance->figures.first();
        ASSERT_GE(figure.points.count(), 2);
        // Points are kept in view pixels, at the scale the drag had once
        // the panel's row took its place.
        int scroll = 0;
        view_canvas_get_scale_and_scroll_values(canvas, &scale, nullptr, nullptr, &scroll, nullptr,
                                                nullptr, nullptr);
        const double from = (x0 - 1 + scroll) / scale;
        const double to = (x1 - 1 + scroll) / scale;
        EXPECT_NEAR(figure.points.first()->x, from, 1);
        EXPECT_NEAR(figure.points.first()->y, from, 1);
        EXPECT_NEAR(figure.points.last()->x, to, 1);
        EXPECT_NEAR(figure.points.last()->y, to, 1);
        EXPECT_EQ(figure.line_type, static_cast<uint32_t>(VEL_LINE_TYPE_SOLID));
        EXPECT_TRUE(gtk_widget_get_sensitive(undo));
        vel_gui_test_flush();
        vel_gui_test_screenshot(w, "-drawn");

        // Undo and Redo take the figure back and forth.
        vel_gui_test_click(undo);
        ASSERT_TRUE(vel_gui_test_iterate_until([&] { return appearance->figures.count() == 0; }));
        EXPECT_TRUE(gtk_widget_get_sensitive(redo));
        vel_gui_test_click(redo);
        ASSERT_TRUE(vel_gui_test_iterate_until([&] { return appearance->figures.count() == 1; }));

        // The new mark cancelled, as the drawing panel's Cancel does it.
        GtkWidget* cancel = page.panel().cancel_button;
        vel_test::later([cancel] { vel_gui_test_click(cancel); });
      },
      [](VelGuiTestDriver& driver) {
        driver.answer(VelGuiTestAnswer::window("Question").click("Yes"));
      });
}

// The header "Basic data for W1" and its menu icon on the text sheet page:
// the ongoing report's open the basic-data menu, a locked report's say why
// nothing changes.
TEST_F(EditorMainWindowGui, TheBasicDataHeaderAndItsIconAnswerClicks) {
  run_on_page(0, [&](GtkWidget*, ViewCanvas* canvas) {
    ASSERT_TRUE(vel_gui_test_settle(GTK_WIDGET(canvas)));
    const Point icon = first_header_icon_middle("Basic data for W1",
                                                gtk_widget_get_allocated_width(GTK_WIDGET(canvas)));
    const Point text{60, 32};  // in "Basic data", whose line starts at y 21
    for (const auto& [what, place] : {std::pair{"the header", text}, std::pair{"the icon", icon}}) {
      SCOPED_TRACE(what);
      VelGuiTestMenu menu;
      menu.screenshot = "-basic-data-menu";
      const guint source = vel_gui_test_act_on_next_menu(menu);
      click_canvas_at(canvas, place.x, place.y);
      vel_gui_test_iterate_until(
          [&] { return menu.was_up && vel_gui_test_find_open_menu() == nullptr; }, 2000);
      if (!menu.was_up) g_source_remove(source);
      EXPECT_EQ(menu.labels,
                (std::vector<std::string>{"Add block", "-", "Read one block from a template",
                                          "Read all basic data blocks from a template"}));
    }

    update_notebook_pages_and_layout_gui(context_, survey_, older_);
    ASSERT_TRUE(vel_gui_test_settle(GTK_WIDGET(canvas)));
    vel_test::ScriptedPrompter prompter;
    prompter.expect(VelMessageKind::message, "To make changes, first select the ongoing report.");
    click_canvas_at(canvas, text.x, text.y);
    EXPECT_TRUE(vel_gui_test_iterate_until([&] { return prompter.done(); }));
  });
}

// Mark rows of the summary sheet take clicks near its left edge whatever the
// sides band: its corner squares belong to the picture. A band of 40 around
// a 20 x 20 mount makes corners of nearly all of a 100 x 100 view.
TEST_F(EditorMainWindowGui, SummaryMarkRowsTakeClicksBesideAWideSidesBand) {
  VelView* front = survey_->views.first();
  front->sides_size = 40;
  front->mount_size = 10;
  VelMark* mark = vel_view_add_mark(*front, vel_mark_new());
  mark->number = 1;
  auto made = vel_mark_appearance_new(mark);
  vel_langstr_set_translation(made->comment, "", "Scratch");
  survey_->reports.last()->view_appearances.first()->mark_appearances.append(std::move(made));
  run_on_page(
      1,
      [&](GtkWidget* w, ViewCanvas* canvas) {
        vel_gui_test_click(vel_test::find_button_by_tooltip(w, "Toggle view summary mode"));
        ASSERT_TRUE(vel_gui_test_settle(GTK_WIDGET(canvas)));
        ASSERT_TRUE(view_canvas_is_view_summary_mode_active(canvas));
        const VelRectangle row = mark->id_hit_rectangle;
        ASSERT_GT(row.width, 0);
        // Left of x 40 and below y 60: a corner square of the picture.
        ASSERT_GE(row.y, 60);
        vel_gui_test_screenshot(w, "-summary-marks");
        const Point place{row.x + 6, row.y + row.height / 2};
        vel_test::later([canvas, place] { click_canvas_at(canvas, place.x, place.y); });
      },
      [](VelGuiTestDriver& driver) {
        driver.answer(VelGuiTestAnswer::window("Mark details")
                          .closing(VelGuiTestAnswer::Close::close_request));
      });
}

TEST_F(EditorMainWindowGui, TheViewColumnIsOnTheSideOfTheMouseHand) {
  vel_settings_set_left_handed(*workspace_->settings, true);
  VelGuiTestWatchdog watchdog(stack_.get(), main_);
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("W1 - Velmoranth Editor 3.2.3")
                    .inspecting([&](GtkWidget* w) {
                      gtk_notebook_set_current_page(notebook(), 1);
                      EXPECT_EQ(zoom_column_position(w), 0);
                      vel_gui_test_screenshot(w, "-left-handed");
                    })
                    .closing(VelGuiTestAnswer::Close::close_request));
  run_main_window_gui(context_, main_);
  EXPECT_TRUE(driver.done());
}

}  // namespace
