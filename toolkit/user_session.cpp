#include "toolkit/user_session.h"

#include "core/settings.h"
#include "toolkit/message.h"
#include "toolkit/workspace_assistant.h"

std::unique_ptr<VelWorkspace> vel_user_session_start(VelWindowStack* stack) {
  std::unique_ptr<VelWorkspace> workspace = vel_workspace_open();
  if (!workspace) {
    if (!vel_workspace_gui_create_workspace(stack)) return nullptr;
    workspace = vel_workspace_open();
    if (!workspace) {
      vel_message_show_error(stack, "Something went wrong when opening your new workspace.");
      return nullptr;
    }
  }
  if (!vel_settings_load(*workspace->settings, VEL_SETTINGS_GROUP_ALL)) {
    vel_message_show_warning(stack, "Something went wrong when reading your personal settings.");
  }
  return workspace;
}

void vel_user_session_end(std::unique_ptr<VelWorkspace> workspace) {
  vel_workspace_close(workspace.release());
}
