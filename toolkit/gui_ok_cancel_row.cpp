#include "toolkit/gui_ok_cancel_row.h"

namespace {

// The button Escape clicks, on the window; the window's handler is connected
// once, whichever button is the current one.
constexpr const char* kEscapeButton = "velmoranth-escape-button";
constexpr const char* kEscapeConnected = "velmoranth-escape-connected";
// Set on a window without buttons that Escape closes.
constexpr const char* kEscapeCloses = "velmoranth-escape-closes";

bool can_click(GtkWidget* button) {
  return button != nullptr && gtk_widget_is_visible(button) && gtk_widget_is_sensitive(button);
}

// Runs after the window's own handling: a focused widget that uses Escape (a
// drag it cancels, a cell it stops editing) keeps it.
gboolean on_window_key_press(GtkWidget* window, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0) return FALSE;
  auto* button = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), kEscapeButton));
  if (can_click(button)) {
    gtk_button_clicked(GTK_BUTTON(button));
    return TRUE;
  }
  if (g_object_get_data(G_OBJECT(window), kEscapeCloses) != nullptr) {
    // As the window manager's close button: the window stack may refuse it.
    gtk_window_close(GTK_WINDOW(window));
    return TRUE;
  }
  return FALSE;
}

void connect_key_press(GtkWidget* window) {
  if (g_object_get_data(G_OBJECT(window), kEscapeConnected) != nullptr) return;
  g_object_set_data(G_OBJECT(window), kEscapeConnected, GINT_TO_POINTER(1));
  g_signal_connect_after(window, "key-press-event", G_CALLBACK(on_window_key_press), nullptr);
}

void attach_to_window(GtkWidget* button) {
  GtkWidget* window = gtk_widget_get_toplevel(button);
  if (!GTK_IS_WINDOW(window)) return;
  if (g_object_get_data(G_OBJECT(window), kEscapeButton) == button) return;
  // The window keeps the button until it goes itself, so that the handler
  // never reads a freed one.
  g_object_set_data_full(G_OBJECT(window), kEscapeButton, g_object_ref(button), g_object_unref);
  connect_key_press(window);
}

void on_hierarchy_changed(GtkWidget* button, GtkWidget*, gpointer) {
  attach_to_window(button);
}

void on_row_activated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, gpointer ok) {
  if (can_click(GTK_WIDGET(ok))) gtk_button_clicked(GTK_BUTTON(ok));
}

}  // namespace

void vel_gui_click_on_escape(GtkWidget* button) {
  // The button may be packed before its box is in the window.
  g_signal_connect(button, "hierarchy-changed", G_CALLBACK(on_hierarchy_changed), nullptr);
  attach_to_window(button);
}

void vel_gui_close_on_escape(GtkWidget* window) {
  g_object_set_data(G_OBJECT(window), kEscapeCloses, GINT_TO_POINTER(1));
  connect_key_press(window);
}

VelGuiOkCancelRow vel_gui_pack_ok_cancel_row(GtkWidget* box, const char* ok_label,
                                             const char* cancel_label) {
  VelGuiOkCancelRow r;
  r.row = vel_gui_pack_hbox(box, false, true);
  r.ok = vel_gui_pack_button(r.row, ok_label, true);
  r.cancel = vel_gui_create_button(cancel_label);
  gtk_box_pack_end(GTK_BOX(r.row), r.cancel, FALSE, FALSE, 0);
  vel_gui_click_on_escape(r.cancel);
  return r;
}

void vel_gui_ok_cancel_row_confirm_on_row_activation(const VelGuiOkCancelRow& row,
                                                     GtkWidget* tree_view) {
  g_signal_connect_object(tree_view, "row-activated", G_CALLBACK(on_row_activated), row.ok,
                          GConnectFlags(0));
}
