// The modal window that edits one remark: its code and its multilingual short
// description. GUI thread only.
#pragma once

#include "core/remark.h"
#include "core/settings.h"
#include "toolkit/window_stack.h"

// Runs the window titled `title` for the remark and changes it in place on
// OK. `settings` (may be null) gives the description's languages; with a
// codeset, a changed code must not be one of its remarks' codes. True when OK
// stored the changes, false when the window was cancelled or closed (the
// remark is then unchanged).
bool vel_remark_gui_edit_remark(VelWindowStack* window_stack, const VelSettings* settings,
                                VelRemark& remark, const VelCodeset* codeset, const char* title);
