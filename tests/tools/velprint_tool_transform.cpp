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
// print settings make from default settings for one object file.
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

constexpr const char* USAGE =
    "Usage:\n"
    "  velprint-tool model OBJFILE [opts]\n"
    "  velprint-tool markup OBJFILE [opts] [--stylesheet FILE.xsl]\n"
    "  velprint-tool print OBJFILE OUT.pdf [opts] [--stylesheet FILE.xsl]\n"
    "opts: --report-type I --report J, --layout FILE.layout, --language TAG, --paper NAME,\n"
    "      --landscape, --workspace FOLDER, --param NAME=VALUE";

struct Options {
  std::vector<std::string> positional;
  std::optional<int> report_type;
  std::optional<int> report;
  std::optional<std::string> layout;
  std::vector<std::string> languages;
  std::optional<std::string> paper;
  bool landscape = false;
  std::optional<std::string> workspace;
  std::optional<std::string> stylesheet;
  std::vector<std::pair<std::string, std::string>> params;
};

bool parse_index(std::optional<int>& out, const std::string& text, const char* what) {
  int value = 0;
  if (out || !vel_util_parse_int_in_range(value, text, 0, INT32_MAX)) {
    vel_error_set_utf8_printf("Invalid %s: %s", what, text.c_str());
    return false;
  }
  out = value;
  return true;
}

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--landscape" && !o.landscape) {
      o.landscape = true;
    } else if (arg == "--report-type" && has_value) {
      if (!parse_index(o.report_type, argv[++i], "report type")) return false;
    } else if (arg == "--report" && has_value) {
      if (!parse_index(o.report, argv[++i], "report")) return false;
    } else if (arg == "--layout" && has_value && !o.layout) {
      o.layout = argv[++i];
    } else if (arg == "--language" && has_value) {
      o.languages.push_back(argv[++i]);
    } else if (arg == "--paper" && has_value && !o.paper) {
      o.paper = argv[++i];
    } else if (arg == "--workspace" && has_value && !o.workspace) {
      o.workspace = argv[++i];
    } else if (arg == "--stylesheet" && has_value && !o.stylesheet) {
      o.stylesheet = argv[++i];
    } else if (arg == "--param" && has_value) {
      const std::string param = argv[++i];
      size_t equals = param.find('=');
      if (equals == std::string::npos) {
        vel_error_set_utf8_printf("A parameter needs NAME=VALUE: %s", param.c_str());
        return false;
      }
      o.params.emplace_back(param.substr(0, equals), param.substr(equals + 1));
    } else if (arg.rfind("--", 0) == 0) {
      vel_error_set(USAGE);
      return false;
    } else {
      o.positional.push_back(arg);
    }
  }
  return true;
}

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
    if (value != "0" && value != "1") {
      vel_error_set_utf8_printf("The parameter %s takes 0 or 1.", name.c_str());
      return false;
    }
    *flag->second = value == "1";
    return true;
  }
  int number = 0;
  if (auto level = levels.find(name); level != levels.end()) {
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
  p.settings = &settings;
  p.identifier =
      vel_printing_gui_identifier_for_object_file(settings.default_printout_identifier, file);
  p.options = settings.default_printout_options;
}

bool choose_report(const VelObjectFile& file, const Options& o, VelReportType*& type,
                   VelReport*& report) {
  if (file.report_types.empty()) {
    vel_error_set("The object file has no report types, so there is nothing to print.");
    return false;
  }
  type = vel_object_file_get_report_type(file, o.report_type.value_or(0));
  if (type == nullptr) {
    vel_error_set_utf8_printf("The object file has no report type %d.", *o.report_type);
    return false;
  }
  if (type->reports.empty()) {
    vel_error_set("The report type has no reports, so there is nothing to print.");
    return false;
  }
  report = o.report ? vel_report_type_get_report(*type, *o.report)
                    : vel_report_type_get_latest_report(*type);
  if (report == nullptr) {
    vel_error_set_utf8_printf("The report type has no report %d.", o.report.value_or(0));
    return false;
  }
  return true;
}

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
  VelXmlCharPtr owned(memory);
  if (!owned || size <= 0) {
    vel_error_set("Could not write XML data to memory buffer.");
    return false;
  }
  return write_to_stdout(
      std::string(reinterpret_cast<const char*>(owned.get()), static_cast<size_t>(size)));
}

}  // namespace

bool velprint_is_transform_command(const std::string& command) {
  return command == "model" || command == "markup" || command == "print";
}

bool velprint_run_transform_command(int argc, char** argv) {
  const std::string command = argv[1];
  Options o;
  if (!parse_options(argc, argv, o)) return false;
  const size_t positional = command == "print" ? 2 : 1;
  if (o.positional.size() != positional || (command == "model" && o.stylesheet)) {
    vel_error_set(USAGE);
    return false;
  }

  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(o.positional[0]);
  if (!file) return false;
  VelReportType* type = nullptr;
  VelReport* report = nullptr;
  if (!choose_report(*file, o, type, report)) return false;

  std::unique_ptr<VelSettings> settings = vel_settings_new(o.workspace.value_or(""));
  if (!settings) return false;
  if (!o.languages.empty()) {
    vel_settings_destroy_preferred_languages(*settings);
    for (const std::string& tag : o.languages) vel_settings_add_preferred_language(*settings, tag);
  }
  std::unique_ptr<VelLayoutSummary> layout;
  if (o.layout) {
    layout = vel_layout_summary_read_from_file(*o.layout);
    if (!layout) return false;
  }

  VelPrintoutTransformerParams params;
  set_defaults(params, *settings, *file);
  params.object_file = file.get();
  params.report_type = type;
  params.report = report;
  params.layout = layout.get();
  for (const auto& [name, value] : o.params) {
    if (!set_param(params, name, value)) return false;
  }

  if (command == "model") {
    VelXmlDocPtr model = vel_printout_transformer_create_model(params, nullptr);
    if (!model) return false;
    return write_document(model.get());
  }

  vel_resources_open();
  VelPrintoutTransformerResultPtr result;
  if (o.stylesheet) {
    VelXmlDocPtr stylesheet = vel_xml_parse_file(*o.stylesheet);
    if (!stylesheet) return false;
    result = vel_printout_transformer_run_with_stylesheet(params, std::move(stylesheet));
  } else {
    result = vel_printout_transformer_run(params);
  }
  if (!result) return false;
  if (command == "markup") {
    return write_document(result->markup_document.get());
  }

  VelPrintoutPainterParams painter;
  if (o.paper) {
    painter.paper_index = -1;
    for (int i = 0; i < vel_printout_paper_get_count(); ++i) {
      if (*o.paper == vel_printout_paper_get_name(i)) painter.paper_index = i;
    }
    if (painter.paper_index < 0) {
      vel_error_set_utf8_printf("Unknown paper: %s", o.paper->c_str());
      return false;
    }
  } else {
    painter.paper_index = vel_printout_paper_get_default();
  }
  painter.orientation =
      o.landscape ? VEL_PAPER_ORIENTATION_LANDSCAPE : VEL_PAPER_ORIENTATION_PORTRAIT;
  VelWorkspace workspace;
  if (o.workspace) {
    workspace.folder_path = *o.workspace;
    workspace.fonts_folder_path = vel_fs_utils_create_path_in_folder(*o.workspace, "fonts");
    painter.workspace = &workspace;
  }
  painter.result = std::move(result);
  return vel_printout_painter_create_pdf_file(o.positional[1], painter);
}
