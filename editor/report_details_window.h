// The "Report details" window itself, behind report_gui_details_window_run.
// GUI thread only.
#pragma once

#include "core/date.h"
#include "core/object_file.h"
#include "editor/editor_context.h"

// 1 when OK stored the details, 0 after Cancel or closing.
int run_report_details_window(EditorContext& context, VelReport& report,
                              const VelDate* previous_date);
