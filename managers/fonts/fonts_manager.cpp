/*
 * Runs the fonts manager's session and shows the components window for the "fonts" component kind.
 * Only a text callback is passed, with no edit or is-editable callback, so there is no "Add new",
 * "Clone" or "Edit". The text comes from the font kind's helper.
 */
#include "managers/fonts/fonts_manager.h"

#include "managers/component_kinds.h"
#include "managers/components_window.h"

namespace fonts_manager {

void run(int, char**) {
  vel_manager_run_session(run_main_window);
}

void run_main_window(ManagerRecord& record) {
  const VelComponentKind* kind = vel_component_kind_find("fonts");
  vel_components_gui_main_window_run(record.window_stack, *record.workspace, kind->title,
                                     kind->folder_name, kind->file_type, kind->shipped_components,
                                     text_callback, nullptr, nullptr, &record);
}

std::optional<std::string> text_callback(const std::string& path, void*) {
  return vel_component_kind_font_text(nullptr, path);
}

}  // namespace fonts_manager
