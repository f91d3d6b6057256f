/*
 * Pins the process's environment for GTK, counts input events as GDK dispatches them, and waits on
 * the main loop until a window has drawn or a widget's geometry stops changing. It also reads a
 * window's pixels back from the X server into a PNG named after the running test.
 * vel_gui_test_init must run first, since the environment must be set before gtk_init_check reads
 * it. Settling and screenshots both hook the top-level's "draw" signal to learn that a frame
 * happened, then flush so that the X server holds the drawing.
 */
#include "tests/toolkit/gui_test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "tests/test_support.h"

namespace {

// Filled only by count_and_dispatch, so nothing is counted before vel_gui_test_init installs it,
// and the counts are never reset.
VelGuiTestSeenInput seen_input;

void count_and_dispatch(GdkEvent* event, gpointer) {
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      // Buttons numbered 8 and above still reach GTK but are not counted, since the arrays hold
      // indexes 0 to 7.
      if (event->button.button < 8) ++seen_input.presses[event->button.button];
      break;
    case GDK_BUTTON_RELEASE:
      if (event->button.button < 8) ++seen_input.releases[event->button.button];
      break;
    case GDK_SCROLL:
      ++seen_input.scrolls;
      break;
    case GDK_MOTION_NOTIFY:
      ++seen_input.motions;
      seen_input.motion_x_root = event->motion.x_root;
      seen_input.motion_y_root = event->motion.y_root;
      break;
    default:
      break;
  }
  // Every event, counted or not, is passed on to GTK; without this call the program would receive
  // no input at all.
  gtk_main_do_event(event);
}

}  // namespace

bool vel_gui_test_init() {
  // Pixels and layouts must not depend on the machine's fonts, theme or
  // locale; a test that needs another locale sets it itself.
  g_setenv("FONTCONFIG_FILE", VEL_TEST_FONTCONFIG_FILE, TRUE);
  g_setenv("GTK_THEME", "Adwaita", TRUE);
  g_setenv("GDK_BACKEND", "x11", TRUE);
  g_setenv("GDK_SCALE", "1", TRUE);
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  // This must come before gtk_init_check, which would otherwise set the locale from the
  // environment and undo the C locale set on the next line.
  gtk_disable_setlocale();
  std::setlocale(LC_ALL, "C");
  g_mkdir_with_parents(VEL_TEST_SCREENSHOT_DIR, 0755);
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // A screenshot never catches a check box or a switch half way.
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  // This replaces GTK's own event handler, so count_and_dispatch must forward each event itself.
  gdk_event_handler_set(count_and_dispatch, nullptr, nullptr);
  return true;
}

const VelGuiTestSeenInput& vel_gui_test_seen_input() {
  return seen_input;
}

bool vel_gui_test_iterate_until(const std::function<bool()>& condition, int timeout_ms) {
  return vel_test::run_main_loop_until(condition, timeout_ms);
}

void vel_gui_test_flush() {
  // Syncing first puts the X events caused by requests already sent into the queue before the loop
  // drains it.
  gdk_display_sync(gdk_display_get_default());
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

namespace {

void on_drawn(GtkWidget*, cairo_t*, gpointer drawn) {
  *static_cast<bool*>(drawn) = true;
}

std::string screenshot_path(const std::string& suffix) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  // Parameterised test names contain '/', which is replaced below so that the name makes one file
  // rather than a subfolder.
  std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                     : std::string("no-test");
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return std::string(VEL_TEST_SCREENSHOT_DIR) + "/" + name + suffix + ".png";
}

}  // namespace

bool vel_gui_test_settle(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  bool drawn = false;
  gulong handler = g_signal_connect_after(toplevel, "draw", G_CALLBACK(on_drawn), &drawn);
  // Sizes of -1 match no real allocation, so the first round always counts as a change.
  GtkAllocation last = {-1, -1, -1, -1};
  int unchanged = 0;
  bool settled = false;
  // Settling needs three drawn frames in a row with the same geometry, because the first frame
  // only sets last. For example, three frames at 10,20 and 100x30 give unchanged 0, 1, 2 and end
  // the loop. A frame not drawn within the default time-out ends it unsettled.
  for (int round = 0; round < 50 && !settled; ++round) {
    drawn = false;
    gtk_widget_queue_draw(toplevel);
    if (!vel_gui_test_iterate_until([&] { return drawn; })) break;
    vel_gui_test_flush();
    GtkAllocation now;
    gtk_widget_get_allocation(widget, &now);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
    // Using the position relative to the top-level makes a move of any ancestor count as a change
    // too.
    now.x = x;
    now.y = y;
    unchanged =
        now.x == last.x && now.y == last.y && now.width == last.width && now.height == last.height
            ? unchanged + 1
            : 0;
    last = now;
    settled = unchanged >= 2;
  }
  g_signal_handler_disconnect(toplevel, handler);
  if (!settled) ADD_FAILURE() << "the widget never kept its place and size";
  return settled;
}

VelGObjectPtr<GdkPixbuf> vel_gui_test_screenshot(GtkWidget* widget, const std::string& suffix) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  bool drawn = false;
  gulong handler = g_signal_connect_after(toplevel, "draw", G_CALLBACK(on_drawn), &drawn);
  gtk_widget_show(toplevel);
  gtk_widget_queue_draw(toplevel);
  bool ready = vel_gui_test_iterate_until(
      [&] { return drawn && gtk_widget_get_mapped(toplevel) && gtk_widget_get_mapped(widget); });
  g_signal_handler_disconnect(toplevel, handler);
  if (!ready) {
    ADD_FAILURE() << "the window was never mapped and drawn";
    return {};
  }
  // The drawing reaches the X server at the end of the frame.
  vel_gui_test_flush();
  // The condition never holds, so this waits a fixed 50 ms for the frame's drawing to finish
  // before the pixels are read.
  vel_gui_test_iterate_until([] { return false; }, 50);
  vel_gui_test_flush();
  GdkWindow* window = gtk_widget_get_window(toplevel);
  auto pixbuf = VelGObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_get_from_window(
      window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window)));
  if (!pixbuf) {
    ADD_FAILURE() << "no pixels from the window";
    return {};
  }
  std::string path = screenshot_path(suffix);
  GError* error = nullptr;
  if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &error, nullptr)) {
    ADD_FAILURE() << "screenshot not saved: " << error->message;
    g_error_free(error);
  }
  return pixbuf;
}

guint32 vel_gui_test_pixel(GdkPixbuf* pixbuf, int x, int y) {
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                    x * gdk_pixbuf_get_n_channels(pixbuf);
  // Only the first three channels are packed; in an RGBA pixbuf the alpha channel affects only the
  // stride between pixels.
  return guint32{p[0]} << 16 | guint32{p[1]} << 8 | p[2];
}
