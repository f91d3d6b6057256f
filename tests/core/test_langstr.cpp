#include "core/langstr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Owning, so that tables of cases may hold them.
using Pairs = std::vector<std::pair<const char*, const char*>>;

VelLangstr make(const Pairs& pairs) {
  VelLangstr l;
  for (const auto& [tag, text] : pairs) l.translations.push_back({tag, text});
  return l;
}

std::string show(const VelLangstr& l) {
  std::string s = "{";
  for (const VelLangstrTranslation& t : l.translations) s += t.tag + ":" + t.text + ";";
  return s + "}";
}

}  // namespace

TEST(Langstr, SetTranslation) {
  struct Case {
    Pairs before;
    const char* tag;
    const char* text;
    bool changed;
    Pairs after;
  };
  const Case cases[] = {
      {{}, "en", "crack", true, {{"en", "crack"}}},
      {{}, "", "crack", true, {{"", "crack"}}},
      {{{"en", "crack"}}, "en", "crack", false, {{"en", "crack"}}},
      {{{"en", "crack"}}, "en", "gap", true, {{"en", "gap"}}},
      // An untagged text that a translation already holds adds nothing.
      {{{"en", "crack"}}, "", "crack", false, {{"en", "crack"}}},
      {{{"en", "crack"}}, "", "Riss", true, {{"en", "crack"}, {"", "Riss"}}},
      // The untagged node takes the tag in place when its text is the same...
      {{{"", "Riss"}, {"en", "crack"}}, "de", "Riss", true, {{"de", "Riss"}, {"en", "crack"}}},
      // ...and stays untagged when it is not.
      {{{"", "Riss"}}, "de", "Spalt", true, {{"", "Riss"}, {"de", "Spalt"}}},
      {{{"", "y"}}, "", "x", true, {{"", "x"}}},
      // Replacing keeps the place of first addition.
      {{{"en", "a"}, {"de", "b"}, {"fr", "c"}},
       "de",
       "B",
       true,
       {{"en", "a"}, {"de", "B"}, {"fr", "c"}}},
      // Tags compare exactly.
      {{{"en", "a"}}, "EN", "a", true, {{"en", "a"}, {"EN", "a"}}},
  };
  for (const Case& c : cases) {
    VelLangstr l = make(c.before);
    const std::string before = show(l);
    EXPECT_EQ(vel_langstr_set_translation(l, c.tag, c.text), c.changed)
        << before << " + " << c.tag << ":" << c.text;
    EXPECT_EQ(show(l), show(make(c.after))) << before << " + " << c.tag << ":" << c.text;
  }
}

TEST(Langstr, SetTranslationFromItsOwnTexts) {
  // The arguments may point into the chain that grows.
  VelLangstr l = make({{"en", "crack"}});
  for (int i = 0; i < 20; ++i) l.translations.push_back({"t" + std::to_string(i), "x"});
  l.translations.shrink_to_fit();
  EXPECT_TRUE(vel_langstr_set_translation(l, l.translations[3].tag + "-x", l.translations[0].text));
  EXPECT_STREQ(vel_langstr_get_string(l, "t2-x", false), "crack");
  const std::string& own_tag = l.translations[0].tag;
  EXPECT_TRUE(vel_langstr_set_translation(l, own_tag, l.translations[5].text));
  EXPECT_STREQ(vel_langstr_get_string(l, "en", false), "x");
}

// A file may name a tag twice. Whatever the order, the chain read equals the
// chain read from its own saved form (its translations in order).
TEST(Langstr, ReadTranslationsGiveTheChainOfTheirSavedForm) {
  struct Case {
    Pairs read;
    Pairs chain;
  };
  const Case cases[] = {
      // Replacing the tagged text leaves the untagged one saying the same.
      {{{"a", "1"}, {"", "2"}, {"a", "2"}}, {{"a", "2"}}},
      {{{"", "2"}, {"a", "1"}, {"a", "2"}}, {{"a", "2"}}},
      // Replacing the untagged text with a tagged one's.
      {{{"a", "1"}, {"", "2"}, {"", "1"}}, {{"a", "1"}}},
      // Without a duplicate, the merge rules as they are.
      {{{"a", "1"}, {"", "2"}, {"a", "3"}}, {{"a", "3"}, {"", "2"}}},
      {{{"", "2"}, {"b", "2"}, {"a", "1"}}, {{"b", "2"}, {"a", "1"}}},
      {{{"a", "1"}, {"", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "2"}}},
  };
  for (const Case& c : cases) {
    VelLangstr read;
    for (const auto& [tag, text] : c.read) vel_langstr_set_read_translation(read, tag, text);
    EXPECT_EQ(show(read), show(make(c.chain))) << show(make(c.read));
    VelLangstr again;
    for (const VelLangstrTranslation& t : read.translations)
      vel_langstr_set_read_translation(again, t.tag, t.text);
    EXPECT_EQ(show(again), show(read)) << show(make(c.read));
  }
}

TEST(Langstr, GetString) {
  const VelLangstr l = make(
      {{"", "plain"}, {"eng", "bad"}, {"en-uk", "colour"}, {"de", "Riss"}, {"en-us", "color"}});
  struct Case {
    const char* tag;
    bool fallback;
    const char* expected;  // null for none
  };
  const Case cases[] = {
      {"de", false, "Riss"},
      {"", false, "plain"},
      {"", true, "plain"},
      {"en-us", false, "color"},
      {"en", false, nullptr},
      {"en", true, "colour"},  // the first "en-..." in chain order; "eng" is another language
      {"e", true, nullptr},    // too short to fall back
      {"fr", true, nullptr},
      {"en-uk-x", true, nullptr},
      {"DE", true, nullptr},
  };
  for (const Case& c : cases) {
    const char* got = vel_langstr_get_string(l, c.tag, c.fallback);
    if (c.expected == nullptr)
      EXPECT_EQ(got, nullptr) << c.tag << " " << c.fallback;
    else
      EXPECT_STREQ(got, c.expected) << c.tag << " " << c.fallback;
  }
  // A longer tag never finds a shorter one.
  EXPECT_EQ(vel_langstr_get_string(make({{"en", "x"}}), "en-uk", true), nullptr);
  EXPECT_EQ(vel_langstr_get_string(VelLangstr{}, "en", true), nullptr);
}

TEST(Langstr, RemoveLang) {
  VelLangstr l = make({{"en", "a"}, {"", "b"}, {"de", "c"}});
  EXPECT_FALSE(vel_langstr_remove_lang(l, "fr"));
  EXPECT_FALSE(vel_langstr_remove_lang(l, "e"));
  EXPECT_TRUE(vel_langstr_remove_lang(l, ""));
  EXPECT_EQ(show(l), "{en:a;de:c;}");
  EXPECT_TRUE(vel_langstr_remove_lang(l, "en"));
  EXPECT_TRUE(vel_langstr_remove_lang(l, "de"));
  EXPECT_TRUE(l.translations.empty());
  EXPECT_FALSE(vel_langstr_remove_lang(l, "de"));
}

TEST(Langstr, Comparisons) {
  struct Case {
    Pairs a, b;
    bool identical, subset, mergeable;
  };
  const Case cases[] = {
      {{}, {}, true, true, false},
      {{}, {{"en", "a"}}, false, true, false},
      {{{"en", "a"}}, {}, false, false, false},
      {{{"en", "a"}}, {{"en", "a"}}, true, true, true},
      // Order matters to identity only.
      {{{"en", "a"}, {"de", "b"}}, {{"de", "b"}, {"en", "a"}}, false, true, true},
      {{{"en", "a"}}, {{"en", "a"}, {"de", "b"}}, false, true, true},
      {{{"en", "a"}, {"de", "b"}}, {{"en", "a"}}, false, false, true},
      {{{"en", "crack"}}, {{"de", "Riss"}}, false, false, false},
      {{{"", "crack"}}, {{"de", "crack"}}, false, true, true},
      {{{"de", "crack"}}, {{"", "crack"}}, false, false, true},
      {{{"en", "a"}}, {{"en", "b"}, {"de", "a"}}, false, false, false},
      {{{"en", "a"}}, {{"en", "b"}}, false, false, false},
      // Untagged texts may differ from tagged ones; one shared text is enough.
      {{{"", "x"}, {"en", "a"}}, {{"en", "a"}, {"de", "y"}}, false, false, true},
      {{{"", "x"}}, {{"", "y"}}, false, false, false},
      {{{"", "x"}}, {{"en", "y"}, {"de", "x"}}, false, true, true},
      {{{"en", "a"}}, {{"EN", "a"}}, false, false, false},
      {{{"en", "a"}}, {{"en", "A"}}, false, false, false},
  };
  for (const Case& c : cases) {
    const VelLangstr a = make(c.a), b = make(c.b);
    const std::string name = show(a) + " " + show(b);
    EXPECT_EQ(vel_langstr_is_identical(a, b), c.identical) << name;
    EXPECT_EQ(vel_langstr_is_identical(b, a), c.identical) << name;
    EXPECT_EQ(vel_langstr_is_subset(a, b), c.subset) << name;
    EXPECT_EQ(vel_langstr_is_mergeable(a, b), c.mergeable) << name;
    EXPECT_EQ(vel_langstr_is_mergeable(b, a), c.mergeable) << name;
  }
}

TEST(Langstr, Merge) {
  VelLangstr a = make({{"en", "crack"}});
  const VelLangstr b = make({{"en", "crack"}, {"de", "Riss"}});
  EXPECT_TRUE(vel_langstr_merge(a, b));
  EXPECT_EQ(show(a), "{en:crack;de:Riss;}");
  EXPECT_FALSE(vel_langstr_merge(a, b));
  EXPECT_EQ(show(a), "{en:crack;de:Riss;}");

  // An untagged text shared with b receives b's tag.
  VelLangstr untagged = make({{"", "crack"}});
  EXPECT_TRUE(vel_langstr_merge(untagged, make({{"fr", "fissure"}, {"en", "crack"}})));
  EXPECT_EQ(show(untagged), "{en:crack;fr:fissure;}");

  // Declined merges leave a as it was.
  for (Pairs other : {Pairs{{"de", "Riss"}}, Pairs{{"en", "gap"}, {"de", "crack"}}, Pairs{}}) {
    VelLangstr kept = make({{"en", "crack"}});
    EXPECT_FALSE(vel_langstr_merge(kept, make(other)));
    EXPECT_EQ(show(kept), "{en:crack;}");
  }
  VelLangstr empty;
  EXPECT_FALSE(vel_langstr_merge(empty, b));
  EXPECT_TRUE(empty.translations.empty());

  EXPECT_FALSE(vel_langstr_merge(a, a));
  EXPECT_EQ(show(a), "{en:crack;de:Riss;}");
}
