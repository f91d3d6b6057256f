// The bottom row of the modal dialogs, built with the GUI helper layer.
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

inline VelGuiOkCancelRow vel_gui_pack_ok_cancel_row(GtkWidget* box, const char* ok_label = "OK",
                                                    const char* cancel_label = "Cancel") {
  VelGuiOkCancelRow r;
  r.row = vel_gui_pack_hbox(box, false, true);
  r.ok = vel_gui_pack_button(r.row, ok_label, true);
  r.cancel = vel_gui_create_button(cancel_label);
  gtk_box_pack_end(GTK_BOX(r.row), r.cancel, FALSE, FALSE, 0);
  return r;
}
