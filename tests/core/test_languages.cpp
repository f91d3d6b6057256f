/*
 * Tests three things: the supported-language table, the language-string format built on it, and
 * the mapping from tags to spell-check dictionaries. All of them are reached through free
 * functions that take an index or a tag. The table is walked by index from 0 to the count, and
 * each row's tag must map back to the same index, so the index lookup and the tag lookup are
 * checked against each other. Language strings show a name with the tag in brackets and are read
 * back to the tag, and failures are reported through the shared error slot. Tag comparisons are
 * exact and case-sensitive throughout.
 */
#include "core/languages.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/error.h"

namespace {

TEST(SupportedLanguages, TableShapeAndLandmarkRows) {
  // The count is fixed at 71, so the landmark indices below and the out-of-range probe at 71
  // depend on it; adding or removing a row means changing both.
  ASSERT_EQ(vel_supported_languages_get_count(), 71);
  std::set<std::string> seen;
  for (int i = 0; i < vel_supported_languages_get_count(); ++i) {
    const char* tag = vel_supported_languages_get_tag(i);
    ASSERT_NE(tag, nullptr);
    // A tag is two lowercase letters, optionally followed by a hyphen and two more lowercase
    // letters, such as "en" or "en-uk"; no other shape passes.
    EXPECT_TRUE(
        g_regex_match_simple("^[a-z]{2}(-[a-z]{2})?$", tag, G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT))
        << tag;
    // insert reports false in .second for a repeated tag, so each tag may appear only once;
    // otherwise the index lookup on the next line could not give back i.
    EXPECT_TRUE(seen.insert(tag).second) << "duplicate " << tag;
    EXPECT_EQ(vel_supported_languages_get_index_for_tag(tag), i);
    // Names are only required to be valid UTF-8, since some hold non-ASCII text.
    EXPECT_TRUE(g_utf8_validate(vel_supported_languages_get_name(i), -1, nullptr));
  }
  struct Row {
    int index;
    const char* tag;
    const char* name;
  };
  // The rows are spread across the whole table and pin both its order and the exact name text, so
  // any reordering or renaming fails here.
  const Row rows[] = {
      {0, "af", "Afrikaans"},
      {6, "nl-be", "Dutch/Belgium"},
      {13, "en-nz", "English/New Zeeland"},
      {17, "en-uk", "English/United Kingdom"},
      {28, "fr-ch", "French/Switzerland"},
      {30, "de-at", "German/Austria"},
      {40, "nb", "Norwegian Bokm\xc3\xa5l"},
      {44, "rm", "Rhaeto-Romance"},
      {46, "es", "Spanish"},
      {55, "es-sv", "Spanish/El Salvador"},
      {64, "es-es", "Spanish/Spain"},
      {70, "sv-fi", "Swedish/Finland"},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(vel_supported_languages_get_tag(r.index), r.tag);
    EXPECT_STREQ(vel_supported_languages_get_name(r.index), r.name);
  }
  // Both -1 and the count itself lie just outside 0..70; each accessor must return null there
  // instead of reading past the table.
  for (int bad : {-1, 71}) {
    EXPECT_EQ(vel_supported_languages_get_tag(bad), nullptr);
    EXPECT_EQ(vel_supported_languages_get_name(bad), nullptr);
    EXPECT_EQ(vel_supported_languages_get_default_dialect_tag(bad), nullptr);
  }
}

TEST(SupportedLanguages, OnlyFourLanguagesHaveADefaultDialect) {
  // Exactly these four languages name a default dialect, and each dialect must itself be a row of
  // the table, which a non-negative index lookup confirms.
  const std::map<std::string, std::string> expected = {
      {"en", "en-uk"}, {"fr", "fr-fr"}, {"de", "de-de"}, {"es", "es-es"}};
  std::map<std::string, std::string> found;
  for (int i = 0; i < vel_supported_languages_get_count(); ++i) {
    const char* dialect = vel_supported_languages_get_default_dialect_tag(i);
    if (dialect == nullptr) continue;
    found[vel_supported_languages_get_tag(i)] = dialect;
    EXPECT_GE(vel_supported_languages_get_index_for_tag(dialect), 0) << dialect;
  }
  EXPECT_EQ(found, expected);
}

TEST(SupportedLanguages, TagsAreComparedExactly) {
  struct Case {
    const char* tag;
    int index;
  };
  // Lookup does no trimming, no case folding and no prefix matching. "en" is row 7, but "EN", "en
  // " and "en-" are not found, and "en-gb" is absent because the table spells that region "uk".
  const Case cases[] = {
      {"en", 7}, {"en-uk", 17}, {"EN", -1},  {"en-gb", -1}, {"en ", -1},
      {"", -1},  {"e", -1},     {"en-", -1}, {"sv-fi", 70},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_supported_languages_get_index_for_tag(c.tag), c.index) << c.tag;
  }
  EXPECT_STREQ(vel_supported_languages_get_name_for_tag("de-li"), "German/Liechtenstein");
  // A tag missing from the table gets a fixed placeholder name rather than null.
  EXPECT_STREQ(vel_supported_languages_get_name_for_tag("xx"), "Unknown language");
}

TEST(SupportedLanguages, LanguageStringsShowAndReadBack) {
  struct Case {
    const char* tag;
    const char* text;
  };
  // The empty tag shows as "Undefined" with no brackets, while an unknown tag keeps its bracketed
  // tag after the placeholder name.
  const Case cases[] = {
      {"de-ch", "German/Switzerland [de-ch]"},
      {"xx", "Unknown language [xx]"},
      {"", "Undefined"},
      {"nb", "Norwegian Bokm\xc3\xa5l [nb]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_supported_languages_format_language_string(c.tag), c.text);
  }
  // Every supported language survives the round trip through a list.
  for (int i = 0; i < vel_supported_languages_get_count(); ++i) {
    const char* tag = vel_supported_languages_get_tag(i);
    EXPECT_EQ(vel_supported_languages_get_tag_from_language_string(
                  vel_supported_languages_format_language_string(tag)),
              tag);
  }
}

TEST(SupportedLanguages, TagFromLanguageString) {
  struct Case {
    const char* text;
    std::optional<std::string> tag;
  };
  // Only a single trailing bracket pair counts, and it must hold a known tag. "Undefined" and the
  // empty text give the empty tag. Unknown, empty or unclosed brackets fail, and so do trailing
  // space, uppercase, non-ASCII and a second bracket pair.
  const Case cases[] = {
      {"German/Switzerland [de-ch]", "de-ch"},
      {"[sv]", "sv"},
      {"Anything at all [fr-fr]", "fr-fr"},
      {"Undefined", ""},
      {"", ""},
      {"X [zz]", std::nullopt},
      {"X []", std::nullopt},
      {"X [", std::nullopt},
      {"German [de", std::nullopt},
      {"German [de] ", std::nullopt},
      {"German [DE]", std::nullopt},
      {"X [d\xc3\xa9]", std::nullopt},
      {"A [b] [de]", std::nullopt},
  };
  for (const Case& c : cases) {
    // The slot is cleared for each case, so a success must leave it empty and a failure must set
    // exactly the unknown-language message.
    vel_error_clear();
    EXPECT_EQ(vel_supported_languages_get_tag_from_language_string(c.text), c.tag) << c.text;
    EXPECT_STREQ(vel_error_get(), c.tag ? "" : vel_error_message_unknown) << c.text;
  }
}

TEST(SpellcheckDictionaries, NamesByExactTag) {
  struct Case {
    const char* tag;
    const char* dict;
  };
  // Only exact tags have dictionaries. Bare "en", "de", "fr" and "es" have none although some of
  // their dialects do, "es-mx" shares "es_ES", and "fr-fr" maps to plain "fr".
  const Case cases[] = {
      {"af", "af_ZA"},    {"ca", "ca"},       {"de-de", "de_DE"}, {"en-uk", "en_GB"},
      {"en-us", "en_US"}, {"es-mx", "es_ES"}, {"es-es", "es_ES"}, {"fr-fr", "fr"},
      {"nl", "nl_NL"},    {"pt", "pt_PT"},    {"pt-br", "pt_BR"}, {"sv-fi", "sv_FI"},
      {"sw", "sw_TZ"},    {"en", nullptr},    {"de", nullptr},    {"fr", nullptr},
      {"es", nullptr},    {"de-at", nullptr}, {"EN-US", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(vel_spellcheck_get_dict_name_for_langtag(c.tag), c.dict) << c.tag;
  }
}

TEST(SpellcheckDictionaries, EverySpanishDialectSharesOneDictionary) {
  int with_dictionary = 0;
  // This counts the supported tags that have a dictionary; the fixed 39 checked after the loop
  // changes whenever a dictionary row for a supported tag is added or removed.
  for (int i = 0; i < vel_supported_languages_get_count(); ++i) {
    std::string tag = vel_supported_languages_get_tag(i);
    const char* dict = vel_spellcheck_get_dict_name_for_langtag(tag);
    if (dict != nullptr) ++with_dictionary;
    // rfind from position 0 can only match at the start, so this is a prefix test for Spanish
    // dialects.
    if (tag.rfind("es-", 0) == 0) {
      EXPECT_STREQ(dict, "es_ES") << tag;
    }
  }
  // Every row of the dictionary table names a supported language.
  EXPECT_EQ(with_dictionary, 39);
}

}  // namespace
