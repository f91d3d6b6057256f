#include "toolkit/message.h"
#include "toolkit/settings_gui.h"

int vel_settings_gui_default_printout_settings_run(VelWindowStack* window_stack, VelWorkspace*) {
  vel_message_show_error(window_stack, "The default printout settings dialog is not built yet.");
  return 0;
}
