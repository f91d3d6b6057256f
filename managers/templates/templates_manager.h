// The Velmoranth Templates Manager: the components window over the
// workspace's "templates" folder (run_component_manager), every template
// edited in its own window.
#pragma once

#include "managers/manager_session.h"

namespace templates_manager {

using ManagerRecord = VelManagerRecord;

}  // namespace templates_manager
