/*
 * Builds and runs the modal "Report details" window for one report, with a multilingual
 * description editor, a date button and a signature entry, each filled from the report. OK reads
 * all three and checks the date against the previous report's date through
 * report_details_accept_date. Only when every read succeeds does it store them with
 * report_details_store, set the result to 1 and destroy the window, and any refusal leaves the
 * window open. Cancel destroys the window without storing, so the result stays 0.
 */
#include "editor/report_details_window.h"

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "core/error.h"
#include "editor/report_gui.h"
#include "toolkit/date_button.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/message.h"
#include "toolkit/spacifying_entry.h"

namespace {

// State shared with the OK callback; its address is handed to that callback, so it lives on
// run_report_details_window's stack for as long as the window runs.
struct DetailsWindow {
  EditorContext* context = nullptr;
  VelReport* report = nullptr;
  const VelDate* previous_date = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* description = nullptr;
  GtkWidget* date = nullptr;
  GtkWidget* signature = nullptr;
  // Stays 0 unless OK stores the details.
  int result = 0;
};

void on_ok(GtkButton*, gpointer data) {
  auto* d = static_cast<DetailsWindow*>(data);
  VelDate date;
  vel_date_button_get_date(VEL_DATE_BUTTON(d->date), &date);
  // The date is checked first; a refusal has already shown its message and leaves the window open
  // with the report untouched.
  if (!report_details_accept_date(*d->context, d->previous_date, date)) return;
  VelLangstr description;
  // Nothing has been stored yet, so a failed read changes nothing.
  if (!vel_langstr_editor_get_text(VEL_LANGSTR_EDITOR(d->description), description)) {
    vel_message_show_error(d->context->window_stack, vel_error_get());
    return;
  }
  const std::optional<std::string> signature =
      vel_spacifying_entry_get_text(VEL_SPACIFYING_ENTRY(d->signature));
  // A failed signature read keeps the window open without storing.
  if (!signature) return;
  // Storing happens only after all three reads succeeded, so the report never receives a partial
  // set of details.
  report_details_store(*d->report, date, description, *signature);
  d->result = 1;
  gtk_widget_destroy(d->window);
}

void on_cancel(GtkButton*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

// Called when the description editor emits "shrunk"; a maximized window is left as it is.
void on_shrunk(GtkWidget*, gpointer window) {
  vel_gui_resize_window_to_minimum_unless_maximized(GTK_WIDGET(window));
}

}  // namespace

int run_report_details_window(EditorContext& context, VelReport& report,
                              const VelDate* previous_date) {
  DetailsWindow d;
  d.context = &context;
  d.report = &report;
  d.previous_date = previous_date;
  const VelSettings* settings = settings_of(context);
  d.window = vel_gui_create_window("Report details");
  gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(d.window, true);

  vel_gui_pack_label_for_input_field(box, "Short description", false, 0, 0.5f);
  d.description = vel_gui_pack_langstr_editor(box, context.window_stack, settings, false,
                                              report.description, nullptr, true);
  g_signal_connect(d.description, "shrunk", G_CALLBACK(on_shrunk), d.window);

  GtkWidget* row = vel_gui_pack_hbox(box, false, true);
  vel_gui_pack_label(row, "Date", 0, 0.5f);
  d.date = vel_gui_pack_date_button(row, context.window_stack, GTK_WINDOW(d.window), &report.date);
  vel_gui_pack_label(row, "Signature", 0, 0.5f);
  d.signature = vel_spacifying_entry_new(true);
  vel_spacifying_entry_set_text(VEL_SPACIFYING_ENTRY(d.signature), report.signature);
  // Enter in the signature entry activates the window's default button.
  gtk_entry_set_activates_default(GTK_ENTRY(d.signature), TRUE);
  gtk_box_pack_start(GTK_BOX(row), d.signature, TRUE, TRUE, 0);
  gtk_widget_show(d.signature);

  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(box);
  GtkWidget* ok = buttons.ok;
  GtkWidget* cancel = buttons.cancel;
  g_signal_connect(ok, "clicked", G_CALLBACK(on_ok), &d);
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), d.window);
  vel_window_stack_run_window(context.window_stack, d.window, false, d.description, nullptr,
                              nullptr);
  // Read after the window has run; it is 1 only if on_ok reached its end.
  return d.result;
}
