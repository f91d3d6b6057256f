// The Velmoranth Fonts Manager: the components window over the workspace's
// "fonts" folder, without editing.
#pragma once

#include <optional>
#include <string>

#include "managers/manager_session.h"

namespace fonts_manager {

using ManagerRecord = VelManagerRecord;

void run(int argc, char** argv);
void run_main_window(ManagerRecord& record);
// The full name of the last face in the file that has one, or none.
std::optional<std::string> text_callback(const std::string& path, void* record);

}  // namespace fonts_manager
