#include "managers/manager_session.h"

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
