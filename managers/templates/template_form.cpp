/*
 * Turns the editing window's form into template contents: split_codeset_file_names cuts the
 * comma-separated codesets text into names, and apply_template_form checks and stores the name,
 * author, version, report type order and codesets in that order, stopping at the first failure.
 */
#include "managers/templates/template_form.h"

#include "core/codeset_file.h"
#include "core/encoding.h"
#include "core/error.h"

namespace templates_manager {

std::vector<std::string> split_codeset_file_names(const std::string& text) {
  static constexpr const char* kWhiteSpace = " \t\n\v\f\r";
  std::vector<std::string> names;
  size_t start = 0;
  // The <= lets the loop take the piece after the last comma: for " foo ,, bar," the pieces are "
  // foo ", "", " bar" and "", giving foo and bar; an empty text yields no names.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    const size_t first = piece.find_first_not_of(kWhiteSpace);
    if (first != std::string::npos) {
      names.push_back(piece.substr(first, piece.find_last_not_of(kWhiteSpace) - first + 1));
    }
    start = end + 1;
  }
  return names;
}

bool apply_template_form(VelTemplate& templ, TemplateForm& form) {
  vel_langstr_free(templ.name);
  if (form.name.translations.empty()) {
    vel_error_set("The template must have a name.");
    return false;
  }
  templ.name = std::move(form.name);
  templ.author = std::move(form.author);
  if (!form.version) {
    vel_error_set(vel_error_message_unknown);
    return false;
  }
  templ.version = *form.version;
  if (form.page_order.empty()) {
    vel_error_set("The template must have at least one report type.");
    return false;
  }
  // Taken out and put back at the end one by one: the list ends in page order.
  for (VelTemplateReportType* type : form.page_order) {
    templ.report_types.append(vel_template_report_type_remove(type));
  }
  const std::vector<std::string> names = split_codeset_file_names(form.codesets_text);
  // The template reader refuses what is not a plain entry name: refused here,
  // before anything is written.
  for (const std::string& name : names) {
    if (!vel_codeset_io_check_file_name(vel_convert_latin1_to_utf8(name))) return false;
  }
  while (!templ.codesets.empty()) vel_template_codeset_destroy(templ.codesets.first());
  for (const std::string& name : names) {
    vel_template_add_codeset(templ, vel_template_codeset_new(name));
  }
  return true;
}

}  // namespace templates_manager
