/*
 * Runs the layouts kind's components window in a manager session and supplies its callbacks. Each
 * path gets a listing text from the workspace settings, editing goes to the layout editor, and
 * only layouts whose summary reads as the simple type count as editable. The record reaches each
 * callback through the window's data pointer.
 */
#include "managers/layouts/layouts_manager.h"

#include <memory>

#include "core/layout.h"
#include "managers/component_kinds.h"
#include "managers/components_window.h"
#include "managers/layouts/layout_editor.h"

namespace layouts_manager {

void run(int, char**) {
  vel_manager_run_session(run_main_window);
}

void run_main_window(ManagerRecord& record) {
  const VelComponentKind* kind = vel_component_kind_find("layouts");
  vel_components_gui_main_window_run(record.window_stack, *record.workspace, kind->title,
                                     kind->folder_name, kind->file_type, kind->shipped_components,
                                     text_callback, edit_callback, is_editable_callback, &record);
}

std::optional<std::string> text_callback(const std::string& path, void* record) {
  const auto* r = static_cast<const ManagerRecord*>(record);
  return vel_component_kind_layout_text(r->workspace->settings.get(), path);
}

bool is_editable_callback(const std::string& path, void*) {
  // A file whose summary cannot be read counts as not editable.
  std::unique_ptr<VelLayoutSummary> summary = vel_layout_summary_read_from_file(path);
  return summary && summary->type == VEL_LAYOUT_TYPE_SIMPLE;
}

void edit_callback(const std::string& path, void* record) {
  run_editing_window(*static_cast<ManagerRecord*>(record), path);
}

}  // namespace layouts_manager
