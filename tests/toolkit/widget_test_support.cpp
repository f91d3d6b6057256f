#include "tests/toolkit/widget_test_support.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <chrono>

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

namespace {

Display* x_display() {
  return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

// Long enough for GTK to see every event, short enough for a double click.
void let_through(int ms) {
  XSync(x_display(), False);
  vel_gui_test_iterate_until([] { return false; }, ms);
}

}  // namespace

void vel_test_x11_move_pointer(int x, int y) {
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
  let_through(60);
}

void vel_test_widget_to_screen(GtkWidget* widget, int x, int y, int* screen_x, int* screen_y) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  int tx = 0;
  int ty = 0;
  gtk_widget_translate_coordinates(widget, toplevel, x, y, &tx, &ty);
  int ox = 0;
  int oy = 0;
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

GtkWidget* vel_test_find_toplevel(GType type) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = toplevels; l != nullptr && found == nullptr; l = l->next) {
    auto* widget = static_cast<GtkWidget*>(l->data);
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_mapped(widget)) found = widget;
  }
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
  return texts.empty() ? std::string() : texts.front();
}

VelTestForeignGrab::VelTestForeignGrab() : display_(XOpenDisplay(nullptr)) {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  grabbed_ = XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask,
                          GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
  XSync(display, False);
}

VelTestForeignGrab::~VelTestForeignGrab() {
  if (releaser_.joinable()) releaser_.join();
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

// The connection is the thread's alone from here on.
void VelTestForeignGrab::release_after(int ms) {
  releaser_ = std::thread([this, ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    XUngrabPointer(static_cast<Display*>(display_), CurrentTime);
    XSync(static_cast<Display*>(display_), False);
  });
}
