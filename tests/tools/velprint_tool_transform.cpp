// velprint-tool model OBJFILE [opts]
//     writes the printout model (UTF-8) to standard output
// velprint-tool markup OBJFILE [opts] [--stylesheet FILE.xsl]
//     writes the markup the stylesheet makes, not indented, so that it paints
//     the same through `paint`
// velprint-tool print OBJFILE OUT.pdf [opts] [--stylesheet FILE.xsl]
//     the whole road into a PDF file
//
// opts: --report-type I --report J (0-based; default the last report of the
// first type), --layout FILE.layout (default the built-in layout), --language
// TAG (repeatable, in order of preference; default the settings' default
// languages), --paper NAME, --landscape, --workspace FOLDER, and --param
// NAME=VALUE for the print settings, NAME spelt as the transformer
// parameters' table has it ("show report type", "hide close-ups", ...); flags
// are 0 or 1; an empty identifier prints none. Unset parameters are what the
// print settings make for one object file from the settings of the workspace
// FOLDER, or from default settings without one.
//
// --stylesheet replaces only the stylesheet, under the same restrictions; the
// model is still the one the options make.
#include "tests/tools/velprint_tool_transform.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/layout.h"
#include "core/object_file_reader.h"
#include "core/paper.h"
#include "core/settings.h"
#include "core/util.h"
#include "core/workspace.h"
#include "core/xml.h"
#include "printing/printout_choices.h"
#include "printing/printout_painter.h"
#include "printing/printout_transformer.h"
#include "toolkit/resources.h"

namespace {

using vel_tool::CommandLine;

// Appended by string literal concatenation to each command's usage text in
// velprint_transform_commands.
#define OPTS_USAGE                                                                            \
  "\nopts: --report-type I --report J, --layout FILE.layout, --language TAG, --paper NAME,\n" \
  "      --landscape, --workspace FOLDER, --param NAME=VALUE"

// Returns nullopt when the option is absent. When the option is present but is not a whole number
// from 0 to INT32_MAX, it sets the error and clears ok, yet still returns a value, so callers must
// check ok rather than the result. Example: "--report -1" gives "Invalid report: -1".
std::optional<int> parse_index(const CommandLine& line, const char* name, const char* what,
                               bool& ok) {
  std::optional<std::string> text = line.value(name);
  int value = 0;
  if (text && !vel_util_parse_int_in_range(value, *text, 0, INT32_MAX)) {
    vel_error_set_utf8_printf("Invalid %s: %s", what, text->c_str());
    ok = false;
  }
  return text ? std::optional<int>(value) : std::nullopt;
}

// Applies one --param NAME=VALUE to p. "identifier" sets the identifier, or clears it when VALUE
// is empty. The listed flags take 0 or 1, the four legend filter levels 1 to 3, and "background
// style" 0 to 2. Any other name is an error. Example: "hide close-ups=1" sets
// display.hide_closeups to true.
bool set_param(VelPrintoutTransformerParams& p, const std::string& name, const std::string& value) {
  if (name == "identifier") {
    if (value.empty()) {
      p.identifier.reset();
    } else {
      p.identifier = value;
    }
    return true;
  }
  VelPrintoutOptions& o = p.options;
  VelViewDisplayOptions& d = p.display;
  // The maps are built per call and point into p itself, so a found entry writes straight into the
  // options or display field.
  const std::map<std::string, bool*> flags = {
      {"show report type", &o.show_report_type},
      {"show page numbers", &o.show_page_numbers},
      {"show comments on text page", &o.show_comments_on_text_page},
      {"show comments on view pages", &o.show_comments_on_view_pages},
      {"show legend on text page", &o.show_legend_on_text_page},
      {"show legend on view pages", &o.show_legend_on_view_pages},
      {"show erased views", &d.show_erased_views},
      {"show erased marks", &d.show_erased_marks},
      {"hide unchanged marks", &d.hide_unchanged_marks},
      {"hide all marks", &d.hide_all_marks},
      {"hide close-ups", &d.hide_closeups},
  };
  struct Level {
    uint32_t* field;
    int minimum, maximum;
  };
  const std::map<std::string, Level> levels = {
      {"text-page legend codeset filter level", {&o.text_page_legend_codeset_filter_level, 1, 3}},
      {"text-page legend mark filter level", {&o.text_page_legend_mark_filter_level, 1, 3}},
      {"view-page legend codeset filter level", {&o.view_page_legend_codeset_filter_level, 1, 3}},
      {"view-page legend mark filter level", {&o.view_page_legend_mark_filter_level, 1, 3}},
  };
  if (auto flag = flags.find(name); flag != flags.end()) {
    // Compared as exact text, so "true" or "01" are refused.
    if (value != "0" && value != "1") {
      vel_error_set_utf8_printf("The parameter %s takes 0 or 1.", name.c_str());
      return false;
    }
    *flag->second = value == "1";
    return true;
  }
  int number = 0;
  if (auto level = levels.find(name); level != levels.end()) {
    // Limits come from the table entry; all four are 1 to 3, which is why the message text can be
    // fixed.
    if (!vel_util_parse_int_in_range(number, value, level->second.minimum, level->second.maximum)) {
      vel_error_set_utf8_printf("The parameter %s takes 1, 2 or 3.", name.c_str());
      return false;
    }
    *level->second.field = static_cast<uint32_t>(number);
    return true;
  }
  if (name == "background style") {
    if (!vel_util_parse_int_in_range(number, value, 0, 2)) {
      vel_error_set("The parameter background style takes 0, 1 or 2.");
      return false;
    }
    d.background_style = static_cast<VelBackgroundStyle>(number);
    return true;
  }
  vel_error_set_utf8_printf("Unknown parameter: %s", name.c_str());
  return false;
}

// The parameters the print settings make from default settings for one
// object file.
void set_defaults(VelPrintoutTransformerParams& p, const VelSettings& settings,
                  const VelObjectFile& file) {
  // p keeps the address of settings, so settings must outlive p.
  p.settings = &settings;
  p.identifier =
      vel_printing_gui_identifier_for_object_file(settings.default_printout_identifier, file);
  // Replaces all options with the defaults; run_transform then applies --param on top.
  p.options = settings.default_printout_options;
}

// Each field stays empty when its option is absent.
struct ReportChoice {
  std::optional<int> report_type;
  std::optional<int> report;
};

bool choose_report(const VelObjectFile& file, const ReportChoice& o, VelReportType*& type,
                   VelReport*& report) {
  if (file.report_types.empty()) {
    vel_error_set("The object file has no report types, so there is nothing to print.");
    return false;
  }
  // Without --report-type the index is 0, the first type.
  type = vel_object_file_get_report_type(file, o.report_type.value_or(0));
  if (type == nullptr) {
    vel_error_set_utf8_printf("The object file has no report type %d.", *o.report_type);
    return false;
  }
  if (type->reports.empty()) {
    vel_error_set("The report type has no reports, so there is nothing to print.");
    return false;
  }
  // Without --report the type's latest report is taken.
  report = o.report ? vel_report_type_get_report(*type, *o.report)
                    : vel_report_type_get_latest_report(*type);
  if (report == nullptr) {
    vel_error_set_utf8_printf("The report type has no report %d.", o.report.value_or(0));
    return false;
  }
  return true;
}

// Also flushes, so a write error still held in the stdio buffer is reported here and not lost at
// exit.
bool write_to_stdout(const std::string& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0) {
    vel_error_set_from_errno();
    return false;
  }
  return true;
}

// UTF-8, as libxml2 writes it without indentation.
bool write_document(xmlDoc* document) {
  xmlChar* memory = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(document, &memory, &size, "UTF-8");
  // Owning the buffer at once frees it on every return path below.
  VelXmlCharPtr owned(memory);
  // A null buffer or a size of zero or less counts as failure.
  if (!owned || size <= 0) {
    vel_error_set("Could not write XML data to memory buffer.");
    return false;
  }
  return write_to_stdout(
      std::string(reinterpret_cast<const char*>(owned.get()), static_cast<size_t>(size)));
}

}  // namespace

// Fills paper, orientation and, with --workspace, the workspace in params. The workspace is owned
// by the caller's unique_ptr, so it must outlive params, which holds only a raw pointer to it.
bool velprint_set_painter_options(VelPrintoutPainterParams& params, const CommandLine& line,
                                  std::unique_ptr<VelWorkspace>& workspace) {
  if (std::optional<std::string> paper = line.value("paper")) {
    // -1 marks "not found". Names are compared exactly against every paper, and with duplicate
    // names the last index wins.
    params.paper_index = -1;
    for (int i = 0; i < vel_printout_paper_get_count(); ++i) {
      if (*paper == vel_printout_paper_get_name(i)) params.paper_index = i;
    }
    if (params.paper_index < 0) {
      vel_error_set_utf8_printf("Unknown paper: %s", paper->c_str());
      return false;
    }
  } else {
    // Without --paper the default paper is used.
    params.paper_index = vel_printout_paper_get_default();
  }
  params.orientation =
      line.has("landscape") ? VEL_PAPER_ORIENTATION_LANDSCAPE : VEL_PAPER_ORIENTATION_PORTRAIT;
  if (std::optional<std::string> folder = line.value("workspace")) {
    workspace = vel_tool::open_workspace(*folder);
    if (!workspace) return false;
    params.workspace = workspace.get();
  }
  return true;
}

namespace {

// Works in this order: parse the report indices, check --param syntax, read the object file,
// choose the report, set painter options and settings, apply languages and layout, build the
// transformer params, then stop at the model, the markup or the PDF, as the command asks.
bool run_transform(const std::string& command, const CommandLine& line) {
  bool ok = true;
  ReportChoice choice;
  choice.report_type = parse_index(line, "report-type", "report type", ok);
  // The second index is parsed only when the first was valid, so the first error text is not
  // overwritten.
  if (ok) choice.report = parse_index(line, "report", "report", ok);
  if (!ok) return false;
  // Every --param is checked for '=' before the object file is read; the split below relies on it.
  // Example: "a=b=c" gives name "a" and value "b=c".
  for (const std::string& param : line.values("param")) {
    if (param.find('=') == std::string::npos) {
      vel_error_set_utf8_printf("A parameter needs NAME=VALUE: %s", param.c_str());
      return false;
    }
  }

  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(line.positional[0]);
  if (!file) return false;
  VelReportType* type = nullptr;
  VelReport* report = nullptr;
  if (!choose_report(*file, choice, type, report)) return false;

  // The painter's options come first, so that the workspace's settings are loaded.
  VelPrintoutPainterParams painter;
  std::unique_ptr<VelWorkspace> workspace;
  if (!velprint_set_painter_options(painter, line, workspace)) return false;
  std::unique_ptr<VelSettings> default_settings;
  // With --workspace the workspace's own settings are used; otherwise new default settings, owned
  // here, are made.
  VelSettings* settings = workspace ? workspace->settings.get() : nullptr;
  if (settings == nullptr) {
    default_settings = vel_settings_new("");
    if (!default_settings) return false;
    settings = default_settings.get();
  }
  const std::vector<std::string> languages = line.values("language");
  // --language replaces the settings' preferred languages in command-line order; without it the
  // list is left as it is.
  if (!languages.empty()) {
    vel_settings_destroy_preferred_languages(*settings);
    for (const std::string& tag : languages) vel_settings_add_preferred_language(*settings, tag);
  }
  std::unique_ptr<VelLayoutSummary> layout;
  // Without --layout, layout stays null.
  if (std::optional<std::string> path = line.value("layout")) {
    layout = vel_layout_summary_read_from_file(*path);
    if (!layout) return false;
  }

  VelPrintoutTransformerParams params;
  // Defaults come first, then the chosen file and report, then each --param in command-line order,
  // so a later --param with the same name wins.
  set_defaults(params, *settings, *file);
  params.object_file = file.get();
  params.report_type = type;
  params.report = report;
  params.layout = layout.get();
  for (const std::string& param : line.values("param")) {
    const size_t equals = param.find('=');
    if (!set_param(params, param.substr(0, equals), param.substr(equals + 1))) return false;
  }

  // The model needs no resources; they are opened only for the markup and print runs.
  if (command == "model") {
    VelXmlDocPtr model = vel_printout_transformer_create_model(params, nullptr);
    if (!model) return false;
    return write_document(model.get());
  }

  vel_resources_open();
  VelPrintoutTransformerResultPtr result;
  if (std::optional<std::string> path = line.value("stylesheet")) {
    VelXmlDocPtr stylesheet = vel_xml_parse_file(*path);
    if (!stylesheet) return false;
    result = vel_printout_transformer_run_with_stylesheet(params, std::move(stylesheet));
  } else {
    result = vel_printout_transformer_run(params);
  }
  if (!result) return false;
  if (command == "markup") {
    return write_document(result->markup_document.get());
  }

  // The painter still points at the workspace opened above, which lives until this function
  // returns.
  painter.result = std::move(result);
  return vel_printout_painter_create_pdf_file(line.positional[1], painter);
}

}  // namespace

std::vector<vel_tool::Command> velprint_transform_commands() {
  const std::vector<vel_tool::OptionSpec> options = {
      {"report-type"}, {"report"},           {"layout"},    {"language", true, false, true},
      {"paper"},       {"landscape", false}, {"workspace"}, {"param", true, false, true},
  };
  // markup and print accept --stylesheet; model does not.
  std::vector<vel_tool::OptionSpec> with_stylesheet = options;
  with_stylesheet.push_back({"stylesheet"});
  // The inner lambda captures the pointer of a string literal, which lasts for the whole program.
  auto run = [](const char* command) {
    return [command](const CommandLine& line) { return run_transform(command, line); };
  };
  return {
      {"model", 1, options, "model OBJFILE [opts]" OPTS_USAGE, run("model")},
      {"markup", 1, with_stylesheet, "markup OBJFILE [opts] [--stylesheet FILE.xsl]" OPTS_USAGE,
       run("markup")},
      {"print", 2, with_stylesheet,
       "print OBJFILE OUT.pdf [opts] [--stylesheet FILE.xsl]" OPTS_USAGE, run("print")},
  };
}
