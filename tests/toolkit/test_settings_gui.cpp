// What the settings dialogs' OK makes of their controls, without a window:
// which settings change and which groups say so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "toolkit/settings_gui.h"

namespace {

// Copies each preferred language's tag in list order, so settings can be compared with plain
// string vectors.
std::vector<std::string> tags(const VelSettings& settings) {
  std::vector<std::string> out;
  for (const VelSettingsLanguage* language : settings.preferred_languages) {
    out.push_back(language->tag);
  }
  return out;
}

TEST(SettingsGuiChanges, FolderPathsAreTrimmedAndReportedOnlyWhenTheyDiffer) {
  struct Case {
    const char* before;
    const char* typed;
    const char* stored;
    bool changed;
  };
  // Each case gives the stored value before, the typed text, the value expected afterwards, and
  // whether the group bit must come back. Text that differs from the stored path only by
  // surrounding white space reports no change. Clearing a set path to blanks stores "" and reports
  // a change.
  const Case cases[] = {
      {"", "/srv/archive ", "/srv/archive", true},
      {"", " \t/srv/a b/ c\n", "/srv/a b/ c", true},  // inner spaces stay
      {"/srv/archive", "/srv/archive", "/srv/archive", false},
      {"/srv/archive", "  /srv/archive  ", "/srv/archive", false},
      {"/srv/archive", "   ", "", true},
      {"", "", "", false},
  };
  // Pairs a settings member with its apply function and group bit, so the same cases run against
  // both folder settings.
  struct Field {
    std::string VelSettings::*member;
    uint32_t (*apply)(VelSettings&, std::string_view);
    uint32_t group;
  };
  const Field fields[] = {
      {&VelSettings::archive_path, vel_settings_gui_apply_archive_path, VEL_SETTINGS_GROUP_ARCHIVE},
      {&VelSettings::export_folder_path, vel_settings_gui_apply_export_folder_path,
       VEL_SETTINGS_GROUP_EXPORT},
  };
  for (const Field& field : fields) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("group ") + std::to_string(field.group) + ", typed \"" + c.typed +
                   "\"");
      auto settings = vel_settings_new("/ws");
      (*settings).*field.member = c.before;
      // The apply function returns the field's group bit when the stored value changed and 0
      // otherwise.
      EXPECT_EQ(field.apply(*settings, c.typed), c.changed ? field.group : 0u);
      EXPECT_EQ((*settings).*field.member, c.stored);
    }
  }
}

TEST(SettingsGuiChanges, EachFlagAndStyleReportsItsOwnGroup) {
  struct Case {
    const char* name;
    uint32_t place_before, remember_before;
    bool place, remember;
    uint32_t expected;
  };
  // Each case sets the stored flags, then applies the wanted ones. A group bit is expected only
  // for a flag whose value differs; the last case differs in both and expects both bits.
  const Case cases[] = {
      {"nothing changed", 0, 1, false, true, 0},
      {"place ID on", 0, 0, true, false, VEL_SETTINGS_GROUP_AUTOMATICALLY_PLACE_ID},
      {"remember off", 1, 1, true, false, VEL_SETTINGS_GROUP_REMEMBER_TOOL_CHOICE},
      {"both", 1, 0, false, true,
       VEL_SETTINGS_GROUP_AUTOMATICALLY_PLACE_ID | VEL_SETTINGS_GROUP_REMEMBER_TOOL_CHOICE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = vel_settings_new("/ws");
    settings->automatically_place_id = c.place_before;
    settings->remember_tool_choice = c.remember_before;
    EXPECT_EQ(vel_settings_gui_apply_editing(*settings, c.place, c.remember), c.expected);
    // Flags are stored as 1 or 0 whatever the returned bits are.
    EXPECT_EQ(settings->automatically_place_id, c.place ? 1u : 0u);
    EXPECT_EQ(settings->remember_tool_choice, c.remember ? 1u : 0u);
  }

  auto settings = vel_settings_new("/ws");
  // A new settings object reports no change for false, so left-handed starts off; applying true
  // then reports the group.
  EXPECT_EQ(vel_settings_gui_apply_left_handed(*settings, false), 0u);
  EXPECT_EQ(vel_settings_gui_apply_left_handed(*settings, true), VEL_SETTINGS_GROUP_LEFT_HANDED);
  EXPECT_EQ(settings->left_handed, 1u);

  EXPECT_EQ(vel_settings_gui_apply_default_mark_id_style(*settings, 0), 0u);
  EXPECT_EQ(vel_settings_gui_apply_default_mark_id_style(*settings, 2),
            VEL_SETTINGS_GROUP_DEFAULT_MARK_ID_STYLE);
  EXPECT_EQ(settings->default_mark_id_style, 2u);
  // Style 3 is outside the accepted styles: it returns 0 and leaves the stored 2 in place.
  EXPECT_EQ(vel_settings_gui_apply_default_mark_id_style(*settings, 3), 0u) << "no such style";
  EXPECT_EQ(settings->default_mark_id_style, 2u);
}

TEST(SettingsGuiChanges, LanguageRowsReadBackTheirTagsAndSkipTheUnreadable) {
  auto settings = vel_settings_new("/ws");
  // Cleared first, so the list holds just these four tags, including an unknown one and an empty
  // one.
  vel_settings_destroy_preferred_languages(*settings);
  for (const char* tag : {"de-ch", "xx", "", "en"})
    vel_settings_add_preferred_language(*settings, tag);
  const std::vector<std::string> rows = vel_settings_gui_get_preferred_language_rows(*settings);
  // An unknown tag is shown as "Unknown language [tag]" and the empty tag as "Undefined".
  EXPECT_EQ(rows, (std::vector<std::string>{"German/Switzerland [de-ch]", "Unknown language [xx]",
                                            "Undefined", "English [en]"}));

  // What the list shows comes back, except a tag outside the table; the same
  // language twice stays twice.
  std::vector<std::string> edited = rows;
  edited.push_back("English [en]");
  edited.push_back("Norwegian Bokmål [nb]");
  edited.push_back("X [zz]");
  edited.push_back("broken [en");
  EXPECT_EQ(vel_settings_gui_apply_preferred_languages(*settings, edited),
            VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES);
  // Read back, the xx row is dropped because xx is outside the table, and Undefined becomes the
  // empty tag. The extra English row and nb are kept. "X [zz]" and the row with an unclosed
  // bracket are dropped.
  EXPECT_EQ(tags(*settings), (std::vector<std::string>{"de-ch", "", "en", "en", "nb"}));

  // The group is reported even when the list is the same, and for an empty list.
  const std::vector<std::string> same = vel_settings_gui_get_preferred_language_rows(*settings);
  // Applying the unchanged rows still reports the group and leaves the tags as they were.
  EXPECT_EQ(vel_settings_gui_apply_preferred_languages(*settings, same),
            VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES);
  EXPECT_EQ(tags(*settings), (std::vector<std::string>{"de-ch", "", "en", "en", "nb"}));
  EXPECT_EQ(vel_settings_gui_apply_preferred_languages(*settings, {}),
            VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES);
  EXPECT_TRUE(tags(*settings).empty());
}

}  // namespace
