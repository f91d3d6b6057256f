// The Velmoranth Workspace Tool: shows, changes or clears the stored location
// of the user's workspace (the pointer file). It opens no workspace, so it
// also works when none can be opened.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "toolkit/app_frame.h"
#include "toolkit/window_stack.h"

namespace workspace_tool {

// What `present` reaches while the tool runs.
struct ToolContext {
  VelWindowStack* window_stack = nullptr;
};

void run(int argc, char** argv);
void present(GtkApplication* application, VelAppConf* configuration);
void run_main_window(VelWindowStack* window_stack);

// The stored workspace folder path for the entry: empty without a pointer
// file, and empty after telling the user when it cannot be read.
std::string read_stored_folder_path(VelWindowStack* window_stack);
// OK: the entry's text without white space at both ends is stored, or the
// pointer file deleted when nothing is left; false after telling the user.
bool store_folder_path(VelWindowStack* window_stack, const std::string& entry_text);

}  // namespace workspace_tool
