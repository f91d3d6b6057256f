// The Velmoranth Fonts Manager: the components window over the workspace's
// "fonts" folder, without editing.
#pragma once

#include <optional>
#include <string>

#include "core/workspace.h"
#include "toolkit/window_stack.h"

namespace fonts_manager {

struct ManagerRecord {
  VelWindowStack* window_stack = nullptr;
  VelWorkspace* workspace = nullptr;
};

void run(int argc, char** argv);
void run_main_window(ManagerRecord& record);
// The full name of the last face in the file that has one, or none.
std::optional<std::string> text_callback(const std::string& path, void* record);

}  // namespace fonts_manager
