/*
 * Drives GTK widgets in tests with real input sent through the X server's XTest extension, so that
 * grabs and event delivery behave as they do for a user. Every point is first turned from widget
 * to screen coordinates by vel_test_widget_to_screen. The click and move helpers wait a fixed
 * number of milliseconds per event. The pointer, button and wheel helpers instead wait until the
 * counters from vel_gui_test_seen_input rise, and record a non-fatal test failure when they never
 * do. The rest finds mapped windows and dialogs, and holds a pointer grab from a second X
 * connection.
 */
#include "tests/toolkit/widget_test_support.h"

// Before Xlib, whose None and Bool macros would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <cmath>
#include <functional>
#include <string>

#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/gui.h"

VelTestWindow::VelTestWindow(const char* title) : window_(vel_gui_create_window(title)) {
  gtk_window_move(GTK_WINDOW(window_), 20, 20);
}

VelTestWindow::~VelTestWindow() {
  gtk_widget_destroy(window_);
  vel_gui_test_flush();
}

bool vel_test_x11_focus_window(GtkWidget* window) {
  int x = 0;
  int y = 0;
  vel_test_widget_to_screen(window, gtk_widget_get_allocated_width(window) / 2,
                            gtk_widget_get_allocated_height(window) / 2, &x, &y);
  vel_test_x11_move_pointer(x, y);
  // The pointer over the window is what gives it the keyboard here; the result is whether GTK
  // reports the window active before the wait gives up.
  return vel_gui_test_iterate_until([window] { return gtk_window_is_active(GTK_WINDOW(window)); });
}

void vel_test_list_cell_to_screen(GtkTreeView* view, int row, int column, int* screen_x,
                                  int* screen_y) {
  // The -1 ends the index list, so only a top-level row can be named.
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  GdkRectangle cell;
  gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, column), &cell);
  gtk_tree_path_free(path);
  int x = 0;
  int y = 0;
  // The cell area is in bin-window coordinates, below the header. For example, a cell at y 24 and
  // height 24 is centred at 36, which must be converted before the screen step.
  gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x + cell.width / 2,
                                                    cell.y + cell.height / 2, &x, &y);
  vel_test_widget_to_screen(GTK_WIDGET(view), x, y, screen_x, screen_y);
}

void vel_test_x11_click_list_row(GtkTreeView* view, int row, int count) {
  int screen_x = 0;
  int screen_y = 0;
  vel_test_list_cell_to_screen(view, row, 0, &screen_x, &screen_y);
  // A loaded machine may take longer between the clicks than GTK's limit.
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(view));
  // The raised limit applies only during these clicks, and is reset afterwards so other tests see
  // GTK's default.
  g_object_set(settings, "gtk-double-click-time", 60000, nullptr);
  vel_test_x11_click(screen_x, screen_y, count);
  gtk_settings_reset_property(settings, "gtk-double-click-time");
}

namespace {

Display* x_display() {
  return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

// Long enough for GTK to see every event, short enough for a double click.
void let_through(int ms) {
  // XSync returns once the server has handled the fake events. The predicate never holds, so the
  // main loop runs for the whole `ms` and GTK dispatches what arrived.
  XSync(x_display(), False);
  vel_gui_test_iterate_until([] { return false; }, ms);
}

}  // namespace

void vel_test_x11_move_pointer(int x, int y) {
  // Screen -1 means the current screen.
  XTestFakeMotionEvent(x_display(), -1, x, y, CurrentTime);
  let_through(30);
}

void vel_test_x11_click(int x, int y, int count) {
  vel_test_x11_move_pointer(x, y);
  for (int i = 0; i < count; ++i) {
    XTestFakeButtonEvent(x_display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(x_display(), 1, False, CurrentTime);
    let_through(20);
  }
  // The longer pause after the last click lets handlers of the final release run before the caller
  // looks.
  let_through(60);
}

void vel_test_widget_to_screen(GtkWidget* widget, int x, int y, int* screen_x, int* screen_y) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  int tx = 0;
  int ty = 0;
  gtk_widget_translate_coordinates(widget, toplevel, x, y, &tx, &ty);
  int ox = 0;
  int oy = 0;
  // The toplevel's origin on the root window is added. A toplevel at 20, 50 with the point at 10,
  // 30 inside it gives 30, 80.
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &ox, &oy);
  *screen_x = ox + tx;
  *screen_y = oy + ty;
}

void vel_test_x11_click_widget(GtkWidget* widget, int count) {
  int x = 0;
  int y = 0;
  vel_test_widget_to_screen(widget, gtk_widget_get_allocated_width(widget) / 2,
                            gtk_widget_get_allocated_height(widget) / 2, &x, &y);
  vel_test_x11_click(x, y, count);
}

namespace {

constexpr int kInputTimeoutMs = vel_test::kWatchdogMs;

bool wait_for_input(const char* what, const std::function<bool()>& seen) {
  // XFlush only sends the queued requests; the wait for GTK comes next. ADD_FAILURE does not end
  // the test, so a caller such as the drag can still clean up.
  XFlush(x_display());
  if (vel_gui_test_iterate_until(seen, kInputTimeoutMs)) return true;
  ADD_FAILURE() << "GTK never had the " << what << " within " << kInputTimeoutMs << " ms";
  return false;
}

}  // namespace

bool vel_test_x11_pointer_to(int x, int y) {
  // A move to where the pointer is makes no event.
  Window root = 0;
  Window child = 0;
  int at_x = 0;
  int at_y = 0;
  int window_x = 0;
  int window_y = 0;
  unsigned int mask = 0;
  XQueryPointer(x_display(), DefaultRootWindow(x_display()), &root, &child, &at_x, &at_y, &window_x,
                &window_y, &mask);
  // The query reads the pointer's real position, so no event is sent and nothing is waited for.
  if (at_x == x && at_y == y) return true;
  if ((mask & (Button1Mask | Button2Mask | Button3Mask)) == 0) {
    // With no button held, the window under the pointer may not ask for
    // motion (a canvas that follows drags only): once the server has answered
    // it has moved the pointer, and GTK has had whatever it sent.
    XTestFakeMotionEvent(x_display(), -1, x, y, CurrentTime);
    // The second query is answered only after the server has handled the motion, which is what
    // confirms the move.
    vel_gui_test_flush();
    XQueryPointer(x_display(), DefaultRootWindow(x_display()), &root, &child, &at_x, &at_y,
                  &window_x, &window_y, &mask);
    if (at_x == x && at_y == y) return true;
    ADD_FAILURE() << "the pointer went to " << at_x << ", " << at_y << ", not " << x << ", " << y;
    return false;
  }
  const VelGuiTestSeenInput& seen = vel_gui_test_seen_input();
  // The count is taken before the event, so an earlier motion cannot satisfy the wait.
  int before = seen.motions;
  XTestFakeMotionEvent(x_display(), -1, x, y, CurrentTime);
  std::string what = "pointer motion to " + std::to_string(x) + ", " + std::to_string(y);
  return wait_for_input(what.c_str(), [&] {
    // Root coordinates arrive as doubles and are rounded before they are compared.
    return seen.motions > before && std::lround(seen.motion_x_root) == x &&
           std::lround(seen.motion_y_root) == y;
  });
}

bool vel_test_x11_button(int button, bool press) {
  const VelGuiTestSeenInput& seen = vel_gui_test_seen_input();
  // The press and release counters are separate arrays indexed by button number.
  const int* count = press ? seen.presses : seen.releases;
  int before = count[button];
  XTestFakeButtonEvent(x_display(), button, press ? True : False, CurrentTime);
  std::string what = "button " + std::to_string(button) + (press ? " press" : " release");
  return wait_for_input(what.c_str(), [&] { return count[button] > before; });
}

void vel_test_x11_type_key(unsigned long keysym) {
  Display* display = x_display();
  const KeyCode code = XKeysymToKeycode(display, static_cast<KeySym>(keysym));
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  // The sync only ensures the server has the key events; GTK may not have handled them yet.
  XSync(display, False);
}

bool vel_test_x11_drag(GtkWidget* widget, int from_x, int from_y, int to_x, int to_y, int steps) {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  vel_test_widget_to_screen(widget, from_x, from_y, &x0, &y0);
  vel_test_widget_to_screen(widget, to_x, to_y, &x1, &y1);
  // The pointer reaches the start first, so the press grabs the pointer for the window under it
  // there.
  if (!vel_test_x11_pointer_to(x0, y0) || !vel_test_x11_button(1, true)) return false;
  bool moved = true;
  for (int i = 1; i <= steps && moved; ++i) {
    // Integer steps end exactly on the target. From 100 to 140 in 4 steps gives 110, 120, 130,
    // 140. With zero steps the button is pressed and released at the start, and the loop stops at
    // the first failed move.
    moved = vel_test_x11_pointer_to(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
  }
  // Released even after a failed move, so that no button stays down.
  return vel_test_x11_button(1, false) && moved;
}

bool vel_test_x11_wheel(GtkWidget* widget, int x, int y, GdkScrollDirection direction, int steps) {
  int button = 0;
  // These are X's wheel button numbers for each direction.
  switch (direction) {
    case GDK_SCROLL_UP:
      button = 4;
      break;
    case GDK_SCROLL_DOWN:
      button = 5;
      break;
    case GDK_SCROLL_LEFT:
      button = 6;
      break;
    case GDK_SCROLL_RIGHT:
      button = 7;
      break;
    case GDK_SCROLL_SMOOTH:
      ADD_FAILURE() << "a wheel has no smooth steps";
      return false;
  }
  int screen_x = 0;
  int screen_y = 0;
  vel_test_widget_to_screen(widget, x, y, &screen_x, &screen_y);
  if (!vel_test_x11_pointer_to(screen_x, screen_y)) return false;
  const VelGuiTestSeenInput& seen = vel_gui_test_seen_input();
  for (int i = 0; i < steps; ++i) {
    // GTK makes one scroll event of the press and drops the release.
    int before = seen.scrolls;
    XTestFakeButtonEvent(x_display(), button, True, CurrentTime);
    XTestFakeButtonEvent(x_display(), button, False, CurrentTime);
    if (!wait_for_input("wheel step", [&] { return seen.scrolls > before; })) return false;
  }
  return true;
}

GtkWidget* vel_test_find_toplevel(GType type) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = toplevels; l != nullptr && found == nullptr; l = l->next) {
    auto* widget = static_cast<GtkWidget*>(l->data);
    // Only a mapped window matches, and the loop ends at the first match. The list's order decides
    // which one that is.
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_mapped(widget)) found = widget;
  }
  // Only the list is freed; the windows in it belong to GTK.
  g_list_free(toplevels);
  return found;
}

GtkWidget* vel_test_find_dialog(const char* title) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = toplevels; l != nullptr && found == nullptr; l = l->next) {
    auto* widget = static_cast<GtkWidget*>(l->data);
    const char* t = gtk_window_get_title(GTK_WINDOW(widget));
    if (GTK_IS_DIALOG(widget) && gtk_widget_get_mapped(widget) && t != nullptr &&
        g_strcmp0(t, title) == 0)
      found = widget;
  }
  g_list_free(toplevels);
  return found;
}

std::string vel_test_message_dialog_text(GtkWidget* dialog) {
  // The message dialogs show their one text as a plain label.
  std::vector<std::string> texts = vel_gui_test_label_texts(dialog);
  // A dialog without labels gives an empty string.
  return texts.empty() ? std::string() : texts.front();
}

// The grab comes from its own connection, so the X server treats it as another client's, not
// GTK's. The grabbed_ flag stays false when the connection or the grab fails.
VelTestForeignGrab::VelTestForeignGrab() : display_(XOpenDisplay(nullptr)) {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  // The grab selects only button presses and redirects the pointer's events to the root window of
  // this connection.
  grabbed_ = XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask,
                          GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
  // The sync makes the grab take effect before the constructor returns.
  XSync(display, False);
}

VelTestForeignGrab::~VelTestForeignGrab() {
  // Closing the connection also ends any grab it still holds.
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

void VelTestForeignGrab::release() {
  if (display_ == nullptr) return;
  XUngrabPointer(static_cast<Display*>(display_), CurrentTime);
  XSync(static_cast<Display*>(display_), False);
}
