#include "toolkit/gui_util.h"

#include <gtk/gtk.h>

void vel_util_let_through_gtk_events() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}
