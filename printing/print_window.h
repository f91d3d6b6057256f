// Printing one object file: the choice between the current and the legacy
// engine, and the "Print" window of the current engine with its preview,
// printer and PDF output. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "core/object_file.h"
#include "core/seam.h"
#include "core/workspace.h"
#include "core/view_display_options.h"
#include "toolkit/window_stack.h"

// Opens the legacy printout dialog at once when the workspace has only legacy
// layouts and the legacy engine is installed; else runs the "Print" window,
// and the legacy dialog after it when the user asked for that engine there.
void vel_printing_gui_print_single_file(VelWindowStack* window_stack, VelWorkspace* workspace,
                                        VelObjectFile* object_file, VelReportType* report_type,
                                        VelReport* report, bool report_pickers,
                                        const VelViewDisplayOptions& display);

// Runs the "Print" window modally; 1 when the user asked for the legacy
// engine, else 0. With `report_pickers` the window lets the user pick another
// report type and report of the object file.
int vel_printing_gui_configuration_window_run(VelWindowStack* window_stack, VelWorkspace* workspace,
                                              VelObjectFile* object_file,
                                              VelReportType* report_type, VelReport* report,
                                              bool report_pickers,
                                              const VelViewDisplayOptions& display);

// The row below a print settings panel: "Printer:" with a printer picker
// (empty until populated) and "Print", the file label with its button, "Use
// legacy printing engine" when that engine may be used, and "Close" at the
// right. The handlers get the data.
struct VelPrintingGuiOutputHandlers {
  GCallback print;
  GCallback file;
  GCallback legacy_engine;
  GCallback close;
  gpointer data;
};
struct VelPrintingGuiOutputRow {
  GtkWidget* printer_picker = nullptr;
  GtkWidget* file_button = nullptr;
};
VelPrintingGuiOutputRow vel_printing_gui_pack_output_row(GtkWidget* box, const char* file_label,
                                                         const char* file_button_label,
                                                         const VelPrintingGuiOutputHandlers& on);

// Installed: the office suite's executable exists, or its status cannot be
// read (a folder on the way that may not be searched); false only when it is
// known to be missing.
bool vel_printing_gui_is_legacy_printing_engine_installed();
// The same test: whether the "Print" window offers the legacy engine.
bool vel_printing_gui_may_use_legacy_printing_engine();
// Installed, and the workspace's layouts folder holds no layout of the current
// engine; false when the folder cannot be read.
bool vel_printing_gui_go_straight_to_legacy_engine(const VelWorkspace& workspace);

// How "Create PDF" opens a finished file when the user says yes (tests record
// the opening here); an empty function restores the platform's default
// application. Returns the previous one.
using VelPrintingGuiFileOpener = std::function<bool(const std::string& path)>;
VelPrintingGuiFileOpener vel_printing_gui_set_file_opener(VelPrintingGuiFileOpener opener);
using VelPrintingGuiFileOpenerScope = VelSeamScope<vel_printing_gui_set_file_opener>;
