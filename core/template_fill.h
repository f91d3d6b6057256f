// Making an object file and filling it from a template: its codesets, its
// basic-data blocks and its report types.
#pragma once

#include <memory>
#include <string>

#include "core/object_file.h"
#include "core/settings.h"
#include "core/template.h"
#include "core/text_sheet.h"

struct VelWorkspace;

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
