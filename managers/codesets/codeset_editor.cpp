// The window that edits one remark codeset file.
#include "managers/codesets/codeset_editor.h"

#include "core/codeset_file.h"
#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/interface_text.h"
#include "toolkit/custom_remark_dialog.h"
#include "toolkit/gui.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/message.h"
#include "toolkit/spacifying_entry.h"

namespace codesets_manager {

namespace {

// The store holds raw VelRemark pointers. The codeset's remark list owns the remarks.
enum { COLUMN_TEXT, COLUMN_REMARK, COLUMN_COUNT };

const VelSettings* settings_of(const CodesetEditor& e) {
  return e.record->workspace->settings.get();
}

// The list is rebuilt in the codeset's order. It must be refilled after any change to
// codeset->remarks, as adding and editing do, so that no row holds a stale pointer. Clearing the
// store also clears the selection.
void fill_code_list(CodesetEditor& e) {
  gtk_list_store_clear(e.list_store);
  for (VelRemark* remark : e.codeset->remarks) {
    gtk_list_store_insert_with_values(e.list_store, nullptr, -1, COLUMN_TEXT,
                                      remark_list_text(settings_of(e), *remark).c_str(),
                                      COLUMN_REMARK, remark, -1);
  }
}

// Returns nullptr when no row is selected. iter_out lets on_delete remove the same row.
VelRemark* selected_remark(const CodesetEditor& e, GtkTreeIter* iter_out = nullptr) {
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(e.list_view));
  if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return nullptr;
  gpointer remark = nullptr;
  gtk_tree_model_get(model, &iter, COLUMN_REMARK, &remark, -1);
  if (iter_out != nullptr) *iter_out = iter;
  return static_cast<VelRemark*>(remark);
}

void update_buttons(CodesetEditor& e) {
  const VelRemark* remark = selected_remark(e);
  // Passes 0 when a remark is selected and 1 when none is. The description display shows the
  // selected remark's description, or an empty langstr when nothing is selected.
  vel_gui_set_sensitivity(e.edit_button, remark != nullptr ? 0 : 1);
  vel_gui_set_sensitivity(e.delete_button, remark != nullptr ? 0 : 1);
  vel_langstr_display_set_text(VEL_LANGSTR_DISPLAY(e.description_display),
                               remark != nullptr ? remark->description : VelLangstr{});
}

void on_selection_changed(GtkTreeSelection*, CodesetEditor* e) {
  // Taking the list apart empties the selection too.
  if (!gtk_widget_in_destruction(e->window)) update_buttons(*e);
}

// If the dialog is cancelled, the new remark is discarded. Otherwise it is inserted in sorted
// position and the list is rebuilt, which leaves no row selected.
void on_add_new(GtkWidget*, CodesetEditor* e) {
  std::unique_ptr<VelRemark> remark = vel_remark_new();
  if (!vel_remark_gui_edit_remark(e->record->window_stack, settings_of(*e), *remark,
                                  e->codeset.get(), "Edit remark code")) {
    return;
  }
  vel_remark_list_add_remark_sorted(e->codeset->remarks, std::move(remark));
  fill_code_list(*e);
}

void on_edit(GtkWidget*, CodesetEditor* e) {
  VelRemark* remark = selected_remark(*e);
  if (remark == nullptr) return;
  if (!vel_remark_gui_edit_remark(e->record->window_stack, settings_of(*e), *remark,
                                  e->codeset.get(), "Edit remark code")) {
    return;
  }
  // The code may have changed: the remark goes to its place again.
  vel_remark_list_add_remark_sorted(e->codeset->remarks, vel_remark_remove(remark));
  fill_code_list(*e);
}

// The row is removed before the remark is destroyed. While selection-change handlers run, the
// store therefore never holds a pointer to a destroyed remark.
void on_delete(GtkWidget*, CodesetEditor* e) {
  GtkTreeIter iter;
  VelRemark* remark = selected_remark(*e, &iter);
  if (remark == nullptr) return;
  gtk_list_store_remove(e->list_store, &iter);
  vel_remark_destroy(remark);
}

// The result carries either the langstr text or the error text from vel_error_get, never both.
CodesetTextField read_field(GtkWidget* editor) {
  CodesetTextField field;
  VelLangstr text;
  if (vel_langstr_editor_get_text(VEL_LANGSTR_EDITOR(editor), text)) {
    field.text = std::move(text);
  } else {
    field.error = vel_error_get();
  }
  return field;
}

// Only a successful save sets the result to 1 and closes the window. A refused or unwritten save
// keeps the window open.
void on_save(GtkWidget*, CodesetEditor* e) {
  CodesetForm form;
  form.name = read_field(e->name_editor);
  form.author = read_field(e->author_editor);
  form.version = vel_spacifying_entry_get_text(VEL_SPACIFYING_ENTRY(e->version_entry));
  if (save_codeset(e->record->window_stack, e->path, e->file_state, *e->codeset, std::move(form)) !=
      CodesetSaveResult::saved) {
    return;
  }
  e->result = 1;
  gtk_widget_destroy(e->window);
}

// When a langstr editor shrinks, the window shrinks to its minimum size unless it is maximised.
void on_shrunk(GtkWidget*, CodesetEditor* e) {
  vel_gui_resize_window_to_minimum_unless_maximized(e->window);
}

// Every handler receives the address of `e`, so `e` must outlive the window. run_editing_window
// keeps it on its stack until the window has run.
void build_window(CodesetEditor& e) {
  const std::string file_name(vel_fs_utils_find_entry_name_in_path(e.path));
  const std::string title = "Edit remark codeset - " + file_name;
  e.window = vel_gui_create_window(title.c_str());
  VelWindowStack* stack = e.record->window_stack;
  const VelSettings* settings = settings_of(e);
  GtkWidget* box = vel_gui_add_vbox(e.window, true);

  GtkWidget* name_box =
      vel_gui_pack_vbox_in_frame_with_input_field_label(box, false, "Codeset name", true, false);
  e.name_editor = vel_gui_pack_langstr_editor(name_box, stack, settings, false, e.codeset->name,
                                              nullptr, false);
  GtkWidget* author_box = vel_gui_pack_vbox_in_frame(box, false, "Author", false);
  e.author_editor = vel_gui_pack_langstr_editor(author_box, stack, settings, false,
                                                e.codeset->author, nullptr, false);
  g_signal_connect(e.name_editor, "shrunk", G_CALLBACK(on_shrunk), &e);
  g_signal_connect(e.author_editor, "shrunk", G_CALLBACK(on_shrunk), &e);

  GtkWidget* version_box = vel_gui_pack_vbox_in_frame(box, false, "Version", false);
  e.version_entry = vel_spacifying_entry_new(false);
  vel_spacifying_entry_set_text(VEL_SPACIFYING_ENTRY(e.version_entry), e.codeset->version);
  gtk_widget_show(e.version_entry);
  gtk_box_pack_start(GTK_BOX(version_box), e.version_entry, FALSE, FALSE, 0);

  GtkWidget* codes_box =
      vel_gui_pack_vbox_in_frame_with_input_field_label(box, true, "Remark codes", true, true);
  GtkWidget* codes_row = vel_gui_pack_hbox(codes_box, true, true);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(codes_row, 200, 150, GTK_POLICY_AUTOMATIC,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  e.list_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(e.list_store));
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(e.list_view), FALSE);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(e.list_view), -1, "Remark",
                                              gtk_cell_renderer_text_new(), "text", COLUMN_TEXT,
                                              nullptr);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(e.list_view));
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
  // Keeps the Edit and Delete buttons and the description display in step with the selected row.
  g_signal_connect(selection, "changed", G_CALLBACK(on_selection_changed), &e);
  gtk_widget_show(e.list_view);
  gtk_container_add(GTK_CONTAINER(scrolled), e.list_view);
  e.description_display = vel_gui_pack_langstr_display(codes_row, 300, 150);
  GtkWidget* code_buttons = vel_gui_pack_hbox(codes_box, false, true);
  GtkWidget* add = vel_gui_pack_button(code_buttons, "Add new", false);
  e.edit_button = vel_gui_pack_button(code_buttons, "Edit", false);
  e.delete_button = vel_gui_pack_button(code_buttons, "Delete", false);
  g_signal_connect(add, "clicked", G_CALLBACK(on_add_new), &e);
  g_signal_connect(e.edit_button, "clicked", G_CALLBACK(on_edit), &e);
  g_signal_connect(e.delete_button, "clicked", G_CALLBACK(on_delete), &e);

  GtkWidget* bottom = vel_gui_pack_hbox(box, false, true);
  GtkWidget* save = vel_gui_pack_button(bottom, "Save codeset", true);
  GtkWidget* close = vel_gui_pack_button_in_alignment(bottom, true, "Close", false, 1, 0.5, 0, 0);
  g_signal_connect(save, "clicked", G_CALLBACK(on_save), &e);
  // Asked every time the window would close unsaved, changed or not.
  vel_manager_connect_close_question(e.window, close, e.record->window_stack,
                                     "Are you sure you want to close the codeset without saving?");
}

}  // namespace

// Gives "code. description", with both parts converted from Latin-1 to UTF-8.
std::string remark_list_text(const VelSettings* settings, const VelRemark& remark) {
  const char* description = vel_util_get_langstr_string(settings, remark.description);
  return vel_convert_latin1_to_utf8(remark.code) + ". " + vel_convert_latin1_to_utf8(description);
}

// The checks run in a fixed order: at least one remark, a readable name with at least one
// translation, a readable author, and then a version. The first failure shows its message and
// returns `refused` with the codeset unchanged.
CodesetSaveResult save_codeset(VelWindowStack* window_stack, const std::string& path,
                               VelComponentFileState& file_state, VelCodeset& codeset,
                               CodesetForm form) {
  auto refuse = [&](const std::string& text) {
    vel_message_show_error(window_stack, text.c_str());
    return CodesetSaveResult::refused;
  };
  if (codeset.remarks.empty()) {
    return refuse("There must be at least one remark code in the codeset.");
  }
  if (!form.name.text) return refuse(form.name.error);
  if (form.name.text->translations.empty()) return refuse("The codeset must have a name.");
  if (!form.author.text) return refuse(form.author.error);
  if (!form.version) {
    vel_message_show_unknown_error(window_stack);
    return CodesetSaveResult::refused;
  }
  // The form's values are moved into the codeset before writing, so a `not_written` result still
  // leaves the in-memory codeset updated.
  codeset.name = std::move(*form.name.text);
  codeset.author = std::move(*form.author.text);
  codeset.version = std::move(*form.version);
  const bool saved = vel_component_file_save(window_stack, path, file_state, [&](FILE* file) {
    return vel_codeset_io_write_to_stream(codeset, file);
  });
  return saved ? CodesetSaveResult::saved : CodesetSaveResult::not_written;
}

int run_editing_window(ManagerRecord& record, const std::string& path) {
  VelWindowStack* stack = record.window_stack;
  VelFsInfo info;
  // If the path cannot be inspected, an error is shown and 0 is returned without opening a window.
  if (!vel_fs_utils_get_info(path, info)) {
    vel_message_show_error_utf8_printf(
        stack, "Something went wrong when accessing the codeset file:\n\n%s", path.c_str());
    return 0;
  }
  CodesetEditor e;
  e.record = &record;
  e.path = path;
  e.file_state = vel_component_file_take_state(path);
  // A path that does not exist yet opens a new, empty codeset.
  if (info.exists == 0) {
    e.codeset = vel_codeset_new();
  } else {
    e.codeset = vel_codeset_io_read_from_file(path);
    if (!e.codeset) {
      // The path is appended to the reader's error before the combined text is shown.
      vel_error_append_utf8_printf("Error when loading the codeset file:\n\n%s", path.c_str());
      vel_message_show_error(stack, vel_error_get());
      return 0;
    }
  }
  // The store must exist before build_window because the tree view is created on it. The final
  // unref releases this function's reference after the window has run.
  e.list_store = gtk_list_store_new(COLUMN_COUNT, G_TYPE_STRING, G_TYPE_POINTER);
  fill_code_list(e);
  build_window(e);
  update_buttons(e);
  vel_window_stack_run_window(stack, e.window, true, e.name_editor, nullptr, nullptr);
  g_object_unref(e.list_store);
  // Returns 0 unless a save succeeded.
  return e.result;
}

}  // namespace codesets_manager
