// The "Settings" window and its section dialogs. Main thread only.
#pragma once

#include <cstdint>

#include "core/workspace.h"
#include "toolkit/window_stack.h"

// The "Default printout settings" dialog, which the Printing section opens.
// It belongs to the printing layer, which defines it in the same library.
// Returns 0: it changes no bit of the Settings window's result.
int vel_settings_gui_default_printout_settings_run(VelWindowStack* window_stack,
                                                   VelWorkspace* workspace);
