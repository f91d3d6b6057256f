// The pickers of the print windows: printer, paper, orientation and layout.
// Each says only what its options are and how they are named; choosing works
// as in every generic picker ("picked" with the index). GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "core/layout.h"
#include "toolkit/generic_picker.h"
#include "toolkit/printer.h"

struct VelWorkspace;

#define VEL_TYPE_PRINTER_PICKER (vel_printer_picker_get_type())
G_DECLARE_FINAL_TYPE(VelPrinterPicker, vel_printer_picker, VEL, PRINTER_PICKER, VelGenericPicker)
#define VEL_TYPE_PRINTOUT_PAPER_PICKER (vel_printout_paper_picker_get_type())
G_DECLARE_FINAL_TYPE(VelPrintoutPaperPicker, vel_printout_paper_picker, VEL, PRINTOUT_PAPER_PICKER,
                     VelGenericPicker)
#define VEL_TYPE_PRINTOUT_PAPER_ORIENTATION_PICKER \
  (vel_printout_paper_orientation_picker_get_type())
G_DECLARE_FINAL_TYPE(VelPrintoutPaperOrientationPicker, vel_printout_paper_orientation_picker, VEL,
                     PRINTOUT_PAPER_ORIENTATION_PICKER, VelGenericPicker)
#define VEL_TYPE_LAYOUT_PICKER (vel_layout_picker_get_type())
G_DECLARE_FINAL_TYPE(VelLayoutPicker, vel_layout_picker, VEL, LAYOUT_PICKER, VelGenericPicker)

// Empty: "No available printers found", insensitive.
GtkWidget* vel_printer_picker_new();
// Adds the printers of vel_printer_get_available_printers (the picker keeps
// the records) and makes the last one flagged default current. Blocks for at
// most twice the time-out; call it once.
void vel_printer_picker_populate(VelPrinterPicker* picker,
                                 int time_out_ms = VEL_PRINTER_LIST_TIME_OUT_MS);
// The picker's record, or null when none is chosen.
VelPrinter* vel_printer_picker_get_current(VelPrinterPicker* picker);

// One option per row of the paper table, by table index; the default paper
// is current.
GtkWidget* vel_printout_paper_picker_new();
void vel_printout_paper_picker_set_current(VelPrintoutPaperPicker* picker, int paper_index);
int vel_printout_paper_picker_get_current(VelPrintoutPaperPicker* picker);

// "Portrait" (0) and "Landscape" (1); portrait is current.
GtkWidget* vel_printout_paper_orientation_picker_new();
void vel_printout_paper_orientation_picker_set_current(VelPrintoutPaperOrientationPicker* picker,
                                                       int orientation);
int vel_printout_paper_orientation_picker_get_current(VelPrintoutPaperOrientationPicker* picker);

// Option 0 is the built-in layout ("Velmoranth default layout"), current at
// first; populating adds a separator (index 1) and the workspace's layouts
// from index 2. The workspace must outlive the picker.
GtkWidget* vel_layout_picker_new(const VelWorkspace& workspace);
// Reads the workspace's layouts and makes the settings' default printout
// layout current (the last layout whose file name matches), else the built-in
// one. Layout files that cannot be read are left out; the picker's tooltip
// names them. False with the error text when the layouts folder cannot be
// listed; the picker then keeps the built-in layout alone. Call it once.
bool vel_layout_picker_populate(VelLayoutPicker* picker);
// The picker's summary, or null for the built-in layout.
VelLayoutSummary* vel_layout_picker_get_current(VelLayoutPicker* picker);
// The layout files the last populate left out.
int vel_layout_picker_get_skipped_count(VelLayoutPicker* picker);
const std::vector<VelLayoutSkippedFile>& vel_layout_picker_get_skipped_files(
    VelLayoutPicker* picker);

// The last summary whose path ends in the file name (compared exactly), or
// null when none does or no name is given.
VelLayoutSummary* vel_layout_picker_find_last_used(const VelLayoutSummaryList& list,
                                                   const std::optional<std::string>& file_name);
// The tooltip that names the left-out files (UTF-8, plain text); empty for none.
std::string vel_layout_picker_make_skipped_tooltip(const std::vector<VelLayoutSkippedFile>& files);
