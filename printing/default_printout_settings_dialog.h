// The "Default printout settings" dialog: the values every print settings
// panel starts with, kept in the workspace's settings. The Settings window of
// the toolkit opens it through vel_settings_gui_default_printout_settings_run
// (declared in toolkit/settings_gui.h), which this module defines.
// Main thread only.
#pragma once

#include "core/settings.h"
#include "printing/print_settings_panel.h"
#include "toolkit/settings_gui.h"

// Copies the panel's fourteen values into the settings, in memory only: the
// built-in layout becomes no layout file name.
void vel_printing_gui_copy_default_printout_settings(VelPrintingGuiSettingsPanel* panel,
                                                     VelSettings& settings);
