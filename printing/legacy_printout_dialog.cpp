#include "printing/legacy_printout_dialog.h"

#include "toolkit/message.h"

void vel_legacy_printout_gui_print_single_object_file(VelWindowStack* window_stack, VelWorkspace*,
                                                      VelObjectFile*, VelReportType*, VelReport*,
                                                      bool, bool, bool, bool, bool,
                                                      VelBackgroundStyle) {
  vel_message_show_error(window_stack, "The legacy printout dialog is not built yet.");
}
