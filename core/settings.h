// The personal settings of a workspace's user, kept in settings.xml in the
// workspace folder. Settings are grouped; every load and save names the groups
// it concerns by a bit mask, so that a dialog that changes one group rewrites
// only that group and leaves everything else in the file as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/langstr.h"
#include "core/list.h"
#include "core/printout_options.h"
#include "core/remark.h"

enum VelSettingsGroup : uint32_t {
  VEL_SETTINGS_GROUP_ARCHIVE = 0x1,
  VEL_SETTINGS_GROUP_AUTOMATICALLY_PLACE_ID = 0x2,
  VEL_SETTINGS_GROUP_DEFAULT_MARK_ID_STYLE = 0x4,
  VEL_SETTINGS_GROUP_DEFAULT_PRINTOUT_SETTINGS = 0x8,
  VEL_SETTINGS_GROUP_EXPORT = 0x10,
  VEL_SETTINGS_GROUP_LAST_USED_LEGACY_LAYOUT = 0x20,
  VEL_SETTINGS_GROUP_LAST_USED_LEGACY_PAPER = 0x40,
  VEL_SETTINGS_GROUP_LEFT_HANDED = 0x80,
  VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES = 0x100,
  VEL_SETTINGS_GROUP_RECENT_CUSTOM_REMARKS = 0x200,
  VEL_SETTINGS_GROUP_REMEMBER_TOOL_CHOICE = 0x400,
  VEL_SETTINGS_GROUP_ALL = 0x7FF,
};

// The identifier a printout shows.
enum : uint32_t {
  VEL_SETTINGS_IDENTIFIER_NONE = 0,
  VEL_SETTINGS_IDENTIFIER_OBJECT_ID = 1,
  VEL_SETTINGS_IDENTIFIER_INVENTORY_ID = 2,
  VEL_SETTINGS_IDENTIFIER_INVENTORY_ID_OR_OBJECT_ID = 3,
};

// Which remarks and marks a printout's legend lists.
enum : uint32_t {
  VEL_SETTINGS_CODESET_FILTER_ALL_CODESETS = 1,
  VEL_SETTINGS_CODESET_FILTER_PRIMARY_CODESET_ONLY = 2,
  VEL_SETTINGS_CODESET_FILTER_NO_CODESET = 3,
};
enum : uint32_t {
  VEL_SETTINGS_MARK_FILTER_ALL_VIEWS = 1,
  VEL_SETTINGS_MARK_FILTER_THIS_VIEW_ONLY = 2,
  VEL_SETTINGS_MARK_FILTER_NO_VIEW = 3,
};

// The most recent custom remarks kept.
inline constexpr int VEL_SETTINGS_RECENT_CUSTOM_REMARKS_MAX = 5;

struct VelSettingsLanguage : VelListNode<VelSettingsLanguage> {
  std::string tag;  // ASCII
};

struct VelSettings {
  std::string file_path;     // UTF-8; not saved
  std::string archive_path;  // UTF-8
  uint32_t automatically_place_id = 0;
  uint32_t default_mark_id_style = 0;  // 0 to 2
  uint32_t default_printout_identifier = VEL_SETTINGS_IDENTIFIER_OBJECT_ID;
  // The file name of a workspace layout; nullopt for the built-in layout.
  std::optional<std::string> default_printout_layout;
  // The rest of the default printout settings; the paper is the paper table's
  // default until loaded.
  VelPrintoutOptions default_printout_options;
  std::string export_folder_path;                  // UTF-8
  std::string last_used_legacy_layout_file_name;   // UTF-8; empty for none
  std::string last_used_legacy_paper_id = "A4_P";  // ASCII
  uint32_t left_handed = 0;
  // In order of preference.
  VelList<VelSettingsLanguage> preferred_languages;
  // Most recent first, at most VEL_SETTINGS_RECENT_CUSTOM_REMARKS_MAX.
  VelRemarkList recent_custom_remarks;
  uint32_t remember_tool_choice = 0;
};

// Settings with their defaults for the workspace folder (UTF-8); nothing is read.
std::unique_ptr<VelSettings> vel_settings_new(const std::string& workspace_folder);
void vel_settings_destroy(VelSettings* settings);

// Reads the groups of the mask from the settings file; a missing file changes
// nothing. What was read stays in memory even when the result is false.
bool vel_settings_load(VelSettings& settings, uint32_t group_mask);
// Rewrites the groups of the mask in the settings file and keeps everything
// else in it. A failed save leaves the file as it was.
bool vel_settings_save(VelSettings& settings, uint32_t group_mask);

// Setters change memory only; the caller saves the group.
void vel_settings_set_archive_path(VelSettings& settings, std::string_view path);
void vel_settings_set_export_folder_path(VelSettings& settings, std::string_view path);
void vel_settings_set_last_used_legacy_layout_file_name(VelSettings& settings,
                                                        std::string_view file_name);
void vel_settings_set_last_used_legacy_paper_id(VelSettings& settings, std::string_view id);
void vel_settings_set_automatically_place_id(VelSettings& settings, bool flag);
void vel_settings_set_left_handed(VelSettings& settings, bool flag);
void vel_settings_set_remember_tool_choice(VelSettings& settings, bool flag);
// Styles of 3 and above are ignored.
void vel_settings_set_default_mark_id_style(VelSettings& settings, uint32_t style);
void vel_settings_add_preferred_language(VelSettings& settings, std::string_view tag);
void vel_settings_destroy_preferred_languages(VelSettings& settings);

std::unique_ptr<VelSettingsLanguage> vel_settings_language_new(std::string_view tag);
// Unlinks the entry and hands it back; nothing is freed.
std::unique_ptr<VelSettingsLanguage> vel_settings_language_remove(VelSettingsLanguage* entry);
// Unlinks and frees; null is accepted.
void vel_settings_language_destroy(VelSettingsLanguage* entry);

// Makes the remark the most recent one: an identical remark in the list moves
// to the front, else a copy goes there; only the five most recent stay.
void vel_settings_set_most_recent_custom_remark(VelSettings& settings, std::string_view code,
                                                const VelLangstr& description);
