// The two text pages the view canvas shows besides the picture: a view's
// summary sheet (its name, comment, printout settings, close-ups and marks as
// tables) and the report's text sheet page headed by the object's basic
// data. Both paint a white page `width` pixels wide from the top `scroll_y`
// down, store the hit rectangles the canvas turns into selections when the
// state asks for them, and return the content height plus `scroll_y`.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/object_file.h"
#include "core/remark.h"
#include "editor/editor_context.h"
#include "editor/view_painter.h"

int view_painter_draw_view_summary(EditorContext& context, GtkWidget* widget, cairo_t* cr,
                                   PainterState& state, int scroll_y, int width);
int view_painter_draw_text_sheet(EditorContext& context, GtkWidget* widget, cairo_t* cr,
                                 PainterState& state, int scroll_y, int width);

// The summary's Erased cell of a mark listed for the report: "No" for its
// own marks, else the date of the report that erased it, "Yes" without one.
std::string get_erased_text(const VelReport& report, const VelMark* mark, bool inherited);
// The codes of all remark tags, each once, in natural code order, joined by
// ", " (Latin-1).
std::string get_remark_codes_string(const VelMarkAppearance& appearance);
