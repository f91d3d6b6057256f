// A button that shows a date and lets the user pick another from a calendar
// that drops down at the pointer. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "core/date.h"

struct VelWindowStack;

#define VEL_TYPE_DATE_BUTTON (vel_date_button_get_type())
G_DECLARE_FINAL_TYPE(VelDateButton, vel_date_button, VEL, DATE_BUTTON, GtkButton)

// Shows a copy of the date (not set when null). The window stack and the
// relative window are handed to the calendar's dropdown panel.
GtkWidget* vel_date_button_new(VelWindowStack* window_stack, GtkWindow* relative_window,
                               const VelDate* date);
void vel_date_button_get_date(VelDateButton* button, VelDate* date);

// The helper layer's members.
GtkWidget* vel_gui_create_date_button(VelWindowStack* window_stack, GtkWindow* relative_window,
                                      const VelDate* date);
GtkWidget* vel_gui_pack_date_button(GtkWidget* box, VelWindowStack* window_stack,
                                    GtkWindow* relative_window, const VelDate* date);
