/*
 * Thin functions that forward to GTK 3 and librsvg calls that are deprecated. Each passes its
 * arguments through unchanged, except the table attach, which adds zero padding; the dialog order,
 * which counts its responses; and the stock button, which looks the id up first.
 */
#include "toolkit/gtk_deprecated.h"

// This file exists to call deprecated API; everything else must not.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

GtkWidget* vel_gtk_hbox_new(gboolean homogeneous, int spacing) {
  return gtk_hbox_new(homogeneous, spacing);
}

GtkWidget* vel_gtk_vbox_new(gboolean homogeneous, int spacing) {
  return gtk_vbox_new(homogeneous, spacing);
}

GtkWidget* vel_gtk_alignment_new(float x_align, float y_align, float x_scale, float y_scale) {
  return gtk_alignment_new(x_align, y_align, x_scale, y_scale);
}

GtkWidget* vel_gtk_table_new(unsigned rows, unsigned columns, gboolean homogeneous) {
  return gtk_table_new(rows, columns, homogeneous);
}

void vel_gtk_table_attach(GtkWidget* table, GtkWidget* child, unsigned left, unsigned right,
                          unsigned top, unsigned bottom, GtkAttachOptions x_options,
                          GtkAttachOptions y_options) {
  // Passes an extra padding of 0 on both axes, so gaps between cells come only from the table's
  // row and column spacings.
  gtk_table_attach(GTK_TABLE(table), child, left, right, top, bottom, x_options, y_options, 0, 0);
}

void vel_gtk_table_set_spacings(GtkWidget* table, unsigned spacing) {
  // Rows and columns always get the same spacing.
  gtk_table_set_row_spacings(GTK_TABLE(table), spacing);
  gtk_table_set_col_spacings(GTK_TABLE(table), spacing);
}

void vel_gtk_widget_modify_bg(GtkWidget* widget, GtkStateType state, const GdkColor* colour) {
  gtk_widget_modify_bg(widget, state, colour);
}

void vel_gtk_widget_modify_fg(GtkWidget* widget, GtkStateType state, const GdkColor* colour) {
  gtk_widget_modify_fg(widget, state, colour);
}

void vel_gtk_dialog_set_alternative_button_order(GtkDialog* dialog, const int* responses) {
  // Counts the responses before the -1 terminator, which is not passed on. A list holding only -1
  // gives a count of 0.
  int count = 0;
  while (responses[count] != -1) ++count;
  // The GTK call's signature takes a non-const array, so the constness is cast away here.
  gtk_dialog_set_alternative_button_order_from_array(dialog, count, const_cast<int*>(responses));
}

GtkWidget* vel_gtk_dialog_get_action_area(GtkDialog* dialog) {
  return gtk_dialog_get_action_area(dialog);
}

GtkWidget* vel_gtk_stock_button_new(const char* stock_id) {
  GtkStockItem item;
  // GTK would treat an unknown id as a mnemonic label and still make a button, so the id is looked
  // up first. An unknown or null id returns null instead.
  if (stock_id == nullptr || !gtk_stock_lookup(stock_id, &item)) return nullptr;
  return gtk_button_new_from_stock(stock_id);
}

GType vel_gtk_vbox_get_type() {
  return gtk_vbox_get_type();
}

void vel_rsvg_handle_get_dimensions(RsvgHandle* handle, RsvgDimensionData* dimensions) {
  rsvg_handle_get_dimensions(handle, dimensions);
}

gboolean vel_rsvg_handle_render_cairo(RsvgHandle* handle, cairo_t* cr) {
  return rsvg_handle_render_cairo(handle, cr);
}
