// The fixed table of supported languages and dialects that multilingual texts
// are tagged with, how a language is shown in lists and read back, and the
// spell-checking dictionary of a tag.
#pragma once

#include <optional>
#include <string>
#include <string_view>

int vel_supported_languages_get_count();
// Names are UTF-8; the dialect tag may be null, and so is any column of an
// index outside the table.
const char* vel_supported_languages_get_tag(int index);
const char* vel_supported_languages_get_name(int index);
const char* vel_supported_languages_get_default_dialect_tag(int index);
// Exact comparison: "EN" is not "en". -1 when the tag is not supported.
int vel_supported_languages_get_index_for_tag(std::string_view tag);
// "Unknown language" for a tag not in the table.
const char* vel_supported_languages_get_name_for_tag(std::string_view tag);
// "Name [tag]" as lists show it; "Undefined" for the empty tag.
std::string vel_supported_languages_format_language_string(std::string_view tag);
// The tag inside "Name [tag]"; empty when the text holds no "[" (the
// "Undefined" entry); nullopt with the error text when it names no supported
// language.
std::optional<std::string> vel_supported_languages_get_tag_from_language_string(
    std::string_view text);

// The spelling library's dictionary name for a tag, or null.
const char* vel_spellcheck_get_dict_name_for_langtag(std::string_view tag);
