// Small GTK services that core code needs but must not include.
// Main thread only, like everything that touches GTK.
#pragma once

// Lets pending events through, so that long work on the main thread keeps the
// windows drawn and their buttons answering; see core/progress.h, which the
// busy window's progress callback is built on.
void vel_util_let_through_gtk_events();
