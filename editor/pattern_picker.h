// The drawing panel's fill pattern chooser: a button showing the active
// pattern that opens the pattern bar in a dropdown. A pick closes the
// dropdown and is passed on through "picked" (number times 4 plus level);
// the picker's own pattern changes only when it is set back. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "editor/editor_context.h"

#define TYPE_PATTERN_PICKER (pattern_picker_get_type())
G_DECLARE_FINAL_TYPE(PatternPicker, pattern_picker, PATTERN, PICKER, GtkBin)

// The parent window is the dropdown's relative window.
GtkWidget* pattern_picker_new(EditorContext& context, GtkWindow* parent_window);
// Stores both and passes them to the button; emits nothing.
void pattern_picker_set_active_pattern(PatternPicker* picker, int number, int level);

// For tests: the button, and the open dropdown panel or null.
GtkWidget* pattern_picker_get_button_for_testing(PatternPicker* picker);
GtkWidget* pattern_picker_get_dropdown_for_testing(PatternPicker* picker);
