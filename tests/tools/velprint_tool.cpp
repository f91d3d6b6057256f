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
// The conventions of every test tool (tests/tools/tool_kit.h): success exits 0
// and prints nothing; a failure prints the error text to standard output and
// exits 1. One exception: a document painted to its end with a layout error is
// still written, for the checks that look at it; a cairo or disk failure
// writes nothing.
#include <cairo.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/util.h"
#include "core/workspace.h"
#include "core/xml.h"
#include "printing/printout_painter.h"
#include "tests/tools/velprint_tool_korrin.h"
#include "tests/tools/velprint_tool_transform.h"
#include "toolkit/resources.h"
#include "tests/tools/png_output.h"
#include "tests/tools/tool_kit.h"

namespace {

using vel_tool::CommandLine;

bool run_paint(const CommandLine& line) {
  const bool png = line.positional.size() == 3;
  int dpi = 0;
  if (png && !vel_util_parse_int_in_range(dpi, line.positional[2], 1, 2400)) {
    vel_error_set("The resolution must be a whole number from 1 to 2400.");
    return false;
  }
  VelPrintoutPainterParams params;
  std::unique_ptr<VelWorkspace> workspace;
  if (!velprint_set_painter_options(params, line, workspace)) return false;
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
  std::vector<std::string> written;
  for (size_t i = 0; i < pages->size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%03zu.png", i + 1);
    written.push_back(vel_fs_utils_create_path_in_folder(line.positional[1], name));
    if (!vel_tool_write_png((*pages)[i].get(), written.back())) {
      // No pages of a document that was not written whole.
      written.pop_back();
      for (const std::string& page : written) std::remove(page.c_str());
      return false;
    }
  }
  if (layout_error) {
    vel_error_set(error);
    return false;
  }
  return true;
}

const std::vector<vel_tool::OptionSpec> kPaintOptions = {
    {"paper"}, {"landscape", false}, {"workspace"}};

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  vel_tool::Tool tool = {
      "velprint-tool",
      {
          {"paint", 2, kPaintOptions,
           "paint MARKUP.xml OUT.pdf [--paper NAME] [--landscape] [--workspace FOLDER]", run_paint},
          {"paint-png", 3, kPaintOptions,
           "paint-png MARKUP.xml OUTDIR DPI [--paper NAME] [--landscape] [--workspace FOLDER]",
           run_paint},
      },
  };
  for (vel_tool::Command& command : velprint_transform_commands()) {
    tool.commands.push_back(std::move(command));
  }
  tool.commands.push_back(velprint_korrin_command());
  const int status = vel_tool::run(tool, argc, argv);
  vel_resources_clean_up();
  return status;
}
