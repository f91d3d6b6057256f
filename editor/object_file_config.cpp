/*
 * Runs the object file configuration window and the dialogs it opens for the object ID and the
 * inventory IDs. Each window keeps its state in a struct local to its run function, whose address
 * its signal handlers receive. The ID dialog and the inventory list leave their decisions to plain
 * functions, id_window_accept, inventory_id_list_add and inventory_id_list_rename, which use the
 * window stack only to show errors. The inventory dialog edits a sorted copy of the file's IDs and
 * writes it back only through apply_inventory_ids on OK.
 */
#include "editor/object_file_config.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"
#include "core/object_file.h"
#include "core/object_id_file_name.h"
#include "editor/codeset_dialog.h"
#include "editor/editor_model.h"
#include "editor/main_window.h"
#include "editor/object_file_visuals.h"
#include "editor/remark_code_descriptions_dialog.h"
#include "editor/report_type_manager.h"
#include "editor/row_list_window.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/message.h"
#include "toolkit/spacifying_entry.h"

namespace {

// Shared by add and rename, the two places a duplicate inventory ID is refused.
const char kDuplicate[] = "The entered inventory ID already exists for this object.";

// ---- the configuration window ----

struct ConfigureWindow {
  EditorContext* context = nullptr;
  // Passed on only to the report types manager.
  ViewCanvas* canvas = nullptr;
};

void on_change_object_id(GtkButton*, gpointer data) {
  object_file_gui_edit_object_id(*static_cast<ConfigureWindow*>(data)->context);
}

void on_edit_inventory_ids(GtkButton*, gpointer data) {
  object_file_gui_edit_inventory_ids(*static_cast<ConfigureWindow*>(data)->context);
}

void on_remark_code_descriptions(GtkButton*, gpointer data) {
  run_remark_code_descriptions_dialog(*static_cast<ConfigureWindow*>(data)->context);
}

void on_included_codesets(GtkButton*, gpointer data) {
  run_codeset_dialog(*static_cast<ConfigureWindow*>(data)->context);
}

void on_manage_report_types(GtkButton*, gpointer data) {
  auto* w = static_cast<ConfigureWindow*>(data);
  // Other parts hear of a change only when the manager reports one by returning true.
  if (object_file_gui_manage_report_types(*w->context, w->canvas)) {
    report_types_have_changed(*w->context);
  }
}

// The canvas redraws also when the value stayed the same.
void on_mark_id_style(GtkButton*, gpointer data) {
  // Cancel leaves the file alone; OK marks it modified before the redraw, even when the same style
  // was chosen.
  EditorContext& context = *static_cast<ConfigureWindow*>(data)->context;
  if (!run_mark_id_style_dialog(context)) return;
  note_object_file_changed(context);
  mark_id_style_has_changed(context);
}

void on_view_text_size(GtkButton*, gpointer data) {
  EditorContext& context = *static_cast<ConfigureWindow*>(data)->context;
  // As with the mark ID style, any OK marks the file modified and then calls
  // view_font_size_method_has_changed.
  if (!run_view_text_size_dialog(context)) return;
  note_object_file_changed(context);
  view_font_size_method_has_changed(context);
}

// A label and its button, one under the other.
void pack_labelled_button(GtkWidget* box, const char* label, const char* button_label,
                          GCallback callback, ConfigureWindow& w) {
  // A null label packs only the button.
  if (label != nullptr) vel_gui_pack_label(box, label, 0.0f, 0.5f);
  GtkWidget* row = vel_gui_pack_hbox(box, false, true);
  GtkWidget* button = vel_gui_pack_button(row, button_label, false);
  // Every button gets the same ConfigureWindow, which must outlive the window.
  g_signal_connect(button, "clicked", callback, &w);
}

// ---- the ID dialog ----

struct IdWindow {
  EditorContext* context = nullptr;
  // Chooses the title, the explanatory label, and whether the file-name length check runs on OK.
  bool is_inventory = false;
  GtkWidget* window = nullptr;
  GtkWidget* entry = nullptr;
  // Set only by an accepted OK; Cancel or closing the window leaves it empty.
  std::optional<std::string> result;
};

void on_id_ok(GtkButton*, gpointer data) {
  auto* d = static_cast<IdWindow*>(data);
  std::optional<std::string> id = id_window_accept(
      d->context->window_stack, vel_spacifying_entry_get_text(VEL_SPACIFYING_ENTRY(d->entry)),
      !d->is_inventory);
  // Any refusal leaves the dialog open for another try.
  if (!id) return;
  d->result = std::move(id);
  gtk_widget_destroy(d->window);
}

// Cancel: destroying the window ends the run with `result` still empty.
void on_destroy_button(GtkButton*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

// ---- the inventory IDs dialog ----

struct InventoryWindow {
  EditorContext* context = nullptr;
  RowListWindow list;
  std::vector<std::string> ids;  // Latin-1, what the rows show
};

// Rebuilds every row from `ids`, converting each Latin-1 ID to UTF-8 for display, so row i always
// shows ids[i]; `select` is handed to the row list, and the handlers pass the ID's new index or
// -1.
void refill(InventoryWindow& d, int select) {
  std::vector<std::string> texts;
  for (const std::string& id : d.ids) texts.push_back(vel_convert_latin1_to_utf8(id));
  row_list_window_set_rows(d.list, texts, select);
}

void on_inventory_edit(GtkButton*, gpointer data) {
  auto* d = static_cast<InventoryWindow*>(data);
  const int index = row_list_window_get_selected(d->list);
  // Nothing to edit when the row list reports a negative index.
  if (index < 0) return;
  // The dialog opens on the selected row's current ID.
  std::optional<std::string> id =
      object_file_gui_edit_inventory_id(*d->context, d->ids[static_cast<size_t>(index)].c_str());
  if (!id) return;
  // -1 means the new ID belongs to another row; the list and the rows are then left as they were.
  const int placed = inventory_id_list_rename(d->context->window_stack, d->ids, index, *id);
  if (placed >= 0) refill(*d, placed);
}

void on_inventory_erase(GtkButton*, gpointer data) {
  auto* d = static_cast<InventoryWindow*>(data);
  const int index = row_list_window_get_selected(d->list);
  if (index < 0) return;
  // Row index and vector index agree because refill builds the rows from `ids` in order.
  d->ids.erase(d->ids.begin() + index);
  // No row is selected after an erase.
  refill(*d, -1);
}

void on_inventory_add(GtkButton*, gpointer data) {
  auto* d = static_cast<InventoryWindow*>(data);
  // The dialog starts with an empty field.
  std::optional<std::string> id = object_file_gui_edit_inventory_id(*d->context, nullptr);
  if (!id) return;
  const int placed = inventory_id_list_add(d->context->window_stack, d->ids, *id);
  if (placed >= 0) refill(*d, placed);
}

void on_inventory_ok(GtkButton*, gpointer data) {
  auto* d = static_cast<InventoryWindow*>(data);
  // Writes the whole list back, also when nothing changed, and then closes the window.
  apply_inventory_ids(*d->context, d->ids);
  gtk_widget_destroy(d->list.window);
}

}  // namespace

// Checks run in order: a field that is not Latin-1 is refused silently, an empty one with a
// message, and then, for object IDs only, one whose file names would be too long, with the reason
// the check left in vel_error_get. Inventory IDs skip the length check. A returned value closes
// the dialog; none keeps it open.
std::optional<std::string> id_window_accept(VelWindowStack* window_stack,
                                            const std::optional<std::string>& field_text,
                                            bool is_object_id) {
  if (!field_text) return std::nullopt;
  if (field_text->empty()) {
    vel_message_show_error(window_stack, "Missing ID in field.");
    return std::nullopt;
  }
  if (is_object_id && !vel_object_id_check_file_name_length(*field_text)) {
    vel_message_show_error(window_stack, vel_error_get());
    return std::nullopt;
  }
  return field_text;
}

// Sorts a copy, so the file's own list keeps its order until OK. Example: {"b", "A", "a"} becomes
// {"A", "a", "b"}, since 'A' is 0x41 and 'a' is 0x61.
std::vector<std::string> inventory_ids_sorted(const std::vector<std::string>& ids) {
  std::vector<std::string> sorted = ids;
  // std::string compares bytes as unsigned characters: the Latin-1 order.
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

int inventory_id_list_add(VelWindowStack* window_stack, std::vector<std::string>& ids,
                          const std::string& id) {
  // Needs `ids` sorted; lower_bound finds the first ID not less than `id`, which is either an
  // equal one or the insert point. Example: {"A", "C"} with "B" inserts at 1 and returns 1; with
  // "C" it finds the equal entry, shows kDuplicate and returns -1 without changing the list.
  const auto place = std::lower_bound(ids.begin(), ids.end(), id);
  if (place != ids.end() && *place == id) {
    vel_message_show_error(window_stack, kDuplicate);
    return -1;
  }
  const auto inserted = ids.insert(place, id);
  return static_cast<int>(inserted - ids.begin());
}

int inventory_id_list_rename(VelWindowStack* window_stack, std::vector<std::string>& ids, int index,
                             const std::string& id) {
  // Keeping a row's own ID is not a duplicate: the same index comes back with no message.
  if (ids[static_cast<size_t>(index)] == id) return index;
  // The search also covers the renamed row, but its ID differs from `id` here, so any match is
  // another row. Checking before the erase leaves the list intact on refusal.
  if (std::binary_search(ids.begin(), ids.end(), id)) {
    vel_message_show_error(window_stack, kDuplicate);
    return -1;
  }
  // Remove, then re-add, so the renamed ID moves to its sorted place; the add cannot find a
  // duplicate now. Example: {"A", "B", "D"}, rename index 0 to "C": the erase gives {"B", "D"},
  // and the add puts "C" at 1 and returns 1.
  ids.erase(ids.begin() + index);
  return inventory_id_list_add(window_stack, ids, id);
}

void apply_inventory_ids(EditorContext& context, const std::vector<std::string>& ids) {
  VelObjectFile& file = *context.object_file;
  // Clears every inventory ID before adding the list's IDs in its order, so erased IDs vanish from
  // the file.
  vel_object_file_destroy_all_inventory_ids(file);
  for (const std::string& id : ids) vel_object_file_add_inventory_id(file, id);
  note_object_file_changed(context);
}

std::optional<std::string> object_file_gui_id_window_run(EditorContext& context,
                                                         const std::string& initial_text,
                                                         bool is_inventory) {
  IdWindow d;
  d.context = &context;
  d.is_inventory = is_inventory;
  d.window = vel_gui_create_window(is_inventory ? "Enter inventory ID" : "Enter object ID");
  gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_resizable(GTK_WINDOW(d.window), FALSE);
  GtkWidget* box = vel_gui_add_vbox(d.window, true);
  // Only the object ID gets the explanation and the separator above the field.
  if (!is_inventory) {
    vel_gui_pack_label(
        box,
        "Please enter the object ID. This is the unique identifier for this\nobject, "
        "and should ideally be written exactly like the ID used in\nany existing "
        "database.",
        0.0f, 0.5f);
    vel_gui_pack_separator(box, GTK_ORIENTATION_HORIZONTAL);
  }
  vel_gui_pack_label_for_input_field(box, is_inventory ? "Inventory ID" : "Object ID", false, 0.0f,
                                     0.5f);
  d.entry = vel_spacifying_entry_new(true);
  // Enter in the field activates the window's default widget.
  gtk_entry_set_activates_default(GTK_ENTRY(d.entry), TRUE);
  // The field starts on the Latin-1 `initial_text`, the same encoding on_id_ok reads back.
  vel_spacifying_entry_set_text(VEL_SPACIFYING_ENTRY(d.entry), initial_text);
  gtk_widget_show(d.entry);
  gtk_box_pack_start(GTK_BOX(box), d.entry, FALSE, FALSE, 0);
  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(box);
  GtkWidget* ok = buttons.ok;
  GtkWidget* cancel = buttons.cancel;
  g_signal_connect(ok, "clicked", G_CALLBACK(on_id_ok), &d);
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_destroy_button), d.window);
  vel_window_stack_run_window(context.window_stack, d.window, false, d.entry, nullptr, nullptr);
  // Holds a value only after on_id_ok accepted the field.
  return d.result;
}

void object_file_gui_edit_object_id(EditorContext& context) {
  std::optional<std::string> id =
      object_file_gui_id_window_run(context, context.object_file->object_id, false);
  // change_object_id leaves an unchanged ID and the modified flag alone.
  if (id) change_object_id(context, *id);
}

std::optional<std::string> object_file_gui_edit_inventory_id(EditorContext& context,
                                                             const char* text) {
  // A null `text` opens the dialog on an empty field.
  return object_file_gui_id_window_run(context, text != nullptr ? text : "", true);
}

void object_file_gui_inventory_ids_window_run(EditorContext& context) {
  InventoryWindow d;
  d.context = &context;
  // Works on a sorted copy; the file changes only when OK calls apply_inventory_ids.
  d.ids = inventory_ids_sorted(context.object_file->inventory_ids);
  row_list_window_build(d.list, "Edit inventory IDs", "Inventory IDs", "Inventory ID", false);
  row_list_window_add_button(d.list, "Edit", true, G_CALLBACK(on_inventory_edit), &d);
  row_list_window_add_button(d.list, "Erase", true, G_CALLBACK(on_inventory_erase), &d);
  row_list_window_add_button(d.list, "Add", false, G_CALLBACK(on_inventory_add), &d);
  // Fills the rows before the window runs, with no row selected.
  refill(d, -1);
  // on_inventory_ok is the OK handler; every handler shares &d, which must outlive this run.
  row_list_window_run(d.list, context.window_stack, G_CALLBACK(on_inventory_ok), &d);
}

void object_file_gui_edit_inventory_ids(EditorContext& context) {
  object_file_gui_inventory_ids_window_run(context);
}

void object_file_gui_configure_window_run(EditorContext& context, ViewCanvas* canvas) {
  // Local like the other dialogs' structs; every button handler gets &w.
  ConfigureWindow w;
  w.context = &context;
  w.canvas = canvas;
  GtkWidget* window = vel_gui_create_window("Configure object file");
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  GtkWidget* box = vel_gui_add_vbox(window, true);

  GtkWidget* identity = vel_gui_pack_vbox_in_frame(box, false, "Object identity", true);
  vel_gui_pack_label(identity, "Edit these properties only if you know what you are doing.", 0.0f,
                     0.5f);
  GtkWidget* identity_row = vel_gui_pack_hbox(identity, false, true);
  // The identity buttons open the object ID dialog and the inventory IDs dialog, and each of those
  // applies its own changes.
  g_signal_connect(vel_gui_pack_button(identity_row, "Change object ID", false), "clicked",
                   G_CALLBACK(on_change_object_id), &w);
  g_signal_connect(vel_gui_pack_button(identity_row, "Edit inventory IDs", false), "clicked",
                   G_CALLBACK(on_edit_inventory_ids), &w);

  GtkWidget* remarks = vel_gui_pack_vbox_in_frame(box, false, "Remark codes", true);
  pack_labelled_button(remarks,
                       "View and edit the descriptions of remark codes that are used\nin this "
                       "object file:",
                       "Remark code descriptions", G_CALLBACK(on_remark_code_descriptions), w);
  pack_labelled_button(remarks, "Change which remark codesets are included in this object file:",
                       "Included remark codesets", G_CALLBACK(on_included_codesets), w);

  GtkWidget* types = vel_gui_pack_vbox_in_frame(box, false, "Report types", true);
  pack_labelled_button(types, "Add, erase or rename report types:", "Manage report types",
                       G_CALLBACK(on_manage_report_types), w);

  GtkWidget* visuals = vel_gui_pack_vbox_in_frame(box, false, "Visuals", true);
  pack_labelled_button(visuals, "Change how mark IDs are displayed:", "Change mark ID style",
                       G_CALLBACK(on_mark_id_style), w);
  pack_labelled_button(visuals, "Select how the software calculates the size of text in views:",
                       "Select view text size method", G_CALLBACK(on_view_text_size), w);

  // No buttons of its own: closed by its close button or Escape.
  vel_gui_close_on_escape(window);
  // Returns nothing: every change has already been applied by the dialogs its buttons opened.
  vel_window_stack_run_window(context.window_stack, window, false, nullptr, nullptr, nullptr);
}

void object_file_gui_configure(EditorContext& context, ViewCanvas* canvas) {
  object_file_gui_configure_window_run(context, canvas);
}
