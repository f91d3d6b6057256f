// Bringing the translations of an object file's included codesets into its
// active remark list. The toolkit shows what changed; the object-file reader
// merges silently when it opens old files.
#pragma once

#include <string>
#include <vector>

#include "core/object_file.h"

// The remark codes of one codeset whose active descriptions gained languages.
struct VelCodesetTranslationGain {
  const VelCodeset* codeset = nullptr;  // not owned
  std::vector<std::string> codes;       // ISO-8859-1, in the codeset's order
};

// For every included codeset in order and every remark of it whose code the
// active remark list holds, merges the codeset's description into the first
// active remark with that code (only when the two are mergeable). When gains
// is given it receives, per codeset that added translations in new languages,
// the codes that gained them; codesets that added none are left out. False,
// with the error text set, only when memory runs out; merges made until then
// stay.
bool vel_util_update_active_remark_list_with_codeset_translations(
    VelObjectFile& file, std::vector<VelCodesetTranslationGain>* gains);
