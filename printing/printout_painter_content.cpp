// Placeholders until the content drawing lands: every drawing command fails.
#include "core/error.h"
#include "printing/printout_painter_private.h"

namespace {

bool not_built(const char* what) {
  vel_error_set_utf8_printf("Drawing of %s is not built.", what);
  return false;
}

}  // namespace

bool vel_printout_painter_draw_paragraph_full_width_across_pages(PrintoutPainterContext&,
                                                                 const PangoFontDescription&,
                                                                 VelPrintoutPainterTypeAlignment,
                                                                 cairo_pattern_t*,
                                                                 const std::string&) {
  return not_built("paragraphs");
}

bool vel_printout_painter_draw_multi_column_list(PrintoutPainterContext&,
                                                 const PangoFontDescription&, cairo_pattern_t*,
                                                 const std::vector<std::string>&) {
  return not_built("lists");
}

bool vel_printout_painter_draw_table(PrintoutPainterContext&, const VelPrintoutPainterTable&) {
  return not_built("tables");
}

bool vel_printout_painter_draw_image(PrintoutPainterContext&, const VelGfxImage&,
                                     VelPrintoutPainterAlignment, double, double, double, double) {
  return not_built("images");
}

bool vel_printout_painter_draw_box(PrintoutPainterContext&, bool, VelPrintoutPainterHorizontalTrim,
                                   VelPrintoutPainterAlignment, xmlNode*, double, double) {
  return not_built("boxes");
}

bool vel_printout_painter_draw_view_image(PrintoutPainterContext&, const std::string&) {
  return not_built("view images");
}
