/*
 * Merges each codeset remark's description into the active remark with the same code. On request,
 * it also lists per codeset the codes whose description gained a language. Active remarks are
 * indexed once by code; each codeset's remarks then merge in order.
 */
#include "core/remark_translation_merge.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/error.h"

namespace {

// True when after holds a translation with a non-empty tag that is absent from before; an untagged
// translation never counts as a new language.
bool has_new_tag(const VelLangstr& after, const std::unordered_set<std::string>& before) {
  for (const VelLangstrTranslation& t : after.translations) {
    if (!t.tag.empty() && before.count(t.tag) == 0) return true;
  }
  return false;
}

}  // namespace

bool vel_util_update_active_remark_list_with_codeset_translations(
    VelObjectFile& file, std::vector<VelCodesetTranslationGain>* gains) {
  return vel_error_guard([&] {
    // The first remark of each code, as vel_remark_list_get_remark_for_code
    // finds it; merging changes descriptions only, so the index stays valid.
    std::unordered_map<std::string_view, VelRemark*> active;
    for (VelRemark* remark : file.active_remark_list) active.emplace(remark->code, remark);
    if (active.empty()) return true;

    std::unordered_set<std::string> tags;
    for (const VelCodeset* codeset : file.codesets) {
      VelCodesetTranslationGain gain;
      gain.codeset = codeset;
      for (const VelRemark* remark : codeset->remarks) {
        auto found = active.find(remark->code);
        if (found == active.end()) continue;
        VelLangstr& description = found->second->description;
        if (gains != nullptr) {
          // Tags are snapshotted before the merge so has_new_tag can tell an added language from
          // changed text; this is skipped when no caller asks for gains.
          tags.clear();
          for (const VelLangstrTranslation& t : description.translations) tags.insert(t.tag);
        }
        if (vel_langstr_merge(description, remark->description) && gains != nullptr &&
            has_new_tag(description, tags)) {
          gain.codes.push_back(remark->code);
        }
      }
      if (gains != nullptr && !gain.codes.empty()) gains->push_back(std::move(gain));
    }
    return true;
  });
}
