// What the content drawing files share: showing text on the current sheet and
// breaking the page from inside content that flows on.
#pragma once

#include <pango/pango.h>

#include "printing/printout_painter_private.h"
#include "printing/printout_painter_text.h"

// Shows a placed line on the current sheet and its ink recorder, merges its
// logical rectangle and logs it.
void printout_painter_show_line(PrintoutPainterContext& context, const VelPainterPlacedLine& line);

// Shows a whole layout with its top left at (x, y), the same way.
void printout_painter_show_layout(PrintoutPainterContext& context, PangoLayout* layout, double x,
                                  double y);

// Breaks the page for content that goes on. True when a new page began;
// false when the break was ignored (every-page content, a scratch sheet),
// where content then runs past the bottom instead of waiting for a page that
// never comes. `stop` is set when the run must end (an abort, a cairo error).
bool printout_painter_break_page_for_content(PrintoutPainterContext& context, bool& stop);

// Draws a paragraph piece into the box on the current sheet.
VelPainterParagraphPiece printout_painter_draw_paragraph_piece(PrintoutPainterContext& context,
                                                               VelPainterParagraph& paragraph,
                                                               VelPainterBox& box,
                                                               const double* stop_y = nullptr);
