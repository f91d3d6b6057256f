/*
 * Tests the conversion of object IDs to file names and back. The FAT-safe form keeps ASCII
 * letters, digits and a fixed set of punctuation, and writes each other byte as a backquote and
 * two lowercase hex digits. The NTFS-safe form replaces each run of unsuitable bytes with one
 * hyphen and writes kept high bytes as UTF-8. The decoder is checked to accept only what the
 * encoder produces, so each ID has a single name. A length check refuses IDs whose archive backup
 * file name would pass 255 bytes.
 */
#include "core/object_id_file_name.h"

#include "core/archive.h"
#include "core/error.h"
#include "core/file_types.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "tests/test_support.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The bytes, besides ASCII letters and digits, that the FAT-safe encoder writes unchanged. The
// backquote is absent because it starts every escape.
const std::string kKeptPunctuation = " $%'-_@~!{}()#&+,;=[].";

bool is_kept(unsigned char b) {
  return g_ascii_isalnum(static_cast<char>(b)) ||
         (b != 0 && kKeptPunctuation.find(static_cast<char>(b)) != std::string::npos);
}

// Passes an explicit length, which the decoder treats as an upper bound.
std::optional<std::string> decode(const std::string& name) {
  return vel_convert_fat_safe_file_name_format_to_object_id(name.c_str(), name.size());
}

TEST(ObjectIdFileName, MixedIdEncodesDecodesAndSuggestsReadableName) {
  // The slash, the byte \xe9 and the backquote itself are escaped; letters and the space are kept.
  const std::string id = "A/B \xe9`";
  const std::string name = vel_convert_object_id_to_fat_safe_file_name_format(id);
  EXPECT_EQ(name, "A`2fB `e9`60");
  EXPECT_EQ(decode(name), id);
  // In the NTFS form the slash becomes a hyphen, \xe9 becomes its two-byte UTF-8 form, and the
  // backquote is kept.
  EXPECT_EQ(vel_convert_object_id_to_ntfs_safe_file_name_format(id), "A-B \xc3\xa9`");
}

TEST(ObjectIdFileName, EveryOneByteIdRoundTripsThroughKeptCharactersOnly) {
  for (int b = 1; b < 256; ++b) {
    const std::string id(1, static_cast<char>(b));
    const std::string name = vel_convert_object_id_to_fat_safe_file_name_format(id);
    if (is_kept(static_cast<unsigned char>(b))) {
      EXPECT_EQ(name, id) << b;
    } else {
      // For example, byte 63 becomes "`3f", three bytes.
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
  // The encoder stops at the first NUL.
  EXPECT_EQ(vel_convert_object_id_to_fat_safe_file_name_format(std::string("a\0b", 3)), "a");
  EXPECT_EQ(decode(""), "");
}

TEST(ObjectIdFileName, EveryTwoByteIdRoundTrips) {
  // Catches escapes that swallow or split a neighbour, such as a backquote
  // before hexadecimal digits.
  std::string id(2, ' ');
  // All 65025 pairs of non-zero bytes. ASSERT stops at the first failure rather than flooding the
  // output.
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
    // The decoder must refuse escapes of kept bytes, of byte 0 and in uppercase. Otherwise "`41"
    // and "A" would both decode to the same ID.
    const bool encoder_escapes = b != 0 && !is_kept(static_cast<unsigned char>(b));
    EXPECT_EQ(decode(lower).has_value(), encoder_escapes) << lower;
    char upper[4];
    std::snprintf(upper, sizeof upper, "`%02X", b);
    // When the hex has no letters, both spellings are the same string, and the lowercase check
    // above already covers it.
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
  // A failed decode is quiet: it writes no error text.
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
  // An existing hyphen next to unsuitable bytes joins their run, so "a-/b" gives "a-b".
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
  // The plain char* overloads encode just like the string ones.
  EXPECT_EQ(vel_convert_object_id_to_fat_safe_file_name_format("a?"), "a`3f");
  EXPECT_EQ(vel_convert_object_id_to_ntfs_safe_file_name_format("a?"), "a-");
}

// The limit is where the longest derived name, the archive's backup of the
// object file, reaches 255 bytes; escaped bytes count three times.
TEST(ObjectIdFileNameLength, RefusesAnIdWhoseBackupNameWouldNotFit) {
  // The cases below take this difference to be 240, the limit named in the error text.
  ASSERT_EQ(
      std::string(vel_file_type_get_default_file_name_extension_with_period(VEL_FILE_TYPE_OBJECT))
              .size() +
          std::string(".bak").size(),
      255 - VEL_OBJECT_ID_FAT_SAFE_NAME_MAX);
  struct Case {
    const char* name;
    std::string id;
    bool fits;
  };
  // Escaped bytes count three each: 80 × 3 = 240 fits, and one more plain byte makes 241.
  const Case cases[] = {
      {"240 plain bytes", std::string(240, 'a'), true},
      {"241 plain bytes", std::string(241, 'a'), false},
      {"244 plain bytes", std::string(244, 'a'), false},
      {"80 escaped bytes", std::string(80, '\xe9'), true},
      {"80 escaped bytes and one more", std::string(80, '\xe9') + "a", false},
      {"short", "K 12", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vel_error_clear();
    EXPECT_EQ(vel_object_id_check_file_name_length(c.id), c.fits);
    if (c.fits) {
      EXPECT_STREQ(vel_error_get(), "");
    } else {
      const std::string text = vel_error_get();
      // The message quotes the encoded length, so 80 escaped bytes and one more report 241.
      EXPECT_TRUE(text.starts_with(
          "The object ID is too long for a file name.\n\nIts file name would take " +
          std::to_string(vel_convert_object_id_to_fat_safe_file_name_format(c.id).size()) +
          " bytes, and at most 240 fit"))
          << text;
    }
  }
}

// The longest accepted ID is checked in again and again: its backup's name
// fits. One byte longer, the second check-in could not keep the backup,
// which is why such IDs are refused before a file is made.
TEST(ObjectIdFileNameLength, TheLongestAcceptedIdChecksInRepeatedly) {
  vel_test::TempFolder folder;
  ASSERT_EQ(g_mkdir(folder.file("archive").c_str(), 0700), 0);
  ASSERT_EQ(g_mkdir(folder.file("ws").c_str(), 0700), 0);
  std::unique_ptr<VelArchive> archive = vel_archive_open(folder.file("archive"));
  ASSERT_TRUE(archive) << vel_error_get();
  for (size_t length : {VEL_OBJECT_ID_FAT_SAFE_NAME_MAX, VEL_OBJECT_ID_FAT_SAFE_NAME_MAX + 1}) {
    SCOPED_TRACE(length);
    const std::string id(length, 'b');
    std::unique_ptr<VelObjectFile> file = vel_object_file_new();
    file->object_id = id;
    std::optional<std::string> path = vel_object_file_create_fat_safe_file_path(
        folder.file("ws").c_str(), id, VEL_FILE_TYPE_OBJECT);
    ASSERT_TRUE(path);
    ASSERT_TRUE(vel_object_file_io_write(*file, *path)) << vel_error_get();
    bool all_checked_in = true;
    // Three rounds, so that later check-ins must also keep a backup of the file checked in before.
    for (int round = 0; round < 3; ++round) {
      all_checked_in =
          all_checked_in && vel_archive_check_in_object_file(*archive, *path, true).outcome ==
                                VelArchiveCheckInOutcome::checked_in;
    }
    // Both are true for the limit and both false for one byte more.
    EXPECT_EQ(all_checked_in, vel_object_id_check_file_name_length(id));
  }
  // The archive is closed through the raw pointer taken from the unique_ptr.
  vel_archive_close(archive.release());
}

}  // namespace
