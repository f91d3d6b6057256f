// The line type chooser: solid and dashed, and where a tool allows it a
// cell for no line first; a press reports the line type through "picked".
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "editor/editor_context.h"

#define TYPE_LINE_TYPE_BAR (line_type_bar_get_type())
G_DECLARE_FINAL_TYPE(LineTypeBar, line_type_bar, LINE, TYPE_BAR, GtkWidget)

// The orientation is fixed at creation; there is no no-line cell at first.
GtkWidget* line_type_bar_new(EditorContext& context, bool vertical);
// Stores and redraws; emits nothing.
void line_type_bar_set_active_line_type(LineTypeBar* bar, int line_type);
// Resizes only when the flag changes.
void line_type_bar_set_has_line_type_none_choice(LineTypeBar* bar, bool flag);

// The line type for a press at `along` pixels along the bar, or -1.
int line_type_bar_line_type_at(double along, bool has_none_cell);
