// Bulk printing with the legacy engine: the run that has the office suite
// print each file and convert it into the folders chosen in the window
// (legacy_bulk_printing_window.h). GUI thread only.
#pragma once

#include <string>

#include "organiser/legacy_bulk_printing_window.h"
#include "organiser/organiser_context.h"
#include "printing/legacy_printout_output.h"

// Prints one file (the number-th of total, for the busy message) with the
// parameters through the temporary document: each failure or skip is told,
// and the outputs stop between them when the busy window's Abort was pressed.
void legacy_bulk_print_one_file(OrganiserContext& context,
                                VelLegacyPrintoutOpenofficeSession& session,
                                const std::string& document_path, const std::string& path,
                                LegacyBulkPrintingParameters& parameters, size_t number,
                                size_t total);

// Steps 4 and 5 of bulk printing: reads the selected files, runs the window
// and prints every file read.
void legacy_bulk_printing(OrganiserContext& context);
