// The painter's line breaker: a paragraph's text laid out with Pango in
// pieces and drawn line by line into boxes, across pages or beside a float.
//
// The text is laid out in chunks of bounded size: Pango gives up on one
// layout of a few hundred kilobytes (it shows nothing), and a layout of
// everything that remains, remade for every page, makes a long paragraph
// quadratic. Line breaking is greedy, so the complete lines of a chunk are
// the lines a layout of the whole text would have; the chunk's last line is
// laid out again at the head of the next chunk unless the chunk ends the text
// or a paragraph.
#pragma once

#include <pango/pango.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/raii.h"
#include "printing/printout_painter_private.h"

// A rectangle in points that content fills from its top.
struct VelPainterBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// One line of a laid-out chunk, in the chunk layout's coordinates.
struct VelPainterTextLine {
  PangoLayoutLine* line = nullptr;  // owned by the chunk's layout
  double origin_x = 0;              // where the line's origin sits from the layout's left
  double left = 0;                  // logical rectangle in the layout
  double top = 0;
  double width = 0;
  double height = 0;
  double baseline = 0;  // from the layout's top
  size_t start = 0;     // byte offset of the line in the paragraph's text
};

// A line chosen for a box, placed in page coordinates.
struct VelPainterPlacedLine {
  PangoLayoutLine* line = nullptr;  // valid during the drawing callback only
  double origin_x = 0;
  double baseline_y = 0;
  double left = 0;  // logical rectangle on the page
  double top = 0;
  double width = 0;
  double height = 0;
};

struct VelPainterParagraph {
  PangoContext* pango_context = nullptr;       // not owned
  const PangoFontDescription* font = nullptr;  // not owned
  VelPrintoutPainterTypeAlignment type_alignment = VEL_PRINTOUT_PAINTER_TYPE_FLUSH_LEFT;
  bool words_only = false;  // beside a float lines break between words only
  std::string text;         // UTF-8
  size_t offset = 0;        // where the text not drawn yet begins
  bool started = false;     // an empty text still draws its one empty line once

  // The current chunk: text[chunk_start, chunk_end) at layout_width.
  VelGObjectPtr<PangoLayout> layout;
  double layout_width = -1;
  bool layout_words_only = false;
  size_t chunk_start = 0;
  size_t chunk_end = 0;
  std::vector<VelPainterTextLine> lines;  // the complete lines of the chunk
  size_t next_line = 0;
};

// What a piece drawn into a box did.
struct VelPainterParagraphPiece {
  size_t lines = 0;
  double first_top = 0;  // logical top and height of the first line drawn
  double first_height = 0;
  double first_width = 0;
};

// Largest byte count laid out at once; tests make it small.
inline size_t vel_painter_paragraph_chunk_bytes = 16384;

void vel_painter_paragraph_init(VelPainterParagraph& paragraph, PangoContext* pango_context,
                                const PangoFontDescription* font,
                                VelPrintoutPainterTypeAlignment type_alignment, std::string text);

// True while text is left to draw.
bool vel_painter_paragraph_has_remainder(const VelPainterParagraph& paragraph);

// The remaining text, for callers that need it as text.
std::string vel_painter_paragraph_remainder(const VelPainterParagraph& paragraph);

// Takes the lines of the remaining text that go into the box, top down, and
// hands each to `draw` placed on the page; the box shrinks from the top by
// the lines' heights. A line taller than what is left of the box stops the
// piece, unless it is the first and `first_line_anyway` is set. With a stop
// position (beside a float) lines break between words, a line wider than the
// box stops the piece, and no line starts at or below the stop position.
VelPainterParagraphPiece vel_painter_paragraph_draw_in_box(
    VelPainterParagraph& paragraph, VelPainterBox& box, bool first_line_anyway,
    const double* stop_y, const std::function<void(const VelPainterPlacedLine&)>& draw);

// A one-line layout of the text in the font, without wrapping.
VelGObjectPtr<PangoLayout> vel_painter_single_line_layout(PangoContext* pango_context,
                                                          const PangoFontDescription* font,
                                                          const std::string& text);

// Logical extents of a layout in points.
void vel_painter_layout_logical_size(PangoLayout* layout, double* width, double* height);
