// The Organiser's entry: what it tells the application frame, the session
// that `run` holds, and `present` for later activations. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "toolkit/app_frame.h"

inline constexpr const char* kOrganiserApplicationId = "org.velmoranth.Organiser";

// The whole session: the window stack, the user session (the first-run
// assistant when there is no workspace yet) and the main window until it
// closes.
void run(int argc, char** argv);
// Brings the top window of the running session to the front.
void present(GtkApplication* application, VelAppConf* configuration);
