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

// The longest FAT-safe name an object ID may take. Every name the suite makes
// from it must fit the 255 bytes a file name has: the longest is the archive's
// backup of the object file, the name with ".velmoranth.bak" added.
inline constexpr std::size_t VEL_OBJECT_ID_FAT_SAFE_NAME_MAX = 255 - 15;

// True when every file name made from the ID fits; else false with the error
// text, which says how long the ID's file name is and what fits. Checked
// wherever an object file gets its name from an ID (a new object file, a
// changed object ID, an import), so that no file is made that could be
// checked in once and never again.
bool vel_object_id_check_file_name_length(std::string_view id);
