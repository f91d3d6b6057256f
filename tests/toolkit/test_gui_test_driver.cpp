/*
 * Checks the scripted GUI test driver against small windows. Answers queued with answer() are
 * matched by window title while vel_window_stack_run_window runs that window; their fills and
 * clicks are applied in order, and done() tells whether every answer was used. Each failure case
 * wraps its code in EXPECT_NONFATAL_FAILURE and expects the driver's own message: a window that
 * never appears, an answer never given a window, and a button that cannot be found.
 */
#include "tests/toolkit/gui_test_driver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/toolkit/gui_test_support.h"
#include "toolkit/gui.h"

namespace {

struct Form {
  GtkWidget* window;
  GtkWidget* name;
  GtkWidget* notes;
  std::string stored;
};

// Joins the entry's text and the whole text buffer with "|", so one string shows both fields: "Ada
// <x>" and "two\nlines" give "Ada <x>|two\nlines". Destroying the window is what ends its run.
void on_ok(GtkWidget*, gpointer data) {
  auto* f = static_cast<Form*>(data);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(f->notes));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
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
  // The text view has no label, so the driver's fill("notes", ...) can find it only by this widget
  // name.
  gtk_widget_set_name(form->notes, "notes");
  gtk_box_pack_start(GTK_BOX(box), form->notes, TRUE, TRUE, 0);
  GtkWidget* ok = vel_gui_pack_button(box, "OK", true);
  g_signal_connect(ok, "clicked", G_CALLBACK(on_ok), form);
}

TEST(GuiTestDriver, FillsFieldsByLabelAndNameThenClicksByLabel) {
  VelWindowStackPtr stack = vel_window_stack_new();
  Form form{};
  make_form(&form);
  VelGuiTestDriver driver(stack.get());
  driver.answer(VelGuiTestAnswer::window("Form")
                    .fill("Name", "Ada <x>")
                    .fill("notes", "two\nlines")
                    .click("OK"));
  vel_window_stack_run_window(stack.get(), form.window, false, form.name, nullptr, nullptr);
  EXPECT_TRUE(driver.done());
  // The angle brackets and the newline must reach both fields unchanged.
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
  // No window is ever run in this block, so the answer is never used, and the failure must be
  // reported before the block ends.
  EXPECT_NONFATAL_FAILURE(
      {
        VelGuiTestDriver driver;
        VelGuiTestAnswer answer = VelGuiTestAnswer::window("Nothing");
        answer.timeout_ms = 100;
        driver.answer(answer);
      },
      "was never given");
}

// "Apply" is only the start of "Apply all", so no button matches; the run still has to return.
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

}  // namespace
