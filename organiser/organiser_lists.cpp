#include "organiser/organiser_lists.h"

#include <cstring>
#include <utility>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/interface_text.h"
#include "core/natural_order.h"
#include "core/sticky.h"
#include "toolkit/window_stack.h"

namespace {

GtkTreeIter* row_handle(const void* entry) {
  return static_cast<GtkTreeIter*>(vel_sticky_get(entry, kRowHandleKey));
}

void attach_row_handle(const void* entry, GtkTreeIter iter) {
  vel_sticky_add(entry, kRowHandleKey, gtk_tree_iter_copy(&iter));
}

// Takes the handle off the entry; the caller frees it.
GtkTreeIter* detach_row_handle(const void* entry) {
  GtkTreeIter* handle = row_handle(entry);
  if (handle != nullptr) vel_sticky_remove(entry, handle);
  return handle;
}

void remove_row(GtkListStore* store, const void* entry) {
  GtkTreeIter* handle = detach_row_handle(entry);
  if (handle == nullptr) return;
  if (store != nullptr) gtk_list_store_remove(store, handle);
  gtk_tree_iter_free(handle);
}

void set_sorted_on_ids(GtkListStore* store) {
  GtkTreeSortable* sortable = GTK_TREE_SORTABLE(store);
  gtk_tree_sortable_set_sort_func(sortable, 0, list_store_sort_func, nullptr, nullptr);
  gtk_tree_sortable_set_sort_column_id(sortable, 0, GTK_SORT_ASCENDING);
}

// The announcements go to the lists with the context, or nowhere (null).
void point_workspace_announcements(VelWorkspace& workspace, OrganiserContext* context) {
  const bool on = context != nullptr;
  workspace.added_callback = on ? workspace_entry_added : nullptr;
  workspace.added_callback_data = context;
  workspace.changed_callback = on ? workspace_entry_changed : nullptr;
  workspace.changed_callback_data = context;
  workspace.removed_callback = on ? workspace_entry_removed : nullptr;
  workspace.removed_callback_data = context;
}

void point_archive_announcements(VelArchive& archive, OrganiserContext* context) {
  const bool on = context != nullptr;
  archive.added_callback = on ? archive_entry_added : nullptr;
  archive.added_callback_data = context;
  archive.lock_changed_callback = on ? archive_entry_lock_changed : nullptr;
  archive.lock_changed_callback_data = context;
  archive.removed_callback = on ? archive_entry_removed : nullptr;
  archive.removed_callback_data = context;
}

bool iters_persist(GtkListStore* store) {
  return (gtk_tree_model_get_flags(GTK_TREE_MODEL(store)) & GTK_TREE_MODEL_ITERS_PERSIST) != 0;
}

}  // namespace

int compare_object_ids(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  using Compare = int (*)(const char*, const char*);
  for (Compare compare : {Compare{strnatzerocasecmp}, Compare{strnatcasecmp},
                          Compare{strnatzerocmp}, Compare{strnatcmp}}) {
    int result = compare(a, b);
    if (result != 0) return result;
  }
  return std::strcmp(a, b);
}

gint list_store_sort_func(GtkTreeModel* model, GtkTreeIter* a, GtkTreeIter* b, gpointer) {
  // Read through values: gtk_tree_model_get would copy each text twice.
  GValue value_a = G_VALUE_INIT;
  GValue value_b = G_VALUE_INIT;
  gtk_tree_model_get_value(model, a, 0, &value_a);
  gtk_tree_model_get_value(model, b, 0, &value_b);
  int result = compare_object_ids(g_value_get_string(&value_a), g_value_get_string(&value_b));
  g_value_unset(&value_a);
  g_value_unset(&value_b);
  return result;
}

std::string fold_for_search(std::string_view text_utf8) {
  gchar* folded = g_utf8_casefold(text_utf8.data(), static_cast<gssize>(text_utf8.size()));
  std::string result = folded != nullptr ? folded : "";
  g_free(folded);
  return result;
}

bool archive_filter_matches(std::string_view folded_filter, const char* folded_id) {
  if (folded_filter.empty()) return true;
  if (folded_id == nullptr) return false;
  return std::string_view(folded_id).find(folded_filter) != std::string_view::npos;
}

gboolean archive_filter_func(GtkTreeModel* model, GtkTreeIter* iter, gpointer data) {
  const auto* context = static_cast<const OrganiserContext*>(data);
  if (context->archive_filter_folded.empty()) return TRUE;
  GValue folded_id = G_VALUE_INIT;
  gtk_tree_model_get_value(model, iter, ARCHIVE_COLUMN_FOLDED_ID, &folded_id);
  bool visible =
      archive_filter_matches(context->archive_filter_folded, g_value_get_string(&folded_id));
  g_value_unset(&folded_id);
  return visible;
}

void set_archive_filter_text(OrganiserContext& context, const char* text_utf8) {
  context.archive_filter_folded = fold_for_search(text_utf8 != nullptr ? text_utf8 : "");
  if (context.archive_filter_model != nullptr)
    gtk_tree_model_filter_refilter(GTK_TREE_MODEL_FILTER(context.archive_filter_model));
}

namespace {

void create_archive_filter(OrganiserContext& context) {
  context.archive_filter_model =
      gtk_tree_model_filter_new(GTK_TREE_MODEL(context.archive_list_store), nullptr);
  gtk_tree_model_filter_set_visible_func(GTK_TREE_MODEL_FILTER(context.archive_filter_model),
                                         archive_filter_func, &context, nullptr);
}

}  // namespace

void begin_archive_bulk_change(OrganiserContext& context) {
  if (context.archive_page.list_view != nullptr)
    gtk_tree_view_set_model(GTK_TREE_VIEW(context.archive_page.list_view), nullptr);
  g_clear_object(&context.archive_filter_model);
}

void end_archive_bulk_change(OrganiserContext& context) {
  create_archive_filter(context);
  if (context.archive_page.list_view != nullptr)
    gtk_tree_view_set_model(GTK_TREE_VIEW(context.archive_page.list_view),
                            context.archive_filter_model);
}

bool create_list_stores(OrganiserContext& context) {
  context.workspace_list_store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_POINTER);
  context.archive_list_store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
  set_sorted_on_ids(context.workspace_list_store);
  set_sorted_on_ids(context.archive_list_store);
  create_archive_filter(context);
  return iters_persist(context.workspace_list_store) && iters_persist(context.archive_list_store);
}

void release_list_stores(OrganiserContext& context) {
  g_clear_object(&context.archive_filter_model);
  g_clear_object(&context.archive_list_store);
  g_clear_object(&context.workspace_list_store);
}

void workspace_entry_added(VelWorkspaceObjectFile* entry, void* data) {
  auto* context = static_cast<OrganiserContext*>(data);
  const std::string id = vel_convert_latin1_to_utf8(entry->object_id);
  GtkTreeIter iter;
  gtk_list_store_insert_with_values(context->workspace_list_store, &iter, -1, WORKSPACE_COLUMN_ID,
                                    id.c_str(), WORKSPACE_COLUMN_ENTRY, entry, -1);
  attach_row_handle(entry, iter);
}

void workspace_entry_changed(VelWorkspaceObjectFile* entry, void* data) {
  auto* context = static_cast<OrganiserContext*>(data);
  GtkTreeIter* handle = row_handle(entry);
  if (handle == nullptr) return;
  GtkTreeModel* model = GTK_TREE_MODEL(context->workspace_list_store);
  GtkTreePath* path = gtk_tree_model_get_path(model, handle);
  gtk_tree_model_row_changed(model, path, handle);
  gtk_tree_path_free(path);
}

void workspace_entry_removed(VelWorkspaceObjectFile* entry, void* data) {
  remove_row(static_cast<OrganiserContext*>(data)->workspace_list_store, entry);
}

void connect_workspace_list(OrganiserContext& context) {
  point_workspace_announcements(*context.workspace, &context);
}

void disconnect_workspace_list(OrganiserContext& context) {
  point_workspace_announcements(*context.workspace, nullptr);
}

void release_workspace_row_handles(OrganiserContext& context) {
  for (VelWorkspaceObjectFile* entry : context.workspace->object_files) remove_row(nullptr, entry);
}

void archive_entry_added(VelArchiveEntry* entry, void* data) {
  auto* context = static_cast<OrganiserContext*>(data);
  const std::string id = vel_convert_latin1_to_utf8(entry->object_id);
  const std::string folded = fold_for_search(id);
  GtkTreeIter iter;
  gtk_list_store_insert_with_values(
      context->archive_list_store, &iter, -1, ARCHIVE_COLUMN_ID, id.c_str(), ARCHIVE_COLUMN_ICON,
      entry->locked ? kLockedIconName : nullptr, ARCHIVE_COLUMN_FOLDED_ID, folded.c_str(), -1);
  attach_row_handle(entry, iter);
}

void archive_entry_lock_changed(VelArchiveEntry* entry, void* data) {
  auto* context = static_cast<OrganiserContext*>(data);
  GtkTreeIter* handle = row_handle(entry);
  if (handle == nullptr) return;
  gtk_list_store_set(context->archive_list_store, handle, ARCHIVE_COLUMN_ICON,
                     entry->locked ? kLockedIconName : nullptr, -1);
}

void archive_entry_removed(VelArchiveEntry* entry, void* data) {
  remove_row(static_cast<OrganiserContext*>(data)->archive_list_store, entry);
}

void attach_archive(OrganiserContext& context, std::unique_ptr<VelArchive> archive) {
  context.archive = std::move(archive);
  point_archive_announcements(*context.archive, &context);
}

void close_archive(OrganiserContext& context) {
  if (!context.archive) return;
  VelArchive& a = *context.archive;
  point_archive_announcements(a, nullptr);
  for (VelArchiveEntry* entry : a.entries) remove_row(nullptr, entry);
  vel_archive_close(context.archive.release());
}

bool workspace_entry_is_red(const VelWorkspaceObjectFile& entry) {
  return entry.id_matches == 0;
}

std::string workspace_entry_report_text(const VelSettings* settings,
                                        const VelWorkspaceObjectFile& entry) {
  // A red row's summary is of no use or of another object.
  if (workspace_entry_is_red(entry) || !entry.summary || !entry.summary->latest_report) return {};
  return vel_util_get_report_string(settings, *entry.summary->latest_report);
}

VelWorkspaceObjectFile* workspace_list_get_entry(GtkTreeModel* model, GtkTreeIter* iter) {
  gpointer entry = nullptr;
  gtk_tree_model_get(model, iter, WORKSPACE_COLUMN_ENTRY, &entry, -1);
  return static_cast<VelWorkspaceObjectFile*>(entry);
}

void refresh_current_list(OrganiserContext& context) {
  if (context.current_page == 0) {
    remove_stale_temporary_files(context.workspace->documents_folder_path);
    vel_workspace_refresh(*context.workspace);
  } else if (context.current_page == 1 && context.archive) {
    remove_stale_temporary_files(context.archive->folder_path);
    vel_archive_repair(*context.archive);
    const bool first_fill =
        gtk_tree_model_iter_n_children(GTK_TREE_MODEL(context.archive_list_store), nullptr) == 0;
    if (first_fill) begin_archive_bulk_change(context);
    vel_archive_refresh(*context.archive);
    if (first_fill) end_archive_bulk_change(context);
  } else {
    return;
  }
  context.last_refresh_time = vel_window_stack_get_time();
}

void refresh_current_list_clearing_selection(OrganiserContext& context) {
  GtkTreeSelection* selection =
      gtk_tree_view_get_selection(GTK_TREE_VIEW(context.workspace_page.list_view));
  gtk_tree_selection_unselect_all(selection);
  refresh_current_list(context);
  gtk_tree_selection_unselect_all(selection);
}

void remove_stale_temporary_files(const std::string& folder_path) {
  // Best effort: a folder that cannot be listed is the refresh's to report.
  if (vel_fs_utils_remove_stale_temporary_files(folder_path, kStaleTemporaryFileSeconds) < 0) {
    vel_error_clear();
  }
}

std::vector<std::string> selected_object_ids_utf8(GtkWidget* list_view) {
  std::vector<std::string> ids;
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list_view));
  GtkTreeModel* model = nullptr;
  GList* rows = gtk_tree_selection_get_selected_rows(selection, &model);
  for (GList* row = rows; row != nullptr; row = row->next) {
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath*>(row->data))) continue;
    gchar* id = nullptr;
    // Both lists keep the ID in their first column.
    gtk_tree_model_get(model, &iter, 0, &id, -1);
    if (id != nullptr) ids.emplace_back(id);
    g_free(id);
  }
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return ids;
}

std::vector<std::string> selected_object_ids_latin1(GtkWidget* list_view) {
  std::vector<std::string> ids;
  for (const std::string& id_utf8 : selected_object_ids_utf8(list_view)) {
    std::optional<std::string> id = vel_convert_utf8_to_latin1(id_utf8);
    if (id) ids.push_back(std::move(*id));
  }
  return ids;
}
