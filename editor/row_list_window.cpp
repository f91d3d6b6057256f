/*
 * Builds and runs the list dialogs that RowListWindow describes. The build function makes the
 * window, the list store, the tree and the button column; buttons are added next and rows are
 * loaded from texts. Running connects OK and shows the window. The selection handler keeps a
 * pointer to the RowListWindow, so that record must stay at one address while the window lives.
 * Buttons that need a row are set insensitive whenever row_list_window_get_selected reports -1.
 */
#include "editor/row_list_window.h"

#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"

namespace {

void on_selection_changed(GtkTreeSelection*, gpointer data) {
  auto* w = static_cast<RowListWindow*>(data);
  // This selected-to-state mapping is the same one row_list_window_add_button uses, applied here
  // to every row button.
  const int state = row_list_window_get_selected(*w) >= 0 ? 0 : 1;
  for (GtkWidget* button : w->row_buttons) vel_gui_set_sensitivity(button, state);
}

void on_cancel(GtkButton*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace

void row_list_window_build(RowListWindow& w, const char* title, const char* frame_label,
                           const char* column_title, bool headers_visible) {
  w.store = VelGObjectPtr<GtkListStore>::adopt(gtk_list_store_new(1, G_TYPE_STRING));
  w.window = vel_gui_create_window(title);
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(w.window, true);
  GtkWidget* frame_box = vel_gui_pack_hbox_in_frame(box, true, frame_label, true);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(frame_box, 300, 200, GTK_POLICY_NEVER,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  w.tree = vel_gui_add_tree_view(scrolled, headers_visible, false, false);
  gtk_tree_view_set_model(GTK_TREE_VIEW(w.tree), GTK_TREE_MODEL(w.store.get()));
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(w.tree), -1, column_title,
                                              gtk_cell_renderer_text_new(), "text", 0, nullptr);
  w.buttons = vel_gui_pack_vbox(frame_box, false, true);
  // The handler gets &w, so it sees buttons added to w.row_buttons after this connection.
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(w.tree)), "changed",
                   G_CALLBACK(on_selection_changed), &w);

  const VelGuiOkCancelRow row = vel_gui_pack_ok_cancel_row(box);
  w.ok = row.ok;
  GtkWidget* cancel = row.cancel;
  // Cancel only destroys the window; OK receives its handler later, in row_list_window_run.
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), w.window);
}

GtkWidget* row_list_window_add_button(RowListWindow& w, const char* label, bool needs_row,
                                      GCallback clicked, gpointer data) {
  GtkWidget* button = vel_gui_pack_button(w.buttons, label, false);
  g_signal_connect(button, "clicked", clicked, data);
  if (needs_row) {
    w.row_buttons.push_back(button);
    // The initial state is set here, since no selection change may follow.
    vel_gui_set_sensitivity(button, row_list_window_get_selected(w) >= 0 ? 0 : 1);
  }
  return button;
}

int row_list_window_get_selected(const RowListWindow& w) {
  GtkTreeIter iter;
  GtkTreeModel* model = nullptr;
  // No selected row gives -1.
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(w.tree)), &model,
                                       &iter))
    return -1;
  GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
  // The list is flat, so the path's first index is the row number.
  const int index = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  return index;
}

void row_list_window_set_rows(RowListWindow& w, const std::vector<std::string>& rows, int select) {
  gtk_list_store_clear(w.store.get());
  GtkTreeIter iter;
  // A `select` outside 0 to rows.size() - 1 matches no row and leaves nothing selected.
  for (size_t i = 0; i < rows.size(); ++i) {
    gtk_list_store_append(w.store.get(), &iter);
    gtk_list_store_set(w.store.get(), &iter, 0, rows[i].c_str(), -1);
    if (static_cast<int>(i) == select) {
      gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(w.tree)), &iter);
    }
  }
}

void row_list_window_run(RowListWindow& w, VelWindowStack* window_stack, GCallback ok_clicked,
                         gpointer data) {
  // Each dialog supplies its own OK handler here, and that handler must destroy the window to end
  // the run.
  g_signal_connect(w.ok, "clicked", ok_clicked, data);
  // The list would take the focus on showing and select its first row.
  gtk_widget_grab_focus(w.ok);
  vel_window_stack_run_window(window_stack, w.window, false, w.ok, nullptr, nullptr);
}
