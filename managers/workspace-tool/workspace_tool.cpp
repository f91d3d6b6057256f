/*
 * Runs a window with a text entry holding the stored workspace folder path, a Browse button that
 * fills the entry from a folder dialog, and OK and Cancel buttons. run creates the window stack,
 * publishes a ToolContext holding it so that present can raise the tool's windows, and runs the
 * main window. OK stores the entry's text and closes the window only when storing succeeded, while
 * Cancel closes it without storing anything.
 */
#include "managers/workspace-tool/workspace_tool.h"

#include <optional>

#include "core/error.h"
#include "core/workspace.h"
#include "toolkit/file_dialog.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/message.h"

namespace workspace_tool {

namespace {

// What the button handlers reach; run_main_window keeps it as a local and passes its address to
// them.
struct ToolWindow {
  VelWindowStack* window_stack = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* entry = nullptr;
};

void on_browse(GtkWidget*, ToolWindow* w) {
  std::optional<std::string> folder =
      vel_file_dialog_get_folder_path(w->window_stack, "Select the workspace folder");
  // Without a chosen folder the entry keeps its text.
  if (folder) vel_gui_set_entry_text(w->entry, folder->c_str());
}

void on_ok(GtkWidget*, ToolWindow* w) {
  // On failure the window stays open with the user's text, after the error has been shown.
  if (store_folder_path(w->window_stack, vel_gui_get_entry_text(w->entry))) {
    gtk_widget_destroy(w->window);
  }
}

}  // namespace

void run(int, char**) {
  VelWindowStackPtr stack = vel_window_stack_new();
  ToolContext context{stack.get()};
  // published stays in scope until run returns, covering the whole run of the main window.
  VelAppRunningContext published(&context);
  run_main_window(stack.get());
}

void present(GtkApplication*, VelAppConf* configuration) {
  auto* context = static_cast<ToolContext*>(configuration->running_context);
  // A null context leaves nothing to present.
  if (context != nullptr) vel_window_stack_present(context->window_stack);
}

std::string read_stored_folder_path(VelWindowStack* window_stack) {
  std::optional<std::string> path;
  if (!vel_workspace_get_saved_folder_path(path)) {
    vel_error_append("Failed to read stored workspace folder path.");
    vel_message_show_error(window_stack, vel_error_get());
    return {};
  }
  // A readable store without a path gives an empty entry.
  return path.value_or(std::string());
}

bool store_folder_path(VelWindowStack* window_stack, const std::string& entry_text) {
  std::string text = entry_text;
  // g_strstrip trims in place, leaving the result at the buffer's start followed by a NUL, so the
  // string is cut to that length: "  /srv/ws " becomes "/srv/ws".
  g_strstrip(text.data());
  text.resize(std::char_traits<char>::length(text.c_str()));
  // The path is stored as given: a folder that is not there yet is the
  // assistant's to make at the next start.
  // Every program would resolve a relative path against its own working
  // folder, each finding a different workspace.
  if (!text.empty() && !g_path_is_absolute(text.c_str())) {
    vel_message_show_error_utf8_printf(
        window_stack,
        "\"%s\" is a relative path. Please give the workspace folder's full path, beginning "
        "with \"/\".",
        text.c_str());
    return false;
  }
  const std::optional<std::string> path =
      text.empty() ? std::nullopt : std::optional<std::string>(text);
  if (!vel_workspace_save_folder_path(path)) {
    vel_error_append("Could not save the workspace folder path.");
    vel_message_show_error(window_stack, vel_error_get());
    return false;
  }
  return true;
}

void run_main_window(VelWindowStack* window_stack) {
  ToolWindow w;
  w.window_stack = window_stack;
  const std::string title =
      vel_gui_generate_main_window_title("Velmoranth Workspace Tool", nullptr);
  w.window = vel_gui_create_window(title.c_str());
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER);
  // Read before the entry is built, so the entry starts with the stored path or empty.
  const std::string stored = read_stored_folder_path(window_stack);

  GtkWidget* box = vel_gui_add_vbox(w.window, true);
  GtkWidget* row = vel_gui_pack_hbox(box, false, true);
  vel_gui_pack_label_for_input_field(row, "Workspace folder", false, 0, 0.5);
  w.entry = vel_gui_pack_entry(row, true, stored.c_str(), true);
  gtk_entry_set_width_chars(GTK_ENTRY(w.entry), 70);
  GtkWidget* browse = vel_gui_pack_button(row, "Browse...", false);
  g_signal_connect(browse, "clicked", G_CALLBACK(on_browse), &w);

  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(box);
  // Pushed down to the window's foot.
  gtk_box_set_child_packing(GTK_BOX(box), buttons.row, FALSE, FALSE, 0, GTK_PACK_END);
  g_signal_connect(buttons.ok, "clicked", G_CALLBACK(on_ok), &w);
  g_signal_connect_swapped(buttons.cancel, "clicked", G_CALLBACK(gtk_widget_destroy), w.window);
  vel_window_stack_run_window(window_stack, w.window, false, w.entry, nullptr, nullptr);
}

}  // namespace workspace_tool
