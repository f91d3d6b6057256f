// What the components window's buttons do, on paths only: no file is held
// open, and the window lists the folder again after each.
#include "managers/components_actions.h"

#include <unistd.h>

#include <cerrno>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/raii.h"
#include "core/stream.h"
#include "core/util.h"
#include "toolkit/message.h"

namespace {

// The folder's text callback, given the folder's user data. It returns none for a file that cannot
// be read as a component.
std::optional<std::string> text_of(const ComponentsFolder& folder, const std::string& path) {
  return folder.text_callback(path, folder.data);
}

ComponentsResult done(std::string path) {
  return {ComponentsOutcome::done, std::move(path)};
}
ComponentsResult declined(std::string path) {
  return {ComponentsOutcome::declined, std::move(path)};
}
// A stop that happens before any target file is known gives an empty path.
ComponentsResult failed(std::string path = {}) {
  return {ComponentsOutcome::failed, std::move(path)};
}

// Makes the component folder when it is missing; false after telling the user.
bool make_sure_folder_exists(VelWindowStack* window_stack, const ComponentsFolder& folder) {
  VelFsInfo info;
  // If the folder cannot be examined, its state is unknown. The text is appended to the error text
  // and shown, and nothing is created.
  if (!vel_fs_utils_get_info(folder.folder_path, info)) {
    vel_error_append_utf8_printf("Can not access the workspace %s folder.",
                                 folder.folder_name.c_str());
    vel_message_show_error(window_stack, vel_error_get());
    return false;
  }
  if (info.exists == 0) {
    // The result of creating the folder is not checked here. A failed re-read counts as "does not
    // exist", so the check below reports it.
    vel_fs_utils_create_folder(folder.folder_path);
    if (!vel_fs_utils_get_info(folder.folder_path, info)) info = VelFsInfo{};
  }
  // Something at that name that is not a folder is refused with the same message as a missing
  // folder.
  if (info.exists == 0 || info.is_folder == 0) {
    vel_message_show_error_utf8_printf(
        window_stack, "The workspace %s folder does not exist and could not be created.",
        folder.folder_name.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool components_has_extension(std::string_view file_name, VelFileType file_type) {
  // A type with no default extension matches no name, so the listing is empty and every add is
  // refused.
  const char* extension = vel_file_type_get_default_file_name_extension_with_period(file_type);
  return extension != nullptr && vel_utf8_has_suffix_case_insensitive_ascii(file_name, extension);
}

std::vector<ComponentsItem> components_list_folder(const std::string& folder_path,
                                                   VelFileType file_type,
                                                   VelComponentsTextCallback text_callback,
                                                   void* data, bool regular_files_only) {
  std::vector<ComponentsItem> items;
  DIR* folder = vel_fs_utils_open_folder(folder_path);
  if (folder == nullptr) return items;
  std::optional<std::string> name;
  // The loop runs only while the reader gives back an entry name.
  while (vel_fs_utils_next_folder_entry(folder, name) && name) {
    if (!components_has_extension(*name, file_type)) continue;
    const std::string path = vel_fs_utils_create_path_in_folder(folder_path, *name);
    // The window passes true, so a FIFO or a device never reaches the text callback, which opens
    // the file to read it. An entry whose info cannot be read is skipped too.
    if (regular_files_only) {
      VelFsInfo info;
      if (!vel_fs_utils_get_info(path, info) || info.is_regular_file == 0) continue;
    }
    // The text is read at listing time, so each listing opens every matching file once.
    items.push_back({text_callback(path, data), *name});
  }
  vel_fs_utils_close_folder(folder);
  return items;
}

ComponentsResult components_add_file(VelWindowStack* window_stack, const ComponentsFolder& folder,
                                     const std::string& source_path) {
  // The target in the folder keeps the source's file name.
  const std::string file_name(vel_fs_utils_find_entry_name_in_path(source_path));
  if (!components_has_extension(file_name, folder.file_type)) {
    vel_message_show_error_utf8_printf(
        window_stack, "The file name must end with \"%s\".",
        vel_file_type_get_default_file_name_extension_with_period(folder.file_type));
    return failed();
  }
  // A FIFO, a device or a folder is refused with the reason before it is
  // described, since a reader of it may wait for ever.
  const int source = vel_fs_utils_open_regular_file_for_reading(source_path, 0, nullptr);
  if (source < 0) {
    vel_message_show_error(window_stack, vel_error_get());
    return failed();
  }
  // The descriptor served only as the regular-file check. The copy opens the source again by its
  // path.
  close(source);
  // The folder is made only after the source has passed both checks.
  if (!make_sure_folder_exists(window_stack, folder)) return failed();
  std::string target = vel_fs_utils_create_path_in_folder(folder.folder_path, file_name);
  VelFsInfo info;
  // If the target's info cannot be read, it counts as free and no question is asked.
  if (vel_fs_utils_get_info(target, info) && info.exists != 0) {
    // The question names both files by their texts, and falls back to the paths where a file has
    // no text.
    const std::string target_text = text_of(folder, target).value_or(target);
    const std::string source_text = text_of(folder, source_path).value_or(source_path);
    if (!vel_message_ask_yes_no_question_utf8_printf(window_stack, false, true,
                                                     "Really overwrite \"%s\" with \"%s\"?",
                                                     target_text.c_str(), source_text.c_str())) {
      // The target path is returned with the refusal even though nothing was written.
      return declined(std::move(target));
    }
  }
  // The copy knows a file copied onto itself, by whatever path, and replaces
  // the target only once every byte is written.
  if (!vel_stream_copy_from_file_path_to_file_path(source_path, target)) {
    vel_message_show_error_utf8_printf(window_stack, "An error occured when writing file.\n\n%s",
                                       target.c_str());
    return failed(std::move(target));
  }
  return done(std::move(target));
}

ComponentsResult components_clone_to(VelWindowStack* window_stack, const ComponentsFolder& folder,
                                     const std::string& file_name, const std::string& path) {
  const std::string source = vel_fs_utils_create_path_in_folder(folder.folder_path, file_name);
  // The name was free when it was chosen; a file another manager made there
  // since stays as it is.
  VelGPtr<uint8_t> bytes;
  size_t length = 0;
  VelSafeFileWriter writer;
  // The source is read whole into memory and then written through the safe writer. The && stops at
  // the first failing step, so a failed read never opens the writer.
  const bool written = vel_stream_copy_from_file_path_to_memory(source, 0, &bytes, &length) &&
                       writer.open(path) && writer.write(bytes.get(), length);
  // The commit does not replace, so it fails if a file appeared at the path after the name was
  // checked.
  if (written && writer.commit_without_replacing()) return done(path);
  // The errno is consulted only when every byte was written. An EEXIST here therefore comes from
  // the commit, not from reading or writing.
  if (written && vel_fs_utils_get_last_errno() == EEXIST) {
    const std::string name(vel_fs_utils_find_entry_name_in_path(path));
    vel_message_show_error_utf8_printf(
        window_stack,
        "The file name \"%s\" was taken meanwhile, perhaps in another manager. That file was "
        "left as it was, and no clone was made.",
        name.c_str());
    return failed(path);
  }
  // Every other failure gets this one message: a read, open or write error, or a commit error
  // other than EEXIST.
  vel_message_show_error(window_stack, "An error occured when copying the file.");
  return failed(path);
}

ComponentsResult components_check_edit(VelWindowStack* window_stack, const ComponentsFolder& folder,
                                       const std::optional<std::string>& install_folder_path,
                                       const std::string& file_name) {
  std::string path = vel_fs_utils_create_path_in_folder(folder.folder_path, file_name);
  // With no install folder known, no comparison is made and Edit goes ahead at once.
  if (install_folder_path) {
    const std::string shipped =
        vel_fs_utils_create_path_in_folder(*install_folder_path, folder.folder_name, file_name);
    if (vel_util_test_if_files_are_identical(path, shipped) &&
        !vel_message_ask_yes_no_question(
            window_stack, false, true,
            "This item was bundled with Velmoranth. You might want to clone it first, to make "
            "your own independent copy.\n\nProceed anyway?")) {
      // The window opens the editor only on done, so No here leaves the file unedited.
      return declined(std::move(path));
    }
  }
  return done(std::move(path));
}

ComponentsResult components_save_copy(VelWindowStack* window_stack, const ComponentsFolder& folder,
                                      const std::string& file_name,
                                      const std::string& destination) {
  const std::string source = vel_fs_utils_create_path_in_folder(folder.folder_path, file_name);
  // The copy is made by path. Failure is reported with the destination, and the destination is
  // also returned.
  if (!vel_stream_copy_from_file_path_to_file_path(source, destination)) {
    vel_message_show_error_utf8_printf(window_stack,
                                       "An error occured when saving the copy of the file.\n\n%s",
                                       destination.c_str());
    return failed(destination);
  }
  return done(destination);
}

ComponentsResult components_delete(VelWindowStack* window_stack, const ComponentsFolder& folder,
                                   const std::string& file_name,
                                   const std::optional<std::string>& item_text) {
  // Refers either to the given text or to the file name. Both outlive this call.
  const std::string& shown = item_text ? *item_text : file_name;
  std::string path = vel_fs_utils_create_path_in_folder(folder.folder_path, file_name);
  if (!vel_message_ask_yes_no_question_utf8_printf(
          window_stack, false, true, "Do you really want to delete \"%s\" from your workspace?",
          shown.c_str())) {
    return declined(std::move(path));
  }
  // Only a failing delete counts as a failure. A file that has already gone passes, as the header
  // says.
  if (!vel_fs_utils_delete_file_if_exists(path)) {
    vel_message_show_error_utf8_printf(window_stack, "Couldn't delete the file.\n\n%s",
                                       path.c_str());
    return failed(std::move(path));
  }
  return done(std::move(path));
}
