// Small GTK services that core code needs but must not include.
#pragma once

// Runs main-loop iterations while events are pending, so that long work keeps
// the windows responsive and drawn.
void vel_util_let_through_gtk_events();
