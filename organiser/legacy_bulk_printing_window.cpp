/*
 * Builds the legacy "Bulk printing" window, lets the user pick a report type, layout, paper,
 * contents and destinations, and returns them as a LegacyBulkPrintingParameters, or null when the
 * window is closed without generating. run_legacy_bulk_printing_window reads the layouts and looks
 * for printers under a busy window. build_window then creates the widgets and connects every
 * signal to one LegacyBulkPrintingWindow on the run's stack. A layout change refills the paper box
 * and tries to keep the last chosen paper id. on_generate checks each choice in turn, asks for the
 * destination folders, moves the chosen layout into the result and destroys the window, which ends
 * the run.
 */
#include "organiser/legacy_bulk_printing_window.h"

#include <gtk/gtk.h>

#include <utility>

#include "core/encoding.h"
#include "core/error.h"
#include "core/interface_text.h"
#include "printing/legacy_printout_dialog.h"
#include "toolkit/file_dialog.h"
#include "toolkit/gui.h"
#include "toolkit/message.h"
#include "toolkit/printer.h"
#include "toolkit/shared_dialogs.h"
#include "toolkit/window_stack_busy_scope.h"
#include "toolkit/gui_ok_cancel_row.h"

namespace {

// State shared by all the callbacks, which get its address as user data; it lives on
// run_legacy_bulk_printing_window's stack until vel_window_stack_run_window returns.
struct LegacyBulkPrintingWindow {
  OrganiserContext* context = nullptr;
  const std::vector<VelLangstr>* merged_names = nullptr;
  std::vector<std::unique_ptr<VelLegacyLayoutSummary>> layouts;
  // Parallel to the rows of paper_box: row i of the box is papers[i].
  // vel_legacy_printout_fill_paper_box replaces it on every layout change.
  std::vector<const VelLegacyLayoutPaper*> papers;
  // The last paper the user had active. It survives layout changes, so refilling the paper box can
  // offer it again.
  std::optional<std::string> chosen_paper_id;
  std::unique_ptr<VelPrinterList> printers;
  // Parallel to the rows of printer_box, in the order of the printer list.
  std::vector<const VelPrinter*> printer_rows;

  GtkWidget* window = nullptr;
  GtkWidget* report_type_box = nullptr;
  GtkWidget* layout_box = nullptr;
  GtkWidget* paper_box = nullptr;
  GtkWidget* text_sheet_yes = nullptr;
  GtkWidget* text_sheet_no = nullptr;
  GtkWidget* include_views = nullptr;
  GtkWidget* send_to_printer = nullptr;  // none without printers
  GtkWidget* printer_box = nullptr;
  GtkWidget* opendocument_files = nullptr;
  GtkWidget* pdf_files = nullptr;
  GtkWidget* msword_files = nullptr;
  // Kept so that on_layout_changed can block this handler while the paper box is refilled.
  gulong paper_changed_handler = 0;

  // Set only by on_generate, once every check has passed; it stays null when the window is closed.
  std::unique_ptr<LegacyBulkPrintingParameters> result;
};

int active_index(GtkWidget* combo) {
  return gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
}

// A null toggle reads as off. This covers send_to_printer, which is never created when no printers
// were found.
bool is_on(GtkWidget* toggle) {
  return toggle != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != FALSE;
}

// Null when no row is active (index -1) or when the index lies past the papers of the current
// layout.
const VelLegacyLayoutPaper* chosen_paper(const LegacyBulkPrintingWindow& w) {
  const int index = active_index(w.paper_box);
  return index >= 0 && static_cast<size_t>(index) < w.papers.size()
             ? w.papers[static_cast<size_t>(index)]
             : nullptr;
}

// When no paper is chosen, the previous id is kept, so a layout without papers does not make the
// user's paper be forgotten.
void on_paper_changed(GtkComboBox*, gpointer data) {
  auto& w = *static_cast<LegacyBulkPrintingWindow*>(data);
  if (const VelLegacyLayoutPaper* paper = chosen_paper(w)) w.chosen_paper_id = paper->id;
}

void on_layout_changed(GtkComboBox*, gpointer data) {
  auto& w = *static_cast<LegacyBulkPrintingWindow*>(data);
  const int index = active_index(w.layout_box);
  const VelLegacyLayoutSummary* layout = index >= 0 && static_cast<size_t>(index) < w.layouts.size()
                                             ? w.layouts[static_cast<size_t>(index)].get()
                                             : nullptr;
  // Blocked so that changes the fill makes to the box cannot overwrite chosen_paper_id. The direct
  // call below then records the row the fill left active, once.
  g_signal_handler_block(w.paper_box, w.paper_changed_handler);
  w.papers = vel_legacy_printout_fill_paper_box(w.paper_box, w.context->workspace->settings.get(),
                                                layout, w.chosen_paper_id);
  g_signal_handler_unblock(w.paper_box, w.paper_changed_handler);
  on_paper_changed(nullptr, &w);
  // With no layout there are no papers to choose from, so the box is greyed out.
  gtk_widget_set_sensitive(w.paper_box, layout != nullptr);
}

// The data is the printer box, which is usable only while "Send to printer" is ticked.
void on_send_to_printer_toggled(GtkToggleButton* button, gpointer data) {
  gtk_widget_set_sensitive(static_cast<GtkWidget*>(data),
                           gtk_toggle_button_get_active(button) != FALSE);
}

// The folder for one kind of destination files; false when its dialog was
// cancelled.
bool ask_folder(VelWindowStack* stack, GtkWidget* check, const char* title,
                std::optional<std::string>& folder) {
  // An unticked kind needs no folder and counts as success, and its folder stays empty.
  if (!is_on(check)) return true;
  folder = vel_file_dialog_get_folder_path(stack, title);
  return folder.has_value();
}

void on_generate(GtkButton*, gpointer data) {
  auto& w = *static_cast<LegacyBulkPrintingWindow*>(data);
  VelWindowStack* stack = w.context->window_stack;
  VelSettings* settings = w.context->workspace->settings.get();
  // Checks run in this order, and each failure shows one message and leaves the window open for
  // another try.
  if (!vel_util_assert_enough_disk_space_for_printing(stack)) return;
  const int type_index = active_index(w.report_type_box);
  if (type_index < 0 || static_cast<size_t>(type_index) >= w.merged_names->size()) {
    vel_message_show_error(stack, "You have not selected a report type.");
    return;
  }
  const int layout_index = active_index(w.layout_box);
  if (layout_index < 0 || static_cast<size_t>(layout_index) >= w.layouts.size()) {
    vel_message_show_error(stack, "You have not selected a layout.");
    return;
  }
  const VelLegacyLayoutSummary& layout = *w.layouts[static_cast<size_t>(layout_index)];
  const VelLegacyLayoutPaper* paper = chosen_paper(w);
  // The layout and paper are remembered before the later checks, so they stay remembered even if a
  // check fails or a folder dialog is cancelled.
  vel_legacy_printout_remember_layout_and_paper(settings, layout, paper);

  auto p = std::make_unique<LegacyBulkPrintingParameters>();
  // Yes gives 1 and No gives 0. Otherwise the third radio button, "When there is contents", is the
  // active one, which gives 2.
  p->text_sheet_mode = is_on(w.text_sheet_yes) ? 1 : is_on(w.text_sheet_no) ? 0 : 2;
  p->include_views = is_on(w.include_views);
  // A mode of 0 without views would leave nothing to print.
  if (p->text_sheet_mode == 0 && !p->include_views) {
    vel_message_show_error(stack, "You have to include the text sheet or the views.");
    return;
  }
  if (is_on(w.send_to_printer)) {
    const int printer_index = active_index(w.printer_box);
    if (printer_index < 0 || static_cast<size_t>(printer_index) >= w.printer_rows.size()) {
      vel_message_show_error(stack, "You have not selected a printer.");
      return;
    }
    p->printer_name = w.printer_rows[static_cast<size_t>(printer_index)]->name;
  }
  // Short-circuit: cancelling one folder dialog skips the dialogs after it and returns with no
  // result.
  if (!ask_folder(stack, w.opendocument_files,
                  "Select a destination folder for the OpenDocument files",
                  p->opendocument_folder) ||
      !ask_folder(stack, w.pdf_files, "Select a destination folder for the PDF files",
                  p->pdf_folder) ||
      !ask_folder(stack, w.msword_files, "Select a destination folder for the MS Word files",
                  p->msword_folder))
    return;
  // Checked after the dialogs because a ticked file kind only gets its folder there. Example:
  // printer unticked and no file kind ticked gives this error.
  if (!p->printer_name && !p->opendocument_folder && !p->pdf_folder && !p->msword_folder) {
    vel_message_show_error(stack, "You have to select at least one destination.");
    return;
  }
  p->report_type_name = vel_langstr_clone((*w.merged_names)[static_cast<size_t>(type_index)]);
  p->generator.settings = settings;
  if (paper != nullptr) p->generator.paper_id = paper->id;
  // Moving leaves that entry of w.layouts null. generator.layout then points into the object that
  // the result now owns.
  p->layout = std::move(w.layouts[static_cast<size_t>(layout_index)]);
  p->generator.layout = p->layout.get();
  w.result = std::move(p);
  // Destroying the window ends vel_window_stack_run_window, and w.result is then returned.
  gtk_widget_destroy(w.window);
}

// Closing leaves result null, which the caller reads as no run.
void on_close(GtkButton*, gpointer data) {
  gtk_widget_destroy(static_cast<LegacyBulkPrintingWindow*>(data)->window);
}

GtkWidget* pack_frame_box(GtkWidget* box, const char* label) {
  return vel_gui_pack_vbox_in_frame(box, false, label, true);
}

// One label width in all frames, so that the boxes line up.
GtkWidget* pack_combo_row(GtkWidget* frame_box, const char* label, GtkSizeGroup* labels) {
  GtkWidget* row = vel_gui_pack_hbox(frame_box, false, true);
  gtk_size_group_add_widget(labels, vel_gui_pack_label(row, label, 0, 0.5f));
  return vel_gui_pack_combo_box_text(row, true);
}

void build_window(LegacyBulkPrintingWindow& w) {
  const VelSettings* settings = w.context->workspace->settings.get();
  w.window = vel_gui_create_window("Bulk printing");
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(w.window, true);

  GtkSizeGroup* labels = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
  w.report_type_box =
      pack_combo_row(pack_frame_box(box, "Report type to print"), "Report type:", labels);
  for (const VelLangstr& name : *w.merged_names) {
    const char* text = vel_util_get_langstr_string(settings, name);
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.report_type_box),
                                   vel_convert_latin1_to_utf8(text).c_str());
  }
  // With no report type names no row is active, so Generate reports that no report type is
  // selected.
  gtk_combo_box_set_active(GTK_COMBO_BOX(w.report_type_box), w.merged_names->empty() ? -1 : 0);

  GtkWidget* style = pack_frame_box(box, "Output style");
  w.layout_box = pack_combo_row(style, "Layout:", labels);
  w.paper_box = pack_combo_row(style, "Paper:", labels);
  // The labels keep the group alive.
  g_object_unref(labels);
  for (const auto& layout : w.layouts) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.layout_box),
                                   vel_util_get_legacy_layout_string(settings, *layout).c_str());
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(w.layout_box),
                           vel_legacy_printout_find_last_used_layout(settings, w.layouts));

  GtkWidget* text_sheet = vel_gui_pack_hbox(pack_frame_box(box, "Text sheet"), false, true);
  vel_gui_pack_label(text_sheet, "Include the text sheet:", 0, 0.5f);
  w.text_sheet_yes = vel_gui_pack_radio_button(text_sheet, nullptr, "Yes", false);
  w.text_sheet_no =
      vel_gui_pack_radio_button_from_widget(text_sheet, w.text_sheet_yes, "No", false);
  vel_gui_pack_radio_button_from_widget(text_sheet, w.text_sheet_yes, "When there is contents",
                                        true);

  w.include_views = vel_gui_pack_check_button(pack_frame_box(box, "Views"), "Include views", true);

  GtkWidget* printer = pack_frame_box(box, "Destination printer");
  // Without printers, send_to_printer and printer_box stay null. is_on and on_generate then treat
  // the printer as unchosen.
  if (w.printers->empty()) {
    vel_gui_pack_label(printer, "No available printers found", 0, 0.5f);
  } else {
    GtkWidget* row = vel_gui_pack_hbox(printer, false, true);
    w.send_to_printer = vel_gui_pack_check_button(row, "Send to printer:", true);
    w.printer_box = vel_gui_pack_combo_box_text(row, true);
    const VelPrinter* default_printer = vel_printer_list_find_default(*w.printers);
    for (const VelPrinter* p : *w.printers) {
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.printer_box), p->name.c_str());
      // The default printer's row is the count of rows pushed so far. Example: a default printer
      // that is third in the list gets row 2.
      if (p == default_printer)
        gtk_combo_box_set_active(GTK_COMBO_BOX(w.printer_box),
                                 static_cast<int>(w.printer_rows.size()));
      w.printer_rows.push_back(p);
    }
    g_signal_connect(w.send_to_printer, "toggled", G_CALLBACK(on_send_to_printer_toggled),
                     w.printer_box);
  }

  GtkWidget* files = pack_frame_box(box, "Destination files");
  w.opendocument_files = vel_gui_pack_check_button(files, "OpenDocument files", false);
  w.pdf_files = vel_gui_pack_check_button(files, "PDF files", false);
  w.msword_files = vel_gui_pack_check_button(files, "MS Word files", false);

  GtkWidget* buttons = vel_gui_pack_hbox(box, false, true);
  g_signal_connect(vel_gui_pack_button(buttons, "Generate printouts", true), "clicked",
                   G_CALLBACK(on_generate), &w);
  GtkWidget* close = vel_gui_pack_button_in_alignment(buttons, true, "Close", false, 1, 0.5, 0, 0);
  g_signal_connect(close, "clicked", G_CALLBACK(on_close), &w);
  vel_gui_click_on_escape(close);

  // The layout box was set active before any handler existed. The paper handler is therefore
  // connected first and on_layout_changed is called by hand to fill the paper box, and only then
  // is the layout handler connected.
  w.paper_changed_handler =
      g_signal_connect(w.paper_box, "changed", G_CALLBACK(on_paper_changed), &w);
  on_layout_changed(nullptr, &w);
  g_signal_connect(w.layout_box, "changed", G_CALLBACK(on_layout_changed), &w);
}

}  // namespace

std::unique_ptr<LegacyBulkPrintingParameters> run_legacy_bulk_printing_window(
    OrganiserContext& context, const std::vector<VelLangstr>& merged_names) {
  LegacyBulkPrintingWindow w;
  w.context = &context;
  w.merged_names = &merged_names;
  w.layouts = vel_legacy_printout_read_layouts(context.workspace->layouts_folder_path);
  // The printer search runs under the busy window with its own message, and its list is returned
  // out of the lambda.
  w.printers = vel_window_stack_while_busy(context.window_stack, true, [&] {
    vel_window_stack_set_busy_window_message(context.window_stack, "Looking for printers");
    return vel_printer_get_available_printers();
  });
  build_window(w);
  vel_window_stack_run_window(context.window_stack, w.window, false, nullptr, nullptr, nullptr);
  return std::move(w.result);
}
