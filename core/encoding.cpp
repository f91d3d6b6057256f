/*
 * Byte-string text helpers: checks that text exists, is ASCII or is not empty, appending and
 * printf-style formatting, search and replace, UTF-16 length and copy, and conversions among
 * UTF-8, Latin-1 and UTF-16. Each failing check or conversion sets the shared error text with
 * vel_error_set and returns null or none, so a caller only tests the result and reads the error
 * afterwards. The latin1 and utf8 forms of each check, append and printf entry point call one
 * private helper, because their bytes are handled alike. Conversions to and from UTF-16 go through
 * GLib, whose GError becomes the error text.
 */
#include "core/encoding.h"

#include "core/error.h"
#include "core/raii.h"

#include <cstring>

namespace {

constexpr const char* kNonAscii = "Non-ascii byte found where not allowed.";
constexpr const char* kNotExisting = "Text content does not exist.";
constexpr const char* kEmpty = "Text content is empty.";
constexpr const char* kNotLatin1 =
    "Character incompatible with ISO-8859-1 found where not allowed.";

// The unsigned cast is needed because char may be signed, which would make bytes of 0x80 and above
// negative and let them pass; empty text counts as ASCII.
bool is_all_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The null test must come before the scan, because building a string_view from a null pointer is
// undefined.
const char* assert_ascii(const char* text) {
  if (text == nullptr) {
    vel_error_set(kNotExisting);
    return nullptr;
  }
  if (!is_all_ascii(text)) {
    vel_error_set(kNonAscii);
    return nullptr;
  }
  return text;
}

// The result is the address of the argument, so it stays valid only while the caller's string
// lives.
const std::string* assert_ascii(const std::string& text) {
  if (!is_all_ascii(text)) {
    vel_error_set(kNonAscii);
    return nullptr;
  }
  return &text;
}

// The utf8 and latin1 forms are one function: emptiness does not depend on
// the encoding.
const char* assert_nonempty(const char* text) {
  // A null pointer and an empty string set different error texts, so callers can tell them apart.
  if (text == nullptr) {
    vel_error_set(kNotExisting);
    return nullptr;
  }
  if (text[0] == '\0') {
    vel_error_set(kEmpty);
    return nullptr;
  }
  return text;
}

const std::string* assert_nonempty(const std::string& text) {
  if (text.empty()) {
    vel_error_set(kEmpty);
    return nullptr;
  }
  return &text;
}

// Takes ownership on failure only: the text is freed with g_free, so it must come from a GLib
// allocation; on success the caller keeps it.
char* assert_nonempty_or_free(char* text) {
  if (assert_nonempty(text) == nullptr) {
    g_free(text);
    return nullptr;
  }
  return text;
}

// None sets the "does not exist" text, while an empty string fails inside assert_nonempty with the
// "is empty" text.
std::optional<std::string> assert_nonempty_or_free(std::optional<std::string> text) {
  if (!text) {
    vel_error_set(kNotExisting);
    return std::nullopt;
  }
  if (assert_nonempty(*text) == nullptr) return std::nullopt;
  return text;
}

// The attribute checks the format string at compile time but not the va_list arguments.
G_GNUC_PRINTF(2, 0)
std::string& append_vprintf(std::string& string, const char* format, va_list args) {
  // The formatted copy is freed by VelGPtr when it goes out of scope; if GLib returns null, the
  // string is left as it was.
  VelGPtr<char> text(g_strdup_vprintf(format, args));
  if (text) string.append(text.get());
  return string;
}

}  // namespace

const char* vel_ascii_assert_in_latin1(const char* text) {
  return assert_ascii(text);
}
const char* vel_ascii_assert_in_utf8(const char* text) {
  return assert_ascii(text);
}
const std::string* vel_ascii_assert_in_latin1(const std::string& text) {
  return assert_ascii(text);
}
const std::string* vel_ascii_assert_in_utf8(const std::string& text) {
  return assert_ascii(text);
}

const char* vel_latin1_assert_nonempty(const char* text) {
  return assert_nonempty(text);
}
const char* vel_utf8_assert_nonempty(const char* text) {
  return assert_nonempty(text);
}
const std::string* vel_latin1_assert_nonempty(const std::string& text) {
  return assert_nonempty(text);
}
const std::string* vel_utf8_assert_nonempty(const std::string& text) {
  return assert_nonempty(text);
}

char* vel_latin1_assert_nonempty_or_free(char* text) {
  return assert_nonempty_or_free(text);
}
char* vel_utf8_assert_nonempty_or_free(char* text) {
  return assert_nonempty_or_free(text);
}
std::optional<std::string> vel_latin1_assert_nonempty_or_free(std::optional<std::string> text) {
  return assert_nonempty_or_free(std::move(text));
}
std::optional<std::string> vel_utf8_assert_nonempty_or_free(std::optional<std::string> text) {
  return assert_nonempty_or_free(std::move(text));
}

std::string vel_latin1_string_new(std::string_view init) {
  return std::string(init);
}
std::string vel_utf8_string_new(std::string_view init) {
  return std::string(init);
}
std::string& vel_latin1_string_append(std::string& string, std::string_view text) {
  return string.append(text);
}
std::string& vel_utf8_string_append(std::string& string, std::string_view text) {
  return string.append(text);
}

// The va_list is used once and ended here, because append_vprintf consumes it.
std::string& vel_latin1_string_append_printf(std::string& string, const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_vprintf(string, format, args);
  va_end(args);
  return string;
}
std::string& vel_utf8_string_append_printf(std::string& string, const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_vprintf(string, format, args);
  va_end(args);
  return string;
}
std::string& vel_latin1_string_append_vprintf(std::string& string, const char* format,
                                              va_list args) {
  return append_vprintf(string, format, args);
}
std::string& vel_utf8_string_append_vprintf(std::string& string, const char* format, va_list args) {
  return append_vprintf(string, format, args);
}

std::string& vel_utf8_string_append_byte(std::string& string, char byte) {
  string.push_back(byte);
  return string;
}

// With free_segment true GLib frees the bytes and returns null; with false it returns them, and
// the caller must free them with g_free.
char* vel_latin1_string_free(GString* string, bool free_segment) {
  if (string == nullptr) return nullptr;
  return g_string_free(string, free_segment ? TRUE : FALSE);
}
char* vel_utf8_string_free(GString* string, bool free_segment) {
  return vel_latin1_string_free(string, free_segment);
}
void vel_latin1_strfreev(char** strings) {
  g_strfreev(strings);
}
void vel_utf8_strfreev(char** strings) {
  g_strfreev(strings);
}

// Null entries are skipped, so {"a", null, "b"} with a count of 3 gives "ab"; count must not
// exceed the entries in texts.
std::string vel_utf8_cat_(const char* const* texts, std::size_t count) {
  std::string out;
  if (texts == nullptr) return out;
  for (std::size_t i = 0; i < count; ++i) {
    if (texts[i] != nullptr) out.append(texts[i]);
  }
  return out;
}

// Only ASCII letters fold, so "Report.CSV" ends with ".csv", while non-ASCII bytes must match
// exactly; an empty suffix always matches.
bool vel_utf8_has_suffix_case_insensitive_ascii(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (g_ascii_tolower(tail[i]) != g_ascii_tolower(suffix[i])) return false;
  }
  return true;
}

// Empty text counts as all white space; GLib returns -1 for an invalid sequence and -2 for one cut
// off at the end.
bool vel_utf8_is_all_whitespace(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // A NUL byte is reported as a broken sequence too, and is no white space.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    if (!g_unichar_isspace(c)) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

// Works in place up to the first NUL, so a from of '\0' changes nothing.
char* vel_char_replace_char(char* text, char from, char to) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == from) *p = to;
  }
  return text;
}

std::string& vel_char_replace_char(std::string& text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
  return text;
}

// An empty find returns a copy, because otherwise the search would never advance.
std::string vel_char_strdup_replace(std::string_view text, std::string_view find,
                                    std::string_view replacement) {
  if (find.empty()) return std::string(text);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    // Matches are taken left to right without overlap: "aaa" with find "aa" and replacement "b"
    // gives "ba".
    std::size_t hit = text.find(find, start);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(start, hit - start));
    out.append(replacement);
    start = hit + find.size();
  }
  out.append(text.substr(start));
  return out;
}

// Takes ownership of text and frees it on return; null gives an empty string.
std::string vel_char_strdup_replace_and_free(char* text, std::string_view find,
                                             std::string_view replacement) {
  VelGPtr<char> owned(text);
  if (!owned) return std::string();
  return vel_char_strdup_replace(owned.get(), find, replacement);
}

// Counts code units, not characters: a surrogate pair counts as 2.
std::size_t vel_utf16_strlen(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The do-while copies the terminator too, so destination needs strlen(source) + 1 units.
char16_t* vel_utf16_strcpy(char16_t* destination, const char16_t* source) {
  std::size_t i = 0;
  do {
    destination[i] = source[i];
  } while (source[i++] != 0);
  return destination;
}

// Works on single code units, so each half of a surrogate pair is compared on its own.
char16_t* vel_utf16_replace_code_unit(char16_t* text, char16_t from, char16_t to) {
  for (char16_t* p = text; *p != 0; ++p) {
    if (*p == from) *p = to;
  }
  return text;
}

std::optional<std::string> vel_convert_utf8_to_latin1(std::string_view text) {
  // Every valid sequence beyond U+00FF starts with a byte above 0xC3, and 0xC0
  // and 0xC1 only start overlong forms; so two lead bytes cover Latin-1 exactly.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    // A lead byte at the end of the text, or one not followed by a continuation byte, falls
    // through to the error.
    if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size()) {
      auto c = static_cast<unsigned char>(text[i + 1]);
      if ((c & 0xC0) == 0x80) {
        // Example: "é" is C3 A9, so (0x03 << 6) | 0x29 gives 0xE9.
        out.push_back(static_cast<char>(((b & 0x1F) << 6) | (c & 0x3F)));
        ++i;
        continue;
      }
    }
    // Any character outside Latin-1 discards the whole result, not just that character.
    vel_error_set(kNotLatin1);
    return std::nullopt;
  }
  return out;
}

// Only the first character is tested; null or an empty string is false, and character[1] is read
// only after a lead byte of C2 or C3.
bool vel_convert_test_utf8_char_for_latin1(const char* character) {
  if (character == nullptr) return false;
  auto b = static_cast<unsigned char>(character[0]);
  if (b == 0) return false;
  if (b < 0x80) return true;
  return (b == 0xC2 || b == 0xC3) && (static_cast<unsigned char>(character[1]) & 0xC0) == 0x80;
}

std::string vel_convert_latin1_to_utf8(std::string_view text) {
  std::string out;
  // Each byte grows to at most two, so this reserve is an upper bound.
  out.reserve(text.size() * 2);
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      // Example: 0xE9 becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// Null is treated as empty text.
std::string vel_convert_latin1_to_utf8(const char* text) {
  return vel_convert_latin1_to_utf8(std::string_view(text != nullptr ? text : ""));
}

// The buffer must hold 2n + 1 bytes for n input bytes, because every byte of 0x80 or above becomes
// two.
char* vel_convert_latin1_to_utf8_buf(const char* text, char* buffer) {
  char* q = buffer;
  for (const char* p = text; *p != '\0'; ++p) {
    auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      *q++ = *p;
    } else {
      *q++ = static_cast<char>(0xC0 | (b >> 6));
      *q++ = static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  *q = '\0';
  return buffer;
}

std::optional<std::string> vel_convert_utf16_to_utf8(const char16_t* text) {
  if (text == nullptr) {
    vel_error_set(kNotExisting);
    return std::nullopt;
  }
  // Ensures the reinterpret_cast between char16_t and gunichar2 is between units of one size.
  static_assert(sizeof(char16_t) == sizeof(gunichar2));
  VelGErrorScope error;
  // A length of -1 makes GLib read up to the NUL terminator; for an invalid sequence it returns
  // null and fills the GError.
  VelGPtr<char> out(
      g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text), -1, nullptr, nullptr, error.out()));
  if (!out) {
    vel_error_set_from_gerror_and_free(error.release());
    return std::nullopt;
  }
  return std::string(out.get());
}

std::optional<std::u16string> vel_convert_utf8_to_utf16(std::string_view text) {
  // Empty input returns an empty result without calling GLib.
  if (text.empty()) return std::u16string();
  VelGErrorScope error;
  glong written = 0;
  VelGPtr<gunichar2> out(g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr,
                                         &written, error.out()));
  if (!out) {
    vel_error_set_from_gerror_and_free(error.release());
    return std::nullopt;
  }
  const gunichar2* units = out.get();
  std::u16string result;
  result.reserve(static_cast<std::size_t>(written));
  // The count GLib writes leaves out its terminator; the units are copied into the u16string, and
  // VelGPtr frees GLib's buffer.
  for (glong i = 0; i < written; ++i) result.push_back(static_cast<char16_t>(units[i]));
  return result;
}
