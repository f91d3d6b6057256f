// The Velmoranth Layouts Manager: the components window over the workspace's
// "layouts" folder (run_component_manager); simple layouts are edited, custom
// markup transform and legacy layouts only listed.
#pragma once

#include "managers/manager_session.h"

namespace layouts_manager {

using ManagerRecord = VelManagerRecord;

}  // namespace layouts_manager
