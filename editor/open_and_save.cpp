/*
 * Opens object files and runs the save flow. save_object_file picks a route from where the open
 * file lies: the workspace file named for its object ID, another file in the workspace, a file
 * elsewhere, or no file on disk. It asks the user where needed, and every route that goes ahead
 * ends in save(). save refuses the archive folder, checks whether the file changed on disk, and
 * writes under the busy state. Only after a successful write does it clear the new and modified
 * flags, take the path and record the file's stat state through remember_path_state.
 */
#include "editor/open_and_save.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/platform.h"
#include "core/util.h"
#include "toolkit/file_dialog.h"
#include "toolkit/message.h"
#include "toolkit/version.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

// The answers of the save flow's questions.
enum : int {
  // Starting at 1 keeps these answers apart from GTK_RESPONSE_CANCEL, which GTK defines as
  // negative. A Cancel answer therefore matches none of them, and every caller falls through to
  // return 0.
  kOverwrite = 1,
  kSaveElsewhere,
  kSaveToWorkspace,
};

const VelMessageButton kCancel = {"Cancel", GTK_RESPONSE_CANCEL};

// The buttons are taken by value, so Cancel is appended to the caller's own copy and is always
// offered last.
int ask(const EditorContext& context, const char* title, const std::string& text,
        std::vector<VelMessageButton> buttons) {
  buttons.push_back(kCancel);
  return vel_message_ask(context.window_stack, title, text.c_str(), std::move(buttons),
                         GTK_RESPONSE_CANCEL);
}

// The object ID is stored in Latin-1, while the question texts are UTF-8.
std::string object_id_utf8(const EditorContext& context) {
  return vel_convert_latin1_to_utf8(context.object_file->object_id);
}

// The state of the file at the path; nothing when it is not there or cannot
// be examined.
std::optional<struct stat> stat_path(const std::string& path) {
  // stat needs the path in the file system's encoding. A path that cannot be converted is treated
  // like a missing file.
  std::optional<std::string> os_path = vel_fs_utils_convert_utf8_to_osfsenc(path);
  struct stat st {};
  if (!os_path || ::stat(os_path->c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool file_exists(const std::string& path) {
  VelFsInfo info;
  // A failure to examine the path counts as not existing, as does a path reported absent.
  return vel_fs_utils_get_info(path, info) && info.exists != 0;
}

// True unless the file at the context's path was written by someone else
// since it was read or saved here and the user would rather not overwrite it.
bool may_overwrite_changed_file(const EditorContext& context, const std::string& path) {
  // The check applies only to the file this context has a recorded state for. Without a path, or
  // when the target cannot be examined or is another file, there is nothing to compare and saving
  // may go ahead.
  if (!context.path) return true;
  std::optional<struct stat> st = stat_path(path);
  if (!st || !vel_platform_compare_file_system_paths(path, *context.path)) return true;
  // The recorded state is copied so that the check leaves context.path_state untouched. The
  // question is asked only when taking the current stat into the copy reports a change.
  VelFolderIndexEntry now = context.path_state;
  if (!vel_folder_index_entry_take_state(now, *st)) return true;
  // The user's yes is the permission to overwrite; a no stops the save.
  return vel_message_ask_yes_no_question_utf8_printf(
      context.window_stack, false, true,
      "The file \"%s\" has been changed on disk since you opened or last saved it, perhaps by "
      "another Velmoranth Editor.\n\nDo you want to overwrite it with your version?",
      path.c_str());
}

int save_elsewhere(EditorContext& context) {
  // The suggested name is built from the object ID. When none can be made, the dialog opens
  // without one.
  std::optional<std::string> name = vel_object_file_create_ntfs_safe_file_name(
      context.object_file->object_id, VEL_FILE_TYPE_OBJECT);
  std::optional<std::string> path = vel_file_dialog_get_file_path_for_writing(
      context.window_stack, name ? name->c_str() : nullptr, VEL_FILE_TYPE_OBJECT);
  // A cancelled file dialog saves nothing. A chosen path still passes through all of save's
  // checks.
  if (!path) return 0;
  return save(context, *path);
}

}  // namespace

std::unique_ptr<VelObjectFile> open_object_file(EditorContext& context, const std::string& path) {
  // The error state is cleared so that the message shows only this read's reason. The read runs
  // while the window stack is busy.
  vel_error_clear();
  std::unique_ptr<VelObjectFile> file = vel_window_stack_while_busy(
      context.window_stack, true, [&] { return vel_object_file_io_read(path); });
  if (!file) {
    vel_error_make_more_informative_if_out_of_memory();
    vel_message_show_error_utf8_printf(
        context.window_stack,
        "Could not open the file with Velmoranth Editor " VEL_VERSION_STRING
        ".\n\n%s\n\nFile name:\n%s",
        vel_error_get(), path.c_str());
  }
  return file;
}

bool is_path_in_archive_folder(const EditorContext& context, const std::string& path) {
  if (context.workspace == nullptr || !context.workspace->settings) return false;
  const std::string& archive = context.workspace->settings->archive_path;
  // An empty archive path yields false rather than counting as a folder.
  return !archive.empty() && vel_util_is_file_path_in_folder(archive, path);
}

void remember_path_state(EditorContext& context) {
  // The state is reset first, so a path that cannot be examined leaves an empty state rather than
  // the previous file's state.
  context.path_state = VelFolderIndexEntry{};
  if (!context.path) return;
  if (std::optional<struct stat> st = stat_path(*context.path))
    vel_folder_index_entry_take_state(context.path_state, *st);
}

int save(EditorContext& context, const std::string& path) {
  // Archived files change only through check-in, which keeps the backup and
  // honours the lock files; a save straight into the folder would bypass both.
  if (is_path_in_archive_folder(context, path)) {
    vel_message_show_error_utf8_printf(
        context.window_stack,
        "Object files cannot be saved into the archive folder, since that would bypass its "
        "locks.\n\nSave the file to your workspace or elsewhere; check it in from the Velmoranth "
        "Organiser to update the archive.\n\nFile name:\n%s",
        path.c_str());
    return 0;
  }
  // Only the context's own path gets the changed-on-disk question; see may_overwrite_changed_file.
  if (!may_overwrite_changed_file(context, path)) return 0;
  vel_error_clear();
  const bool written = vel_window_stack_while_busy(context.window_stack, true, [&] {
    return vel_object_file_io_write(*context.object_file, path);
  });
  if (!written) {
    vel_error_make_more_informative_if_out_of_memory();
    // The write's own reason stays first in the message, and this line follows it.
    vel_error_append("Something went wrong when saving.");
    vel_message_show_error(context.window_stack, vel_error_get());
    return 0;
  }
  // Flags and path change only after a written file, so a failed save leaves them as they were.
  // The path is set before remember_path_state so that the state recorded is that of the file just
  // written.
  context.is_new = false;
  context.modified = false;
  if (!context.path || *context.path != path) context.path = path;
  remember_path_state(context);
  vel_message_show(context.window_stack, "The object file was saved successfully.");
  return 1;
}

int overwrite_file_in_workspace_maybe(EditorContext& context) {
  const std::string id = object_id_utf8(context);
  const int answer =
      ask(context, "Overwrite?", "Overwrite the file for " + id + " in your workspace?",
          {{"Overwrite", kOverwrite}, {"Save elsewhere", kSaveElsewhere}});
  if (answer == kOverwrite) {
    // The Overwrite path is rebuilt from the object ID rather than taken from the context, because
    // the context path may name some other file.
    std::optional<std::string> path =
        vel_workspace_create_object_file_path(*context.workspace, context.object_file->object_id);
    if (!path) {
      // The workspace call's own reason, if any, comes before this line.
      vel_error_append("Something went wrong when accessing the workspace.");
      vel_message_show_error(context.window_stack, vel_error_get());
      return 0;
    }
    return save(context, *path);
  }
  if (answer == kSaveElsewhere) return save_elsewhere(context);
  return 0;
}

int overwrite_inappropriate_file_in_workspace_maybe(EditorContext& context) {
  const std::string id = object_id_utf8(context);
  // Only the last entry of the path is shown, to name the file in the question. The caller has
  // already checked that the path exists.
  const std::string name(vel_fs_utils_find_entry_name_in_path(*context.path));
  const std::string save_to = "Save to " + id;
  const int answer = ask(
      context, "Overwrite?", "Overwrite the file \"" + name + "\" in your workspace?",
      {{"Overwrite", kOverwrite}, {save_to, kSaveToWorkspace}, {"Save elsewhere", kSaveElsewhere}});
  if (answer == kOverwrite) return save(context, *context.path);
  if (answer == kSaveToWorkspace) return save_to_workspace_maybe(context);
  if (answer == kSaveElsewhere) return save_elsewhere(context);
  return 0;
}

int save_to_workspace_maybe(EditorContext& context) {
  // The error state is cleared so that a failure shows only the reasons from this call's workspace
  // steps.
  vel_error_clear();
  std::optional<std::string> path =
      vel_workspace_create_object_file_path(*context.workspace, context.object_file->object_id);
  VelFsInfo info;
  if (!path || !vel_fs_utils_get_info(*path, info)) {
    vel_error_append("Something went wrong when accessing the workspace.");
    vel_message_show_error(context.window_stack, vel_error_get());
    return 0;
  }
  // An existing file for the object ID is never replaced without the Overwrite question.
  if (info.exists != 0) return overwrite_file_in_workspace_maybe(context);
  return save(context, *path);
}

int save_object_file(EditorContext& context) {
  // A read-only file returns 0 without asking anything.
  if (context.read_only) return 0;
  if (context.path && file_exists(*context.path)) {
    const std::string& path = *context.path;
    if (vel_workspace_has_object_file_path(*context.workspace, path)) {
      std::optional<std::string> own =
          vel_workspace_create_object_file_path(*context.workspace, context.object_file->object_id);
      // The paths are compared with the platform's path comparison rather than as strings. A file
      // opened under another spelling of its own workspace path therefore gets the plain overwrite
      // question.
      if (own && vel_platform_compare_file_system_paths(*own, path))
        return overwrite_file_in_workspace_maybe(context);
      return overwrite_inappropriate_file_in_workspace_maybe(context);
    }
    // The file lies outside the workspace, so overwriting it, choosing another place or copying it
    // into the workspace are all offered.
    const int answer = ask(context, "Overwrite?", "Overwrite the file \"" + path + "\"?",
                           {{"Overwrite", kOverwrite},
                            {"Save elsewhere", kSaveElsewhere},
                            {"Save to workspace", kSaveToWorkspace}});
    if (answer == kOverwrite) return save(context, path);
    if (answer == kSaveElsewhere) return save_elsewhere(context);
    if (answer == kSaveToWorkspace) return save_to_workspace_maybe(context);
    return 0;
  }
  // The Organiser may have checked the file in meanwhile: saving it to the
  // workspace would then make a copy the archive knows nothing of.
  VelFsInfo info;
  // The warning appears only when the path was examined and found absent. It informs and does not
  // stop the flow: the question below still follows, as it does for a new file with no path.
  if (context.path && vel_fs_utils_get_info(*context.path, info) && info.exists == 0) {
    vel_message_show_warning_utf8_printf(
        context.window_stack,
        "The file \"%s\" is no longer where it was opened from. Perhaps it was checked in from "
        "the Velmoranth Organiser, or moved or deleted.\n\nIf it was checked in, a copy you save "
        "to your workspace now is not checked out.",
        context.path->c_str());
  }
  const int answer =
      ask(context, "Save where?", "Where would you like to save the object file?",
          {{"Save to workspace", kSaveToWorkspace}, {"Save elsewhere", kSaveElsewhere}});
  if (answer == kSaveToWorkspace) return save_to_workspace_maybe(context);
  if (answer == kSaveElsewhere) return save_elsewhere(context);
  return 0;
}
