#include "tests/toolkit/gui_test_driver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/gui.h"

namespace {

struct Form {
  GtkWidget* window;
  GtkWidget* name;
  GtkWidget* notes;
  std::string stored;
};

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
  EXPECT_NONFATAL_FAILURE(
      {
        VelGuiTestDriver driver;
        VelGuiTestAnswer answer = VelGuiTestAnswer::window("Nothing");
        answer.timeout_ms = 100;
        driver.answer(answer);
      },
      "was never given");
}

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
  gtk_widget_set_size_request(area, 200, 120);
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
  ASSERT_TRUE(vel_test_x11_wheel(area, 50, 40, GDK_SCROLL_UP, 2));
  ASSERT_TRUE(vel_test_x11_wheel(area, 50, 40, GDK_SCROLL_DOWN));
  ASSERT_TRUE(vel_test_x11_wheel(area, 50, 40, GDK_SCROLL_LEFT));
  ASSERT_TRUE(vel_test_x11_wheel(area, 50, 40, GDK_SCROLL_RIGHT));
  vel_gui_test_press_key(window.get(), GDK_KEY_Shift_L);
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
