/*
 * Builds and runs the "CSV import" window over an import from open_csv_import: the table and its
 * status bar on the left; on the right the template chooser, the error text and the create button,
 * each in its own box. The visibility of those three boxes is set by update_gui from a fresh
 * validate_csv_import, which runs once before the window shows and again after each change of the
 * chosen template. The handlers share one CsvImportWindow, a local of run_csv_import_window that
 * is read after the window stack's run returns. A run of "Create object files" sets the result to
 * 1, and import_csv_callback then refreshes the current list.
 */
#include "organiser/csv_import_window.h"

#include <memory>
#include <optional>

#include "core/error.h"
#include "core/file_types.h"
#include "core/progress.h"
#include "organiser/organiser_context.h"
#include "organiser/organiser_lists.h"
#include "toolkit/csv_view.h"
#include "toolkit/file_dialog.h"
#include "toolkit/gui.h"
#include "toolkit/message.h"
#include "toolkit/window_stack_busy_scope.h"
#include "toolkit/gui_ok_cancel_row.h"

namespace {

constexpr int kTableMinSide = 300;
constexpr int kRightMinSide = 400;
constexpr int kErrorMinSide = 300;

// The combo's items are appended in the template list's order, so the active index maps straight
// to a list entry; no active item (index -1) clears the chosen path, and validation then sees no
// chosen template.
void on_template_changed(GtkComboBox* combo, gpointer data) {
  CsvImportWindow& w = *static_cast<CsvImportWindow*>(data);
  const int index = gtk_combo_box_get_active(combo);
  const VelTemplateListEntry* entry =
      index >= 0 ? vel_template_list_get_entry(*w.import->templates, index) : nullptr;
  if (entry != nullptr) {
    w.import->chosen_template_path = entry->path;
  } else {
    w.import->chosen_template_path.reset();
  }
  update_gui(w);
}

void on_go_clicked(GtkButton*, gpointer data) {
  CsvImportWindow& w = *static_cast<CsvImportWindow*>(data);
  VelWindowStack* stack = w.window_stack;
  {
    // The busy scope and the abort button end inside this block, before the window is destroyed
    // below.
    VelWindowStackBusyScope busy(stack, true);
    vel_window_stack_show_abort_button(stack);
    // The counts are ignored; the callback lets pending events through so the abort button can be
    // clicked mid-run, and answering false once abort is requested stops the run before the next
    // record.
    create_csv_object_files(stack, *w.import, [stack](uint64_t, uint64_t) {
      vel_progress_let_events_through();
      return !vel_window_stack_is_abort_requested(stack);
    });
    vel_window_stack_hide_abort_button(stack);
  }
  // Set even after an abort or failed records, since files already written stay and the caller's
  // list must be refreshed.
  w.result = 1;
  gtk_widget_destroy(w.window);
}

void on_close_clicked(GtkButton*, gpointer data) {
  gtk_widget_destroy(static_cast<CsvImportWindow*>(data)->window);
}

// With no-show-all set, showing the whole window leaves the box hidden, so only the
// gtk_widget_set_visible calls in update_gui decide whether it appears.
GtkWidget* pack_right_box(GtkWidget* column) {
  GtkWidget* box = vel_gui_pack_vbox(column, false, true);
  gtk_widget_set_no_show_all(box, TRUE);
  return box;
}

}  // namespace

void insert_csv_import_error_text(GtkTextBuffer* buffer,
                                  const std::vector<CsvImportHeading>& headings) {
  // Cleared first so each validation replaces the previous text instead of adding to it; the
  // pieces' tag names must already exist on the buffer, as run_csv_import_window creates them.
  gtk_text_buffer_set_text(buffer, "", 0);
  GtkTextIter end;
  for (const CsvErrorTextPiece& piece : csv_import_error_text_pieces(headings)) {
    gtk_text_buffer_get_end_iter(buffer, &end);
    if (piece.tag != nullptr) {
      gtk_text_buffer_insert_with_tags_by_name(buffer, &end, piece.text.data(),
                                               static_cast<gint>(piece.text.size()), piece.tag,
                                               nullptr);
    } else {
      gtk_text_buffer_insert(buffer, &end, piece.text.data(), static_cast<gint>(piece.text.size()));
    }
  }
}

void update_gui(CsvImportWindow& w) {
  const CsvImportValidation v = validate_csv_import(*w.import);
  insert_csv_import_error_text(w.error_buffer, v.headings);
  gtk_widget_set_visible(w.chooser_box, v.show_chooser);
  // The error box shows only when there is at least one heading; the label is set only for a shown
  // button, e.g. "Create 3 object files".
  gtk_widget_set_visible(w.error_box, !v.headings.empty());
  if (v.show_button) gtk_button_set_label(GTK_BUTTON(w.button), v.button_label.c_str());
  gtk_widget_set_visible(w.button_box, v.show_button);
}

int run_csv_import_window(VelWindowStack* window_stack, const VelWorkspace& workspace,
                          const std::string& path) {
  std::unique_ptr<CsvImport> import = open_csv_import(path, workspace);
  // When the file can't be parsed, the error text from open_csv_import is shown and 0 is returned
  // without opening a window.
  if (!import) {
    vel_message_show_error(window_stack, vel_error_get());
    return 0;
  }
  CsvImportWindow w;
  w.window_stack = window_stack;
  w.import = import.get();
  w.window = vel_gui_create_window("CSV import");
  GtkWidget* hbox = vel_gui_add_hbox(w.window, true);

  GtkWidget* left = vel_gui_pack_vbox(hbox, true, true);
  GtkWidget* view = vel_csv_view_new(*import->table);
  gtk_widget_set_size_request(view, kTableMinSide, kTableMinSide);
  gtk_box_pack_start(GTK_BOX(left), view, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(left), vel_csv_status_bar_new(*import->table), FALSE, FALSE, 0);

  GtkWidget* right = vel_gui_pack_vbox(hbox, false, true);
  gtk_widget_set_size_request(right, kRightMinSide, kRightMinSide);

  w.chooser_box = pack_right_box(right);
  vel_gui_pack_label_for_input_field(w.chooser_box, "Object file template", true, 0.0f, 0.5f);
  w.chooser = vel_gui_pack_combo_box_text(w.chooser_box, false);
  for (const VelTemplateListEntry* entry : *import->templates)
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.chooser), entry->ui_text.c_str());
  g_signal_connect(w.chooser, "changed", G_CALLBACK(on_template_changed), &w);

  w.error_box = pack_right_box(right);
  // The error box takes the spare height of the column, while the close row is packed at its end.
  gtk_box_set_child_packing(GTK_BOX(right), w.error_box, TRUE, TRUE, 0, GTK_PACK_START);
  vel_gui_pack_label(w.error_box, "Error messages:", 0.0f, 0.5f);
  GtkWidget* scrolled =
      vel_gui_pack_scrolled_window(w.error_box, kErrorMinSide, kErrorMinSide, GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  GtkWidget* text_view = vel_gui_add_text_view(scrolled, false);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text_view), GTK_WRAP_WORD_CHAR);
  w.error_buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
  // Both tags must exist before the first update_gui below inserts text under their names.
  gtk_text_buffer_create_tag(w.error_buffer, kCsvTagBold, "weight", 700, nullptr);
  gtk_text_buffer_create_tag(w.error_buffer, kCsvTagTiny, "scale", kCsvTinyScale, nullptr);

  w.button_box = pack_right_box(right);
  w.button = vel_gui_pack_button(w.button_box, "Create object files", true);
  // A button as wide as its label, not the column.
  gtk_widget_set_halign(w.button, GTK_ALIGN_START);
  g_signal_connect(w.button, "clicked", G_CALLBACK(on_go_clicked), &w);

  GtkWidget* close_row = vel_gui_pack_hbox(right, false, true);
  GtkWidget* close = vel_gui_create_button("Close");
  gtk_box_pack_end(GTK_BOX(close_row), close, FALSE, FALSE, 0);
  g_signal_connect(close, "clicked", G_CALLBACK(on_close_clicked), &w);
  // Escape presses Close, which destroys the window with the result still 0.
  vel_gui_click_on_escape(close);
  gtk_box_set_child_packing(GTK_BOX(right), close_row, FALSE, FALSE, 0, GTK_PACK_END);

  // Validated once before the run so the boxes and the button label are right when the window
  // first appears.
  update_gui(w);
  vel_window_stack_run_window(window_stack, w.window, true, nullptr, nullptr, nullptr);
  return w.result;
}

void import_csv_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = *static_cast<OrganiserContext*>(data);
  const VelFileType types[] = {VEL_FILE_TYPE_CSV};
  std::optional<std::string> path = vel_file_dialog_get_file_path_for_reading_(
      context.window_stack, "Open CSV file", nullptr, types, 1);
  if (!path) return;
  // A cancelled file dialog returns above; the list is refreshed only when object files were
  // created.
  if (run_csv_import_window(context.window_stack, *context.workspace, *path) == 1)
    refresh_current_list(context);
}
