// A button with a picture from the built-in resources and an optional label.
// It paints the picture itself, so that the picture dims while the button is
// insensitive or its window is in the background. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#define VEL_TYPE_ICON_BUTTON (vel_icon_button_get_type())
G_DECLARE_FINAL_TYPE(VelIconButton, vel_icon_button, VEL, ICON_BUTTON, GtkButton)

inline constexpr double vel_icon_button_dimmed_alpha = 0.25;

// Label and image may be null; the image is a PNG entry of the resources.
// Without an image that loads, the button shows only its label.
GtkWidget* vel_icon_button_new(const char* label, const char* image_name);

// The helper layer's members. make_default: the button becomes the window's
// default button.
GtkWidget* vel_gui_create_icon_button(const char* label, const char* image_name);
GtkWidget* vel_gui_add_icon_button(GtkWidget* container, const char* label, const char* image_name);
GtkWidget* vel_gui_pack_icon_button(GtkWidget* box, const char* label, const char* image_name,
                                    bool make_default);
GtkWidget* vel_gui_pack_icon_button_in_alignment(GtkWidget* box, bool expand, const char* label,
                                                 const char* image_name, bool make_default,
                                                 float x_align, float y_align, float x_scale,
                                                 float y_scale);
