// Bulk printing with the legacy engine: the window that chooses the report
// type, layout, paper, contents and destinations, and the run that has the
// office suite print each file and convert it into the chosen folders.
// GUI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/langstr.h"
#include "core/layout.h"
#include "organiser/organiser_context.h"
#include "printing/legacy_printout_generator.h"
#include "printing/legacy_printout_output.h"

struct LegacyBulkPrintingParameters {
  // The generator's fields; object file, report type, report, the flag and
  // the views are set per file.
  VelLegacyPrintoutGeneratorParams generator;
  std::unique_ptr<VelLegacyLayoutSummary> layout;
  VelLangstr report_type_name;
  // 1 yes, 0 no, 2 when there is contents.
  int text_sheet_mode = 2;
  bool include_views = true;
  std::optional<std::string> printer_name;         // UTF-8
  std::optional<std::string> opendocument_folder;  // UTF-8
  std::optional<std::string> pdf_folder;
  std::optional<std::string> msword_folder;
};

// The legacy "Bulk printing" window over the merged report type names; the
// parameters, or none when it was closed without generating.
std::unique_ptr<LegacyBulkPrintingParameters> run_legacy_bulk_printing_window(
    OrganiserContext& context, const std::vector<VelLangstr>& merged_names);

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
