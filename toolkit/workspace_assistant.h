// The first-run assistant that creates the user's workspace: an introduction,
// the choice of location, and a summary. GUI thread only.
#pragma once

#include "toolkit/window_stack.h"

// Runs the new-workspace assistant on the stack; true when a workspace was
// created (and saved as the user's), false when the user cancelled or closed
// it first. Refusals and failures are shown over the assistant, which then
// starts again from its introduction.
bool vel_workspace_gui_new_workspace_assistant_run(VelWindowStack* stack);
// What the user session calls when there is no workspace; the same result.
bool vel_workspace_gui_create_workspace(VelWindowStack* stack);
