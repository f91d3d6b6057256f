/*
 * Keeps the run's list of available codesets and relates it to the codesets an object file
 * includes. Loading reads every codeset file of the workspace folder in sorted name order. Merging
 * compares each included codeset with each available one through RemarkIndex lookups, drops exact
 * duplicates from the available list and flags the older side. The dialog shows the included
 * codesets in a tree view and the available ones in a combo box, both backed by list stores that
 * hold only text and a borrowed pointer. Add and Remove move rows between the stores, and OK hands
 * both orders to apply_codeset_choice, which relinks every record.
 */
#include "editor/codeset_dialog.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/codeset_file.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/interface_text.h"
#include "core/langstr.h"
#include "editor/editor_model.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/list_control_panel.h"
#include "toolkit/shared_dialogs.h"
#include "toolkit/toolkit_raii.h"

namespace {

// Column order of both list stores: a display string, then the codeset pointer, which the stores
// never own.
enum { kTextColumn, kCodesetColumn };

// Lives on run_codeset_dialog's stack and is passed by address to every handler; result stays 0
// unless OK runs.
struct CodesetDialog {
  EditorContext* context = nullptr;
  GtkWidget* window = nullptr;
  GtkListStore* included = nullptr;
  GtkListStore* available = nullptr;
  GtkWidget* tree = nullptr;
  GtkWidget* combo = nullptr;
  GtkWidget* add = nullptr;
  int result = 0;
};

// The remarks of a codeset by code, so that asking whether all remarks of
// another codeset are in it costs one lookup per remark: a workspace that
// keeps every version of a large codeset would otherwise make the merge
// compare every remark with every other, for every pair of codesets.
class RemarkIndex {
 public:
  explicit RemarkIndex(const VelRemarkList& remarks) {
    // Remarks with the same code share one bucket, so a codeset holding a code twice keeps both.
    for (const VelRemark* remark : remarks) by_code_[remark->code].push_back(remark);
  }

  // What vel_remark_list_is_subset(remarks, indexed list) answers.
  bool holds_all(const VelRemarkList& remarks) const {
    // Each remark needs a remark of the same code whose description its own is a subset of, and an
    // empty list is held by any index. Example: for an index {A: "x"}, remarks {A: "x"} give true,
    // while remarks {B: ...} fail at the lookup.
    for (const VelRemark* remark : remarks) {
      auto found = by_code_.find(remark->code);
      if (found == by_code_.end()) return false;
      if (std::none_of(found->second.begin(), found->second.end(), [&](const VelRemark* other) {
            return vel_langstr_is_subset(remark->description, other->description);
          }))
        return false;
    }
    return true;
  }

 private:
  // The views look into the remarks' codes, which live as long as the codeset.
  std::unordered_map<std::string_view, std::vector<const VelRemark*>> by_code_;
};

void append_row(GtkListStore* store, const EditorContext& context, VelCodeset* codeset,
                GtkTreeIter* iter) {
  // The row holds the raw pointer; ownership stays with whichever list the codeset is linked in.
  const std::string text = vel_util_get_codeset_string(settings_of(context), *codeset);
  gtk_list_store_append(store, iter);
  gtk_list_store_set(store, iter, kTextColumn, text.c_str(), kCodesetColumn, codeset, -1);
}

std::vector<VelCodeset*> store_codesets(GtkListStore* store) {
  std::vector<VelCodeset*> out;
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  GtkTreeIter iter;
  // Rows are read top to bottom, so the result keeps the order the user arranged.
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    gpointer codeset = nullptr;
    gtk_tree_model_get(model, &iter, kCodesetColumn, &codeset, -1);
    out.push_back(static_cast<VelCodeset*>(codeset));
  }
  return out;
}

void on_codeset_chosen(GtkComboBox* combo, gpointer data) {
  auto* d = static_cast<CodesetDialog*>(data);
  vel_gui_set_sensitivity(d->add, gtk_combo_box_get_active(combo) >= 0 ? 0 : 1);
}

void on_add(GtkButton*, gpointer data) {
  auto* d = static_cast<CodesetDialog*>(data);
  GtkTreeIter chosen;
  if (!gtk_combo_box_get_active_iter(GTK_COMBO_BOX(d->combo), &chosen)) return;
  gpointer codeset = nullptr;
  // The pointer is read before the row is removed, since removal moves the iterator off that row.
  gtk_tree_model_get(GTK_TREE_MODEL(d->available), &chosen, kCodesetColumn, &codeset, -1);
  // Clearing the choice emits "changed", which puts Add back into its no-choice state.
  gtk_combo_box_set_active(GTK_COMBO_BOX(d->combo), -1);
  gtk_list_store_remove(d->available, &chosen);
  GtkTreeIter added;
  append_row(d->included, *d->context, static_cast<VelCodeset*>(codeset), &added);
  gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(d->tree)), &added);
}

// The list control panel asks before the selected row goes: the codeset
// goes back to the end of the available ones.
bool on_remove(VelListControlPanel*, GtkTreeIter* row, gpointer data) {
  auto* d = static_cast<CodesetDialog*>(data);
  gpointer codeset = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(d->included), row, kCodesetColumn, &codeset, -1);
  GtkTreeIter added;
  append_row(d->available, *d->context, static_cast<VelCodeset*>(codeset), &added);
  // Returning true lets the panel remove the row; the codeset only moves between stores and is
  // never freed.
  return true;
}

void on_ok(GtkButton*, gpointer data) {
  auto* d = static_cast<CodesetDialog*>(data);
  // Both orders are read from the stores before anything is relinked.
  const std::vector<VelCodeset*> included = store_codesets(d->included);
  const std::vector<VelCodeset*> available = store_codesets(d->available);
  GtkWidget* window = d->window;
  d->result = 1;
  // The notices of step d run over this window, so it closes afterwards.
  apply_codeset_choice(*d->context, included, available);
  gtk_widget_destroy(window);
}

void on_cancel(GtkButton*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace

bool is_codeset_file_name(const std::string& name) {
  const char* extension =
      vel_file_type_get_default_file_name_extension_with_period(VEL_FILE_TYPE_CODESET);
  const size_t n = std::char_traits<char>::length(extension);
  // The name must be longer than the extension, so a name that is only the extension is not a
  // codeset file; the tail is compared ignoring ASCII case.
  return name.size() > n && g_ascii_strcasecmp(name.c_str() + name.size() - n, extension) == 0;
}

void insert_available_codeset(EditorContext& context, std::unique_ptr<VelCodeset> codeset) {
  // The available list takes ownership and the record goes to its end.
  context.available_codesets.append(std::move(codeset));
}

void free_available_codesets(EditorContext& context) {
  context.available_codesets.clear();
}

void load_available_codesets(EditorContext& context) {
  // No workspace, or a folder that cannot be opened, leaves the list as it was.
  if (context.workspace == nullptr) return;
  DIR* folder = vel_fs_utils_open_folder(context.workspace->codesets_folder_path);
  if (folder == nullptr) return;
  std::vector<std::string> names;
  std::optional<std::string> name;
  // The walk stops at the end of the folder or at an entry with no name.
  while (vel_fs_utils_next_folder_entry(folder, name) && name) {
    if (is_codeset_file_name(*name)) names.push_back(*name);
  }
  vel_fs_utils_close_folder(folder);
  // std::string compares bytes as unsigned characters.
  std::sort(names.begin(), names.end());
  for (const std::string& file_name : names) {
    std::unique_ptr<VelCodeset> codeset =
        vel_codeset_io_read_from_file_in_workspace(file_name, *context.workspace);
    if (codeset) insert_available_codeset(context, std::move(codeset));
  }
}

void merge_codesets(EditorContext& context) {
  // Without an object file there is nothing to compare against.
  if (!context.object_file) return;
  // Each codeset is indexed once, on first use, and the index is reused across the whole double
  // loop.
  std::unordered_map<const VelCodeset*, RemarkIndex> indexes;
  auto index_of = [&indexes](const VelCodeset* codeset) -> const RemarkIndex& {
    auto found = indexes.find(codeset);
    if (found == indexes.end())
      found = indexes.emplace(codeset, RemarkIndex(codeset->remarks)).first;
    return found->second;
  };
  for (VelCodeset* included : context.object_file->codesets) {
    VelCodeset* available = context.available_codesets.first();
    while (available != nullptr) {
      // next is taken before the comparison, so the walk goes on even when this codeset is
      // destroyed.
      VelCodeset* next = available->next_record();
      const bool included_in_available = index_of(available).holds_all(included->remarks);
      const bool available_in_included = index_of(included).holds_all(available->remarks);
      // If neither holds the other, nothing changes. If only the included one holds the available
      // one, the available one is outdated, and in the reverse case the included one is. Equal
      // remarks with a different name or author mark the included one. Equal remarks, name and
      // author make the available one a duplicate, which is destroyed. Example: included {A, B}
      // against available {A} marks the available one.
      if (!included_in_available) {
        if (available_in_included) available->outdated = 1;
      } else if (!available_in_included) {
        included->outdated = 1;
      } else if (!vel_langstr_is_identical(included->name, available->name)) {
        included->outdated = 1;
      } else if (vel_langstr_is_identical(included->author, available->author)) {
        // The index is erased first because its views point into the codes of the codeset about to
        // be destroyed, and a later codeset at the same address must not find it.
        indexes.erase(available);
        vel_codeset_destroy(available);
      } else {
        included->outdated = 1;
      }
      available = next;
    }
  }
}

void apply_codeset_choice(EditorContext& context, const std::vector<VelCodeset*>& included,
                          const std::vector<VelCodeset*>& available) {
  // Needs an object file, since the file is dereferenced without a check.
  VelObjectFile& file = *context.object_file;
  // Unlinked without freeing: the two lists hand their records over to the
  // dialog's order, every record exactly once.
  while (!file.codesets.empty()) vel_codeset_remove(file.codesets.first()).release();
  while (!context.available_codesets.empty())
    vel_codeset_remove(context.available_codesets.first()).release();
  for (VelCodeset* codeset : included) file.codesets.append(std::unique_ptr<VelCodeset>(codeset));
  for (VelCodeset* codeset : available)
    context.available_codesets.append(std::unique_ptr<VelCodeset>(codeset));
  note_object_file_changed(context);
  vel_util_update_active_remark_list_with_codeset_translations(context.window_stack,
                                                               settings_of(context), file);
}

int run_codeset_dialog(EditorContext& context) {
  CodesetDialog d;
  d.context = &context;
  // The stores are owned here for the dialog's run; d keeps only borrowed pointers to them.
  auto included =
      VelGObjectPtr<GtkListStore>::adopt(gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_POINTER));
  auto available =
      VelGObjectPtr<GtkListStore>::adopt(gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_POINTER));
  d.included = included.get();
  d.available = available.get();
  GtkTreeIter iter;
  // Rows follow the lists' current order, so OK without changes relinks everything in place.
  for (VelCodeset* codeset : context.object_file->codesets)
    append_row(d.included, context, codeset, &iter);
  for (VelCodeset* codeset : context.available_codesets)
    append_row(d.available, context, codeset, &iter);

  d.window = vel_gui_create_window("Included remark codesets");
  gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(d.window, true);
  GtkWidget* frame_box = vel_gui_pack_hbox_in_frame(
      box, true, "Remark codesets that are included in this object file", true);
  GtkWidget* left = vel_gui_pack_vbox(frame_box, true, true);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(left, 300, 150, GTK_POLICY_NEVER,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  d.tree = vel_gui_add_tree_view(scrolled, false, false, false);
  gtk_tree_view_set_model(GTK_TREE_VIEW(d.tree), GTK_TREE_MODEL(d.included));
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(d.tree), -1, "Codeset",
                                              gtk_cell_renderer_text_new(), "text", kTextColumn,
                                              nullptr);
  d.combo = vel_gui_pack_combo_box(left, GTK_TREE_MODEL(d.available));
  GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
  gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(d.combo), renderer, TRUE);
  gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(d.combo), renderer, "text", kTextColumn, nullptr);

  GtkWidget* right = vel_gui_pack_vbox(frame_box, false, true);
  GtkWidget* panel = vel_gui_pack_list_control_panel(right, d.included, GTK_TREE_VIEW(d.tree));
  vel_list_control_panel_pack_remove_button(VEL_LIST_CONTROL_PANEL(panel), "Remove", on_remove, &d);
  d.add = vel_gui_create_button("Add");
  gtk_box_pack_end(GTK_BOX(right), d.add, FALSE, FALSE, 0);
  // Add starts in the state that on_codeset_chosen gives when nothing is chosen.
  vel_gui_set_sensitivity(d.add, 1);
  g_signal_connect(d.combo, "changed", G_CALLBACK(on_codeset_chosen), &d);
  g_signal_connect(d.add, "clicked", G_CALLBACK(on_add), &d);

  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(box);
  GtkWidget* ok = buttons.ok;
  GtkWidget* cancel = buttons.cancel;
  g_signal_connect(ok, "clicked", G_CALLBACK(on_ok), &d);
  // Cancel only destroys the window, so result stays 0 and nothing is relinked.
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), d.window);
  vel_window_stack_run_window(context.window_stack, d.window, false, nullptr, nullptr, nullptr);
  return d.result;
}
