/*
 * Builds the context menu for a clicked place on a text sheet, shows it, and carries out the
 * chosen action on the segment, block or row held in a VelTextSheetMenuContext. The menu stage
 * only records the chosen action; vel_text_sheet_menu_carry_out then runs it after the menu is
 * destroyed. "Read from a template" items go to the template chooser, with a mode picked by the
 * basic-data flag. The "Set up fields" dialog wraps each field of a row in an entry and keeps
 * entry pointers in a GTK list store. Added fields and edited labels stay in the entries until OK,
 * when vel_text_sheet_fields_commit rebuilds the row in list order.
 */
#include "toolkit/text_sheet_menu.h"

#include <string>
#include <utility>

#include "core/encoding.h"
#include "core/interface_text.h"
#include "core/strip.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/list_control_panel.h"
#include "toolkit/message.h"
#include "toolkit/template_gui.h"

namespace {

// A header counts as set only when it has at least one translation. This decides between the
// edit/delete items and the set item, and whether a new block or segment gets a header at all.
bool has_header(const VelLangstr& header) {
  return !header.translations.empty();
}

}  // namespace

// The most specific clicked place wins: row, then block, then segment, then the empty area. Move
// items are greyed out at the ends, so the first row of a block gets an insensitive "Move row up".
// In basic data, a click on nothing returns an empty list.
std::vector<VelTextSheetMenuItem> vel_text_sheet_menu_get_items(bool basic_data,
                                                                const VelTextSheetSegment* segment,
                                                                const VelTextSheetBlock* block,
                                                                const VelTextSheetRow* row) {
  std::vector<VelTextSheetMenuItem> items;
  // Items are sensitive unless a third argument says otherwise.
  auto add = [&items](VelTextSheetMenuAction action, const char* label, bool sensitive = true) {
    items.push_back({action, label, sensitive});
  };
  // A default item has a null label and the separator action, and run_menu draws it as a separator
  // line.
  auto separator = [&items] { items.push_back({}); };
  if (row != nullptr) {
    add(VEL_TEXT_SHEET_MENU_EDIT_ROW_HEADER, "Edit row header");
    add(VEL_TEXT_SHEET_MENU_SET_UP_FIELDS, "Set up fields");
    separator();
    add(VEL_TEXT_SHEET_MENU_MOVE_ROW_UP, "Move row up", row->prev_record() != nullptr);
    add(VEL_TEXT_SHEET_MENU_MOVE_ROW_DOWN, "Move row down", row->next_record() != nullptr);
    add(VEL_TEXT_SHEET_MENU_DELETE_ROW, "Delete row");
    separator();
    add(VEL_TEXT_SHEET_MENU_ADD_ROW_ABOVE, "Add row above");
    add(VEL_TEXT_SHEET_MENU_ADD_ROW_BELOW, "Add row below");
  } else if (block != nullptr) {
    if (has_header(block->header)) {
      add(VEL_TEXT_SHEET_MENU_EDIT_BLOCK_HEADER, "Edit block header");
      add(VEL_TEXT_SHEET_MENU_DELETE_BLOCK_HEADER, "Delete block header");
    } else {
      add(VEL_TEXT_SHEET_MENU_SET_BLOCK_HEADER, "Set block header");
    }
    add(VEL_TEXT_SHEET_MENU_ADD_ROW, "Add row");
    separator();
    add(VEL_TEXT_SHEET_MENU_READ_ROW, "Read one row from a template");
    separator();
    add(VEL_TEXT_SHEET_MENU_MOVE_BLOCK_UP, "Move block up", block->prev_record() != nullptr);
    add(VEL_TEXT_SHEET_MENU_MOVE_BLOCK_DOWN, "Move block down", block->next_record() != nullptr);
    add(VEL_TEXT_SHEET_MENU_DELETE_BLOCK, "Delete block");
    separator();
    add(VEL_TEXT_SHEET_MENU_ADD_BLOCK_ABOVE, "Add block above");
    add(VEL_TEXT_SHEET_MENU_ADD_BLOCK_BELOW, "Add block below");
  } else if (segment != nullptr) {
    // The basic-data segment never offers header items.
    if (!basic_data) {
      if (has_header(segment->header)) {
        add(VEL_TEXT_SHEET_MENU_EDIT_SEGMENT_HEADER, "Edit segment header");
        add(VEL_TEXT_SHEET_MENU_DELETE_SEGMENT_HEADER, "Delete segment header");
      } else {
        add(VEL_TEXT_SHEET_MENU_SET_SEGMENT_HEADER, "Set segment header");
      }
    }
    add(VEL_TEXT_SHEET_MENU_ADD_BLOCK, "Add block");
    separator();
    add(VEL_TEXT_SHEET_MENU_READ_BLOCK, "Read one block from a template");
    // In basic data, reading every basic-data block replaces the segment's move, delete and
    // add-segment items.
    if (basic_data) {
      add(VEL_TEXT_SHEET_MENU_READ_ALL_BASIC_DATA_BLOCKS,
          "Read all basic data blocks from a template");
    } else {
      separator();
      add(VEL_TEXT_SHEET_MENU_MOVE_SEGMENT_UP, "Move segment up",
          segment->prev_record() != nullptr);
      add(VEL_TEXT_SHEET_MENU_MOVE_SEGMENT_DOWN, "Move segment down",
          segment->next_record() != nullptr);
      add(VEL_TEXT_SHEET_MENU_DELETE_SEGMENT, "Delete segment");
      separator();
      add(VEL_TEXT_SHEET_MENU_ADD_SEGMENT_ABOVE, "Add segment above");
      add(VEL_TEXT_SHEET_MENU_ADD_SEGMENT_BELOW, "Add segment below");
    }
  } else if (!basic_data) {
    add(VEL_TEXT_SHEET_MENU_ADD_SEGMENT, "Add segment");
    separator();
    add(VEL_TEXT_SHEET_MENU_READ_SEGMENT, "Read one segment from a template");
    add(VEL_TEXT_SHEET_MENU_READ_REPORT_TYPE_SEGMENTS,
        "Read all segments of one report type from a template");
  }
  return items;
}

namespace {

// Null when the context has no workspace; the windows opened here receive it as their settings.
const VelSettings* settings_of(const VelTextSheetMenuContext& c) {
  return c.workspace != nullptr ? c.workspace->settings.get() : nullptr;
}

// The header window on a text in place; true on OK.
bool edit_header(VelTextSheetMenuContext& c, VelLangstr& header, const char* label,
                 bool empty_allowed) {
  return vel_langstr_window_run(c.window_stack, settings_of(c), false, header, nullptr, false,
                                empty_allowed, nullptr, label, nullptr, nullptr);
}

// True only when the user answers yes.
bool ask(VelTextSheetMenuContext& c, const char* question) {
  return vel_message_ask_yes_no_question(c.window_stack, false, false, question);
}

// A header from the window, or nullopt when it was cancelled; an empty text
// means none.
std::optional<VelLangstr> new_header(VelTextSheetMenuContext& c, const char* label,
                                     bool empty_allowed) {
  // Starts from an empty text, so the header window opens blank.
  VelLangstr header;
  if (!edit_header(c, header, label, empty_allowed)) return std::nullopt;
  return header;
}

// An empty header becomes a null pointer, so the new block or segment is created with no header
// instead of an empty one.
const VelLangstr* header_or_none(const VelLangstr& header) {
  return has_header(header) ? &header : nullptr;
}

// Row headers must not be empty. ADD_ROW appends to c.block, while above and below place the row
// next to c.row. Returns 0 on Cancel or when the row could not be created, and nothing is inserted
// in either case.
int add_row(VelTextSheetMenuContext& c, VelTextSheetMenuAction action) {
  std::optional<VelLangstr> header = new_header(c, "Row header", false);
  if (!header) return 0;
  std::unique_ptr<VelTextSheetRow> row = vel_text_sheet_row_new(&*header);
  if (!row) return 0;
  // Every new row starts with exactly one text field.
  vel_text_sheet_row_add_field(*row, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT));
  if (action == VEL_TEXT_SHEET_MENU_ADD_ROW) {
    vel_text_sheet_block_add_row(*c.block, std::move(row));
  } else if (action == VEL_TEXT_SHEET_MENU_ADD_ROW_ABOVE) {
    vel_text_sheet_row_add_before(std::move(row), c.row);
  } else {
    vel_text_sheet_row_add_after(std::move(row), c.row);
  }
  return 1;
}

// Block headers may be left empty, which yields a block without a header. ADD_BLOCK appends to
// c.segment; the other two actions insert next to c.block.
int add_block(VelTextSheetMenuContext& c, VelTextSheetMenuAction action) {
  std::optional<VelLangstr> header = new_header(c, "Block header", true);
  if (!header) return 0;
  std::unique_ptr<VelTextSheetBlock> block = vel_text_sheet_block_new(header_or_none(*header));
  if (!block) return 0;
  if (action == VEL_TEXT_SHEET_MENU_ADD_BLOCK) {
    vel_text_sheet_segment_add_block(*c.segment, std::move(block));
  } else if (action == VEL_TEXT_SHEET_MENU_ADD_BLOCK_ABOVE) {
    vel_text_sheet_block_add_before(std::move(block), c.block);
  } else {
    vel_text_sheet_block_add_after(std::move(block), c.block);
  }
  return 1;
}

int add_segment(VelTextSheetMenuContext& c, VelTextSheetMenuAction action) {
  // Appending needs a container: the object file's text sheet or the template's report type. With
  // neither, it returns 0 before any window opens. When both are set, the text sheet is used.
  if (action == VEL_TEXT_SHEET_MENU_ADD_SEGMENT && c.text_sheet == nullptr &&
      c.template_report_type == nullptr) {
    return 0;
  }
  std::optional<VelLangstr> header = new_header(c, "Segment header", true);
  if (!header) return 0;
  std::unique_ptr<VelTextSheetSegment> segment =
      vel_text_sheet_segment_new(header_or_none(*header));
  if (!segment) return 0;
  if (action == VEL_TEXT_SHEET_MENU_ADD_SEGMENT) {
    if (c.text_sheet != nullptr) {
      vel_text_sheet_add_segment(*c.text_sheet, std::move(segment));
    } else {
      vel_template_report_type_add_segment(*c.template_report_type, std::move(segment));
    }
  } else if (action == VEL_TEXT_SHEET_MENU_ADD_SEGMENT_ABOVE) {
    vel_text_sheet_segment_add_before(std::move(segment), c.segment);
  } else {
    vel_text_sheet_segment_add_after(std::move(segment), c.segment);
  }
  return 1;
}

// Without a workspace nothing can be read. An object file takes precedence over a template, and
// the context's text sheet, segment and block are passed as the places that receive the copied
// content.
int read_from_template(VelTextSheetMenuContext& c, unsigned mode) {
  if (c.workspace == nullptr) return 0;
  if (c.object_file != nullptr) {
    return vel_template_gui_apply_template_to_object_file(
        c.window_stack, *c.workspace, mode, *c.object_file, c.text_sheet, c.segment, c.block);
  }
  if (c.templ == nullptr) return 0;
  return vel_template_gui_apply_template_to_template(c.window_stack, *c.workspace, mode, *c.templ,
                                                     c.template_report_type, c.segment, c.block);
}

}  // namespace

int vel_text_sheet_menu_carry_out(VelTextSheetMenuContext& c, VelTextSheetMenuAction action) {
  switch (action) {
    case VEL_TEXT_SHEET_MENU_SEPARATOR:
      return 0;
    case VEL_TEXT_SHEET_MENU_EDIT_ROW_HEADER:
      return edit_header(c, c.row->header, "Row header", false) ? 1 : 0;
    case VEL_TEXT_SHEET_MENU_SET_UP_FIELDS:
      return vel_text_sheet_fields_gui_run(c.window_stack, settings_of(c), *c.row);
    case VEL_TEXT_SHEET_MENU_MOVE_ROW_UP:
      // A move returns false when nothing moved, which makes this case report no change.
      return vel_text_sheet_row_move_up(c.row) ? 1 : 0;
    case VEL_TEXT_SHEET_MENU_MOVE_ROW_DOWN:
      return vel_text_sheet_row_move_down(c.row) ? 1 : 0;
    case VEL_TEXT_SHEET_MENU_DELETE_ROW:
      if (!ask(c, "Do you really want to delete this row?")) return 0;
      vel_text_sheet_row_destroy(c.row);
      // The pointer is cleared so that the caller's context does not keep pointing at the
      // destroyed row.
      c.row = nullptr;
      return 1;
    case VEL_TEXT_SHEET_MENU_ADD_ROW:
    case VEL_TEXT_SHEET_MENU_ADD_ROW_ABOVE:
    case VEL_TEXT_SHEET_MENU_ADD_ROW_BELOW:
      return add_row(c, action);
    case VEL_TEXT_SHEET_MENU_EDIT_BLOCK_HEADER:
    case VEL_TEXT_SHEET_MENU_SET_BLOCK_HEADER:
      return edit_header(c, c.block->header, "Block header", true) ? 1 : 0;
    case VEL_TEXT_SHEET_MENU_DELETE_BLOCK_HEADER:
      if (!ask(c, "Do you really want to delete the block header?")) return 0;
      // After this the header has no translations, so the next menu for this block offers "Set
      // block header".
      vel_langstr_free(c.block->header);
      return 1;
    case VEL_TEXT_SHEET_MENU_READ_ROW:
      // Basic data picks mode 4, any other sheet mode 6; both copy a single row into c.block.
      return read_from_template(
          c, c.basic_data ? VEL_TEMPLATE_GUI_MODE_BASIC_DATA_ROW : VEL_TEMPLATE_GUI_MODE_ROW);
    case VEL_TEXT_SHEET_MENU_MOVE_BLOCK_UP:
      return vel_text_sheet_block_move_up(c.block) ? 1 : 0;
    case VEL_TEXT_SHEET_MENU_MOVE_BLOCK_DOWN:
      return vel_text_sheet_block_move_down(c.block) ? 1 : 0;
    case VEL_TEXT_SHEET_MENU_DELETE_BLOCK:
      if (!ask(c, "Do you really want to delete this entire block?")) return 0;
      vel_text_sheet_block_destroy(c.block);
      c.block = nullptr;
      return 1;
    case VEL_TEXT_SHEET_MENU_ADD_BLOCK:
    case VEL_TEXT_SHEET_MENU_ADD_BLOCK_ABOVE:
    case VEL_TEXT_SHEET_MENU_ADD_BLOCK_BELOW:
      return add_block(c, action);
    case VEL_TEXT_SHEET_MENU_EDIT_SEGMENT_HEADER:
    case VEL_TEXT_SHEET_MENU_SET_SEGMENT_HEADER:
      return edit_header(c, c.segment->header, "Segment header", true) ? 1 : 0;
    case VEL_TEXT_SHEET_MENU_DELETE_SEGMENT_HEADER:
      if (!ask(c, "Do you really want to delete the segment header?")) return 0;
      vel_langstr_free(c.segment->header);
      return 1;
    case VEL_TEXT_SHEET_MENU_READ_BLOCK:
      // Basic data picks mode 3, any other sheet mode 5; the block goes into c.segment.
      return read_from_template(
          c, c.basic_data ? VEL_TEMPLATE_GUI_MODE_BASIC_DATA_BLOCK : VEL_TEMPLATE_GUI_MODE_BLOCK);
    case VEL_TEXT_SHEET_MENU_READ_ALL_BASIC_DATA_BLOCKS:
      // Mode 1: every basic-data block of the chosen template.
      return read_from_template(c, VEL_TEMPLATE_GUI_MODE_BASIC_DATA);
    case VEL_TEXT_SHEET_MENU_MOVE_SEGMENT_UP:
      return vel_text_sheet_segment_move_up(c.segment) ? 1 : 0;
    case VEL_TEXT_SHEET_MENU_MOVE_SEGMENT_DOWN:
      return vel_text_sheet_segment_move_down(c.segment) ? 1 : 0;
    case VEL_TEXT_SHEET_MENU_DELETE_SEGMENT:
      if (!ask(c, "Do you really want to delete this entire segment?")) return 0;
      vel_text_sheet_segment_destroy(c.segment);
      c.segment = nullptr;
      return 1;
    case VEL_TEXT_SHEET_MENU_ADD_SEGMENT:
    case VEL_TEXT_SHEET_MENU_ADD_SEGMENT_ABOVE:
    case VEL_TEXT_SHEET_MENU_ADD_SEGMENT_BELOW:
      return add_segment(c, action);
    case VEL_TEXT_SHEET_MENU_READ_SEGMENT:
      // Mode 7: one segment, which goes into the text sheet or report type.
      return read_from_template(c, VEL_TEMPLATE_GUI_MODE_SEGMENT);
    case VEL_TEXT_SHEET_MENU_READ_REPORT_TYPE_SEGMENTS:
      // Mode 2: all segments of one chosen report type.
      return read_from_template(c, VEL_TEMPLATE_GUI_MODE_REPORT_TYPE_SEGMENTS);
  }
  // Reached for any value outside the listed actions.
  return 0;
}

namespace {

// Copies the action stored on the activated item into the int that run_menu passed as data.
void on_item_activated(GtkMenuItem* item, gpointer data) {
  *static_cast<int*>(data) = GPOINTER_TO_INT(vel_gui_menu_get_item_data(GTK_WIDGET(item)));
}

// The item is only stored while the menu runs; it is carried out once the
// menu is gone, so that its dialogs open over the sheet and not the menu.
int run_menu(VelTextSheetMenuContext& c) {
  std::vector<VelTextSheetMenuItem> items =
      vel_text_sheet_menu_get_items(c.basic_data, c.segment, c.block, c.row);
  // An empty item list (the basic-data empty area) shows no menu and changes nothing.
  if (items.empty()) return 0;
  // If the menu closes without a choice, this stays the separator action, and carrying it out
  // returns 0.
  int chosen = VEL_TEXT_SHEET_MENU_SEPARATOR;
  GtkWidget* menu = gtk_menu_new();
  for (const VelTextSheetMenuItem& item : items) {
    if (item.label == nullptr) {
      vel_gui_menu_append_separator(menu);
    } else {
      vel_gui_menu_append_item_with_activate_callback(
          menu, item.label, GINT_TO_POINTER(item.action), item.sensitive ? 0 : 1,
          G_CALLBACK(on_item_activated), &chosen);
    }
  }
  vel_gui_menu_run_and_destroy(menu, nullptr);
  // chosen is read only here, after the menu has been run and destroyed.
  return vel_text_sheet_menu_carry_out(c, static_cast<VelTextSheetMenuAction>(chosen));
}

}  // namespace

// templ stays null in this context, so reading from a template always goes the object-file way.
int vel_text_sheet_menu_run_for_object_file(VelWindowStack* window_stack, VelWorkspace& workspace,
                                            VelObjectFile& object_file, VelTextSheet* text_sheet,
                                            bool basic_data, VelTextSheetSegment* segment,
                                            VelTextSheetBlock* block, VelTextSheetRow* row) {
  VelTextSheetMenuContext c;
  c.window_stack = window_stack;
  c.workspace = &workspace;
  c.object_file = &object_file;
  c.text_sheet = text_sheet;
  c.basic_data = basic_data;
  c.segment = segment;
  c.block = block;
  c.row = row;
  return run_menu(c);
}

int vel_text_sheet_menu_run_for_template(VelWindowStack* window_stack, VelWorkspace& workspace,
                                         VelTemplate& templ,
                                         VelTemplateReportType* template_report_type,
                                         VelTextSheetSegment* segment, VelTextSheetBlock* block,
                                         VelTextSheetRow* row) {
  VelTextSheetMenuContext c;
  c.window_stack = window_stack;
  c.workspace = &workspace;
  c.templ = &templ;
  c.template_report_type = template_report_type;
  // A template without a report type is edited as its basic data, which limits the menu to
  // basic-data items.
  c.basic_data = template_report_type == nullptr;
  c.segment = segment;
  c.block = block;
  c.row = row;
  return run_menu(c);
}

// ---- "Set up fields" ----

std::string vel_text_sheet_fields_get_contents_text(const VelSettings* settings,
                                                    const VelLangstr& text) {
  // The text comes out in Latin-1, one byte per character, so the length check below counts
  // characters.
  const char* latin1 = vel_util_get_langstr_string(settings, text);
  std::string shown = vel_strip_surrounding_and_spacify_compactly_in_new_for_latin1(latin1);
  // Example: a 60-character text becomes its first 50 characters plus "..." (53 in all). A
  // 52-character text stays whole, so the shown text is never longer than 53. Cutting before the
  // UTF-8 conversion means no multibyte sequence is split.
  if (shown.size() >= 53) shown = shown.substr(0, 50) + "...";
  return vel_convert_latin1_to_utf8(shown);
}

// First every listed field is detached from the row, or taken from its entry if it was added in
// the dialog, and given its edited label. Whatever is still in the row is then a field the user
// deleted, and it is destroyed. Finally the detached fields go back in list order. Example: row A,
// B, C with list C, new, A becomes C, new, A, and B is destroyed.
void vel_text_sheet_fields_commit(VelTextSheetRow& row,
                                  const std::vector<VelTextSheetFieldsEntry*>& listed) {
  std::vector<std::unique_ptr<VelTextSheetField>> taken;
  taken.reserve(listed.size());
  for (VelTextSheetFieldsEntry* entry : listed) {
    std::unique_ptr<VelTextSheetField> field =
        entry->added ? std::move(entry->added) : vel_text_sheet_field_remove(entry->field);
    if (entry->edited_label) field->text = std::move(*entry->edited_label);
    // The entry keeps no label after commit, whether or not one was moved out of it.
    entry->edited_label.reset();
    taken.push_back(std::move(field));
  }
  while (!row.fields.empty()) vel_text_sheet_field_destroy(row.fields.first());
  for (auto& field : taken) vel_text_sheet_row_add_field(row, std::move(field));
}

namespace {

// Column indices; they follow the types given to gtk_list_store_new in
// vel_text_sheet_fields_gui_run.
enum { kTypeColumn, kContentsColumn, kEntryColumn };

// Indexed 1 for field type 1 and 0 for any other type.
const char* const field_strings[] = {"Text field", "Checkbox"};

// State shared by every dialog callback through a pointer. It lives on the stack of
// vel_text_sheet_fields_gui_run, which runs the window while the callbacks are connected.
struct FieldsDialog {
  VelWindowStack* stack = nullptr;
  const VelSettings* settings = nullptr;
  VelTextSheetRow* row = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* tree = nullptr;
  GtkListStore* store = nullptr;
  GtkWidget* edit = nullptr;
  // Every entry made; those still in the store are the list.
  std::vector<std::unique_ptr<VelTextSheetFieldsEntry>> entries;
  // Set to 1 only by on_ok.
  int result = 0;
};

// The label the user will see after OK: the edited copy when there is one, otherwise the field's
// own text.
const VelLangstr& label_of(const VelTextSheetFieldsEntry& entry) {
  return entry.edited_label ? *entry.edited_label : entry.field->text;
}

void set_store_row(FieldsDialog* d, GtkTreeIter* iter, VelTextSheetFieldsEntry* entry) {
  const uint32_t type = entry->field->type;
  gtk_list_store_set(d->store, iter, kTypeColumn, field_strings[type == 1 ? 1 : 0], kContentsColumn,
                     vel_text_sheet_fields_get_contents_text(d->settings, label_of(*entry)).c_str(),
                     kEntryColumn, entry, -1);
}

// When iter is given it is left on the selected store row, so the caller can update that row.
// Returns null when nothing is selected.
VelTextSheetFieldsEntry* selected_entry(FieldsDialog* d, GtkTreeIter* iter) {
  GtkTreeIter own;
  if (iter == nullptr) iter = &own;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(d->tree)), nullptr,
                                       iter)) {
    return nullptr;
  }
  gpointer entry = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(d->store), iter, kEntryColumn, &entry, -1);
  return static_cast<VelTextSheetFieldsEntry*>(entry);
}

// The store row is filled from the raw pointer before the entry moves into entries. Moving the
// unique_ptr does not move the entry, so the store's pointer stays valid.
void append_entry(FieldsDialog* d, std::unique_ptr<VelTextSheetFieldsEntry> entry, bool select) {
  GtkTreeIter iter;
  gtk_list_store_append(d->store, &iter);
  set_store_row(d, &iter, entry.get());
  d->entries.push_back(std::move(entry));
  if (select)
    gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(d->tree)), &iter);
}

void on_selection_changed(GtkTreeSelection*, gpointer data) {
  auto* d = static_cast<FieldsDialog*>(data);
  VelTextSheetFieldsEntry* entry = selected_entry(d, nullptr);
  // The Edit button's sensitivity value is 0 exactly when a checkbox is selected. With a text
  // field or no selection it gets the same value it is given when the dialog is built.
  const bool checkbox =
      entry != nullptr && entry->field->type == VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX;
  vel_gui_set_sensitivity(d->edit, checkbox ? 0 : 1);
}

// Text fields need no label, so the new one is appended and selected at once.
void on_add_text_field(GtkWidget*, gpointer data) {
  auto* d = static_cast<FieldsDialog*>(data);
  auto entry = std::make_unique<VelTextSheetFieldsEntry>();
  entry->added = vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
  // If the field cannot be created, nothing is added and no message is shown.
  if (!entry->added) return;
  entry->field = entry->added.get();
  append_entry(d, std::move(entry), true);
}

void on_add_checkbox(GtkWidget*, gpointer data) {
  auto* d = static_cast<FieldsDialog*>(data);
  auto entry = std::make_unique<VelTextSheetFieldsEntry>();
  entry->added = vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX);
  if (!entry->added) return;
  entry->field = entry->added.get();
  // Cancelling the label window drops the entry, and with it the new field, before anything is
  // listed.
  if (!vel_langstr_window_run(d->stack, d->settings, false, entry->added->text, nullptr, false,
                              false, "Add checkbox", "Enter checkbox label", nullptr, nullptr)) {
    return;
  }
  append_entry(d, std::move(entry), true);
}

// The label is edited on the entry's copy, so that Cancel of the dialog
// keeps the row's label.
void on_edit(GtkWidget*, gpointer data) {
  auto* d = static_cast<FieldsDialog*>(data);
  GtkTreeIter iter;
  VelTextSheetFieldsEntry* entry = selected_entry(d, &iter);
  if (entry == nullptr || entry->field->type != VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX) return;
  // The clone keeps the row's label untouched until commit.
  VelLangstr label = vel_langstr_clone(label_of(*entry));
  if (!vel_langstr_window_run(d->stack, d->settings, false, label, nullptr, false, false,
                              "Edit checkbox", "Enter checkbox label", nullptr, nullptr)) {
    return;
  }
  // Replaces any label edited earlier for this entry.
  entry->edited_label = std::move(label);
  set_store_row(d, &iter, entry);
}

// Only the added field is freed; the entry object stays in d.entries, so no stored pointer
// dangles. A row field left unlisted is destroyed later by commit.
bool on_remove(VelListControlPanel*, GtkTreeIter* iter, gpointer data) {
  auto* d = static_cast<FieldsDialog*>(data);
  gpointer entry = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(d->store), iter, kEntryColumn, &entry, -1);
  // A field added here goes at once; one of the row stays until OK.
  if (entry != nullptr) static_cast<VelTextSheetFieldsEntry*>(entry)->added.reset();
  return true;
}

// Entries are collected in the store's current order, which becomes the row's field order.
void on_ok(GtkWidget*, gpointer data) {
  auto* d = static_cast<FieldsDialog*>(data);
  std::vector<VelTextSheetFieldsEntry*> listed;
  GtkTreeModel* model = GTK_TREE_MODEL(d->store);
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    gpointer entry = nullptr;
    gtk_tree_model_get(model, &iter, kEntryColumn, &entry, -1);
    listed.push_back(static_cast<VelTextSheetFieldsEntry*>(entry));
  }
  vel_text_sheet_fields_commit(*d->row, listed);
  d->result = 1;
  // d.result is set before the window goes, so gui_run returns 1.
  gtk_widget_destroy(d->window);
}

void on_cancel(GtkWidget*, gpointer data) {
  gtk_widget_destroy(static_cast<FieldsDialog*>(data)->window);
}

}  // namespace

// Lists the row's fields with nothing selected, runs the window through the window stack, and
// returns 1 only after OK has committed the changes, otherwise 0.
int vel_text_sheet_fields_gui_run(VelWindowStack* window_stack, const VelSettings* settings,
                                  VelTextSheetRow& row) {
  FieldsDialog d;
  d.stack = window_stack;
  d.settings = settings;
  d.row = &row;
  d.window = vel_gui_create_window("Set up fields");
  GtkWidget* box = vel_gui_add_vbox(d.window, true);
  GtkWidget* frame_box = vel_gui_pack_hbox_in_frame(box, true, "Fields in this row", true);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(frame_box, 450, 150, GTK_POLICY_NEVER,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  d.tree = vel_gui_add_tree_view(scrolled, true, false, false);
  // Type text, contents text, and the entry pointer, matching kTypeColumn, kContentsColumn and
  // kEntryColumn.
  d.store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_POINTER);
  gtk_tree_view_set_model(GTK_TREE_VIEW(d.tree), GTK_TREE_MODEL(d.store));
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(d.tree), -1, "Type",
                                              gtk_cell_renderer_text_new(), "text", kTypeColumn,
                                              nullptr);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(d.tree), -1, "Contents",
                                              gtk_cell_renderer_text_new(), "text", kContentsColumn,
                                              nullptr);
  // Existing fields are listed in row order; their entries own nothing, so they start with a null
  // added field.
  for (VelTextSheetField* field : row.fields) {
    auto entry = std::make_unique<VelTextSheetFieldsEntry>();
    entry->field = field;
    append_entry(&d, std::move(entry), false);
  }

  GtkWidget* buttons = vel_gui_pack_vbox(frame_box, false, true);
  GtkWidget* add_text = vel_gui_pack_button(buttons, "Add text field", false);
  GtkWidget* add_checkbox = vel_gui_pack_button(buttons, "Add checkbox", false);
  d.edit = vel_gui_pack_button(buttons, "Edit", false);
  vel_gui_set_sensitivity(d.edit, 1);
  GtkWidget* panel = vel_gui_pack_list_control_panel(buttons, d.store, GTK_TREE_VIEW(d.tree));
  vel_list_control_panel_pack_remove_button(VEL_LIST_CONTROL_PANEL(panel), "Delete", on_remove, &d);

  const VelGuiOkCancelRow bottom = vel_gui_pack_ok_cancel_row(box);
  GtkWidget* ok = bottom.ok;
  GtkWidget* cancel = bottom.cancel;

  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(d.tree)), "changed",
                   G_CALLBACK(on_selection_changed), &d);
  g_signal_connect(add_text, "clicked", G_CALLBACK(on_add_text_field), &d);
  g_signal_connect(add_checkbox, "clicked", G_CALLBACK(on_add_checkbox), &d);
  g_signal_connect(d.edit, "clicked", G_CALLBACK(on_edit), &d);
  g_signal_connect(ok, "clicked", G_CALLBACK(on_ok), &d);
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), &d);
  vel_window_stack_run_window(window_stack, d.window, false, d.tree, nullptr, nullptr);
  // Drops the reference that gtk_list_store_new returned, once the window has been run.
  g_object_unref(d.store);
  return d.result;
}
