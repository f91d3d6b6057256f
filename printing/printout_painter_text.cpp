/*
 * Breaks a paragraph's text into lines with Pango, laying out one chunk of bytes at a time, and
 * hands each line that fits to a drawing callback, box by box. layout_chunk lays out a slice that
 * starts at the paragraph's offset and keeps only its complete lines. draw_in_box walks those
 * lines, moving the box's top down and the paragraph's offset forward, so a later call continues
 * where the last one stopped and one paragraph can span several boxes. A new width or wrap mode
 * lays the text out again from the current offset. Two small helpers make an unwrapped layout and
 * measure its size in points.
 */
#include "printing/printout_painter_text.h"

#include <pango/pangocairo.h>

#include <utility>

namespace {

// Past this a chunk stops growing: one unbroken line this long is taken as it is.
constexpr size_t kLargestChunk = 131072;

// Converts Pango units to points: with PANGO_SCALE at 1024, 12288 units are 12 points.
double to_points(int units) {
  return static_cast<double>(units) / PANGO_SCALE;
}

// Word wrap leaves an overlong word sticking out past the width, while word-char wrap breaks
// inside it. Flush left and justified both align left, and justified also sets Pango's justify
// flag.
void set_up_layout(PangoLayout* layout, const VelPainterParagraph& p, double width,
                   bool words_only) {
  pango_layout_set_font_description(layout, p.font);
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_wrap(layout, words_only ? PANGO_WRAP_WORD : PANGO_WRAP_WORD_CHAR);
  PangoAlignment alignment = PANGO_ALIGN_LEFT;
  if (p.type_alignment == VEL_PRINTOUT_PAINTER_TYPE_CENTERED) alignment = PANGO_ALIGN_CENTER;
  if (p.type_alignment == VEL_PRINTOUT_PAINTER_TYPE_FLUSH_RIGHT) alignment = PANGO_ALIGN_RIGHT;
  pango_layout_set_alignment(layout, alignment);
  pango_layout_set_justify(layout, p.type_alignment == VEL_PRINTOUT_PAINTER_TYPE_JUSTIFIED);
}

// Lays out the chunk that starts at the paragraph's offset.
void layout_chunk(VelPainterParagraph& p, double width, bool words_only) {
  const std::string& text = p.text;
  const size_t start = p.offset;
  // A chunk size of 0 would never grow by doubling, so it becomes 1.
  size_t limit = vel_painter_paragraph_chunk_bytes > 0 ? vel_painter_paragraph_chunk_bytes : 1;
  for (;;) {
    size_t end = start + limit;
    const bool at_text_end = end >= text.size();
    bool after_newline = false;
    if (at_text_end) {
      end = text.size();
    } else {
      // A newline in the second half of the chunk gives a clean cut. With start 0 and limit 4096,
      // a newline at byte 3000 ends the chunk at 3001, while one at byte 1000 is ignored.
      const size_t newline = text.rfind('\n', end - 1);
      // When no newline qualifies, the cut steps back over UTF-8 continuation bytes (top bits 10),
      // so Pango gets only whole characters.
      if (newline != std::string::npos && newline >= start + limit / 2) {
        end = newline + 1;
        after_newline = true;
      } else {
        while (end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
      }
    }
    auto layout = VelGObjectPtr<PangoLayout>::adopt(pango_layout_new(p.pango_context));
    set_up_layout(layout.get(), p, width, words_only);
    pango_layout_set_text(layout.get(), text.data() + start, static_cast<int>(end - start));

    // origin_x is where Pango draws the line so that its logical box sits at left; start turns the
    // line's offset within the chunk into an offset within the whole text.
    std::vector<VelPainterTextLine> lines;
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    do {
      VelPainterTextLine l;
      l.line = pango_layout_iter_get_line_readonly(iter);
      PangoRectangle in_layout;
      PangoRectangle own;
      pango_layout_iter_get_line_extents(iter, nullptr, &in_layout);
      pango_layout_line_get_extents(l.line, nullptr, &own);
      l.origin_x = to_points(in_layout.x - own.x);
      l.left = to_points(in_layout.x);
      l.top = to_points(in_layout.y);
      l.width = to_points(in_layout.width);
      l.height = to_points(in_layout.height);
      // The baseline, like top, is measured from the layout's top, so their difference is the
      // baseline's depth within the line.
      l.baseline = to_points(pango_layout_iter_get_baseline(iter));
      l.start = start + static_cast<size_t>(l.line->start_index);
      lines.push_back(l);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);

    // The chunk's cut makes its last line incomplete, or after a newline an
    // empty line that belongs to the next chunk.
    size_t next = end;
    if (!at_text_end) {
      if (after_newline) {
        while (!lines.empty() && lines.back().start >= end) lines.pop_back();
      } else if (lines.size() > 1 || limit < kLargestChunk) {
        // Without a newline, the last line may be cut mid-word, so it is dropped and the next
        // chunk starts at it. A lone line is kept only once limit reaches kLargestChunk.
        next = lines.back().start;
        lines.pop_back();
      }
    }
    // With no complete line yet, the limit doubles and the chunk is laid out again. For example,
    // with limit 4096 a 10000-byte unbroken line is dropped at 4096 and at 8192, and at 16384 the
    // chunk reaches the text's end and the line is kept.
    if (!lines.empty() || at_text_end || limit >= kLargestChunk) {
      p.layout = std::move(layout);
      p.layout_width = width;
      p.layout_words_only = words_only;
      p.chunk_start = start;
      p.chunk_end = next;
      p.lines = std::move(lines);
      p.next_line = 0;
      return;
    }
    limit *= 2;
  }
}

}  // namespace

void vel_painter_paragraph_init(VelPainterParagraph& paragraph, PangoContext* pango_context,
                                const PangoFontDescription* font,
                                VelPrintoutPainterTypeAlignment type_alignment, std::string text) {
  // Resetting first clears any earlier layout, lines, offset and started flag.
  paragraph = VelPainterParagraph{};
  paragraph.pango_context = pango_context;
  paragraph.font = font;
  paragraph.type_alignment = type_alignment;
  paragraph.text = std::move(text);
}

// A paragraph that has not started counts as having a remainder even when its text is empty. Pango
// gives empty text one line, so the first draw places that empty line and the paragraph then ends.
bool vel_painter_paragraph_has_remainder(const VelPainterParagraph& paragraph) {
  return !paragraph.started || paragraph.offset < paragraph.text.size();
}

std::string vel_painter_paragraph_remainder(const VelPainterParagraph& paragraph) {
  return paragraph.offset < paragraph.text.size() ? paragraph.text.substr(paragraph.offset)
                                                  : std::string();
}

VelPainterParagraphPiece vel_painter_paragraph_draw_in_box(
    VelPainterParagraph& p, VelPainterBox& box, bool first_line_anyway, const double* stop_y,
    const std::function<void(const VelPainterPlacedLine&)>& draw) {
  VelPainterParagraphPiece piece;
  // Giving stop_y forces word wrap, so an unbreakable word shows up as a line wider than the box
  // and stops the drawing instead of being split.
  const bool words_only = stop_y != nullptr || p.words_only;
  if (!vel_painter_paragraph_has_remainder(p)) return piece;
  // The text is laid out again only when needed: when no layout exists, the width or wrap mode
  // changed, or the offset no longer matches the next kept line.
  if (!p.layout || p.layout_width != box.width || p.layout_words_only != words_only ||
      (p.next_line < p.lines.size() && p.lines[p.next_line].start != p.offset)) {
    layout_chunk(p, box.width, words_only);
  }
  for (;;) {
    if (p.next_line >= p.lines.size()) {
      // Text beyond the chunk continues in the next one; a paragraph that
      // ended stays ended.
      if (p.chunk_end >= p.text.size()) break;
      layout_chunk(p, box.width, words_only);
      if (p.lines.empty()) break;
    }
    const VelPainterTextLine& line = p.lines[p.next_line];
    // The 0.01-point tolerance absorbs rounding; a line whose top would be at or below stop_y ends
    // the piece.
    if (stop_y != nullptr && (line.width > box.width + 0.01 || box.y >= *stop_y)) break;
    // first_line_anyway lets one line through that is taller than the box, so that a box smaller
    // than any line still makes progress.
    if (line.height > box.height && !(piece.lines == 0 && first_line_anyway)) break;
    VelPainterPlacedLine placed;
    placed.line = line.line;
    placed.origin_x = box.x + line.origin_x;
    // For example, a line with top 28 and baseline 40, placed at box.y 100, gets its baseline at
    // 112.
    placed.baseline_y = box.y + (line.baseline - line.top);
    placed.left = box.x + line.left;
    placed.top = box.y;
    placed.width = line.width;
    placed.height = line.height;
    if (piece.lines == 0) {
      piece.first_top = placed.top;
      piece.first_height = placed.height;
      piece.first_width = placed.width;
    }
    draw(placed);
    ++piece.lines;
    p.started = true;
    box.y += line.height;
    box.height -= line.height;
    ++p.next_line;
    // After the last kept line the offset becomes chunk_end, which is where the next chunk is laid
    // out.
    p.offset = p.next_line < p.lines.size() ? p.lines[p.next_line].start : p.chunk_end;
  }
  return piece;
}

VelGObjectPtr<PangoLayout> vel_painter_single_line_layout(PangoContext* pango_context,
                                                          const PangoFontDescription* font,
                                                          const std::string& text) {
  // No width is set, so the layout never wraps and its lines break only at newlines.
  auto layout = VelGObjectPtr<PangoLayout>::adopt(pango_layout_new(pango_context));
  pango_layout_set_font_description(layout.get(), font);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

// A null pointer skips that size; both sizes come from the logical extents, in points.
void vel_painter_layout_logical_size(PangoLayout* layout, double* width, double* height) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  if (width != nullptr) *width = to_points(logical.width);
  if (height != nullptr) *height = to_points(logical.height);
}
