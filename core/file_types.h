// The file types the suite knows: names, extensions and media types for the
// file dialogs, folder scans, path builders and the printout painter.
#pragma once

#include <string>

// An index into the file-type table; any other value is an unknown type.
using VelFileType = int;

enum : VelFileType {
  VEL_FILE_TYPE_CODESET = 0,
  VEL_FILE_TYPE_CSV = 1,
  VEL_FILE_TYPE_OBJECT = 2,
  VEL_FILE_TYPE_JPEG = 4,
  VEL_FILE_TYPE_LAYOUT = 6,
  VEL_FILE_TYPE_LOCK = 7,
  VEL_FILE_TYPE_MS_WORD = 8,
  VEL_FILE_TYPE_ODT = 9,
  VEL_FILE_TYPE_PDF = 10,
  VEL_FILE_TYPE_PNG = 11,
  VEL_FILE_TYPE_SVG = 12,
  VEL_FILE_TYPE_TEMPLATE = 13,
  VEL_FILE_TYPE_TIFF = 14,
  VEL_FILE_TYPE_TRUETYPE = 15,
  VEL_FILE_TYPE_XML = 16,
};

// Texts of the table are static; null stands for "none".
const char* vel_file_type_get_name(VelFileType type);
const char* vel_file_type_get_media_type(VelFileType type);
const char* vel_file_type_get_default_file_name_extension_wildcard_pattern(VelFileType type);
const char* vel_file_type_get_default_file_name_extension_with_period(VelFileType type);
const char* vel_file_type_get_default_file_name_extension(VelFileType type);
const char* vel_file_type_get_alternative_file_name_extension_wildcard_pattern(VelFileType type);
const char* vel_file_type_get_alternative_file_name_extension_with_period(VelFileType type);
const char* vel_file_type_get_alternative_file_name_extension(VelFileType type);

// Exact, case-sensitive match against the table's media types.
bool vel_file_type_parse_media_type(VelFileType& type, const std::string& text);
