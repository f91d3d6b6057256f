// What every component manager's windows share: the window stack and the
// user's workspace of its session (run_component_manager, component_kinds.h),
// and the question its editors ask before closing.
#pragma once

#include <gtk/gtk.h>

#include "core/workspace.h"
#include "managers/component_kinds.h"
#include "toolkit/window_stack.h"

// Handed to every callback of a manager's components window.
struct VelManagerRecord {
  VelWindowStack* window_stack = nullptr;
  VelWorkspace* workspace = nullptr;
};

// The manager's whole run over the kind: the window stack and the user
// session around the components window, with the kind's title, folder, file
// type, text and editor; no window when there is no workspace to work in.
void run_component_manager(const VelComponentKind& kind);
// Its components window over the record's stack and workspace, until closed.
void run_components_window(VelManagerRecord& record, const VelComponentKind& kind);

// The question every component editor asks before closing unsaved, changed
// or not: "Really close?" with the text; true when the user chose to close.
bool vel_manager_confirm_close(VelWindowStack* window_stack, const char* text);
// The editors' Close button, Escape and the window manager's close all ask
// that question; the window is destroyed, or its delete event refused, by the
// answer. The text must live as long as the window.
void vel_manager_connect_close_question(GtkWidget* window, GtkWidget* close_button,
                                        VelWindowStack* window_stack, const char* text);
