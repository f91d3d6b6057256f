/*
 * Keeps a multilingual text as a vector of tag and text pairs, edited so that no tag repeats and
 * at most one translation is untagged. vel_langstr_set_translation is the one place that adds, and
 * set_read_translation and merge both go through it. The comparisons only read the vectors, and
 * every lookup returns the first match in chain order.
 */
#include "core/langstr.h"

#include <algorithm>
#include <utility>

namespace {

// Returns a pointer into the vector, which any later push_back may invalidate. The empty tag finds
// the untagged translation.
VelLangstrTranslation* find_tag(VelLangstr& chain, std::string_view tag) {
  for (VelLangstrTranslation& t : chain.translations)
    if (t.tag == tag) return &t;
  return nullptr;
}

}  // namespace

VelLangstr vel_langstr_clone(const VelLangstr& chain) {
  return chain;
}

void vel_langstr_free(VelLangstr& chain) {
  chain.translations.clear();
  chain.translations.shrink_to_fit();
}

bool vel_langstr_set_translation(VelLangstr& chain, std::string_view tag, std::string_view text) {
  if (VelLangstrTranslation* same_tag = find_tag(chain, tag)) {
    if (same_tag->text == text) return false;
    same_tag->text.assign(text.data(), text.size());
    return true;
  }
  // Worked case: setting ("en", "Hi") on [("", "Hi")] re-tags that entry in place, keeping its
  // position. Setting ("", "Hi") afterwards returns false, since en already says it.
  if (tag.empty()) {
    // An untagged text that some translation already says adds nothing.
    for (const VelLangstrTranslation& t : chain.translations)
      if (t.text == text) return false;
  } else if (VelLangstrTranslation* untagged = find_tag(chain, "");
             untagged != nullptr && untagged->text == text) {
    // The untagged text turns out to be this language's: tag it in place.
    untagged->tag.assign(tag.data(), tag.size());
    // True although no text changed, because the chain itself did.
    return true;
  }
  // Copies first: the views may point into this chain, which may reallocate.
  VelLangstrTranslation added{std::string(tag), std::string(text)};
  chain.translations.push_back(std::move(added));
  return true;
}

bool vel_langstr_set_read_translation(VelLangstr& chain, std::string_view tag,
                                      std::string_view text) {
  bool changed = vel_langstr_set_translation(chain, tag, text);
  auto untagged = std::find_if(chain.translations.begin(), chain.translations.end(),
                               [](const VelLangstrTranslation& t) { return t.tag.empty(); });
  if (untagged == chain.translations.end()) return changed;
  // Example: reading ("en", "Hi") into [("", "Hi"), ("en", "Hello")] replaces the en text, then
  // drops the untagged "Hi", leaving [("en", "Hi")].
  for (const VelLangstrTranslation& t : chain.translations) {
    if (!t.tag.empty() && t.text == untagged->text) {
      chain.translations.erase(untagged);
      return true;
    }
  }
  return changed;
}

const char* vel_langstr_get_string(const VelLangstr& chain, std::string_view tag, bool fallback) {
  for (const VelLangstrTranslation& t : chain.translations)
    if (t.tag == tag) return t.text.c_str();
  // Tags shorter than two characters never take the dialect path. The '-' check keeps "en" from
  // matching a tag such as "eng".
  if (!fallback || tag.size() < 2) return nullptr;
  // "en" finds "en-uk", never the other way round.
  for (const VelLangstrTranslation& t : chain.translations)
    if (t.tag.size() > tag.size() && t.tag.compare(0, tag.size(), tag) == 0 &&
        t.tag[tag.size()] == '-')
      return t.text.c_str();
  return nullptr;
}

bool vel_langstr_remove_lang(VelLangstr& chain, std::string_view tag) {
  auto it = std::find_if(chain.translations.begin(), chain.translations.end(),
                         [tag](const VelLangstrTranslation& t) { return t.tag == tag; });
  if (it == chain.translations.end()) return false;
  // Erases only the first match, which is the only one while the invariant holds. The empty tag
  // removes the untagged translation.
  chain.translations.erase(it);
  return true;
}

bool vel_langstr_is_identical(const VelLangstr& a, const VelLangstr& b) {
  if (a.translations.size() != b.translations.size()) return false;
  // Order counts: [en, de] and [de, en] are not identical.
  for (size_t i = 0; i < a.translations.size(); ++i)
    if (a.translations[i].tag != b.translations[i].tag ||
        a.translations[i].text != b.translations[i].text)
      return false;
  return true;
}

bool vel_langstr_is_subset(const VelLangstr& a, const VelLangstr& b) {
  if (a.translations.empty()) return true;
  if (b.translations.empty()) return false;
  for (const VelLangstrTranslation& x : a.translations) {
    bool found = false;
    for (const VelLangstrTranslation& y : b.translations) {
      // An untagged translation of a is contained when b says the same text under any tag. A
      // tagged one needs the same tag with the same text.
      if (x.tag.empty()) {
        if (y.text == x.text) {
          found = true;
          break;
        }
      } else if (y.tag == x.tag) {
        if (y.text != x.text) return false;
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool vel_langstr_is_mergeable(const VelLangstr& a, const VelLangstr& b) {
  if (a.translations.empty() || b.translations.empty()) return false;
  bool shared = false;
  for (const VelLangstrTranslation& x : a.translations) {
    for (const VelLangstrTranslation& y : b.translations) {
      const bool same_tag = x.tag == y.tag;
      // Only pairs with the same tag, or with one untagged side, are compared. Two differing
      // untagged texts do not block a merge, and neither does a tagged text that differs from an
      // untagged one.
      if (!x.tag.empty() && !y.tag.empty() && !same_tag) continue;
      if (x.text == y.text)
        shared = true;
      else if (same_tag && !x.tag.empty())
        return false;
    }
  }
  return shared;
}

bool vel_langstr_merge(VelLangstr& a, const VelLangstr& b) {
  if (!vel_langstr_is_mergeable(a, b)) return false;
  // b may be a itself; setting its own translations changes nothing, but the
  // walk must not follow a vector that grows.
  const VelLangstr from = b;
  bool changed = false;
  // Example: a [("en", "Hi")] and b [("", "Hi"), ("de", "Hallo")] share "Hi". The untagged Hi adds
  // nothing and de is appended, giving [("en", "Hi"), ("de", "Hallo")]. The |= keeps every set
  // running after the first change.
  for (const VelLangstrTranslation& y : from.translations)
    changed |= vel_langstr_set_translation(a, y.tag, y.text);
  return changed;
}
