/*
 * Tests the strip functions that trim surrounding white space and rewrite inner white space at
 * three strengths (detabify, spacify, spacify compactly), each for Latin-1 and UTF-8. Each form
 * has an in-place variant that returns a pointer into the caller's buffer and a variant that
 * returns a new string. kForms pairs the two variants per strength and encoding. Every case runs
 * through each matching form, and both variants must give the same expected text.
 */
#include "core/strip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Bit flags, so kBoth (1 | 2) selects both encodings through the bitwise AND in the case loop.
enum Encoding { kLatin1 = 1, kUtf8 = 2, kBoth = 3 };

struct Form {
  const char* name;
  Encoding encoding;
  // Rewrites the writable buffer in place and returns a pointer into it, past any leading white
  // space.
  char* (*within)(char*);
  std::string (*in_new)(std::string_view);
};

// One row per strength, in the order detabify, spacify, spacify compactly.
const Form kForms[3][2] = {
    {{"detabify latin1", kLatin1, vel_strip_surrounding_and_detabify_within_original_for_latin1,
      vel_strip_surrounding_and_detabify_in_new_for_latin1},
     {"detabify utf8", kUtf8, vel_strip_surrounding_and_detabify_within_original_for_utf8,
      vel_strip_surrounding_and_detabify_in_new_for_utf8}},
    {{"spacify latin1", kLatin1, vel_strip_surrounding_and_spacify_within_original_for_latin1,
      vel_strip_surrounding_and_spacify_in_new_for_latin1},
     {"spacify utf8", kUtf8, vel_strip_surrounding_and_spacify_within_original_for_utf8,
      vel_strip_surrounding_and_spacify_in_new_for_utf8}},
    {{"compactly latin1", kLatin1,
      vel_strip_surrounding_and_spacify_compactly_within_original_for_latin1,
      vel_strip_surrounding_and_spacify_compactly_in_new_for_latin1},
     {"compactly utf8", kUtf8, vel_strip_surrounding_and_spacify_compactly_within_original_for_utf8,
      vel_strip_surrounding_and_spacify_compactly_in_new_for_utf8}},
};

}  // namespace

TEST(Strip, AllStrengthsAndEncodings) {
  struct Case {
    Encoding encoding;
    const char* input;
    const char* expected[3];  // detabify, spacify, spacify compactly
  };
  // Worked example "a\r\n\nb": detabify turns the carriage return into a space but keeps line
  // feeds ("a \n\nb"), spacify turns all three into spaces ("a   b"), and compactly collapses the
  // run into one ("a b").
  const Case cases[] = {
      {kBoth, "  a\tb\nc ", {"a b\nc", "a b c", "a b c"}},
      {kBoth, "a   \tb", {"a    b", "a    b", "a b"}},
      {kBoth, "a\r\n\nb", {"a \n\nb", "a   b", "a b"}},
      {kBoth, "\n\t", {"", "", ""}},
      {kBoth, "", {"", "", ""}},
      {kBoth, "plain", {"plain", "plain", "plain"}},
      // The final run goes whole, line feeds included.
      {kBoth, "a \n\t\n", {"a", "a", "a"}},
      {kBoth, "\na\n", {"a", "a", "a"}},
      // Vertical tab is white space to the C library, not to GLib.
      {kLatin1, "a\vb\f", {"a b", "a b", "a b"}},
      {kUtf8, "a\vb\f", {"a\vb", "a\vb", "a\vb"}},
      // In the C locale bytes above 0x7F are no white space.
      {kLatin1,
       "\xa0"
       "a\xa0\xe4 ",
       {"\xa0"
        "a\xa0\xe4",
        "\xa0"
        "a\xa0\xe4",
        "\xa0"
        "a\xa0\xe4"}},
      // A white-space character of several bytes becomes one space byte.
      {kUtf8,
       "a\xc2\xa0"
       "b",
       {"a b", "a b", "a b"}},
      {kUtf8,
       "a\xc2\xa0\xc2\xa0"
       "b\xe2\x80\xa8"
       "c",
       {"a  b c", "a  b c", "a b c"}},
      {kUtf8,
       "\xe3\x80\x80"
       "x\xc3\xa4 \xc2\xa0",
       {"x\xc3\xa4", "x\xc3\xa4", "x\xc3\xa4"}},
      // Bytes that are no valid character stay.
      {kUtf8, " \xff a\xc2", {"\xff a\xc2", "\xff a\xc2", "\xff a\xc2"}},
      {kUtf8, "a \xe2\x80", {"a \xe2\x80", "a \xe2\x80", "a \xe2\x80"}},
  };
  for (const Case& c : cases) {
    for (int strength = 0; strength < 3; ++strength) {
      for (const Form& form : kForms[strength]) {
        // Skips forms whose encoding the case is not marked for, so a case marked for one encoding
        // only tests that encoding's form.
        if ((c.encoding & form.encoding) == 0) continue;
        // A mutable copy is needed because the in-place form writes into the buffer; data() is
        // writable since C++17.
        std::string buffer = c.input;
        const char* got = form.within(buffer.data());
        ASSERT_NE(got, nullptr);
        // The result must lie inside the buffer: leading white space is skipped by moving the
        // pointer, not by moving bytes.
        EXPECT_GE(got, buffer.data());
        EXPECT_EQ(std::string(got), c.expected[strength]) << form.name << " '" << c.input << "'";
        EXPECT_EQ(form.in_new(c.input), c.expected[strength])
            << form.name << " '" << c.input << "'";
      }
    }
  }
}

TEST(Strip, WithinOriginalPointsPastLeadingSpaceAndAcceptsNull) {
  for (const auto& strength : kForms) {
    for (const Form& form : strength) {
      char text[] = "   a b  ";
      // The three leading spaces are skipped by returning text + 3, and the trailing two are cut
      // off in place, leaving "a b".
      EXPECT_EQ(form.within(text), text + 3) << form.name;
      EXPECT_STREQ(text + 3, "a b") << form.name;
      EXPECT_EQ(form.within(nullptr), nullptr) << form.name;
    }
  }
  char text[] = " \tx \t y ";
  // The ASCII form is only tested in place: " \t" is skipped (text + 2), and the inner " \t "
  // collapses to one space.
  EXPECT_EQ(vel_strip_surrounding_and_spacify_compactly_within_original_for_ascii(text), text + 2);
  EXPECT_STREQ(text + 2, "x y");
}
