/*
 * Tests the UUID helpers: parsing the 36-character hyphenated lowercase text form from a C string
 * or from an unterminated buffer, writing that form back with or without a terminator, the nil
 * identifier, and random generation. kText and known() are the same identifier in text form and
 * byte form, and the tests compare against them.
 */
#include "core/uuid.h"

#include "core/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

const char* kText = "0123abcd-4567-89ef-fedc-ba9876543210";

VelUuid known() {
  return VelUuid{{0x01, 0x23, 0xab, 0xcd, 0x45, 0x67, 0x89, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76,
                  0x54, 0x32, 0x10}};
}

TEST(Uuid, TextFormRoundTrips) {
  VelUuid id;
  ASSERT_TRUE(vel_uuid_from_string(id, kText));
  EXPECT_EQ(id.bytes, known().bytes);
  EXPECT_EQ(vel_uuid_to_string(id), kText);

  // Forty bytes prefilled with X show how far each write reaches: without a terminator it stops
  // after 36 characters, and with one it puts a NUL at index 36.
  char buffer[40];
  std::memset(buffer, 'X', sizeof buffer);
  vel_uuid_to_char_buf(id, buffer, false);
  EXPECT_EQ(std::string(buffer, 36), kText);
  EXPECT_EQ(buffer[36], 'X');
  vel_uuid_to_char_buf(id, buffer, true);
  EXPECT_STREQ(buffer, kText);

  // The character buffer needs no terminator: what follows is not looked at.
  std::memcpy(buffer, kText, 36);
  std::memcpy(buffer + 36, "zz-", 3);
  VelUuid from_buffer;
  // Only the first 36 characters are read, so the zz- after them does not matter.
  ASSERT_TRUE(vel_uuid_from_char_buf(from_buffer, buffer));
  EXPECT_EQ(from_buffer.bytes, known().bytes);
}

TEST(Uuid, MalformedTextIsRefusedAndLeavesTheTargetAlone) {
  const std::string bad[] = {
      "0123ABCD-4567-89EF-FEDC-BA9876543210",   // uppercase
      "0123abcd-4567-89ef-fedc-ba987654321",    // 35 characters
      "0123abcd-4567-89ef-fedc-ba98765432100",  // 37 characters
      "0123abcd04567-89ef-fedc-ba9876543210",   // a digit in place of a hyphen
      "0123abc-d4567-89ef-fedc-ba9876543210",   // a hyphen moved
      "0123abcd-4567-89ef-fedc-ba98765432-0",   // an extra hyphen
      "0123abcg-4567-89ef-fedc-ba9876543210",   // not hexadecimal
      "{123abcd-4567-89ef-fedc-ba9876543210",  "",
  };
  for (const std::string& text : bad) {
    // Each failing parse must leave id unchanged from known().
    VelUuid id = known();
    EXPECT_FALSE(vel_uuid_from_string(id, text.c_str())) << text;
    EXPECT_EQ(id.bytes, known().bytes) << text;
  }
  VelUuid id;
  // A null text is refused.
  EXPECT_FALSE(vel_uuid_from_string(id, nullptr));
  EXPECT_TRUE(vel_uuid_from_string(id, "0123abcd-4567-89ef-fedc-ba9876543210"));
  // A NUL inside the 36 characters ends the buffer form early.
  EXPECT_FALSE(vel_uuid_from_char_buf(id, "0123abcd-4567-89ef-fedc-ba98765432\0\0"));
}

TEST(Uuid, NilIsAllZeroBytes) {
  VelUuid id = known();
  EXPECT_FALSE(vel_uuid_is_nil(id));
  vel_uuid_set_nil(id);
  EXPECT_TRUE(vel_uuid_is_nil(id));
  EXPECT_EQ(vel_uuid_to_string(id), "00000000-0000-0000-0000-000000000000");
  VelUuid last_byte;
  // A single nonzero byte, here the last, is enough to make the identifier non-nil.
  last_byte.bytes[15] = 1;
  EXPECT_FALSE(vel_uuid_is_nil(last_byte));
}

TEST(Uuid, GeneratedIdentifiersAreRandomAndDistinct) {
  vel_error_clear();
  std::set<std::string> seen;
  // All 64 identifiers must be non-nil, carry the version and variant bits, and differ as text.
  for (int i = 0; i < 64; ++i) {
    VelUuid id;
    ASSERT_TRUE(vel_uuid_generate(id));
    EXPECT_FALSE(vel_uuid_is_nil(id));
    // Version 4 (random) and the standard variant: no time or hardware address.
    EXPECT_EQ(id.bytes[6] >> 4, 4);
    EXPECT_EQ(id.bytes[8] & 0xC0, 0x80);
    seen.insert(vel_uuid_to_string(id));
  }
  EXPECT_EQ(seen.size(), 64u);
  // Generation sets no error.
  EXPECT_STREQ(vel_error_get(), "");
}

}  // namespace
