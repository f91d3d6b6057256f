// The Velmoranth Layouts Manager: the components window over the workspace's
// "layouts" folder; simple layouts are edited, custom markup transform and
// legacy layouts only listed.
#pragma once

#include <optional>
#include <string>

#include "managers/manager_session.h"

namespace layouts_manager {

using ManagerRecord = VelManagerRecord;

void run(int argc, char** argv);
void run_main_window(ManagerRecord& record);
// The summary text of a layout or of a legacy layout, or none.
std::optional<std::string> text_callback(const std::string& path, void* record);
// Only a readable simple layout may be edited.
bool is_editable_callback(const std::string& path, void* record);
void edit_callback(const std::string& path, void* record);

}  // namespace layouts_manager
