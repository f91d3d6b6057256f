// The one-line texts that every window shows for a multilingual text, a
// codeset, a layout and a report in the user's preferred language.
//
// The preferred language is the first of the settings' preferred languages
// that a text has (the exact tag, else a dialect of it), else the text's first
// translation. Null settings mean the first translation.
#pragma once

#include <memory>
#include <string>

#include "core/langstr.h"
#include "core/layout.h"
#include "core/object_file.h"
#include "core/remark.h"
#include "core/settings.h"

// The preferred translation (ISO-8859-1), borrowed from the text and valid
// until it changes; "" for an empty text, never null, so that no caller can
// hand an empty text on as a null string. Test the text itself where "no
// text" means something else than "".
const char* vel_util_get_langstr_string(const VelSettings* settings, const VelLangstr& text);

// The texts below are UTF-8.

// "Name (Author) Version (outdated?)", each part only where it applies.
std::string vel_util_get_codeset_string(const VelSettings* settings, const VelCodeset& codeset);
// "Date  Description  (Signature)", each part only where it applies.
std::string vel_util_get_report_string(const VelSettings* settings, const VelReport& report);
// "Name (Author) Version" of a component; how templates and layouts are shown.
std::string vel_util_get_component_string(const VelSettings* settings, const VelLangstr& name,
                                          const VelLangstr& author, const std::string& version);
// "Name (Author) Version" of a layout.
std::string vel_util_get_layout_string(const VelSettings* settings,
                                       const VelLayoutSummary& summary);
std::string vel_util_get_legacy_layout_string(const VelSettings* settings,
                                              const VelLegacyLayoutSummary& summary);
