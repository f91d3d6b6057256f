// The texts of the shared dialogs that need no display: the messages that
// name the remark codes which gained translations from their codesets.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/langstr.h"
#include "core/object_file.h"
#include "core/remark.h"
#include "core/settings.h"
#include "toolkit/shared_dialogs.h"

namespace {

VelLangstr text(std::initializer_list<std::pair<const char*, const char*>> translations) {
  VelLangstr s;
  for (const auto& [tag, t] : translations) vel_langstr_set_translation(s, tag, t);
  return s;
}

std::string message(const std::string& name, const std::string& codes) {
  return "The following remark codes have had translations into new languages added from the "
         "remark codeset \"" +
         name + "\":\n\n" + codes;
}

TEST(CodesetTranslationMessages, OnePerCodesetNamedInThePreferredLanguageItHas) {
  auto swedish = vel_codeset_new();
  swedish->name = text({{"en", "Damage"}, {"sv", "Skador"}});
  auto german = vel_codeset_new();
  german->name = text({{"de",
                        "Sch\xe4"
                        "den"},
                       {"fr", "D\xe9g\xe2ts"}});
  auto idle = vel_codeset_new();
  idle->name = text({{"en", "Idle"}});
  const std::vector<VelCodesetTranslationGain> gains = {
      {swedish.get(),
       {"A", "B10",
        "\xd6"
        "1"}},
      {idle.get(), {}},
      {german.get(), {"C"}},
  };

  struct Case {
    const char* name;
    std::vector<const char*> preferred;
    bool settings;  // false: no settings at all
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"swedish first",
       {"sv", "de"},
       true,
       {message("Skador",
                "A, B10, \xc3\x96"
                "1"),
        message("Sch\xc3\xa4"
                "den",
                "C")}},
      {"no preferred language they have: first texts",
       {"fi"},
       true,
       {message("Damage",
                "A, B10, \xc3\x96"
                "1"),
        message("Sch\xc3\xa4"
                "den",
                "C")}},
      {"french before english",
       {"fr", "en"},
       true,
       {message("Damage",
                "A, B10, \xc3\x96"
                "1"),
        message("D\xc3\xa9g\xc3\xa2ts", "C")}},
      {"no settings: first texts",
       {},
       false,
       {message("Damage",
                "A, B10, \xc3\x96"
                "1"),
        message("Sch\xc3\xa4"
                "den",
                "C")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<VelSettings> settings = vel_settings_new("/nowhere");
    vel_settings_destroy_preferred_languages(*settings);
    for (const char* tag : c.preferred) vel_settings_add_preferred_language(*settings, tag);
    EXPECT_EQ(
        vel_util_format_codeset_translation_messages(c.settings ? settings.get() : nullptr, gains),
        c.expected);
  }
}

// Without a window stack the merge happens silently, as when an old file is read.
TEST(CodesetTranslationMessages, MergeWithoutAStackChangesTheActiveList) {
  std::unique_ptr<VelObjectFile> owned = vel_object_file_new();
  VelObjectFile& file = *owned;
  auto remark = vel_remark_new();
  remark->code = "A";
  remark->description = text({{"en", "crack"}});
  vel_remark_list_add_remark_last(file.active_remark_list, std::move(remark));
  auto codeset = vel_codeset_new();
  codeset->name = text({{"en", "Damage"}});
  remark = vel_remark_new();
  remark->code = "A";
  remark->description = text({{"en", "crack"}, {"de", "Riss"}});
  vel_remark_list_add_remark_last(codeset->remarks, std::move(remark));
  file.codesets.append(std::move(codeset));
  ASSERT_TRUE(vel_util_update_active_remark_list_with_codeset_translations(nullptr, nullptr, file));
  EXPECT_TRUE(vel_langstr_is_identical(file.active_remark_list.first()->description,
                                       text({{"en", "crack"}, {"de", "Riss"}})));
}

}  // namespace
