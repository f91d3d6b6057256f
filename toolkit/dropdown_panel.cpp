/*
 * A modal popup window that opens at the pointer and closes on any press outside itself.
 * vel_dropdown_panel_open places it, shows it and grabs every pointing device of the seat,
 * retrying a few times; if the grab still fails it hides the panel, reports the error through the
 * window stack and destroys it. While the grab holds, button_press passes presses on the child's
 * area on to the child and destroys the panel for presses elsewhere. Tests can replace the pause
 * between grab tries.
 */
#include "toolkit/dropdown_panel.h"

#include "toolkit/message.h"

#include <algorithm>
#include <utility>

#include "core/raii.h"
#include "toolkit/gui.h"

struct _VelDropdownPanel {
  GtkWindow parent_instance;
  VelWindowStack* window_stack;
  GtkWindow* relative_window;
};

G_DEFINE_TYPE(VelDropdownPanel, vel_dropdown_panel, GTK_TYPE_WINDOW)

namespace {

// The click that opened the panel often still holds the pointer. The tries
// are counted, not timed, so that a busy machine gets as many.
constexpr int kGrabTries = 10;
// Ten tries with a pause between each give at most nine pauses, about 90 ms when every pause is
// the default one.
constexpr gulong kGrabRetryPauseMicroseconds = 10 * 1000;

// Empty by default, in which case grab_with_retry sleeps instead.
std::function<void()>& grab_pause_for_testing() {
  static std::function<void()> pause;
  return pause;
}

bool is_ancestor_window(GdkWindow* ancestor, GdkWindow* window) {
  for (GdkWindow* w = window; w != nullptr; w = gdk_window_get_parent(w)) {
    if (w == ancestor) return true;
  }
  return false;
}

gboolean button_press(GtkWidget* widget, GdkEventButton* event) {
  GdkWindow* own = gtk_widget_get_window(widget);
  // With the grab held, presses on other windows are delivered here; those not inside the panel
  // close it.
  if (event->window != own) {
    // A child widget with a window of its own did not handle it.
    if (is_ancestor_window(own, event->window)) return FALSE;
    gtk_widget_destroy(widget);
    return TRUE;
  }
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  // A press outside the panel's own area also closes it.
  if (event->x < 0 || event->y < 0 || event->x >= allocation.width ||
      event->y >= allocation.height) {
    gtk_widget_destroy(widget);
    return TRUE;
  }
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child != nullptr && gtk_widget_get_realized(child)) {
    GtkAllocation c;
    gtk_widget_get_allocation(child, &c);
    // Presses on the margin around the child go nowhere.
    if (event->x >= c.x && event->y >= c.y && event->x < c.x + c.width &&
        event->y < c.y + c.height) {
      gtk_widget_event(child, reinterpret_cast<GdkEvent*>(event));
    }
  }
  return TRUE;
}

// Pauses only between tries, never after the last, and returns the last status, success or not.
GdkGrabStatus grab_with_retry(GdkSeat* seat, GdkWindow* window) {
  for (int tries = 1;; ++tries) {
    GdkGrabStatus status = gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE,
                                         nullptr, nullptr, nullptr, nullptr);
    if (status == GDK_GRAB_SUCCESS || tries == kGrabTries) return status;
    if (grab_pause_for_testing()) {
      grab_pause_for_testing()();
    } else {
      g_usleep(kGrabRetryPauseMicroseconds);
    }
  }
}

}  // namespace

static void vel_dropdown_panel_init(VelDropdownPanel*) {}

static void vel_dropdown_panel_class_init(VelDropdownPanelClass* klass) {
  GTK_WIDGET_CLASS(klass)->button_press_event = button_press;
}

GtkWidget* vel_dropdown_panel_new(VelWindowStack* window_stack, GtkWindow* relative_window,
                                  bool with_margin) {
  auto* panel = static_cast<VelDropdownPanel*>(
      g_object_new(VEL_TYPE_DROPDOWN_PANEL, "type", GTK_WINDOW_POPUP, nullptr));
  panel->window_stack = window_stack;
  panel->relative_window = relative_window;
  GtkWindow* window = GTK_WINDOW(panel);
  gtk_window_set_transient_for(window, relative_window);
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_modal(window, TRUE);
  if (with_margin) vel_gui_set_default_surrounding_margin(GTK_WIDGET(panel));
  return GTK_WIDGET(panel);
}

// Returns the previous hook, so a test can put it back when done.
std::function<void()> vel_dropdown_panel_set_grab_pause_for_testing(std::function<void()> pause) {
  return std::exchange(grab_pause_for_testing(), std::move(pause));
}

void vel_dropdown_panel_open(GtkWidget* widget) {
  VelDropdownPanel* panel = VEL_DROPDOWN_PANEL(widget);
  GtkWindow* window = GTK_WINDOW(widget);
  GdkDisplay* display = panel->relative_window != nullptr
                            ? gtk_widget_get_display(GTK_WIDGET(panel->relative_window))
                            : gtk_widget_get_display(widget);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkScreen* screen = gtk_window_get_screen(window);
  int x = 0;
  int y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
  GdkWindow* root = gdk_screen_get_root_window(screen);
  int screen_width = gdk_window_get_width(root);
  int screen_height = gdk_window_get_height(root);
  GtkRequisition size;
  gtk_widget_get_preferred_size(widget, nullptr, &size);
  // A panel that would run past the screen's right or bottom edge is flipped to end at the
  // pointer. For example, pointer x 1900, width 300 on a 1920-wide screen: 2200 > 1920, so x =
  // 1601 and the panel's last column is 1900.
  if (x + size.width > screen_width) x = std::max(x - size.width + 1, 0);
  if (y + size.height > screen_height) y = std::max(y - size.height + 1, 0);

  // The first move is not honoured before the window is shown.
  gtk_window_move(window, x, y);
  gtk_widget_show(widget);
  gtk_window_move(window, x, y);

  // GDK lets the grab go when the panel is hidden.
  if (grab_with_retry(seat, gtk_widget_get_window(widget)) == GDK_GRAB_SUCCESS) return;
  // The message's loop may see the relative window, and with it the panel, go.
  auto keep = VelGObjectPtr<GtkWidget>::ref(widget);
  // Hidden before the message appears, so the message's own loop never sees an ungrabbed modal
  // panel.
  gtk_widget_hide(widget);
  vel_message_show_error(panel->window_stack, vel_dropdown_panel_grab_error_text);
  gtk_widget_destroy(widget);
}
