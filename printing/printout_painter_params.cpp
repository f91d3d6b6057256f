/*
 * Both functions free with delete; deleting the parameters also destroys the transformer result
 * they own.
 */
#include "printing/printout_painter_params.h"

void vel_printout_transformer_destroy_result(VelPrintoutTransformerResult* result) {
  delete result;
}

void vel_printing_gui_settings_panel_destroy_painter_params(VelPrintoutPainterParams* params) {
  delete params;
}
