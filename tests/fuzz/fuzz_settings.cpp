// Settings files, which users edit by hand: what loads, saves; what was saved
// loads again to the same values. A save that fails leaves the file as it was.
#include <memory>
#include <string>

#include "core/settings.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool same(const VelSettings& a, const VelSettings& b) {
  using vel_fuzz::same;
  return a.archive_path == b.archive_path && a.automatically_place_id == b.automatically_place_id &&
         a.default_mark_id_style == b.default_mark_id_style &&
         a.default_printout_identifier == b.default_printout_identifier &&
         a.default_printout_layout == b.default_printout_layout &&
         a.default_printout_options == b.default_printout_options &&
         a.export_folder_path == b.export_folder_path &&
         a.last_used_legacy_layout_file_name == b.last_used_legacy_layout_file_name &&
         a.last_used_legacy_paper_id == b.last_used_legacy_paper_id &&
         a.left_handed == b.left_handed &&
         vel_fuzz::same_list(a.preferred_languages, b.preferred_languages,
                             [](const VelSettingsLanguage& x, const VelSettingsLanguage& y) {
                               return x.tag == y.tag;
                             }) &&
         same(a.recent_custom_remarks, b.recent_custom_remarks) &&
         a.remember_tool_choice == b.remember_tool_choice;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The default preferred languages follow the user's language.
  g_setenv("VELMORANTH_USER_LANGUAGE", "en_GB", TRUE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vel_error_clear();
  const std::string folder = vel_fuzz::scratch_folder();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<VelSettings> loaded = vel_settings_new(folder);
  vel_fuzz::write_file(loaded->file_path, input);
  if (!vel_settings_load(*loaded, VEL_SETTINGS_GROUP_ALL)) {
    vel_fuzz::check_failure_has_reason("failed load without a reason");
    return 0;
  }
  if (!vel_settings_save(*loaded, VEL_SETTINGS_GROUP_ALL)) {
    vel_fuzz::check_failure_has_reason("failed save without a reason");
    vel_fuzz::check(vel_fuzz::read_file(loaded->file_path) == input,
                    "failed save changed the file");
    return 0;
  }
  std::unique_ptr<VelSettings> again = vel_settings_new(folder);
  vel_fuzz::check(vel_settings_load(*again, VEL_SETTINGS_GROUP_ALL), "saved settings not loaded");
  vel_fuzz::check(same(*loaded, *again), "settings loaded back differ");
  // A save may move a group to the end of the file, once; after that the
  // bytes settle, so a file never grows or changes from saving alone.
  vel_fuzz::check(vel_settings_save(*again, VEL_SETTINGS_GROUP_ALL), "loaded back not saved");
  const std::string second = vel_fuzz::read_file(loaded->file_path);
  vel_fuzz::check(vel_settings_save(*again, VEL_SETTINGS_GROUP_ALL), "saved twice not saved");
  vel_fuzz::check(vel_fuzz::read_file(loaded->file_path) == second, "saving does not settle");
  return 0;
}
