// Two-column tables: a row-header column and a content column of text fields
// and checkbox groups, continued across pages in segments with their own
// vertical lines.
#include <pango/pangocairo.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "printing/printout_painter_content_private.h"

namespace {

// Converts Pango layout units to points, as in the content file.
double to_points(int units) {
  return static_cast<double>(units) / PANGO_SCALE;
}

// Returns the cell's first text-field item, or nullptr if it has none. A header shows only this
// item.
const VelPrintoutPainterTableItem* first_text_field(const VelPrintoutPainterTableCell& cell) {
  for (const VelPrintoutPainterTableItem* item : cell.items) {
    if (item->kind == VEL_PRINTOUT_PAINTER_TABLE_ITEM_TEXT_FIELD) return item;
  }
  return nullptr;
}

// Measures all headers first, then draws rows top to bottom, moving the area's top down as it
// goes. Vertical lines are stroked per segment, from segment_top_ down to each page break and to
// the table's end.
class TableDrawing {
 public:
  TableDrawing(PrintoutPainterContext& context, const VelPrintoutPainterTable& table)
      : c_(context),
        table_(table),
        lw_(table.line_width),
        black_(cairo_pattern_create_rgb(0, 0, 0)) {}

  bool draw();

 private:
  // sheet() and area() always read the current sheet, so after a page break they refer to the new
  // page.
  PrintoutPainterSheet& sheet() { return *c_.current_sheet; }
  const PrintoutPainterArea& area() { return c_.current_sheet->area; }
  void move_top_to(double y) {
    // The area's top moves to y, by shrinking the area by the difference.
    if (y != area().y) printout_painter_shrink_area_from_top(sheet(), y - area().y);
  }

  void measure_headers();
  void stroke(double x0, double y0, double x1, double y1);
  void vertical_lines(double bottom);
  void horizontal_line(double y);
  // Breaks the page inside a content cell with its text at `text_bottom`;
  // the box continues at the top of the next page. False when the run stops.
  bool content_page_break(double text_bottom, VelPainterBox& box);
  VelPainterBox content_box();
  bool draw_text_field(const VelPrintoutPainterTableItem& item, VelPainterBox& box);
  bool draw_checkbox_group(const VelPrintoutPainterTableItem& item, VelPainterBox& box);
  void draw_symbol(const VelGfxImage& image, double x, double y, double w, double h);

  PrintoutPainterContext& c_;
  const VelPrintoutPainterTable& table_;
  const double lw_;
  VelCairoPatternPtr black_;
  // The shared width of the header column: the largest measured header plus its padding, and never
  // less than min_header_width.
  double header_width_ = 0;
  // These two vectors are parallel to the rows. A header without a text field holds an empty
  // layout and height 0.
  std::vector<VelGObjectPtr<PangoLayout>> header_layouts_;
  std::vector<double> header_heights_;
  // The top of the current run of vertical lines on this page.
  double segment_top_ = 0;
  // The row being drawn.
  const VelPrintoutPainterTableCell* content_ = nullptr;
  // Set for the last row, which also makes room for the closing bottom line.
  bool last_row_ = false;
};

void TableDrawing::measure_headers() {
  const double area_width = area().width;
  header_width_ = table_.min_header_width;
  for (const VelPrintoutPainterTableRow* row : table_.rows) {
    const VelPrintoutPainterTableCell& cell = *row->header;
    const VelPrintoutPainterTableItem* field = first_text_field(cell);
    if (field == nullptr) {
      header_layouts_.emplace_back();
      header_heights_.push_back(0);
      continue;
    }
    const double width =
        std::max(0.0, std::min(table_.max_header_width - cell.left_padding - cell.right_padding,
                               area_width - 3 * lw_ - 72));
    VelGObjectPtr<PangoLayout> layout = printout_painter_create_layout(c_);
    pango_layout_set_font_description(layout.get(), field->font.get());
    pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD);
    pango_layout_set_text(layout.get(), field->text_utf8.data(),
                          static_cast<int>(field->text_utf8.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    // Word wrapping alone can leave text wider than the limit. Above 40% of the area, the text is
    // wrapped again, this time also between characters.
    if (to_points(logical.width) > 0.4 * area_width) {
      pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
      pango_layout_get_extents(layout.get(), nullptr, &logical);
    }
    header_width_ =
        std::max(header_width_, to_points(logical.width) + cell.left_padding + cell.right_padding);
    header_layouts_.push_back(std::move(layout));
    header_heights_.push_back(to_points(logical.height));
  }
}

void TableDrawing::stroke(double x0, double y0, double x1, double y1) {
  PrintoutPainterSheet& s = sheet();
  // Both surfaces get the stroke, and a missing ink recorder is skipped. The save guard undoes the
  // source and line-width changes.
  for (cairo_t* cr : {s.cr.get(), s.ink_cr.get()}) {
    if (cr == nullptr) continue;
    VelCairoSaveGuard guard(cr);
    cairo_new_path(cr);
    cairo_set_source(cr, black_.get());
    cairo_set_line_width(cr, lw_);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
  }
  printout_painter_log(c_, VelPrintoutPainterLogKind::rule, x0, y0, x1 - x0, y1 - y0);
}

void TableDrawing::vertical_lines(double bottom) {
  // Three lines are centered on their width: the left edge, the line after the header column, and
  // the right edge. segment_top_ moves to bottom even when nothing is stroked.
  if (lw_ > 0 && bottom > segment_top_) {
    const PrintoutPainterArea a = area();
    for (double x : {a.x + lw_ / 2, a.x + lw_ / 2 + header_width_ + lw_, a.x + a.width - lw_ / 2}) {
      stroke(x, segment_top_, x, bottom);
    }
  }
  segment_top_ = bottom;
}

void TableDrawing::horizontal_line(double y) {
  // The line is shifted down by half its width, so its top edge sits at y.
  if (lw_ > 0) stroke(area().x, y + lw_ / 2, area().x + area().width, y + lw_ / 2);
}

VelPainterBox TableDrawing::content_box() {
  const PrintoutPainterArea a = area();
  VelPainterBox box;
  // The content starts after the left line, the header column, the middle line and the left
  // padding. Its width also leaves out the right padding and the right line.
  box.x = a.x + header_width_ + 2 * lw_ + content_->left_padding;
  box.y = a.y;
  box.width =
      a.width - header_width_ - 2 * lw_ - content_->left_padding - content_->right_padding - lw_;
  // The height keeps room for the bottom padding and, on the last row, for the closing line.
  box.height = a.height - content_->bottom_padding - (last_row_ ? lw_ : 0);
  return box;
}

bool TableDrawing::content_page_break(double text_bottom, VelPainterBox& box) {
  // The area's top moves to the end of the text, and the current segment's vertical lines are
  // closed there before the break.
  move_top_to(text_bottom);
  vertical_lines(area().y);
  bool stop = false;
  if (!printout_painter_break_page_for_content(c_, stop)) {
    if (stop) return false;
    // Breaks are ignored here: the text runs on past the bottom.
    box.height = std::numeric_limits<double>::infinity();
    return true;
  }
  // On the new page a fresh segment starts at its top, and the box is recomputed for the same row.
  segment_top_ = area().y;
  box = content_box();
  return true;
}

bool TableDrawing::draw_text_field(const VelPrintoutPainterTableItem& item, VelPainterBox& box) {
  printout_painter_set_source(c_, item.color.get());
  VelPainterParagraph paragraph;
  vel_painter_paragraph_init(paragraph, c_.pango_context.get(), item.font.get(),
                             VEL_PRINTOUT_PAINTER_TYPE_FLUSH_LEFT, item.text_utf8);
  for (;;) {
    printout_painter_draw_paragraph_piece(c_, paragraph, box);
    if (!vel_painter_paragraph_has_remainder(paragraph)) return true;
    if (!content_page_break(box.y, box)) return false;
    // The color is set again after each break, so the continued text keeps the item's color.
    printout_painter_set_source(c_, item.color.get());
  }
}

void TableDrawing::draw_symbol(const VelGfxImage& image, double x, double y, double w, double h) {
  PrintoutPainterSheet& s = sheet();
  // The ink recorder is drawn only after the main draw succeeded. Any failure records the first
  // error. The symbol is logged either way.
  bool drawn = vel_gfx_image_draw_resized(image, s.cr.get(), x, y, w, h);
  if (drawn && s.ink_cr) {
    drawn = vel_gfx_image_draw_resized(image, s.ink_cr.get(), x, y, w, h);
    printout_painter_merge_logical(s, {x, y, w, h});
  }
  if (!drawn) printout_painter_record_first_error(c_);
  printout_painter_log(c_, VelPrintoutPainterLogKind::image, x, y, w, h);
}

bool TableDrawing::draw_checkbox_group(const VelPrintoutPainterTableItem& item,
                                       VelPainterBox& box) {
  // s is the room for one symbol, 1.5 times its width. It is used as the indent before a label and
  // as the gap after one.
  const double s = 1.5 * item.symbol_width;
  const double sw = item.symbol_width;
  const double sh = item.symbol_height;
  // The line that a following checkbox may continue: its position from the
  // box's left edge and the logical top and height of its text.
  bool line_open = false;
  double line_position = 0;
  double line_top = 0;
  double line_height = 0;
  for (const VelPrintoutPainterTableCheckbox* each : item.checkboxes) {
    const VelPrintoutPainterTableCheckbox& checkbox = *each;
    printout_painter_set_source(c_, item.color.get());
    VelGObjectPtr<PangoLayout> label = vel_painter_single_line_layout(
        c_.pango_context.get(), item.font.get(), checkbox.label_utf8);
    double label_width = 0;
    vel_painter_layout_logical_size(label.get(), &label_width, nullptr);
    // A checkbox continues the open line when its symbol and label fit in the width left. For
    // example, box width 300, position 120, s 9 and a label of 60: 69 ≤ 180 fits, and the next
    // position is 198.
    if (line_open && s + label_width <= box.width - line_position) {
      if (checkbox.symbol_image != nullptr) {
        draw_symbol(*checkbox.symbol_image, box.x + line_position,
                    line_top + (line_height - sh) / 2, sw, sh);
      }
      printout_painter_set_source(c_, item.color.get());
      printout_painter_show_layout(c_, label.get(), box.x + line_position + s, line_top);
      line_position += s + label_width + s;
      continue;
    }
    // A new line: the label wraps as a paragraph indented by the symbol's room.
    VelPainterParagraph paragraph;
    vel_painter_paragraph_init(paragraph, c_.pango_context.get(), item.font.get(),
                               VEL_PRINTOUT_PAINTER_TYPE_FLUSH_LEFT, checkbox.label_utf8);
    // The label wraps in a box indented by the symbol's room.
    VelPainterBox label_box{box.x + s, box.y, box.width - s, box.height};
    size_t lines = 0;
    VelPainterParagraphPiece first;
    for (;;) {
      const VelPainterParagraphPiece piece =
          printout_painter_draw_paragraph_piece(c_, paragraph, label_box);
      // The symbol is centered vertically on the first line of the label, drawn once, in whichever
      // piece first places lines.
      if (piece.lines > 0 && lines == 0) {
        first = piece;
        if (checkbox.symbol_image != nullptr) {
          draw_symbol(*checkbox.symbol_image, box.x,
                      piece.first_top + (piece.first_height - sh) / 2, sw, sh);
        }
      }
      lines += piece.lines;
      if (!vel_painter_paragraph_has_remainder(paragraph)) break;
      // The break rewrites a copy, which then replaces box. The label box is rebuilt from the new
      // box.
      VelPainterBox continued = box;
      if (!content_page_break(label_box.y, continued)) return false;
      box = continued;
      label_box = {box.x + s, box.y, box.width - s, box.height};
      printout_painter_set_source(c_, item.color.get());
    }
    // The group's box continues below this label.
    box.y = label_box.y;
    box.height = label_box.height;
    // Only a label of one line leaves its line open for the next checkbox. The position is after
    // that line plus two symbol rooms, so first_width 60 and s 9 give 78.
    line_open = lines == 1;
    line_position = first.first_width + 2 * s;
    line_top = first.first_top;
    line_height = first.first_height;
  }
  return true;
}

bool TableDrawing::draw() {
  measure_headers();
  segment_top_ = area().y;
  const int row_count = table_.rows.count();
  int index = 0;
  for (const VelPrintoutPainterTableRow* row : table_.rows) {
    const VelPrintoutPainterTableCell& header = *row->header;
    content_ = row->content.get();
    last_row_ = ++index == row_count;
    const size_t i = static_cast<size_t>(index - 1);
    // A row needs its top line, the header's paddings and text, and, on the last row, the closing
    // line. When that does not fit and the sheet has content, the segment closes and the page
    // breaks. If the break is ignored, the row is drawn anyway.
    const double need = lw_ + header.top_padding + header_heights_[i] + header.bottom_padding +
                        (last_row_ ? lw_ : 0);
    if (need > area().height && !printout_painter_sheet_is_empty(sheet())) {
      vertical_lines(area().y);
      bool stop = false;
      printout_painter_break_page_for_content(c_, stop);
      if (stop) return false;
      segment_top_ = area().y;
    }
    const double row_top = area().y;
    // Every row starts with a horizontal line at its top.
    horizontal_line(row_top);
    if (header_layouts_[i]) {
      const VelPrintoutPainterTableItem* field = first_text_field(header);
      printout_painter_set_source(c_, field->color.get());
      printout_painter_show_layout(c_, header_layouts_[i].get(),
                                   area().x + lw_ + header.left_padding,
                                   row_top + lw_ + header.top_padding);
    }
    const double header_bottom =
        row_top + lw_ + header.top_padding + header_heights_[i] + header.bottom_padding;
    // The page count is remembered to tell whether the row's content went on to another page.
    const int page = c_.page_count;
    // The content starts below the row's top line and the content cell's top padding.
    printout_painter_shrink_area_from_top(sheet(), lw_ + content_->top_padding);

    const VelPrintoutPainterTableItem* last_item = content_->items.last();
    for (const VelPrintoutPainterTableItem* item : content_->items) {
      VelPainterBox box = content_box();
      const bool ok = item->kind == VEL_PRINTOUT_PAINTER_TABLE_ITEM_TEXT_FIELD
                          ? draw_text_field(*item, box)
                          : draw_checkbox_group(*item, box);
      if (!ok) return false;
      // After each item the top moves to its end, plus field_margin between items or
      // bottom_padding after the last one.
      move_top_to(box.y + (item == last_item ? content_->bottom_padding : content_->field_margin));
    }
    // A row without content items still takes its bottom padding.
    if (last_item == nullptr)
      printout_painter_shrink_area_from_top(sheet(), content_->bottom_padding);
    // A header left on an earlier page no longer holds the row open.
    if (c_.page_count == page && header_bottom > area().y) move_top_to(header_bottom);
  }
  // The table closes with its last vertical segment and a bottom line, and the area moves past
  // that line.
  vertical_lines(area().y);
  horizontal_line(area().y);
  printout_painter_shrink_area_from_top(sheet(), lw_);
  return true;
}

}  // namespace

// Draws the whole table on the current sheet and on the pages that follow. False means the run
// must stop.
bool vel_printout_painter_draw_table(PrintoutPainterContext& context,
                                     const VelPrintoutPainterTable& table) {
  TableDrawing drawing(context, table);
  return drawing.draw();
}
