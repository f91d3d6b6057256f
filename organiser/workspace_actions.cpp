/*
 * Carries out the workspace page's buttons and opening a file from elsewhere. Callbacks get the
 * OrganiserContext from their data pointer and hand a copy of the selected IDs to a plain function
 * taking the window stack and workspace. Those functions loop over the IDs and call a per-file
 * helper, which shows its own failures and lets the loop continue. Open, delete and both copy
 * actions run inside a busy scope on the window stack and refresh the current list afterwards,
 * deletion also clearing the selection since its rows are gone.
 */
#include "organiser/workspace_actions.h"

#include <optional>

#include "core/encoding.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/object_file.h"
#include "core/platform.h"
#include "core/progress.h"
#include "core/stream.h"
#include "organiser/main_window.h"
#include "organiser/object_file_details_window.h"
#include "organiser/organiser_context.h"
#include "organiser/organiser_lists.h"
#include "toolkit/file_dialog.h"
#include "toolkit/message.h"
#include "toolkit/shared_dialogs.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

// The splash text shown whenever an Editor was started.
constexpr const char* kLoadingTheEditor = "Loading the editor";
constexpr VelFileType kObjectFileType = VEL_FILE_TYPE_OBJECT;

OrganiserContext& context_of(gpointer data) {
  // The data pointer registered with each handler must be the OrganiserContext; nothing checks its
  // type.
  return *static_cast<OrganiserContext*>(data);
}

std::vector<std::string> selected_workspace_ids(OrganiserContext& context) {
  return selected_object_ids_latin1(context.workspace_page.list_view);
}

// The path of the ID's file while the documents folder holds it; else the
// user is told that it has gone.
std::optional<std::string> existing_object_file_path(VelWindowStack* stack,
                                                     const VelWorkspace& workspace,
                                                     const std::string& object_id) {
  // A nonzero status is taken as the file being present; the path must then also be built, else
  // the user is told the file has gone.
  if (vel_workspace_get_object_file_status(workspace, object_id) != 0) {
    std::optional<std::string> path = vel_workspace_create_object_file_path(workspace, object_id);
    if (path) return path;
  }
  vel_message_show_error_utf8_printf(
      stack,
      "The object file for %s is no longer in your workspace. Perhaps someone has removed it?",
      vel_convert_latin1_to_utf8(object_id).c_str());
  return std::nullopt;
}

// True when an Editor was started.
bool open_func(VelWindowStack* stack, const VelWorkspace& workspace, const std::string& object_id) {
  // A missing file and a failed start both count as not started, each with its own message.
  const std::optional<std::string> path = existing_object_file_path(stack, workspace, object_id);
  if (!path) return false;
  if (!vel_exe_open_object_file(*path)) {
    vel_message_show_error_utf8_printf(stack, "An error occured when trying to open %s.",
                                       vel_convert_latin1_to_utf8(object_id).c_str());
    return false;
  }
  return true;
}

void delete_func(VelWindowStack* stack, const VelWorkspace& workspace, VelArchive* archive,
                 const std::string& object_id, bool ask) {
  // The ID is converted once and used in every question and message below.
  const std::string id = vel_convert_latin1_to_utf8(object_id);
  // With ask false the caller has already confirmed, as delete_object_files does with one question
  // for several files.
  if (ask && !vel_message_ask_yes_no_question_utf8_printf(
                 stack, false, false, "Do you really want to delete the object file for %s?",
                 id.c_str())) {
    return;
  }
  const std::optional<std::string> path =
      vel_workspace_create_object_file_path(workspace, object_id);
  if (path) vel_fs_utils_delete_file_if_exists(*path);
  // Success is judged by the status after deleting, not by the delete call, so a file still
  // present is reported.
  if (!path || vel_workspace_get_object_file_status(workspace, object_id) != 0) {
    vel_message_show_warning_utf8_printf(
        stack,
        "The object file for %s could not be deleted. Perhaps it is in use by some application?",
        id.c_str());
    // Unlocking the archived copy while the local one is still there would
    // let a colleague check out beside it.
    return;
  }
  // Unlocking is offered only with an archive open and the locked bit set in the archived status;
  // otherwise deletion ends here.
  if (archive == nullptr ||
      (vel_archive_get_object_file_status(*archive, object_id) & VEL_ARCHIVE_STATUS_LOCKED) == 0) {
    return;
  }
  // Answering No leaves the lock; the unlock is tried only after Yes, and only its failure is
  // reported.
  if (vel_message_ask_yes_no_question_utf8_printf(
          stack, false, false,
          "The object file for %s in the archive is locked. Do you want to unlock it?",
          id.c_str()) &&
      !vel_archive_unlock_object_file(*archive, object_id)) {
    vel_message_show_error_utf8_printf(
        stack, "An error occured when unlocking the object file for %s.", id.c_str());
  }
}

void show_details_workspace_func(VelWindowStack* stack, const VelWorkspace& workspace,
                                 const std::string& object_id) {
  const VelWorkspaceObjectFile* entry = nullptr;
  // An ID missing from the workspace list makes the function return without a message.
  for (const VelWorkspaceObjectFile* e : workspace.object_files) {
    if (e->object_id == object_id) entry = e;
  }
  if (entry == nullptr) return;
  // Without a summary there is nothing for the details window, and the file is reported as not
  // compatible.
  if (entry->summary == nullptr) {
    vel_message_show_error_utf8_printf(stack, "The file for %s is not a compatible object file.",
                                       vel_convert_latin1_to_utf8(object_id).c_str());
    return;
  }
  run_object_file_details_window(stack, workspace.settings.get(), object_id, *entry->summary);
}

// False when the user cancelled the save dialog.
bool copy_to_elsewhere_func(VelWindowStack* stack, const VelWorkspace& workspace,
                            const std::string& object_id) {
  const std::optional<std::string> source = existing_object_file_path(stack, workspace, object_id);
  // A missing source was already told to the user; returning true lets the caller go on with the
  // next file instead of treating it as a cancel.
  if (!source) return true;
  const std::optional<std::string> name =
      vel_object_file_create_ntfs_safe_file_name(object_id, kObjectFileType);
  const std::optional<std::string> target = vel_file_dialog_get_file_path_for_writing(
      stack, name ? name->c_str() : nullptr, kObjectFileType);
  if (!target) return false;
  // A copy error is shown but still returns true, since only a cancelled dialog ends the batch.
  if (!vel_stream_copy_from_file_path_to_file_path(*source, *target)) {
    vel_message_show_error_utf8_printf(
        stack, "An error occured when copying from the workspace to:\n\n%s.", target->c_str());
  }
  return true;
}

}  // namespace

bool confirm_several_object_files(VelWindowStack* window_stack, const char* verb, size_t count) {
  // Example: count 2 asks about both selected files, 7 about all 7 selected files with That is
  // quite a few. appended, the suffix starting at 6.
  if (count < 2) return true;
  const std::string how_many = count == 2 ? std::string("both") : "all " + std::to_string(count);
  return vel_message_ask_yes_no_question_utf8_printf(
      window_stack, false, false,
      "You have selected more than one object file. Do you want to %s %s selected files?%s", verb,
      how_many.c_str(), count >= 6 ? " That is quite a few." : "");
}

int open_object_files(VelWindowStack* window_stack, const VelWorkspace& workspace,
                      const std::vector<std::string>& object_ids) {
  if (!confirm_several_object_files(window_stack, "open", object_ids.size())) return 0;
  int started = 0;
  for (size_t i = 0; i < object_ids.size(); ++i) {
    // Each start takes a moment; the windows keep drawing between them.
    if (i > 0) vel_progress_let_events_through();
    // Only successful starts are counted; open_callback shows the splash only when the count is
    // above zero.
    if (open_func(window_stack, workspace, object_ids[i])) ++started;
  }
  return started;
}

void delete_object_files(VelWindowStack* window_stack, const VelWorkspace& workspace,
                         VelArchive* archive, const std::vector<std::string>& object_ids) {
  // A single file gets its own question inside delete_func; several files get one question here
  // with their count, and then none each.
  const bool one = object_ids.size() == 1;
  if (!one && !vel_message_ask_yes_no_question_utf8_printf(
                  window_stack, false, false, "Do you really want to delete these %d object files?",
                  static_cast<int>(object_ids.size()))) {
    return;
  }
  for (const std::string& object_id : object_ids)
    delete_func(window_stack, workspace, archive, object_id, one);
}

void show_details_workspace(VelWindowStack* window_stack, const VelWorkspace& workspace,
                            const std::vector<std::string>& object_ids) {
  if (object_ids.empty()) return;
  // Several IDs are refused rather than showing the first one's details.
  if (object_ids.size() > 1) {
    vel_message_show_error(window_stack,
                           "Please select only one object file when viewing details.");
    return;
  }
  show_details_workspace_func(window_stack, workspace, object_ids.front());
}

bool copy_object_files_to_elsewhere(VelWindowStack* window_stack, const VelWorkspace& workspace,
                                    const std::vector<std::string>& object_ids) {
  for (const std::string& object_id : object_ids) {
    // The first cancelled dialog stops the loop and returns true; getting through every ID,
    // failures included, returns false.
    if (!copy_to_elsewhere_func(window_stack, workspace, object_id)) return true;
  }
  return false;
}

void new_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = context_of(data);
  // The splash is shown only after the Editor was started.
  if (vel_exe_create_new_object_file()) {
    show_exe_splash(context, kLoadingTheEditor);
  } else {
    vel_message_show_error(context.window_stack,
                           "An error occured when trying to start the editor");
  }
}

void open_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = context_of(data);
  const std::vector<std::string> ids = selected_workspace_ids(context);
  // The busy scope begins after the IDs were copied and lasts until the handler returns, through
  // the refresh.
  VelWindowStackBusyScope busy(context.window_stack, true);
  if (open_object_files(context.window_stack, *context.workspace, ids) > 0)
    show_exe_splash(context, kLoadingTheEditor);
  refresh_current_list(context);
}

void open_file_from_elsewhere_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = context_of(data);
  // Opens a file outside the workspace directly, without the workspace status check that the Open
  // button uses.
  const std::optional<std::string> path = vel_file_dialog_get_file_path_for_reading_(
      context.window_stack, "Select an object file to open", nullptr, &kObjectFileType, 1);
  if (!path) return;
  if (vel_exe_open_object_file(*path)) {
    show_exe_splash(context, kLoadingTheEditor);
  } else {
    vel_message_show_error_utf8_printf(context.window_stack,
                                       "An error occured when trying to open the file:\n\n%s",
                                       path->c_str());
  }
}

void delete_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = context_of(data);
  const std::vector<std::string> ids = selected_workspace_ids(context);
  VelWindowStackBusyScope busy(context.window_stack, true);
  delete_object_files(context.window_stack, *context.workspace, context.archive.get(), ids);
  // The selection is cleared along with the refresh, as the deleted rows no longer exist.
  refresh_current_list_clearing_selection(context);
}

void show_details_workspace_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = context_of(data);
  show_details_workspace(context.window_stack, *context.workspace, selected_workspace_ids(context));
}

void copy_to_workspace_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = context_of(data);
  // The busy state covers the file dialog as well as the add.
  VelWindowStackBusyScope busy(context.window_stack, true);
  const std::optional<std::string> path = vel_file_dialog_get_file_path_for_reading_(
      context.window_stack, "Select an object file to copy to your workspace", nullptr,
      &kObjectFileType, 1);
  // A cancelled dialog adds nothing, but the list is still refreshed.
  if (path) vel_workspace_gui_add_file(context.window_stack, *context.workspace, *path);
  refresh_current_list(context);
}

void copy_to_elsewhere_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = context_of(data);
  const std::vector<std::string> ids = selected_workspace_ids(context);
  VelWindowStackBusyScope busy(context.window_stack, true);
  // Whether the user cancelled is kept in the context for code that runs after this handler.
  context.copy_cancelled =
      copy_object_files_to_elsewhere(context.window_stack, *context.workspace, ids);
  refresh_current_list(context);
}
