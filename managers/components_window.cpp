// The components window: builds the list and the buttons, keeps the list and
// the buttons' sensitivity current, and hands each button to its action.
#include "managers/components_window.h"

#include "core/file_system.h"
#include "core/platform.h"
#include "managers/components_window_private.h"
#include "toolkit/file_dialog.h"
#include "toolkit/gui.h"

namespace {

// Column indices of the list store. kColumnCount sizes the store where it is made in the run
// function.
enum { kTextColumn, kFileNameColumn, kColumnCount };

// Pango markup for the label that is shown when any listed file has no text.
constexpr const char* kIncompatibleFilesMarkup =
    "Some incompatible files found. They are marked with <span color=\"red\">red</span> in the "
    "list:";

// The selected row's file name and item text; false without a selection.
bool get_selected(const ComponentsWindow& w, std::string& file_name,
                  std::optional<std::string>* text = nullptr) {
  // on_destroy nulls list_view, so a handler that runs after the window has gone finds no
  // selection.
  if (w.list_view == nullptr) return false;
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(w.list_view));
  if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return false;
  gchar* item_text = nullptr;
  gchar* name = nullptr;
  // GTK returns new copies of string columns, and they are freed below. The text column holds NULL
  // for an incompatible file.
  gtk_tree_model_get(model, &iter, kTextColumn, &item_text, kFileNameColumn, &name, -1);
  // A row without a file name gives the empty name.
  file_name = name != nullptr ? name : "";
  if (text != nullptr) {
    *text = item_text != nullptr ? std::optional<std::string>(item_text) : std::nullopt;
  }
  g_free(item_text);
  g_free(name);
  return true;
}

void update_buttons(ComponentsWindow& w) {
  std::string file_name;
  const bool selected = get_selected(w, file_name);
  // Save a copy and Delete follow the selection alone.
  vel_gui_set_sensitivity(w.save_copy_button, selected ? 0 : 1);
  vel_gui_set_sensitivity(w.delete_button, selected ? 0 : 1);
  bool editable = selected;
  // Clone and Edit also ask the kind's check, given the file's full path. Without a check, every
  // selected file counts as editable.
  if (selected && w.is_editable_callback != nullptr) {
    editable = w.is_editable_callback(
        vel_fs_utils_create_path_in_folder(w.folder.folder_path, file_name), w.folder.data);
  }
  // These two buttons exist only when the window has an edit callback (see build_window).
  if (w.clone_button != nullptr) vel_gui_set_sensitivity(w.clone_button, editable ? 0 : 1);
  if (w.edit_button != nullptr) vel_gui_set_sensitivity(w.edit_button, editable ? 0 : 1);
}

// Collation, with a row without text taken as the empty text.
gint compare_rows(GtkTreeModel* model, GtkTreeIter* a, GtkTreeIter* b, gpointer) {
  gchar* text_a = nullptr;
  gchar* text_b = nullptr;
  gtk_tree_model_get(model, a, kTextColumn, &text_a, -1);
  gtk_tree_model_get(model, b, kTextColumn, &text_b, -1);
  // Rows without text compare as "". In the ascending sort, incompatible files therefore gather
  // before the rest.
  const gint order =
      g_utf8_collate(text_a != nullptr ? text_a : "", text_b != nullptr ? text_b : "");
  g_free(text_a);
  g_free(text_b);
  return order;
}

// A readable file shows its text; an unreadable one its file name in red.
void render_item(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
                 gpointer) {
  gchar* text = nullptr;
  gchar* file_name = nullptr;
  gtk_tree_model_get(model, iter, kTextColumn, &text, kFileNameColumn, &file_name, -1);
  if (text != nullptr) {
    // Cell renderers are reused from row to row, so the red from an earlier incompatible row must
    // be switched off here.
    g_object_set(cell, "text", text, "foreground-set", FALSE, nullptr);
  } else {
    // Setting a foreground colour also switches it on for this row.
    g_object_set(cell, "text", file_name, "foreground", "Red", nullptr);
  }
  g_free(text);
  g_free(file_name);
}

void on_selection_changed(GtkTreeSelection*, ComponentsWindow* w) {
  // Taking the list apart empties the selection too.
  if (w->window == nullptr || gtk_widget_in_destruction(w->window)) return;
  update_buttons(*w);
  std::string file_name;
  get_selected(*w, file_name);
  // The read-only entry follows the selection. get_selected leaves the name empty when no row is
  // chosen, so the entry is cleared.
  vel_gui_set_entry_text(w->file_name_entry, file_name.c_str());
}

// The window stays while a dialog of one of its actions is open above it.
gboolean on_delete_event(GtkWidget*, GdkEvent*, ComponentsWindow* w) {
  // GDK_EVENT_STOP keeps the window open while the stack reports a dialog of an action above it.
  return vel_window_stack_is_busy(w->window_stack) ? GDK_EVENT_STOP : GDK_EVENT_PROPAGATE;
}

// An action may still be running when the window goes; it then finds no widgets.
void on_destroy(GtkWidget*, ComponentsWindow* w) {
  // The list store is not cleared here. It is owned by the run function and outlives the widgets,
  // so refresh_list can still refill it.
  w->window = nullptr;
  w->incompatible_files_label = nullptr;
  w->list_view = nullptr;
  w->file_name_entry = nullptr;
  w->clone_button = nullptr;
  w->edit_button = nullptr;
  w->save_copy_button = nullptr;
  w->delete_button = nullptr;
}

gboolean clear_selection(gpointer data) {
  auto* view = static_cast<GtkWidget*>(data);
  // The idle callback holds its own reference to the view, taken when the view was mapped and
  // released when the source ends. The view may have been unmapped by now, and then nothing is
  // done.
  if (gtk_widget_get_mapped(view)) {
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)));
  }
  // One run per scheduling.
  return G_SOURCE_REMOVE;
}

// The list again from the folder, and the label and buttons to match.
void refresh_list(ComponentsWindow& w) {
  // The store is rebuilt even when the window has gone. Only the label and buttons below need the
  // widgets.
  gtk_list_store_clear(w.list_store);
  bool incompatible = false;
  for (const ComponentsItem& item : components_list_folder(
           w.folder.folder_path, w.folder.file_type, w.folder.text_callback, w.folder.data, true)) {
    // Appended with -1. The sorted store then places each row by compare_rows. An incompatible
    // file stores a NULL text.
    gtk_list_store_insert_with_values(w.list_store, nullptr, -1, kTextColumn,
                                      item.text ? item.text->c_str() : nullptr, kFileNameColumn,
                                      item.file_name.c_str(), -1);
    if (!item.text) incompatible = true;
  }
  if (w.window == nullptr) return;
  if (incompatible) {
    gtk_widget_show(w.incompatible_files_label);
  } else {
    gtk_widget_hide(w.incompatible_files_label);
    // The window shrinks only when the label has just been hidden and the window is not maximized.
    // Showing the label leaves the size alone.
    vel_gui_resize_window_to_minimum_unless_maximized(w.window);
  }
  update_buttons(w);
}

// Each button's handler reads the selection and runs the dialog its action
// needs, hands the answers to the action, and lists the folder again.
void on_add_from_file(GtkWidget*, ComponentsWindow* w) {
  // The file dialog filters on this one type, hence the count of 1.
  const VelFileType types[] = {w->folder.file_type};
  std::optional<std::string> path = vel_file_dialog_get_file_path_for_reading_(
      w->window_stack, "Select a file to add", nullptr, types, 1);
  // The outcome is not used. The action has already shown any question or error, and every outcome
  // ends in the same refresh.
  if (path) components_add_file(w->window_stack, w->folder, *path);
  refresh_list(*w);
}

void on_add_bundled(GtkWidget*, ComponentsWindow* w) {
  std::optional<std::string> path = vel_components_gui_get_bundled_file_path(
      w->window_stack, *w->workspace, w->folder.folder_name.c_str(), w->folder.file_type,
      w->folder.text_callback, w->folder.data);
  // A bundled file goes through the same add steps as any chosen file: extension, regular-file
  // check, and a question before replacing.
  if (path) components_add_file(w->window_stack, w->folder, *path);
  refresh_list(*w);
}

std::optional<std::string> ask_new_file_path(const ComponentsWindow& w) {
  // Add new and Clone both take a free path in the folder from the same dialog.
  return vel_components_gui_get_new_file_path(w.window_stack, *w.workspace,
                                              w.folder.folder_name.c_str(), w.folder.file_type,
                                              w.folder.text_callback, w.folder.data);
}

void on_add_new(GtkWidget*, ComponentsWindow* w) {
  std::optional<std::string> path = ask_new_file_path(*w);
  // The editor opens on a path where no file exists yet. The refresh after it returns lists the
  // file if the editor saved one.
  if (path && w->edit_callback != nullptr) w->edit_callback(*path, w->folder.data);
  refresh_list(*w);
}

void on_clone(GtkWidget*, ComponentsWindow* w) {
  std::string file_name;
  // With no row selected, the handler returns without refreshing.
  if (!get_selected(*w, file_name)) return;
  std::optional<std::string> path = ask_new_file_path(*w);
  // The clone is only written, not opened in the editor.
  if (path) components_clone_to(w->window_stack, w->folder, file_name, *path);
  refresh_list(*w);
}

void on_edit(GtkWidget*, ComponentsWindow* w) {
  std::string file_name;
  if (!get_selected(*w, file_name)) return;
  const ComponentsResult result = components_check_edit(
      w->window_stack, w->folder, vel_platform_get_install_folder_path(), file_name);
  if (result.outcome == ComponentsOutcome::done && w->edit_callback != nullptr) {
    // The edit callback returns when the editor closes, so the refresh below picks up what was
    // saved.
    w->edit_callback(result.path, w->folder.data);
  }
  refresh_list(*w);
}

void on_save_copy(GtkWidget*, ComponentsWindow* w) {
  std::string file_name;
  if (!get_selected(*w, file_name)) return;
  // The dialog offers the selected file name as the default name of the copy.
  std::optional<std::string> destination = vel_file_dialog_get_file_path_for_writing(
      w->window_stack, file_name.c_str(), w->folder.file_type);
  if (destination) components_save_copy(w->window_stack, w->folder, file_name, *destination);
  refresh_list(*w);
}

void on_delete(GtkWidget*, ComponentsWindow* w) {
  std::string file_name;
  std::optional<std::string> text;
  // The item text is passed along so that the delete question names the component by its text
  // rather than its file name.
  if (!get_selected(*w, file_name, &text)) return;
  components_delete(w->window_stack, w->folder, file_name, text);
  refresh_list(*w);
}

void on_refresh(GtkWidget*, ComponentsWindow* w) {
  refresh_list(*w);
}

GtkWidget* pack_action(GtkWidget* box, const char* label, GCallback handler, ComponentsWindow& w) {
  GtkWidget* button = vel_gui_pack_button(box, label, false);
  // Every handler gets the address of w. w lives in the run function for as long as the window can
  // send signals.
  g_signal_connect(button, "clicked", handler, &w);
  return button;
}

void build_window(ComponentsWindow& w) {
  w.window = vel_gui_create_window(w.title.c_str());
  GtkWidget* box = vel_gui_add_vbox(w.window, true);
  w.incompatible_files_label =
      vel_gui_pack_label_with_markup(box, kIncompatibleFilesMarkup, 0, 0.5);
  // With no_show_all set, showing the whole window leaves the label hidden. Only refresh_list
  // shows it, when an incompatible file is listed.
  gtk_widget_set_no_show_all(w.incompatible_files_label, TRUE);
  gtk_widget_hide(w.incompatible_files_label);

  GtkWidget* row = vel_gui_pack_hbox(box, true, true);
  GtkWidget* left = vel_gui_pack_vbox(row, true, true);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(left, 300, 250, GTK_POLICY_NEVER,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  // The view takes its own reference on the store. The run function drops its reference once the
  // window has gone.
  w.list_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(w.list_store));
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(w.list_view), FALSE);
  GtkTreeViewColumn* column = gtk_tree_view_column_new();
  gtk_tree_view_column_set_title(column, "Item");
  GtkCellRenderer* cell = gtk_cell_renderer_text_new();
  gtk_tree_view_column_pack_start(column, cell, TRUE);
  gtk_tree_view_column_set_cell_data_func(column, cell, render_item, nullptr, nullptr);
  gtk_tree_view_append_column(GTK_TREE_VIEW(w.list_view), column);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(w.list_view));
  // With at most one row selected, get_selected's single-row lookup covers every case.
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
  g_signal_connect(selection, "changed", G_CALLBACK(on_selection_changed), &w);
  gtk_widget_show(w.list_view);
  gtk_container_add(GTK_CONTAINER(scrolled), w.list_view);
  vel_gui_pack_label(left, "File name of selected item:", 0, 0.5);
  w.file_name_entry = vel_gui_pack_entry(left, false, "", false);
  gtk_editable_set_editable(GTK_EDITABLE(w.file_name_entry), FALSE);

  GtkWidget* buttons = vel_gui_pack_vbox(row, false, true);
  pack_action(buttons, "Add from file", G_CALLBACK(on_add_from_file), w);
  // Add bundled is offered only for kinds that ship components in the install folder.
  if (w.shipped_components) {
    pack_action(buttons, "Add bundled", G_CALLBACK(on_add_bundled), w);
  }
  // Without an edit callback the kind is only listed, so there is no Add new, Clone or Edit. Their
  // pointers stay null, and update_buttons checks for that.
  if (w.edit_callback != nullptr) {
    pack_action(buttons, "Add new", G_CALLBACK(on_add_new), w);
    w.clone_button = pack_action(buttons, "Clone", G_CALLBACK(on_clone), w);
    w.edit_button = pack_action(buttons, "Edit", G_CALLBACK(on_edit), w);
  }
  w.save_copy_button = pack_action(buttons, "Save a copy", G_CALLBACK(on_save_copy), w);
  w.delete_button = pack_action(buttons, "Delete", G_CALLBACK(on_delete), w);
  vel_gui_pack_space(buttons, 0, 10);
  GtkWidget* refresh =
      vel_gui_pack_button_in_alignment(buttons, true, "Refresh list", false, 0.5, 1, 1, 0);
  g_signal_connect(refresh, "clicked", G_CALLBACK(on_refresh), &w);
  // delete-event can refuse to close the window while an action's dialog is open. destroy clears
  // the widget pointers for any handler still running.
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete_event), &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(on_destroy), &w);
}

}  // namespace

void components_clear_selection_once_shown(GtkWidget* list_view) {
  // Each time the view is mapped, an idle callback empties the selection. The window therefore
  // opens with no row chosen, and the selection-dependent buttons and the file name entry follow
  // that.
  g_signal_connect(list_view, "map", G_CALLBACK(+[](GtkWidget* view, gpointer) {
                     g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, clear_selection, g_object_ref(view),
                                     g_object_unref);
                   }),
                   nullptr);
}

void vel_components_gui_main_window_run(VelWindowStack* window_stack, VelWorkspace& workspace,
                                        const char* title, const char* folder_name,
                                        VelFileType file_type, bool shipped_components,
                                        VelComponentsTextCallback text_callback,
                                        VelComponentsEditCallback edit_callback,
                                        VelComponentsIsEditableCallback is_editable_callback,
                                        void* data) {
  // Every handler uses the address of this window state. It lives until this function returns,
  // after the window has been run.
  ComponentsWindow w;
  w.window_stack = window_stack;
  w.workspace = &workspace;
  w.title = title;
  w.folder.folder_name = folder_name;
  w.folder.file_type = file_type;
  w.shipped_components = shipped_components;
  w.folder.text_callback = text_callback;
  w.edit_callback = edit_callback;
  w.is_editable_callback = is_editable_callback;
  w.folder.data = data;
  // The component folder is the workspace folder joined with the kind's folder name.
  w.folder.folder_path = vel_fs_utils_create_path_in_folder(workspace.folder_path, folder_name);
  // Two string columns: the item text, which may be NULL, and the file name.
  w.list_store = gtk_list_store_new(kColumnCount, G_TYPE_STRING, G_TYPE_STRING);
  gtk_tree_sortable_set_default_sort_func(GTK_TREE_SORTABLE(w.list_store), compare_rows, nullptr,
                                          nullptr);
  // Choosing the default sort column makes the store keep its rows ordered by compare_rows as
  // refresh_list inserts them.
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(w.list_store),
                                       GTK_TREE_SORTABLE_DEFAULT_SORT_COLUMN_ID,
                                       GTK_SORT_ASCENDING);
  // The widgets must exist before the first listing, which sets the label and the buttons.
  build_window(w);
  refresh_list(w);
  components_clear_selection_once_shown(w.list_view);
  vel_window_stack_run_window(window_stack, w.window, false, w.list_view, nullptr, nullptr);
  // Drops this function's reference to the store, taken when it was made.
  g_object_unref(w.list_store);
}
