/*
 * Runs a file or folder chooser for the open, open-multiple, save and folder helpers and returns
 * UTF-8 paths. Each public helper builds a Dialog, which is a request plus whether to remember its
 * folder and under which key. run() then fills in the remembered start folder, pushes a
 * window-stack entry to parent the chooser, and calls the replaceable runner or else the native
 * GTK chooser. It converts the chosen names to UTF-8, pops the entry, reports names that failed
 * conversion, and stores the folder of the first path. The remembered map is process-wide state,
 * created on the first store and dropped by vel_file_dialog_clean_up.
 */
#include "toolkit/file_dialog.h"

#include <map>
#include <memory>
#include <utility>

#include "core/error.h"
#include "core/object_file.h"
#include "core/raii.h"
#include "toolkit/message.h"
#include "toolkit/window_stack.h"

namespace {

// Key: the display names of the types joined by "#"; value: a UTF-8 folder.
std::unique_ptr<std::map<std::string, std::string>> remembered;

// A function-local static, built on first use and swapped by vel_file_dialog_set_runner; while it
// is an empty function, run() uses run_native instead.
VelFileDialogRunner& runner() {
  static VelFileDialogRunner r;
  return r;
}

// Maps the request onto a GtkFileChooserNative and blocks in gtk_native_dialog_run until the user
// answers. open_multiple is the open action with multiple selection turned on. The returned names
// are in the file-system encoding; convert() turns them into UTF-8 afterwards.
VelFileDialogAnswer run_native(const VelFileDialogRequest& request) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  if (request.kind == VelFileDialogKind::save) action = GTK_FILE_CHOOSER_ACTION_SAVE;
  if (request.kind == VelFileDialogKind::folder) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(request.title.c_str(), request.parent, action,
                                  request.accept_label.c_str(), request.cancel_label.c_str());
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // Only local files can be chosen, so each selected entry has a file-system name for
  // gtk_file_chooser_get_filenames.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, request.kind == VelFileDialogKind::open_multiple);
  if (request.confirm_overwrite) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (size_t i = 0; i < request.filters.size(); ++i) {
    const VelFileDialogFilter& f = request.filters[i];
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& type : f.media_types)
      gtk_file_filter_add_mime_type(filter, type.c_str());
    for (const std::string& pattern : f.patterns)
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    // The chooser takes the floating reference.
    gtk_file_chooser_add_filter(chooser, filter);
    // The filter whose index equals selected_filter becomes active; -1 matches no index and leaves
    // the chooser's own choice.
    if (static_cast<int>(i) == request.selected_filter)
      gtk_file_chooser_set_filter(chooser, filter);
  }
  if (!request.start_folder.empty()) {
    // start_folder is UTF-8 but the chooser takes a file-system name; when the conversion fails
    // the folder is skipped and the dialog opens wherever GTK puts it.
    if (char* folder =
            g_filename_from_utf8(request.start_folder.c_str(), -1, nullptr, nullptr, nullptr)) {
      gtk_file_chooser_set_current_folder(chooser, folder);
      g_free(folder);
    }
  }
  if (!request.suggested_name.empty()) {
    gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  }
  VelFileDialogAnswer answer;
  // Any response other than accept, such as cancel or closing the window, leaves accepted false
  // and file_names empty.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    answer.accepted = true;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n != nullptr; n = n->next) {
      answer.file_names.emplace_back(static_cast<char*>(n->data));
    }
    // Each name was copied into answer before the list and its strings are freed here.
    g_slist_free_full(names, g_free);
  }
  // Drops the reference from gtk_file_chooser_native_new; the filters added above go with the
  // chooser.
  g_object_unref(native);
  return answer;
}

// The native dialog runs on its own entry of the window stack, so the windows
// below stay insensitive; its parent is the window below.
GtkWindow* push_native_parent(VelWindowStack* stack) {
  // Without a stack the chooser has no parent and no stack entry is pushed, so pop_native_parent
  // must skip the pop too.
  if (stack == nullptr) return nullptr;
  GtkWidget* below = vel_window_stack_push_native_window(stack);
  return below != nullptr ? GTK_WINDOW(below) : nullptr;
}
void pop_native_parent(VelWindowStack* stack) {
  if (stack != nullptr) vel_window_stack_pop_window(stack);
}

// g_filename_display_name gives a printable UTF-8 form even for names that g_filename_to_utf8
// refuses, so refused names can still be listed in the message.
std::string display_name(const std::string& file_name) {
  char* shown = g_filename_display_name(file_name.c_str());
  std::string result = shown;
  g_free(shown);
  return result;
}

struct Converted {
  std::vector<std::string> paths;
  std::vector<std::string> refused;  // as shown to the user
};

// Splits the names into converted paths and refused display names, keeping the dialog's order in
// each. Example: two names where only the second converts give one path and one refused entry.
Converted convert(const std::vector<std::string>& file_names) {
  Converted result;
  for (const std::string& name : file_names) {
    char* utf8 = g_filename_to_utf8(name.c_str(), static_cast<gssize>(name.size()), nullptr,
                                    nullptr, nullptr);
    if (utf8 != nullptr) {
      result.paths.emplace_back(utf8);
      g_free(utf8);
    } else {
      result.refused.push_back(display_name(name));
    }
  }
  return result;
}

// The message for names the suite cannot use; it is also left in the error text.
void tell_refused(VelWindowStack* stack, const std::vector<std::string>& refused) {
  // With no refused names no message is shown and the error text is left as it was.
  if (refused.empty()) return;
  std::string message =
      refused.size() == 1
          ? "The name of the chosen file cannot be used, because it is not valid in the file "
            "system's character encoding:\n\n"
          : "The names of these chosen files cannot be used, because they are not valid in the "
            "file system's character encoding:\n\n";
  for (const std::string& name : refused) message += name + "\n";
  message += "\nPlease rename the file or choose another one.";
  vel_message_show_error(stack, message.c_str());
  vel_error_set(message);
}

struct Dialog {
  VelFileDialogRequest request;
  bool remember = false;
  std::string key;
};

// Runs the request and returns the converted paths; remembers the folder of
// the first one on accept.
std::vector<std::string> run(VelWindowStack* stack, Dialog& dialog) {
  // A remembered folder overrides any start_folder already in the request.
  if (dialog.remember && remembered) {
    auto found = remembered->find(dialog.key);
    if (found != remembered->end()) dialog.request.start_folder = found->second;
  }
  // The stack entry is pushed before the chooser runs and popped after the answer is converted, so
  // tell_refused parents its message on the stack as it was before the dialog.
  dialog.request.parent = push_native_parent(stack);
  // A set runner replaces the native chooser entirely and receives the request with parent and
  // start folder already filled in.
  VelFileDialogAnswer answer = runner() ? runner()(dialog.request) : run_native(dialog.request);
  Converted converted;
  if (answer.accepted) converted = convert(answer.file_names);
  pop_native_parent(stack);
  tell_refused(stack, converted.refused);
  // Only accepted, convertible paths update the memory, so a cancel or an all-refused answer keeps
  // the previous folder. Example: choosing /a/b/c.txt stores "/a/b" under the dialog's key.
  if (dialog.remember && !converted.paths.empty()) {
    char* folder = g_path_get_dirname(converted.paths.front().c_str());
    // The map is created lazily; after clean_up resets it, the next store creates it again.
    if (!remembered) remembered = std::make_unique<std::map<std::string, std::string>>();
    (*remembered)[dialog.key] = folder;
    g_free(folder);
  }
  return std::move(converted.paths);
}

// Shared setup for single and multiple open dialogs. Remembering is keyed by the type list, so
// dialogs with the same types in the same order share one folder.
Dialog open_dialog(VelFileDialogKind kind, const char* title, const char* filter_name,
                   const VelFileType* types, int count) {
  Dialog d;
  d.request.kind = kind;
  d.request.title = title != nullptr ? title : "";
  d.request.accept_label = "_Open";
  d.request.cancel_label = "_Cancel";
  d.request.filters =
      vel_file_dialog_make_filters(filter_name, types, count, &d.request.selected_filter);
  d.remember = true;
  d.key = vel_file_dialog_make_key(types, count);
  return d;
}

// Keeps the first path and drops any others; nullopt when there is none.
std::optional<std::string> first(std::vector<std::string> paths) {
  if (paths.empty()) return std::nullopt;
  return std::move(paths.front());
}

}  // namespace

VelFileDialogRunner vel_file_dialog_set_runner(VelFileDialogRunner r) {
  return std::exchange(runner(), std::move(r));
}

// Joins the type names with '#', a null name counting as empty. Example: names "Text" and "Image"
// give "Text#Image"; a count of 0 gives "".
std::string vel_file_dialog_make_key(const VelFileType* types, int count) {
  std::string key;
  for (int i = 0; i < count; ++i) {
    if (i > 0) key += '#';
    const char* name = vel_file_type_get_name(types[i]);
    key += name != nullptr ? name : "";
  }
  return key;
}

// Builds, in order: one combined filter when there are two or more types, one "<name> files"
// filter per type, and a final "All files" filter. *selected points at the combined filter for two
// or more types, at the single type's filter for one type, and at "All files" for a count of zero
// or less. Example: two types give four filters with selected 0; no types give one filter with
// selected 0.
std::vector<VelFileDialogFilter> vel_file_dialog_make_filters(const char* filter_name,
                                                              const VelFileType* types, int count,
                                                              int* selected) {
  std::vector<VelFileDialogFilter> filters;
  auto add_type = [](VelFileDialogFilter& filter, VelFileType type) {
    if (const char* media = vel_file_type_get_media_type(type)) filter.media_types.push_back(media);
    if (const char* p = vel_file_type_get_default_file_name_extension_wildcard_pattern(type)) {
      filter.patterns.push_back(p);
    }
    if (const char* p = vel_file_type_get_alternative_file_name_extension_wildcard_pattern(type)) {
      filter.patterns.push_back(p);
    }
  };
  *selected = -1;
  if (count >= 2) {
    VelFileDialogFilter all;
    all.name = filter_name != nullptr ? filter_name : "Matching files";
    for (int i = 0; i < count; ++i) add_type(all, types[i]);
    filters.push_back(std::move(all));
    *selected = 0;
  }
  for (int i = 0; i < count; ++i) {
    VelFileDialogFilter one;
    const char* name = vel_file_type_get_name(types[i]);
    one.name = std::string(name != nullptr ? name : "") + " files";
    add_type(one, types[i]);
    filters.push_back(std::move(one));
  }
  if (count == 1) *selected = 0;
  // "All files" has no media types; the "*" pattern alone lets every name through.
  filters.push_back({"All files", {}, {"*"}});
  if (count <= 0) *selected = static_cast<int>(filters.size()) - 1;
  return filters;
}

// Looks up with the same key that run() stores under, so it reports what the last accepted dialog
// for this type list chose.
std::optional<std::string> vel_file_dialog_get_remembered_folder(const VelFileType* types,
                                                                 int count) {
  if (!remembered) return std::nullopt;
  auto found = remembered->find(vel_file_dialog_make_key(types, count));
  if (found == remembered->end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> vel_file_dialog_get_file_path_for_reading_(VelWindowStack* stack,
                                                                      const char* title,
                                                                      const char* filter_name,
                                                                      const VelFileType* types,
                                                                      int count) {
  Dialog d = open_dialog(VelFileDialogKind::open, title, filter_name, types, count);
  return first(run(stack, d));
}

std::vector<std::string> vel_file_dialog_get_multiple_file_paths_for_reading_(
    VelWindowStack* stack, const char* title, const char* filter_name, const VelFileType* types,
    int count) {
  Dialog d = open_dialog(VelFileDialogKind::open_multiple, title, filter_name, types, count);
  return run(stack, d);
}

// A save dialog with overwrite confirmation and the type's own filter selected. A null suggested
// name becomes "untitled" plus the type's default extension with its period, or plain "untitled"
// when the type has none.
std::optional<std::string> vel_file_dialog_get_file_path_for_writing(VelWindowStack* stack,
                                                                     const char* suggested_name,
                                                                     VelFileType type) {
  Dialog d;
  d.request.kind = VelFileDialogKind::save;
  d.request.title = "Save As";
  d.request.accept_label = "_Save";
  d.request.cancel_label = "_Cancel";
  d.request.confirm_overwrite = true;
  d.request.filters = vel_file_dialog_make_filters(nullptr, &type, 1, &d.request.selected_filter);
  if (suggested_name != nullptr) {
    d.request.suggested_name = suggested_name;
  } else {
    const char* extension = vel_file_type_get_default_file_name_extension_with_period(type);
    d.request.suggested_name = std::string("untitled") + (extension != nullptr ? extension : "");
  }
  d.remember = true;
  d.key = vel_file_dialog_make_key(&type, 1);
  return first(run(stack, d));
}

std::optional<std::string> vel_file_dialog_get_printout_file_path(VelWindowStack* stack,
                                                                  const std::string& object_id,
                                                                  VelFileType type) {
  // When no file name can be made from the object id, no dialog is shown and nullopt is returned.
  std::optional<std::string> name = vel_object_file_create_ntfs_safe_file_name(object_id, type);
  if (!name) return std::nullopt;
  return vel_file_dialog_get_file_path_for_writing(stack, name->c_str(), type);
}

// remember stays false, so folder dialogs neither use nor update the remembered folders.
std::optional<std::string> vel_file_dialog_get_folder_path(VelWindowStack* stack,
                                                           const char* title) {
  Dialog d;
  d.request.kind = VelFileDialogKind::folder;
  d.request.title = title != nullptr ? title : "";
  d.request.accept_label = "_OK";
  d.request.cancel_label = "_Cancel";
  return first(run(stack, d));
}

// Forgets the folders of every type list at once; a later dialog starts with no remembered folder.
void vel_file_dialog_clean_up() {
  remembered.reset();
}
