// The print settings panel's values, and the one road from them to a painted
// printout's parameters: the print window, the panel's preview and bulk
// printing all go through vel_printout_choices_create_painter_params.
// Main thread only (the transformer's).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/layout.h"
#include "core/object_file.h"
#include "core/printout_options.h"
#include "core/settings.h"
#include "core/view_display_options.h"
#include "core/workspace.h"
#include "printing/printout_painter_params.h"
#include "printing/printout_transformer.h"

struct VelPrintoutChoices {
  // Not owned (the panel's layout picker keeps it); null for the built-in
  // layout.
  const VelLayoutSummary* layout = nullptr;
  // The identifier chosen for one object file (UTF-8). Without it, the
  // generic setting decides for each object file (a VelSettings identifier
  // setting, 0 to 3).
  std::optional<std::string> identifier;
  uint32_t identifier_setting = VEL_SETTINGS_IDENTIFIER_NONE;
  VelPrintoutOptions options;
};

// Bulk printing: with the inventory-ID bit and an inventory ID, the first
// inventory ID; else with the object-ID bit, the object ID; else nullopt.
// UTF-8.
std::optional<std::string> vel_printing_gui_identifier_for_object_file(
    uint32_t identifier_setting, const VelObjectFile& object_file);

// The transformer's parameters for one report of the object file. They point
// at the settings, the object file, the report and the choices' layout, which
// must outlive them.
VelPrintoutTransformerParams vel_printout_choices_make_transformer_params(
    const VelSettings* settings, const VelPrintoutChoices& choices,
    const VelViewDisplayOptions& display, VelObjectFile* object_file, VelReportType* report_type,
    VelReport* report);

// Runs the transformer for one report of the object file and gives the
// painter's parameters, owning its result: paper and orientation from the
// choices, resolutions 300 and 300. Null with the error text.
std::unique_ptr<VelPrintoutPainterParams> vel_printout_choices_create_painter_params(
    VelWorkspace& workspace, const VelPrintoutChoices& choices,
    const VelViewDisplayOptions& display, VelObjectFile* object_file, VelReportType* report_type,
    VelReport* report, const VelProgress& progress = {});
