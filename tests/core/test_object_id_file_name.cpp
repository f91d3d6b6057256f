#include "core/object_id_file_name.h"

#include "core/error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const std::string kKeptPunctuation = " $%'-_@~!{}()#&+,;=[].";

bool is_kept(unsigned char b) {
  return g_ascii_isalnum(static_cast<char>(b)) ||
         (b != 0 && kKeptPunctuation.find(static_cast<char>(b)) != std::string::npos);
}

std::optional<std::string> decode(const std::string& name) {
  return vel_convert_fat_safe_file_name_format_to_object_id(name.c_str(), name.size());
}

TEST(ObjectIdFileName, MixedIdEncodesDecodesAndSuggestsReadableName) {
  const std::string id = "A/B \xe9`";
  const std::string name = vel_convert_object_id_to_fat_safe_file_name_format(id);
  EXPECT_EQ(name, "A`2fB `e9`60");
  EXPECT_EQ(decode(name), id);
  EXPECT_EQ(vel_convert_object_id_to_ntfs_safe_file_name_format(id), "A-B \xc3\xa9`");
}

TEST(ObjectIdFileName, EveryOneByteIdRoundTripsThroughKeptCharactersOnly) {
  for (int b = 1; b < 256; ++b) {
    const std::string id(1, static_cast<char>(b));
    const std::string name = vel_convert_object_id_to_fat_safe_file_name_format(id);
    if (is_kept(static_cast<unsigned char>(b))) {
      EXPECT_EQ(name, id) << b;
    } else {
      ASSERT_EQ(name.size(), 3u) << b;
      EXPECT_EQ(name[0], '`');
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", b);
      EXPECT_EQ(name.substr(1), hex) << b;
    }
    for (char c : name) {
      EXPECT_TRUE(is_kept(static_cast<unsigned char>(c)) || c == '`') << b;
    }
    EXPECT_EQ(decode(name), id) << b;
  }
  // Byte 0 ends an ID, so as a one-byte ID it is the empty ID.
  EXPECT_EQ(vel_convert_object_id_to_fat_safe_file_name_format(std::string(1, '\0')), "");
  EXPECT_EQ(vel_convert_object_id_to_fat_safe_file_name_format(std::string("a\0b", 3)), "a");
  EXPECT_EQ(decode(""), "");
}

TEST(ObjectIdFileName, EveryTwoByteIdRoundTrips) {
  // Catches escapes that swallow or split a neighbour, such as a backquote
  // before hexadecimal digits.
  std::string id(2, ' ');
  for (int a = 1; a < 256; ++a) {
    for (int b = 1; b < 256; ++b) {
      id[0] = static_cast<char>(a);
      id[1] = static_cast<char>(b);
      const std::string name = vel_convert_object_id_to_fat_safe_file_name_format(id);
      ASSERT_EQ(decode(name), id) << a << " " << b;
    }
  }
}

TEST(ObjectIdFileName, OnlyTheEncodersEscapesDecode) {
  // One object ID must never have two file names.
  for (int b = 0; b < 256; ++b) {
    char lower[4];
    std::snprintf(lower, sizeof lower, "`%02x", b);
    const bool encoder_escapes = b != 0 && !is_kept(static_cast<unsigned char>(b));
    EXPECT_EQ(decode(lower).has_value(), encoder_escapes) << lower;
    char upper[4];
    std::snprintf(upper, sizeof upper, "`%02X", b);
    if (std::strcmp(lower, upper) != 0) {
      EXPECT_EQ(decode(upper), std::nullopt) << upper;
    }
  }
}

TEST(ObjectIdFileName, MalformedNamesGiveNullWithoutErrorText) {
  const char* names[] = {
      "ab`6",  // backquote and one digit
      "ab`",  "`2F", "`g0", "`-1", "a*b", "a/b", "a\\b", "a`b", "caf\xc3\xa9",
      "`00",  // an escape of byte 0
      "`41",  // an escape of a kept letter
      "`2e",  // an escape of a kept full stop
  };
  vel_error_clear();
  for (const char* name : names) {
    EXPECT_EQ(decode(name), std::nullopt) << name;
  }
  EXPECT_EQ(vel_convert_fat_safe_file_name_format_to_object_id(nullptr, 3), std::nullopt);
  EXPECT_STREQ(vel_error_get(), "");
}

TEST(ObjectIdFileName, DecodingUsesOnlyTheGivenLength) {
  struct Case {
    const char* name;
    size_t length;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"abc.velmoranth", 3, "abc"},
      {"a`2f.velmoranth", 4, "a/"},
      {"a`2f", 3, std::nullopt},  // the escape is cut by the length
      {"a`2f", 2, std::nullopt},
      {"anything", 0, ""},
      {"ab", 10, "ab"},  // the name ends first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_convert_fat_safe_file_name_format_to_object_id(c.name, c.length), c.id)
        << c.name << " " << c.length;
  }
}

TEST(ObjectIdFileName, NtfsSafeNameCollapsesRunsOfUnsuitableBytes) {
  struct Case {
    std::string id;
    std::string name;
  };
  const Case cases[] = {
      {"a//b", "a-b"},
      {"a-/b", "a-b"},
      {"??", "-"},
      {"/a:", "-a-"},
      {"a-b", "a-b"},
      {"^`", "^`"},
      {"x\x7f\x80\xa0\xady", "x-y"},  // DEL, 0x80, no-break space, soft hyphen
      {"\xa1\xacz\xae\xff", "\xc2\xa1\xc2\xacz\xc2\xae\xc3\xbf"},  // kept, as UTF-8
      {"", ""},
      {std::string("a\0?", 3), "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_convert_object_id_to_ntfs_safe_file_name_format(c.id), c.name) << c.id;
  }
}

TEST(ObjectIdFileName, NullIdsGiveNull) {
  EXPECT_EQ(vel_convert_object_id_to_fat_safe_file_name_format(static_cast<const char*>(nullptr)),
            std::nullopt);
  EXPECT_EQ(vel_convert_object_id_to_ntfs_safe_file_name_format(static_cast<const char*>(nullptr)),
            std::nullopt);
  EXPECT_EQ(vel_convert_object_id_to_fat_safe_file_name_format("a?"), "a`3f");
  EXPECT_EQ(vel_convert_object_id_to_ntfs_safe_file_name_format("a?"), "a-");
}

}  // namespace
