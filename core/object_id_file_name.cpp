/*
 * Turns object IDs into file names and back. The FAT-safe form copies each byte found in the kept
 * table and writes every other byte as a backquote and two lowercase hex digits. Decoding undoes
 * this exactly and refuses any escape the encoder would not write, so each ID has a single name.
 * The NTFS-safe form also keeps '^', '`' and most high Latin-1 bytes, turns each run of other
 * bytes into one hyphen, and converts the result to UTF-8, so it cannot be decoded. Both forms
 * stop at the ID's first NUL, and the length check measures the FAT-safe form.
 */
#include "core/object_id_file_name.h"

#include "core/encoding.h"
#include "core/error.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Not in kKept, so the FAT-safe form escapes a backquote in an ID as well, writing "`60".
constexpr char kEscape = '`';
// Lowercase only, to match hex_value: a name holding "`E9" fails to decode.
constexpr const char* kHexDigits = "0123456789abcdef";

// Characters that both name forms copy as they are: safe on every file system
// the files may travel to. A table, as a refresh decodes every listed name.
constexpr std::array<bool, 256> kKept = [] {
  std::array<bool, 256> kept{};
  for (int b = '0'; b <= '9'; ++b) kept[b] = true;
  for (int b = 'a'; b <= 'z'; ++b) kept[b] = true;
  for (int b = 'A'; b <= 'Z'; ++b) kept[b] = true;
  // Space and dot are kept, so an ID such as "a b.c" is stored under that same name.
  for (const char* c = " $%'-_@~!{}()#&+,;=[]."; *c != '\0'; ++c)
    kept[static_cast<unsigned char>(*c)] = true;
  return kept;
}();

bool is_kept(unsigned char b) {
  return kKept[b];
}

// The NTFS-safe form also copies these, which only FAT has trouble with.
bool is_kept_ntfs(unsigned char b) {
  // Bytes 0xA1 and up, except 0xAD, stay as Latin-1 and later become two-byte UTF-8 characters.
  // Control bytes, 0x80..0xA0, 0xAD and characters such as '/' or ':' become hyphens.
  return is_kept(b) || b == '^' || b == '`' || (b >= 0xA1 && b != 0xAD);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // -1 for anything else, uppercase hex digits included, which makes the caller reject the name.
  return -1;
}

std::string_view up_to_nul(std::string_view id) {
  // When there is no NUL, find gives npos and substr keeps the whole view.
  return id.substr(0, id.find('\0'));
}

}  // namespace

std::string vel_convert_object_id_to_fat_safe_file_name_format(std::string_view id) {
  id = up_to_nul(id);
  std::string name;
  // Three bytes is the most any one byte can take, when it is escaped.
  name.reserve(id.size() * 3);
  for (char c : id) {
    auto b = static_cast<unsigned char>(c);
    if (is_kept(b)) {
      name.push_back(c);
    } else {
      name.push_back(kEscape);
      // The high nibble comes first, so byte 0xE9 becomes "`e9" and '/' becomes "`2f".
      name.push_back(kHexDigits[b >> 4]);
      name.push_back(kHexDigits[b & 0x0F]);
    }
  }
  return name;
}

std::optional<std::string> vel_convert_object_id_to_fat_safe_file_name_format(const char* id) {
  if (id == nullptr) return std::nullopt;
  return vel_convert_object_id_to_fat_safe_file_name_format(std::string_view(id));
}

std::optional<std::string> vel_convert_fat_safe_file_name_format_to_object_id(const char* name,
                                                                              std::size_t length) {
  if (name == nullptr) return std::nullopt;
  // strnlen stops at length or at an earlier NUL, so the name needs no terminator when length
  // bounds it.
  std::string_view text(name, strnlen(name, length));
  // Most names escape nothing: their ID is the name, copied at once.
  const auto escaped = std::find_if_not(
      text.begin(), text.end(), [](char c) { return is_kept(static_cast<unsigned char>(c)); });
  if (escaped == text.end()) return std::string(text);
  std::string id;
  id.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    if (is_kept(b)) {
      id.push_back(text[i]);
      ++i;
      continue;
    }
    // Rejects a byte that is neither kept nor an escape, and an escape cut short: in "ab`e" only
    // two bytes remain from the backquote.
    if (b != kEscape || text.size() - i < 3) return std::nullopt;
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "`e9": high is 14 and low is 9, giving 0xE9.
    auto decoded = static_cast<unsigned char>((high << 4) | low);
    // Only the escapes the encoder writes are accepted, so that no ID has a
    // second name: byte 0 ends an ID, and kept characters are never escaped.
    if (decoded == 0 || is_kept(decoded)) return std::nullopt;
    id.push_back(static_cast<char>(decoded));
    i += 3;
  }
  return id;
}

std::string vel_convert_object_id_to_ntfs_safe_file_name_format(std::string_view id) {
  id = up_to_nul(id);
  std::string latin1;
  latin1.reserve(id.size());
  for (char c : id) {
    if (is_kept_ntfs(static_cast<unsigned char>(c))) {
      latin1.push_back(c);
    } else if (latin1.empty() || latin1.back() != '-') {
      latin1.push_back('-');
    }
  }
  return vel_convert_latin1_to_utf8(latin1);
}

std::optional<std::string> vel_convert_object_id_to_ntfs_safe_file_name_format(const char* id) {
  if (id == nullptr) return std::nullopt;
  return vel_convert_object_id_to_ntfs_safe_file_name_format(std::string_view(id));
}

bool vel_object_id_check_file_name_length(std::string_view id) {
  return vel_error_guard([&] {
    // Each escaped byte costs three, so an ID of 80 non-ASCII bytes takes exactly 240 and fits,
    // while 81 such bytes take 243 and are refused.
    const std::string name = vel_convert_object_id_to_fat_safe_file_name_format(id);
    if (name.size() <= VEL_OBJECT_ID_FAT_SAFE_NAME_MAX) return true;
    vel_error_set_utf8_printf(
        "The object ID is too long for a file name.\n\nIts file name would take %zu bytes, and at "
        "most %zu fit beside the backup the archive keeps.\n\nLetters, digits and most "
        "punctuation take one byte each, other characters three: please choose a shorter object "
        "ID.",
        name.size(), VEL_OBJECT_ID_FAT_SAFE_NAME_MAX);
    return false;
  });
}
