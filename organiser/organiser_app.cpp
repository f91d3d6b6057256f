/*
 * Runs one Organiser session: it builds the window stack and context, starts the user session, and
 * runs the main window only when that yields a workspace. `present` raises the stack through the
 * configuration's running context, if one is set.
 */
#include "organiser/organiser_app.h"

#include <memory>
#include <utility>

#include "organiser/main_window.h"
#include "organiser/organiser_context.h"
#include "toolkit/user_session.h"
#include "toolkit/window_stack.h"

void run(int, char**) {
  VelWindowStackPtr window_stack = vel_window_stack_new();
  OrganiserContext context;
  context.window_stack = window_stack.get();
  VelAppRunningContext published(&context);
  std::unique_ptr<VelWorkspace> workspace = vel_user_session_start(window_stack.get());
  if (workspace) {
    context.workspace = workspace.get();
    run_main_window(context);
    // Cleared before the workspace is handed back, so the context never names a workspace that has
    // ended.
    context.workspace = nullptr;
    vel_user_session_end(std::move(workspace));
  }
}

void present(GtkApplication*, VelAppConf* configuration) {
  auto* context = static_cast<OrganiserContext*>(configuration->running_context);
  if (context != nullptr) vel_window_stack_present(context->window_stack);
}
