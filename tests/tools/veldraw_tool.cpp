// Test tool that draws what the suite draws into PNG files, for checks that
// run on object files they make themselves.
//
//   veldraw-tool text-sheet OBJFILE OUT.png --report-type I --report J --width W
//       the text sheet of report J (0-based) of report type I, W pixels wide
//   veldraw-tool view-image OBJFILE OUT.jpg --report-type I --report J --view K
//       --closeup N|-1 --width-pt W --height-pt H --resolution R
//       the JPEG bytes (quality 95) of the printout image of view appearance K of
//       the report, or of its close-up N, for a box of W x H points at R dpi
//
// Success exits 0. Any failure prints the error text to standard output,
// exits 1 and leaves no output file.
#include <cairo.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/raii.h"
#include "core/settings.h"
#include "core/util.h"
#include "printing/printout_view_renderer.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_text_sheet.h"

namespace {

// cairo's own limit for image surfaces.
constexpr int kMaxImageSide = 32767;

// The positional arguments and the "--name value" options of a command.
struct CommandLine {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
};

struct Command {
  const char* name;
  int positional_count;
  std::vector<const char*> options;  // every one required
  const char* usage;
  bool (*run)(const CommandLine& line);
};

bool parse_command_line(const Command& command, int argc, char** argv, CommandLine& line) {
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) == 0) {
      bool known = false;
      for (const char* o : command.options) known = known || arg == std::string("--") + o;
      if (!known || i + 1 >= argc || line.options.count(arg.substr(2)) != 0) {
        vel_error_set_utf8_printf("Usage: veldraw-tool %s", command.usage);
        return false;
      }
      line.options[arg.substr(2)] = argv[++i];
    } else {
      line.positional.push_back(arg);
    }
  }
  if (static_cast<int>(line.positional.size()) != command.positional_count ||
      line.options.size() != command.options.size()) {
    vel_error_set_utf8_printf("Usage: veldraw-tool %s", command.usage);
    return false;
  }
  return true;
}

bool parse_option(const CommandLine& line, const char* name, int min, int max, int& value) {
  if (!vel_util_parse_int_in_range(value, line.options.at(name), min, max)) {
    vel_error_set_utf8_printf("The value of --%s must be a whole number from %d to %d.", name, min,
                              max);
    return false;
  }
  return true;
}

bool write_png(cairo_surface_t* surface, const std::string& path) {
  std::string bytes;
  cairo_status_t status = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  if (status != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(status);
    return false;
  }
  return vel_file_write_safely(path, bytes);
}

// Draws the leading segment and the segments with separators between them,
// the first starting at y = 25; returns the last y.
int draw_report_text_sheet(VelGfxTextSheetContext& context, VelTextSheet& sheet) {
  int y = vel_gfx_text_sheet_draw_segment(context, 25, *sheet.leading_segment, false, false);
  for (VelTextSheetSegment* segment : sheet.segments) {
    y = vel_gfx_text_sheet_draw_separator(context, y, 1);
    y = vel_gfx_text_sheet_draw_segment(context, y, *segment, false, false);
  }
  return y;
}

bool run_text_sheet(const CommandLine& line) {
  int type_index = 0;
  int report_index = 0;
  int width = 0;
  if (!parse_option(line, "report-type", 0, 1 << 30, type_index) ||
      !parse_option(line, "report", 0, 1 << 30, report_index) ||
      !parse_option(line, "width", 1, kMaxImageSide, width)) {
    return false;
  }
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(line.positional[0]);
  if (file == nullptr) return false;
  VelReportType* type = vel_object_file_get_report_type(*file, type_index);
  if (type == nullptr) {
    vel_error_set_utf8_printf("The object file has no report type %d.", type_index);
    return false;
  }
  VelReport* report = vel_report_type_get_report(*type, report_index);
  if (report == nullptr) {
    vel_error_set_utf8_printf("The report type has no report %d.", report_index);
    return false;
  }
  if (!vel_app_assets_load_for_drawing()) return false;
  std::unique_ptr<VelSettings> settings = vel_settings_new("");

  VelGfxTextSheetContext context;
  context.settings = settings.get();
  context.width = width;

  // The height is known only once the sheet is laid out: a first pass draws
  // onto a one-pixel surface with the same font options.
  VelCairoSurfacePtr probe(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  VelCairoPtr probe_cr(cairo_create(probe.get()));
  context.cr = probe_cr.get();
  cairo_set_line_width(context.cr, 1);
  const int height = draw_report_text_sheet(context, *report->text_sheet) + 25;
  if (height < 1 || height > kMaxImageSide) {
    vel_error_set_utf8_printf("The text sheet is %d pixels high, more than an image can hold.",
                              height);
    return false;
  }

  VelCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  VelCairoPtr cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  cairo_set_line_width(cr.get(), 1);
  context.cr = cr.get();
  draw_report_text_sheet(context, *report->text_sheet);
  cairo_surface_flush(surface.get());
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(cairo_status(cr.get()));
    return false;
  }
  return write_png(surface.get(), line.positional[1]);
}

bool parse_points(const CommandLine& line, const char* name, double& value) {
  if (!vel_util_parse_double(value, line.options.at(name))) {
    vel_error_set_utf8_printf("The value of --%s must be a number.", name);
    return false;
  }
  return true;
}

bool run_view_image(const CommandLine& line) {
  int type_index = 0;
  int report_index = 0;
  int view_index = 0;
  int closeup_index = 0;
  int resolution = 0;
  double width = 0;
  double height = 0;
  if (!parse_option(line, "report-type", 0, 1 << 30, type_index) ||
      !parse_option(line, "report", 0, 1 << 30, report_index) ||
      !parse_option(line, "view", 0, 1 << 30, view_index) ||
      !parse_option(line, "closeup", -1, 1 << 30, closeup_index) ||
      !parse_points(line, "width-pt", width) || !parse_points(line, "height-pt", height) ||
      !parse_option(line, "resolution", INT_MIN, INT_MAX, resolution)) {
    return false;
  }
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(line.positional[0]);
  if (file == nullptr) return false;
  VelReportType* type = vel_object_file_get_report_type(*file, type_index);
  if (type == nullptr) {
    vel_error_set_utf8_printf("The object file has no report type %d.", type_index);
    return false;
  }
  VelReport* report = vel_report_type_get_report(*type, report_index);
  if (report == nullptr) {
    vel_error_set_utf8_printf("The report type has no report %d.", report_index);
    return false;
  }
  VelViewAppearance* appearance = vel_report_get_view_appearance(*report, view_index);
  if (appearance == nullptr) {
    vel_error_set_utf8_printf("The report has no view %d.", view_index);
    return false;
  }
  VelCloseup* closeup = nullptr;
  if (closeup_index >= 0) {
    closeup = appearance->closeups.at(closeup_index);
    if (closeup == nullptr) {
      vel_error_set_utf8_printf("The view has no close-up %d.", closeup_index);
      return false;
    }
  }
  if (!vel_app_assets_load_for_drawing()) return false;

  // As a printout registers its pages: a close-up page shows no close-ups.
  std::unique_ptr<VelPrintoutViewRenderer> renderer = vel_printout_view_renderer_new(
      file.get(), type, report, false, false, false, VEL_BACKGROUND_STYLE_NORMAL);
  if (!renderer) return false;
  VelPrintoutViewRendererConfig* config = vel_printout_view_renderer_add_config(
      *renderer, vel_printout_view_renderer_config_new(appearance, closeup, closeup != nullptr));
  std::unique_ptr<VelGfxViewImage> image =
      vel_printout_view_renderer_create_image(*renderer, *config, width, height, resolution);
  if (!image ||
      !vel_gfx_view_generate_jpeg_data(*image, VEL_PRINTOUT_VIEW_IMAGE_PDF_JPEG_QUALITY)) {
    return false;
  }
  unsigned long length = 0;
  const unsigned char* data = vel_gfx_view_get_jpeg_data(*image, &length);
  return vel_file_write_safely(line.positional[1],
                               std::string_view(reinterpret_cast<const char*>(data), length));
}

const Command kCommands[] = {
    {"text-sheet",
     2,
     {"report-type", "report", "width"},
     "text-sheet OBJFILE OUT.png --report-type I --report J --width W",
     run_text_sheet},
    {"view-image",
     2,
     {"report-type", "report", "view", "closeup", "width-pt", "height-pt", "resolution"},
     "view-image OBJFILE OUT.jpg --report-type I --report J --view K --closeup N|-1 "
     "--width-pt W --height-pt H --resolution R",
     run_view_image},
};

}  // namespace

int main(int argc, char** argv) {
  bool ok = false;
  const Command* command = nullptr;
  if (argc >= 2) {
    for (const Command& c : kCommands) {
      if (std::string(argv[1]) == c.name) command = &c;
    }
  }
  if (command == nullptr) {
    std::string usage = "Usage:";
    for (const Command& c : kCommands) usage += std::string("\n  veldraw-tool ") + c.usage;
    vel_error_set(usage);
  } else {
    CommandLine line;
    ok = parse_command_line(*command, argc, argv, line) && command->run(line);
  }
  vel_gfx_text_sheet_clean_up();
  vel_app_assets_clean_up();
  if (!ok) {
    std::printf("%s\n", vel_error_get());
    return 1;
  }
  return 0;
}
