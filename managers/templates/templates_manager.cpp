/*
 * Connects the templates kind to the generic components window: run starts a manager session whose
 * main window lists the templates folder, with text_callback giving a template's text and
 * edit_callback opening its editing window. The record travels through both callbacks as a void
 * pointer and is cast back in each.
 */
#include "managers/templates/templates_manager.h"

#include "managers/component_kinds.h"
#include "managers/components_window.h"
#include "managers/templates/template_editor.h"

namespace templates_manager {

void run(int, char**) {
  vel_manager_run_session(run_main_window);
}

void run_main_window(ManagerRecord& record) {
  const VelComponentKind* kind = vel_component_kind_find("templates");
  vel_components_gui_main_window_run(record.window_stack, *record.workspace, kind->title,
                                     kind->folder_name, kind->file_type, kind->shipped_components,
                                     text_callback, edit_callback, nullptr, &record);
}

std::optional<std::string> text_callback(const std::string& path, void* record) {
  const auto* r = static_cast<const ManagerRecord*>(record);
  return vel_component_kind_template_text(r->workspace->settings.get(), path);
}

void edit_callback(const std::string& path, void* record) {
  run_editing_window(*static_cast<ManagerRecord*>(record), path);
}

}  // namespace templates_manager
