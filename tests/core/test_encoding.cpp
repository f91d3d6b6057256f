/*
 * Tests the text encoding helpers together with the shared error message slot. The assertions
 * return their argument on success, or null or nullopt with a fixed message on failure. The
 * conversions between Latin-1, UTF-8 and UTF-16 are checked along with their failure cases. The
 * string builders, concatenation, suffix, whitespace and replacement helpers are covered too. Each
 * test starts from a cleared slot, and many cases first set it to "before" so that a passing call
 * can be seen to leave it untouched.
 */
#include "core/encoding.h"

#include "core/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These are the exact messages the helpers are expected to leave in the error slot. They are
// compared with STREQ, so any change in wording fails the tests.
constexpr const char* kNonAscii = "Non-ascii byte found where not allowed.";
constexpr const char* kNotExisting = "Text content does not exist.";
constexpr const char* kEmpty = "Text content is empty.";
constexpr const char* kNotLatin1 =
    "Character incompatible with ISO-8859-1 found where not allowed.";

class Encoding : public ::testing::Test {
 protected:
  // Clearing before each test stops a message left by an earlier test from satisfying an
  // expectation. The check at the end of TestUtf8CharForLatin1LooksAtOneCharacterOnly relies on
  // the slot reading "".
  void SetUp() override { vel_error_clear(); }
};

TEST_F(Encoding, AssertionsReturnTheirArgumentOrSetTheirMessage) {
  using Assert = const char* (*)(const char*);
  struct Case {
    Assert check;
    const char* text;
    const char* message;  // null when the assertion passes
  };
  const Case cases[] = {
      {vel_ascii_assert_in_latin1, "plain ~\x7f", nullptr},
      {vel_ascii_assert_in_latin1, "caf\xe9", kNonAscii},
      {vel_ascii_assert_in_utf8, "caf\xc3\xa9", kNonAscii},
      {vel_ascii_assert_in_utf8, nullptr, kNotExisting},
      {vel_latin1_assert_nonempty, "x", nullptr},
      {vel_latin1_assert_nonempty, "", kEmpty},
      {vel_utf8_assert_nonempty, nullptr, kNotExisting},
      {vel_utf8_assert_nonempty, "", kEmpty},
  };
  for (const Case& c : cases) {
    // Seeding "before" shows that a passing assertion does not write the slot and that a failing
    // one overwrites it.
    vel_error_set("before");
    const char* result = c.check(c.text);
    if (c.message == nullptr) {
      EXPECT_EQ(result, c.text);
      EXPECT_STREQ(vel_error_get(), "before");
    } else {
      EXPECT_EQ(result, nullptr) << (c.text ? c.text : "(null)");
      EXPECT_STREQ(vel_error_get(), c.message);
    }
  }

  // The std::string forms see every byte, not only those before a NUL.
  const std::string hidden("ab\0\xe9", 4);
  EXPECT_EQ(vel_ascii_assert_in_latin1(hidden), nullptr);
  EXPECT_STREQ(vel_error_get(), kNonAscii);
  const std::string ascii = "ab";
  // The passing form returns the address of its argument, so the result is the caller's own
  // string.
  EXPECT_EQ(vel_ascii_assert_in_utf8(ascii), &ascii);
  EXPECT_EQ(vel_utf8_assert_nonempty(std::string()), nullptr);
  EXPECT_STREQ(vel_error_get(), kEmpty);
}

TEST_F(Encoding, AssertNonemptyOrFreeReleasesOnlyFailingTexts) {
  // The sanitizer run reports a leak if a failing text is kept.
  EXPECT_EQ(vel_latin1_assert_nonempty_or_free(g_strdup("")), nullptr);
  EXPECT_STREQ(vel_error_get(), kEmpty);
  EXPECT_EQ(vel_utf8_assert_nonempty_or_free(static_cast<char*>(nullptr)), nullptr);
  EXPECT_STREQ(vel_error_get(), kNotExisting);
  // A passing text comes back as the same pointer, and freeing it stays the caller's job.
  char* kept = g_strdup("k");
  EXPECT_EQ(vel_utf8_assert_nonempty_or_free(kept), kept);
  g_free(kept);

  // The optional form gives nullopt both for an absent string and for an empty one, each with its
  // own message.
  EXPECT_EQ(vel_latin1_assert_nonempty_or_free(std::optional<std::string>()), std::nullopt);
  EXPECT_STREQ(vel_error_get(), kNotExisting);
  EXPECT_EQ(vel_utf8_assert_nonempty_or_free(std::string()), std::nullopt);
  EXPECT_STREQ(vel_error_get(), kEmpty);
  EXPECT_EQ(vel_utf8_assert_nonempty_or_free(std::string("v")), "v");
}

TEST_F(Encoding, Utf8ToLatin1TakesExactlyTheFirst256CodePoints) {
  struct Case {
    std::string utf8;
    std::optional<std::string> latin1;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\xc3\xa9", "\xe9"},              // é
      {"\xc2\x80\xc3\xbf", "\x80\xff"},  // U+0080 and U+00FF, the ends of the range
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xe2\x82\xac", std::nullopt},      // euro sign
      {"\xc4\x80", std::nullopt},          // U+0100
      {"\xf0\x9d\x84\x9e", std::nullopt},  // beyond the BMP
      {"\xe9", std::nullopt},              // a Latin-1 byte is no UTF-8
      {"a\xc3", std::nullopt},             // cut off
      {"\xc3(", std::nullopt},             // no continuation byte
      {"\xc0\x80", std::nullopt},          // overlong NUL
      {"\xc1\xbf", std::nullopt},          // overlong DEL
      {"\x80", std::nullopt},              // stray continuation byte
  };
  for (const Case& c : cases) {
    vel_error_set("before");
    std::optional<std::string> got = vel_convert_utf8_to_latin1(c.utf8);
    EXPECT_EQ(got, c.latin1) << c.utf8;
    // A failing case must set the Latin-1 message, and a passing case must leave "before" in
    // place.
    EXPECT_STREQ(vel_error_get(), c.latin1 ? "before" : kNotLatin1) << c.utf8;
  }
}

TEST_F(Encoding, Latin1ToUtf8RoundTripsEveryByte) {
  // Starts at 1 because a zero byte would read as an empty C string, which the single-character
  // test rejects, and would also cut the buffer input short.
  for (int b = 1; b < 256; ++b) {
    const std::string latin1(1, static_cast<char>(b));
    const std::string utf8 = vel_convert_latin1_to_utf8(latin1);
    ASSERT_TRUE(g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) << b;
    EXPECT_EQ(g_utf8_get_char(utf8.c_str()), static_cast<gunichar>(b));
    EXPECT_EQ(vel_convert_utf8_to_latin1(utf8), latin1) << b;
    EXPECT_TRUE(vel_convert_test_utf8_char_for_latin1(utf8.c_str())) << b;

    // Each Latin-1 byte becomes at most two UTF-8 bytes, so the three input bytes need 3 * 2 bytes
    // plus one for the terminator.
    char buffer[3 * 2 + 1];
    const std::string text = "a" + latin1 + "z";
    EXPECT_EQ(vel_convert_latin1_to_utf8_buf(text.c_str(), buffer), buffer);
    EXPECT_EQ(std::string(buffer), vel_convert_latin1_to_utf8(text)) << b;
  }
}

TEST_F(Encoding, Latin1ToUtf8OfANullCStringIsEmpty) {
  const char* none = nullptr;
  // A null C string converts to an empty string rather than failing.
  EXPECT_EQ(vel_convert_latin1_to_utf8(none), "");
  const char* latin1 = "caf\xe9";
  EXPECT_EQ(vel_convert_latin1_to_utf8(latin1), "caf\xc3\xa9");
}

TEST_F(Encoding, TestUtf8CharForLatin1LooksAtOneCharacterOnly) {
  struct Case {
    const char* at;
    bool latin1;
  };
  const Case cases[] = {
      {"a\xe2\x82\xac", true},  // the euro sign after it does not count
      {"\xc3\xa9\xe2\x82\xac", true},
      {"\xe2\x82\xac", false},
      {"\xc4\x80", false},
      {"\xc3", false},  // cut off by the end of the text
      {"\xc0\x80", false},
      {"\x80", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_convert_test_utf8_char_for_latin1(c.at), c.latin1) << (c.at ? c.at : "(null)");
  }
  // None of these checks writes the error slot, even when it returns false.
  EXPECT_STREQ(vel_error_get(), "");
}

TEST_F(Encoding, Utf16ConversionsHandleSurrogatesAndRefuseBrokenInput) {
  // A, é, euro sign, and U+1D11E as a surrogate pair.
  const std::string utf8 = "A\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e";
  // U+1D11E is spelled as its surrogate pair, D834 followed by DD1E.
  const std::u16string utf16 = u"A\u00e9\u20ac\xd834\xdd1e";
  EXPECT_EQ(vel_convert_utf8_to_utf16(utf8), utf16);
  EXPECT_EQ(vel_convert_utf16_to_utf8(utf16.c_str()), utf8);
  EXPECT_EQ(vel_convert_utf8_to_utf16(""), u"");
  EXPECT_EQ(vel_convert_utf16_to_utf8(u""), "");

  // A lone 0xe9 byte is not valid UTF-8, so the conversion fails. Only the presence of a message
  // is checked, not its wording.
  EXPECT_EQ(vel_convert_utf8_to_utf16("a\xe9"), std::nullopt);
  EXPECT_STRNE(vel_error_get(), "");
  vel_error_clear();
  // A high surrogate followed by 'b' instead of a low surrogate.
  const char16_t lone_surrogate[] = {u'a', 0xd834, u'b', 0};
  EXPECT_EQ(vel_convert_utf16_to_utf8(lone_surrogate), std::nullopt);
  EXPECT_STRNE(vel_error_get(), "");
  EXPECT_EQ(vel_convert_utf16_to_utf8(nullptr), std::nullopt);
  EXPECT_STREQ(vel_error_get(), kNotExisting);
}

TEST_F(Encoding, Utf16UnitHelpers) {
  char16_t text[] = u"a/b/c";
  // The length counts code units up to the terminating zero: five here.
  EXPECT_EQ(vel_utf16_strlen(text), 5u);
  EXPECT_EQ(vel_utf16_strlen(u""), 0u);
  EXPECT_EQ(vel_utf16_replace_code_unit(text, u'/', u'\\'), text);
  EXPECT_EQ(std::u16string(text), u"a\\b\\c");

  char16_t copy[8];
  // Filling with '#' shows exactly how far strcpy writes. Eight units leave room beyond the six it
  // copies.
  std::fill(std::begin(copy), std::end(copy), u'#');
  EXPECT_EQ(vel_utf16_strcpy(copy, text), copy);
  EXPECT_EQ(std::u16string(copy), u"a\\b\\c");
  EXPECT_EQ(copy[5], 0);     // the zero unit is copied
  EXPECT_EQ(copy[6], u'#');  // and nothing after it
}

TEST_F(Encoding, Builders) {
  std::string s = vel_latin1_string_new("a");
  vel_latin1_string_append(s, "b");
  vel_latin1_string_append_printf(s, "%d%s", 12, "\xe9");
  // append_byte returns the string it appended to, so the calls chain. The two bytes together form
  // é in UTF-8.
  vel_utf8_string_append_byte(vel_utf8_string_append_byte(s, '\xc3'), '\xa9');
  EXPECT_EQ(s, "ab12\xe9\xc3\xa9");
  // Formatting the string into itself with %s must append one full copy of its former text.
  EXPECT_EQ(vel_utf8_string_append_printf(s, "%s", s.c_str()),
            "ab12\xe9\xc3\xa9"
            "ab12\xe9\xc3\xa9");
  EXPECT_EQ(vel_utf8_string_new(), "");

  GString* g = g_string_new("kept");
  // Passing false hands the character buffer to the caller, who frees it with g_free.
  char* buffer = vel_utf8_string_free(g, false);
  EXPECT_STREQ(buffer, "kept");
  g_free(buffer);
  // Passing true frees the buffer as well and returns null.
  EXPECT_EQ(vel_latin1_string_free(g_string_new("gone"), true), nullptr);
  EXPECT_EQ(vel_latin1_string_free(nullptr, false), nullptr);
  // The strfreev helpers take a g_strsplit vector or null.
  vel_utf8_strfreev(g_strsplit("a,b", ",", -1));
  vel_latin1_strfreev(nullptr);
}

TEST_F(Encoding, CatSkipsNullEntriesAndStopsAtCount) {
  const char* texts[] = {"one", nullptr, "two", "three"};
  // The count limits how many entries are read, so "three" at index 3 is left out here, and null
  // entries add nothing.
  EXPECT_EQ(vel_utf8_cat_(texts, 3), "onetwo");
  EXPECT_EQ(vel_utf8_cat_(texts, 4), "onetwothree");
  EXPECT_EQ(vel_utf8_cat_(texts, 0), "");
  // A null array gives an empty string for any count.
  EXPECT_EQ(vel_utf8_cat_(nullptr, 2), "");
}

TEST_F(Encoding, SuffixIgnoresAsciiCaseOnly) {
  struct Case {
    const char* text;
    const char* suffix;
    bool match;
  };
  const Case cases[] = {
      {"object.VELMORANTH", ".velmoranth", true},
      {"x.Vel", ".vEL", true},
      {".vel", ".vel", true},
      {"anything", "", true},
      {"el", ".vel", false},  // shorter than the suffix
      {"x.vel ", ".vel", false},
      {"x.\xc3\x89", ".\xc3\xa9", false},  // É and é differ: not ASCII
  };
  // Bytes are compared with only ASCII letters folded, and an empty suffix always matches.
  for (const Case& c : cases) {
    EXPECT_EQ(vel_utf8_has_suffix_case_insensitive_ascii(c.text, c.suffix), c.match)
        << c.text << " / " << c.suffix;
  }
}

TEST_F(Encoding, AllWhitespaceUsesUnicodeSpaces) {
  struct Case {
    std::string text;
    bool all_space;
  };
  const Case cases[] = {
      {"", true},
      {"\t\xc2\xa0\t\xc2\xa0", true},  // tabs and no-break spaces
      {"\n\r \xe2\x80\x83", true},     // em space
      {" x ", false},
      {" \xc2", false},  // broken UTF-8 is no white space
      {std::string(" \0 ", 3), false},
  };
  for (const Case& c : cases) {
    // An empty text counts as all white space. Broken UTF-8 or an embedded NUL makes the result
    // false.
    EXPECT_EQ(vel_utf8_is_all_whitespace(c.text), c.all_space) << c.text;
  }
}

TEST_F(Encoding, ReplaceCharAndStrdupReplace) {
  char text[] = "a/b//c";
  EXPECT_EQ(vel_char_replace_char(text, '/', '\\'), text);
  EXPECT_STREQ(text, "a\\b\\\\c");
  std::string owned = "x.y.z";
  EXPECT_EQ(vel_char_replace_char(owned, '.', '_'), "x_y_z");
  // A null buffer gives back null.
  EXPECT_EQ(vel_char_replace_char(static_cast<char*>(nullptr), 'a', 'b'), nullptr);

  struct Case {
    const char* text;
    const char* find;
    const char* replacement;
    const char* result;
  };
  const Case cases[] = {
      {"a.b.c", ".", "--", "a--b--c"},
      {".a.", ".", "", "a"},
      {"aaa", "aa", "b", "ba"},  // left to right, no overlaps
      {"abc", "abcd", "x", "abc"},
      {"abc", "", "x", "abc"},  // nothing to find
      {"", "a", "x", ""},
      {"%s%s", "%s", "&", "&&"},
  };
  // Matches are found left to right without overlap, and an empty search text leaves the input
  // unchanged.
  for (const Case& c : cases) {
    EXPECT_EQ(vel_char_strdup_replace(c.text, c.find, c.replacement), c.result) << c.text;
  }
  // The _and_free form takes its input, and a null input gives an empty string.
  EXPECT_EQ(vel_char_strdup_replace_and_free(g_strdup("1,2"), ",", ", "), "1, 2");
  EXPECT_EQ(vel_char_strdup_replace_and_free(nullptr, ",", ", "), "");
}

}  // namespace
