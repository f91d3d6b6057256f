// The program's open windows in the order they were opened. Only the top
// window takes input: a window pushed on a non-empty stack is modal and
// transient for the window below, which is greyed out. Long work pushes a busy
// entry with a small "Please wait" window and an optional Abort button.
// GUI thread only.
//
// Code run by the test tools has no stack: the busy functions accept a null
// stack and do nothing (no window, no abort), and so do pushing, popping and
// presenting; a window run on a null stack runs on its own.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/seam.h"
#include "toolkit/toolkit_raii.h"

// Told true when the stack set a cursor on the entry's window, false when it
// cleared it (the window shows its own cursor again).
using VelWindowStackMouseCursorCallback = void (*)(bool cursor_set, gpointer data);
// Told the whole seconds the program was away after it regains the focus.
using VelWindowStackFocusCallback = void (*)(int seconds_away, gpointer data);

struct VelWindowStack;

struct VelBusyRecord {
  GtkWidget* window = nullptr;  // made when first shown
  GtkWidget* content_box = nullptr;
  GtkWidget* message_label = nullptr;
  GtkWidget* abort_holder = nullptr;
  GtkWidget* abort_button = nullptr;
  bool abort_requested = false;
  // Kept for a window made later.
  std::string message = "Please wait";
  bool abort_shown = false;
};

struct VelWindowStackEntry {
  VelWindowStack* stack = nullptr;
  // Null for a native-dialog entry and a busy entry; cleared when the window dies.
  GtkWidget* window = nullptr;
  VelWindowStackMouseCursorCallback mouse_cursor_callback = nullptr;
  gpointer mouse_cursor_callback_data = nullptr;
  std::unique_ptr<VelBusyRecord> busy;
  // The window's size when last seen, to tell its changes of size.
  int width = -1;
  int height = -1;
};

struct VelWindowStack {
  bool lost_focus = false;
  gint64 focus_out_time = 0;  // monotonic microseconds
  VelWindowStackFocusCallback focus_callback = nullptr;
  gpointer focus_callback_data = nullptr;
  // Bottom first.
  std::vector<std::unique_ptr<VelWindowStackEntry>> entries;
  guint focus_idle = 0;
  guint focus_timeout = 0;
  // What holds the grab that keeps input away from the windows while a busy
  // entry is on top: an invisible widget, or the shown busy window's box.
  GtkWidget* input_guard = nullptr;
  GtkWidget* grabbed = nullptr;
};

// vel_window_stack_destroy (toolkit/toolkit_raii.h) frees every entry and the
// stack; windows are not destroyed.

VelWindowStackPtr vel_window_stack_new();

// The clock of the focus timing and the busy window's updates, in monotonic
// microseconds. Tests install their own (null: the system's monotonic clock)
// and get the previous one back.
using VelWindowStackClock = std::function<gint64()>;
VelWindowStackClock vel_window_stack_set_clock(VelWindowStackClock clock);
using VelWindowStackClockScope = VelSeamScope<vel_window_stack_set_clock>;
// That clock's time now, for programs that time their own work on it.
gint64 vel_window_stack_get_time();

// Pushes the window and runs a nested main loop until it is destroyed; a
// window still alive after the loop is destroyed here.
void vel_window_stack_run_window(VelWindowStack* stack, GtkWidget* window, bool maximize,
                                 GtkWidget* focus_widget,
                                 VelWindowStackMouseCursorCallback mouse_cursor_callback,
                                 gpointer mouse_cursor_callback_data);
void vel_window_stack_push_window(VelWindowStack* stack, GtkWidget* window);
// The window below the new entry (the parent to give the native dialog), or null.
GtkWidget* vel_window_stack_push_native_window(VelWindowStack* stack);
// Removes the top entry unless it is a busy entry.
void vel_window_stack_pop_window(VelWindowStack* stack);
void vel_window_stack_set_mouse_cursor_callback(VelWindowStack* stack,
                                                VelWindowStackMouseCursorCallback callback,
                                                gpointer data);
void vel_window_stack_set_focus_callback(VelWindowStack* stack,
                                         VelWindowStackFocusCallback callback, gpointer data);
void vel_window_stack_present(VelWindowStack* stack);

void vel_window_stack_busy_begin(VelWindowStack* stack, bool show_window);
void vel_window_stack_show_busy_window(VelWindowStack* stack);
// Title and bold message of the top busy entry; null means "Please wait".
void vel_window_stack_set_busy_window_message(VelWindowStack* stack, const char* text);
void vel_window_stack_set_busy_window_message_utf8_printf(VelWindowStack* stack, const char* format,
                                                          ...) G_GNUC_PRINTF(2, 3);
void vel_window_stack_show_abort_button(VelWindowStack* stack);
void vel_window_stack_hide_abort_button(VelWindowStack* stack);
// True only when the top entry is a busy entry whose Abort was pressed.
bool vel_window_stack_is_abort_requested(VelWindowStack* stack);
void vel_window_stack_busy_end(VelWindowStack* stack);

// True while a busy entry is on the stack or a window is open above the
// bottom one: a main window must not close then (its "delete-event" handler
// asks this), since the work or the dialog still uses what it holds.
bool vel_window_stack_is_busy(const VelWindowStack* stack);

// The progress callback of long work under the top busy entry: the message
// becomes "<what> (3 of 120)" (a bare count tells nothing) at most about ten
// times a second, events are let through at every step, and false is
// returned once Abort was pressed. Without a stack it only answers true.
VelProgress vel_window_stack_busy_progress(VelWindowStack* stack, std::string what);
// The same for a wait on someone else: at its first call the top busy entry
// shows its window, whose message says what is waited for, and Abort.
VelProgress vel_window_stack_busy_waiting_progress(VelWindowStack* stack, std::string what);

// A window shown over another is centred on it as the X server has it then
// (a maximised one included), and every window of the stack stays inside its
// monitor's work area when it changes size. The window's next change of size
// keeps its centre where it is now (still inside the work area): for a window
// that grows or shrinks at the user's request.
void vel_window_stack_keep_window_centre(GtkWidget* window);

// The top entry's window (a busy entry's busy window), or null; for tests.
GtkWidget* vel_window_stack_get_top_window(const VelWindowStack* stack);
