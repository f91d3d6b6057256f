// Shared set-up of the GUI tests: a pinned environment (fonts, theme, locale,
// X11 display) and screenshots of the windows the tests open.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "core/raii.h"
#include "tests/test_support.h"

// Pins the environment and starts GTK; false without a display. Call once
// from main, after the test framework has read its arguments.
bool vel_gui_test_init();

// Runs the main loop until the condition holds or the time-out (in
// milliseconds) passes; the condition's final value (vel_test::run_main_loop_until).
bool vel_gui_test_iterate_until(const std::function<bool()>& condition,
                                int timeout_ms = vel_test::kWatchdogMs);

// Lets every pending event and redraw through.
void vel_gui_test_flush();

// Waits until the widget's window has drawn frames in which the widget kept
// its place and size: a row shown beside it may take its room some turns
// later, and a drag aimed by the old size would land elsewhere. False when
// it never settles.
bool vel_gui_test_settle(GtkWidget* widget);

// The input GTK has been handed since the start, counted as it is dispatched,
// so that input sent through the X server can wait for its event.
struct VelGuiTestSeenInput {
  int presses[8] = {};   // GDK_BUTTON_PRESS by button, 1 to 7
  int releases[8] = {};  // GDK_BUTTON_RELEASE by button
  int scrolls = 0;
  int motions = 0;
  double motion_x_root = -1;  // of the last motion
  double motion_y_root = -1;
};
const VelGuiTestSeenInput& vel_gui_test_seen_input();

// Shows the widget's top-level window, waits until it is mapped and drawn,
// and saves its pixels from the X server to the screenshot folder as
// <test suite>.<test name><suffix>.png. The pixels, or null on failure.
VelGObjectPtr<GdkPixbuf> vel_gui_test_screenshot(GtkWidget* widget, const std::string& suffix = {});

// While it lives, a warning or critical logged by GLib, GTK or our code ends
// the test program at once, as G_DEBUG=fatal-criticals does for a whole run:
// what a user does must never make GTK complain.
class VelGuiTestFatalLogScope {
 public:
  VelGuiTestFatalLogScope()
      : previous_(g_log_set_always_fatal(
            GLogLevelFlags(G_LOG_FATAL_MASK | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL))) {}
  ~VelGuiTestFatalLogScope() { g_log_set_always_fatal(previous_); }
  VelGuiTestFatalLogScope(const VelGuiTestFatalLogScope&) = delete;
  VelGuiTestFatalLogScope& operator=(const VelGuiTestFatalLogScope&) = delete;

 private:
  GLogLevelFlags previous_;
};

// The pixel at x, y of an RGB(A) pixbuf as 0xRRGGBB.
guint32 vel_gui_test_pixel(GdkPixbuf* pixbuf, int x, int y);
