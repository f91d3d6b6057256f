// The painter's run state, shared by the page model, the command runners and
// the content drawing. Not for callers outside printing/printout_painter*.
#pragma once

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <libxml/tree.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/raii.h"
#include "printing/printout_painter.h"
#include "printing/printout_view_renderer.h"
#include "printing/printout_painter_table.h"
#include "toolkit/gfx_image.h"
#include "toolkit/toolkit_raii.h"

// Enumerations of the markup; the values are those of the command tables.
enum VelPrintoutPainterAlignment : uint32_t {
  VEL_PRINTOUT_PAINTER_ALIGN_LEFT = 0,
  VEL_PRINTOUT_PAINTER_ALIGN_RIGHT = 1,
  VEL_PRINTOUT_PAINTER_ALIGN_BOTTOM_LEFT = 2,
  VEL_PRINTOUT_PAINTER_ALIGN_CENTERED = 3,
  VEL_PRINTOUT_PAINTER_ALIGN_FLOAT_LEFT = 4,
  VEL_PRINTOUT_PAINTER_ALIGN_FLOAT_RIGHT = 5,
};

enum VelPrintoutPainterHorizontalTrim : uint32_t {
  VEL_PRINTOUT_PAINTER_TRIM_NONE = 0,
  VEL_PRINTOUT_PAINTER_TRIM_BOTH = 1,
  VEL_PRINTOUT_PAINTER_TRIM_LEFT = 2,
  VEL_PRINTOUT_PAINTER_TRIM_RIGHT = 3,
};

enum VelPrintoutPainterTypeAlignment : uint32_t {
  VEL_PRINTOUT_PAINTER_TYPE_CENTERED = 0,
  VEL_PRINTOUT_PAINTER_TYPE_FLUSH_LEFT = 1,
  VEL_PRINTOUT_PAINTER_TYPE_FLUSH_RIGHT = 2,
  VEL_PRINTOUT_PAINTER_TYPE_JUSTIFIED = 3,
};

// The deepest nesting of command lists the painter runs: that of markup the
// XML parser accepts (its depth limit is 256 elements).
inline constexpr int VEL_PRINTOUT_PAINTER_MAX_COMMAND_DEPTH = 256;

// The height of a scratch sheet: half the largest double, so that nothing
// measured on it ever runs out of room.
inline constexpr double VEL_PRINTOUT_PAINTER_SCRATCH_HEIGHT = 8.988465674311579e307;

struct PrintoutPainterArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

inline bool operator==(const PrintoutPainterArea& a, const PrintoutPainterArea& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The float beside which content flows: active on the current line while the
// overhang is below 0 and its y equals the area's y.
struct PrintoutPainterFloat {
  double x = 0;
  double y = 0;
  double width = 0;
  double overhang = 0;  // 0 or negative
};

struct PrintoutPainterSheet {
  VelCairoSurfacePtr surface;
  VelCairoPtr cr;
  // The ink recorder: receives the same drawing so that ink can be measured.
  VelCairoSurfacePtr ink_surface;
  VelCairoPtr ink_cr;
  // Logical extents of everything drawn (with an ink recorder); empty while
  // its width and height are 0.
  PrintoutPainterArea logical;
  PrintoutPainterArea area;
  // The area when the page was started (and after the every-page commands
  // ran); the sheet is empty while its area equals it exactly.
  PrintoutPainterArea start_area;
  PrintoutPainterFloat float_state;
  PrintoutPainterSheet* parent = nullptr;
  bool scratch = false;
  // With a drawing log: what was drawn on this scratch sheet, replayed with
  // its offset when the sheet is drawn onto another.
  std::vector<VelPrintoutPainterLogEntry> log;
};

struct PrintoutPainterPendingBlock {
  std::unique_ptr<PrintoutPainterSheet> sheet;
  double height = 0;
  double y_before = 0;
  double y_after = 0;
};

struct PrintoutPainterColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
};

struct PrintoutPainterFont {
  std::string family_utf8;
  double size = 0;  // points
  PangoStretch stretch = PANGO_STRETCH_NORMAL;
  PangoStyle style = PANGO_STYLE_NORMAL;
  PangoVariant variant = PANGO_VARIANT_NORMAL;
  int weight = 400;
};

enum class PrintoutPainterOutput { pdf, preview };

struct PrintoutPainterContext {
  const VelPrintoutPainterParams* params = nullptr;
  xmlDoc* document = nullptr;  // the markup document, not owned
  PrintoutPainterOutput output = PrintoutPainterOutput::pdf;
  double paper_width = 0;   // points
  double paper_height = 0;  // points
  double preview_scale = 1;
  VelCairoFontOptionsPtr font_options;
  VelFcConfigPtr font_config;
  VelGObjectPtr<PangoFontMap> font_map;
  VelGObjectPtr<PangoContext> pango_context;
  int jpeg_quality = 0;  // 95 for PDF files, 0 for printer jobs and previews
  int page_count = 0;
  // The PDF surface of a PDF output (not owned), or the previews made so far.
  cairo_surface_t* pdf_surface = nullptr;
  std::vector<VelCairoSurfacePtr> previews;
  PrintoutPainterSheet page_sheet;
  PrintoutPainterSheet* current_sheet = nullptr;
  std::optional<std::string> first_error;
  std::map<std::string, PrintoutPainterColor> colors;
  std::map<std::string, PrintoutPainterFont> fonts;
  std::map<std::string, VelGfxImagePtr> images;
  std::vector<PrintoutPainterPendingBlock> pending_blocks;
  std::vector<xmlNode*> every_page_commands;
  // True while every-page content runs: an `on-every-page` there is refused,
  // as it would add to the list being run, once more on every page.
  bool running_every_page = false;
  // How deeply command lists are nested now; a stylesheet's output tree has
  // no parser limit, and each level is a step of the painter's recursion.
  int command_depth = 0;
  // Above 0 while every-page content runs or a scratch sheet is current:
  // page breaks are ignored there, so no loop can wait for one.
  int break_suppression = 0;
  // Every-page content ran past the bottom of the page, which really ended at
  // overflow_bottom.
  bool overflowing = false;
  double overflow_bottom = 0;
  // Progress: view images drawn so far out of the renderer's count.
  VelPrintoutPainterRunOptions options;
  uint64_t view_images_drawn = 0;
  uint64_t view_image_count = 0;
  bool aborted = false;
  // The photos of the next view images, decoded while this one is drawn;
  // made with the first view image.
  VelPrintoutViewPhotoDecodesPtr photo_decodes;
};

// The run (printout_painter.cpp, printout_painter_output.cpp).

bool printout_painter_context_init(PrintoutPainterContext& context,
                                   const VelPrintoutPainterParams& params,
                                   PrintoutPainterOutput output,
                                   const VelPrintoutPainterRunOptions& options);
// Starts the first page, runs the commands and finishes the last page.
void printout_painter_render(PrintoutPainterContext& context);
// The document's title; empty with "Layout error: Can not read metadata.".
std::optional<std::string> printout_painter_read_title(const VelPrintoutPainterParams& params);
// The number of view images the renderer holds.
uint64_t printout_painter_view_image_count(const VelPrintoutPainterParams& params);

enum class PrintoutPainterPdfRun { succeeded, layout_error, failed };
// Paints the markup as a PDF through the write function, with the error text
// unless it succeeded. A layout error leaves a complete document; any other
// failure does not.
PrintoutPainterPdfRun printout_painter_paint_pdf(const VelPrintoutPainterParams& params,
                                                 const VelPrintoutPainterRunOptions& options,
                                                 int jpeg_quality, cairo_write_func_t write,
                                                 void* closure);

// The PDF of a printer job painted into an unnamed file of the private
// temporary folder, rewound; null with the error text.
VelFilePtr printout_painter_paint_pdf_to_temp_file(const VelPrintoutPainterParams& params,
                                                   const VelPrintoutPainterRunOptions& options);

// The shipped font files and their MD5 digests, generated at build time from
// the copies in the data folder.
struct PrintoutPainterBundledFont {
  const char* file_name;
  const char* md5;  // 32 lowercase hexadecimal characters
};
extern const PrintoutPainterBundledFont vel_printout_painter_bundled_fonts[];
extern const size_t vel_printout_painter_bundled_font_count;

// Page model (printout_painter.cpp).

int vel_printout_painter_get_current_page_number(const PrintoutPainterContext& context);
bool printout_painter_sheet_is_empty(const PrintoutPainterSheet& sheet);
bool printout_painter_float_is_active(const PrintoutPainterSheet& sheet);
// Adds d to y and subtracts it from the height.
void printout_painter_shrink_area_from_top(PrintoutPainterSheet& sheet, double d);
// Breaks the page unless the current sheet is empty or breaks are suppressed.
// False only when the run must stop (an abort or a cairo failure).
bool printout_painter_break_page(PrintoutPainterContext& context);
// Runs a command list (the element's children) on the current sheet.
void printout_painter_run_commands(PrintoutPainterContext& context, xmlNode* parent);
// A scratch sheet over the current area's x and width, made current while
// `element`'s commands run on it; null with the error text when it cannot be
// made. The caller owns it; its area's y is the consumed height.
std::unique_ptr<PrintoutPainterSheet> printout_painter_run_on_scratch_sheet(
    PrintoutPainterContext& context, xmlNode* element, bool trim_top_margin,
    bool with_ink_recorder);
// Paints a sheet onto the current sheet at (x, y), with its ink, logical
// extents and drawing log.
void printout_painter_draw_sheet(PrintoutPainterContext& context, PrintoutPainterSheet& sheet,
                                 double x, double y);
// Placement of a w x h item (images and boxes): sets its position and updates
// the area and the float state.
bool printout_painter_place_item(PrintoutPainterContext& context, double w, double h,
                                 VelPrintoutPainterAlignment alignment, double float_margin,
                                 double bottom_margin, double& x, double& y);
// Records the current error text as the run's first error unless one is
// recorded already.
void printout_painter_record_first_error(PrintoutPainterContext& context);
// Merges a rectangle into the current sheet's logical extents (with an ink
// recorder; an empty rectangle takes the other's value).
void printout_painter_merge_logical(PrintoutPainterSheet& sheet, const PrintoutPainterArea& rect);
// A Pango layout in the run's private Pango context.
VelGObjectPtr<PangoLayout> printout_painter_create_layout(PrintoutPainterContext& context);
// Sets the source on the current sheet and on its ink recorder.
void printout_painter_set_source(PrintoutPainterContext& context, cairo_pattern_t* pattern);
// The drawing log (a no-op without one); rectangles are on the current sheet.
void printout_painter_log(PrintoutPainterContext& context, VelPrintoutPainterLogKind kind, double x,
                          double y, double width, double height, std::string_view text_utf8 = {});
// Reports one view image drawn; false when the run is to stop.
bool printout_painter_report_view_image_drawn(PrintoutPainterContext& context);

// Tables of the run (printout_painter.cpp, printout_painter_fonts.cpp).

VelCairoPatternPtr vel_printout_painter_get_pattern_from_color_id(PrintoutPainterContext& context,
                                                                  const std::string& id);
VelPangoFontDescriptionPtr vel_printout_painter_get_font_description_from_font_id(
    PrintoutPainterContext& context, const std::string& id);
// The context keeps the image; null with the error text.
const VelGfxImage* vel_printout_painter_get_image_from_id(PrintoutPainterContext& context,
                                                          const std::string& id);
void vel_printout_painter_define_color(PrintoutPainterContext& context, const std::string& id,
                                       const PrintoutPainterColor& color);
void vel_printout_painter_define_font(PrintoutPainterContext& context, const std::string& id,
                                      const PrintoutPainterFont& font);
bool vel_printout_painter_load_font_file(PrintoutPainterContext& context, const std::string& source,
                                         const std::string& file_name);
bool vel_printout_painter_load_image_file(PrintoutPainterContext& context, const std::string& id,
                                          const std::string& source, const std::string& file_name,
                                          int file_type);
bool vel_printout_painter_keep_with_next(PrintoutPainterContext& context, bool trim_top_margin,
                                         xmlNode* element);
bool vel_printout_painter_squeeze(PrintoutPainterContext& context, bool trim_top_margin,
                                  xmlNode* draw, xmlNode* reserve_room_for);
bool vel_printout_painter_draw_blank_line_margin(PrintoutPainterContext& context,
                                                 const PangoFontDescription& font);
bool vel_printout_painter_draw_vertical_margin(PrintoutPainterContext& context, double d);
bool vel_printout_painter_draw_page_margins(PrintoutPainterContext& context, double top,
                                            double left, double right, double bottom);

// Content drawing (printout_painter_content.cpp). Each returns false with the
// error text when the command fails.

bool vel_printout_painter_draw_paragraph_full_width_across_pages(
    PrintoutPainterContext& context, const PangoFontDescription& font,
    VelPrintoutPainterTypeAlignment type_alignment, cairo_pattern_t* color,
    const std::string& text_utf8);
bool vel_printout_painter_draw_multi_column_list(PrintoutPainterContext& context,
                                                 const PangoFontDescription& font,
                                                 cairo_pattern_t* color,
                                                 const std::vector<std::string>& items_utf8);
bool vel_printout_painter_draw_table(PrintoutPainterContext& context,
                                     const VelPrintoutPainterTable& table);
// A width or height below 0 is not given.
bool vel_printout_painter_draw_image(PrintoutPainterContext& context, const VelGfxImage& image,
                                     VelPrintoutPainterAlignment alignment, double width,
                                     double height, double float_margin, double bottom_margin);
bool vel_printout_painter_draw_box(PrintoutPainterContext& context, bool trim_top_margin,
                                   VelPrintoutPainterHorizontalTrim horizontal_trim,
                                   VelPrintoutPainterAlignment alignment, xmlNode* element,
                                   double float_margin, double bottom_margin);
bool vel_printout_painter_draw_view_image(PrintoutPainterContext& context,
                                          const std::string& number_text);
