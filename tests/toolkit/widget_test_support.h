// Shared pieces of the widget tests: a window that goes with the test, real
// pointer input through the X server (XTest), so that grabs and owner events
// take part as they do for a user, and the popups the widgets open.
#pragma once

#include <gtk/gtk.h>

#include <string>

// A top-level window destroyed with the test, at 20, 20.
class VelTestWindow {
 public:
  explicit VelTestWindow(const char* title = "Test");
  ~VelTestWindow();
  VelTestWindow(const VelTestWindow&) = delete;
  VelTestWindow& operator=(const VelTestWindow&) = delete;
  GtkWidget* get() const { return window_; }

 private:
  GtkWidget* window_;
};

// Moves the pointer to x, y of the screen and lets the events through.
void vel_test_x11_move_pointer(int x, int y);
// Presses and releases button 1 at x, y of the screen, `count` times in
// quick succession, and lets the events through.
void vel_test_x11_click(int x, int y, int count = 1);
// The screen position of x, y in the widget's allocation.
void vel_test_widget_to_screen(GtkWidget* widget, int x, int y, int* screen_x, int* screen_y);
// Clicks the middle of the widget.
void vel_test_x11_click_widget(GtkWidget* widget, int count = 1);
// Gives the window the keyboard as a user does without a window manager, by
// putting the pointer over it, and waits until GTK has it active; false when
// it never comes.
bool vel_test_x11_focus_window(GtkWidget* window);
// Clicks the middle of a list's row, `count` times; a double click counts as
// one however slowly the clicks come.
void vel_test_x11_click_list_row(GtkTreeView* view, int row, int count = 1);
// The screen point at the middle of a list's cell (a top-level row).
void vel_test_list_cell_to_screen(GtkTreeView* view, int row, int column, int* screen_x,
                                  int* screen_y);

// Pointer input through the X server that waits, never a fixed time, until
// GTK has had each event, and fails the test (false) when it never comes.
// Points are screen positions over the test's windows, or anywhere while a
// button is held (the press grabs the pointer for the window under it); with
// no button held, it waits for the server rather than for a motion event,
// which a window that follows drags only never asks for.
bool vel_test_x11_pointer_to(int x, int y);
// Button 1 to 3 down or up where the pointer is.
bool vel_test_x11_button(int button, bool press);
// Presses and releases the key of the X keysym (XK_a, XK_BackSpace) for the
// window with the focus; the caller waits for what the key does.
void vel_test_x11_type_key(unsigned long keysym);
// Presses button 1 at the first point of the widget, moves in `steps` even
// steps to the second and releases it there.
bool vel_test_x11_drag(GtkWidget* widget, int from_x, int from_y, int to_x, int to_y,
                       int steps = 4);
// `steps` wheel steps (buttons 4 to 7 for up, down, left and right) at x, y
// of the widget.
bool vel_test_x11_wheel(GtkWidget* widget, int x, int y, GdkScrollDirection direction,
                        int steps = 1);

// The first mapped top-level window of the type, or null.
GtkWidget* vel_test_find_toplevel(GType type);
// The shown message dialog with the title, or null.
GtkWidget* vel_test_find_dialog(const char* title);
// The text of a message dialog.
std::string vel_test_message_dialog_text(GtkWidget* dialog);

// Another client holding the pointer grabbed, as the click that opened a
// popup may.
class VelTestForeignGrab {
 public:
  VelTestForeignGrab();
  ~VelTestForeignGrab();
  VelTestForeignGrab(const VelTestForeignGrab&) = delete;
  VelTestForeignGrab& operator=(const VelTestForeignGrab&) = delete;
  bool grabbed() const { return grabbed_; }
  // Lets go now; the X server has taken it when this returns.
  void release();

 private:
  void* display_;
  bool grabbed_ = false;
};
