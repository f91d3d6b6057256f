// The "Default printout settings" dialog: the values every print settings
// panel starts with, kept in the workspace's settings. Programs hand
// vel_settings_gui_default_printout_settings_run to the toolkit's Settings
// window as its Printing section. Main thread only.
#pragma once

#include "core/settings.h"
#include "printing/print_settings_panel.h"
#include "core/workspace.h"
#include "toolkit/window_stack.h"

// Copies the panel's choices into the settings, in memory only: the
// built-in layout becomes no layout file name.
void vel_printing_gui_copy_default_printout_settings(VelPrintingGuiSettingsPanel* panel,
                                                     VelSettings& settings);

// Runs the dialog modally; OK saves the default printout settings group.
// Returns 0: it changes no bit of the Settings window's result.
int vel_settings_gui_default_printout_settings_run(VelWindowStack* window_stack,
                                                   VelWorkspace* workspace);
