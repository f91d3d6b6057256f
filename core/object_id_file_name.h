// The two ways an object ID (Latin-1) becomes a file name: the reversible
// FAT-safe name that object files are stored under, and the readable NTFS-safe
// name that is only suggested to the user.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Pure ASCII: kept characters as they are, every other byte as a backquote and
// two lowercase hexadecimal digits. The ID ends at its first NUL byte. Null for
// a null ID.
std::optional<std::string> vel_convert_object_id_to_fat_safe_file_name_format(const char* id);
std::string vel_convert_object_id_to_fat_safe_file_name_format(std::string_view id);

// Decodes the first length bytes of the name (or up to its NUL). Null, without
// error text, for any name the encoder would not produce.
std::optional<std::string> vel_convert_fat_safe_file_name_format_to_object_id(const char* name,
                                                                              std::size_t length);

// UTF-8; runs of unsuitable bytes become one hyphen. Null for a null ID.
std::optional<std::string> vel_convert_object_id_to_ntfs_safe_file_name_format(const char* id);
std::string vel_convert_object_id_to_ntfs_safe_file_name_format(std::string_view id);
