// The Editor's horizontal scales: a fixed width, whole values, and the value
// drawn at the left, where the knob never covers it. GUI thread only.
#pragma once

#include <gtk/gtk.h>

// A scale over minimum ... maximum with the step and page step as its
// increments, starting at the value, the width requested and the library's
// scale style. Show value draws the value beside the trough.
GtkWidget* gui_create_hscale(bool show_value, int width, double minimum, double maximum,
                             double step, double value, double page_step);
