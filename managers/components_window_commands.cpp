// What the components window's buttons do, on paths only: no file is held
// open, and every action ends by listing the folder again.
#include <cerrno>
#include <string_view>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/platform.h"
#include "core/raii.h"
#include "core/stream.h"
#include "core/util.h"
#include "managers/components_window_private.h"
#include "toolkit/file_dialog.h"
#include "toolkit/message.h"

namespace {

// The manager's text for the file, or none when the callback cannot read it as a component.
std::optional<std::string> text_of(const ComponentsWindow& w, const std::string& path) {
  return w.text_callback(path, w.data);
}

// Makes the component folder when it is missing; false after telling the user.
bool make_sure_folder_exists(const ComponentsWindow& w) {
  VelFsInfo info;
  // The folder's state is unknown here, so the reason is appended to the error text already set
  // and shown as a whole.
  if (!vel_fs_utils_get_info(w.folder_path, info)) {
    vel_error_append_utf8_printf("Can not access the workspace %s folder.", w.folder_name.c_str());
    vel_message_show_error(w.window_stack, vel_error_get());
    return false;
  }
  if (info.exists == 0) {
    // The result of creating the folder is judged by reading the info again; if that fails, the
    // zeroed info makes the check below fail.
    vel_fs_utils_create_folder(w.folder_path);
    if (!vel_fs_utils_get_info(w.folder_path, info)) info = VelFsInfo{};
  }
  // This also rejects a path that exists but is not a folder.
  if (info.exists == 0 || info.is_folder == 0) {
    vel_message_show_error_utf8_printf(
        w.window_stack, "The workspace %s folder does not exist and could not be created.",
        w.folder_name.c_str());
    return false;
  }
  return true;
}

// Copies the chosen file into the component folder under its own name. The extension is checked
// first, ignoring ASCII case.
void add_file(ComponentsWindow& w, const std::string& source_path) {
  const std::string file_name(vel_fs_utils_find_entry_name_in_path(source_path));
  if (!components_has_extension(file_name, w.file_type)) {
    vel_message_show_error_utf8_printf(
        w.window_stack, "The file name must end with \"%s\".",
        vel_file_type_get_default_file_name_extension_with_period(w.file_type));
    return;
  }
  if (!make_sure_folder_exists(w)) return;
  const std::string target = vel_fs_utils_create_path_in_folder(w.folder_path, file_name);
  VelFsInfo info;
  // The overwrite question is asked only when the target can be seen to exist; if its info cannot
  // be read, the copy goes ahead unasked.
  if (vel_fs_utils_get_info(target, info) && info.exists != 0) {
    // Either file's text falls back to its path in the question when the callback returns none.
    const std::string target_text = text_of(w, target).value_or(target);
    const std::string source_text = text_of(w, source_path).value_or(source_path);
    if (!vel_message_ask_yes_no_question_utf8_printf(w.window_stack, false, true,
                                                     "Really overwrite \"%s\" with \"%s\"?",
                                                     target_text.c_str(), source_text.c_str())) {
      return;
    }
  }
  // The copy knows a file copied onto itself, by whatever path, and replaces
  // the target only once every byte is written.
  if (!vel_stream_copy_from_file_path_to_file_path(source_path, target)) {
    vel_message_show_error_utf8_printf(w.window_stack, "An error occured when writing file.\n\n%s",
                                       target.c_str());
  }
}

}  // namespace

// Reads the source whole into memory, then writes it through a safe writer that commits without
// replacing. The clone is therefore either complete at the new name or absent.
void components_clone_to(ComponentsWindow& w, const std::string& file_name,
                         const std::string& path) {
  const std::string source = vel_fs_utils_create_path_in_folder(w.folder_path, file_name);
  // The name was free when it was chosen; a file another manager made there
  // since stays as it is.
  VelGPtr<uint8_t> bytes;
  size_t length = 0;
  VelSafeFileWriter writer;
  const bool written = vel_stream_copy_from_file_path_to_memory(source, 0, &bytes, &length) &&
                       writer.open(path) && writer.write(bytes.get(), length);
  if (written && writer.commit_without_replacing()) return;
  // Only after a successful write does EEXIST mean the commit found the name taken. Any other
  // failure, whether reading, opening, writing or committing, gets the general message below.
  if (written && vel_fs_utils_get_last_errno() == EEXIST) {
    const std::string name(vel_fs_utils_find_entry_name_in_path(path));
    vel_message_show_error_utf8_printf(
        w.window_stack,
        "The file name \"%s\" was taken meanwhile, perhaps in another manager. That file was "
        "left as it was, and no clone was made.",
        name.c_str());
    return;
  }
  vel_message_show_error(w.window_stack, "An error occured when copying the file.");
}

// A type without a default extension matches no file; otherwise it is an ASCII case-insensitive
// suffix test.
bool components_has_extension(std::string_view file_name, VelFileType file_type) {
  const char* extension = vel_file_type_get_default_file_name_extension_with_period(file_type);
  return extension != nullptr && vel_utf8_has_suffix_case_insensitive_ascii(file_name, extension);
}

std::vector<ComponentsItem> components_list_folder(const std::string& folder_path,
                                                   VelFileType file_type,
                                                   VelComponentsTextCallback text_callback,
                                                   void* data, bool regular_files_only) {
  std::vector<ComponentsItem> items;
  DIR* folder = vel_fs_utils_open_folder(folder_path);
  // An unreadable folder lists as empty rather than failing.
  if (folder == nullptr) return items;
  std::optional<std::string> name;
  // The loop stops on the end of the folder or on a read error; items keep the folder's own order,
  // unsorted.
  while (vel_fs_utils_next_folder_entry(folder, name) && name) {
    if (!components_has_extension(*name, file_type)) continue;
    const std::string path = vel_fs_utils_create_path_in_folder(folder_path, *name);
    if (regular_files_only) {
      VelFsInfo info;
      // Entries whose info cannot be read are skipped as well as those that are not regular files.
      if (!vel_fs_utils_get_info(path, info) || info.is_regular_file == 0) continue;
    }
    // The text may be none for a file the callback cannot read; it is still listed with its name.
    items.push_back({text_callback(path, data), *name});
  }
  vel_fs_utils_close_folder(folder);
  return items;
}

void components_add_file(ComponentsWindow& w, const std::string& source_path) {
  add_file(w, source_path);
  components_refresh_list(w);
}

void components_add_from_file(ComponentsWindow& w) {
  // The reading dialog is limited to this manager's one file type. The list is refreshed even when
  // the dialog is cancelled.
  const VelFileType types[] = {w.file_type};
  std::optional<std::string> path = vel_file_dialog_get_file_path_for_reading_(
      w.window_stack, "Select a file to add", nullptr, types, 1);
  if (path) add_file(w, *path);
  components_refresh_list(w);
}

void components_add_bundled(ComponentsWindow& w) {
  std::optional<std::string> path = vel_components_gui_get_bundled_file_path(
      w.window_stack, *w.workspace, w.folder_name.c_str(), w.file_type, w.text_callback, w.data);
  if (path) add_file(w, *path);
  components_refresh_list(w);
}

void components_add_new(ComponentsWindow& w) {
  std::optional<std::string> path = vel_components_gui_get_new_file_path(
      w.window_stack, *w.workspace, w.folder_name.c_str(), w.file_type, w.text_callback, w.data);
  // The new file is made only by the editor, so without an edit callback nothing is created.
  if (path && w.edit_callback != nullptr) w.edit_callback(*path, w.data);
  components_refresh_list(w);
}

// The clone's name comes from the same new file name window as "Add new", which checks that the
// name is still free.
void components_clone(ComponentsWindow& w, const std::string& file_name) {
  std::optional<std::string> path = vel_components_gui_get_new_file_path(
      w.window_stack, *w.workspace, w.folder_name.c_str(), w.file_type, w.text_callback, w.data);
  if (path) components_clone_to(w, file_name, *path);
  components_refresh_list(w);
}

void components_edit(ComponentsWindow& w, const std::string& file_name) {
  const std::string path = vel_fs_utils_create_path_in_folder(w.folder_path, file_name);
  bool proceed = true;
  // When no install folder is known, no comparison is made and editing goes ahead.
  if (std::optional<std::string> install = vel_platform_get_install_folder_path()) {
    const std::string shipped =
        vel_fs_utils_create_path_in_folder(*install, w.folder_name, file_name);
    // A file still identical to the shipped file of the same name is treated as bundled, and the
    // user is asked before editing it.
    if (vel_util_test_if_files_are_identical(path, shipped)) {
      proceed = vel_message_ask_yes_no_question(
          w.window_stack, false, true,
          "This item was bundled with Velmoranth. You might want to clone it first, to make your "
          "own independent copy.\n\nProceed anyway?");
    }
  }
  if (proceed && w.edit_callback != nullptr) w.edit_callback(path, w.data);
  components_refresh_list(w);
}

void components_save_copy(ComponentsWindow& w, const std::string& file_name) {
  std::optional<std::string> destination =
      vel_file_dialog_get_file_path_for_writing(w.window_stack, file_name.c_str(), w.file_type);
  if (destination) {
    const std::string source = vel_fs_utils_create_path_in_folder(w.folder_path, file_name);
    if (!vel_stream_copy_from_file_path_to_file_path(source, *destination)) {
      vel_message_show_error_utf8_printf(w.window_stack,
                                         "An error occured when saving the copy of the file.\n\n%s",
                                         destination->c_str());
    }
  }
  components_refresh_list(w);
}

void components_delete(ComponentsWindow& w, const std::string& file_name,
                       const std::optional<std::string>& item_text) {
  // The question shows the item's text, or the file name when the file has none.
  const std::string& shown = item_text ? *item_text : file_name;
  if (vel_message_ask_yes_no_question_utf8_printf(
          w.window_stack, false, true, "Do you really want to delete \"%s\" from your workspace?",
          shown.c_str())) {
    const std::string path = vel_fs_utils_create_path_in_folder(w.folder_path, file_name);
    if (!vel_fs_utils_delete_file_if_exists(path)) {
      vel_message_show_error_utf8_printf(w.window_stack, "Couldn't delete the file.\n\n%s",
                                         path.c_str());
    }
  }
  components_refresh_list(w);
}
