// The bottom row of the modal dialogs, built with the GUI helper layer, and
// the keys every window with that row answers as GTK's own dialogs do:
// Return in an entry made with the layer's activates-default flag reaches the
// confirming button, the window's default; Escape clicks the cancelling
// button, or closes a window without buttons; a chooser's list confirms the
// row it activates.
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "toolkit/gui.h"

// The row packed into the box: the confirming button (the window's default)
// at the left and "Cancel", or the caller's own word for it, at the right.
struct VelGuiOkCancelRow {
  GtkWidget* row;
  GtkWidget* ok;
  GtkWidget* cancel;
};

// Packs the row. Escape in the window the row is (or later comes to be) in
// clicks the cancelling button while that is shown and sensitive, unless the
// widget with the focus took the key for itself.
VelGuiOkCancelRow vel_gui_pack_ok_cancel_row(GtkWidget* box, const char* ok_label = "OK",
                                             const char* cancel_label = "Cancel");

// For a window without the row whose one way out is this button ("Close"):
// Escape clicks it, as for the row's cancelling button.
void vel_gui_click_on_escape(GtkWidget* button);

// For a window without buttons, whose way out is its close button: Escape
// closes it as that button does.
void vel_gui_close_on_escape(GtkWidget* window);

// A chooser's list: activating a row (Return or a double click on it) clicks
// the row's confirming button while that is sensitive.
void vel_gui_ok_cancel_row_confirm_on_row_activation(const VelGuiOkCancelRow& row,
                                                     GtkWidget* tree_view);
