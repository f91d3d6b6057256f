/*
 * Builds and runs the modal "Print" window for one object file and sends its buttons into the
 * printout painter. The configuration run fills a PrintWindow on its own stack frame. It packs the
 * optional report pickers, the settings panel and the output row, lists printers under a busy
 * window, then runs the window; each handler gets that PrintWindow's address as signal data. Print
 * and Create PDF both go through run_output, which makes painter parameters from the panel's
 * choices and passes them to the output while the busy window shows progress and Abort. The legacy
 * button sets result to 1 and destroys the window, and vel_printing_gui_print_single_file reads
 * that result.
 */
#include "printing/print_window.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/layout.h"
#include "core/platform.h"
#include "printing/legacy_printout_dialog.h"
#include "printing/legacy_printout_output.h"
#include "printing/print_settings_panel.h"
#include "printing/printout_painter.h"
#include "printing/printout_choices.h"
#include "toolkit/file_dialog.h"
#include "toolkit/gui.h"
#include "toolkit/gui_util.h"
#include "toolkit/message.h"
#include "toolkit/printout_pickers.h"
#include "toolkit/report_picker.h"
#include "toolkit/window_stack_busy_scope.h"
#include "toolkit/gui_ok_cancel_row.h"

namespace {

// A function-local static, made on first use. The setter swaps it in place, and an empty function
// makes open_file fall back to the platform's default application.
VelPrintingGuiFileOpener& file_opener() {
  static VelPrintingGuiFileOpener opener;
  return opener;
}

// An opener that is set (its bool conversion is true) takes the path. Otherwise the default
// application opens it. The result tells whether the file opened.
bool open_file(const std::string& path) {
  const VelPrintingGuiFileOpener& opener = file_opener();
  return opener ? opener(path) : vel_platform_open_file_with_default_app(path);
}

// The state shared by the window and all its handlers. It lives on the frame of
// vel_printing_gui_configuration_window_run, so the address handed to signals stays valid only
// while that call runs the window.
struct PrintWindow {
  VelWindowStack* stack = nullptr;
  VelWorkspace* workspace = nullptr;
  VelObjectFile* object_file = nullptr;
  // show_report changes the report type and the report when a picker picks, so the next Print or
  // Create PDF uses the picked report.
  VelReportType* report_type = nullptr;
  VelReport* report = nullptr;
  VelViewDisplayOptions display;
  int result = 0;  // 1: the user chose the legacy engine
  GtkWidget* window = nullptr;
  GtkWidget* report_type_picker = nullptr;  // null without report pickers
  GtkWidget* report_picker = nullptr;
  GtkWidget* panel = nullptr;
  GtkWidget* printer_picker = nullptr;
  // Set when the window goes: a dialog's nested loop may let a click on
  // "Close" through while a button's handler waits for it.
  bool destroyed = false;
};

VelPrintingGuiSettingsPanel* panel_of(const PrintWindow& w) {
  return VEL_PRINTING_GUI_SETTINGS_PANEL(w.panel);
}

// The painter's record for the panel's choices, or null with the error text.
std::unique_ptr<VelPrintoutPainterParams> create_painter_params(const PrintWindow& w) {
  // The progress lets GTK events through while the transformer runs and reports an abort once
  // Abort is pressed on the window stack.
  std::unique_ptr<VelPrintoutPainterParams> params = vel_printout_choices_create_painter_params(
      *w.workspace, vel_printing_gui_settings_panel_get_choices(panel_of(w)), w.display,
      w.object_file, w.report_type, w.report,
      vel_progress_letting_events_through(
          [stack = w.stack] { return vel_window_stack_is_abort_requested(stack); }));
  // The transformer's error text is kept and this sentence is added after it; show_error later
  // displays the whole text.
  if (!params) {
    vel_error_make_more_informative_if_out_of_memory();
    vel_error_append("Could not generate printout.");
  }
  return params;
}

// The busy window's message told which page or view image the painter is at,
// at most ten times a second; false once Abort was pressed.
VelProgress painter_progress(VelWindowStack* stack) {
  // last starts at -1, so the first call always sets the message; after that, calls within 100000
  // µs only let events through. Example: calls at 0, 50 and 120 ms set the message at 0 and 120
  // ms, while the 50 ms call only pumps events.
  return [stack, last = gint64{-1}](uint64_t done, uint64_t total) mutable {
    const gint64 now = g_get_monotonic_time();
    if (last < 0 || now - last >= G_USEC_PER_SEC / 10) {
      last = now;
      // Pages come with no total, view images with the renderer's count.
      std::string text = total > 0
                             ? "View image " + std::to_string(done) + " of " + std::to_string(total)
                             : "Page " + std::to_string(done);
      vel_window_stack_set_busy_window_message(stack, text.c_str());
    } else {
      vel_util_let_through_gtk_events();
    }
    // This is checked on every call, not only when the message changes, so Abort takes effect even
    // between message updates.
    return !vel_window_stack_is_abort_requested(stack);
  };
}

// failed_before_painting means the parameters could not be made, and the text already says so;
// failed means the output itself failed, and the caller adds its own sentence.
enum class OutputOutcome { done, failed_before_painting, failed, aborted };

// Makes the printout under the busy window with Abort and hands it to the
// output; a failure's text is left for the caller to complete and show.
template <class Output>
OutputOutcome run_output(PrintWindow& w, Output output) {
  // The busy scope spans the whole run, including the release of the parameters.
  VelWindowStackBusyScope busy(w.stack, true, "Generating printout");
  vel_window_stack_show_abort_button(w.stack);
  OutputOutcome outcome = OutputOutcome::done;
  // Showing the busy window lets events through: the window may be gone.
  std::unique_ptr<VelPrintoutPainterParams> params =
      w.destroyed ? nullptr : create_painter_params(w);
  // A window destroyed while events went through counts as aborted, so no error is shown for it.
  if (w.destroyed) {
    outcome = OutputOutcome::aborted;
  } else if (!params) {
    outcome = OutputOutcome::failed_before_painting;
  } else {
    VelPrintoutPainterRunOptions options;
    options.progress = painter_progress(w.stack);
    if (!output(*params, options)) outcome = OutputOutcome::failed;
  }
  // Abort is the user's own choice, not a failure to report.
  if (outcome != OutputOutcome::done && vel_window_stack_is_abort_requested(w.stack)) {
    outcome = OutputOutcome::aborted;
  }
  params.reset();
  return outcome;
}

// The collected error text, copied before the dialog is built.
void show_error(VelWindowStack* stack) {
  const std::string text = vel_error_get();
  vel_message_show_error(stack, text.c_str());
}

void on_print(GtkWidget*, gpointer data) {
  auto* w = static_cast<PrintWindow*>(data);
  const VelPrinter* printer = vel_printer_picker_get_current(VEL_PRINTER_PICKER(w->printer_picker));
  // With no printer picked, nothing is generated and the busy window never appears.
  if (printer == nullptr) {
    vel_message_show_error(w->stack, "No printer selected.");
    return;
  }
  // The picker's record goes with the window, which may close meanwhile.
  std::unique_ptr<VelPrinter> chosen = vel_printer_new(printer->name, printer->is_default);
  OutputOutcome outcome = run_output(
      *w, [&](const VelPrintoutPainterParams& params, const VelPrintoutPainterRunOptions& options) {
        return vel_printout_painter_send_to_printer(*chosen, params, options);
      });
  // Only an output failure gets the printing sentence, because a failure before painting already
  // carries "Could not generate printout."
  if (outcome == OutputOutcome::failed) {
    vel_error_make_more_informative_if_out_of_memory();
    vel_error_append("Error when printing.");
  }
  if (outcome == OutputOutcome::failed || outcome == OutputOutcome::failed_before_painting) {
    show_error(w->stack);
  }
}

void on_create_pdf(GtkWidget*, gpointer data) {
  auto* w = static_cast<PrintWindow*>(data);
  // The file dialog runs its own loop, so the window may have closed meanwhile. A cancelled dialog
  // gives nullopt and ends here.
  std::optional<std::string> path = vel_file_dialog_get_printout_file_path(
      w->stack, w->object_file->object_id, VEL_FILE_TYPE_PDF);
  if (!path || w->destroyed) return;
  OutputOutcome outcome = run_output(
      *w, [&](const VelPrintoutPainterParams& params, const VelPrintoutPainterRunOptions& options) {
        // The safe writer replaces an earlier file only with a complete one.
        return vel_printout_painter_create_pdf_file(*path, params, options);
      });
  // An abort returns silently. An output failure adds the file path to the text and falls through,
  // so both kinds of failure show the collected text.
  switch (outcome) {
    case OutputOutcome::aborted:
      return;
    case OutputOutcome::failed:
      vel_error_make_more_informative_if_out_of_memory();
      vel_error_append_utf8_printf("Error when creating the PDF file.\n\n%s", path->c_str());
      [[fallthrough]];
    case OutputOutcome::failed_before_painting:
      show_error(w->stack);
      return;
    case OutputOutcome::done:
      break;
  }
  // Only a successful file is offered for opening. A failed open gets its own message with the
  // path.
  if (vel_message_ask_yes_no_question(w->stack, TRUE, FALSE,
                                      "The file was successfully created. Would you like to open "
                                      "it now using your PDF viewer?") &&
      !open_file(*path)) {
    vel_message_show_error_utf8_printf(
        w->stack, "Something went wrong when opening the file.\n\n%s", path->c_str());
  }
}

void on_use_legacy_engine(GtkWidget*, gpointer data) {
  auto* w = static_cast<PrintWindow*>(data);
  // vel_printing_gui_configuration_window_run returns this value once the window is destroyed, and
  // print_single_file then opens the legacy dialog.
  w->result = 1;
  gtk_widget_destroy(w->window);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  // Connected to the window's destroy signal, so it marks Close, Escape and the legacy button
  // alike. Handlers that resume after a nested loop test this flag.
  static_cast<PrintWindow*>(data)->destroyed = true;
}

void on_close(GtkWidget*, gpointer data) {
  gtk_widget_destroy(static_cast<PrintWindow*>(data)->window);
}

// Both pickers show the window's report, and the panel prints it.
void show_report(PrintWindow& w, VelReportType* report_type, VelReport* report) {
  // The window's fields change first, so later printouts build parameters for the new report, and
  // then the pickers and the panel show it.
  w.report_type = report_type;
  w.report = report;
  vel_report_type_picker_set_current(VEL_REPORT_TYPE_PICKER(w.report_type_picker), report_type);
  vel_report_picker_set_current(VEL_REPORT_PICKER(w.report_picker), report_type, report);
  vel_printing_gui_settings_panel_set_report(panel_of(w), report_type, report);
}

void on_report_type_picked(VelReportTypePicker*, VelReportType* report_type, gpointer data) {
  // Picking a type switches to that type's latest report.
  show_report(*static_cast<PrintWindow*>(data), report_type,
              vel_report_type_get_latest_report(*report_type));
}

void on_report_picked(VelReportPicker*, VelReportType* report_type, VelReport* report,
                      gpointer data) {
  show_report(*static_cast<PrintWindow*>(data), report_type, report);
}

// This is packed only when report pickers are asked for; otherwise both picker fields stay null.
void pack_report_pickers(PrintWindow& w, GtkWidget* box) {
  const VelSettings* settings = w.workspace->settings.get();
  GtkWidget* row = vel_gui_pack_hbox(box, false, true);
  vel_gui_pack_label(row, "Report type:", 0, 0.5f);
  w.report_type_picker = vel_gui_create_report_type_picker(settings, *w.object_file);
  gtk_box_pack_start(GTK_BOX(row), w.report_type_picker, FALSE, FALSE, 0);
  vel_gui_pack_space(row, vel_gui_default_margin, 1);
  vel_gui_pack_label(row, "Report:", 0, 0.5f);
  w.report_picker = vel_gui_create_report_picker(settings);
  gtk_box_pack_start(GTK_BOX(row), w.report_picker, FALSE, FALSE, 0);
  // The pickers are set to the window's report before the handlers are connected.
  vel_report_type_picker_set_current(VEL_REPORT_TYPE_PICKER(w.report_type_picker), w.report_type);
  vel_report_picker_set_current(VEL_REPORT_PICKER(w.report_picker), w.report_type, w.report);
  g_signal_connect(w.report_type_picker, "picked", G_CALLBACK(on_report_type_picked), &w);
  g_signal_connect(w.report_picker, "picked", G_CALLBACK(on_report_picked), &w);
}

void pack_output_row(PrintWindow& w, GtkWidget* box) {
  // All four handlers get &w as data. The file button is "Create PDF" here.
  const VelPrintingGuiOutputRow row = vel_printing_gui_pack_output_row(
      box, "File:", "Create PDF",
      {G_CALLBACK(on_print), G_CALLBACK(on_create_pdf), G_CALLBACK(on_use_legacy_engine),
       G_CALLBACK(on_close), &w});
  w.printer_picker = row.printer_picker;
}

}  // namespace

// Packs one hbox. The printer picker is shown but left empty for the caller to populate. The
// legacy button is packed only when that engine is installed, and Close sits at the right in an
// alignment and also answers Escape.
VelPrintingGuiOutputRow vel_printing_gui_pack_output_row(GtkWidget* box, const char* file_label,
                                                         const char* file_button_label,
                                                         const VelPrintingGuiOutputHandlers& on) {
  VelPrintingGuiOutputRow result;
  GtkWidget* row = vel_gui_pack_hbox(box, false, true);
  vel_gui_pack_label(row, "Printer:", 0, 0.5f);
  result.printer_picker = vel_printer_picker_new();
  gtk_widget_show(result.printer_picker);
  gtk_box_pack_start(GTK_BOX(row), result.printer_picker, FALSE, FALSE, 0);
  g_signal_connect(vel_gui_pack_button(row, "Print", false), "clicked", on.print, on.data);
  vel_gui_pack_space(row, vel_gui_default_margin, 1);
  vel_gui_pack_label(row, file_label, 0, 0.5f);
  result.file_button = vel_gui_pack_button(row, file_button_label, false);
  g_signal_connect(result.file_button, "clicked", on.file, on.data);
  if (vel_printing_gui_may_use_legacy_printing_engine()) {
    vel_gui_pack_space(row, vel_gui_default_margin, 1);
    g_signal_connect(vel_gui_pack_button(row, "Use legacy printing engine", false), "clicked",
                     on.legacy_engine, on.data);
  }
  GtkWidget* close =
      vel_gui_pack_button_in_alignment(row, true, "Close", false, 1.0f, 0.5f, 0.0f, 0.0f);
  g_signal_connect(close, "clicked", on.close, on.data);
  vel_gui_click_on_escape(close);
  return result;
}

VelPrintingGuiFileOpener vel_printing_gui_set_file_opener(VelPrintingGuiFileOpener opener) {
  // std::exchange stores the new opener and returns the old one, so a seam scope can put it back.
  return std::exchange(file_opener(), std::move(opener));
}

bool vel_printing_gui_is_legacy_printing_engine_installed() {
  struct stat info {};
  if (stat(vel_legacy_printout_openoffice_session_get_expected_exe_path().c_str(), &info) == 0)
    return true;
  // stat sets errno on failure, and any error other than ENOENT or ENOTDIR counts as installed.
  // Example: EACCES on a folder on the path gives true.
  return errno != ENOENT && errno != ENOTDIR;
}

bool vel_printing_gui_may_use_legacy_printing_engine() {
  return vel_printing_gui_is_legacy_printing_engine_installed();
}

bool vel_printing_gui_go_straight_to_legacy_engine(const VelWorkspace& workspace) {
  // The installation is tested first, so the layouts are read only when the legacy engine could be
  // used.
  if (!vel_printing_gui_is_legacy_printing_engine_installed()) return false;
  std::unique_ptr<VelLayoutSummaryList> layouts =
      vel_layout_summary_list_read_from_workspace(workspace);
  // A null list from an unreadable folder gives false; a readable folder with no layouts gives
  // true.
  return layouts != nullptr && layouts->empty();
}

int vel_printing_gui_configuration_window_run(VelWindowStack* window_stack, VelWorkspace* workspace,
                                              VelObjectFile* object_file,
                                              VelReportType* report_type, VelReport* report,
                                              bool report_pickers,
                                              const VelViewDisplayOptions& display) {
  // w lives on this frame for the whole modal run, and every signal connection below takes its
  // address.
  PrintWindow w;
  w.stack = window_stack;
  w.workspace = workspace;
  w.object_file = object_file;
  w.report_type = report_type;
  w.report = report;
  w.display = display;

  w.window = vel_gui_create_window("Print");
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER_ON_PARENT);
  // Connected before any button exists, so destroyed is set however the window goes.
  g_signal_connect(w.window, "destroy", G_CALLBACK(on_window_destroy), &w);
  GtkWidget* box = vel_gui_add_vbox(w.window, true);
  if (report_pickers) pack_report_pickers(w, box);
  // The panel starts with the call's report; show_report later moves it with the pickers.
  w.panel = vel_printing_gui_pack_settings_panel_for_single_file_printing(
      box, window_stack, workspace, object_file, report_type, report, display);
  pack_output_row(w, box);

  // The print server may be slow or away: the listing has its own time-out,
  // and the busy window says why the window has not come yet.
  {
    VelWindowStackBusyScope busy(window_stack, true, "Looking for printers");
    vel_printer_picker_populate(VEL_PRINTER_PICKER(w.printer_picker));
  }

  // Returns once the window is destroyed; w.result stays 0 unless the legacy button was clicked.
  vel_window_stack_run_window(window_stack, w.window, FALSE, nullptr, nullptr, nullptr);
  return w.result;
}

void vel_printing_gui_print_single_file(VelWindowStack* window_stack, VelWorkspace* workspace,
                                        VelObjectFile* object_file, VelReportType* report_type,
                                        VelReport* report, bool report_pickers,
                                        const VelViewDisplayOptions& display) {
  // Short-circuit evaluation: when the workspace goes straight to the legacy engine, the "Print"
  // window is never built.
  if (vel_printing_gui_go_straight_to_legacy_engine(*workspace) ||
      vel_printing_gui_configuration_window_run(window_stack, workspace, object_file, report_type,
                                                report, report_pickers, display) == 1) {
    vel_legacy_printout_gui_print_single_object_file(window_stack, workspace, object_file,
                                                     report_type, report, display);
  }
}
