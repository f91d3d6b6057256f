// The current-engine "Bulk printing" window: one scan of the files, then as
// many outputs to printers or PDF folders as the user asks for.
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "organiser/printing.h"
#include "printing/print_settings_panel.h"
#include "printing/print_window.h"
#include "toolkit/file_dialog.h"
#include "toolkit/gui.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/message.h"
#include "toolkit/printout_pickers.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

// State of one open window, kept on the frame of run_bulk_printing_configuration_window. The
// handlers receive its address, which stays valid because that function reads result only after
// the window has run.
struct BulkPrintingWindow {
  OrganiserContext* context = nullptr;
  // Filled once while the window is built; every later print or PDF output reuses it without
  // scanning again.
  BulkPrintingScan scan;
  GtkWidget* window = nullptr;
  GtkWidget* report_type_picker = nullptr;
  GtkWidget* panel = nullptr;
  GtkWidget* printer_picker = nullptr;
  GtkWidget* pdf_button = nullptr;
  // 0 when the window is simply closed, 1 when the user chooses the legacy engine; this value is
  // what the run function returns.
  int result = 0;
};

void output(BulkPrintingWindow& w, const BulkPrintingTarget& target) {
  VelWindowStack* stack = w.context->window_stack;
  // Empty when the picker has no option, for example when the scan found no report names;
  // bulk_print then gets a null report type.
  std::optional<VelLangstr> chosen =
      vel_langstr_picker_get_current_option(VEL_LANGSTR_PICKER(w.report_type_picker));
  const VelPrintoutChoices choices =
      vel_printing_gui_settings_panel_get_choices(VEL_PRINTING_GUI_SETTINGS_PANEL(w.panel));
  VelWindowStackBusyScope busy(stack, true);
  // The Abort button is visible only while the output runs and is hidden again before the busy
  // scope ends.
  vel_window_stack_show_abort_button(stack);
  bulk_print(stack, *w.context->workspace, w.scan, chosen ? &*chosen : nullptr, choices, target,
             vel_window_stack_busy_progress(stack, "Printing object files"));
  vel_window_stack_hide_abort_button(stack);
}

void on_print(GtkButton*, gpointer data) {
  BulkPrintingWindow& w = *static_cast<BulkPrintingWindow*>(data);
  const VelPrinter* printer = vel_printer_picker_get_current(VEL_PRINTER_PICKER(w.printer_picker));
  if (printer == nullptr) {
    vel_message_show_error(w.context->window_stack, "No printer selected.");
    return;
  }
  // A printer target carries no folder; the PDF target below is the reverse, with a null printer
  // and the chosen folder.
  output(w, {printer, std::nullopt});
}

void on_create_pdf_files(GtkButton*, gpointer data) {
  BulkPrintingWindow& w = *static_cast<BulkPrintingWindow*>(data);
  std::optional<std::string> folder = vel_file_dialog_get_folder_path(
      w.context->window_stack, "Select a destination folder for the PDF files");
  // Cancelling the folder dialog gives no folder, so nothing is output.
  if (folder) output(w, {nullptr, std::move(folder)});
}

void on_use_legacy_engine(GtkButton*, gpointer data) {
  BulkPrintingWindow& w = *static_cast<BulkPrintingWindow*>(data);
  w.result = 1;
  // With result set to 1, closing the window makes the run function return 1.
  gtk_widget_destroy(w.window);
}

void on_close(GtkButton*, gpointer data) {
  gtk_widget_destroy(static_cast<BulkPrintingWindow*>(data)->window);
}

}  // namespace

int run_bulk_printing_configuration_window(OrganiserContext& context,
                                           const std::vector<std::string>& paths) {
  VelWindowStack* stack = context.window_stack;
  const VelSettings* settings = context.workspace->settings.get();
  BulkPrintingWindow w;
  w.context = &context;
  w.window = vel_gui_create_window("Bulk printing");
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(w.window, true);

  GtkWidget* type_row = vel_gui_pack_hbox(box, false, true);
  vel_gui_pack_label(type_row, "Report type:", 0, 0.5f);
  w.report_type_picker = vel_gui_pack_langstr_picker(type_row, settings);

  w.panel = vel_printing_gui_pack_settings_panel_for_bulk_printing(box, stack, context.workspace);

  GtkWidget* warning_row = vel_gui_pack_hbox(box, false, true);
  vel_gui_pack_image_from_icon_name(warning_row, "dialog-warning", GTK_ICON_SIZE_DIALOG);
  GtkWidget* warning = vel_gui_pack_label(warning_row, "", 0, 0.5f);

  const VelPrintingGuiOutputRow row = vel_printing_gui_pack_output_row(
      box, "Files:", "Create PDF files",
      {G_CALLBACK(on_print), G_CALLBACK(on_create_pdf_files), G_CALLBACK(on_use_legacy_engine),
       G_CALLBACK(on_close), &w});
  w.printer_picker = row.printer_picker;
  w.pdf_button = row.file_button;

  {
    VelWindowStackBusyScope busy(stack, true, "Scanning object files");
    w.scan = bulk_printing_scan(stack, paths,
                                vel_window_stack_busy_progress(stack, "Scanning object files"));
    // Any clash disables PDF output for the whole window and lists the clashing names in the
    // warning row; printing to a printer stays available.
    const std::vector<std::string> clashes = find_pdf_name_clashes(w.scan.pdf_names);
    if (!clashes.empty()) {
      gtk_widget_set_sensitive(w.pdf_button, FALSE);
      gtk_label_set_text(GTK_LABEL(warning), make_pdf_clash_warning(clashes).c_str());
    }
    gtk_widget_set_visible(warning_row, !clashes.empty());
    for (const VelLangstr& name : w.scan.merged_names)
      vel_langstr_picker_add_option(VEL_LANGSTR_PICKER(w.report_type_picker), name);
    // The first merged name is selected so that a report type is set from the start; with no names
    // the picker stays empty.
    if (!w.scan.merged_names.empty())
      vel_langstr_picker_set_current_option_index(VEL_LANGSTR_PICKER(w.report_type_picker), 0);
    // The same busy entry is reused and only its message changes while the printer list fills.
    vel_window_stack_set_busy_window_message(stack, "Looking for printers");
    vel_printer_picker_populate(VEL_PRINTER_PICKER(w.printer_picker));
  }

  vel_window_stack_run_window(stack, w.window, false, nullptr, nullptr, nullptr);
  return w.result;
}
