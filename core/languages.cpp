/*
 * Holds the supported languages as a constant table addressed by index and by tag, plus a second
 * table from tags to spell-checking dictionary names. The index accessors go through row_at, which
 * turns an out-of-range index into null, and tag lookups are linear, exact scans. A language is
 * shown as "Name [tag]" by format_language_string and read back by get_tag_from_language_string,
 * which accepts only tags the table holds.
 */
#include "core/languages.h"

#include <array>

#include "core/error.h"

namespace {

struct Language {
  const char* tag;
  const char* name;
  // Where set, the tag of another row of the same table (en gives en-uk); null in most rows.
  const char* default_dialect_tag;
};

// The order is part of the file formats' language lists: never reorder.
constexpr std::array<Language, 71> kLanguages = {{
    {"af", "Afrikaans", nullptr},
    {"sq", "Albanian", nullptr},
    {"eu", "Basque", nullptr},
    {"ca", "Catalan", nullptr},
    {"da", "Danish", nullptr},
    {"nl", "Dutch", nullptr},
    {"nl-be", "Dutch/Belgium", nullptr},
    {"en", "English", "en-uk"},
    {"en-au", "English/Australia", nullptr},
    {"en-bz", "English/Belize", nullptr},
    {"en-ca", "English/Canada", nullptr},
    {"en-ie", "English/Ireland", nullptr},
    {"en-jm", "English/Jamaica", nullptr},
    {"en-nz", "English/New Zeeland", nullptr},
    {"en-ph", "English/Philippines", nullptr},
    {"en-za", "English/South Africa", nullptr},
    {"en-tt", "English/Trinidad", nullptr},
    {"en-uk", "English/United Kingdom", nullptr},
    {"en-us", "English/United States", nullptr},
    {"en-zw", "English/Zimbabwe", nullptr},
    {"fo", "Faroese", nullptr},
    {"fi", "Finnish", nullptr},
    {"fr", "French", "fr-fr"},
    {"fr-be", "French/Belgium", nullptr},
    {"fr-ca", "French/Canada", nullptr},
    {"fr-fr", "French/France", nullptr},
    {"fr-lu", "French/Luxembourg", nullptr},
    {"fr-mc", "French/Monaco", nullptr},
    {"fr-ch", "French/Switzerland", nullptr},
    {"de", "German", "de-de"},
    {"de-at", "German/Austria", nullptr},
    {"de-de", "German/Germany", nullptr},
    {"de-li", "German/Liechtenstein", nullptr},
    {"de-lu", "German/Luxembourg", nullptr},
    {"de-ch", "German/Switzerland", nullptr},
    {"is", "Icelandic", nullptr},
    {"ga", "Irish", nullptr},
    {"it", "Italian", nullptr},
    {"it-ch", "Italian/Switzerland", nullptr},
    {"no", "Norwegian", nullptr},
    {"nb", "Norwegian Bokm\xc3\xa5l", nullptr},
    {"nn", "Norwegian Nynorsk", nullptr},
    {"pt", "Portuguese", nullptr},
    {"pt-br", "Portuguese/Brazil", nullptr},
    {"rm", "Rhaeto-Romance", nullptr},
    {"gd", "Scots Gaelic", nullptr},
    {"es", "Spanish", "es-es"},
    {"es-ar", "Spanish/Argentina", nullptr},
    {"es-bo", "Spanish/Bolivia", nullptr},
    {"es-cl", "Spanish/Chile", nullptr},
    {"es-co", "Spanish/Colombia", nullptr},
    {"es-cr", "Spanish/Costa Rica", nullptr},
    {"es-cu", "Spanish/Cuba", nullptr},
    {"es-do", "Spanish/Dominican Republic", nullptr},
    {"es-ec", "Spanish/Ecuador", nullptr},
    {"es-sv", "Spanish/El Salvador", nullptr},
    {"es-gt", "Spanish/Guatemala", nullptr},
    {"es-hn", "Spanish/Honduras", nullptr},
    {"es-mx", "Spanish/Mexico", nullptr},
    {"es-ni", "Spanish/Nicaragua", nullptr},
    {"es-pa", "Spanish/Panama", nullptr},
    {"es-py", "Spanish/Paraguay", nullptr},
    {"es-pe", "Spanish/Peru", nullptr},
    {"es-pr", "Spanish/Puerto Rico", nullptr},
    {"es-es", "Spanish/Spain", nullptr},
    {"es-us", "Spanish/United States", nullptr},
    {"es-uy", "Spanish/Uruguay", nullptr},
    {"es-ve", "Spanish/Venezuela", nullptr},
    {"sw", "Swahili", nullptr},
    {"sv", "Swedish", nullptr},
    {"sv-fi", "Swedish/Finland", nullptr},
}};

struct Dictionary {
  const char* tag;
  // Several tags may share one name: every Spanish dialect listed maps to es_ES, and fr-fr maps to
  // fr.
  const char* name;
};

// Plain "en", "de", "fr" and "es" have no dictionary on purpose: the spelling
// of a language without its country is not one dictionary.
constexpr std::array<Dictionary, 39> kDictionaries = {{
    {"af", "af_ZA"},    {"ca", "ca"},       {"da", "da_DK"},    {"de-de", "de_DE"},
    {"en-au", "en_AU"}, {"en-ca", "en_CA"}, {"en-uk", "en_GB"}, {"en-us", "en_US"},
    {"en-za", "en_ZA"}, {"es-ar", "es_ES"}, {"es-bo", "es_ES"}, {"es-cl", "es_ES"},
    {"es-co", "es_ES"}, {"es-cr", "es_ES"}, {"es-cu", "es_ES"}, {"es-do", "es_ES"},
    {"es-ec", "es_ES"}, {"es-es", "es_ES"}, {"es-gt", "es_ES"}, {"es-hn", "es_ES"},
    {"es-mx", "es_ES"}, {"es-ni", "es_ES"}, {"es-pa", "es_ES"}, {"es-pe", "es_ES"},
    {"es-pr", "es_ES"}, {"es-py", "es_ES"}, {"es-sv", "es_ES"}, {"es-us", "es_ES"},
    {"es-uy", "es_ES"}, {"es-ve", "es_ES"}, {"fo", "fo"},       {"fr-fr", "fr"},
    {"is", "is"},       {"nl", "nl_NL"},    {"pt", "pt_PT"},    {"pt-br", "pt_BR"},
    {"sv", "sv_SE"},    {"sv-fi", "sv_FI"}, {"sw", "sw_TZ"},
}};

// A static literal, so the pointer returned for an unknown tag stays valid for the whole run.
constexpr const char* kUnknownLanguage = "Unknown language";

// True for the empty text; any byte of 0x80 or above fails.
bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Callers pass valid indices; a stray one gives null rather than a wild read.
const Language* row_at(int index) {
  // The negative test comes first so that the cast to size_t never turns -1 into a huge value.
  if (index < 0 || static_cast<size_t>(index) >= kLanguages.size()) return nullptr;
  return &kLanguages[static_cast<size_t>(index)];
}

}  // namespace

int vel_supported_languages_get_count() {
  // 71, the table's fixed size.
  return static_cast<int>(kLanguages.size());
}

const char* vel_supported_languages_get_tag(int index) {
  const Language* row = row_at(index);
  return row != nullptr ? row->tag : nullptr;
}

const char* vel_supported_languages_get_name(int index) {
  const Language* row = row_at(index);
  return row != nullptr ? row->name : nullptr;
}

const char* vel_supported_languages_get_default_dialect_tag(int index) {
  const Language* row = row_at(index);
  return row != nullptr ? row->default_dialect_tag : nullptr;
}

int vel_supported_languages_get_index_for_tag(std::string_view tag) {
  for (size_t i = 0; i < kLanguages.size(); ++i) {
    // Length counts, so "en" does not match "en-us"; the first match in table order wins.
    if (tag == kLanguages[i].tag) return static_cast<int>(i);
  }
  return -1;
}

const char* vel_supported_languages_get_name_for_tag(std::string_view tag) {
  int index = vel_supported_languages_get_index_for_tag(tag);
  return index < 0 ? kUnknownLanguage : kLanguages[static_cast<size_t>(index)].name;
}

std::string vel_supported_languages_format_language_string(std::string_view tag) {
  // No row has the empty tag, so without this line the result would read "Unknown language []".
  if (tag.empty()) return "Undefined";
  // Example: "en-us" gives "English/United States [en-us]". An unsupported "xx" gives "Unknown
  // language [xx]", which the reverse function refuses.
  std::string text = vel_supported_languages_get_name_for_tag(tag);
  text += " [";
  text += tag;
  text += "]";
  return text;
}

std::optional<std::string> vel_supported_languages_get_tag_from_language_string(
    std::string_view text) {
  size_t open = text.find('[');
  if (open == std::string_view::npos) return std::string();
  // The bracket must close the text: "[" at the very end leaves no room for it.
  if (text.size() < open + 2 || text.back() != ']') {
    vel_error_set_unknown();
    return std::nullopt;
  }
  // Example: "English/United States [en-us]" has its '[' at 22 and is 29 characters long, so the
  // tag is the 5 characters from 23, "en-us".
  std::string_view tag = text.substr(open + 1, text.size() - open - 2);
  // Empty brackets "[]" arrive here with an empty tag and fail, because no row has it. Non-ASCII
  // bytes fail before the table is searched.
  if (!is_ascii(tag) || vel_supported_languages_get_index_for_tag(tag) < 0) {
    vel_error_set_unknown();
    return std::nullopt;
  }
  return std::string(tag);
}

const char* vel_spellcheck_get_dict_name_for_langtag(std::string_view tag) {
  // Exact tag only: fr-ca or en-ie find nothing, and no dialect falls back to a parent's
  // dictionary.
  for (const Dictionary& d : kDictionaries) {
    if (tag == d.tag) return d.name;
  }
  return nullptr;
}
