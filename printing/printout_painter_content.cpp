// The painter's content: paragraphs across pages, multi-column lists, images,
// boxes and view images. Tables are in printout_painter_content_table.cpp.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "core/error.h"
#include "printing/printout_painter_content_private.h"
#include "printing/printout_painter_params.h"
#include "printing/printout_view_renderer.h"

namespace {

// The gap between the columns of a list: 5 mm.
constexpr double kColumnGap = 14.173228346456694;
// A view image needs at least this much height (one inch).
constexpr double kViewImageLeast = 72;

double layout_units_to_points(int units) {
  return static_cast<double>(units) / PANGO_SCALE;
}

bool logging(const PrintoutPainterContext& context) {
  return context.options.log != nullptr;
}

void log_layout_lines(PrintoutPainterContext& context, PangoLayout* layout, double x, double y) {
  const char* text = pango_layout_get_text(layout);
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    printout_painter_log(
        context, VelPrintoutPainterLogKind::text_line, x + layout_units_to_points(logical.x),
        y + layout_units_to_points(logical.y), layout_units_to_points(logical.width),
        layout_units_to_points(logical.height),
        std::string_view(text + line->start_index, static_cast<size_t>(line->length)));
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
}

// The area of the current sheet, after content ran `consumed` points past it.
void consume(PrintoutPainterContext& context, double consumed) {
  if (consumed != 0) printout_painter_shrink_area_from_top(*context.current_sheet, consumed);
}

}  // namespace

// pango_cairo_show_layout_line puts the line's baseline at the current point, so the move goes to
// origin_x and baseline_y, not to the line's top.
void printout_painter_show_line(PrintoutPainterContext& context, const VelPainterPlacedLine& line) {
  PrintoutPainterSheet& sheet = *context.current_sheet;
  cairo_move_to(sheet.cr.get(), line.origin_x, line.baseline_y);
  pango_cairo_show_layout_line(sheet.cr.get(), line.line);
  // When the sheet measures itself, the line is drawn a second time on the ink recorder. Its
  // logical rectangle is merged as well, because ink alone can be smaller than the line's box.
  if (sheet.ink_cr) {
    cairo_move_to(sheet.ink_cr.get(), line.origin_x, line.baseline_y);
    pango_cairo_show_layout_line(sheet.ink_cr.get(), line.line);
    printout_painter_merge_logical(sheet, {line.left, line.top, line.width, line.height});
  }
  // The logged text is the line's byte slice of its layout's UTF-8 text, taken from start_index
  // and length.
  if (logging(context)) {
    const char* text = pango_layout_get_text(line.line->layout);
    printout_painter_log(
        context, VelPrintoutPainterLogKind::text_line, line.left, line.top, line.width, line.height,
        std::string_view(text + line.line->start_index, static_cast<size_t>(line.line->length)));
  }
}

// pango_cairo_show_layout puts the layout's top left at the current point.
void printout_painter_show_layout(PrintoutPainterContext& context, PangoLayout* layout, double x,
                                  double y) {
  PrintoutPainterSheet& sheet = *context.current_sheet;
  cairo_move_to(sheet.cr.get(), x, y);
  pango_cairo_show_layout(sheet.cr.get(), layout);
  if (sheet.ink_cr) {
    cairo_move_to(sheet.ink_cr.get(), x, y);
    pango_cairo_show_layout(sheet.ink_cr.get(), layout);
    PangoRectangle logical;
    // The extents are in layout units relative to the layout's origin, so they are converted to
    // points and shifted by (x, y) before merging.
    pango_layout_get_extents(layout, nullptr, &logical);
    printout_painter_merge_logical(
        sheet, {x + layout_units_to_points(logical.x), y + layout_units_to_points(logical.y),
                layout_units_to_points(logical.width), layout_units_to_points(logical.height)});
  }
  // Only while logging: each line is logged separately, not the layout as one rectangle.
  if (logging(context)) log_layout_lines(context, layout, x, y);
}

// The result compares page_count before and after the break. A break that succeeds but starts no
// page gives false with stop left unset. For example, 3 before and 3 after gives false. Callers
// then draw the rest without a height limit.
bool printout_painter_break_page_for_content(PrintoutPainterContext& context, bool& stop) {
  const int pages = context.page_count;
  if (!printout_painter_break_page(context)) {
    stop = true;
    return false;
  }
  return context.page_count != pages;
}

VelPainterParagraphPiece printout_painter_draw_paragraph_piece(PrintoutPainterContext& context,
                                                               VelPainterParagraph& paragraph,
                                                               VelPainterBox& box,
                                                               const double* stop_y) {
  // Read before any line is drawn, so it tells the paragraph drawer whether the sheet held nothing
  // at the start of this piece.
  const bool empty = printout_painter_sheet_is_empty(*context.current_sheet);
  // Every placed line goes through printout_painter_show_line, so it reaches both surfaces and the
  // log. The box is updated in place, and callers read box.y afterwards as the bottom of the drawn
  // text.
  return vel_painter_paragraph_draw_in_box(
      paragraph, box, empty, stop_y,
      [&context](const VelPainterPlacedLine& line) { printout_painter_show_line(context, line); });
}

bool vel_printout_painter_draw_paragraph_full_width_across_pages(
    PrintoutPainterContext& context, const PangoFontDescription& font,
    VelPrintoutPainterTypeAlignment type_alignment, cairo_pattern_t* color,
    const std::string& text_utf8) {
  // The source is set once before layout, so every line of the paragraph uses this color.
  printout_painter_set_source(context, color);
  VelPainterParagraph paragraph;
  vel_painter_paragraph_init(paragraph, context.pango_context.get(), &font, type_alignment,
                             text_utf8);

  // Beside a float first, while the lines fit its free width.
  PrintoutPainterSheet* sheet = context.current_sheet;
  // The float branch starts below the lines already placed beside the float, at beside.y plus
  // overhang, with the float's top passed as stop_y.
  if (printout_painter_float_is_active(*sheet)) {
    PrintoutPainterFloat& beside = sheet->float_state;
    VelPainterBox box{beside.x, beside.y + beside.overhang, beside.width,
                      sheet->area.height - beside.overhang};
    const double stop_y = beside.y;
    printout_painter_draw_paragraph_piece(context, paragraph, box, &stop_y);
    // The paragraph fits beside the float when it is finished and its bottom has not passed the
    // area's top. The overhang then records how far down text now reaches. For example, a float at
    // y 100 with the text ending at 160 gives overhang 60.
    if (!vel_painter_paragraph_has_remainder(paragraph) && box.y <= sheet->area.y) {
      beside.overhang = box.y - beside.y;
      return true;
    }
    // A last line that ends below the float's bottom pushes what follows down
    // with it, as a paragraph that goes on full width does.
    beside.overhang = 0;
    // For example, box.y 230 with area.y 200 consumes 30 points.
    if (box.y > sheet->area.y) consume(context, box.y - sheet->area.y);
    if (!vel_painter_paragraph_has_remainder(paragraph)) return true;
  }

  // Set once a break did not start a page. The box then gets infinite height, so the remainder is
  // drawn in one pass past the bottom instead of looping forever on the same sheet.
  bool unbounded = false;
  for (;;) {
    sheet = context.current_sheet;
    VelPainterBox box{sheet->area.x, sheet->area.y, sheet->area.width,
                      unbounded ? std::numeric_limits<double>::infinity() : sheet->area.height};
    const double top = box.y;
    printout_painter_draw_paragraph_piece(context, paragraph, box);
    // The area follows the box on every page, so that the break below sees
    // the page as used.
    consume(context, box.y - top);
    if (!vel_painter_paragraph_has_remainder(paragraph)) return true;
    bool stop = false;
    // A failed break with stop set ends the run. A break that was only ignored switches to
    // unbounded drawing.
    if (!printout_painter_break_page_for_content(context, stop)) {
      if (stop) return false;
      unbounded = true;
    }
  }
}

// Each item is laid out as a single line and measured once. Items fill columns top to bottom, then
// left to right. On each page the fewest rows are chosen whose columns all fit the width, capped
// by the rows that fit the height.
bool vel_printout_painter_draw_multi_column_list(PrintoutPainterContext& context,
                                                 const PangoFontDescription& font,
                                                 cairo_pattern_t* color,
                                                 const std::vector<std::string>& items_utf8) {
  printout_painter_set_source(context, color);
  const size_t n = items_utf8.size();
  std::vector<VelGObjectPtr<PangoLayout>> layouts;
  std::vector<double> widths(n);
  std::vector<double> heights(n);
  layouts.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    layouts.push_back(
        vel_painter_single_line_layout(context.pango_context.get(), &font, items_utf8[i]));
    vel_painter_layout_logical_size(layouts[i].get(), &widths[i], &heights[i]);
  }

  // The width of the columns of r items from `first` on, up to the one that
  // leaves the area: the number of columns within `width`, and whether all fit.
  auto columns_within = [&](size_t first, size_t r, double width, bool* all_fit) {
    // For example, widths 30, 50 and 20 with r = 2 give a first column of 50. The second column of
    // 20 brings right to 84.17 after the gap, so within a width of 80 the result is 1 and all_fit
    // is false.
    double right = 0;
    size_t columns = 0;
    for (size_t start = first; start < n; start += r) {
      const size_t end = std::min(n, start + r);
      const double column = *std::max_element(widths.begin() + static_cast<ptrdiff_t>(start),
                                              widths.begin() + static_cast<ptrdiff_t>(end));
      right += (columns > 0 ? kColumnGap : 0) + column;
      if (right > width) {
        *all_fit = false;
        return columns;
      }
      ++columns;
    }
    *all_fit = true;
    return columns;
  };

  size_t next = 0;
  bool unbounded = false;
  while (next < n) {
    PrintoutPainterSheet& sheet = *context.current_sheet;
    const PrintoutPainterArea area = sheet.area;
    // Every row on this page is spaced by the height of the page's first item.
    const double line_height = heights[next];
    const size_t remaining = n - next;
    size_t rows_at_most = remaining;
    if (!unbounded && line_height > 0) {
      const double fit = std::floor(area.height / line_height);
      rows_at_most = fit < 1                                ? 0
                     : fit < static_cast<double>(remaining) ? static_cast<size_t>(fit)
                                                            : remaining;
    }
    // An empty sheet forces one row, so a line taller than the area still makes progress instead
    // of breaking pages forever.
    if (rows_at_most < 1 && printout_painter_sheet_is_empty(sheet)) rows_at_most = 1;
    if (rows_at_most >= 1) {
      size_t rows = rows_at_most;
      // This finds the smallest row count whose columns all fit. If none fits, rows stays at the
      // height limit, and only the columns that fit are drawn; the rest go to the next page.
      for (size_t r = 1; r <= rows_at_most; ++r) {
        bool all_fit = false;
        columns_within(next, r, area.width, &all_fit);
        if (all_fit) {
          rows = r;
          break;
        }
      }
      bool all_fit = false;
      // At least one column is drawn, even when the first column alone is wider than the area.
      const size_t columns = std::max<size_t>(1, columns_within(next, rows, area.width, &all_fit));
      double x = area.x;
      for (size_t column = 0; column < columns && next < n; ++column) {
        const size_t end = std::min(n, next + rows);
        double column_width = 0;
        for (size_t i = next; i < end; ++i) {
          printout_painter_show_layout(context, layouts[i].get(), x,
                                       area.y + static_cast<double>(i - next) * line_height);
          column_width = std::max(column_width, widths[i]);
        }
        // The column advance uses the widest item of the column plus the gap, the same sum
        // columns_within measured.
        x += column_width + kColumnGap;
        next = end;
      }
      // The full rows times line_height is consumed, even when the last column is shorter.
      consume(context, static_cast<double>(rows) * line_height);
    }
    // When rows_at_most was 0 on a sheet with content, nothing was drawn, and this break moves all
    // the items on.
    if (next < n) {
      bool stop = false;
      if (!printout_painter_break_page_for_content(context, stop)) {
        if (stop) return false;
        unbounded = true;
      }
    }
  }
  return true;
}

bool vel_printout_painter_draw_image(PrintoutPainterContext& context, const VelGfxImage& image,
                                     VelPrintoutPainterAlignment alignment, double width,
                                     double height, double float_margin, double bottom_margin) {
  // A negative width or height means unset. Both unset gives the image's own size. One unset keeps
  // the aspect ratio: a 200×100 image with width 50 gets height 25. A zero image dimension yields
  // 0 instead of dividing by it.
  double w = width;
  double h = height;
  if (w < 0 && h < 0) {
    w = image.width;
    h = image.height;
  } else if (h < 0) {
    h = image.width > 0 ? w * image.height / image.width : 0;
  } else if (w < 0) {
    w = image.height > 0 ? h * image.width / image.height : 0;
  }
  double x = 0;
  double y = 0;
  // place_item chooses the position, and false from it ends the command.
  if (!printout_painter_place_item(context, w, h, alignment, float_margin, bottom_margin, x, y)) {
    return false;
  }
  PrintoutPainterSheet& sheet = *context.current_sheet;
  // A failed draw records the first error but still returns true, so the run goes on. Nothing is
  // then merged or logged for the image.
  if (!vel_gfx_image_draw_resized(image, sheet.cr.get(), x, y, w, h)) {
    printout_painter_record_first_error(context);
    return true;
  }
  if (sheet.ink_cr) {
    if (!vel_gfx_image_draw_resized(image, sheet.ink_cr.get(), x, y, w, h)) {
      printout_painter_record_first_error(context);
    }
    printout_painter_merge_logical(sheet, {x, y, w, h});
  }
  printout_painter_log(context, VelPrintoutPainterLogKind::image, x, y, w, h);
  return true;
}

bool vel_printout_painter_draw_box(PrintoutPainterContext& context, bool trim_top_margin,
                                   VelPrintoutPainterHorizontalTrim horizontal_trim,
                                   VelPrintoutPainterAlignment alignment, xmlNode* element,
                                   double float_margin, double bottom_margin) {
  // A missing element or one without children draws nothing and succeeds.
  if (element == nullptr || element->children == nullptr) return true;
  const bool trimmed = horizontal_trim != VEL_PRINTOUT_PAINTER_TRIM_NONE;
  std::unique_ptr<PrintoutPainterSheet> scratch =
      printout_painter_run_on_scratch_sheet(context, element, trim_top_margin, trimmed);
  if (!scratch) return false;
  // The scratch area's top after the run is taken as the box's height.
  const double height = scratch->area.y;
  const PrintoutPainterArea area = context.current_sheet->area;
  double left = area.x;
  double width = area.width;
  // Trimming needs the scratch sheet's ink recorder. Without it, the error is recorded and the box
  // keeps the full area width.
  if (trimmed && !scratch->ink_surface) {
    vel_error_set("Sheet is not set up for providing logical extents.");
    printout_painter_record_first_error(context);
  } else if (trimmed) {
    // What was drawn: its ink and its logical extents together.
    PrintoutPainterArea drawn;
    cairo_recording_surface_ink_extents(scratch->ink_surface.get(), &drawn.x, &drawn.y,
                                        &drawn.width, &drawn.height);
    const PrintoutPainterArea& logical = scratch->logical;
    // Nothing inked leaves the logical extents alone. With both present, their union is used. With
    // no logical extents, the ink alone stays.
    if (drawn.width == 0 && drawn.height == 0) {
      drawn = logical;
    } else if (logical.width != 0 || logical.height != 0) {
      const double x0 = std::min(drawn.x, logical.x);
      const double y0 = std::min(drawn.y, logical.y);
      const double x1 = std::max(drawn.x + drawn.width, logical.x + logical.width);
      const double y1 = std::max(drawn.y + drawn.height, logical.y + logical.height);
      drawn = {x0, y0, x1 - x0, y1 - y0};
    }
    // For example, an area at x 50 with width 400 and drawn content at x 80 with width 100 gives
    // left 80 and width 100 for both. Trimming left gives left 80 and width 370. Trimming right
    // gives left 50 and width 130.
    if (horizontal_trim == VEL_PRINTOUT_PAINTER_TRIM_BOTH) {
      left = drawn.x;
      width = drawn.width;
    } else if (horizontal_trim == VEL_PRINTOUT_PAINTER_TRIM_LEFT) {
      left = drawn.x;
      width = area.x + area.width - drawn.x;
    } else {
      width = drawn.x + drawn.width - area.x;
    }
  }
  double x = 0;
  double y = 0;
  if (!printout_painter_place_item(context, width, height, alignment, float_margin, bottom_margin,
                                   x, y)) {
    return false;
  }
  // The offset x − left shifts the scratch content so that its trimmed left edge lands at the
  // placed x.
  printout_painter_draw_sheet(context, *scratch, x - left, y);
  return true;
}

bool vel_printout_painter_draw_view_image(PrintoutPainterContext& context,
                                          const std::string& number_text) {
  const char* text = number_text.c_str();
  // An unsigned decimal number: digits only, no sign, no blanks.
  const bool digits =
      !number_text.empty() && std::all_of(number_text.begin(), number_text.end(),
                                          [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) {
    vel_error_set_utf8_printf("Invalid view image ID: %s", text);
    return false;
  }
  // Without params or a result there is no renderer, and the ID then reports as not found.
  const VelPrintoutViewRenderer* renderer = nullptr;
  if (context.params != nullptr && context.params->result != nullptr) {
    renderer = context.params->result->view_renderer.get();
  }
  const VelPrintoutViewRendererConfig* config = nullptr;
  // errno is cleared so that an overflow is seen as ERANGE. An overflowing ID, or one above
  // INT_MAX, also ends as "No view image with ID".
  errno = 0;
  const unsigned long long number = std::strtoull(text, nullptr, 10);
  if (renderer != nullptr && errno == 0 &&
      number <= static_cast<unsigned long long>(std::numeric_limits<int>::max())) {
    config = vel_printout_view_renderer_get_config(*renderer, static_cast<int>(number));
  }
  if (config == nullptr) {
    vel_error_set_utf8_printf("No view image with ID: %s", text);
    return false;
  }
  // With less than an inch left, one break is tried. The height is checked again after it, since
  // the break may have been ignored.
  if (context.current_sheet->area.height < kViewImageLeast) {
    bool stop = false;
    printout_painter_break_page_for_content(context, stop);
    if (stop) return false;
  }
  PrintoutPainterSheet& sheet = *context.current_sheet;
  if (sheet.area.height < kViewImageLeast) {
    vel_error_set_utf8_printf("Not enough room for view image with ID: %s", text);
    return false;
  }
  const VelDoubleRectangle area{sheet.area.x, sheet.area.y, sheet.area.width, sheet.area.height};
  double drawn_width = 0;
  double drawn_height = 0;
  // The decode cache is made on the first view image and kept on the context for later ones.
  if (!context.photo_decodes) {
    context.photo_decodes =
        vel_printout_view_photo_decodes_new(vel_printout_view_photo_decodes_default_ahead());
  }
  // The renderer gets the whole remaining area and reports the size it actually drew, which is
  // then merged, logged and consumed.
  if (!vel_printout_view_renderer_draw_config_decoding_ahead(
          *renderer, sheet.cr.get(), area, context.params->vertical_resolution,
          context.jpeg_quality, *config, context.photo_decodes.get(), &drawn_width,
          &drawn_height)) {
    return false;
  }
  if (sheet.ink_cr) {
    // The recorder measures: the image's rectangle is its ink.
    cairo_new_path(sheet.ink_cr.get());
    cairo_rectangle(sheet.ink_cr.get(), area.x, area.y, drawn_width, drawn_height);
    cairo_fill(sheet.ink_cr.get());
    printout_painter_merge_logical(sheet, {area.x, area.y, drawn_width, drawn_height});
  }
  printout_painter_log(context, VelPrintoutPainterLogKind::view_image, area.x, area.y, drawn_width,
                       drawn_height, number_text);
  consume(context, drawn_height);
  return printout_painter_report_view_image_drawn(context);
}
