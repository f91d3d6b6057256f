/*
 * Runs the window that lists the object file's active remark codes. Selecting a code shows its
 * multilingual description, and Edit opens the description editor. In the editor, texts are locked
 * when they already appear in a fixed report or a codeset. After a confirmed edit, codeset
 * translations are merged back into the active list, the row and the display are refreshed, and
 * the file is marked changed. The dialog state lives on run_remark_code_descriptions_dialog's
 * stack, and the signal handlers hold its address.
 */
#include "editor/remark_code_descriptions_dialog.h"

#include <gtk/gtk.h>

#include <string>

#include "core/encoding.h"
#include "editor/editor_model.h"
#include "editor/remark_menu.h"
#include "toolkit/gui.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/shared_dialogs.h"
#include "toolkit/toolkit_raii.h"
#include "toolkit/gui_ok_cancel_row.h"

namespace {

// The remark column holds a plain pointer into the object file's active remark list. The store
// does not own it.
enum { kTextColumn, kRemarkColumn };

struct DescriptionsDialog {
  EditorContext* context = nullptr;
  GtkListStore* store = nullptr;
  GtkWidget* tree = nullptr;
  GtkWidget* display = nullptr;
  GtkWidget* edit = nullptr;
};

// The report whose remarks are fixed: a placeholder or ongoing latest report
// can still change, so the one before it counts.
const VelReport* locked_report(const VelReportType& type) {
  // Example: with reports A, B and C where C is ongoing, B's remarks are the ones that lock.
  const VelReport* report = type.reports.last();
  if (report != nullptr && (type.no_report_yet || type.ongoing)) report = report->prev_record();
  return report;
}

void lock_translations_of(VelLangstr& locked, const VelRemarkList& list, const VelRemark& remark) {
  // Only entries with the same code and a mergeable description contribute. Each contributes all
  // of its translations, collected across every matching entry.
  for (const VelRemark* candidate : list) {
    if (candidate->code != remark.code ||
        !vel_langstr_is_mergeable(candidate->description, remark.description))
      continue;
    for (const VelLangstrTranslation& t : candidate->description.translations)
      vel_langstr_set_translation(locked, t.tag, t.text);
  }
}

VelRemark* selected_remark(DescriptionsDialog& d, GtkTreeIter* iter) {
  // Returns null when nothing is selected. Otherwise `iter` is filled so that the caller can
  // update that row.
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(d.tree)), nullptr,
                                       iter))
    return nullptr;
  gpointer remark = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(d.store), iter, kRemarkColumn, &remark, -1);
  return static_cast<VelRemark*>(remark);
}

void show_selection(DescriptionsDialog& d) {
  GtkTreeIter iter;
  const VelRemark* remark = selected_remark(d, &iter);
  vel_gui_set_sensitivity(d.edit, remark != nullptr ? 0 : 1);
  vel_langstr_display_set_text(VEL_LANGSTR_DISPLAY(d.display),
                               remark != nullptr ? remark->description : VelLangstr{});
  if (remark == nullptr) {
    vel_gui_set_widget_frame_label(d.display, nullptr);
    return;
  }
  const std::string label = "Description for " + vel_convert_latin1_to_utf8(remark->code);
  vel_gui_set_widget_frame_label(d.display, label.c_str());
}

void on_selection_changed(GtkTreeSelection*, gpointer data) {
  show_selection(*static_cast<DescriptionsDialog*>(data));
}

void on_edit(GtkButton*, gpointer data) {
  auto* d = static_cast<DescriptionsDialog*>(data);
  GtkTreeIter iter;
  VelRemark* remark = selected_remark(*d, &iter);
  if (remark == nullptr) return;
  EditorContext& context = *d->context;
  VelObjectFile& file = *context.object_file;
  // The locks are taken before editing, so they come from the stored reports and codesets, not
  // from the new text.
  const VelLangstr locked = remark_code_descriptions_get_locked_texts(file, *remark);
  const std::string label = "Description for " + vel_convert_latin1_to_utf8(remark->code);
  // A cancelled editor returns false, and the file, the row and the changed state stay as they
  // were.
  if (!vel_langstr_window_run(
          context.window_stack, settings_of(context), false, remark->description, &locked, false,
          false, "Edit remark code description", label.c_str(),
          "Some texts are locked because of their existence in previous reports or included "
          "codesets",
          nullptr))
    return;
  // After the edit, codeset translations are merged into the active remark list again.
  vel_util_update_active_remark_list_with_codeset_translations(context.window_stack,
                                                               settings_of(context), file);
  // The row's text is rebuilt from the edited remark.
  gtk_list_store_set(d->store, &iter, kTextColumn,
                     remark_menu_get_remark_text(context, *remark).c_str(), -1);
  show_selection(*d);
  note_object_file_changed(context);
}

}  // namespace

VelLangstr remark_code_descriptions_get_locked_texts(const VelObjectFile& file,
                                                     const VelRemark& remark) {
  VelLangstr locked;
  // The locks gather the texts from every report type's fixed report and from every codeset.
  for (const VelReportType* type : file.report_types) {
    const VelReport* report = locked_report(*type);
    if (report != nullptr) lock_translations_of(locked, report->remark_list, remark);
  }
  for (const VelCodeset* codeset : file.codesets)
    lock_translations_of(locked, codeset->remarks, remark);
  return locked;
}

void run_remark_code_descriptions_dialog(EditorContext& context) {
  DescriptionsDialog d;
  d.context = &context;
  // adopt takes the store's initial reference, which is released when the function returns. The
  // tree view holds its own reference while it shows the store.
  auto store =
      VelGObjectPtr<GtkListStore>::adopt(gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_POINTER));
  d.store = store.get();
  for (VelRemark* remark : context.object_file->active_remark_list) {
    GtkTreeIter iter;
    gtk_list_store_append(d.store, &iter);
    gtk_list_store_set(d.store, &iter, kTextColumn,
                       remark_menu_get_remark_text(context, *remark).c_str(), kRemarkColumn, remark,
                       -1);
  }
  GtkWidget* window = vel_gui_create_window("Remark code descriptions");
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* row = vel_gui_add_hbox(window, true);
  GtkWidget* list_box =
      vel_gui_pack_vbox_in_frame(row, true, "Remark codes used in this object file", true);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(list_box, 250, 150, GTK_POLICY_NEVER,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  d.tree = vel_gui_add_tree_view(scrolled, false, false, false);
  gtk_tree_view_set_model(GTK_TREE_VIEW(d.tree), GTK_TREE_MODEL(d.store));
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(d.tree), -1, "Remark",
                                              gtk_cell_renderer_text_new(), "text", kTextColumn,
                                              nullptr);
  GtkWidget* description_box = vel_gui_pack_vbox_in_frame(row, true, nullptr, true);
  d.display = vel_gui_pack_langstr_display(description_box, 300, 250);
  GtkWidget* edit_row = vel_gui_pack_hbox(description_box, false, true);
  d.edit = vel_gui_create_button("Edit description");
  gtk_box_pack_end(GTK_BOX(edit_row), d.edit, FALSE, FALSE, 0);
  // Passing &d is valid only while the window runs inside this call, since d is a local.
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(d.tree)), "changed",
                   G_CALLBACK(on_selection_changed), &d);
  g_signal_connect(d.edit, "clicked", G_CALLBACK(on_edit), &d);
  // Called once before any selection, so the window opens with an empty display and no frame
  // label.
  show_selection(d);
  // No buttons to close it: its close button or Escape.
  vel_gui_close_on_escape(window);
  vel_window_stack_run_window(context.window_stack, window, false, d.tree, nullptr, nullptr);
}
