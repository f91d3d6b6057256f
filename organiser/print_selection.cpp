/*
 * Gathers what printing starts from: the selected rows of the chosen list, each turned into an
 * ISO-8859-1 ID with its file path and a presence flag. Helpers then check that a file is still
 * there, merge report type names across files, and pick each file's report type and report for a
 * merged name. Rows are read through list_row_id, so the store and the archive's filter both work.
 * The checks and lookups run later, file by file, on the returned list.
 */
#include "organiser/print_selection.h"

#include <gtk/gtk.h>

#include <optional>
#include <utility>

#include "core/archive.h"
#include "core/encoding.h"
#include "core/error.h"
#include "core/object_file_reader.h"
#include "organiser/organiser_lists.h"
#include "toolkit/message.h"

std::unique_ptr<VelObjectFile> read_object_file_structure(const std::string& path) {
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read_without_image_data(path);
  if (!file) vel_error_make_more_informative_if_out_of_memory();
  return file;
}

GtkTreeView* print_source_list(OrganiserContext& context) {
  // A print_source of 1 picks the archive page; any other value picks the workspace's.
  GtkWidget* view =
      context.print_source == 1 ? context.archive_page.list_view : context.workspace_page.list_view;
  return view != nullptr ? GTK_TREE_VIEW(view) : nullptr;
}

std::vector<PrintSourceFile> selected_print_source_files(OrganiserContext& context) {
  std::vector<PrintSourceFile> files;
  GtkTreeView* list = print_source_list(context);
  if (list == nullptr) return files;
  GtkTreeModel* model = nullptr;
  // The paths come with the model the view shows, which for the archive may be its filter.
  GList* rows = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(list), &model);
  for (GList* row = rows; row != nullptr; row = row->next) {
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath*>(row->data))) continue;
    const char* id_utf8 = list_row_id(model, &iter);
    // A row without a key, or an ID with no ISO-8859-1 form, is dropped, since paths and statuses
    // are looked up by that form.
    std::optional<std::string> id =
        id_utf8 != nullptr ? vel_convert_utf8_to_latin1(id_utf8) : std::nullopt;
    if (!id) continue;
    PrintSourceFile file;
    if (context.print_source == 1) {
      // While no archive is open, its rows are skipped rather than given empty paths.
      if (!context.archive) continue;
      file.path = vel_archive_create_object_file_path(*context.archive, *id);
      file.present = (vel_archive_get_object_file_status(*context.archive, *id) &
                      VEL_ARCHIVE_STATUS_PRESENT) != 0;
    } else {
      // An ID without a workspace path keeps an empty path, which check_print_source_file then
      // reports as missing.
      file.path = vel_workspace_create_object_file_path(*context.workspace, *id).value_or("");
      // Any nonzero status counts as present here, whereas the archive needs its PRESENT bit.
      file.present = vel_workspace_get_object_file_status(*context.workspace, *id) != 0;
    }
    file.object_id = std::move(*id);
    files.push_back(std::move(file));
  }
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return files;
}

const char* print_source_where(const OrganiserContext& context) {
  return context.print_source == 1 ? "the archive" : "your workspace";
}

bool check_print_source_file(const OrganiserContext& context, const PrintSourceFile& file) {
  // Both the flag and a non-empty path are needed; otherwise the error names the ID, converted
  // back to UTF-8.
  if (file.present && !file.path.empty()) return true;
  vel_message_show_error_utf8_printf(
      context.window_stack,
      "The object file for %s is no longer in %s. Perhaps someone has removed it?",
      vel_convert_latin1_to_utf8(file.object_id).c_str(), print_source_where(context));
  return false;
}

void bulk_printing_utils_merge_report_type_name(std::vector<VelLangstr>& merged,
                                                const VelLangstr& name) {
  for (VelLangstr& entry : merged) {
    // The first mergeable entry takes the name: given A, B, then A2 mergeable with A, the list
    // ends as A+A2 and B.
    if (vel_langstr_is_mergeable(entry, name)) {
      vel_langstr_merge(entry, name);
      return;
    }
  }
  merged.push_back(vel_langstr_clone(name));
}

VelReportType* find_report_type_for_merged_name(const VelObjectFile& file,
                                                const VelLangstr& merged_name) {
  // The file's order decides: later types that also match are never reached.
  for (VelReportType* type : file.report_types)
    if (vel_langstr_is_subset(type->name, merged_name)) return type;
  return nullptr;
}

VelReport* printable_report_of(const VelReportType& type) {
  return type.no_report_yet ? nullptr : vel_report_type_get_latest_report(type);
}
