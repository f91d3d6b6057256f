// The "Settings" window and its section dialogs. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "core/workspace.h"
#include "toolkit/window_stack.h"

// The sections of the "Settings" window, shown in this order.
enum : uint32_t {
  VEL_SETTINGS_GUI_SECTION_ARCHIVE = 0x01,
  VEL_SETTINGS_GUI_SECTION_PRINTING = 0x02,
  VEL_SETTINGS_GUI_SECTION_INTEGRATIONS = 0x04,
  VEL_SETTINGS_GUI_SECTION_OBJECT_FILE_DEFAULTS = 0x08,
  VEL_SETTINGS_GUI_SECTION_EDITING = 0x10,
  VEL_SETTINGS_GUI_SECTION_USER_INTERFACE = 0x20,
  VEL_SETTINGS_GUI_SECTION_LANGUAGES = 0x40,
  VEL_SETTINGS_GUI_SECTION_WORKSPACE_LOCATION = 0x80,
};
// What the Editor and the Organiser show.
inline constexpr uint32_t VEL_SETTINGS_GUI_EDITOR_SECTIONS = 0x7A;
inline constexpr uint32_t VEL_SETTINGS_GUI_ORGANISER_SECTIONS = 0xEF;

// What the Printing section's button opens. The program supplies it (the
// printing layer's vel_settings_gui_default_printout_settings_run), so that
// the toolkit never calls up into printing. It changes no bit of the result.
using VelSettingsGuiPrintingSection = std::function<void(VelWindowStack*, VelWorkspace*)>;

// Runs the "Settings" window with the sections of the mask until the user
// closes it; the settings groups (VelSettingsGroup) whose values the section
// dialogs changed. Without a printing section the Printing section is left
// out, whatever the mask says.
uint32_t vel_settings_gui_run(VelWindowStack* window_stack, VelWorkspace& workspace,
                              uint32_t section_mask,
                              const VelSettingsGuiPrintingSection& printing_section = {});

// The section dialogs. OK changes the settings whose values differ and saves
// the dialog's groups, changed or not; a failed save is shown and the dialog
// stays open for another OK or Cancel. Each returns the groups it changed in
// memory, saved or not.
uint32_t vel_settings_gui_archive_run(VelWindowStack* window_stack, VelSettings& settings);
uint32_t vel_settings_gui_integrations_run(VelWindowStack* window_stack, VelSettings& settings);
uint32_t vel_settings_gui_object_file_defaults_run(VelWindowStack* window_stack,
                                                   VelSettings& settings);
uint32_t vel_settings_gui_editing_run(VelWindowStack* window_stack, VelSettings& settings);
uint32_t vel_settings_gui_user_interface_run(VelWindowStack* window_stack, VelSettings& settings);
uint32_t vel_settings_gui_languages_run(VelWindowStack* window_stack, VelSettings& settings);

// What the dialogs' OK makes of their controls, without a window: each
// changes the settings whose value differs and returns their groups. Nothing
// is saved. Paths are UTF-8 and lose the white space at both ends.
uint32_t vel_settings_gui_apply_archive_path(VelSettings& settings, std::string_view entry_text);
uint32_t vel_settings_gui_apply_export_folder_path(VelSettings& settings,
                                                   std::string_view entry_text);
uint32_t vel_settings_gui_apply_default_mark_id_style(VelSettings& settings, uint32_t style);
uint32_t vel_settings_gui_apply_editing(VelSettings& settings, bool automatically_place_id,
                                        bool remember_tool_choice);
uint32_t vel_settings_gui_apply_left_handed(VelSettings& settings, bool left_handed);
// The list's rows, "Name [tag]", replace the preferred languages in order;
// rows whose tag cannot be read are skipped. Always the languages group.
uint32_t vel_settings_gui_apply_preferred_languages(VelSettings& settings,
                                                    const std::vector<std::string>& rows);
// The rows the languages list starts with.
std::vector<std::string> vel_settings_gui_get_preferred_language_rows(const VelSettings& settings);
