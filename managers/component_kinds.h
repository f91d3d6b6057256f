// The four kinds of workspace components, one per manager: what the
// components window is given for each, and the text each shows for a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/file_types.h"
#include "core/settings.h"

struct VelManagerRecord;

// The text of a component file (UTF-8 path) in the preferred language of the
// settings (may be null), or none when the file cannot be read as one.
using VelComponentKindTextFunction = std::optional<std::string> (*)(const VelSettings* settings,
                                                                    const std::string& path);

// Opens the kind's editor on the file (UTF-8 path; a new component where no
// file exists) and returns when it closes.
using VelComponentKindEditFunction = void (*)(VelManagerRecord& record, const std::string& path);
// Whether the file may be opened in the kind's editor.
using VelComponentKindIsEditableFunction = bool (*)(const std::string& path);

struct VelComponentKind {
  const char* kind;         // "templates", as the test tool names it
  const char* title;        // "Velmoranth Templates Manager 3.2.3"
  const char* folder_name;  // inside the workspace folder
  VelFileType file_type;
  bool shipped_components;
  VelComponentKindTextFunction text;
  VelComponentKindEditFunction edit;               // null: the kind is not edited
  VelComponentKindIsEditableFunction is_editable;  // null: every listed file is
};

// The kind of that name ("templates", "layouts", "codesets", "fonts"), or null.
const VelComponentKind* vel_component_kind_find(std::string_view kind);

// The text functions of the table.
std::optional<std::string> vel_component_kind_template_text(const VelSettings* settings,
                                                            const std::string& path);
std::optional<std::string> vel_component_kind_layout_text(const VelSettings* settings,
                                                          const std::string& path);
std::optional<std::string> vel_component_kind_codeset_text(const VelSettings* settings,
                                                           const std::string& path);
// The font's full name (the settings are not used). None with the reason in
// the error text for a file that is not a regular file (it is never handed to
// fontconfig), and with an empty error text for one fontconfig finds no name in.
std::optional<std::string> vel_component_kind_font_text(const VelSettings* settings,
                                                        const std::string& path);
