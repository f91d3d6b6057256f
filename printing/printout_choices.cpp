/*
 * Turns the print settings panel's choices into transformer parameters, then into painter
 * parameters. The identifier comes from the choices when one is set, else from the object file by
 * the setting's bits. create_painter_params runs the transformer inside the error guard and wraps
 * its result with the paper, orientation and fixed resolutions.
 */
#include "printing/printout_choices.h"

#include <utility>

#include "core/encoding.h"
#include "core/error.h"

std::optional<std::string> vel_printing_gui_identifier_for_object_file(
    uint32_t identifier_setting, const VelObjectFile& object_file) {
  // The inventory-ID bit wins only when the file has an inventory ID. With both bits set and no
  // inventory ID, the object ID is used.
  if ((identifier_setting & VEL_SETTINGS_IDENTIFIER_INVENTORY_ID) != 0 &&
      !object_file.inventory_ids.empty()) {
    return vel_convert_latin1_to_utf8(object_file.inventory_ids.front());
  }
  if ((identifier_setting & VEL_SETTINGS_IDENTIFIER_OBJECT_ID) != 0) {
    return vel_convert_latin1_to_utf8(object_file.object_id);
  }
  return std::nullopt;
}

VelPrintoutTransformerParams vel_printout_choices_make_transformer_params(
    const VelSettings* settings, const VelPrintoutChoices& choices,
    const VelViewDisplayOptions& display, VelObjectFile* object_file, VelReportType* report_type,
    VelReport* report) {
  VelPrintoutTransformerParams params;
  params.settings = settings;
  params.object_file = object_file;
  params.report_type = report_type;
  params.report = report;
  params.layout = choices.layout;
  params.identifier = choices.identifier;
  // An explicit identifier, even an empty one, is kept; only a missing one is derived, and never
  // without an object file.
  if (!params.identifier.has_value() && object_file != nullptr) {
    params.identifier =
        vel_printing_gui_identifier_for_object_file(choices.identifier_setting, *object_file);
  }
  params.options = choices.options;
  params.display = display;
  return params;
}

std::unique_ptr<VelPrintoutPainterParams> vel_printout_choices_create_painter_params(
    VelWorkspace& workspace, const VelPrintoutChoices& choices,
    const VelViewDisplayOptions& display, VelObjectFile* object_file, VelReportType* report_type,
    VelReport* report, const VelProgress& progress) {
  return vel_error_guard([&]() -> std::unique_ptr<VelPrintoutPainterParams> {
    const VelPrintoutTransformerParams transformer_params =
        vel_printout_choices_make_transformer_params(workspace.settings.get(), choices, display,
                                                     object_file, report_type, report);
    VelPrintoutTransformerResultPtr result =
        vel_printout_transformer_run(transformer_params, progress);
    // A null result keeps the transformer's error text and gives null.
    if (!result) return nullptr;
    auto params = std::make_unique<VelPrintoutPainterParams>();
    params->workspace = &workspace;
    params->paper_index = choices.options.paper_index;
    params->orientation = static_cast<int>(choices.options.orientation);
    // Both resolutions are fixed at 300 whatever the choices say.
    params->horizontal_resolution = 300;
    params->vertical_resolution = 300;
    params->result = std::move(result);
    return params;
  });
}
