// The legacy engine's "Bulk printing" window: it chooses the report type,
// layout, paper, contents and destinations of the run (legacy_bulk_printing.h).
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
