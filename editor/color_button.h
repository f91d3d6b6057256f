// The colour picker's button: it shows the active colour as a swatch.
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#define TYPE_COLOR_BUTTON (color_button_get_type())
G_DECLARE_FINAL_TYPE(ColorButton, color_button, COLOR, BUTTON, GtkButton)

GtkWidget* color_button_new();
// Stores and redraws; a negative colour shows the plain button.
void color_button_set_active_color(ColorButton* button, int32_t colour);
