// The session every component manager runs: its window stack and the user's
// workspace around its main window.
#pragma once

#include <gtk/gtk.h>

#include "core/workspace.h"
#include "toolkit/window_stack.h"

// Handed to every callback of a manager's components window.
struct VelManagerRecord {
  VelWindowStack* window_stack = nullptr;
  VelWorkspace* workspace = nullptr;
};

// Creates the window stack, starts the user session, runs the main window
// with the record unless there is no workspace to work in, ends the session
// and destroys the stack.
void vel_manager_run_session(void (*run_main_window)(VelManagerRecord& record));

// The question every component editor asks before closing unsaved, changed
// or not: "Really close?" with the text; true when the user chose to close.
bool vel_manager_confirm_close(VelWindowStack* window_stack, const char* text);
// The editors' Close button and the window manager's close both ask that
// question; the window is destroyed, or its delete event refused, by the
// answer. The text must live as long as the window.
void vel_manager_connect_close_question(GtkWidget* window, GtkWidget* close_button,
                                        VelWindowStack* window_stack, const char* text);
