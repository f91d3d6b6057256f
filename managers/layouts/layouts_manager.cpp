#include "managers/layouts/layouts_manager.h"

#include <memory>

#include "core/layout.h"
#include "managers/component_kinds.h"

namespace layouts_manager {

std::optional<std::string> text_callback(const std::string& path, void* record) {
  const auto* r = static_cast<const ManagerRecord*>(record);
  return vel_component_kind_layout_text(r->workspace->settings.get(), path);
}

bool is_editable_callback(const std::string& path, void*) {
  std::unique_ptr<VelLayoutSummary> summary = vel_layout_summary_read_from_file(path);
  return summary && summary->type == VEL_LAYOUT_TYPE_SIMPLE;
}

}  // namespace layouts_manager
