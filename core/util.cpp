/*
 * Gathers small helpers: file length, comparison and MD5 digests of files, lowercase base-16
 * coding, fixed interface texts, and locale-aware formatting and strict parsing of numbers.
 * Failures return false, -1 or nullopt, and output parameters are written only on success. The
 * parsers funnel into three base parsers, for double, int64 and uint64. The narrower and
 * range-checked parsers build on them, so each one inherits the same refusals of empty text,
 * leading white space and trailing characters.
 */
#include "core/util.h"

#include <nettle/md5.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/error.h"
#include "core/file_system.h"
#include "core/platform.h"
#include "core/raii.h"

namespace {

// Large blocks: reading a file 4 KiB at a time costs more in system calls
// than digesting it.
constexpr size_t kBlockSize = 64 * 1024;

// Found once per process; atomic because workers format numbers too.
std::atomic<char> g_decimal_character{0};

// g_ascii_strto* skip leading white space, which these parsers refuse.
bool begins_with_white_space(const std::string& text) {
  // Decoding the first character lets Unicode spaces be refused as well as ASCII ones. -1 and -2
  // mark invalid or incomplete UTF-8, and then only the first byte is tested as ASCII.
  gunichar c = g_utf8_get_char_validated(text.c_str(), static_cast<gssize>(text.size()));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
    return g_ascii_isspace(text[0]);
  }
  return g_unichar_isspace(c);
}

const char* text_end(const std::string& text) {
  return text.c_str() + text.size();
}

}  // namespace

// ---- Files and digests ----

int64_t vel_util_get_file_length(FILE* file) {
  // The current position is saved and restored, so the caller can keep reading where it was: at
  // offset 100 of a 5000-byte file the result is 5000 and the file is back at 100.
  off_t position = ftello(file);
  if (position < 0 || fseeko(file, 0, SEEK_END) != 0) {
    vel_error_set_from_errno();
    return -1;
  }
  off_t length = ftello(file);
  // errno is saved before the restoring seek, which may overwrite it, so a failed ftello still
  // reports its own error.
  int e = errno;
  if (fseeko(file, position, SEEK_SET) != 0) {
    vel_error_set_from_errno();
    return -1;
  }
  if (length < 0) {
    vel_error_set_from_errno_value(e);
    return -1;
  }
  return length;
}

static bool util_test_if_files_are_identical(const std::string& path1, const std::string& path2) {
  VelFilePtr f1(vel_fs_utils_open_file(path1, "rb"));
  if (!f1) return false;
  VelFilePtr f2(vel_fs_utils_open_file(path2, "rb"));
  if (!f2) return false;
  auto b1 = std::make_unique<uint8_t[]>(kBlockSize);
  auto b2 = std::make_unique<uint8_t[]>(kBlockSize);
  // Both files are read in lockstep. The first block whose byte count or contents differ ends with
  // false, and a short block that matched means both files ended together.
  for (;;) {
    size_t n1 = fread(b1.get(), 1, kBlockSize, f1.get());
    size_t n2 = fread(b2.get(), 1, kBlockSize, f2.get());
    if (ferror(f1.get()) || ferror(f2.get())) {
      vel_error_set("File read error.");
      return false;
    }
    if (n1 != n2 || std::memcmp(b1.get(), b2.get(), n1) != 0) return false;
    // Two files of exactly 64 KiB match on the first full block; then both give 0 bytes, memcmp of
    // nothing succeeds, and the short count returns true.
    if (n1 < kBlockSize) return true;
  }
}

bool vel_util_test_if_files_are_identical(const std::string& path1, const std::string& path2) {
  return vel_error_guard([&] { return util_test_if_files_are_identical(path1, path2); });
}

static bool util_get_file_md5sum(const std::string& path, uint8_t digest[VEL_MD5_DIGEST_SIZE]) {
  VelFilePtr file(vel_fs_utils_open_file(path, "rb"));
  if (!file) return false;
  md5_ctx ctx;
  md5_init(&ctx);
  auto block = std::make_unique<uint8_t[]>(kBlockSize);
  for (;;) {
    size_t n = fread(block.get(), 1, kBlockSize, file.get());
    // The final short block, possibly empty, is hashed too, so a file whose length is a multiple
    // of the block size still ends the loop.
    md5_update(&ctx, n, block.get());
    if (n < kBlockSize) break;
  }
  // A short read means end of file or an error; only a clean end of file yields a digest.
  if (ferror(file.get()) || !feof(file.get())) {
    vel_error_set("File read error.");
    return false;
  }
  md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
  return true;
}

bool vel_util_get_file_md5sum(const std::string& path, uint8_t digest[VEL_MD5_DIGEST_SIZE]) {
  return vel_error_guard([&] { return util_get_file_md5sum(path, digest); });
}

bool vel_util_verify_md5sum(const uint8_t digest[VEL_MD5_DIGEST_SIZE], const std::string& text) {
  // The text must hold exactly two lowercase digits per byte, so byte 0x3a matches only "3a". A
  // wrong length returns false without setting the error text, and uppercase digits fail in the
  // nibble decoder.
  if (text.size() != 2 * VEL_MD5_DIGEST_SIZE) return false;
  for (size_t i = 0; i < VEL_MD5_DIGEST_SIZE; ++i) {
    uint8_t byte;
    if (!vel_util_decode_base16_byte(text.c_str() + 2 * i, &byte)) return false;
    if (byte != digest[i]) return false;
  }
  return true;
}

bool vel_util_is_file_path_in_folder(const std::string& folder, const std::string& path) {
  std::string parent = path;
  vel_fs_utils_strip_entry_name_from_path(parent);
  return vel_platform_compare_file_system_paths(folder, parent);
}

bool vel_util_vfprintf(FILE* file, const char* format, va_list args) {
  if (vfprintf(file, format, args) < 0) {
    vel_error_set_file_io_writing();
    return false;
  }
  return true;
}

bool vel_util_fprintf(FILE* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = vel_util_vfprintf(file, format, args);
  va_end(args);
  return ok;
}

void vel_util_free_glist_with_data(GList* list) {
  g_list_free_full(list, g_free);
}

// ---- Base 16 ----

char vel_util_encode_base16_nibble(unsigned nibble) {
  // Only the low four bits count, so a whole byte may be passed; digits are lowercase, so 11 gives
  // 'b'.
  return "0123456789abcdef"[nibble & 0xF];
}

void vel_util_encode_base16_byte(uint8_t byte, char out[2]) {
  out[0] = vel_util_encode_base16_nibble(byte >> 4);
  out[1] = vel_util_encode_base16_nibble(byte);
}

std::string vel_util_encode_base16(const void* bytes, size_t n) {
  // The string is sized first and each byte writes its two digits in place, so {0x0f, 0xa0} gives
  // "0fa0" and n of 0 gives an empty string.
  std::string out(2 * n, '\0');
  const auto* b = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < n; ++i) vel_util_encode_base16_byte(b[i], &out[2 * i]);
  return out;
}

bool vel_util_decode_base16_nibble(char character, uint8_t* nibble) {
  if (character >= '0' && character <= '9') {
    *nibble = static_cast<uint8_t>(character - '0');
  } else if (character >= 'a' && character <= 'f') {
    *nibble = static_cast<uint8_t>(character - 'a' + 10);
  } else {
    vel_error_set("Illegal base 16 character.");
    return false;
  }
  return true;
}

bool vel_util_decode_base16_byte(const char characters[2], uint8_t* byte) {
  uint8_t high, low;
  // Short-circuiting skips the low digit once the high one fails. The byte is written only when
  // both digits are valid: "7f" gives 7 << 4 | 15 = 127.
  if (!vel_util_decode_base16_nibble(characters[0], &high) ||
      !vel_util_decode_base16_nibble(characters[1], &low)) {
    return false;
  }
  *byte = static_cast<uint8_t>(high << 4 | low);
  return true;
}

std::optional<std::vector<uint8_t>> vel_util_decode_base16(const std::string& text) {
  if (text.size() % 2 != 0) {
    vel_error_set("Illegal base 16 string length.");
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A bad digit stops decoding at once; its error text comes from the nibble decoder and the
    // partly filled vector is dropped.
    if (!vel_util_decode_base16_byte(text.c_str() + 2 * i, &bytes[i])) return std::nullopt;
  }
  return bytes;
}

// ---- Fixed interface texts ----

std::string vel_util_get_pixels_string(int width, int height) {
  VelGPtr<char> s(g_strdup_printf("%d x %d pixels", width, height));
  return s.get();
}

std::string vel_util_get_memory_string(uint64_t bytes) {
  constexpr uint64_t kMiB = 1048576;
  constexpr uint64_t kKiB = 1024;
  VelGPtr<char> s;
  if (bytes >= kMiB) {
    // Adding about a twentieth of a MiB rounds to the nearest tenth instead of cutting off.
    // 1572864 bytes become 1625292, which is 1 whole and 576716 * 10 / 1048576 = 5 tenths, so "1.5
    // MB".
    uint64_t rounded = bytes + 52428;
    s.reset(g_strdup_printf("%lu.%u MB", static_cast<unsigned long>(rounded / kMiB),
                            static_cast<unsigned>(rounded % kMiB * 10 / kMiB)));
  } else {
    // The same rounding with about a twentieth of a KiB: 1000 bytes become 1051, which is 1 whole
    // and 27 * 10 / 1024 = 0 tenths, so "1.0 KB". 1048000 bytes stay in this branch as "1023.4
    // KB".
    uint64_t rounded = bytes + 51;
    s.reset(g_strdup_printf("%u.%u KB", static_cast<unsigned>(rounded / kKiB),
                            static_cast<unsigned>(rounded % kKiB * 10 / kKiB)));
  }
  return s.get();
}

std::string vel_util_format_input_field_label_markup(const std::string& label, bool required) {
  // Escaping makes characters such as < and & in the label show as text, while the appended span
  // stays markup.
  VelGPtr<char> escaped(g_markup_escape_text(label.c_str(), static_cast<gssize>(label.size())));
  std::string out = escaped.get();
  out += ':';
  if (required) out += " <span style=\"italic\" alpha=\"50%\">(Required)</span>";
  return out;
}

void vel_util_fill_in_legacy_report_type_name(VelLangstr& name) {
  vel_langstr_set_translation(name, "en-uk", "Condition Report");
  // Model texts are ISO-8859-1.
  vel_langstr_set_translation(name, "sv", "Tillst\xE5ndsrapport");
}

// ---- Numbers ----

char vel_util_get_decimal_character_for_locale() {
  char c = g_decimal_character.load(std::memory_order_relaxed);
  // Zero means not yet found. Formatting 1.2 with %f in the current C locale shows whether a comma
  // is written; anything else counts as a point. Two threads may both detect it, and both store
  // the same character.
  if (c == 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", 1.2);
    c = std::strchr(buffer, ',') != nullptr ? ',' : '.';
    g_decimal_character.store(c, std::memory_order_relaxed);
  }
  return c;
}

char vel_util_set_decimal_character_for_testing(char c) {
  // Returns the previous character so a test can restore it; setting 0 makes the next call detect
  // the locale again.
  return g_decimal_character.exchange(c, std::memory_order_relaxed);
}

// The fewest digits that read back as the same double, in the notation of
// "%.17g": plain from 1e-4 up to 1e17, else with an exponent. (GLib's
// g_ascii_dtostr always writes 17 digits, so 0.1 would become
// 0.10000000000000001.)
std::string vel_util_format_double(double value) {
  if (!std::isfinite(value)) {
    char buffer[G_ASCII_DTOSTR_BUF_SIZE];
    return g_ascii_dtostr(buffer, sizeof buffer, value);
  }
  char buffer[64];
  // Without a precision, to_chars gives the shortest digits that read back exactly; the scientific
  // form is asked for first only to learn the exponent.
  std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  // to_chars writes no terminator: the exponent ends where it says.
  const char* digits = std::find(buffer, r.ptr, 'e') + 1;
  // from_chars rejects a leading plus sign, so it is skipped; 123456.0 gives "1.23456e+05" and
  // exponent 5.
  if (*digits == '+') ++digits;
  int exponent = 0;
  std::from_chars(digits, r.ptr, exponent);
  // Inside the plain range the fixed form replaces the scientific one: 123456.0 becomes "123456"
  // and 0.1 becomes "0.1", while 1e20 keeps "1e+20".
  if (exponent >= -4 && exponent < 17) {
    r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  }
  return std::string(buffer, r.ptr);
}

std::string vel_util_format_double_for_locale(double value) {
  std::string text = vel_util_format_double(value);
  char decimal = vel_util_get_decimal_character_for_locale();
  for (char& c : text) {
    // Only the decimal point is swapped, so in a comma locale 1.5 gives "1,5".
    if (c == '.') c = decimal;
  }
  return text;
}

std::string vel_util_format_double_with_unit(double value, const std::string& unit) {
  return vel_util_format_double(value) + unit;
}

bool vel_util_parse_double_with_unit(double& value, std::string& rest, const std::string& text) {
  if (text.empty()) {
    vel_error_set("Empty value.");
    return false;
  }
  if (begins_with_white_space(text)) {
    vel_error_set("Value must not begin with whitespace.");
    return false;
  }
  char* end = nullptr;
  // errno is cleared first because the parser sets it only on range errors, and a stale value
  // would be misread.
  errno = 0;
  double v = g_ascii_strtod(text.c_str(), &end);
  int e = errno;
  if (end == text.c_str()) {
    vel_error_set("Floating-point parser error.");
    return false;
  }
  // ERANGE with an infinity is overflow; underflow gives a finite tiny value or zero and is
  // accepted.
  if (e == ERANGE && std::isinf(v)) {
    vel_error_set("Floating-point value overflow.");
    return false;
  }
  // This refuses texts such as "inf" or "nan", which the parser reads without any range error.
  if (!std::isfinite(v)) {
    vel_error_set("Floating-point value is not finite.");
    return false;
  }
  value = v;
  // The rest is whatever follows the number: "12.5mm" gives 12.5 and "mm".
  rest.assign(end, static_cast<size_t>(text_end(text) - end));
  return true;
}

bool vel_util_parse_double(double& value, const std::string& text) {
  double v;
  std::string rest;
  if (!vel_util_parse_double_with_unit(v, rest, text)) return false;
  if (!rest.empty()) {
    vel_error_set("Invalid floating-point value.");
    return false;
  }
  value = v;
  return true;
}

bool vel_util_parse_double_for_locale(double& value, const std::string& text) {
  char decimal = vel_util_get_decimal_character_for_locale();
  if (decimal == '.') return vel_util_parse_double(value, text);
  // In a comma locale a point is refused instead of being read as a second style: "1,5" becomes
  // "1.5" and gives 1.5, while "1.5" fails.
  if (text.find('.') != std::string::npos) {
    vel_error_set("Invalid floating-point value.");
    return false;
  }
  std::string c_text = text;
  for (char& c : c_text) {
    if (c == decimal) c = '.';
  }
  return vel_util_parse_double(value, c_text);
}

bool vel_util_parse_double_in_range(double& value, const std::string& text, double min,
                                    double max) {
  double v;
  if (!vel_util_parse_double(v, text)) return false;
  // The bounds are inclusive; NaN cannot reach here because the parser refuses non-finite values.
  if (v < min) {
    vel_error_set("Floating-point value out of valid range (too small).");
    return false;
  }
  if (v > max) {
    vel_error_set("Floating-point value out of valid range (too large).");
    return false;
  }
  value = v;
  return true;
}

bool vel_util_parse_int64(int64_t& value, const std::string& text) {
  if (text.empty()) {
    vel_error_set("Empty integer value.");
    return false;
  }
  if (begins_with_white_space(text)) {
    vel_error_set("Integer value must not begin with whitespace.");
    return false;
  }
  char* end = nullptr;
  errno = 0;
  // Only base 10 is read, so "0x10" stops after the 0 and fails as trailing characters; a leading
  // + or - sign is accepted.
  gint64 v = g_ascii_strtoll(text.c_str(), &end, 10);
  int e = errno;
  if (end == text.c_str()) {
    vel_error_set("Integer parser error.");
    return false;
  }
  if (e == ERANGE) {
    vel_error_set("Integer value out of range (overflow or underflow).");
    return false;
  }
  if (end != text_end(text)) {
    vel_error_set("Invalid characters in integer value.");
    return false;
  }
  value = v;
  return true;
}

bool vel_util_parse_int64_in_range(int64_t& value, const std::string& text, int64_t min,
                                   int64_t max) {
  int64_t v;
  if (!vel_util_parse_int64(v, text)) return false;
  if (v < min) {
    vel_error_set("Integer value out of valid range (too small).");
    return false;
  }
  if (v > max) {
    vel_error_set("Integer value out of valid range (too large).");
    return false;
  }
  value = v;
  return true;
}

bool vel_util_parse_int_in_range(int& value, const std::string& text, int min, int max) {
  int64_t v;
  // Parsing as int64 with the int bounds widened means a value beyond int, such as 3000000000,
  // fails the range check instead of wrapping, and the cast then cannot change the value.
  if (!vel_util_parse_int64_in_range(v, text, min, max)) return false;
  value = static_cast<int>(v);
  return true;
}

bool vel_util_parse_int(int& value, const std::string& text) {
  return vel_util_parse_int_in_range(value, text, std::numeric_limits<int>::min(),
                                     std::numeric_limits<int>::max());
}

bool vel_util_parse_uint64(uint64_t& value, const std::string& text) {
  if (text.empty()) {
    vel_error_set("Empty unsigned integer value.");
    return false;
  }
  if (begins_with_white_space(text)) {
    vel_error_set("Unsigned integer value must not begin with whitespace.");
    return false;
  }
  // strtoull would accept a minus sign and negate the value, turning "-1" into the largest uint64,
  // so a leading minus is refused; a plus sign is still accepted.
  if (text[0] == '-') {
    vel_error_set("Unsigned integer value underflow (is negative).");
    return false;
  }
  char* end = nullptr;
  errno = 0;
  guint64 v = g_ascii_strtoull(text.c_str(), &end, 10);
  int e = errno;
  if (end == text.c_str()) {
    vel_error_set("Unsigned integer parser error.");
    return false;
  }
  if (e == ERANGE) {
    vel_error_set("Unsigned integer value overflow.");
    return false;
  }
  if (end != text_end(text)) {
    vel_error_set("Invalid characters in unsigned integer value.");
    return false;
  }
  value = v;
  return true;
}

bool vel_util_parse_uint64_in_range(uint64_t& value, const std::string& text, uint64_t min,
                                    uint64_t max) {
  uint64_t v;
  if (!vel_util_parse_uint64(v, text)) return false;
  if (v < min) {
    vel_error_set("Unsigned integer value out of valid range (too small).");
    return false;
  }
  if (v > max) {
    vel_error_set("Unsigned integer value out of valid range (too large).");
    return false;
  }
  value = v;
  return true;
}

bool vel_util_parse_uint_in_range(unsigned& value, const std::string& text, unsigned min,
                                  unsigned max) {
  uint64_t v;
  // As in the int version, a value above the unsigned maximum fails the range check instead of
  // wrapping.
  if (!vel_util_parse_uint64_in_range(v, text, min, max)) return false;
  value = static_cast<unsigned>(v);
  return true;
}

bool vel_util_parse_uint(unsigned& value, const std::string& text) {
  return vel_util_parse_uint_in_range(value, text, 0, std::numeric_limits<unsigned>::max());
}
