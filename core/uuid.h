// Report identifiers. The text form is 36 characters: lowercase hexadecimal in
// groups of 8, 4, 4, 4 and 12 separated by hyphens.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct VelUuid {
  std::array<uint8_t, 16> bytes{};
};

constexpr int VEL_UUID_STRING_LENGTH = 36;

// A new random identifier (no hardware address in it).
bool vel_uuid_generate(VelUuid& out);
// Exactly 36 characters of the text form; out is unchanged on failure. No error
// text: callers say what was wrong.
bool vel_uuid_from_string(VelUuid& out, const char* text);
// The 36 characters at buffer; no terminator needed.
bool vel_uuid_from_char_buf(VelUuid& out, const char* buffer);
// Writes 36 characters and, when terminate, a NUL.
void vel_uuid_to_char_buf(const VelUuid& uuid, char* buffer, bool terminate);
std::string vel_uuid_to_string(const VelUuid& uuid);
void vel_uuid_set_nil(VelUuid& uuid);
bool vel_uuid_is_nil(const VelUuid& uuid);
