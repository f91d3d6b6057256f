/*
 * Exercises the GUI test driver and its helpers against windows built in place. Queued answers
 * match windows by title as the window stack runs them, fill fields by label or widget name and
 * click buttons by label; failed matches are caught as nonfatal failures carrying the driver's
 * message. One case checks that an answer for a window uncovered by a closed dialog waits until
 * the handler that ran the dialog has returned. Others read labels, buttons, list rows and a popup
 * menu, and send drags, wheel turns and keys to a drawing widget, checking the order in which it
 * receives them.
 */
#include "tests/toolkit/gui_test_driver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/gui.h"

namespace {

// Holds the form's widgets and what its OK last stored, so the test can compare after the run.
struct Form {
  GtkWidget* window;
  GtkWidget* name;
  GtkWidget* notes;
  std::string stored;
};

// Stores "name|notes", taking the whole buffer from start to end, and then destroys the window so
// that the stack's run of it returns.
void on_ok(GtkWidget*, gpointer data) {
  auto* f = static_cast<Form*>(data);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(f->notes));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // The copy is allocated for the caller, which is why it is freed once appended.
  char* notes = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  f->stored = std::string(gtk_entry_get_text(GTK_ENTRY(f->name))) + "|" + notes;
  g_free(notes);
  gtk_widget_destroy(f->window);
}

// A small form whose OK stores the fields and closes it, as the suite's dialogs do.
void make_form(Form* form) {
  form->window = vel_gui_create_window("Form");
  GtkWidget* box = vel_gui_add_vbox(form->window, true);
  vel_gui_pack_label_for_input_field(box, "Name", true, 0, 0.5f);
  form->name = vel_gui_pack_entry(box, false, "", true);
  form->notes = vel_gui_create_text_view(true);
  // This name is how fill("notes", ...) reaches a field that has no label of its own.
  gtk_widget_set_name(form->notes, "notes");
  gtk_box_pack_start(GTK_BOX(box), form->notes, TRUE, TRUE, 0);
  GtkWidget* ok = vel_gui_pack_button(box, "OK", true);
  g_signal_connect(ok, "clicked", G_CALLBACK(on_ok), form);
}

TEST(GuiTestDriver, FillsFieldsByLabelAndNameThenClicksByLabel) {
  VelWindowStackPtr stack = vel_window_stack_new();
  // The value-initialised pointers stay null until make_form sets them.
  Form form{};
  make_form(&form);
  VelGuiTestDriver driver(stack.get());
  driver.answer(VelGuiTestAnswer::window("Form")
                    .fill("Name", "Ada <x>")
                    .fill("notes", "two\nlines")
                    .click("OK"));
  vel_window_stack_run_window(stack.get(), form.window, false, form.name, nullptr, nullptr);
  EXPECT_TRUE(driver.done());
  // Both the markup-like "<x>" and the newline must come through as typed.
  EXPECT_EQ(form.stored, "Ada <x>|two\nlines");
}

TEST(GuiTestDriver, WindowThatNeverComesFailsInsteadOfHanging) {
  EXPECT_NONFATAL_FAILURE(
      {
        VelWindowStackPtr stack = vel_window_stack_new();
        GtkWidget* other = vel_gui_create_window("Other");
        VelGuiTestDriver driver(stack.get());
        VelGuiTestAnswer answer = VelGuiTestAnswer::window("Expected").click("OK");
        answer.timeout_ms = 300;
        driver.answer(answer);
        // Returns because the driver closes the window that came instead.
        vel_window_stack_run_window(stack.get(), other, false, nullptr, nullptr, nullptr);
      },
      "no window \"Expected\" appeared within 300 ms");
  // With no stack and no window, the queued answer is never matched and the driver must report it
  // as never given.
  EXPECT_NONFATAL_FAILURE(
      {
        VelGuiTestDriver driver;
        VelGuiTestAnswer answer = VelGuiTestAnswer::window("Nothing");
        answer.timeout_ms = 100;
        driver.answer(answer);
      },
      "was never given");
}

// Only a whole-label match counts, so "Apply" does not answer "Apply all"; the driver reports this
// and closes the window so that the run returns.
TEST(GuiTestDriver, MissingButtonFailsAndClosesTheWindow) {
  EXPECT_NONFATAL_FAILURE(
      {
        VelWindowStackPtr stack = vel_window_stack_new();
        GtkWidget* window = vel_gui_create_window("Plain");
        vel_gui_add_button(window, "Apply");
        VelGuiTestDriver driver(stack.get());
        driver.answer(VelGuiTestAnswer::window("Plain").click("Apply all"));
        vel_window_stack_run_window(stack.get(), window, false, nullptr, nullptr, nullptr);
      },
      "no visible sensitive button \"Apply all\"");
}

// A window whose "Save" runs a dialog and then, as a closing dialog's handler
// may, lets events through for a while before it returns.
struct SavingWindow {
  // The stack the dialog is run on, so that it sits above the editor.
  VelWindowStack* stack;
  GtkWidget* window;
  // True only between the start and the end of on_save, so an answer can tell whether the handler
  // is still running.
  bool handler_running = false;
  // Counted only after the wait, so 1 proves that the handler finished.
  int saves = 0;
};

// Runs the "Saved" dialog nested; its OK destroys it and the nested run returns. The 300 ms of
// iteration with a predicate that is never true keeps events flowing while the editor is already
// on top again.
void on_save(GtkWidget*, gpointer data) {
  auto* w = static_cast<SavingWindow*>(data);
  w->handler_running = true;
  GtkWidget* dialog = vel_gui_create_window("Saved");
  g_signal_connect_swapped(vel_gui_add_button(dialog, "OK"), "clicked",
                           G_CALLBACK(gtk_widget_destroy), dialog);
  vel_window_stack_run_window(w->stack, dialog, false, nullptr, nullptr, nullptr);
  // The window is on top again here, but the work is not done.
  vel_gui_test_iterate_until([] { return false; }, 300);
  w->saves++;
  w->handler_running = false;
}

// The third answer's inspection fails if the driver answers the editor as soon as it is uncovered,
// while on_save is still in its wait.
TEST(GuiTestDriver, WindowBelowAClosedDialogWaitsForTheHandlerThatRanIt) {
  VelWindowStackPtr stack = vel_window_stack_new();
  SavingWindow saving{stack.get(), vel_gui_create_window("Editor")};
  GtkWidget* box = vel_gui_add_vbox(saving.window, true);
  g_signal_connect(vel_gui_pack_button(box, "Save", true), "clicked", G_CALLBACK(on_save), &saving);
  g_signal_connect_swapped(vel_gui_pack_button(box, "Close", true), "clicked",
                           G_CALLBACK(gtk_widget_destroy), saving.window);
  VelGuiTestDriver driver(stack.get());
  // Answers are used in the order queued: Save, then the dialog's OK, then the editor again.
  driver.answer(VelGuiTestAnswer::window("Editor").click("Save"));
  driver.answer(VelGuiTestAnswer::window("Saved").click("OK"));
  driver.answer(VelGuiTestAnswer::window("Editor")
                    .inspecting([&](GtkWidget*) {
                      EXPECT_FALSE(saving.handler_running);
                      EXPECT_EQ(saving.saves, 1);
                    })
                    .click("Close"));
  // Returns only once the third answer's Close destroys the editor.
  vel_window_stack_run_window(stack.get(), saving.window, false, nullptr, nullptr, nullptr);
  EXPECT_TRUE(driver.done());
  // Still 1 after the run, so the second answer for the editor did not save again.
  EXPECT_EQ(saving.saves, 1);
}

// The readers of what a window shows: visible labels and buttons, and a
// list's rows by model and as drawn.
TEST(GuiTestDriver, ReadsLabelsButtonsAndRows) {
  VelTestWindow window;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window.get()), box);
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Shown"), FALSE, FALSE, 0);
  GtkWidget* hidden = gtk_label_new("Hidden");
  gtk_box_pack_start(GTK_BOX(box), hidden, FALSE, FALSE, 0);
  GtkWidget* icon = gtk_button_new_from_icon_name("edit-copy", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(icon, "Copy");
  gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk_button_new_with_label("Apply"), FALSE, FALSE, 0);
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  // The nullptr row checks how readers treat a missing string.
  for (const char* text : std::initializer_list<const char*>{"alpha", "beta", nullptr})
    gtk_list_store_insert_with_values(store, nullptr, -1, 0, text, -1);
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  // The view keeps its own reference, so store stays valid for the reads below.
  g_object_unref(store);
  GtkCellRenderer* cell = gtk_cell_renderer_text_new();
  // Every row is drawn red, which the shown rows must report.
  g_object_set(cell, "foreground", "red", nullptr);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "Name", cell, "text", 0,
                                              nullptr);
  gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
  gtk_widget_show_all(window.get());
  // Hidden after show_all, so this label exists but is not shown.
  gtk_widget_hide(hidden);

  EXPECT_TRUE(vel_gui_test_shows(window.get(), "Shown"));
  EXPECT_FALSE(vel_gui_test_shows(window.get(), "Hidden"));
  // "Show" is only a prefix of "Shown", so a match needs the whole text.
  EXPECT_FALSE(vel_gui_test_shows(window.get(), "Show"));
  // The icon button has no label text, so only "Apply" is listed, and the icon is found by its
  // tooltip instead.
  EXPECT_EQ(vel_gui_test_button_labels(window.get()), (std::vector<std::string>{"Apply"}));
  EXPECT_EQ(vel_gui_test_find_button_by_tooltip(window.get(), "Copy"), icon);
  // The null row reads as an empty string by default.
  EXPECT_EQ(vel_gui_test_list_rows(window.get()), (std::vector<std::string>{"alpha", "beta", ""}));
  // Given "-" as the text for a missing string, the null row reads as "-".
  EXPECT_EQ(vel_gui_test_column_texts(GTK_TREE_MODEL(store), 0, "-"),
            (std::vector<std::string>{"alpha", "beta", "-"}));
  EXPECT_EQ(vel_gui_test_shown_rows(GTK_TREE_VIEW(view)),
            (std::vector<VelGuiTestShownRow>{{"alpha", "red"}, {"beta", "red"}, {"", "red"}}));
  EXPECT_TRUE(vel_gui_test_select_list_row(window.get(), "beta"));
  // No row reads "gamma", so nothing is selected and the call returns false.
  EXPECT_FALSE(vel_gui_test_select_list_row(window.get(), "gamma"));
  GtkTreeModel* model = nullptr;
  GtkTreeIter selected;
  ASSERT_TRUE(gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                                              &model, &selected));
  // Index 1 of the selected model's column is "beta", the row chosen above.
  EXPECT_EQ(vel_gui_test_column_texts(model, 0).at(1), "beta");
}

// A popup menu read with each item's sensitivity, check state and submenu,
// and an item chosen inside a submenu as a user reaches it.
TEST(GuiTestDriver, ReadsAMenuAndChoosesInASubmenu) {
  VelTestWindow window;
  GtkWidget* button = gtk_button_new_with_label("Menu");
  gtk_container_add(GTK_CONTAINER(window.get()), button);
  GtkWidget* popup = gtk_menu_new();
  GtkWidget* off = gtk_menu_item_new_with_label("Off");
  // Read back as not sensitive.
  gtk_widget_set_sensitive(off, FALSE);
  GtkWidget* check = gtk_check_menu_item_new_with_label("Grid");
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(check), TRUE);
  GtkWidget* more = gtk_menu_item_new_with_label("More");
  GtkWidget* sub = gtk_menu_new();
  GtkWidget* deep = gtk_menu_item_new_with_label("Deep");
  gtk_menu_shell_append(GTK_MENU_SHELL(sub), deep);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(more), sub);
  // The separator is read as "-".
  for (GtkWidget* item : {off, gtk_separator_menu_item_new(), check, more})
    gtk_menu_shell_append(GTK_MENU_SHELL(popup), item);
  gtk_widget_show_all(popup);
  gtk_widget_show_all(sub);
  gtk_menu_attach_to_widget(GTK_MENU(popup), button, nullptr);
  // The "+" turns the capture-free lambda into a plain function pointer for G_CALLBACK.
  g_signal_connect_swapped(button, "clicked", G_CALLBACK(+[](GtkWidget* menu) {
                             gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
                           }),
                           popup);
  int chosen = 0;
  // Counts each activation, so 1 means "Deep" was activated exactly once.
  g_signal_connect_swapped(deep, "activate", G_CALLBACK(+[](int* n) { ++*n; }), &chosen);
  gtk_widget_show_all(window.get());
  ASSERT_TRUE(vel_gui_test_settle(button));

  VelGuiTestMenu menu;
  menu.choose_label = "Deep";
  bool probed = false;
  // Gets the menu while it is up; probed is true only if it is this popup.
  menu.probe = [&](GtkWidget* up) { probed = up == popup; };
  ASSERT_TRUE(vel_gui_test_click_and_act_on_menu(button, menu));
  EXPECT_TRUE(probed);
  EXPECT_EQ(chosen, 1);
  // Each entry is label, sensitive, checked and its submenu's entries, as the items were set up:
  // "Off" insensitive, "Grid" active, "Deep" under "More".
  const std::vector<VelGuiTestMenuEntry> expected = {
      {"Off", false, false, {}},
      {"-", true, false, {}},
      {"Grid", true, true, {}},
      {"More", true, false, {{"Deep", true, false, {}}}},
  };
  EXPECT_EQ(menu.entries, expected);
  // The lookup also searches submenus, since "Deep" is found although it is not top level.
  ASSERT_NE(vel_gui_test_menu_entry(menu.entries, "Deep"), nullptr);
  EXPECT_EQ(vel_gui_test_menu_entry(menu.entries, "None"), nullptr);
  gtk_widget_destroy(popup);
}

// Something done later runs after the handler that asked for it.
TEST(GuiTestDriver, LaterRunsAfterTheRunningHandler) {
  std::vector<std::string> order;
  // Queued rather than run here, so "now" is pushed first.
  vel_gui_test_later([&] { order.push_back("later"); });
  order.push_back("now");
  // Runs the main loop until the queued call has added its entry.
  ASSERT_TRUE(vel_gui_test_iterate_until([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"now", "later"}));
}

// What a small drawing widget was handed, one line an event.
gboolean log_event(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* log = static_cast<std::vector<std::string>*>(data);
  char line[128];
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      g_snprintf(line, sizeof line, "%s %u at %.0f,%.0f",
                 event->type == GDK_BUTTON_PRESS ? "press" : "release", event->button.button,
                 event->button.x, event->button.y);
      break;
    case GDK_MOTION_NOTIFY:
      g_snprintf(line, sizeof line, "motion to %.0f,%.0f%s", event->motion.x, event->motion.y,
                 (event->motion.state & GDK_BUTTON1_MASK) != 0 ? " holding 1" : "");
      break;
    case GDK_SCROLL: {
      // Indexed by GdkScrollDirection, whose values run up, down, left, right, smooth.
      static const char* const directions[] = {"up", "down", "left", "right", "smooth"};
      g_snprintf(line, sizeof line, "scroll %s at %.0f,%.0f", directions[event->scroll.direction],
                 event->scroll.x, event->scroll.y);
      break;
    }
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
      g_snprintf(line, sizeof line, "%s %s%s", event->type == GDK_KEY_PRESS ? "key" : "key up",
                 gdk_keyval_name(event->key.keyval),
                 (event->key.state & GDK_SHIFT_MASK) != 0 ? " with shift" : "");
      break;
    default:
      return FALSE;
  }
  log->emplace_back(line);
  return TRUE;
}

TEST(GuiTestDriver, DragWheelAndKeyReleaseReachTheWidgetInOrder) {
  VelTestWindow window;
  GtkWidget* area = gtk_drawing_area_new();
  // Only 200 wide, so the drag's end at x 230 lies outside the widget.
  gtk_widget_set_size_request(area, 200, 120);
  // Without this the widget cannot take the focus and gets no key events.
  gtk_widget_set_can_focus(area, TRUE);
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                  GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                  GDK_KEY_RELEASE_MASK);
  std::vector<std::string> log;
  for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event",
                             "scroll-event", "key-press-event", "key-release-event"}) {
    g_signal_connect(area, signal, G_CALLBACK(log_event), &log);
  }
  gtk_container_add(GTK_CONTAINER(window.get()), area);
  gtk_widget_show_all(window.get());
  ASSERT_TRUE(vel_gui_test_screenshot(area));
  gtk_widget_grab_focus(area);
  // Where the pointer starts is not the test's.
  ASSERT_TRUE(vel_test_x11_wheel(area, 5, 5, GDK_SCROLL_DOWN));
  log.clear();

  // Even steps, each one seen; the last leaves the widget, which keeps the
  // pointer while the button is down.
  ASSERT_TRUE(vel_test_x11_drag(area, 10, 10, 230, 60));
  // A count of 2 gives two "scroll up" lines, preceded by the move to 50,40 without a button held.
  ASSERT_TRUE(vel_test_x11_wheel(area, 50, 40, GDK_SCROLL_UP, 2));
  ASSERT_TRUE(vel_test_x11_wheel(area, 50, 40, GDK_SCROLL_DOWN));
  ASSERT_TRUE(vel_test_x11_wheel(area, 50, 40, GDK_SCROLL_LEFT));
  ASSERT_TRUE(vel_test_x11_wheel(area, 50, 40, GDK_SCROLL_RIGHT));
  vel_gui_test_press_key(window.get(), GDK_KEY_Shift_L);
  // The release carries the shift mask it passes in, which is logged as "with shift", while the
  // press has none.
  vel_gui_test_release_key(window.get(), GDK_KEY_Shift_L, GDK_SHIFT_MASK);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "motion to 10,10",
                     "press 1 at 10,10",
                     "motion to 65,22 holding 1",
                     "motion to 120,35 holding 1",
                     "motion to 175,47 holding 1",
                     "motion to 230,60 holding 1",
                     "release 1 at 230,60",
                     "motion to 50,40",
                     "scroll up at 50,40",
                     "scroll up at 50,40",
                     "scroll down at 50,40",
                     "scroll left at 50,40",
                     "scroll right at 50,40",
                     "key Shift_L",
                     "key up Shift_L with shift",
                 }));
}

}  // namespace
