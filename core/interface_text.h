// The one-line texts that every window shows for a multilingual text, a
// codeset, a layout and a report in the user's preferred language; and making
// an object file and filling it from a template.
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
#include "core/template.h"
#include "core/text_sheet.h"

struct VelWorkspace;

// The preferred translation (ISO-8859-1), borrowed from the text and valid
// until it changes; null for an empty text.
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

// A new object file with a copy of the ID (ISO-8859-1) and the settings'
// default mark ID style; null only when memory runs out.
std::unique_ptr<VelObjectFile> vel_util_create_object_file(const std::string& object_id,
                                                           const VelSettings* settings);

// Adds the template's codesets (read from the workspace's codesets folder),
// basic-data blocks and report types, all or nothing: on failure the object
// file is unchanged and the error text names the codeset file that failed.
bool vel_util_apply_template_to_object_file(VelObjectFile& file, const VelTemplate& templ,
                                            const VelWorkspace& workspace);

// Appends a report type with a copy of the name, no report yet, and one
// working report whose text sheet holds clones of the template's segments.
// Null, with the object file unchanged, when memory runs out.
VelReportType* vel_util_add_report_type_from_template(VelObjectFile& file,
                                                      const VelTemplateReportType& type);
// Appends clones of the template report type's segments; false, with the
// text sheet unchanged, when memory runs out.
bool vel_util_add_segments_from_template(VelTextSheet& sheet, const VelTemplateReportType& type);
