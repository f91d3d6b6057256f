/*
 * Converts report identifiers between 16 bytes and their 36-character text form, and makes new
 * random ones through libuuid. Parsing and writing walk the same positions: a hyphen at 8, 13, 18
 * and 23, and two lowercase hexadecimal digits per byte everywhere else, so 32 digits fill the 16
 * bytes. Generation runs its text back through the parser.
 */
#include "core/uuid.h"

#include "core/error.h"

#include <uuid/uuid.h>

#include <cstring>

namespace {

constexpr const char* kHexDigits = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Uppercase letters give -1, so text with 'A' to 'F' fails to parse.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Positions of the hyphens in the text form.
bool is_hyphen_position(int i) {
  return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

bool vel_uuid_generate(VelUuid& out) {
  // Random rather than time-based, so that no hardware address is in the file.
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_lower(raw, text);
  // Parsing the generated text puts it through the same checks as text read from files.
  if (!vel_uuid_from_string(out, text)) {
    vel_error_set("The system UUID generator created an invalid UUID.");
    return false;
  }
  return true;
}

bool vel_uuid_from_string(VelUuid& out, const char* text) {
  if (text == nullptr || std::strlen(text) != VEL_UUID_STRING_LENGTH) return false;
  return vel_uuid_from_char_buf(out, text);
}

bool vel_uuid_from_char_buf(VelUuid& out, const char* buffer) {
  if (buffer == nullptr) return false;
  VelUuid parsed;
  int byte = 0;
  // Hyphen positions move i on by one and digit pairs by two. Every group has an even length, so i
  // lands exactly on each hyphen.
  for (int i = 0; i < VEL_UUID_STRING_LENGTH;) {
    if (is_hyphen_position(i)) {
      if (buffer[i] != '-') return false;
      ++i;
      continue;
    }
    int high = hex_value(buffer[i]);
    if (high < 0) return false;
    int low = hex_value(buffer[i + 1]);
    if (low < 0) return false;
    // Example: "3f" gives 3 << 4 | 15 = 0x3f.
    parsed.bytes[byte++] = static_cast<uint8_t>((high << 4) | low);
    i += 2;
  }
  // out is written only after all 36 characters pass, so a failure leaves it unchanged.
  out = parsed;
  return true;
}

void vel_uuid_to_char_buf(const VelUuid& uuid, char* buffer, bool terminate) {
  int pos = 0;
  for (uint8_t b : uuid.bytes) {
    // After four bytes pos is 8, so the hyphen goes before the fifth byte's digits.
    if (is_hyphen_position(pos)) buffer[pos++] = '-';
    buffer[pos++] = kHexDigits[b >> 4];
    buffer[pos++] = kHexDigits[b & 0x0F];
  }
  if (terminate) buffer[pos] = '\0';
}

std::string vel_uuid_to_string(const VelUuid& uuid) {
  std::string text(VEL_UUID_STRING_LENGTH, '\0');
  vel_uuid_to_char_buf(uuid, text.data(), false);
  return text;
}

void vel_uuid_set_nil(VelUuid& uuid) {
  uuid.bytes.fill(0);
}

bool vel_uuid_is_nil(const VelUuid& uuid) {
  for (uint8_t b : uuid.bytes) {
    if (b != 0) return false;
  }
  return true;
}
