/*
 * Tests the window stack. Each window pushed on top is made modal and transient for the window
 * below, which is greyed and given a wait cursor. Busy entries can show a borderless busy window,
 * carry an abort flag and progress text, and drop input while they last. The fixture makes titled
 * windows with a counting "Press" button and a "Close" button, and tracks them through weak
 * pointers so a test can tell which were destroyed. Tests answer nested runs with VelGuiTestDriver
 * and swap in a settable clock through VelWindowStackClockScope for the timing checks. The last
 * test calls every busy and stack function with a null stack.
 */
#include "toolkit/window_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "core/error.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/gui.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

class WindowStackTest : public testing::Test {
 protected:
  // Destroyed windows have had their slots nulled by the weak pointers, so only live ones are
  // destroyed here. The flush lets that destruction be handled before the next test.
  void TearDown() override {
    stack_.reset();
    for (GtkWidget* w : windows_) {
      if (w != nullptr) gtk_widget_destroy(w);
    }
    vel_gui_test_flush();
  }

  // A window with a "Press" button that counts its clicks and a "Close"
  // button that destroys it.
  GtkWidget* make_window(const char* title) {
    GtkWidget* window = vel_gui_create_window(title);
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 160);
    GtkWidget* box = vel_gui_add_vbox(window, true);
    vel_gui_pack_label(box, title, 0, 0.5f);
    GtkWidget* press = vel_gui_pack_button(box, "Press", false);
    // The unary + turns the captureless lambda into a plain function pointer that G_CALLBACK can
    // cast.
    g_signal_connect(press, "clicked",
                     G_CALLBACK(+[](GtkWidget*, gpointer n) { ++*static_cast<int*>(n); }),
                     &presses_);
    GtkWidget* close = vel_gui_pack_button(box, "Close", false);
    // Swapped, so gtk_widget_destroy gets the window rather than the button.
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), window);
    windows_.push_back(window);
    // GLib writes null into this slot when the window is destroyed, so alive() stops finding it. A
    // deque's push_back keeps the addresses of earlier slots valid.
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&windows_.back()));
    return window;
  }

  static bool alive(const std::deque<GtkWidget*>& windows, GtkWidget* window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
  }

  // Null means the window has no cursor of its own. The widget must be realized to have a GDK
  // window at all.
  static GdkCursor* cursor_of(GtkWidget* window) {
    return gdk_window_get_cursor(gtk_widget_get_window(window));
  }

  VelWindowStackPtr stack_ = vel_window_stack_new();
  // Weak pointers point into it, so it never moves its elements.
  std::deque<GtkWidget*> windows_;
  int presses_ = 0;
};

using StackTest = WindowStackTest;

TEST_F(StackTest, DialogIsModalTransientOutOfTaskBarAndGreysTheWindowBelow) {
  VelWindowStack* stack = stack_.get();
  GtkWidget* main = make_window("Main");
  GtkWidget* dialog = make_window("Dialog");
  int dialog_destroyed = 0;
  g_signal_connect(dialog, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer n) { ++*static_cast<int*>(n); }),
                   &dialog_destroyed);
  VelGuiTestDriver driver(stack);
  // The answer for Main runs the dialog on the stack from inside the Main window's run, so the
  // Dialog answer sees both windows stacked. Once the dialog has closed itself, main is sensitive,
  // on top and without a cursor again. Close on Main then ends the outer run.
  driver.answer(VelGuiTestAnswer::window("Main").click("Close").inspecting([&](GtkWidget*) {
    GtkWindow* w = GTK_WINDOW(main);
    EXPECT_FALSE(gtk_window_get_modal(w));
    EXPECT_EQ(gtk_window_get_transient_for(w), nullptr);
    EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(w));
    EXPECT_FALSE(vel_window_stack_is_busy(stack));
    // The dialog closes itself with its own button.
    vel_window_stack_run_window(stack, dialog, false, nullptr, nullptr, nullptr);
    EXPECT_EQ(dialog_destroyed, 1);
    EXPECT_TRUE(gtk_widget_get_sensitive(main));
    EXPECT_EQ(vel_window_stack_get_top_window(stack), main);
    EXPECT_EQ(cursor_of(main), nullptr);
    EXPECT_FALSE(vel_window_stack_is_busy(stack));
  }));
  // While the dialog runs, it is modal, transient for main, destroyed with it and out of the task
  // bar. Main is greyed with a cursor, and the stack counts as busy.
  driver.answer(VelGuiTestAnswer::window("Dialog").click("Close").inspecting([&](GtkWidget*) {
    GtkWindow* w = GTK_WINDOW(dialog);
    EXPECT_TRUE(gtk_window_get_modal(w));
    EXPECT_EQ(gtk_window_get_transient_for(w), GTK_WINDOW(main));
    EXPECT_TRUE(gtk_window_get_destroy_with_parent(w));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(w));
    EXPECT_FALSE(gtk_widget_get_sensitive(main));
    EXPECT_NE(cursor_of(main), nullptr);
    EXPECT_EQ(vel_window_stack_get_top_window(stack), dialog);
    // A main window asks this before it agrees to close.
    EXPECT_TRUE(vel_window_stack_is_busy(stack));
  }));
  // Both answers are queued before this call and are used by the windows that come up during it.
  vel_window_stack_run_window(stack, main, false, nullptr, nullptr, nullptr);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(vel_window_stack_get_top_window(stack), nullptr);
  // Close destroyed main, and the weak pointer nulled its slot.
  EXPECT_FALSE(alive(windows_, main));
}

TEST_F(StackTest, NativeDialogEntryGreysTheWindowBelowAndGivesItAsParent) {
  VelWindowStack* stack = stack_.get();
  GtkWidget* main = make_window("Main");
  vel_window_stack_push_window(stack, main);
  gtk_widget_show_all(main);
  // Pushing the platform's own dialog greys the top window and returns it as the parent. With an
  // empty stack there is no parent, so the result is null.
  EXPECT_EQ(vel_window_stack_push_native_window(stack), main);
  EXPECT_FALSE(gtk_widget_get_sensitive(main));
  vel_window_stack_pop_window(stack);
  EXPECT_TRUE(gtk_widget_get_sensitive(main));
  vel_window_stack_pop_window(stack);
  EXPECT_EQ(vel_window_stack_push_native_window(stack), nullptr);
}

TEST_F(StackTest, CursorCallbackToldWhenTheStackSetsAndClearsTheCursor) {
  VelWindowStack* stack = stack_.get();
  GtkWidget* main = make_window("Main");
  std::vector<bool> told;
  vel_window_stack_push_window(stack, main);
  gtk_widget_show_all(main);
  vel_window_stack_set_mouse_cursor_callback(
      stack,
      +[](bool set, gpointer data) { static_cast<std::vector<bool>*>(data)->push_back(set); },
      &told);
  // The flush realizes the window, so it has a GDK window that can take a cursor.
  vel_gui_test_flush();
  vel_window_stack_busy_begin(stack, false);
  EXPECT_NE(cursor_of(main), nullptr);
  vel_window_stack_busy_end(stack);
  EXPECT_EQ(cursor_of(main), nullptr);
  // The callback gets one call on setting the wait cursor and one on clearing it.
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST_F(StackTest, BusyWindowHidesUnderADialogAndComesBack) {
  VelWindowStack* stack = stack_.get();
  GtkWidget* main = make_window("Main");
  vel_window_stack_push_window(stack, main);
  gtk_widget_show_all(main);
  // busy_begin with true shows a busy window over main right away, and that window becomes the top
  // window.
  vel_window_stack_busy_begin(stack, true);
  // Markup in the message is shown as typed, in bold.
  vel_window_stack_set_busy_window_message(stack, "Saving <b>x</b> & co");
  GtkWidget* busy = vel_window_stack_get_top_window(stack);
  ASSERT_NE(busy, nullptr);
  auto pixels = vel_gui_test_screenshot(busy, "-busy");
  EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(busy))), "Saving <b>x</b> & co");
  EXPECT_EQ(vel_gui_test_label_texts(busy), std::vector<std::string>{"Saving <b>x</b> & co"});
  // The busy window is at least 280 pixels wide, even for this short message.
  EXPECT_GE(gtk_widget_get_allocated_width(busy), 280);
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(busy)));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(busy)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(busy)), GTK_WINDOW(main));
  EXPECT_FALSE(gtk_widget_get_sensitive(main));
  ASSERT_TRUE(pixels);
  EXPECT_EQ(vel_gui_test_pixel(pixels.get(), 0, 0), 0x000000u);  // the thin black frame
  EXPECT_EQ(vel_gui_test_pixel(pixels.get(), 3, 3), 0xFFFFFFu);

  // A dialog run while busy hides the busy window and is made transient for main, not for the busy
  // window. When the dialog closes, the busy window shows again and is back on top.
  GtkWidget* dialog = make_window("Dialog");
  VelGuiTestDriver driver(stack);
  driver.answer(VelGuiTestAnswer::window("Dialog").click("Close").inspecting([&](GtkWidget*) {
    EXPECT_FALSE(gtk_widget_get_visible(busy));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(main));
    EXPECT_FALSE(vel_window_stack_is_abort_requested(stack));
  }));
  vel_window_stack_run_window(stack, dialog, false, nullptr, nullptr, nullptr);
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(gtk_widget_get_visible(busy));
  EXPECT_EQ(vel_window_stack_get_top_window(stack), busy);
  vel_gui_test_flush();
  EXPECT_NE(cursor_of(main), nullptr);
  EXPECT_EQ(cursor_of(main), cursor_of(busy));  // one "wait" cursor for the display

  // Popping a window never removes a busy entry.
  vel_window_stack_pop_window(stack);
  EXPECT_EQ(vel_window_stack_get_top_window(stack), busy);
  // Main stays greyed, since the busy entry is still there.
  EXPECT_FALSE(gtk_widget_get_sensitive(main));

  GtkWidget* watched = busy;
  // The weak pointer shows that busy_end destroys the busy window. After that, main is on top,
  // sensitive and without a cursor.
  g_object_add_weak_pointer(G_OBJECT(busy), reinterpret_cast<gpointer*>(&watched));
  vel_window_stack_busy_end(stack);
  EXPECT_EQ(watched, nullptr);
  EXPECT_EQ(vel_window_stack_get_top_window(stack), main);
  EXPECT_TRUE(gtk_widget_get_sensitive(main));
  EXPECT_EQ(cursor_of(main), nullptr);
}

TEST_F(StackTest, NestedBusyEntriesShowTheNearestBusyWindow) {
  VelWindowStack* stack = stack_.get();
  GtkWidget* main = make_window("Main");
  vel_window_stack_push_window(stack, main);
  gtk_widget_show_all(main);
  // The outer entry shows its window. The inner one starts without a window and leaves the outer
  // visible until show_busy_window makes the inner window, which hides the outer one. Ending the
  // inner entry brings the outer window back.
  vel_window_stack_busy_begin(stack, true);
  GtkWidget* outer = vel_window_stack_get_top_window(stack);
  vel_window_stack_busy_begin(stack, false);
  EXPECT_TRUE(gtk_widget_get_visible(outer));
  vel_window_stack_show_busy_window(stack);
  GtkWidget* inner = vel_window_stack_get_top_window(stack);
  EXPECT_FALSE(gtk_widget_get_visible(outer));
  EXPECT_TRUE(gtk_widget_get_visible(inner));
  vel_window_stack_busy_end(stack);
  EXPECT_TRUE(gtk_widget_get_visible(outer));
  EXPECT_EQ(vel_window_stack_get_top_window(stack), outer);
  vel_window_stack_busy_end(stack);
  EXPECT_EQ(vel_window_stack_get_top_window(stack), main);
}

// The scope ends its own entry on every way out, an early return included,
// and leaves an entry begun below it alone.
TEST_F(StackTest, BusyScopeEndsItsEntryOnEveryWayOut) {
  VelWindowStack* stack = stack_.get();
  GtkWidget* main = make_window("Main");
  vel_window_stack_push_window(stack, main);
  gtk_widget_show_all(main);
  {
    VelWindowStackBusyScope outer(stack, true, "Reading object files");
    GtkWidget* busy = vel_window_stack_get_top_window(stack);
    ASSERT_NE(busy, main);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(busy)), "Reading object files");
    // while_busy runs the callable inside a busy entry of its own and returns its result. The loop
    // returns from the middle when i reaches 2, and the entry still ends, leaving the outer
    // scope's window on top.
    const int result = vel_window_stack_while_busy(stack, false, [&] {
      EXPECT_TRUE(vel_window_stack_is_busy(stack));
      for (int i = 0;; ++i) {
        if (i == 2) return i;
      }
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(vel_window_stack_get_top_window(stack), busy) << "the inner entry ended";
  }
  EXPECT_EQ(vel_window_stack_get_top_window(stack), main);
  EXPECT_FALSE(vel_window_stack_is_busy(stack));
  { VelWindowStackBusyScope none(nullptr, true, "Copying"); }
}

TEST_F(StackTest, AbortFlagIsReadFromTheTopEntryOnly) {
  VelWindowStack* stack = stack_.get();
  GtkWidget* main = make_window("Main");
  vel_window_stack_push_window(stack, main);
  gtk_widget_show_all(main);
  vel_window_stack_busy_begin(stack, true);
  vel_window_stack_show_abort_button(stack);
  GtkWidget* busy = vel_window_stack_get_top_window(stack);
  GtkWidget* abort = vel_gui_test_find_button(busy, "Abort");
  ASSERT_NE(abort, nullptr);
  vel_gui_test_screenshot(busy);
  EXPECT_FALSE(vel_window_stack_is_abort_requested(stack));
  // Pressed as a user would: the busy window's Abort gets through the guard.
  vel_gui_test_click(abort);
  EXPECT_TRUE(
      vel_gui_test_iterate_until([&] { return vel_window_stack_is_abort_requested(stack); }));
  // Once pressed, Abort is greyed, so it cannot be pressed again.
  EXPECT_FALSE(gtk_widget_get_sensitive(abort));

  // A dialog on top: the flag belongs to the entry below.
  GtkWidget* dialog = make_window("Dialog");
  vel_window_stack_push_window(stack, dialog);
  EXPECT_FALSE(vel_window_stack_is_abort_requested(stack));
  vel_window_stack_pop_window(stack);
  EXPECT_TRUE(vel_window_stack_is_abort_requested(stack));
  // Hiding the button keeps the flag.
  vel_window_stack_hide_abort_button(stack);
  EXPECT_TRUE(vel_window_stack_is_abort_requested(stack));
  // A busy entry above starts without it.
  vel_window_stack_busy_begin(stack, true);
  EXPECT_FALSE(vel_window_stack_is_abort_requested(stack));
  vel_window_stack_busy_end(stack);
  EXPECT_TRUE(vel_window_stack_is_abort_requested(stack));
  vel_window_stack_busy_end(stack);
  EXPECT_FALSE(vel_window_stack_is_abort_requested(stack));
}

TEST_F(StackTest, ProgressShowsCountsAtMostTenTimesASecondAndStopsAtAbort) {
  VelWindowStack* stack = stack_.get();
  // The clock is in microseconds; the scope makes the stack read it instead of the real time.
  gint64 clock = 1'000'000'000;
  VelWindowStackClockScope clock_scope([&] { return clock; });
  vel_window_stack_busy_begin(stack, true);
  vel_window_stack_show_abort_button(stack);
  GtkWidget* busy = vel_window_stack_get_top_window(stack);
  auto message = [&] { return vel_gui_test_label_texts(busy).at(0); };
  VelProgress progress = vel_window_stack_busy_progress(stack, "Copying");
  struct Step {
    gint64 advance_us;
    uint64_t done;
    const char* shown;
  };
  // An update shows only when 100,000 microseconds have passed since the last one shown. 3 shows
  // at once; 4 comes 50,000 later and 5 at 99,999, so both stay hidden; 6 at exactly 100,000
  // shows. The gap counts from the last shown update, not from the last call. Progress keeps
  // returning true while no abort is asked.
  const Step steps[] = {
      {0, 3, "Copying (3 of 120)"},
      {50'000, 4, "Copying (3 of 120)"},  // too soon
      {49'999, 5, "Copying (3 of 120)"},  // still too soon
      {1, 6, "Copying (6 of 120)"},       // a tenth of a second after the last
      {2'000'000, 120, "Copying (120 of 120)"},
  };
  for (const Step& step : steps) {
    clock += step.advance_us;
    EXPECT_TRUE(progress(step.done, 120));
    EXPECT_EQ(message(), step.shown) << "at step " << step.done;
  }
  vel_gui_test_screenshot(busy);
  vel_gui_test_click(vel_gui_test_find_button(busy, "Abort"));
  // The click arrives while the work lets events through: seen at the next step.
  EXPECT_FALSE(progress(121, 200) && progress(122, 200));
  // Clearing the error first shows that vel_progress_report itself sets the abort text when the
  // callback returns false.
  vel_error_set("");
  EXPECT_FALSE(vel_progress_report(progress, 123, 200));
  EXPECT_STREQ(vel_error_get(), "The operation was aborted.");
  vel_window_stack_busy_end(stack);
}

TEST_F(StackTest, ClicksKeysAndCloseRequestsWhileBusyDoNothing) {
  VelWindowStack* stack = stack_.get();
  GtkWidget* main = make_window("Main");
  vel_window_stack_push_window(stack, main);
  vel_gui_test_screenshot(main);
  GtkWidget* press = vel_gui_test_find_button(main, "Press");
  // A click that must arrive is waited for as long as the machine needs; one
  // that must not, until GTK has dispatched it (an idle call put in after it
  // runs only once the events before it are through).
  auto click = [&](bool reaches) {
    int before = presses_;
    vel_gui_test_click(press);
    if (reaches) {
      vel_gui_test_iterate_until([&] { return presses_ != before; });
    } else {
      bool through = false;
      g_idle_add(
          +[](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
          },
          &through);
      vel_gui_test_iterate_until([&] { return through; });
    }
    return presses_ - before;
  };
  // This first click shows that the test's clicks reach the button at all, so the zero counts
  // below mean the stack dropped the clicks.
  ASSERT_EQ(click(true), 1) << "a click through X must reach an idle window";
  // Both kinds of busy entry, with and without a busy window, must drop input the same way.
  for (bool show_window : {false, true}) {
    SCOPED_TRACE(show_window ? "busy window shown" : "wait cursor only");
    vel_window_stack_busy_begin(stack, show_window);
    EXPECT_TRUE(vel_window_stack_is_busy(stack));
    EXPECT_EQ(click(false), 0);
    gtk_widget_grab_focus(press);
    int before = presses_;
    gtk_test_widget_send_key(press, GDK_KEY_space, GdkModifierType(0));
    // A condition that never holds makes the loop run for the whole bound, which gives the key
    // time to have had an effect.
    vel_gui_test_iterate_until([] { return false; }, 100);
    EXPECT_EQ(presses_, before);
    vel_gui_test_request_close(main);
    vel_gui_test_iterate_until([] { return false; }, 100);
    EXPECT_TRUE(alive(windows_, main));
    vel_window_stack_busy_end(stack);
    EXPECT_FALSE(vel_window_stack_is_busy(stack));
    // After busy_end, the same click reaches the button again.
    EXPECT_EQ(click(true), 1);
  }
  // A close request for a greyed window under a dialog is refused too.
  GtkWidget* dialog = make_window("Dialog");
  vel_window_stack_push_window(stack, dialog);
  gtk_widget_show_all(dialog);
  vel_gui_test_request_close(main);
  vel_gui_test_iterate_until([] { return false; }, 100);
  EXPECT_TRUE(alive(windows_, main));
  vel_window_stack_pop_window(stack);
  gtk_widget_destroy(dialog);
  // The platform's own dialog holds no GTK grab: the stack refuses alone.
  vel_window_stack_push_native_window(stack);
  vel_gui_test_request_close(main);
  vel_gui_test_iterate_until([] { return false; }, 100);
  EXPECT_TRUE(alive(windows_, main));
  vel_window_stack_pop_window(stack);
  // With nothing above it, the window closes.
  vel_gui_test_request_close(main);
  EXPECT_TRUE(vel_gui_test_iterate_until([&] { return !alive(windows_, main); }));
}

struct FocusCalls {
  std::vector<int> seconds;
};

// Sends a synthetic focus-in or focus-out to the window. gdk_event_free drops a reference to the
// event's window, so one is taken first to leave the window's own count as it was.
void send_focus(GtkWidget* window, bool in) {
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = in;
  gtk_widget_send_focus_change(window, event);
  gdk_event_free(event);
}

TEST_F(StackTest, FocusCallbackCountsTimeAwayButNotSwitchesBetweenOwnWindows) {
  VelWindowStack* stack = stack_.get();
  gint64 clock = 5'000'000'000;
  VelWindowStackClockScope clock_scope([&] { return clock; });
  FocusCalls calls;
  vel_window_stack_set_focus_callback(
      stack, +[](int s, gpointer d) { static_cast<FocusCalls*>(d)->seconds.push_back(s); }, &calls);
  GtkWidget* main = make_window("Main");
  GtkWidget* dialog = make_window("Dialog");
  vel_window_stack_push_window(stack, main);
  gtk_widget_show_all(main);
  vel_window_stack_push_window(stack, dialog);
  gtk_widget_show_all(dialog);
  vel_gui_test_flush();
  // Until the stack's look at the focus, half a second after a focus-out, has
  // run: its sources are the only ones that carry the stack.
  auto settle = [stack] {
    EXPECT_TRUE(vel_gui_test_iterate_until(
        [stack] { return g_main_context_find_source_by_user_data(nullptr, stack) == nullptr; }));
  };

  send_focus(main, true);
  // Main window to its own dialog and back, slowly: never away.
  send_focus(main, false);
  send_focus(dialog, true);
  clock += 30'000'000;
  settle();
  send_focus(dialog, false);
  send_focus(main, true);
  settle();
  EXPECT_TRUE(calls.seconds.empty());

  // Another program for 12.7 seconds: told once, with 12.
  send_focus(main, false);
  settle();
  clock += 12'700'000;
  // Focus comes back after 12.7 seconds, and the call reports whole seconds. The quick out and in
  // that follows gives no second call.
  send_focus(main, true);
  send_focus(main, false);
  send_focus(main, true);
  settle();
  EXPECT_EQ(calls.seconds, std::vector<int>{12});
}

// Sorted so that the lists before and after compare equal whatever order GTK gives them in.
std::vector<GtkWidget*> toplevels() {
  std::vector<GtkWidget*> out;
  GList* list = gtk_window_list_toplevels();
  for (GList* l = list; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  std::sort(out.begin(), out.end());
  return out;
}

// What the test tools run has no stack: nothing is shown, nothing crashes,
// and the work's own progress still runs to the end.
TEST(WindowStackWithoutStack, BusyFunctionsAndWindowsAcceptANullStack) {
  const std::vector<GtkWidget*> before = toplevels();
  vel_window_stack_busy_begin(nullptr, true);
  vel_window_stack_show_busy_window(nullptr);
  vel_window_stack_set_busy_window_message(nullptr, "Copying");
  vel_window_stack_set_busy_window_message_utf8_printf(nullptr, "%d of %d", 1, 2);
  vel_window_stack_show_abort_button(nullptr);
  vel_window_stack_hide_abort_button(nullptr);
  EXPECT_FALSE(vel_window_stack_is_abort_requested(nullptr));
  EXPECT_FALSE(vel_window_stack_is_busy(nullptr));
  // On a null stack, the progress callback still exists and returns true at every step up to the
  // end.
  VelProgress progress = vel_window_stack_busy_progress(nullptr, "Copying");
  ASSERT_TRUE(progress);
  for (uint64_t done = 0; done <= 3; ++done) EXPECT_TRUE(progress(done, 3));
  vel_window_stack_busy_end(nullptr);
  EXPECT_EQ(vel_window_stack_get_top_window(nullptr), nullptr);
  EXPECT_EQ(vel_window_stack_push_native_window(nullptr), nullptr);
  vel_window_stack_pop_window(nullptr);
  vel_window_stack_present(nullptr);
  EXPECT_EQ(toplevels(), before) << "no window was made";

  // A window run on no stack runs on its own until it is closed.
  GtkWidget* window = vel_gui_create_window("Alone");
  // The timeout destroys the window after 50 ms, which lets run_window return.
  g_timeout_add(
      50,
      +[](gpointer w) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(w));
        return G_SOURCE_REMOVE;
      },
      window);
  vel_window_stack_run_window(nullptr, window, false, nullptr, nullptr, nullptr);
}

}  // namespace
