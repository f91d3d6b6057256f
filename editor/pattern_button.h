// The button of the pattern picker: it shows the active fill pattern as a
// swatch across the button. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "editor/editor_context.h"

#define TYPE_PATTERN_BUTTON (pattern_button_get_type())
G_DECLARE_FINAL_TYPE(PatternButton, pattern_button, PATTERN, BUTTON, GtkButton)

GtkWidget* pattern_button_new(EditorContext& context);
// Stores both and redraws; emits nothing. A negative number or level shows
// the plain button.
void pattern_button_set_active_pattern(PatternButton* button, int number, int level);

// Where the swatch goes, relative to the button: as wide as the button less
// the inset that the pattern area has at the top and bottom, centred on the
// area, and as high as the area.
GdkRectangle pattern_button_get_swatch_box(const GtkAllocation& button, const GtkAllocation& area);
