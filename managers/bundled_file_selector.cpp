// The selector of the components shipped with the programs ("Add bundled").
#include "core/file_system.h"
#include "core/platform.h"
#include "managers/components_window_private.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/message.h"
#include "toolkit/toolkit_raii.h"

namespace {

// The list shows the display text and keeps each item's full path in a hidden column.
enum { kTextColumn, kPathColumn, kColumnCount };

// This struct lives on the run function's stack. on_ok receives its address as signal data.
// `result` stays empty unless OK is pressed with a row selected.
struct BundledFileSelector {
  VelWindowStack* window_stack = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* list_view = nullptr;
  std::optional<std::string> result;
};

// Without a selection, OK shows an error and leaves the window open. A null path from the model is
// stored as an empty string.
void on_ok(GtkWidget*, BundledFileSelector* s) {
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(s->list_view));
  if (!gtk_tree_selection_get_selected(selection, &model, &iter)) {
    vel_message_show_error(s->window_stack, "None selected.");
    return;
  }
  gchar* path = nullptr;
  gtk_tree_model_get(model, &iter, kPathColumn, &path, -1);
  s->result = path != nullptr ? path : "";
  g_free(path);
  gtk_widget_destroy(s->window);
}

}  // namespace

std::optional<std::string> vel_components_gui_bundled_file_selector_run(
    VelWindowStack* window_stack, const char* folder_name, VelFileType file_type,
    VelComponentsTextCallback text_callback, void* data) {
  // When there is no install folder, no window is shown and the result is nullopt.
  std::optional<std::string> install = vel_platform_get_install_folder_path();
  if (!install) return std::nullopt;
  const std::string folder = vel_fs_utils_create_path_in_folder(*install, folder_name);

  auto store = VelGObjectPtr<GtkListStore>::adopt(
      gtk_list_store_new(kColumnCount, G_TYPE_STRING, G_TYPE_STRING));
  for (const ComponentsItem& item :
       components_list_folder(folder, file_type, text_callback, data, false)) {
    const std::string path = vel_fs_utils_create_path_in_folder(folder, item.file_name);
    // An item without text from the callback is listed by its file name.
    gtk_list_store_insert_with_values(store.get(), nullptr, -1, kTextColumn,
                                      item.text ? item.text->c_str() : item.file_name.c_str(),
                                      kPathColumn, path.c_str(), -1);
  }
  // Items are shown in ascending order of their display text, not in folder order.
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store.get()), kTextColumn,
                                       GTK_SORT_ASCENDING);

  BundledFileSelector s;
  s.window_stack = window_stack;
  s.window = vel_gui_create_window("Select one to add");
  gtk_window_set_position(GTK_WINDOW(s.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(s.window, true);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(box, 300, 250, GTK_POLICY_NEVER,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  s.list_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store.get()));
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(s.list_view), FALSE);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(s.list_view), -1, "Item",
                                              gtk_cell_renderer_text_new(), "text", kTextColumn,
                                              nullptr);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(s.list_view)),
                              GTK_SELECTION_SINGLE);
  gtk_widget_show(s.list_view);
  gtk_container_add(GTK_CONTAINER(scrolled), s.list_view);
  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(box);
  g_signal_connect(buttons.ok, "clicked", G_CALLBACK(on_ok), &s);
  // Cancel destroys the window without touching `result`, so the caller gets nullopt.
  g_signal_connect_swapped(buttons.cancel, "clicked", G_CALLBACK(gtk_widget_destroy), s.window);
  vel_gui_ok_cancel_row_confirm_on_row_activation(buttons, s.list_view);
  // The list takes the focus without a row selected.
  components_clear_selection_once_shown(s.list_view);
  vel_window_stack_run_window(window_stack, s.window, false, s.list_view, nullptr, nullptr);
  return std::move(s.result);
}

// The workspace is ignored, so the bundled folder is always the one listed.
std::optional<std::string> vel_components_gui_get_bundled_file_path(
    VelWindowStack* window_stack, const VelWorkspace&, const char* folder_name,
    VelFileType file_type, VelComponentsTextCallback text_callback, void* data) {
  return vel_components_gui_bundled_file_selector_run(window_stack, folder_name, file_type,
                                                      text_callback, data);
}
