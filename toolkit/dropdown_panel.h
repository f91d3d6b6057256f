// A popup window at the mouse pointer that keeps to the screen, takes all
// pointer input and closes itself on any press outside it. Date buttons,
// colour, pattern and tool pickers and the overview put their contents into
// one. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "core/seam.h"

struct VelWindowStack;

#define VEL_TYPE_DROPDOWN_PANEL (vel_dropdown_panel_get_type())
G_DECLARE_FINAL_TYPE(VelDropdownPanel, vel_dropdown_panel, VEL, DROPDOWN_PANEL, GtkWindow)

// The message shown when the pointer cannot be grabbed.
inline constexpr const char* vel_dropdown_panel_grab_error_text = "Internal error 7834";

// A modal popup, transient for the relative window and destroyed with it; with
// margin it gets the default surrounding margin. The caller adds one child.
// The window stack (may be null) parents the error message.
GtkWidget* vel_dropdown_panel_new(VelWindowStack* window_stack, GtkWindow* relative_window,
                                  bool with_margin);

// Places the panel at the pointer (to the left of or above it where it would
// leave the screen), shows it and grabs all pointing devices. When the grab is
// still refused after ten tries 10 ms apart, shows the error message and
// destroys the panel. The owner of the contents reacts to the panel's "destroy".
void vel_dropdown_panel_open(GtkWidget* panel);

// Tests put their own step in place of the pause between two tries of the
// grab (an empty function: the real pause); returns the previous one.
std::function<void()> vel_dropdown_panel_set_grab_pause_for_testing(std::function<void()> pause);
using VelDropdownPanelGrabPauseScope = VelSeamScope<vel_dropdown_panel_set_grab_pause_for_testing>;
