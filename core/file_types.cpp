/*
 * Maps file-type numbers to display names, media types and extension patterns through one static
 * table that is searched row by row. Each extension getter derives its result from a wildcard
 * pattern by skipping leading characters. An unknown number yields "Unknown" as its name and
 * "*.unknown" as its default pattern, and null from the other getters. Parsing goes the other way:
 * it looks a media type up and sets the error text when nothing matches.
 */
#include "core/file_types.h"

#include <cstring>

#include "core/error.h"

namespace {

// A null text means the type has none of that kind.
struct FileTypeRow {
  VelFileType type;
  const char* name;
  const char* media_type;
  const char* default_pattern;
  const char* alternative_pattern;
};

// Numbers 3 and 5 are retired; rows are looked up by number, not position.
constexpr FileTypeRow formats[] = {
    {0, "Remark codeset", nullptr, "*.codeset", nullptr},
    {1, "CSV", "text/csv", "*.csv", nullptr},
    {2, "Velmoranth object", nullptr, "*.velmoranth", nullptr},
    {4, "JPEG", "image/jpeg", "*.jpg", "*.jpeg"},
    {6, "Layout", nullptr, "*.layout", nullptr},
    {7, "Lock", nullptr, "*.lock", nullptr},
    {8, "MS Word", "application/msword", "*.doc", nullptr},
    {9, "OpenDocument text", "application/vnd.oasis.opendocument.text", "*.odt", nullptr},
    {10, "PDF", "application/pdf", "*.pdf", nullptr},
    {11, "PNG", "image/png", "*.png", nullptr},
    {12, "SVG", "image/svg+xml", "*.svg", nullptr},
    {13, "Template", nullptr, "*.template", nullptr},
    {14, "TIFF", "image/tiff", "*.tif", "*.tiff"},
    {15, "TrueType", "application/x-font-ttf", "*.ttf", nullptr},
    {16, "XML", "text/xml", "*.xml", nullptr},
};

// Matches on the row's own type field, so a number with no row, such as 3 or 17, gives null.
const FileTypeRow* find_row(VelFileType type) {
  for (const FileTypeRow& row : formats) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

// Patterns are "*.ext": skipping one character leaves ".ext", two leave "ext".
const char* skip(const char* pattern, size_t n) {
  // Null passes through, so the with-period and bare getters also give null where the pattern is
  // null.
  return pattern != nullptr ? pattern + n : nullptr;
}

}  // namespace

const char* vel_file_type_get_name(VelFileType type) {
  const FileTypeRow* row = find_row(type);
  return row != nullptr ? row->name : "Unknown";
}

const char* vel_file_type_get_media_type(VelFileType type) {
  const FileTypeRow* row = find_row(type);
  return row != nullptr ? row->media_type : nullptr;
}

const char* vel_file_type_get_default_file_name_extension_wildcard_pattern(VelFileType type) {
  const FileTypeRow* row = find_row(type);
  // With this fallback the derived default getters still give ".unknown" and "unknown"; for JPEG
  // they give "*.jpg", ".jpg" and "jpg".
  return row != nullptr ? row->default_pattern : "*.unknown";
}

const char* vel_file_type_get_default_file_name_extension_with_period(VelFileType type) {
  return skip(vel_file_type_get_default_file_name_extension_wildcard_pattern(type), 1);
}

const char* vel_file_type_get_default_file_name_extension(VelFileType type) {
  return skip(vel_file_type_get_default_file_name_extension_wildcard_pattern(type), 2);
}

const char* vel_file_type_get_alternative_file_name_extension_wildcard_pattern(VelFileType type) {
  const FileTypeRow* row = find_row(type);
  // Only the JPEG and TIFF rows carry an alternative, "*.jpeg" and "*.tiff".
  return row != nullptr ? row->alternative_pattern : nullptr;
}

const char* vel_file_type_get_alternative_file_name_extension_with_period(VelFileType type) {
  return skip(vel_file_type_get_alternative_file_name_extension_wildcard_pattern(type), 1);
}

const char* vel_file_type_get_alternative_file_name_extension(VelFileType type) {
  return skip(vel_file_type_get_alternative_file_name_extension_wildcard_pattern(type), 2);
}

// The first matching row wins. Rows without a media type are skipped, so those types cannot be
// parsed. On failure, type is left unchanged.
bool vel_file_type_parse_media_type(VelFileType& type, const std::string& text) {
  for (const FileTypeRow& row : formats) {
    if (row.media_type != nullptr && text == row.media_type) {
      type = row.type;
      return true;
    }
  }
  vel_error_set("Unknown media type.");
  return false;
}
