// Reports under Xvfb: the "Report details" window and its refusal, the
// report menu starting and locking reports in the main window, the report
// contents menu with its view submenu, and the overview dropdown clicked
// near the view's edge with the veil over the main window meanwhile.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "editor/main_window.h"
#include "editor/report_gui.h"
#include "editor/view_canvas.h"
#include "editor/view_canvas_zoom.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/editor/report_test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/dropdown_panel.h"
#include "toolkit/resources.h"
#include "toolkit/window_stack.h"

namespace {

// The main window's title with the test file open; run_main_window's driver matches the main
// window by this title, so if it differs the body never runs and driver.done() stays false.
const char kTitle[] = "R1 - Velmoranth Editor 3.2.3";

// Walks every toplevel window and returns the last visible dropdown panel, or nullptr when none is
// up. Callers poll it to learn when the overview has opened and when it has closed again. Only the
// list is freed here, because gtk_window_list_toplevels does not hand over the windows themselves.
GtkWidget* open_dropdown_panel() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    if (VEL_IS_DROPDOWN_PANEL(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_WIDGET(l->data);
  }
  g_list_free(toplevels);
  return found;
}

class ReportsGui : public vel_test::EditorWorkspaceTest {
 protected:
  // Resources and drawing assets are loaded before the base SetUp and the test file, and each
  // failure reports the last error text.
  void SetUp() override {
    ASSERT_TRUE(vel_resources_open()) << vel_error_get();
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    EditorWorkspaceTest::SetUp();
    // The view is 800 x 600; the teleport test expects exactly this width at 1:1.
    context_.object_file = vel_test::make_report_test_file(800, 600);
    type_ = context_.object_file->report_types.first();
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The window is narrower than the 800-pixel view, so at 1:1 the canvas has room to scroll,
    // which the teleport test needs for scroll_x > 0.
    gtk_window_set_default_size(GTK_WINDOW(main_), 700, 600);
    gtk_window_move(GTK_WINDOW(main_), 10, 10);
    vel_window_stack_push_window(stack_.get(), main_);
    gtk_widget_show_all(main_);
    context_.window_stack = stack_.get();
  }
  void TearDown() override {
    // The context's pointer to the stack is cleared before the stack is released, so it never
    // points at a freed stack while the window is destroyed.
    context_.window_stack = nullptr;
    stack_.reset();
    gtk_widget_destroy(main_);
    EditorWorkspaceTest::TearDown();
  }

  GtkNotebook* notebook() { return GTK_NOTEBOOK(main_window_get_notebook_for_testing(context_)); }

  // Runs the main window with `body`, then closes it.
  void run_main_window(const std::function<void(GtkWidget*)>& body,
                       const std::function<void(VelGuiTestDriver&)>& more_answers = {}) {
    // The driver's answer for the main window runs body inside the window's own loop. It then
    // clears modified so closing asks nothing, and sends a close request, which ends
    // run_main_window_gui. more_answers queues answers for windows that the body's clicks open.
    // driver.done() checks that every queued answer was used.
    VelGuiTestWatchdog watchdog(stack_.get(), main_);
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window(kTitle)
                      .inspecting([&](GtkWidget* w) {
                        body(w);
                        // Closing asks nothing.
                        context_.modified = false;
                      })
                      .closing(VelGuiTestAnswer::Close::close_request));
    if (more_answers) more_answers(driver);
    run_main_window_gui(context_, main_);
    EXPECT_TRUE(driver.done());
  }

  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
  VelReportType* type_ = nullptr;
};

TEST_F(ReportsGui, TheDetailsWindowStoresOrRefusesTheDate) {
  VelGuiTestWatchdog watchdog(stack_.get(), main_);
  {
    // The placeholder: no earlier report, so its date is not checked.
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Report details")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(vel_gui_test_shows(w, "Short description:"));
                        EXPECT_TRUE(vel_gui_test_shows(w, "Date"));
                        EXPECT_TRUE(vel_gui_test_shows(w, "Signature"));
                        EXPECT_NE(vel_gui_test_find_button(w, "Cancel"), nullptr);
                      })
                      .fill("Signature", "  A   B ")
                      .click("OK"));
    // Starting returns 1 after OK. The signature "  A   B " is stored trimmed with inner runs
    // collapsed, as "A B".
    ASSERT_EQ(report_gui_start_new(context_, *type_), 1);
    EXPECT_TRUE(driver.done());
  }
  VelReport* first = type_->reports.first();
  EXPECT_EQ(first->signature, "A B");
  VelDate today;
  vel_date_init_to_today(today);
  EXPECT_EQ(vel_date_compare(first->date, today), 0);

  // Locked with a date after today, the next report cannot keep today's date.
  type_->ongoing = false;
  // A locked report dated a year after today makes today's default date earlier than the previous
  // report's. OK is refused with an error, and the details window comes back for Cancel.
  first->date.year = today.year + 1;
  {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Report details").click("OK"));
    driver.answer(VelGuiTestAnswer::window("Error")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(
                            vel_gui_test_shows(w, "Date cannot be before the previous report."));
                      })
                      .click("Close"));
    driver.answer(VelGuiTestAnswer::window("Report details").click("Cancel"));
    // Cancel returns 0 and adds nothing: one report, still not ongoing.
    EXPECT_EQ(report_gui_start_new(context_, *type_), 0);
    EXPECT_TRUE(driver.done());
  }
  EXPECT_EQ(type_->reports.count(), 1);
  EXPECT_FALSE(type_->ongoing);
}

TEST_F(ReportsGui, TheReportMenuStartsAndLocksReports) {
  run_main_window(
      [&](GtkWidget* w) {
        GtkWidget* button = vel_test::find_button_by_tooltip(w, "Report menu");
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(vel_gui_test_shows(w, "Learn more"));
        VelGuiTestMenu menu;
        menu.choose_label = "New report";
        menu.screenshot = "-report-menu-no-report-yet";
        // With no report yet the first item reads "Print". Choosing "New report" opens the details
        // window, answered by the first OK in more_answers.
        vel_gui_test_click_and_act_on_menu(button, menu);
        EXPECT_EQ(menu.labels,
                  (std::vector<std::string>{"Print", "-", "New report", "Edit report details",
                                            "Finish and lock report"}));
        // The details window came and went inside the click.
        EXPECT_TRUE(type_->ongoing);
        EXPECT_FALSE(type_->no_report_yet);
        EXPECT_FALSE(vel_gui_test_shows(w, "Learn more"));
        // Two pages once started: the text sheet and the single view.
        EXPECT_EQ(gtk_notebook_get_n_pages(notebook()), 2);
        vel_gui_test_screenshot(w, "-started");

        VelGuiTestMenu lock;
        lock.choose_label = "Finish and lock report";
        lock.screenshot = "-report-menu-ongoing";
        // Locking asks a question, answered Yes by the second queued answer.
        vel_gui_test_click_and_act_on_menu(button, lock);
        EXPECT_EQ(lock.labels[0], "Print report");
        EXPECT_FALSE(type_->ongoing);
        EXPECT_TRUE(
            vel_gui_test_shows(w,
                               "The selected report is locked. To make changes, first start a new "
                               "report."));

        // The next report carries the mark forward.
        VelGuiTestMenu again;
        again.choose_label = "New report";
        vel_gui_test_click_and_act_on_menu(button, again);
        ASSERT_EQ(type_->reports.count(), 2);
        EXPECT_TRUE(type_->ongoing);
        EXPECT_EQ(view_canvas_get_report(main_window_get_view_canvas(context_)),
                  type_->reports.last());
        // The new report's first view keeps one mark appearance, carried over from the locked
        // report.
        EXPECT_EQ(type_->reports.last()->view_appearances.first()->mark_appearances.count(), 1);
      },
      [](VelGuiTestDriver& driver) {
        // These answers are used by the body's three clicks: the details window for the first
        // report, the lock question, then the details window for the second report.
        driver.answer(VelGuiTestAnswer::window("Report details").click("OK"));
        driver.answer(VelGuiTestAnswer::window("Question")
                          .inspecting([](GtkWidget* w) {
                            EXPECT_TRUE(vel_gui_test_shows(w, kReportLockQuestion));
                          })
                          .click("Yes"));
        driver.answer(VelGuiTestAnswer::window("Report details").click("OK"));
      });
}

// Opens "Go to view" in the open menu, then chooses the submenu's item of
// that position, as the pointer would.
struct SubmenuChoice {
  // choose is the index of the submenu item to activate and must lie within the submenu. done
  // turns true once it is activated. labels and markup get one entry per item.
  int choose = 0;
  bool done = false;
  std::vector<std::string> labels;
  std::vector<std::string> markup;
};

// Timeout callback that keeps returning CONTINUE until the menu is open, "Go to view" is found and
// its submenu is mapped. Selecting the item is what maps the submenu, so this takes at least two
// ticks. It then records the items, takes screenshots, activates the chosen item and removes
// itself.
gboolean act_on_view_submenu(gpointer data) {
  auto* choice = static_cast<SubmenuChoice*>(data);
  GtkWidget* menu = vel_gui_test_find_open_menu();
  if (menu == nullptr) return G_SOURCE_CONTINUE;
  GtkWidget* go_to_view = nullptr;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = items; l != nullptr; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    // Only items whose child is a label are compared, so separators are skipped.
    if (GTK_IS_LABEL(child) && std::string(gtk_label_get_text(GTK_LABEL(child))) == "Go to view")
      go_to_view = GTK_WIDGET(l->data);
  }
  g_list_free(items);
  if (go_to_view == nullptr) return G_SOURCE_CONTINUE;
  GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(go_to_view));
  if (!gtk_widget_get_mapped(submenu)) {
    gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), go_to_view);
    return G_SOURCE_CONTINUE;
  }
  GList* views = gtk_container_get_children(GTK_CONTAINER(submenu));
  for (GList* l = views; l != nullptr; l = l->next) {
    GtkLabel* label = GTK_LABEL(gtk_bin_get_child(GTK_BIN(l->data)));
    choice->labels.push_back(gtk_label_get_text(label));
    // When markup is in use, gtk_label_get_label gives the markup source; plain labels record an
    // empty string.
    choice->markup.push_back(gtk_label_get_use_markup(label) ? gtk_label_get_label(label) : "");
  }
  vel_gui_test_screenshot(menu, "-contents-menu");
  vel_gui_test_screenshot(submenu, "-go-to-view");
  GtkWidget* chosen = GTK_WIDGET(g_list_nth_data(views, static_cast<guint>(choice->choose)));
  g_list_free(views);
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(submenu), chosen, TRUE);
  choice->done = true;
  return G_SOURCE_REMOVE;
}

TEST_F(ReportsGui, TheContentsMenuGoesToPagesAndShowsErasedViews) {
  // A second view, erased by the ongoing report, named as markup would read.
  VelView* back = type_->views.append(vel_view_new());
  back->image = context_.object_file->images.first();
  VelReport* older = type_->reports.first();
  older->view_appearances.append(vel_view_appearance_new(back))->name =
      vel_test::plain_text("Back & <i>");
  vel_uuid_generate(older->identifier);
  older->date.year = 2024;
  older->date.month = 1;
  older->date.day = 2;
  type_->no_report_yet = false;
  VelReport* ongoing = type_->reports.append(vel_report_new());
  vel_report_copy_view_appearances(*ongoing, *older);
  // Destroying the copied appearance of "back" is what makes that view erased in the ongoing
  // report.
  vel_view_appearance_destroy(ongoing->view_appearances.last());
  type_->ongoing = true;

  run_main_window([&](GtkWidget* w) {
    GtkWidget* button = vel_test::find_button_by_tooltip(w, "Report contents menu");
    ASSERT_NE(button, nullptr);
    VelGuiTestMenu show;
    show.choose_label = "Show erased views";
    vel_gui_test_click_and_act_on_menu(button, show);
    EXPECT_EQ(show.labels, (std::vector<std::string>{"Manage views", "-", "Go to text sheet",
                                                     "Go to view", "Show erased views"}));
    // With erased views shown there are three pages: the text sheet, Front and Back.
    ASSERT_EQ(gtk_notebook_get_n_pages(notebook()), 3);

    SubmenuChoice choice;
    choice.choose = 1;
    // The callback is scheduled before the click that opens the menu and drives it from the main
    // loop. The wait ends only once it has acted and the menu has closed.
    g_timeout_add(20, act_on_view_submenu, &choice);
    vel_test_x11_click_widget(button);
    ASSERT_TRUE(vel_gui_test_iterate_until(
        [&] { return choice.done && vel_gui_test_find_open_menu() == nullptr; }));
    EXPECT_EQ(choice.labels, (std::vector<std::string>{"Front", "Back & <i>"}));
    // The erased view is struck through and its name escaped, so "&" and "<i>" show literally.
    // Front uses no markup.
    EXPECT_EQ(choice.markup, (std::vector<std::string>{"", "<s>Back &amp; &lt;i&gt;</s>"}));
    // choose = 1 picked Back, which is page 2.
    EXPECT_EQ(gtk_notebook_get_current_page(notebook()), 2);

    VelGuiTestMenu text_sheet;
    text_sheet.choose_label = "Go to text sheet";
    vel_gui_test_click_and_act_on_menu(button, text_sheet);
    EXPECT_EQ(gtk_notebook_get_current_page(notebook()), 0);
  });
}

// What happens while the overview is up: the pointer near its bottom right
// corner, then a click there.
struct OverviewVisit {
  GtkWidget* veil = nullptr;
  bool veil_shown = false;
  bool clicked = false;
  // The overview's modes while it was up.
  bool hides_closeups = false;
  // These start opposite to what the test expects, so a callback that never read the modes fails
  // the checks.
  bool hides_all_marks = true;
  VelBackgroundStyle background = VEL_BACKGROUND_STYLE_NORMAL;
};

// Polls until the dropdown panel is mapped, then records the veil's visibility and the overview's
// modes while it is up. It moves the pointer from 30 pixels up and left onto a point 4 pixels
// inside the bottom-right corner, waits until a new motion is seen, and clicks there, which closes
// the panel.
gboolean visit_overview(gpointer data) {
  auto* visit = static_cast<OverviewVisit*>(data);
  GtkWidget* panel = open_dropdown_panel();
  if (panel == nullptr || !gtk_widget_get_mapped(panel)) return G_SOURCE_CONTINUE;
  vel_gui_test_flush();
  visit->veil_shown = gtk_widget_get_visible(visit->veil);
  GtkWidget* overview = gtk_bin_get_child(GTK_BIN(panel));
  visit->hides_closeups = view_canvas_is_hide_closeups_mode_active(VIEW_CANVAS(overview));
  visit->hides_all_marks = view_canvas_is_hide_all_marks_mode_active(VIEW_CANVAS(overview));
  visit->background = view_canvas_get_background_style(VIEW_CANVAS(overview));
  const int width = gtk_widget_get_allocated_width(overview);
  const int height = gtk_widget_get_allocated_height(overview);
  int x = 0;
  int y = 0;
  vel_test_widget_to_screen(overview, width - 4, height - 4, &x, &y);
  // Into the overview and on to near its corner.
  const VelGuiTestSeenInput& seen = vel_gui_test_seen_input();
  // The motion count is taken before moving, so the wait below needs at least one new motion.
  const int motions = seen.motions;
  vel_test_x11_move_pointer(x - 30, y - 30);
  vel_test_x11_move_pointer(x, y);
  EXPECT_TRUE(vel_gui_test_iterate_until([&] { return seen.motions > motions; }));
  vel_gui_test_flush();
  vel_gui_test_screenshot(panel, "-overview");
  vel_gui_test_screenshot(gtk_widget_get_toplevel(visit->veil), "-veiled");
  vel_test_x11_click(x, y);
  visit->clicked = true;
  return G_SOURCE_REMOVE;
}

TEST_F(ReportsGui, TheOverviewScrollsTheMainCanvasAsFarAsTheViewReaches) {
  run_main_window([&](GtkWidget* w) {
    // Page 1 is the view, since page 0 is the text sheet.
    gtk_notebook_set_current_page(notebook(), 1);
    vel_gui_test_flush();
    ViewCanvas* canvas = main_window_get_view_canvas(context_);
    GtkWidget* teleport_button = vel_test::find_button_by_tooltip(w, "Teleport");
    // At first the teleport button is insensitive; it turns sensitive only after the zoom to 1:1,
    // the layout and a flush.
    EXPECT_FALSE(gtk_widget_get_sensitive(teleport_button));
    view_canvas_zoom(canvas, VIEW_CANVAS_ZOOM_ONE_TO_ONE);
    // Hiding closeups and a milky background are set so the overview can be checked for copying
    // them.
    view_canvas_toggle_hide_closeups_mode(canvas);
    view_canvas_set_background_style(canvas, VEL_BACKGROUND_STYLE_MILKY);
    layout_gui(context_);
    vel_gui_test_flush();
    ASSERT_TRUE(gtk_widget_get_sensitive(teleport_button));

    // The veil is the overlay's other child beside the main box.
    OverviewVisit visit;
    // The window's child is an overlay; its bin child is the main box, and its other child is the
    // veil.
    GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(w));
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    for (GList* l = children; l != nullptr; l = l->next) {
      if (GTK_WIDGET(l->data) != gtk_bin_get_child(GTK_BIN(overlay)))
        visit.veil = GTK_WIDGET(l->data);
    }
    g_list_free(children);
    ASSERT_NE(visit.veil, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(visit.veil));

    g_timeout_add(20, visit_overview, &visit);
    vel_test_x11_click_widget(teleport_button);
    ASSERT_TRUE(
        vel_gui_test_iterate_until([&] { return visit.clicked && !open_dropdown_panel(); }));
    vel_gui_test_flush();
    EXPECT_TRUE(visit.veil_shown);
    // The overview shows what the main canvas shows.
    EXPECT_TRUE(visit.hides_closeups);
    EXPECT_FALSE(visit.hides_all_marks);
    EXPECT_EQ(visit.background, VEL_BACKGROUND_STYLE_MILKY);
    // The veil is hidden again once the overview closes.
    EXPECT_FALSE(gtk_widget_get_visible(visit.veil));

    // Scrolled as far as the 800 x 600 view reaches at 1:1, no further.
    int displayed_width = 0;
    int displayed_height = 0;
    int scroll_x = -1;
    int scroll_y = -1;
    int visible_width = 0;
    int visible_height = 0;
    view_canvas_get_scale_and_scroll_values(canvas, nullptr, &displayed_width, &displayed_height,
                                            &scroll_x, &scroll_y, &visible_width, &visible_height);
    EXPECT_EQ(displayed_width, 800);
    // Clicking the corner scrolls to the maximum on both axes: scroll equals displayed minus
    // visible. For example, with 650 of 800 pixels visible, scroll_x is 150.
    EXPECT_EQ(scroll_x, displayed_width - visible_width);
    EXPECT_EQ(scroll_y, displayed_height - visible_height);
    // A positive scroll_x shows that the view really is wider than the canvas, so the equality
    // above is not trivially 0 = 0.
    EXPECT_GT(scroll_x, 0);
    vel_gui_test_screenshot(w, "-after-teleport");
  });
}

}  // namespace
