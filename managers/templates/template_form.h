// What "Save template" reads from the editing window, and how it becomes the
// template: checked in the window's order, the report types brought into
// page order and the codeset file names taken from one comma-separated text.
// No GTK here, so the rules are tested without a display.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/langstr.h"
#include "core/template.h"

namespace templates_manager {

struct TemplateForm {
  VelLangstr name;
  VelLangstr author;
  // Stripped and spacified ISO-8859-1; none when the entry could not be read.
  std::optional<std::string> version;
  // The report types of the notebook's pages 1 and later, in page order.
  std::vector<VelTemplateReportType*> page_order;
  // The codesets entry as typed, ISO-8859-1.
  std::string codesets_text;
};

// The pieces between the commas, stripped of surrounding white space; empty
// pieces are dropped.
std::vector<std::string> split_codeset_file_names(const std::string& text);

// Stores the form in the template. False with the error text at the first
// failure, in this order: "The template must have a name.", "An unknown
// program error has occured." (no version), "The template must have at least
// one report type.", "Invalid codeset file name: %s" (a piece that is not a
// plain entry name of the codesets folder, which the template reader would
// refuse). What was stored before a failure stays stored.
bool apply_template_form(VelTemplate& templ, TemplateForm& form);

}  // namespace templates_manager
