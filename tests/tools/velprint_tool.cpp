// Test tool that paints printout markup as the print window would, without a
// layout archive and with an empty view renderer.
//
//   velprint-tool paint MARKUP.xml OUT.pdf [--paper NAME] [--landscape] [--workspace FOLDER]
//   velprint-tool paint-png MARKUP.xml OUTDIR DPI [--paper NAME] [--landscape]
//                 [--workspace FOLDER]
//       the pages as OUTDIR/page-001.png, page-002.png, ... at DPI/72 pixels per point
//   velprint-tool model | markup | print ...: see velprint_tool_transform.cpp
//   velprint-tool korrin ...: see velprint_tool_korrin.h
//
// Success exits 0 and prints nothing. A failure prints the error text to
// standard output and exits 1. A document painted to its end with a layout
// error is still written; a cairo or disk failure writes nothing.
#include <cairo.h>

#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/paper.h"
#include "core/util.h"
#include "core/workspace.h"
#include "core/xml.h"
#include "printing/printout_painter.h"
#include "tests/tools/velprint_tool_korrin.h"
#include "tests/tools/velprint_tool_transform.h"
#include "toolkit/resources.h"
#include "tests/tools/png_output.h"

namespace {

constexpr const char* USAGE =
    "Usage:\n"
    "  velprint-tool paint MARKUP.xml OUT.pdf [--paper NAME] [--landscape] [--workspace FOLDER]\n"
    "  velprint-tool paint-png MARKUP.xml OUTDIR DPI [--paper NAME] [--landscape] "
    "[--workspace FOLDER]";

struct CommandLine {
  std::vector<std::string> positional;
  std::optional<std::string> paper;
  bool landscape = false;
  std::optional<std::string> workspace;
};

bool parse_command_line(int argc, char** argv, CommandLine& line) {
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--landscape" && !line.landscape) {
      line.landscape = true;
    } else if (arg == "--paper" && !line.paper && i + 1 < argc) {
      line.paper = argv[++i];
    } else if (arg == "--workspace" && !line.workspace && i + 1 < argc) {
      line.workspace = argv[++i];
    } else if (arg.rfind("--", 0) == 0) {
      vel_error_set(USAGE);
      return false;
    } else {
      line.positional.push_back(arg);
    }
  }
  return true;
}

bool run(int argc, char** argv) {
  if (argc < 2) {
    vel_error_set(USAGE);
    return false;
  }
  const std::string command = argv[1];
  if (velprint_is_transform_command(command)) return velprint_run_transform_command(argc, argv);
  if (command == "korrin") return velprint_run_korrin_command(argc, argv);
  CommandLine line;
  if (!parse_command_line(argc, argv, line)) return false;
  const bool png = command == "paint-png";
  if ((command != "paint" && !png) || line.positional.size() != (png ? 3u : 2u)) {
    vel_error_set(USAGE);
    return false;
  }
  int dpi = 0;
  if (png && !vel_util_parse_int_in_range(dpi, line.positional[2], 1, 2400)) {
    vel_error_set("The resolution must be a whole number from 1 to 2400.");
    return false;
  }
  VelPrintoutPainterParams params;
  if (line.paper.has_value()) {
    params.paper_index = -1;
    for (int i = 0; i < vel_printout_paper_get_count(); ++i) {
      if (*line.paper == vel_printout_paper_get_name(i)) params.paper_index = i;
    }
    if (params.paper_index < 0) {
      vel_error_set_utf8_printf("Unknown paper: %s", line.paper->c_str());
      return false;
    }
  } else {
    params.paper_index = vel_printout_paper_get_default();
  }
  params.orientation =
      line.landscape ? VEL_PAPER_ORIENTATION_LANDSCAPE : VEL_PAPER_ORIENTATION_PORTRAIT;
  VelWorkspace workspace;
  if (line.workspace.has_value()) {
    workspace.folder_path = *line.workspace;
    workspace.fonts_folder_path = vel_fs_utils_create_path_in_folder(*line.workspace, "fonts");
    params.workspace = &workspace;
  }
  params.result.reset(new VelPrintoutTransformerResult());
  params.result->markup_document = vel_xml_parse_file(line.positional[0]);
  if (!params.result->markup_document) return false;
  vel_resources_open();

  VelPrintoutPainterRunOptions options;
  options.keep_document_with_layout_error = true;
  if (!png) return vel_printout_painter_create_pdf_file(line.positional[1], params, options);
  bool layout_error = false;
  std::optional<std::vector<VelCairoSurfacePtr>> pages =
      vel_printout_painter_paint_preview_pages(params, dpi / 72.0, options, &layout_error);
  if (!pages.has_value()) return false;
  std::string error = layout_error ? vel_error_get() : "";
  for (size_t i = 0; i < pages->size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%03zu.png", i + 1);
    if (!vel_tool_write_png((*pages)[i].get(),
                            vel_fs_utils_create_path_in_folder(line.positional[1], name))) {
      return false;
    }
  }
  if (layout_error) {
    vel_error_set(error);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  bool ok = vel_error_guard([&] { return run(argc, argv); });
  vel_resources_clean_up();
  if (!ok) {
    std::printf("%s\n", vel_error_get());
    return 1;
  }
  return 0;
}
