/*
 * Tests the core utility functions in groups: file length, byte-for-byte file comparison and MD5
 * digests, base 16 text, fixed interface texts, and the parsing and formatting of floating-point
 * and integer values. Each test runs in a TempFolderTest fixture, whose write(name, contents)
 * returns the path of a file it creates and whose dir_ names the temporary folder. A failing call
 * is expected to return false and leave a message for vel_error_get. Tests clear the error first
 * whenever they check that a call leaves the message empty.
 */
#include "core/util.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "tests/test_support.h"

namespace {

using Util = vel_test::TempFolderTest;

// Builds n bytes from i * 7 + i / 251, kept modulo 256: i = 2 gives 14, and i = 251 gives 1758,
// whose low byte is 222. Because of the i / 251 term, the byte at i + 256 always differs from the
// byte at i, so a comparison or digest that mixes up blocks gives a different answer.
std::string patterned(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + i / 251);
  return s;
}

// ---- Files and digests ----

TEST_F(Util, FileLengthKeepsThePosition) {
  // tmpfile gives an unnamed file that is removed on close.
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fwrite("0123456789", 1, 10, f);
  fseek(f, 3, SEEK_SET);
  // The length is 10 bytes, and the position set to 3 before the call is still 3 after it.
  EXPECT_EQ(vel_util_get_file_length(f), 10);
  EXPECT_EQ(ftell(f), 3);
  fclose(f);
}

TEST_F(Util, FilesAreIdenticalOnlyByteForByte) {
  // Sizes around the 64 KiB block the files are read in.
  const std::string big = patterned(140000);
  // Only the final byte differs, 140000 bytes in, so a reader that stopped after its first two 64
  // KiB blocks would call the pair equal.
  std::string last_differs = big;
  last_differs.back() ^= 1;
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {big, big, true},
      {big, last_differs, false},
      {big, big.substr(0, 131072), false},  // a prefix at a block boundary
      {big.substr(0, 65536), big.substr(0, 65536), true},
      {"", "", true},
      {"", "x", false},
  };
  // Each pair is written to the same two names, overwriting the files from the previous case.
  for (const Case& c : cases) {
    std::string a = write("a", c.a);
    std::string b = write("b", c.b);
    EXPECT_EQ(vel_util_test_if_files_are_identical(a, b), c.same)
        << c.a.size() << " " << c.b.size();
    // Swapping the arguments must give the same result, so a shorter file is caught on either
    // side.
    EXPECT_EQ(vel_util_test_if_files_are_identical(b, a), c.same);
  }
  // A missing file compares unequal and sets an error message.
  EXPECT_FALSE(vel_util_test_if_files_are_identical(dir_ + "/missing", write("c", "x")));
  EXPECT_STRNE(vel_error_get(), "");
}

TEST_F(Util, FileMd5) {
  // The sizes are empty, three bytes, exactly one 64 KiB block, and more than two blocks with a
  // remainder.
  const std::string inputs[] = {"", "abc", patterned(65536), patterned(140001)};
  for (const std::string& input : inputs) {
    std::string p = write("m", input);
    uint8_t digest[VEL_MD5_DIGEST_SIZE];
    ASSERT_TRUE(vel_util_get_file_md5sum(p, digest)) << vel_error_get();
    // GLib's MD5 of the same bytes is the reference, and its lowercase hex text must equal the
    // base 16 encoding of the digest.
    gchar* expected = g_compute_checksum_for_data(
        G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(input.data()), input.size());
    EXPECT_EQ(vel_util_encode_base16(digest, sizeof digest), expected) << input.size();
    EXPECT_TRUE(vel_util_verify_md5sum(digest, expected));
    g_free(expected);
  }
  uint8_t digest[VEL_MD5_DIGEST_SIZE];
  ASSERT_TRUE(vel_util_get_file_md5sum(write("abc", "abc"), digest));
  // The digest of a file holding abc must encode to this fixed text.
  EXPECT_EQ(vel_util_encode_base16(digest, 16), "900150983cd24fb0d6963f7d28e17f72");
  // A missing file makes the call fail and sets an error.
  EXPECT_FALSE(vel_util_get_file_md5sum(dir_ + "/missing", digest));
  EXPECT_STRNE(vel_error_get(), "");
}

TEST_F(Util, VerifyMd5Text) {
  // These are the 16 bytes whose lowercase text is the first case below.
  const uint8_t digest[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                              0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  struct Case {
    const char* text;
    bool ok;
    const char* message;
  };
  // Only the uppercase text sets a message. A text one character too long or too short, or one
  // digit off, fails with the error left empty.
  const Case cases[] = {
      {"900150983cd24fb0d6963f7d28e17f72", true, ""},
      {"900150983CD24FB0D6963F7D28E17F72", false, "Illegal base 16 character."},
      {"900150983cd24fb0d6963f7d28e17f720", false, ""},
      {"900150983cd24fb0d6963f7d28e17f7", false, ""},
      {"900150983cd24fb0d6963f7d28e17f73", false, ""},
  };
  for (const Case& c : cases) {
    // Clearing first is what makes the empty message of the quiet failures checkable.
    vel_error_clear();
    EXPECT_EQ(vel_util_verify_md5sum(digest, c.text), c.ok) << c.text;
    EXPECT_STREQ(vel_error_get(), c.message) << c.text;
  }
}

TEST_F(Util, FilePathInFolder) {
  ASSERT_EQ(g_mkdir((dir_ + "/sub").c_str(), 0700), 0);
  // A file directly in the folder counts. A trailing slash on the folder and a .. that leads back
  // out of sub are both accepted, while a file inside sub, or one outside the named folder, does
  // not count.
  EXPECT_TRUE(vel_util_is_file_path_in_folder(dir_, dir_ + "/x.txt"));
  EXPECT_TRUE(vel_util_is_file_path_in_folder(dir_ + "/", dir_ + "/sub/../y"));
  EXPECT_FALSE(vel_util_is_file_path_in_folder(dir_, dir_ + "/sub/x.txt"));
  EXPECT_FALSE(vel_util_is_file_path_in_folder(dir_ + "/sub", dir_ + "/x.txt"));
}

TEST_F(Util, FormattedWritingReportsFailure) {
  FILE* f = tmpfile();
  // Writes a=5, three bytes, which the read-back checks.
  ASSERT_TRUE(vel_util_fprintf(f, "%s=%d", "a", 5));
  rewind(f);
  char buffer[8] = {};
  EXPECT_EQ(fread(buffer, 1, sizeof buffer, f), 3u);
  EXPECT_STREQ(buffer, "a=5");
  fclose(f);

  std::string p = write("ro", "");
  // A stream opened read-only makes the write fail with a file I/O message.
  FILE* read_only = fopen(p.c_str(), "r");
  ASSERT_NE(read_only, nullptr);
  EXPECT_FALSE(vel_util_fprintf(read_only, "%d", 1));
  EXPECT_STREQ(vel_error_get(), "File I/O error when writing to file.");
  fclose(read_only);

  // The list holds two g_strdup strings; freeing the list frees them too, and a null list is
  // accepted.
  GList* list = g_list_prepend(g_list_prepend(nullptr, g_strdup("a")), g_strdup("b"));
  vel_util_free_glist_with_data(list);
  vel_util_free_glist_with_data(nullptr);
}

// ---- Base 16 ----

TEST_F(Util, Base16) {
  const uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  // Each byte becomes two lowercase digits, high nibble first, so 0xa5 gives a5.
  EXPECT_EQ(vel_util_encode_base16(bytes, 4), "000fa5ff");
  EXPECT_EQ(vel_util_encode_base16(bytes, 0), "");
  EXPECT_EQ(vel_util_encode_base16_nibble(0xb), 'b');

  // Decoding returns an empty optional on failure, and an empty text decodes to an empty vector.
  std::optional<std::vector<uint8_t>> decoded = vel_util_decode_base16("000fa5ff");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, std::vector<uint8_t>(bytes, bytes + 4));
  EXPECT_TRUE(vel_util_decode_base16("").value().empty());

  struct Case {
    const char* text;
    const char* message;
  };
  // An odd length fails with its own message even when every character is valid, while uppercase
  // letters and spaces fail as illegal characters.
  const Case bad[] = {
      {"abc", "Illegal base 16 string length."},
      {"0g", "Illegal base 16 character."},
      {"AB", "Illegal base 16 character."},
      {"a ", "Illegal base 16 character."},
  };
  for (const Case& c : bad) {
    vel_error_clear();
    EXPECT_FALSE(vel_util_decode_base16(c.text)) << c.text;
    EXPECT_STREQ(vel_error_get(), c.message) << c.text;
  }
}

// ---- Fixed interface texts ----

TEST_F(Util, InterfaceTexts) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  // Values below 1048576 bytes are shown in KB with one decimal, and from there up in MB, with no
  // larger unit. For example, 51 / 1024 is about 0.0498 and rounds to 0.0, while 52 / 1024 is
  // about 0.0508 and rounds to 0.1. 1048575 stays in KB even though it rounds to 1024.0, and
  // 5368709120 gives 5120.0 MB.
  const Case memory[] = {
      {0, "0.0 KB"},          {51, "0.0 KB"},      {52, "0.1 KB"},
      {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1500000, "1.4 MB"},
      {1101005, "1.0 MB"},    {1101006, "1.1 MB"}, {5368709120ull, "5120.0 MB"},
  };
  for (const Case& c : memory) EXPECT_EQ(vel_util_get_memory_string(c.bytes), c.text) << c.bytes;

  // Width comes first, then height, joined by x.
  EXPECT_EQ(vel_util_get_pixels_string(4000, 3000), "4000 x 3000 pixels");
  EXPECT_EQ(vel_util_format_input_field_label_markup("Name", false), "Name:");
  // Required fields get a dimmed, italic Pango span after the colon.
  EXPECT_EQ(vel_util_format_input_field_label_markup("Name", true),
            "Name: <span style=\"italic\" alpha=\"50%\">(Required)</span>");
  // Labels may come from files: never markup.
  EXPECT_EQ(vel_util_format_input_field_label_markup("A<b>&", false), "A&lt;b&gt;&amp;:");

  // Fills in the name in more than one language; en-uk and sv are the two checked.
  VelLangstr name;
  vel_util_fill_in_legacy_report_type_name(name);
  EXPECT_STREQ(vel_langstr_get_string(name, "en-uk", false), "Condition Report");
  EXPECT_STREQ(vel_langstr_get_string(name, "sv", false), "Tillst\xE5ndsrapport");
}

// ---- Numbers ----

// Leaves digits in the stack below the caller's frame, where the next call's
// buffers will be: a formatter that reads past what it wrote reads them.
[[gnu::noinline]] void fill_stack_with_digits() {
  // volatile keeps the writes from being dropped as dead stores.
  volatile char digits[16384];
  for (volatile char& c : digits) c = '7';
}

TEST_F(Util, FormatDouble) {
  struct Case {
    double value;
    const char* text;
  };
  // Plain notation is used up to 1e16 and exponent notation from 1e17, with at least two exponent
  // digits as in 1.5e-05. 1.0 / 3 keeps 16 digits, enough to parse back to the same double.
  const Case cases[] = {
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {210, "210"},
      {100000, "100000"},
      {1e16, "10000000000000000"},
      {1e17, "1e+17"},
      {1e300, "1e+300"},
      {0.0001, "0.0001"},
      {1.5e-5, "1.5e-05"},
      {0, "0"},
      {1.0 / 3, "0.3333333333333333"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_util_format_double(c.value), c.text);
    fill_stack_with_digits();
    EXPECT_EQ(vel_util_format_double(c.value), c.text) << "after digits left on the stack";
    double back = 0;
    // Each text must parse back to exactly the value it came from.
    ASSERT_TRUE(vel_util_parse_double(back, c.text));
    EXPECT_EQ(back, c.value) << c.text;
  }
  EXPECT_EQ(vel_util_format_double_with_unit(12.5, "mm"), "12.5mm");
}

TEST_F(Util, ParseDouble) {
  double v = 0;
  std::string rest;
  // The number is read from the start, and the text after it is handed back as the unit.
  ASSERT_TRUE(vel_util_parse_double_with_unit(v, rest, "12.5mm"));
  EXPECT_EQ(v, 12.5);
  EXPECT_EQ(rest, "mm");
  ASSERT_TRUE(vel_util_parse_double_with_unit(v, rest, "1e-400"));  // underflow is accepted
  EXPECT_EQ(rest, "");

  struct Case {
    const char* text;
    const char* message;
  };
  // A value must start at its first character, so an empty text, an ASCII space and the UTF-8
  // no-break space are all refused. Overflow in either sign, nan and inf each have their own
  // message.
  const Case with_unit[] = {
      {"", "Empty value."},
      {" 1", "Value must not begin with whitespace."},
      {"\xC2\xA0"
       "1",
       "Value must not begin with whitespace."},  // no-break space
      {"mm", "Floating-point parser error."},
      {"1e999", "Floating-point value overflow."},
      {"-1e999", "Floating-point value overflow."},
      {"nan", "Floating-point value is not finite."},
      {"inf", "Floating-point value is not finite."},
  };
  for (const Case& c : with_unit) {
    vel_error_clear();
    // Each failure must leave v at 7.
    v = 7;
    EXPECT_FALSE(vel_util_parse_double_with_unit(v, rest, c.text)) << c.text;
    EXPECT_STREQ(vel_error_get(), c.message) << c.text;
    EXPECT_EQ(v, 7);
  }

  EXPECT_TRUE(vel_util_parse_double(v, "-0.25"));
  EXPECT_EQ(v, -0.25);
  // Without a unit, anything after the number fails: a unit, an embedded NUL inside the 3-byte
  // string, or a trailing space.
  EXPECT_FALSE(vel_util_parse_double(v, "1.5mm"));
  EXPECT_STREQ(vel_error_get(), "Invalid floating-point value.");
  EXPECT_FALSE(vel_util_parse_double(v, std::string("1\0"
                                                    "5",
                                                    3)));
  EXPECT_STREQ(vel_error_get(), "Invalid floating-point value.");

  // Both bounds are inclusive, so 2 is accepted at the lower one.
  EXPECT_TRUE(vel_util_parse_double_in_range(v, "2", 2, 3));
  EXPECT_FALSE(vel_util_parse_double_in_range(v, "1.99", 2, 3));
  EXPECT_STREQ(vel_error_get(), "Floating-point value out of valid range (too small).");
  EXPECT_FALSE(vel_util_parse_double_in_range(v, "3.01", 2, 3));
  EXPECT_STREQ(vel_error_get(), "Floating-point value out of valid range (too large).");
  EXPECT_FALSE(vel_util_parse_double_in_range(v, "2.5 ", 2, 3));
  EXPECT_STREQ(vel_error_get(), "Invalid floating-point value.");
}

TEST_F(Util, DecimalCharacterOfTheLocale) {
  EXPECT_EQ(vel_util_get_decimal_character_for_locale(), '.');  // the tests run in "C"
  double v = 0;
  EXPECT_TRUE(vel_util_parse_double_for_locale(v, "1.5"));
  EXPECT_EQ(v, 1.5);

  {
    // While comma lives, the locale forms use a comma as the decimal character and refuse a point;
    // once the scope closes, formatting uses a point again.
    VelUtilDecimalCharacterScope comma(',');
    EXPECT_TRUE(vel_util_parse_double_for_locale(v, "1,25"));
    EXPECT_EQ(v, 1.25);
    EXPECT_FALSE(vel_util_parse_double_for_locale(v, "1.5"));
    EXPECT_STREQ(vel_error_get(), "Invalid floating-point value.");
    EXPECT_EQ(vel_util_format_double_for_locale(-0.5), "-0,5");
  }
  EXPECT_EQ(vel_util_format_double_for_locale(-0.5), "-0.5");
}

TEST_F(Util, ParseSignedIntegers) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
    const char* message;
  };
  // Values that fit in 64 bits but not in int report the valid-range messages, while 20 digits,
  // past 64 bits, report overflow, as does one past INT64_MAX below. A leading + is accepted; a
  // sign alone or leading whitespace is not, and trailing text or a trailing space counts as
  // invalid characters.
  const Case int32_cases[] = {
      {"-2147483648", true, INT32_MIN, ""},
      {"+17", true, 17, ""},
      {"2147483648", false, 0, "Integer value out of valid range (too large)."},
      {"-2147483649", false, 0, "Integer value out of valid range (too small)."},
      {"", false, 0, "Empty integer value."},
      {" 5", false, 0, "Integer value must not begin with whitespace."},
      {"\t5", false, 0, "Integer value must not begin with whitespace."},
      {"5x", false, 0, "Invalid characters in integer value."},
      {"5 ", false, 0, "Invalid characters in integer value."},
      {"x", false, 0, "Integer parser error."},
      {"-", false, 0, "Integer parser error."},
      {"99999999999999999999", false, 0, "Integer value out of range (overflow or underflow)."},
  };
  for (const Case& c : int32_cases) {
    vel_error_clear();
    int v = 42;
    EXPECT_EQ(vel_util_parse_int(v, c.text), c.ok) << c.text;
    // A failed parse leaves v at 42.
    EXPECT_EQ(v, c.ok ? c.value : 42) << c.text;
    EXPECT_STREQ(vel_error_get(), c.message) << c.text;
  }

  int64_t v64 = 0;
  EXPECT_TRUE(vel_util_parse_int64(v64, "-9223372036854775808"));
  EXPECT_EQ(v64, INT64_MIN);
  EXPECT_FALSE(vel_util_parse_int64(v64, "9223372036854775808"));
  EXPECT_STREQ(vel_error_get(), "Integer value out of range (overflow or underflow).");
  EXPECT_FALSE(vel_util_parse_int64_in_range(v64, "11", 0, 10));
  EXPECT_STREQ(vel_error_get(), "Integer value out of valid range (too large).");
  int v = 0;
  EXPECT_TRUE(vel_util_parse_int_in_range(v, "-3", -3, 3));
  EXPECT_FALSE(vel_util_parse_int_in_range(v, "-4", -3, 3));
  EXPECT_STREQ(vel_error_get(), "Integer value out of valid range (too small).");
}

TEST_F(Util, ParseUnsignedIntegers) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
    const char* message;
  };
  // Any minus sign, even on zero, reports underflow. 4294967296 fits in 64 bits but not in
  // unsigned, while 18446744073709551616 is one past UINT64_MAX and reports overflow.
  const Case uint_cases[] = {
      {"4294967295", true, 4294967295u, ""},
      {"0", true, 0, ""},
      {"4294967296", false, 0, "Unsigned integer value out of valid range (too large)."},
      {"-1", false, 0, "Unsigned integer value underflow (is negative)."},
      {"-0", false, 0, "Unsigned integer value underflow (is negative)."},
      {"", false, 0, "Empty unsigned integer value."},
      {" 1", false, 0, "Unsigned integer value must not begin with whitespace."},
      {"1a", false, 0, "Invalid characters in unsigned integer value."},
      {"a", false, 0, "Unsigned integer parser error."},
      {"18446744073709551616", false, 0, "Unsigned integer value overflow."},
  };
  for (const Case& c : uint_cases) {
    vel_error_clear();
    unsigned v = 42;
    EXPECT_EQ(vel_util_parse_uint(v, c.text), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 42u) << c.text;
    EXPECT_STREQ(vel_error_get(), c.message) << c.text;
  }

  uint64_t v64 = 0;
  EXPECT_TRUE(vel_util_parse_uint64(v64, "18446744073709551615"));
  EXPECT_EQ(v64, UINT64_MAX);
  // Range bounds are inclusive, and each side has its own message.
  EXPECT_FALSE(vel_util_parse_uint64_in_range(v64, "4", 5, 9));
  EXPECT_STREQ(vel_error_get(), "Unsigned integer value out of valid range (too small).");
  unsigned v = 0;
  EXPECT_FALSE(vel_util_parse_uint_in_range(v, "10", 5, 9));
  EXPECT_STREQ(vel_error_get(), "Unsigned integer value out of valid range (too large).");
}

}  // namespace
