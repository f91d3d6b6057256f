// A column of "Move up", "Move down" and an optional remove button that
// reorder or delete the selected row of a list store shown in a tree view.
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#define VEL_TYPE_LIST_CONTROL_PANEL (vel_list_control_panel_get_type())
G_DECLARE_FINAL_TYPE(VelListControlPanel, vel_list_control_panel, VEL, LIST_CONTROL_PANEL, GtkBox)

// Asked before the selected row goes: true lets it go, false keeps it.
using VelListControlPanelRemoveCallback = bool (*)(VelListControlPanel* panel, GtkTreeIter* row,
                                                   gpointer user_data);

// The tree view shows the store; the panel holds references to both.
GtkWidget* vel_list_control_panel_new(GtkListStore* store, GtkTreeView* tree_view);
// Adds the remove button once; later calls do nothing. Without a callback
// the row always goes.
void vel_list_control_panel_pack_remove_button(VelListControlPanel* panel, const char* label,
                                               VelListControlPanelRemoveCallback callback,
                                               gpointer user_data);

// The helper layer's members; the pack form answers to both names.
GtkWidget* vel_gui_create_list_control_panel(GtkListStore* store, GtkTreeView* tree_view);
GtkWidget* g_gui_pack_list_control_panel(GtkWidget* box, GtkListStore* store,
                                         GtkTreeView* tree_view);
GtkWidget* vel_gui_pack_list_control_panel(GtkWidget* box, GtkListStore* store,
                                           GtkTreeView* tree_view);
