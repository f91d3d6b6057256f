// The "Printout" dialog: one object file printed with the legacy engine.
// Main thread only.
#pragma once

#include "core/object_file.h"
#include "core/workspace.h"
#include "core/view_display_options.h"
#include "toolkit/window_stack.h"

// Runs the dialog modally through the window stack.
void vel_legacy_printout_gui_print_single_object_file(VelWindowStack* window_stack,
                                                      VelWorkspace* workspace,
                                                      VelObjectFile* object_file,
                                                      VelReportType* report_type, VelReport* report,
                                                      const VelViewDisplayOptions& display);
