// Small functions many modules share: file length, comparison and MD5 digests,
// base-16 text, formatted writing, a few fixed interface texts, and number
// formatting and strict parsing with fixed messages.
#pragma once

#include <glib.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/langstr.h"
#include "core/seam.h"

inline constexpr size_t VEL_MD5_DIGEST_SIZE = 16;

// Files and digests

// The length in bytes with the position restored; -1 with the errno text.
int64_t vel_util_get_file_length(FILE* file);
bool vel_util_test_if_files_are_identical(const std::string& path1, const std::string& path2);
bool vel_util_get_file_md5sum(const std::string& path, uint8_t digest[VEL_MD5_DIGEST_SIZE]);
// True when the text is the digest as 32 lowercase hexadecimal characters.
bool vel_util_verify_md5sum(const uint8_t digest[VEL_MD5_DIGEST_SIZE], const std::string& text);
// Whether the folder part of the path names the same file-system object as the folder.
bool vel_util_is_file_path_in_folder(const std::string& folder, const std::string& path);
bool vel_util_fprintf(FILE* file, const char* format, ...) G_GNUC_PRINTF(2, 3);
bool vel_util_vfprintf(FILE* file, const char* format, va_list args) G_GNUC_PRINTF(2, 0);
// Frees every element's data with g_free, then the list; null accepted.
void vel_util_free_glist_with_data(GList* list);

// Base 16, lowercase only

std::string vel_util_encode_base16(const void* bytes, size_t n);
void vel_util_encode_base16_byte(uint8_t byte, char out[2]);
char vel_util_encode_base16_nibble(unsigned nibble);
// Nullopt with the error text for an odd length or a bad character.
std::optional<std::vector<uint8_t>> vel_util_decode_base16(const std::string& text);
bool vel_util_decode_base16_byte(const char characters[2], uint8_t* byte);
bool vel_util_decode_base16_nibble(char character, uint8_t* nibble);

// Fixed interface texts (UTF-8)

std::string vel_util_get_pixels_string(int width, int height);
std::string vel_util_get_memory_string(uint64_t bytes);
// Pango markup; the label is escaped.
std::string vel_util_format_input_field_label_markup(const std::string& label, bool required);

// The report-type name of object files from before report types had names.
void vel_util_fill_in_legacy_report_type_name(VelLangstr& name);

// Numbers

// ',' or '.', found once per process.
char vel_util_get_decimal_character_for_locale();
// Tests only: pretend the locale uses `c` (0 looks the locale up again);
// returns the previous setting (0: none yet).
char vel_util_set_decimal_character_for_testing(char c);
using VelUtilDecimalCharacterScope = VelSeamScope<vel_util_set_decimal_character_for_testing>;

std::string vel_util_format_double(double value);
std::string vel_util_format_double_for_locale(double value);
std::string vel_util_format_double_with_unit(double value, const std::string& unit);

// The outs are written only on success.
bool vel_util_parse_double_with_unit(double& value, std::string& rest, const std::string& text);
bool vel_util_parse_double(double& value, const std::string& text);
bool vel_util_parse_double_for_locale(double& value, const std::string& text);
bool vel_util_parse_double_in_range(double& value, const std::string& text, double min, double max);

bool vel_util_parse_int64(int64_t& value, const std::string& text);
bool vel_util_parse_int(int& value, const std::string& text);
bool vel_util_parse_int_in_range(int& value, const std::string& text, int min, int max);
bool vel_util_parse_int64_in_range(int64_t& value, const std::string& text, int64_t min,
                                   int64_t max);

bool vel_util_parse_uint64(uint64_t& value, const std::string& text);
bool vel_util_parse_uint(unsigned& value, const std::string& text);
bool vel_util_parse_uint_in_range(unsigned& value, const std::string& text, unsigned min,
                                  unsigned max);
bool vel_util_parse_uint64_in_range(uint64_t& value, const std::string& text, uint64_t min,
                                    uint64_t max);
