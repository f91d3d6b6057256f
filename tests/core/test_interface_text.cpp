/*
 * Tests the functions that turn multilingual texts and codeset, layout and report records into
 * one-line display strings. Helpers build settings whose preferred-language list holds exactly the
 * given tags, so each case controls which translation is chosen. Each test runs a table of cases
 * through one function and compares the result with the expected text. A language is chosen by
 * taking the first preferred tag the text has, and otherwise the first translation.
 */
#include "core/interface_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/layout.h"
#include "core/object_file.h"
#include "core/platform.h"
#include "core/remark.h"
#include "core/settings.h"
#include "tests/toolkit/langstr_test_support.h"

namespace {

// Pairs are (tag, text) and keep their order, which matters because the fallback takes the first
// translation.
VelLangstr langstr(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  return vel_test::translated(pairs);
}

// The default preferred languages are removed first, so only the listed tags remain, in list
// order; an empty list leaves no preference at all.
std::unique_ptr<VelSettings> settings_with(const std::vector<const char*>& languages) {
  std::unique_ptr<VelSettings> settings = vel_settings_new("/nonexistent");
  vel_settings_destroy_preferred_languages(*settings);
  for (const char* tag : languages) vel_settings_add_preferred_language(*settings, tag);
  return settings;
}

// Building a std::string from nullptr is undefined, so a null result becomes a marker that no
// expected value matches.
std::string or_null(const char* text) {
  return text != nullptr ? text : "<null>";
}

TEST(InterfaceText, LangstrStringTakesTheFirstPreferredLanguageItHas) {
  struct Case {
    std::vector<const char*> preferred;
    VelLangstr text;
    std::string expected;
  };
  const Case cases[] = {
      {{"sv", "en"}, langstr({{"en", "crack"}, {"sv", "spricka"}}), "spricka"},
      {{"fr", "en"}, langstr({{"de", "Riss"}, {"en", "crack"}}), "crack"},
      // A dialect counts for its language, not the other way round.
      {{"en"}, langstr({{"de", "Riss"}, {"en-uk", "crack"}}), "crack"},
      {{"en-uk"}, langstr({{"de", "Riss"}, {"en", "crack"}}), "Riss"},
      // None of them: the first translation, also an untagged one.
      {{"fr"}, langstr({{"", "x"}, {"de", "Riss"}}), "x"},
      {{}, langstr({{"de", "Riss"}, {"en", "crack"}}), "Riss"},
      // An empty text gives "", never null: callers hand it on as a C string.
      {{"en"}, VelLangstr{}, ""},
      {{}, VelLangstr{}, ""},
  };
  for (const Case& c : cases) {
    // Fresh settings per case keep one case's languages from leaking into the next.
    std::unique_ptr<VelSettings> settings = settings_with(c.preferred);
    EXPECT_EQ(or_null(vel_util_get_langstr_string(settings.get(), c.text)), c.expected)
        << c.expected;
  }
  const VelLangstr text = langstr({{"de", "Riss"}, {"en", "crack"}});
  // Without settings, the first translation is used.
  EXPECT_EQ(or_null(vel_util_get_langstr_string(nullptr, text)), "Riss");
  // Pointer equality shows the result points into the langstr's own storage, so it is valid only
  // while that text lives.
  EXPECT_EQ(vel_util_get_langstr_string(nullptr, text), text.translations[0].text.c_str())
      << "borrowed, not copied";
}

TEST(InterfaceText, CodesetAndLayoutStringsShowNameAuthorAndVersionInUtf8) {
  std::unique_ptr<VelSettings> settings = settings_with({"sv"});
  struct Case {
    VelLangstr author;
    std::string version;
    uint32_t outdated;
    std::string expected;
  };
  // Author goes in parentheses after the name, and the version follows. A nonzero outdated flag
  // appends " (outdated?)", and empty parts are dropped with their spaces. A single high byte in
  // the author or version comes out as a two-byte UTF-8 sequence.
  const Case cases[] = {
      {{}, "", 0, "Ytskador"},
      {langstr({{"en", "Ann"}, {"sv", "\xC5sa"}}), "", 0, "Ytskador (\xC3\x85sa)"},
      {{}, "2.0\xB2", 0, "Ytskador 2.0\xC2\xB2"},
      {langstr({{"", "Bo"}}), "1", 1, "Ytskador (Bo) 1 (outdated?)"},
      {{}, "", 1, "Ytskador (outdated?)"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<VelCodeset> codeset = vel_codeset_new();
    codeset->name = langstr({{"en", "Surface"}, {"sv", "Ytskador"}});
    codeset->author = c.author;
    codeset->version = c.version;
    codeset->outdated = c.outdated;
    EXPECT_EQ(vel_util_get_codeset_string(settings.get(), *codeset), c.expected);
  }

  VelLayoutSummary layout;
  layout.name = langstr({{"en", "Plain"}, {"sv", "Enkel"}});
  layout.author = langstr({{"", "Studio"}});
  layout.version = "4";
  // Layouts follow the codeset pattern; the legacy summary here sets only a name.
  EXPECT_EQ(vel_util_get_layout_string(settings.get(), layout), "Enkel (Studio) 4");
  VelLegacyLayoutSummary legacy;
  legacy.name = langstr({{"en", "Old"}});
  EXPECT_EQ(vel_util_get_legacy_layout_string(settings.get(), legacy), "Old");
}

TEST(InterfaceText, ReportStringJoinsDateDescriptionAndSignature) {
  std::unique_ptr<VelSettings> settings = settings_with({"en"});
  const VelDate date = {2021, 3, 14};
  // The expected date text comes from the same platform formatter, so its format is not hardcoded;
  // value() throws if formatting gives nothing.
  const std::string shown = vel_platform_get_date_string(date).value();
  ASSERT_FALSE(shown.empty());
  struct Case {
    VelDate date;
    VelLangstr description;
    std::string signature;
    std::string expected;
  };
  // Date, description and signature are joined by two spaces, and the signature is wrapped in
  // parentheses. A default date or empty part is left out together with its separator.
  const Case cases[] = {
      {{}, {}, "AB", "(AB)"},
      {{}, {}, "", ""},
      {date, {}, "", shown},
      {date, langstr({{"en", "Loan"}}), "AB", shown + "  Loan  (AB)"},
      {date, {}, "\xC5S", shown + "  (\xC3\x85S)"},
      {{}, langstr({{"de", "Leihe"}, {"en", "Loan"}}), "AB", "Loan  (AB)"},
      {{}, langstr({{"en", "Loan"}}), "", "Loan"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<VelReport> report = vel_report_new();
    report->date = c.date;
    report->description = c.description;
    report->signature = c.signature;
    EXPECT_EQ(vel_util_get_report_string(settings.get(), *report), c.expected);
  }
}

}  // namespace
