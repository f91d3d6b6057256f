/*
 * Strips white space from both ends of a text and turns the white space inside it into plain
 * spaces, for Latin-1 and UTF-8 texts, either in place or into a new string. A per-encoding probe,
 * passed as a template argument, reports how many bytes the white-space character at a position
 * takes. skip_leading uses it to find where the text proper starts, and rewrite uses it to compact
 * the rest in one forward pass and cut off the trailing run. within_original and in_new differ
 * only in where the bytes live, and each exported function just picks a probe and a Strength.
 */
#include "core/strip.h"

#include <glib.h>

#include <cctype>
#include <cstring>

namespace {

// spacify_compactly is the only strength that can write fewer bytes than there are white-space
// characters; the other two write exactly one byte per character.
enum class Strength { detabify, spacify, spacify_compactly };

// Length in bytes of the white-space character at p, or 0 when there is none.
size_t latin1_space_length(const char* p, size_t) {
  // The cast keeps bytes from 0x80 up out of the negative range std::isspace does not accept;
  // which of those bytes count as white space is left to the current C locale.
  return std::isspace(static_cast<unsigned char>(*p)) ? 1 : 0;
}

size_t utf8_space_length(const char* p, size_t remaining) {
  const auto c = static_cast<unsigned char>(*p);
  // Bytes below 0x80, NUL included, are whole characters and need no decoding.
  if (c < 0x80) return g_unichar_isspace(c) ? 1 : 0;
  // Bytes that are no valid character are kept as they are.
  const gunichar u = g_utf8_get_char_validated(p, static_cast<gssize>(remaining));
  // -1 marks an invalid sequence and -2 one cut short by remaining, so a character split at the
  // end of the text is kept as it is and never measured past the end.
  if (u == static_cast<gunichar>(-1) || u == static_cast<gunichar>(-2)) return 0;
  if (!g_unichar_isspace(u)) return 0;
  // The whole encoded length, for example 3 for U+2003 em space, so the caller steps over every
  // byte of the character and writes one byte in its place.
  return static_cast<size_t>(g_utf8_next_char(p) - p);
}

// Returns the number of bytes, not characters, in the leading run; for an all-white-space text
// this equals len.
template <size_t (*space_length)(const char*, size_t)>
size_t skip_leading(const char* text, size_t len) {
  size_t i = 0;
  while (i < len) {
    const size_t n = space_length(text + i, len - i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

// Rewrites text[0, len), which has no leading white space, in one pass; the
// writer never overtakes the reader. Returns the new length.
template <size_t (*space_length)(const char*, size_t)>
size_t rewrite(char* text, size_t len, Strength strength) {
  // w is the write position and end the length up to the last copied non-space byte, so bytes
  // written for a later white-space run lie past end and are cut off by the return.
  size_t w = 0, end = 0;
  bool in_run = false;
  for (size_t r = 0; r < len;) {
    const size_t n = space_length(text + r, len - r);
    if (n == 0) {
      text[w++] = text[r++];
      end = w;
      in_run = false;
      continue;
    }
    // Only a one-byte line feed counts, so under detabify a carriage return or a multi-byte
    // separator still becomes a space.
    const bool line_feed = n == 1 && text[r] == '\n';
    r += n;
    if (strength == Strength::spacify_compactly) {
      // Example: "a \t\nb  " becomes "a b" here, "a  \nb" under detabify and "a   b" under
      // spacify, with the two trailing spaces cut in each case.
      if (!in_run) text[w++] = ' ';
    } else {
      text[w++] = strength == Strength::detabify && line_feed ? '\n' : ' ';
    }
    in_run = true;
  }
  // The final run of white space, line feeds included, is dropped.
  return end;
}

template <size_t (*space_length)(const char*, size_t)>
char* within_original(char* text, Strength strength) {
  if (text == nullptr) return nullptr;
  const size_t len = std::strlen(text);
  char* start = text + skip_leading<space_length>(text, len);
  // For an all-white-space text start already sits on the old NUL and rewrite returns 0, so the
  // result is an empty string at that position.
  start[rewrite<space_length>(start, len - static_cast<size_t>(start - text), strength)] = '\0';
  return start;
}

template <size_t (*space_length)(const char*, size_t)>
std::string in_new(std::string_view text, Strength strength) {
  // The leading run is dropped on the view, so only the rest is copied and rewritten; the resize
  // then trims the copy to the length rewrite returns.
  text.remove_prefix(skip_leading<space_length>(text.data(), text.size()));
  std::string result(text);
  result.resize(rewrite<space_length>(result.data(), result.size(), strength));
  return result;
}

}  // namespace

// Each exported function only chooses the encoding probe and the strength; the shared templates do
// all the work.
char* vel_strip_surrounding_and_detabify_within_original_for_latin1(char* text) {
  return within_original<latin1_space_length>(text, Strength::detabify);
}
std::string vel_strip_surrounding_and_detabify_in_new_for_latin1(std::string_view text) {
  return in_new<latin1_space_length>(text, Strength::detabify);
}
char* vel_strip_surrounding_and_detabify_within_original_for_utf8(char* text) {
  return within_original<utf8_space_length>(text, Strength::detabify);
}
std::string vel_strip_surrounding_and_detabify_in_new_for_utf8(std::string_view text) {
  return in_new<utf8_space_length>(text, Strength::detabify);
}

char* vel_strip_surrounding_and_spacify_within_original_for_latin1(char* text) {
  return within_original<latin1_space_length>(text, Strength::spacify);
}
std::string vel_strip_surrounding_and_spacify_in_new_for_latin1(std::string_view text) {
  return in_new<latin1_space_length>(text, Strength::spacify);
}
char* vel_strip_surrounding_and_spacify_within_original_for_utf8(char* text) {
  return within_original<utf8_space_length>(text, Strength::spacify);
}
std::string vel_strip_surrounding_and_spacify_in_new_for_utf8(std::string_view text) {
  return in_new<utf8_space_length>(text, Strength::spacify);
}

char* vel_strip_surrounding_and_spacify_compactly_within_original_for_latin1(char* text) {
  return within_original<latin1_space_length>(text, Strength::spacify_compactly);
}
std::string vel_strip_surrounding_and_spacify_compactly_in_new_for_latin1(std::string_view text) {
  return in_new<latin1_space_length>(text, Strength::spacify_compactly);
}
char* vel_strip_surrounding_and_spacify_compactly_within_original_for_utf8(char* text) {
  return within_original<utf8_space_length>(text, Strength::spacify_compactly);
}
std::string vel_strip_surrounding_and_spacify_compactly_in_new_for_utf8(std::string_view text) {
  return in_new<utf8_space_length>(text, Strength::spacify_compactly);
}

// Forwards to the Latin-1 form, so which bytes count as white space still depends on the locale.
char* vel_strip_surrounding_and_spacify_compactly_within_original_for_ascii(char* text) {
  return vel_strip_surrounding_and_spacify_compactly_within_original_for_latin1(text);
}
