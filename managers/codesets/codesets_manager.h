// The Velmoranth Remark Codesets Manager: the components window over the
// workspace's "codesets" folder (run_component_manager), with the codeset
// editor.
#pragma once

#include <string>

#include "managers/manager_session.h"

namespace codesets_manager {

using ManagerRecord = VelManagerRecord;

// Edits the codeset at the path, or a new one where no file exists; 1 once saved.
int run_editing_window(ManagerRecord& record, const std::string& path);

}  // namespace codesets_manager
