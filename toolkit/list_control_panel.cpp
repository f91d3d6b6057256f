/*
 * Buttons that reorder or delete the selected row of a list store shown in a tree view.
 * Construction refs the store, the tree view and its selection, packs "Move up" and "Move down",
 * and connects them and the selection's "changed" signal. The remove button is added later, and
 * only once. Every click and selection change ends in update_buttons, which enables a button only
 * when its action can apply to the current row. Destroy disconnects the handlers and drops the
 * refs; the null selection it leaves makes get_selected report nothing and pack_remove_button
 * return early.
 */
#include "toolkit/list_control_panel.h"

#include "toolkit/gtk_deprecated.h"
#include "toolkit/gui.h"

// Handler ids are kept so destroy can disconnect them; remove_button, its callback and user data
// stay null until pack_remove_button.
struct _VelListControlPanel {
  GtkBox parent_instance;  // a legacy vertical box
  GtkListStore* store;
  GtkTreeView* tree_view;
  GtkTreeSelection* selection;
  GtkWidget* move_up_button;
  GtkWidget* move_down_button;
  GtkWidget* remove_button;
  VelListControlPanelRemoveCallback remove_callback;
  gpointer remove_user_data;
  gulong selection_changed_handler;
  gulong move_up_handler;
  gulong move_down_handler;
  gulong remove_handler;
};

G_DEFINE_TYPE(VelListControlPanel, vel_list_control_panel, vel_gtk_vbox_get_type())

namespace {

// True only when the selection exists, still has its view, and a row is selected; `iter` is
// meaningful only then.
bool get_selected(VelListControlPanel* panel, GtkTreeIter* iter) {
  // The tree view lets its selection go when it is destroyed first.
  return panel->selection != nullptr && gtk_tree_selection_get_tree_view(panel->selection) &&
         gtk_tree_selection_get_selected(panel->selection, nullptr, iter);
}

// Works on copies of the iterator because iter_previous and iter_next change their argument, and
// invalidate it when they fail. With three rows and the first selected, Move up is off and Move
// down is on; with nothing selected, all buttons are off.
void update_buttons(VelListControlPanel* panel) {
  GtkTreeIter iter;
  bool selected = get_selected(panel, &iter);
  bool has_previous = false;
  bool has_next = false;
  if (selected) {
    GtkTreeModel* model = GTK_TREE_MODEL(panel->store);
    GtkTreeIter other = iter;
    has_previous = gtk_tree_model_iter_previous(model, &other);
    other = iter;
    has_next = gtk_tree_model_iter_next(model, &other);
  }
  gtk_widget_set_sensitive(panel->move_up_button, has_previous);
  gtk_widget_set_sensitive(panel->move_down_button, has_next);
  if (panel->remove_button != nullptr) gtk_widget_set_sensitive(panel->remove_button, selected);
}

void on_selection_changed(GtkTreeSelection*, gpointer data) {
  update_buttons(VEL_LIST_CONTROL_PANEL(data));
}

// The selection follows the row, so nothing else needs telling.
void move(VelListControlPanel* panel, bool up) {
  GtkTreeIter iter;
  if (!get_selected(panel, &iter)) return;
  GtkTreeIter other = iter;
  GtkTreeModel* model = GTK_TREE_MODEL(panel->store);
  // At either end of the list the move is a no-op.
  if (!(up ? gtk_tree_model_iter_previous(model, &other) : gtk_tree_model_iter_next(model, &other)))
    return;
  gtk_list_store_swap(panel->store, &iter, &other);
  // The moved row's neighbours changed, so the buttons are recomputed here; for example, moving
  // the second row up disables Move up.
  update_buttons(panel);
}

void on_move_up(GtkButton*, gpointer data) {
  move(VEL_LIST_CONTROL_PANEL(data), true);
}

void on_move_down(GtkButton*, gpointer data) {
  move(VEL_LIST_CONTROL_PANEL(data), false);
}

void on_remove(GtkButton*, gpointer data) {
  VelListControlPanel* panel = VEL_LIST_CONTROL_PANEL(data);
  GtkTreeIter iter;
  if (!get_selected(panel, &iter)) return;
  // The callback sees the row while it still exists; false leaves the store untouched.
  if (panel->remove_callback != nullptr &&
      !panel->remove_callback(panel, &iter, panel->remove_user_data))
    return;
  gtk_list_store_remove(panel->store, &iter);
  update_buttons(panel);
}

void destroy(GtkWidget* widget) {
  VelListControlPanel* panel = VEL_LIST_CONTROL_PANEL(widget);
  // A second destroy finds the selection null and skips this block. The handlers go before the
  // refs are dropped and before chaining up, so no click or selection change reaches a half-torn
  // panel.
  if (panel->selection != nullptr) {
    g_signal_handler_disconnect(panel->selection, panel->selection_changed_handler);
    g_signal_handler_disconnect(panel->move_up_button, panel->move_up_handler);
    g_signal_handler_disconnect(panel->move_down_button, panel->move_down_handler);
    if (panel->remove_button != nullptr)
      g_signal_handler_disconnect(panel->remove_button, panel->remove_handler);
    g_clear_object(&panel->selection);
    g_clear_object(&panel->tree_view);
    g_clear_object(&panel->store);
  }
  GTK_WIDGET_CLASS(vel_list_control_panel_parent_class)->destroy(widget);
}

}  // namespace

static void vel_list_control_panel_init(VelListControlPanel*) {}

static void vel_list_control_panel_class_init(VelListControlPanelClass* klass) {
  GTK_WIDGET_CLASS(klass)->destroy = destroy;
}

GtkWidget* vel_list_control_panel_new(GtkListStore* store, GtkTreeView* tree_view) {
  auto* panel = static_cast<VelListControlPanel*>(
      g_object_new(VEL_TYPE_LIST_CONTROL_PANEL, "spacing", vel_gui_get_default_margin(), nullptr));
  GtkWidget* box = GTK_WIDGET(panel);
  panel->store = GTK_LIST_STORE(g_object_ref(store));
  panel->tree_view = GTK_TREE_VIEW(g_object_ref(tree_view));
  panel->selection = GTK_TREE_SELECTION(g_object_ref(gtk_tree_view_get_selection(tree_view)));
  panel->move_up_button = vel_gui_pack_button(box, "Move up", false);
  panel->move_down_button = vel_gui_pack_button(box, "Move down", false);
  panel->selection_changed_handler =
      g_signal_connect(panel->selection, "changed", G_CALLBACK(on_selection_changed), panel);
  panel->move_up_handler =
      g_signal_connect(panel->move_up_button, "clicked", G_CALLBACK(on_move_up), panel);
  panel->move_down_handler =
      g_signal_connect(panel->move_down_button, "clicked", G_CALLBACK(on_move_down), panel);
  // The tree view may already have a selected row, so the first state is computed rather than
  // assumed.
  update_buttons(panel);
  return box;
}

void vel_list_control_panel_pack_remove_button(VelListControlPanel* panel, const char* label,
                                               VelListControlPanelRemoveCallback callback,
                                               gpointer user_data) {
  // Also refuses after destroy, when the selection is null.
  if (panel->remove_button != nullptr || panel->selection == nullptr) return;
  panel->remove_callback = callback;
  panel->remove_user_data = user_data;
  panel->remove_button = vel_gui_pack_button(GTK_WIDGET(panel), label, false);
  panel->remove_handler =
      g_signal_connect(panel->remove_button, "clicked", G_CALLBACK(on_remove), panel);
  update_buttons(panel);
}

GtkWidget* vel_gui_create_list_control_panel(GtkListStore* store, GtkTreeView* tree_view) {
  GtkWidget* panel = vel_list_control_panel_new(store, tree_view);
  gtk_widget_show(panel);
  return panel;
}

// Packs at natural size, neither expanding nor filling.
GtkWidget* g_gui_pack_list_control_panel(GtkWidget* box, GtkListStore* store,
                                         GtkTreeView* tree_view) {
  GtkWidget* panel = vel_gui_create_list_control_panel(store, tree_view);
  gtk_box_pack_start(GTK_BOX(box), panel, FALSE, FALSE, 0);
  return panel;
}

// Same as g_gui_pack_list_control_panel, under the vel_ prefix.
GtkWidget* vel_gui_pack_list_control_panel(GtkWidget* box, GtkListStore* store,
                                           GtkTreeView* tree_view) {
  return g_gui_pack_list_control_panel(box, store, tree_view);
}
