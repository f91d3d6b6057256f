// Test tool that draws what the suite draws into PNG files, for checks that
// run on object files they make themselves.
//
//   veldraw-tool text-sheet OBJFILE OUT.png --report-type I --report J --width W
//       the text sheet of report J (0-based) of report type I, W pixels wide
//   veldraw-tool view-image OBJFILE OUT.jpg --report-type I --report J --view K
//       --closeup N|-1 --width-pt W --height-pt H --resolution R
//       the JPEG bytes (quality 95) of the printout image of view appearance K of
//       the report, or of its close-up N, for a box of W x H points at R dpi
//   veldraw-tool view OBJFILE OUT.png --report-type I --report J --view K
//                [--scale S] [--background 0|1|2]
//       view appearance K of that report as the Editor paints it, S times the
//       view's size (default 1) on a transparent image, background style 0 by default
//
// Success exits 0. Any failure prints the error text to standard output,
// exits 1 and leaves no output file.
#include <cairo.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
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
#include "editor/editor_context.h"
#include "editor/view_painter.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_text_sheet.h"
#include "tests/tools/png_output.h"
#include "tests/tools/tool_kit.h"

namespace {

// cairo's own limit for image surfaces.
constexpr int kMaxImageSide = 32767;

using vel_tool::CommandLine;

bool parse_option(const CommandLine& line, const char* name, int min, int max, int& value) {
  if (!vel_util_parse_int_in_range(value, *line.value(name), min, max)) {
    vel_error_set_utf8_printf("The value of --%s must be a whole number from %d to %d.", name, min,
                              max);
    return false;
  }
  return true;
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

// Report J of report type I and, for a view index of 0 or more, its view
// appearance K; false with the error text when one is missing.
struct ReportPlace {
  VelReportType* type = nullptr;
  VelReport* report = nullptr;
  VelViewAppearance* appearance = nullptr;
};

bool find_report(const VelObjectFile& file, int type_index, int report_index, int view_index,
                 ReportPlace& place) {
  place.type = vel_object_file_get_report_type(file, type_index);
  if (place.type == nullptr) {
    vel_error_set_utf8_printf("The object file has no report type %d.", type_index);
    return false;
  }
  place.report = vel_report_type_get_report(*place.type, report_index);
  if (place.report == nullptr) {
    vel_error_set_utf8_printf("The report type has no report %d.", report_index);
    return false;
  }
  if (view_index < 0) return true;
  place.appearance = vel_report_get_view_appearance(*place.report, view_index);
  if (place.appearance == nullptr) {
    vel_error_set_utf8_printf("The report has no view %d.", view_index);
    return false;
  }
  return true;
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
  ReportPlace place;
  if (file == nullptr || !find_report(*file, type_index, report_index, -1, place)) return false;
  VelReport* report = place.report;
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
  return vel_tool_write_png(surface.get(), line.positional[1]);
}

bool parse_points(const CommandLine& line, const char* name, double& value) {
  if (!vel_util_parse_double(value, *line.value(name))) {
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
  ReportPlace place;
  if (file == nullptr || !find_report(*file, type_index, report_index, view_index, place)) {
    return false;
  }
  VelReportType* type = place.type;
  VelReport* report = place.report;
  VelViewAppearance* appearance = place.appearance;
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
  std::unique_ptr<VelPrintoutViewRenderer> renderer =
      vel_printout_view_renderer_new(file.get(), type, report, {});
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

// A reference to the view's decoded photo for as long as the painting needs it.
struct DecodedPhoto {
  VelImageDecompressed* pixels = nullptr;
  ~DecodedPhoto() { vel_image_decompressed_unref(pixels); }
};

bool run_view(const CommandLine& line) {
  int type_index = 0;
  int report_index = 0;
  int view_index = 0;
  int background = 0;
  double scale = 1.0;
  if (!parse_option(line, "report-type", 0, 1 << 30, type_index) ||
      !parse_option(line, "report", 0, 1 << 30, report_index) ||
      !parse_option(line, "view", 0, 1 << 30, view_index) ||
      (line.has("background") && !parse_option(line, "background", 0, 2, background))) {
    return false;
  }
  if (line.has("scale") && (!vel_util_parse_double(scale, *line.value("scale")) ||
                            !std::isfinite(scale) || !(scale > 0))) {
    vel_error_set("The value of --scale must be a number above 0.");
    return false;
  }
  EditorContext context;
  context.object_file = vel_object_file_io_read(line.positional[0]);
  ReportPlace place;
  if (context.object_file == nullptr ||
      !find_report(*context.object_file, type_index, report_index, view_index, place)) {
    return false;
  }
  VelReportType* type = place.type;
  VelReport* report = place.report;
  VelViewAppearance* appearance = place.appearance;
  if (appearance->view == nullptr) {
    vel_error_set_utf8_printf("The report has no view %d.", view_index);
    return false;
  }
  const VelView& view = *appearance->view;
  const double width = std::floor(vel_view_get_width(view) * scale + 0.5);
  const double height = std::floor(vel_view_get_height(view) * scale + 0.5);
  if (!(width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide)) {
    vel_error_set_utf8_printf(
        "The painted view would be %.0f x %.0f pixels; an image holds 1 to %d a side.", width,
        height, kMaxImageSide);
    return false;
  }
  if (!vel_app_assets_load_for_drawing()) return false;

  DecodedPhoto photo;
  if (background != VEL_BACKGROUND_STYLE_WHITE && view.image != nullptr) {
    photo.pixels = vel_image_get_decompressed(*view.image);
    if (photo.pixels == nullptr) return false;
  }
  PainterState state;
  state.report_type = type;
  state.report = report;
  state.view_appearance = appearance;
  state.decoded_image = photo.pixels;
  state.display.background_style = static_cast<VelBackgroundStyle>(background);

  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  VelCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  VelCairoPtr cr(cairo_create(surface.get()));
  view_painter_draw_view(context, cr.get(), state, 0, 0, 0, 0, w, h, w, h);
  cairo_surface_flush(surface.get());
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(cairo_status(cr.get()));
    return false;
  }
  return vel_tool_write_png(surface.get(), line.positional[1]);
}

// Options with a value, each given once; the optional ones may be left out.
std::vector<vel_tool::OptionSpec> options(std::initializer_list<const char*> required,
                                          std::initializer_list<const char*> optional = {}) {
  std::vector<vel_tool::OptionSpec> specs;
  for (const char* name : required) specs.push_back({name, true, true});
  for (const char* name : optional) specs.push_back({name, true, false});
  return specs;
}

const vel_tool::Tool kTool = {
    "veldraw-tool",
    {
        {"text-sheet", 2, options({"report-type", "report", "width"}),
         "text-sheet OBJFILE OUT.png --report-type I --report J --width W", run_text_sheet},
        {"view-image", 2,
         options(
             {"report-type", "report", "view", "closeup", "width-pt", "height-pt", "resolution"}),
         "view-image OBJFILE OUT.jpg --report-type I --report J --view K --closeup N|-1 "
         "--width-pt W --height-pt H --resolution R",
         run_view_image},
        {"view", 2, options({"report-type", "report", "view"}, {"scale", "background"}),
         "view OBJFILE OUT.png --report-type I --report J --view K [--scale S] "
         "[--background 0|1|2]",
         run_view},
    },
};

}  // namespace

int main(int argc, char** argv) {
  const int status = vel_tool::run(kTool, argc, argv);
  vel_gfx_text_sheet_clean_up();
  vel_app_assets_clean_up();
  return status;
}
