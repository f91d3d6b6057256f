// Lays out and draws a text sheet: headed segments of headed blocks of framed
// two-column rows, the caption on the left and the fields flowing on the
// right, with Pango in device pixels. On request every drawn segment, block,
// row and field keeps its hit rectangle, so that callers can find what was
// clicked.
#pragma once

#include <cairo.h>

#include <unordered_map>

#include "core/settings.h"
#include "core/text_sheet.h"
#include "core/view.h"

// Where a segment, block or row was last laid out: its height, the y its
// hit rectangles were placed at and, for a block, the width of its caption
// column.
struct VelGfxTextSheetPlace {
  int height = 0;
  int top = 0;
  int caption_width = -1;
};
using VelGfxTextSheetPlaces = std::unordered_map<const void*, VelGfxTextSheetPlace>;

// Filled by the caller for each drawing.
struct VelGfxTextSheetContext {
  const VelSettings* settings = nullptr;  // chooses the language of every text
  cairo_t* cr = nullptr;                  // the caller sets line width 1 and black before drawing
  int width = 0;                          // the sheet width W in device pixels
  const VelTextSheetRow* selected_row = nullptr;  // highlighted, or null
  bool record_hit_rectangles = false;
  // Empty headers and text fields show grey placeholders, and the menu icons
  // are drawn.
  bool editing = false;
  // When set, a long sheet draws only what it must: a segment, block or row laid
  // out before and wholly outside the cairo clip is not drawn again; y
  // advances by its height and its hit rectangles move. The drawing records
  // every place here. The caller empties it whenever the sheet, the width or
  // the settings changed.
  VelGfxTextSheetPlaces* places = nullptr;
};

enum VelGfxTextSheetStyle : int {
  VEL_GFX_TEXT_SHEET_STYLE_PLAIN = 0,
  VEL_GFX_TEXT_SHEET_STYLE_HEADER = 1,
  VEL_GFX_TEXT_SHEET_STYLE_SLANTED = 2,
  VEL_GFX_TEXT_SHEET_STYLE_LARGE_HEADER = 3,
};

// One fresh layout of the text in the style. A wrap width above 0 wraps by
// word, breaking words only where one does not fit. Unless measuring, the
// layout's top left goes to (x, y) in the current colour. The outputs get the
// layout's size in pixels.
void vel_gfx_text_sheet_draw_utf8_text_block(const VelGfxTextSheetContext& context, int style,
                                             const char* text, bool measure_only, double* width,
                                             double* height, double x, double y, double wrap_width);
void vel_gfx_text_sheet_draw_latin1_text_block(const VelGfxTextSheetContext& context, int style,
                                               const char* text, bool measure_only, double* width,
                                               double* height, double x, double y,
                                               double wrap_width);

// The functions below return the y where the next part starts.

// A segment header (Latin-1), with the menu icon after it when asked.
int vel_gfx_text_sheet_draw_large_header(const VelGfxTextSheetContext& context, int y,
                                         const char* text, bool with_menu_icon,
                                         VelRectangle* hit_rectangle);
// Show untitled: a header-less segment shows "Untitled segment" while
// editing. Click wording: empty text fields say "Click here to add text"
// while editing, else "Text field".
int vel_gfx_text_sheet_draw_segment(const VelGfxTextSheetContext& context, int y,
                                    VelTextSheetSegment& segment, bool show_untitled,
                                    bool click_wording);
// A grey dashed line across the sheet; style 1 dots it more sparsely.
int vel_gfx_text_sheet_draw_separator(const VelGfxTextSheetContext& context, int y, int style_flag);
int vel_gfx_text_sheet_draw_add_segments(const VelGfxTextSheetContext& context, int y,
                                         VelRectangle* hit_rectangle);

// The spacing unit: the size of "T" in the plain style, rounded up, measured
// once for the process.
int vel_gfx_text_sheet_get_space_width(const VelGfxTextSheetContext& context);
int vel_gfx_text_sheet_get_space_height(const VelGfxTextSheetContext& context);

// Frees the cached font styles and the spacing unit.
void vel_gfx_text_sheet_clean_up();
