/*
 * Opens the user's workspace for a run and closes it at the end. When the first open fails, the
 * first-run assistant is run and the workspace is opened once more; then every settings group is
 * loaded.
 */
#include "toolkit/user_session.h"

#include <optional>
#include <string>

#include "core/error.h"
#include "core/settings.h"
#include "toolkit/message.h"
#include "toolkit/workspace_assistant.h"

std::unique_ptr<VelWorkspace> vel_user_session_start(VelWindowStack* stack) {
  std::unique_ptr<VelWorkspace> workspace = vel_workspace_open();
  if (!workspace) {
    // The assistant will replace the pointer file: say first why the one
    // there was of no use.
    if (std::optional<std::string> unusable = vel_workspace_describe_unusable_saved_location()) {
      vel_message_show_warning(stack, unusable->c_str());
    }
    if (!vel_workspace_gui_create_workspace(stack)) return nullptr;
    workspace = vel_workspace_open();
    if (!workspace) {
      // A second failure after the assistant succeeded is shown here, since the caller gets only
      // null.
      vel_message_show_error(stack, "Something went wrong when opening your new workspace.");
      return nullptr;
    }
  }
  // A settings read failure does not stop the session: the workspace is still returned, and the
  // warning names the file and the error text.
  if (!vel_settings_load(*workspace->settings, VEL_SETTINGS_GROUP_ALL)) {
    const std::string text = "Something went wrong when reading your personal settings.\n\n" +
                             workspace->settings->file_path + "\n" + vel_error_get();
    vel_message_show_warning(stack, text.c_str());
  }
  return workspace;
}

void vel_user_session_end(std::unique_ptr<VelWorkspace> workspace) {
  // The pointer is released so that vel_workspace_close, not the unique_ptr's deleter, handles the
  // workspace.
  vel_workspace_close(workspace.release());
}
