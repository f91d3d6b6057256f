// Multilingual texts: one translation per language tag, in the order the
// translations were first added. That order is the order of files and display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One translation. The empty tag marks the untagged translation.
struct VelLangstrTranslation {
  std::string tag;   // ASCII language tag such as "en" or "en-uk"
  std::string text;  // ISO-8859-1
};

// The empty multilingual text has no translations. Invariants kept by
// vel_langstr_set_translation: no tag twice, at most one untagged translation.
struct VelLangstr {
  std::vector<VelLangstrTranslation> translations;
};

VelLangstr vel_langstr_clone(const VelLangstr& chain);
// Drops every translation.
void vel_langstr_free(VelLangstr& chain);

// Adds or replaces the translation for a tag; true when the text changed.
bool vel_langstr_set_translation(VelLangstr& chain, std::string_view tag, std::string_view text);
// The same for a translation read from a file, where a tag may come twice.
// Replacing a tagged text can leave the untagged translation saying the same,
// a state adding never makes and the saved form would lose; that untagged
// duplicate goes, so a text reads as its own saved form does.
bool vel_langstr_set_read_translation(VelLangstr& chain, std::string_view tag,
                                      std::string_view text);
// The text for the tag, or null. With fallback, a tag of two or more
// characters also finds the first "tag-..." translation. The pointer is valid
// until the chain changes.
const char* vel_langstr_get_string(const VelLangstr& chain, std::string_view tag, bool fallback);
// Removes the translation with exactly this tag; false when there is none.
bool vel_langstr_remove_lang(VelLangstr& chain, std::string_view tag);

// Same translations in the same order.
bool vel_langstr_is_identical(const VelLangstr& a, const VelLangstr& b);
// Every translation of a is contained in b.
bool vel_langstr_is_subset(const VelLangstr& a, const VelLangstr& b);
// a and b share a text and never disagree under one tag.
bool vel_langstr_is_mergeable(const VelLangstr& a, const VelLangstr& b);
// Sets every translation of b into a when the two are mergeable; true when a changed.
bool vel_langstr_merge(VelLangstr& a, const VelLangstr& b);
