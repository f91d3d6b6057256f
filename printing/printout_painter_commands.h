// The command runners of the markup: each reads its element's attributes and
// calls the painter, or fails with the error text.
#pragma once

#include <libxml/tree.h>

#include "printing/printout_painter_private.h"

// Dispatches a child node of a command list by its name; "Unknown command."
// for any other name, text and comment nodes included. The painter's own
// commands (clear-floats, clear-keep-with-nexts, on-every-page, page-break)
// are handled by its loop.
bool vel_printout_painter_run_command(PrintoutPainterContext& context, xmlNode* node);

bool vel_printout_painter_blank_line_margin_command_run(PrintoutPainterContext& context,
                                                        xmlNode* element);
bool vel_printout_painter_box_command_run(PrintoutPainterContext& context, xmlNode* element);
bool vel_printout_painter_define_color_command_run(PrintoutPainterContext& context,
                                                   xmlNode* element);
bool vel_printout_painter_define_font_command_run(PrintoutPainterContext& context,
                                                  xmlNode* element);
// Records its own text, with "Layout error.", as the first error and returns
// true; false only when the text cannot be read.
bool vel_printout_painter_error_command_run(PrintoutPainterContext& context, xmlDoc* document,
                                            xmlNode* element);
bool vel_printout_painter_image_command_run(PrintoutPainterContext& context, xmlNode* element);
bool vel_printout_painter_keep_with_next_command_run(PrintoutPainterContext& context,
                                                     xmlNode* element);
bool vel_printout_painter_load_font_file_command_run(PrintoutPainterContext& context,
                                                     xmlNode* element);
bool vel_printout_painter_load_image_file_command_run(PrintoutPainterContext& context,
                                                      xmlNode* element);
bool vel_printout_painter_multi_column_list_command_run(PrintoutPainterContext& context,
                                                        xmlDoc* document, xmlNode* element);
bool vel_printout_painter_page_margins_command_run(PrintoutPainterContext& context,
                                                   xmlNode* element);
bool vel_printout_painter_paragraph_command_run(PrintoutPainterContext& context, xmlDoc* document,
                                                xmlNode* element);
bool vel_printout_painter_squeeze_command_run(PrintoutPainterContext& context, xmlNode* element);
bool vel_printout_painter_table_command_run(PrintoutPainterContext& context, xmlDoc* document,
                                            xmlNode* element);
bool vel_printout_painter_vertical_margin_command_run(PrintoutPainterContext& context,
                                                      xmlNode* element);
bool vel_printout_painter_view_image_command_run(PrintoutPainterContext& context, xmlNode* element);
