// The Velmoranth Templates Manager: the components window over the
// workspace's "templates" folder, every template edited in its own window.
#pragma once

#include <optional>
#include <string>

#include "managers/manager_session.h"

namespace templates_manager {

using ManagerRecord = VelManagerRecord;

void run(int argc, char** argv);
void run_main_window(ManagerRecord& record);
// The template's "Name (Author) Version", or none when it cannot be read.
std::optional<std::string> text_callback(const std::string& path, void* record);
void edit_callback(const std::string& path, void* record);

}  // namespace templates_manager
