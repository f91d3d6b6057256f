#include "managers/manager_session.h"

#include "toolkit/message.h"
#include "toolkit/user_session.h"

void vel_manager_run_session(void (*run_main_window)(VelManagerRecord& record)) {
  VelWindowStackPtr stack = vel_window_stack_new();
  std::unique_ptr<VelWorkspace> workspace = vel_user_session_start(stack.get());
  if (workspace) {
    VelManagerRecord record{stack.get(), workspace.get()};
    run_main_window(record);
  }
  vel_user_session_end(std::move(workspace));
}

bool vel_manager_confirm_close(VelWindowStack* window_stack, const char* text) {
  return vel_message_ask(window_stack, "Really close?", text,
                         {{"gtk-close", GTK_RESPONSE_CLOSE}, {"gtk-cancel", GTK_RESPONSE_CANCEL}},
                         GTK_RESPONSE_CANCEL) == GTK_RESPONSE_CLOSE;
}
