#include "toolkit/gui_util.h"

#include "core/progress.h"

// GTK's events arrive through the main thread's GLib main context, so one
// bounded pass over it is all that is needed.
void vel_util_let_through_gtk_events() {
  vel_progress_let_events_through();
}
