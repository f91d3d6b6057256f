/*
 * Builds a horizontal scale from the given range, step and page step, showing whole numbers at its
 * left when show_value is set, starts it at value, requests the given width and applies the
 * library's scale style.
 */
#include "editor/hscale.h"

#include "toolkit/gui.h"

GtkWidget* gui_create_hscale(bool show_value, int width, double minimum, double maximum,
                             double step, double value, double page_step) {
  GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, minimum, maximum, step);
  gtk_range_set_increments(GTK_RANGE(scale), step, page_step);
  gtk_scale_set_digits(GTK_SCALE(scale), 0);
  gtk_scale_set_draw_value(GTK_SCALE(scale), show_value ? TRUE : FALSE);
  gtk_scale_set_value_pos(GTK_SCALE(scale), GTK_POS_LEFT);
  gtk_range_set_value(GTK_RANGE(scale), value);
  gtk_widget_set_size_request(scale, width, -1);
  vel_gui_style_hscale(scale);
  return scale;
}
