#include "printing/default_printout_settings_dialog.h"

#include <glib.h>

#include <string>

#include "core/error.h"
#include "core/raii.h"
#include "toolkit/gui.h"
#include "toolkit/message.h"

void vel_printing_gui_copy_default_printout_settings(VelPrintingGuiSettingsPanel* panel,
                                                     VelSettings& settings) {
  settings.default_printout_identifier =
      vel_printing_gui_settings_panel_get_identifier_setting_for_default_settings(panel);
  const VelLayoutSummary* layout = vel_printing_gui_settings_panel_get_layout(panel);
  if (layout != nullptr) {
    VelGPtr<char> file_name(g_path_get_basename(layout->path.c_str()));
    settings.default_printout_layout = file_name.get();
  } else {
    settings.default_printout_layout.reset();
  }
  settings.default_printout_paper = vel_printing_gui_settings_panel_get_paper_index(panel);
  settings.default_printout_orientation =
      vel_printing_gui_settings_panel_get_paper_orientation(panel);
  settings.show_comments_on_text_page =
      vel_printing_gui_settings_panel_get_show_comments_on_text_page(panel);
  settings.show_comments_on_view_pages =
      vel_printing_gui_settings_panel_get_show_comments_on_view_pages(panel);
  settings.show_legend_on_text_page =
      vel_printing_gui_settings_panel_get_show_legend_on_text_page(panel);
  settings.show_legend_on_view_pages =
      vel_printing_gui_settings_panel_get_show_legend_on_view_pages(panel);
  settings.show_page_numbers = vel_printing_gui_settings_panel_get_show_page_numbers(panel);
  settings.show_report_type = vel_printing_gui_settings_panel_get_show_report_type(panel);
  settings.text_page_codeset_filter_level =
      vel_printing_gui_settings_panel_get_text_page_legend_codeset_filter_level(panel);
  settings.text_page_mark_filter_level =
      vel_printing_gui_settings_panel_get_text_page_legend_mark_filter_level(panel);
  settings.view_page_codeset_filter_level =
      vel_printing_gui_settings_panel_get_view_page_legend_codeset_filter_level(panel);
  settings.view_page_mark_filter_level =
      vel_printing_gui_settings_panel_get_view_page_legend_mark_filter_level(panel);
}

namespace {

struct DefaultsDialog {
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
  GtkWidget* buttons = vel_gui_pack_hbox_in_alignment(box, false, true, 1.0f, 0.5f, 0.0f, 0.0f);
  GtkWidget* ok = vel_gui_pack_button(buttons, "OK", true);
  g_signal_connect(ok, "clicked", G_CALLBACK(on_ok), &d);
  g_signal_connect(vel_gui_pack_button(buttons, "Cancel", false), "clicked", G_CALLBACK(on_cancel),
                   &d);
  vel_window_stack_run_window(window_stack, d.window, false, nullptr, nullptr, nullptr);
  return 0;
}
