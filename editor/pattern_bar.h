// The grid of fill patterns at their three densities that the pattern
// picker opens: column 0 is no fill, column k pattern k; rows are levels.
// It only reports a press through "picked" (number times 4 plus level).
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "editor/editor_context.h"

#define TYPE_PATTERN_BAR (pattern_bar_get_type())
G_DECLARE_FINAL_TYPE(PatternBar, pattern_bar, PATTERN, BAR, GtkWidget)

GtkWidget* pattern_bar_new(EditorContext& context);
// Stores both and redraws; emits nothing.
void pattern_bar_set_active_pattern(PatternBar* bar, int number, int level);

// The value "picked" carries for a press at (x, y), or -1 where a press
// does nothing. `count` is the number of patterns after no fill.
int pattern_bar_value_at(double x, double y, int count);
