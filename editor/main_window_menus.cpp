/*
 * Puts together the main window's print, Settings, display options and snapshot commands. Printing
 * reads the report that the canvas shows, merges the canvas's display choices with the window's
 * show-erased-views flag, and tells the user about non-default choices before running the print
 * window. The Settings button runs the settings window and hands back the changed group bits to
 * apply_changed_settings. The display options menu builds its entries from a freshly computed
 * layout, carries out the chosen action on the canvas, and may then teleport and relayout. Every
 * handler receives the EditorContext pointer, so the context must outlive the window's widgets.
 */
#include "editor/main_window_menus.h"

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "core/error.h"
#include "core/file_types.h"
#include "core/settings.h"
#include "editor/display_options.h"
#include "editor/main_window.h"
#include "editor/main_window_private.h"
#include "editor/view_canvas.h"
#include "printing/default_printout_settings_dialog.h"
#include "printing/print_window.h"
#include "toolkit/file_dialog.h"
#include "toolkit/message.h"
#include "toolkit/settings_gui.h"
#include "toolkit/shared_dialogs.h"
#include "toolkit/window_stack.h"
#include "toolkit/window_stack_busy_scope.h"

// The lines are listed in a fixed order, and their count picks the wording. For example,
// show_erased_views plus hide_closeups gives two lines and "choices which affect". Only the milky
// and white background styles add a line.
std::string print_display_choices_preamble(const VelViewDisplayOptions& display) {
  std::vector<const char*> lines;
  if (display.show_erased_views) lines.push_back("\n- Show erased views");
  // Hiding all marks leaves nothing for the other two mark choices to change.
  if (!display.hide_all_marks) {
    if (display.show_erased_marks) lines.push_back("\n- Show erased marks");
    if (display.hide_unchanged_marks) lines.push_back("\n- Hide unchanged marks");
  }
  if (display.hide_all_marks) lines.push_back("\n- Hide all marks");
  if (display.hide_closeups) lines.push_back("\n- Hide close-ups");
  if (display.background_style == VEL_BACKGROUND_STYLE_MILKY) {
    lines.push_back("\n- Milky background");
  }
  if (display.background_style == VEL_BACKGROUND_STYLE_WHITE) {
    lines.push_back("\n- White background");
  }
  // An empty string tells print_shown_report to skip the message.
  if (lines.empty()) return {};
  std::string text = "For your information: You have made the following ";
  text += lines.size() == 1 ? "choice which affects" : "choices which affect";
  text += " printouts.\n";
  for (const char* line : lines) text += line;
  return text;
}

// Dereferences main_window unchecked. Any show_erased_views value that comes from the canvas is
// overwritten by the window's own flag.
VelViewDisplayOptions main_window_get_display_options(const EditorContext& context) {
  const MainWindow& mw = *context.main_window;
  VelViewDisplayOptions display = canvas_display_choices(mw.view_canvas);
  display.show_erased_views = mw.show_erased_views;
  return display;
}

void print_shown_report(EditorContext& context) {
  ViewCanvas* canvas = context.main_window->view_canvas;
  VelReportType* report_type = view_canvas_get_report_type(canvas);
  VelReport* report = view_canvas_get_report(canvas);
  // Nothing is printed while the canvas shows no report.
  if (report_type == nullptr || report == nullptr) return;
  if (!vel_util_assert_enough_disk_space_for_printing(context.window_stack)) return;
  const VelViewDisplayOptions display = main_window_get_display_options(context);
  const std::string preamble = print_display_choices_preamble(display);
  // The message only informs the user; printing goes on after it either way.
  if (!preamble.empty()) vel_message_show(context.window_stack, preamble.c_str());
  vel_printing_gui_print_single_file(context.window_stack, context.workspace,
                                     context.object_file.get(), report_type, report, false,
                                     display);
}

// Each group bit is handled on its own. A language change rebuilds the pages for the report type
// and report that the canvas already shows, then notifies the canvas.
void apply_changed_settings(EditorContext& context, uint32_t changed_groups) {
  if (context.main_window == nullptr) return;
  if ((changed_groups & VEL_SETTINGS_GROUP_LEFT_HANDED) != 0) make_left_or_right_handed(context);
  if ((changed_groups & VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES) != 0) {
    ViewCanvas* canvas = context.main_window->view_canvas;
    update_notebook_pages_and_layout_gui(context, view_canvas_get_report_type(canvas),
                                         view_canvas_get_report(canvas));
    view_canvas_notify_preferred_languages_changed(canvas);
  }
}

void save_view_snapshot_as_jpeg(EditorContext& context) {
  const std::optional<std::string> path =
      vel_file_dialog_get_file_path_for_writing(context.window_stack, nullptr, VEL_FILE_TYPE_JPEG);
  // An empty optional means the dialog gave no path, and nothing is written.
  if (!path) return;
  // Clearing first means that the error shown on failure holds only what this export recorded.
  vel_error_clear();
  // The lambda's result, the export's success, becomes `written`. The abort button is shown inside
  // the busy scope.
  const bool written = vel_window_stack_while_busy(context.window_stack, true, [&] {
    vel_window_stack_show_abort_button(context.window_stack);
    return view_canvas_export_to_jpeg(context.main_window->view_canvas, path->c_str());
  });
  if (written) {
    vel_message_show(context.window_stack, "The JPEG file was successfully created.");
  } else {
    // The line is appended after whatever the export itself recorded.
    vel_error_append("The JPEG file was not written correctly.");
    vel_message_show_error(context.window_stack, vel_error_get());
  }
}

namespace {

EditorContext& context_of(gpointer data) {
  return *static_cast<EditorContext*>(data);
}

void settings_button_click_callback(GtkButton*, gpointer data) {
  EditorContext& context = context_of(data);
  // Without a workspace, the Settings button does nothing.
  if (context.workspace == nullptr) return;
  const uint32_t changed = vel_settings_gui_run(
      context.window_stack, *context.workspace, VEL_SETTINGS_GUI_EDITOR_SECTIONS,
      [](VelWindowStack* stack, VelWorkspace* workspace) {
        vel_settings_gui_default_printout_settings_run(stack, workspace);
      });
  apply_changed_settings(context, changed);
}

void display_options_menu_button_clicked_callback(GtkButton*, gpointer data) {
  EditorContext& context = context_of(data);
  MainWindow& mw = *context.main_window;
  // The layout is computed from the current state, so the menu's zoom, teleport and summary
  // entries match the buttons' sensitivity.
  const MainWindowLayout layout = main_window_layout(main_window_layout_input(context));
  DisplayOptionsButtons buttons;
  buttons.zoom_in = layout.zoom_in_sensitive;
  buttons.zoom_out = layout.zoom_out_sensitive;
  buttons.zoom_to_fit = layout.zoom_to_fit_sensitive;
  buttons.teleport = layout.teleport_sensitive;
  buttons.toggle_summary = layout.toggle_summary_sensitive;
  const DisplayOptionsMenuState state = display_options_menu_state(mw.view_canvas, buttons);
  const DisplayOptionsAction action = display_options_action_for_entry(
      state, run_display_options_menu(mw.display_options_button, state));
  carry_out_display_options_action(mw.view_canvas, action);
  // Teleport runs after the canvas action, and the layout is redone last so that it reflects both.
  if (action.teleport) teleport(context);
  if (action.layout) layout_gui(context);
}

void save_view_as_jpeg_button_clicked_callback(GtkButton*, gpointer data) {
  save_view_snapshot_as_jpeg(context_of(data));
}

}  // namespace

void connect_main_window_menus(EditorContext& context) {
  MainWindow& mw = *context.main_window;
  // The Settings button is made sensitive only when these handlers are connected.
  gtk_widget_set_sensitive(mw.settings_button, TRUE);
  g_signal_connect(mw.settings_button, "clicked", G_CALLBACK(settings_button_click_callback),
                   &context);
  g_signal_connect(mw.display_options_button, "clicked",
                   G_CALLBACK(display_options_menu_button_clicked_callback), &context);
  g_signal_connect(mw.snapshot_button, "clicked",
                   G_CALLBACK(save_view_as_jpeg_button_clicked_callback), &context);
}
