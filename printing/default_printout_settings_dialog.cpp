/*
 * Shows a window with the default-settings printing panel and OK and Cancel buttons. OK copies the
 * panel's choices into the workspace settings and saves their default printout group, closing the
 * window only when the save succeeds; Cancel, also reached by Escape, closes it without saving.
 * Both handlers share one DefaultsDialog holding the stack, workspace, window and panel.
 */
#include "printing/default_printout_settings_dialog.h"

#include <glib.h>

#include <string>

#include "core/error.h"
#include "core/raii.h"
#include "toolkit/gui.h"
#include "toolkit/message.h"
#include "toolkit/gui_ok_cancel_row.h"

void vel_printing_gui_copy_default_printout_settings(VelPrintingGuiSettingsPanel* panel,
                                                     VelSettings& settings) {
  VelPrintoutChoices choices = vel_printing_gui_settings_panel_get_choices(panel);
  settings.default_printout_identifier = choices.identifier_setting;
  if (choices.layout != nullptr) {
    // Only the layout file's base name is stored, e.g. a layout at /x/y/letter.lay becomes
    // letter.lay; the folder is not kept.
    VelGPtr<char> file_name(g_path_get_basename(choices.layout->path.c_str()));
    settings.default_printout_layout = file_name.get();
  } else {
    // No layout in the panel clears the stored default instead of keeping the old one.
    settings.default_printout_layout.reset();
  }
  settings.default_printout_options = choices.options;
}

namespace {

struct DefaultsDialog {
  // The handlers receive this struct's address as their data pointer.
  VelWindowStack* stack = nullptr;
  VelWorkspace* workspace = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* panel = nullptr;
};

void on_ok(GtkWidget*, gpointer data) {
  auto* d = static_cast<DefaultsDialog*>(data);
  VelSettings& settings = *d->workspace->settings;
  vel_printing_gui_copy_default_printout_settings(VEL_PRINTING_GUI_SETTINGS_PANEL(d->panel),
                                                  settings);
  // The values stay in memory either way; a failed save keeps the dialog
  // open, so that OK can be tried again or Cancel pressed.
  if (!vel_settings_save(settings, VEL_SETTINGS_GROUP_DEFAULT_PRINTOUT_SETTINGS)) {
    vel_error_make_more_informative_if_out_of_memory();
    vel_error_append("Could not save the default printout settings.");
    const std::string text = vel_error_get();
    vel_message_show_error(d->stack, text.c_str());
    return;
  }
  gtk_widget_destroy(d->window);
}

void on_cancel(GtkWidget*, gpointer data) {
  gtk_widget_destroy(static_cast<DefaultsDialog*>(data)->window);
}

}  // namespace

int vel_settings_gui_default_printout_settings_run(VelWindowStack* window_stack,
                                                   VelWorkspace* workspace) {
  DefaultsDialog d;
  d.stack = window_stack;
  d.workspace = workspace;
  d.window = vel_gui_create_window("Default printout settings");
  gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(d.window, true);
  d.panel = vel_printing_gui_pack_settings_panel_for_default_settings(box, window_stack, workspace);
  // Both buttons together at the right, under the settings panel, rather than
  // the usual OK-left, Cancel-right row: this dialog has always looked so.
  GtkWidget* buttons = vel_gui_pack_hbox_in_alignment(box, false, true, 1.0f, 0.5f, 0.0f, 0.0f);
  GtkWidget* ok = vel_gui_pack_button(buttons, "OK", true);
  g_signal_connect(ok, "clicked", G_CALLBACK(on_ok), &d);
  GtkWidget* cancel = vel_gui_pack_button(buttons, "Cancel", false);
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), &d);
  vel_gui_click_on_escape(cancel);
  vel_window_stack_run_window(window_stack, d.window, false, nullptr, nullptr, nullptr);
  // The result is always 0; whether OK or Cancel closed the window is not returned.
  return 0;
}
