// The drawing panel's colour chooser: a swatch button that opens the
// palette in a dropdown. A pick closes the dropdown and is passed on
// through "picked" (0xRRGGBB); the swatch changes only when the colour is
// set back. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "editor/editor_context.h"

#define TYPE_COLOR_PICKER (color_picker_get_type())
G_DECLARE_FINAL_TYPE(ColorPicker, color_picker, COLOR, PICKER, GtkBin)

// The parent window is the dropdown's relative window.
GtkWidget* color_picker_new(EditorContext& context, GtkWindow* parent_window);
// Stores the colour and passes it to the button; emits nothing.
void color_picker_set_active_color(ColorPicker* picker, int32_t colour);

// For tests: the button, and the open dropdown panel or null.
GtkWidget* color_picker_get_button_for_testing(ColorPicker* picker);
GtkWidget* color_picker_get_dropdown_for_testing(ColorPicker* picker);
