// The Velmoranth Remark Codesets Manager: the components window over the
// workspace's "codesets" folder, with the codeset editor.
#pragma once

#include <optional>
#include <string>

#include "managers/manager_session.h"

namespace codesets_manager {

using ManagerRecord = VelManagerRecord;

void run(int argc, char** argv);
void run_main_window(ManagerRecord& record);
// The codeset's name, author and version, or none when it cannot be read.
std::optional<std::string> text_callback(const std::string& path, void* record);
void edit_callback(const std::string& path, void* record);
// Edits the codeset at the path, or a new one where no file exists; 1 once saved.
int run_editing_window(ManagerRecord& record, const std::string& path);

}  // namespace codesets_manager
