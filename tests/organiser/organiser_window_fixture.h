// The Organiser's main window run as the program runs it, for GUI tests.
#pragma once

#include <functional>

#include "organiser/organiser_context.h"
#include "toolkit/window_stack.h"

// Runs the main window of the context; the body runs once the window is up
// and its first refresh is done, then the window is closed. The pointer is
// put in the window's middle first: with no window manager the focus follows
// it, so it stays there, as with a user at the window, wherever the test
// before left the pointer.
void vel_test_run_organiser_window(OrganiserContext& context, VelWindowStack* stack,
                                   std::function<void()> body);
