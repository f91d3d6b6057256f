// Multilingual texts in the tests of the multilingual widgets.
#pragma once

#include <string>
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

// "[tag:text]" for each translation in order.
inline std::string describe(const VelLangstr& text) {
  std::string out;
  for (const VelLangstrTranslation& t : text.translations) out += "[" + t.tag + ":" + t.text + "]";
  return out;
}

}  // namespace vel_test
