// The only doorway to GTK 3 and librsvg calls that are deprecated but still
// needed: the legacy containers whose packing every window relies on, the
// modify colours, the alternative button order and librsvg's size and render
// calls. Deprecation warnings are off in the matching .cpp file alone, so a new
// deprecated call anywhere else fails the build.
#pragma once

#include <gtk/gtk.h>
#include <librsvg/rsvg.h>

// Legacy boxes: unlike GtkBox, a child added with gtk_container_add expands.
GtkWidget* vel_gtk_hbox_new(gboolean homogeneous, int spacing);
GtkWidget* vel_gtk_vbox_new(gboolean homogeneous, int spacing);

GtkWidget* vel_gtk_alignment_new(float x_align, float y_align, float x_scale, float y_scale);

GtkWidget* vel_gtk_table_new(unsigned rows, unsigned columns, gboolean homogeneous);
void vel_gtk_table_attach(GtkWidget* table, GtkWidget* child, unsigned left, unsigned right,
                          unsigned top, unsigned bottom, GtkAttachOptions x_options,
                          GtkAttachOptions y_options);
void vel_gtk_table_set_spacings(GtkWidget* table, unsigned spacing);

// The colour for one widget state, the GdkColor way (16-bit channels).
void vel_gtk_widget_modify_bg(GtkWidget* widget, GtkStateType state, const GdkColor* colour);
void vel_gtk_widget_modify_fg(GtkWidget* widget, GtkStateType state, const GdkColor* colour);

// The order of the dialog's buttons where the desktop asks for the alternative
// order; the list of responses ends with -1.
void vel_gtk_dialog_set_alternative_button_order(GtkDialog* dialog, const int* responses);
GtkWidget* vel_gtk_dialog_get_action_area(GtkDialog* dialog);
// A stock button ("gtk-close": "_Close" with its icon), or null when the text
// names no stock item.
GtkWidget* vel_gtk_stock_button_new(const char* stock_id);

// The parent type for classes derived from the legacy vertical box.
GType vel_gtk_vbox_get_type();

// The SVG's size record: width and height in pixels at the handle's dpi, and
// its em and ex.
void vel_rsvg_handle_get_dimensions(RsvgHandle* handle, RsvgDimensionData* dimensions);
// Draws the whole SVG at the context's current transformation; false on failure.
gboolean vel_rsvg_handle_render_cairo(RsvgHandle* handle, cairo_t* cr);
