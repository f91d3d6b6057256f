// The span of a program's run in which it works in the user's workspace:
// opening it with the personal settings (creating it with the first-run
// assistant when there is none) and closing it. GUI thread only.
#pragma once

#include <memory>

#include "core/workspace.h"
#include "toolkit/window_stack.h"

// The opened workspace with every group of its settings loaded, or null when
// there is none to work in. A cancelled assistant gives null without a word;
// every other failure was shown before null is returned. Settings that could
// not be read are only warned about.
std::unique_ptr<VelWorkspace> vel_user_session_start(VelWindowStack* stack);
// Closes the workspace; null accepted.
void vel_user_session_end(std::unique_ptr<VelWorkspace> workspace);
