// Text encodings. Every function names the encoding it handles: `latin1` texts
// are ISO-8859-1 bytes (the model), `utf8` texts are what GTK, GLib and most XML
// see, `utf16` texts are zero-terminated 16-bit code units, `ascii` means bytes
// below 0x80. Owned results are std::string (std::u16string for UTF-16).
#pragma once

#include <glib.h>

#include <cstdarg>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Assertions: each returns its argument when it passes, else sets the error text
// and returns null.

// Passes when every byte is below 0x80.
const char* vel_ascii_assert_in_latin1(const char* text);
const char* vel_ascii_assert_in_utf8(const char* text);
const std::string* vel_ascii_assert_in_latin1(const std::string& text);
const std::string* vel_ascii_assert_in_utf8(const std::string& text);

// Passes when the text exists and is not empty.
const char* vel_latin1_assert_nonempty(const char* text);
const char* vel_utf8_assert_nonempty(const char* text);
const std::string* vel_latin1_assert_nonempty(const std::string& text);
const std::string* vel_utf8_assert_nonempty(const std::string& text);

// As above, and a failing text is freed: g_free for a GLib text, dropped for an
// owned one.
char* vel_latin1_assert_nonempty_or_free(char* text);
char* vel_utf8_assert_nonempty_or_free(char* text);
std::optional<std::string> vel_latin1_assert_nonempty_or_free(std::optional<std::string> text);
std::optional<std::string> vel_utf8_assert_nonempty_or_free(std::optional<std::string> text);

// Builders. A growable text is a std::string; the names only say which encoding
// it holds.
std::string vel_latin1_string_new(std::string_view init = {});
std::string vel_utf8_string_new(std::string_view init = {});
std::string& vel_latin1_string_append(std::string& string, std::string_view text);
std::string& vel_utf8_string_append(std::string& string, std::string_view text);
std::string& vel_latin1_string_append_printf(std::string& string, const char* format, ...)
    G_GNUC_PRINTF(2, 3);
std::string& vel_utf8_string_append_printf(std::string& string, const char* format, ...)
    G_GNUC_PRINTF(2, 3);
std::string& vel_latin1_string_append_vprintf(std::string& string, const char* format, va_list args)
    G_GNUC_PRINTF(2, 0);
std::string& vel_utf8_string_append_vprintf(std::string& string, const char* format, va_list args)
    G_GNUC_PRINTF(2, 0);
// One raw byte, which may be part of a multi-byte character.
std::string& vel_utf8_string_append_byte(std::string& string, char byte);

// For texts that GLib hands over: a GString (returns its buffer when
// free_segment is false, as g_string_free does) and a string vector. Both accept
// null.
char* vel_latin1_string_free(GString* string, bool free_segment);
char* vel_utf8_string_free(GString* string, bool free_segment);
void vel_latin1_strfreev(char** strings);
void vel_utf8_strfreev(char** strings);

// Joins the first count entries in order, skipping null entries.
std::string vel_utf8_cat_(const char* const* texts, std::size_t count);
bool vel_utf8_has_suffix_case_insensitive_ascii(std::string_view text, std::string_view suffix);
// Every character is Unicode white space; the empty text counts. Invalid UTF-8
// is not white space.
bool vel_utf8_is_all_whitespace(std::string_view text);

// Replaces every byte from by to, in place; returns the text.
char* vel_char_replace_char(char* text, char from, char to);
std::string& vel_char_replace_char(std::string& text, char from, char to);
// Every occurrence of find replaced by replacement. An empty find changes nothing.
std::string vel_char_strdup_replace(std::string_view text, std::string_view find,
                                    std::string_view replacement);
// The same for a GLib text, which is freed (null gives an empty result).
std::string vel_char_strdup_replace_and_free(char* text, std::string_view find,
                                             std::string_view replacement);

std::size_t vel_utf16_strlen(const char16_t* text);
// Copies the zero unit too; the destination must hold vel_utf16_strlen(source) + 1
// units. Returns the destination.
char16_t* vel_utf16_strcpy(char16_t* destination, const char16_t* source);
char16_t* vel_utf16_replace_code_unit(char16_t* text, char16_t from, char16_t to);

// Conversions.

// Fails with "Character incompatible with ISO-8859-1 found where not allowed."
// for a character beyond U+00FF or invalid UTF-8.
std::optional<std::string> vel_convert_utf8_to_latin1(std::string_view text);
// Whether the one UTF-8 character at the pointer has a Latin-1 form; no error text.
bool vel_convert_test_utf8_char_for_latin1(const char* character);
std::string vel_convert_latin1_to_utf8(std::string_view text);
// The same for a C string; null converts as "" (a std::string_view made from
// null would read through it).
std::string vel_convert_latin1_to_utf8(const char* text);
// The buffer must hold twice the text's length plus one; returns the buffer.
char* vel_convert_latin1_to_utf8_buf(const char* text, char* buffer);
// Failures take their error text from GLib.
std::optional<std::string> vel_convert_utf16_to_utf8(const char16_t* text);
std::optional<std::u16string> vel_convert_utf8_to_utf16(std::string_view text);
