// The Organiser's session: what `run` holds, and `present` for later
// activations; main.cpp hands both to the frame. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "toolkit/app_frame.h"

// The whole session: the window stack, the user session (the first-run
// assistant when there is no workspace yet) and the main window until it
// closes.
void run(int argc, char** argv);
// Brings the top window of the running session to the front.
void present(GtkApplication* application, VelAppConf* configuration);
