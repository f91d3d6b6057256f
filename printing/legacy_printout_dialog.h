// The "Printout" dialog: one object file printed with the legacy engine.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/layout.h"
#include "core/object_file.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "core/view_display_options.h"
#include "toolkit/window_stack.h"

// Runs the dialog modally through the window stack.
void vel_legacy_printout_gui_print_single_object_file(VelWindowStack* window_stack,
                                                      VelWorkspace* workspace,
                                                      VelObjectFile* object_file,
                                                      VelReportType* report_type, VelReport* report,
                                                      const VelViewDisplayOptions& display);

// The pieces of the dialog that the Organiser's legacy bulk printing shares.

// Every file of the folder whose name ends in the layout file type's
// extension (any ASCII case) that reads as a legacy layout, in listing order.
std::vector<std::unique_ptr<VelLegacyLayoutSummary>> vel_legacy_printout_read_layouts(
    const std::string& folder_path);
// The layout whose file name is the settings' last used legacy layout, else
// the first; -1 for none.
int vel_legacy_printout_find_last_used_layout(
    const VelSettings* settings,
    const std::vector<std::unique_ptr<VelLegacyLayoutSummary>>& layouts);
// Refills the paper combo box with the layout's papers that have a name in a
// preferred language and chooses the paper of the id chosen before, else the
// settings' last used paper, else the first; the papers by row.
std::vector<const VelLegacyLayoutPaper*> vel_legacy_printout_fill_paper_box(
    GtkWidget* combo, const VelSettings* settings, const VelLegacyLayoutSummary* layout,
    const std::optional<std::string>& chosen_paper_id);
// Stores the layout's file name and the paper's id (kept when there is no
// paper) as the last used ones and saves those two groups of the settings.
void vel_legacy_printout_remember_layout_and_paper(VelSettings* settings,
                                                   const VelLegacyLayoutSummary& layout,
                                                   const VelLegacyLayoutPaper* paper);
