// Multilingual texts in the tests: built node by node or as the program sets
// them, and read back.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/langstr.h"

namespace vel_test {

// Built node by node, so that a case may hold what set_translation would merge.
inline VelLangstr text_of(std::vector<VelLangstrTranslation> translations) {
  VelLangstr text;
  text.translations = std::move(translations);
  return text;
}

// One translation without a language tag, as old files hold them.
inline VelLangstr untagged(std::string_view text) {
  return text_of({{"", std::string(text)}});
}

// Each (tag, text) set in order as the program sets a translation.
inline VelLangstr translated(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  VelLangstr text;
  for (const auto& [tag, value] : pairs) vel_langstr_set_translation(text, tag, value);
  return text;
}

// A text in English only.
inline VelLangstr en(std::string_view text) {
  VelLangstr l;
  vel_langstr_set_translation(l, "en", text);
  return l;
}

// The first translation's text; empty for none.
inline std::string english(const VelLangstr& text) {
  return text.translations.empty() ? "" : text.translations[0].text;
}

// The English translation's text exactly; empty for none.
inline std::string en_of(const VelLangstr& text) {
  const char* value = vel_langstr_get_string(text, "en", false);
  return value != nullptr ? value : "";
}

// "[tag:text]" for each translation in order.
inline std::string describe(const VelLangstr& text) {
  std::string out;
  for (const VelLangstrTranslation& t : text.translations) out += "[" + t.tag + ":" + t.text + "]";
  return out;
}

}  // namespace vel_test
