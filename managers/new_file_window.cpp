// The window that asks for the name of a new component file ("Add new",
// "Clone"), and the checks of its OK, which the test tool runs as well.
#include <glib.h>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "managers/components_window.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/message.h"

namespace {

// State of one run of the window, kept on that run's stack; the handlers reach it by pointer, and
// result stays empty unless OK passes the checks.
struct NewFileWindow {
  VelWindowStack* window_stack = nullptr;
  const VelWorkspace* workspace = nullptr;
  const char* folder_name = nullptr;
  VelFileType file_type = VEL_FILE_TYPE_CODESET;
  VelComponentsTextCallback text_callback = nullptr;
  void* data = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* entry = nullptr;
  std::optional<std::string> result;
};

// ASCII only: capitals and every byte of a multibyte character fail.
bool is_permitted(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::optional<std::string> check_new_file_name(const VelWorkspace& workspace,
                                               const char* folder_name, VelFileType file_type,
                                               VelComponentsTextCallback text_callback, void* data,
                                               const std::string& typed) {
  std::string text = typed;
  // g_strstrip trims in place and moves the text to the front, so the string is cut back to the
  // new terminator; "  abc  " becomes "abc".
  g_strstrip(text.data());
  text.resize(std::char_traits<char>::length(text.c_str()));
  const std::string extension =
      vel_file_type_get_default_file_name_extension_with_period(file_type);
  // At least one byte must come before the extension, which is compared case-insensitively in
  // ASCII; with a four-byte extension, any name of four bytes or fewer is rejected.
  if (text.size() <= extension.size() ||
      !vel_utf8_has_suffix_case_insensitive_ascii(text, extension)) {
    vel_error_set_utf8_printf(
        "The file name must contain at least one character and then end with \"%s\"",
        extension.c_str());
    return std::nullopt;
  }
  const size_t stem = text.size() - extension.size();
  // Only the stem is checked, so the extension may keep its capitals; the first byte that is not a
  // lowercase ASCII letter, digit or underscore ends the check.
  for (size_t i = 0; i < stem; ++i) {
    if (is_permitted(static_cast<unsigned char>(text[i]))) continue;
    // The whole character, however many bytes it takes.
    size_t length = g_utf8_skip[static_cast<unsigned char>(text[i])];
    // A sequence cut short at the end is clipped to the bytes that remain.
    if (length > text.size() - i) length = text.size() - i;
    vel_error_set_utf8_printf("The character \"%s\" is not permitted.",
                              text.substr(i, length).c_str());
    return std::nullopt;
  }
  std::string path = vel_fs_utils_create_path_in_folder(workspace.folder_path, folder_name, text);
  VelFsInfo info;
  // A failed lookup is reported like an existing file; the callback's text for that path, when it
  // gives one, names what already holds the name.
  if (!vel_fs_utils_get_info(path, info) || info.exists != 0) {
    std::optional<std::string> taken = text_callback(path, data);
    if (taken) {
      vel_error_set_utf8_printf("That file name is already taken for \"%s\"", taken->c_str());
    } else {
      vel_error_set("That file name is already taken.");
    }
    return std::nullopt;
  }
  return path;
}

void on_ok(GtkWidget*, NewFileWindow* w) {
  std::optional<std::string> path = vel_components_check_new_file_name(
      *w->workspace, w->folder_name, w->file_type, w->text_callback, w->data,
      vel_gui_get_entry_text(w->entry));
  // On failure the window stays open with the typed name, so the user can correct it.
  if (!path) {
    vel_message_show_error(w->window_stack, vel_error_get());
    return;
  }
  w->result = std::move(path);
  // Destroying the window ends the stack's run, and the caller returns the stored path.
  gtk_widget_destroy(w->window);
}

// GTK selects the whole text when the entry takes the focus; the cursor goes
// to the selection's start instead, so that what is typed lands in front of
// the extension.
void drop_selection(GtkWidget* entry) {
  // Without a selection the cursor stays where it is.
  int start = 0;
  int end = 0;
  if (gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end)) {
    gtk_editable_set_position(GTK_EDITABLE(entry), start);
  }
}

gboolean on_entry_focus_in(GtkWidget* entry, GdkEvent*, gpointer) {
  drop_selection(entry);
  return GDK_EVENT_PROPAGATE;
}

}  // namespace

std::optional<std::string> vel_components_check_new_file_name(
    const VelWorkspace& workspace, const char* folder_name, VelFileType file_type,
    VelComponentsTextCallback text_callback, void* data, const std::string& text) {
  return vel_error_guard([&] {
    return check_new_file_name(workspace, folder_name, file_type, text_callback, data, text);
  });
}

std::optional<std::string> vel_components_gui_new_file_window_run(
    VelWindowStack* window_stack, const VelWorkspace& workspace, const char* folder_name,
    VelFileType file_type, VelComponentsTextCallback text_callback, void* data) {
  NewFileWindow w;
  w.window_stack = window_stack;
  w.workspace = &workspace;
  w.folder_name = folder_name;
  w.file_type = file_type;
  w.text_callback = text_callback;
  w.data = data;
  w.window = vel_gui_create_window("Add new");
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_resizable(GTK_WINDOW(w.window), FALSE);
  GtkWidget* box = vel_gui_add_vbox(w.window, true);
  vel_gui_pack_label_for_input_field(box, "Enter new file name", true, 0, 0.5);
  // The entry starts with the extension alone; drop_selection then leaves the cursor in front of
  // it.
  w.entry = vel_gui_pack_entry(
      box, false, vel_file_type_get_default_file_name_extension_with_period(file_type), true);
  // After GTK's own handler, which selects the text.
  g_signal_connect_after(w.entry, "grab-focus", G_CALLBACK(drop_selection), nullptr);
  // Focus that arrives by other means, such as the keyboard, moves the cursor as well, not only
  // grab-focus.
  g_signal_connect(w.entry, "focus-in-event", G_CALLBACK(on_entry_focus_in), nullptr);
  vel_gui_pack_label(box, "Permitted characters: Lowercase letters, digits and underscores.", 0,
                     0.5);
  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(box);
  g_signal_connect(buttons.ok, "clicked", G_CALLBACK(on_ok), &w);
  // Cancel destroys the window with result still empty, so the run returns no path.
  g_signal_connect_swapped(buttons.cancel, "clicked", G_CALLBACK(gtk_widget_destroy), w.window);
  // w must outlive this call, because the handlers connected above point into it.
  vel_window_stack_run_window(window_stack, w.window, false, w.entry, nullptr, nullptr);
  return std::move(w.result);
}

std::optional<std::string> vel_components_gui_get_new_file_path(
    VelWindowStack* window_stack, const VelWorkspace& workspace, const char* folder_name,
    VelFileType file_type, VelComponentsTextCallback text_callback, void* data) {
  return vel_components_gui_new_file_window_run(window_stack, workspace, folder_name, file_type,
                                                text_callback, data);
}
