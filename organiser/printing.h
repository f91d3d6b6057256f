// Printing the selected object files of the workspace or the archive: one
// file through the print window, several in bulk with the current engine (to
// a printer or into one PDF file each) or with the legacy engine. The steps
// that need no window are apart, so that the tests and the test tool run the
// same code. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/langstr.h"
#include "core/object_file.h"
#include "core/progress.h"
#include "core/workspace.h"
#include "organiser/organiser_context.h"
#include "organiser/print_selection.h"
#include "printing/printout_choices.h"
#include "toolkit/printer.h"
#include "toolkit/window_stack.h"

// ---- single printing ----

// Prints the one file through the print window, with the report pickers and
// every display option off; a file without a report to print is reported.
void single_printing_func(OrganiserContext& context, const PrintSourceFile& file);

// The report type and report a single printout starts from: the first report
// type and its latest report; false when there is none to print.
bool find_first_report(const VelObjectFile& file, VelReportType** type, VelReport** report);

// ---- bulk printing, current engine ----

// What the scan found, parallel to the paths: the UTF-8 object ID and the
// PDF file name of each readable file (none for the others), and the merged
// report type names of all readable files.
struct BulkPrintingScan {
  std::vector<std::string> paths;
  std::vector<std::optional<std::string>> object_ids;
  std::vector<std::optional<std::string>> pdf_names;
  std::vector<VelLangstr> merged_names;
};

// Reads each file in order, telling the user of each one that cannot be read;
// "i of N" shows in the busy window, and `progress` answering false stops the
// scan before the next file (the rest then count as unread).
BulkPrintingScan bulk_printing_scan(VelWindowStack* window_stack,
                                    const std::vector<std::string>& paths,
                                    const VelProgress& progress = {});

// The PDF names that equal (ASCII letters without case) the name of an
// earlier file, each once, the one found last first.
std::vector<std::string> find_pdf_name_clashes(
    const std::vector<std::optional<std::string>>& pdf_names);
// The warning the window shows for the clashing names.
std::string make_pdf_clash_warning(const std::vector<std::string>& clashes);

// Where bulk output goes: a printer, or a folder (UTF-8) for PDF files.
struct BulkPrintingTarget {
  const VelPrinter* printer = nullptr;
  std::optional<std::string> pdf_folder;
};

// Prints the chosen report type of every scanned file that had an ID, one
// file after the other, each failure or skip told and the next file taken;
// "Bulk printing finished." at the end. `progress` answering false stops the
// run before the next file and stops the current painting, which then leaves
// no file. The chosen name null is "You have not selected a report type.".
void bulk_print(VelWindowStack* window_stack, VelWorkspace& workspace, const BulkPrintingScan& scan,
                const VelLangstr* chosen_name, const VelPrintoutChoices& choices,
                const BulkPrintingTarget& target, const VelProgress& progress = {});

// The current-engine "Bulk printing" window over the paths; 1 when the user
// asked for the legacy engine, else 0.
int run_bulk_printing_configuration_window(OrganiserContext& context,
                                           const std::vector<std::string>& paths);

// Bulk printing of the selected rows, with either engine.
void bulk_printing(OrganiserContext& context);

// The "clicked" handlers of the two pages' "Print" buttons.
void print_selected_files(OrganiserContext& context);
