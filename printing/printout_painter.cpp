// The painter's page model: pages and sheets, breaks, pending keep-with-next
// blocks, margins, placement, and the command loop.
#include "printing/printout_painter.h"

#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <cstring>

#include "core/error.h"
#include "core/paper.h"
#include "core/util.h"
#include "core/xml.h"
#include "printing/printout_painter_commands.h"
#include "printing/printout_painter_private.h"
#include "toolkit/gfx_image_io.h"
#include "toolkit/resources.h"

namespace {

// A null element counts as having no children, so callers can pass optional nodes straight in and
// treat both cases as "nothing to do".
bool has_children(xmlNode* element) {
  return element != nullptr && element->children != nullptr;
}

// Every drawing context, whether for a page, a preview or a scratch recording, gets the shared
// font options that the context init sets up with hinting turned off.
VelCairoPtr new_drawing_context(PrintoutPainterContext& context, cairo_surface_t* surface) {
  VelCairoPtr cr(cairo_create(surface));
  cairo_set_font_options(cr.get(), context.font_options.get());
  return cr;
}

// The cairo line and fill state kept across a page break, whose new page may
// come with a new drawing context.
struct CairoDrawingState {
  // Holds its own reference to the pattern, so the source survives after the old page's drawing
  // context is dropped. The other defaults match cairo's own defaults for a new context.
  VelCairoPatternPtr source;
  double line_width = 2;
  cairo_line_cap_t line_cap = CAIRO_LINE_CAP_BUTT;
  cairo_line_join_t line_join = CAIRO_LINE_JOIN_MITER;
  cairo_fill_rule_t fill_rule = CAIRO_FILL_RULE_WINDING;
};

// Taken before the page is finished, because for previews the finished page's context is reset and
// a new one is created by start_page.
CairoDrawingState save_drawing_state(cairo_t* cr) {
  CairoDrawingState state;
  state.source.reset(cairo_pattern_reference(cairo_get_source(cr)));
  state.line_width = cairo_get_line_width(cr);
  state.line_cap = cairo_get_line_cap(cr);
  state.line_join = cairo_get_line_join(cr);
  state.fill_rule = cairo_get_fill_rule(cr);
  return state;
}

void restore_drawing_state(cairo_t* cr, const CairoDrawingState& state) {
  cairo_set_source(cr, state.source.get());
  cairo_set_line_width(cr, state.line_width);
  cairo_set_line_cap(cr, state.line_cap);
  cairo_set_line_join(cr, state.line_join);
  cairo_set_fill_rule(cr, state.fill_rule);
}

// Pages are reported with a total of 0. If the progress callback returns false, the run is marked
// aborted, which stops the command loop and makes the page break return false.
void report_page_started(PrintoutPainterContext& context) {
  if (context.aborted || !context.options.progress) return;
  if (!vel_progress_report(context.options.progress, static_cast<uint64_t>(context.page_count),
                           0)) {
    context.aborted = true;
  }
}

// The page count is raised first, so the first page is page 1. A preview gets a new RGB24 surface
// whose size is the paper size times the scale, rounded up. The context is scaled so that drawing
// still uses paper units. Other outputs keep the sheet's existing context. Returns false when that
// context is in an error state.
bool start_page(PrintoutPainterContext& context) {
  ++context.page_count;
  PrintoutPainterSheet& sheet = context.page_sheet;
  if (context.output == PrintoutPainterOutput::preview) {
    int width = static_cast<int>(std::ceil(context.paper_width * context.preview_scale));
    int height = static_cast<int>(std::ceil(context.paper_height * context.preview_scale));
    sheet.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    sheet.cr = new_drawing_context(context, sheet.surface.get());
    cairo_scale(sheet.cr.get(), context.preview_scale, context.preview_scale);
    {
      // The guard keeps the white fill source from becoming the page's drawing source.
      VelCairoSaveGuard guard(sheet.cr.get());
      cairo_set_source_rgb(sheet.cr.get(), 1, 1, 1);
      cairo_paint(sheet.cr.get());
    }
  }
  // The whole paper becomes the free area, and start_area is set equal to it so the new page
  // counts as empty. Any float is cleared.
  sheet.area = {0, 0, context.paper_width, context.paper_height};
  sheet.start_area = sheet.area;
  sheet.float_state.overhang = 0;
  context.current_sheet = &sheet;
  printout_painter_log(context, VelPrintoutPainterLogKind::page_start, 0, 0, context.paper_width,
                       context.paper_height);
  report_page_started(context);
  return cairo_status(sheet.cr.get()) == CAIRO_STATUS_SUCCESS;
}

// Blocks go at x 0 because a scratch sheet is laid out in its parent's x coordinates (its area
// starts at the parent's x).
void draw_pending_block(PrintoutPainterContext& context, PrintoutPainterPendingBlock& block,
                        double y) {
  printout_painter_draw_sheet(context, *block.sheet, 0, y);
}

// The list is emptied before drawing. Each block is then drawn at the y where it reserved its
// room.
void draw_all_pending_blocks(PrintoutPainterContext& context) {
  std::vector<PrintoutPainterPendingBlock> blocks = std::move(context.pending_blocks);
  context.pending_blocks.clear();
  for (PrintoutPainterPendingBlock& block : blocks)
    draw_pending_block(context, block, block.y_before);
}

// Example: the current y is 500 and the blocks span (100,150), (300,400) and (400,500). The last
// two chain back from 500 without a gap, so only the first is drawn here. The other two move to
// the top of the next page.
void finish_page(PrintoutPainterContext& context) {
  // The trailing run of blocks that follow each other without a gap up to
  // the current y waits for the next page; the blocks before it are drawn.
  std::vector<PrintoutPainterPendingBlock>& blocks = context.pending_blocks;
  size_t first_trailing = blocks.size();
  double expected = context.page_sheet.area.y;
  while (first_trailing > 0 && blocks[first_trailing - 1].y_after == expected) {
    --first_trailing;
    expected = blocks[first_trailing].y_before;
  }
  for (size_t i = 0; i < first_trailing; ++i) {
    draw_pending_block(context, blocks[i], blocks[i].y_before);
  }
  blocks.erase(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(first_trailing));
  // The preview context is dropped and the surface flushed before the surface moves into the
  // previews list. That leaves the sheet with no surface until the next start_page.
  if (context.output == PrintoutPainterOutput::preview) {
    PrintoutPainterSheet& sheet = context.page_sheet;
    sheet.cr.reset();
    cairo_surface_flush(sheet.surface.get());
    context.previews.push_back(std::move(sheet.surface));
  }
}

// After every-page content that ran past the bottom, the page keeps the
// height that was really left.
void end_overflow(PrintoutPainterContext& context) {
  // Example: if overflow_bottom is 800 and the every-page content ended at y 850, the page is left
  // with height 0.
  if (!context.overflowing) return;
  context.overflowing = false;
  PrintoutPainterArea& area = context.page_sheet.area;
  area.height = std::max(0.0, context.overflow_bottom - area.y);
}

// While break suppression is raised, page breaks turn into overflow. The running_every_page flag
// makes a nested on-every-page command fail.
void run_every_page_commands(PrintoutPainterContext& context, xmlNode* element) {
  ++context.break_suppression;
  context.running_every_page = true;
  printout_painter_run_commands(context, element);
  context.running_every_page = false;
  --context.break_suppression;
  end_overflow(context);
}

// Appends the command's name to the error already set by the failing step, then keeps it as the
// run's first error if none is held yet.
void report_failure(PrintoutPainterContext& context, xmlNode* node) {
  vel_error_append_utf8_printf(
      "Layout error for command: %s",
      node->name != nullptr ? reinterpret_cast<const char*>(node->name) : "");
  printout_painter_record_first_error(context);
}

}  // namespace

// Same as the number of pages started so far, so it is 0 before the first page.
int vel_printout_painter_get_current_page_number(const PrintoutPainterContext& context) {
  return context.page_count;
}

// A sheet is empty until its area changes. Scratch sheets made without top-margin trimming get a
// start height of -1, so they never count as empty.
bool printout_painter_sheet_is_empty(const PrintoutPainterSheet& sheet) {
  return sheet.area == sheet.start_area;
}

// A float stays active only while the free area's top has not moved since the float was placed.
// Its overhang is negative: it is the distance from the current y back up to the top of the column
// beside the float.
bool printout_painter_float_is_active(const PrintoutPainterSheet& sheet) {
  return sheet.float_state.overhang < 0 && sheet.float_state.y == sheet.area.y;
}

// A negative d moves the top up and gives the height back.
void printout_painter_shrink_area_from_top(PrintoutPainterSheet& sheet, double d) {
  sheet.area.y += d;
  sheet.area.height -= d;
}

// Nothing happens on an empty sheet, so no blank pages appear. Nothing happens on a scratch sheet
// or while breaks are suppressed either. Otherwise the page is finished, a new one is started,
// every stored every-page command runs again, and the deferred keep-with-next blocks are stacked
// at the new top.
bool printout_painter_break_page(PrintoutPainterContext& context) {
  PrintoutPainterSheet& current = *context.current_sheet;
  if (printout_painter_sheet_is_empty(current)) return true;
  if (current.scratch) return true;  // a scratch sheet never runs out of room
  if (context.break_suppression > 0) {
    // Every-page content that does not fit runs past the bottom, so that no
    // drawing loop waits for a page that never comes.
    if (!context.overflowing) {
      // The real bottom is remembered and the height is made huge, so later content keeps being
      // placed. end_overflow then cuts the height back to what was really left.
      context.overflowing = true;
      context.overflow_bottom = current.area.y + current.area.height;
      current.area.height = VEL_PRINTOUT_PAINTER_SCRATCH_HEIGHT;
    }
    return true;
  }
  CairoDrawingState state = save_drawing_state(current.cr.get());
  finish_page(context);
  // For PDF output the same context stays in use, and cairo_show_page emits the finished page.
  if (context.output == PrintoutPainterOutput::pdf) cairo_show_page(context.page_sheet.cr.get());
  if (!start_page(context)) return false;
  // The list cannot grow meanwhile: every-page content holds no on-every-page.
  for (xmlNode* element : context.every_page_commands) run_every_page_commands(context, element);
  PrintoutPainterSheet& page = context.page_sheet;
  // Taken after the every-page content, so a page holding only that content still counts as empty
  // and the next break request is ignored.
  page.start_area = page.area;
  // Each carried block is drawn at the current top, and the area shrinks by its height, in the
  // order the blocks were deferred.
  std::vector<PrintoutPainterPendingBlock> blocks = std::move(context.pending_blocks);
  context.pending_blocks.clear();
  for (PrintoutPainterPendingBlock& block : blocks) {
    draw_pending_block(context, block, page.area.y);
    printout_painter_shrink_area_from_top(page, block.height);
  }
  restore_drawing_state(page.cr.get(), state);
  return !context.aborted;
}

// The recording surface is paper-sized. The optional ink recorder is unbounded. The area copies
// the parent's x and width, starts at y 0, and is given a huge height so that no break is ever
// needed. After the run, area.y is the height the content used. The parent is made current again
// before returning.
std::unique_ptr<PrintoutPainterSheet> printout_painter_run_on_scratch_sheet(
    PrintoutPainterContext& context, xmlNode* element, bool trim_top_margin,
    bool with_ink_recorder) {
  auto sheet = std::make_unique<PrintoutPainterSheet>();
  cairo_rectangle_t extents = {0, 0, context.paper_width, context.paper_height};
  sheet->surface.reset(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
  sheet->cr = new_drawing_context(context, sheet->surface.get());
  if (with_ink_recorder) {
    sheet->ink_surface.reset(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
    sheet->ink_cr = new_drawing_context(context, sheet->ink_surface.get());
  }
  if (cairo_status(sheet->cr.get()) != CAIRO_STATUS_SUCCESS ||
      (sheet->ink_cr && cairo_status(sheet->ink_cr.get()) != CAIRO_STATUS_SUCCESS)) {
    // Reports the main context's error if it has one, otherwise the ink context's.
    vel_error_set_from_cairo_status(cairo_status(sheet->cr.get()) != CAIRO_STATUS_SUCCESS
                                        ? cairo_status(sheet->cr.get())
                                        : cairo_status(sheet->ink_cr.get()));
    return nullptr;
  }
  PrintoutPainterSheet* parent = context.current_sheet;
  sheet->area = {parent->area.x, 0, parent->area.width, VEL_PRINTOUT_PAINTER_SCRATCH_HEIGHT};
  sheet->start_area = sheet->area;
  // Without trimming the block is never empty, so its top margins count.
  if (!trim_top_margin) sheet->start_area.height = -1;
  // The caller owns the returned sheet, and its parent pointer refers to the sheet that was
  // current when it was made.
  sheet->parent = parent;
  sheet->scratch = true;
  context.current_sheet = sheet.get();
  printout_painter_run_commands(context, element);
  context.current_sheet = parent;
  return sheet;
}

// Paints the recorded sheet at the offset. When the current sheet has an ink recorder, the child's
// ink recording is painted into it, or its main recording if it has none. The child's logical box
// is then merged in at the offset. The child's log entries are replayed at the offset as well, so
// they land in the right coordinates.
void printout_painter_draw_sheet(PrintoutPainterContext& context, PrintoutPainterSheet& sheet,
                                 double x, double y) {
  PrintoutPainterSheet& current = *context.current_sheet;
  {
    VelCairoSaveGuard guard(current.cr.get());
    cairo_set_source_surface(current.cr.get(), sheet.surface.get(), x, y);
    cairo_paint(current.cr.get());
  }
  if (current.ink_cr) {
    VelCairoSaveGuard guard(current.ink_cr.get());
    cairo_surface_t* ink = sheet.ink_surface ? sheet.ink_surface.get() : sheet.surface.get();
    cairo_set_source_surface(current.ink_cr.get(), ink, x, y);
    cairo_paint(current.ink_cr.get());
    PrintoutPainterArea logical = sheet.logical;
    logical.x += x;
    logical.y += y;
    if (sheet.logical.width > 0 || sheet.logical.height > 0) {
      printout_painter_merge_logical(current, logical);
    }
  }
  for (const VelPrintoutPainterLogEntry& entry : sheet.log) {
    printout_painter_log(context, entry.kind, entry.x + x, entry.y + y, entry.width, entry.height,
                         entry.text_utf8);
  }
}

// Example: a float is active with width 200 and overhang -50, and 400 of height is left. An item
// 150 wide and 40 high fits beside it, because 200≥150 and 400+50≥40. It is placed at the column
// top. With a bottom margin of 0, 40-50 is not positive, so the area does not shrink.
bool printout_painter_place_item(PrintoutPainterContext& context, double w, double h,
                                 VelPrintoutPainterAlignment alignment, double float_margin,
                                 double bottom_margin, double& x, double& y) {
  PrintoutPainterSheet* sheet = context.current_sheet;
  const PrintoutPainterFloat& f = sheet->float_state;
  bool beside = printout_painter_float_is_active(*sheet) && f.width >= w &&
                sheet->area.height - f.overhang >= h;
  double origin = 0;
  double available = 0;
  double chosen_y = 0;
  if (beside) {
    origin = f.x;
    available = f.width;
    chosen_y = f.y + f.overhang;
  } else {
    // If the item is taller than what is left, a page break is tried first. When the break is
    // ignored (empty, scratch or suppressed), the item is still placed on the same sheet.
    if (h > sheet->area.height && !printout_painter_break_page(context)) return false;
    sheet = context.current_sheet;
    origin = sheet->area.x;
    available = sheet->area.width;
    chosen_y = sheet->area.y;
  }
  // Right and float-right items sit against the right edge. Centered items split the free width
  // evenly. Every other alignment goes to the left edge.
  switch (alignment) {
    case VEL_PRINTOUT_PAINTER_ALIGN_RIGHT:
    case VEL_PRINTOUT_PAINTER_ALIGN_FLOAT_RIGHT:
      x = origin + available - w;
      break;
    case VEL_PRINTOUT_PAINTER_ALIGN_CENTERED:
      x = origin + (available - w) * 0.5;
      break;
    default:
      x = origin;
      break;
  }
  // Bottom-left items take their height off the bottom of the free area. This leaves the top, the
  // float state and the bottom margin unused.
  if (alignment == VEL_PRINTOUT_PAINTER_ALIGN_BOTTOM_LEFT) {
    sheet->area.height -= h;
    y = sheet->area.y + sheet->area.height;
    return true;
  }
  y = chosen_y;
  if (!beside) {
    printout_painter_shrink_area_from_top(*sheet, h + bottom_margin);
  } else if (h + bottom_margin + f.overhang > 0) {
    printout_painter_shrink_area_from_top(*sheet, h + bottom_margin + f.overhang);
  }
  PrintoutPainterFloat& state = sheet->float_state;
  // The free column beside a float starts past the item and its margin for float-left, or at the
  // left edge for float-right. Example: area x 50 and width 500, item width 100, margin 10,
  // float-left. The column gets x 160 and width 390. Any other alignment ends the float.
  if (alignment == VEL_PRINTOUT_PAINTER_ALIGN_FLOAT_LEFT ||
      alignment == VEL_PRINTOUT_PAINTER_ALIGN_FLOAT_RIGHT) {
    state.x =
        alignment == VEL_PRINTOUT_PAINTER_ALIGN_FLOAT_LEFT ? origin + w + float_margin : origin;
    state.y = sheet->area.y;
    state.width = available - w - float_margin;
    state.overhang = y - sheet->area.y;
  } else {
    state.overhang = 0;
  }
  return true;
}

void printout_painter_record_first_error(PrintoutPainterContext& context) {
  // Only the first error's text is kept, so later failures do not replace it.
  if (!context.first_error.has_value()) context.first_error = std::string(vel_error_get());
}

// A box with width and height both ≤0 counts as empty. An empty current box is simply replaced,
// and an empty new box is ignored. Otherwise the result is the bounding box, for example
// (0,0,10,10) with (5,5,10,10) gives (0,0,15,15).
void printout_painter_merge_logical(PrintoutPainterSheet& sheet, const PrintoutPainterArea& rect) {
  PrintoutPainterArea& logical = sheet.logical;
  if (logical.width <= 0 && logical.height <= 0) {
    logical = rect;
    return;
  }
  if (rect.width <= 0 && rect.height <= 0) return;
  double x1 = std::min(logical.x, rect.x);
  double y1 = std::min(logical.y, rect.y);
  double x2 = std::max(logical.x + logical.width, rect.x + rect.width);
  double y2 = std::max(logical.y + logical.height, rect.y + rect.height);
  logical = {x1, y1, x2 - x1, y2 - y1};
}

VelGObjectPtr<PangoLayout> printout_painter_create_layout(PrintoutPainterContext& context) {
  // Every layout comes from the one Pango context, so it sees only the fonts loaded into the run's
  // own font configuration.
  return VelGObjectPtr<PangoLayout>::adopt(pango_layout_new(context.pango_context.get()));
}

// The ink recorder gets the same source, so its output matches the main drawing.
void printout_painter_set_source(PrintoutPainterContext& context, cairo_pattern_t* pattern) {
  PrintoutPainterSheet& sheet = *context.current_sheet;
  cairo_set_source(sheet.cr.get(), pattern);
  if (sheet.ink_cr) cairo_set_source(sheet.ink_cr.get(), pattern);
}

// Does nothing when no log is requested. Entries made on a scratch sheet are buffered in that
// sheet's own coordinates, then replayed by the draw step at their final place. They then take the
// page number that is current when they are drawn.
void printout_painter_log(PrintoutPainterContext& context, VelPrintoutPainterLogKind kind, double x,
                          double y, double width, double height, std::string_view text_utf8) {
  if (context.options.log == nullptr) return;
  VelPrintoutPainterLogEntry entry;
  entry.kind = kind;
  entry.x = x;
  entry.y = y;
  entry.width = width;
  entry.height = height;
  entry.text_utf8 = std::string(text_utf8);
  PrintoutPainterSheet* sheet = context.current_sheet;
  if (sheet != nullptr && sheet->scratch) {
    sheet->log.push_back(std::move(entry));
  } else {
    entry.page = context.page_count;
    context.options.log->entries.push_back(std::move(entry));
  }
}

// The count rises even after an abort. Progress is reported as images drawn out of the total that
// context init counted.
bool printout_painter_report_view_image_drawn(PrintoutPainterContext& context) {
  ++context.view_images_drawn;
  if (context.aborted) return false;
  if (context.options.progress &&
      !vel_progress_report(context.options.progress, context.view_images_drawn,
                           context.view_image_count)) {
    context.aborted = true;
    return false;
  }
  return true;
}

// The depth limit stops runaway nesting. Past it, the whole subtree is skipped and reported. The
// loop stops on an abort or on a failed page break. Layout commands are handled here, and every
// other node goes to the command table. A failing command is reported and the loop goes on with
// the next sibling.
void printout_painter_run_commands(PrintoutPainterContext& context, xmlNode* parent) {
  if (parent == nullptr) return;
  if (context.command_depth >= VEL_PRINTOUT_PAINTER_MAX_COMMAND_DEPTH) {
    vel_error_set_utf8_printf("Commands are nested more than %d levels deep.",
                              VEL_PRINTOUT_PAINTER_MAX_COMMAND_DEPTH);
    report_failure(context, parent);
    return;
  }
  ++context.command_depth;
  for (xmlNode* node = parent->children; node != nullptr; node = node->next) {
    if (context.aborted) break;
    const char* name = node->name != nullptr ? reinterpret_cast<const char*>(node->name) : "";
    bool element = node->type == XML_ELEMENT_NODE;
    bool ok = true;
    if (element && strcmp(name, "clear-floats") == 0) {
      context.current_sheet->float_state.overhang = 0;
    } else if (element && strcmp(name, "clear-keep-with-nexts") == 0) {
      draw_all_pending_blocks(context);
    } else if (element && strcmp(name, "on-every-page") == 0) {
      if (context.running_every_page) {
        vel_error_set("Every-page content cannot hold an on-every-page command.");
        ok = false;
      } else {
        // The node is kept for every later page. If the current sheet is still empty, it runs at
        // once, and start_area is moved past it so the sheet stays empty.
        context.every_page_commands.push_back(node);
        if (printout_painter_sheet_is_empty(*context.current_sheet)) {
          run_every_page_commands(context, node);
          context.current_sheet->start_area = context.current_sheet->area;
        }
      }
    } else if (element && strcmp(name, "page-break") == 0) {
      if (!printout_painter_break_page(context)) break;
    } else {
      ok = vel_printout_painter_run_command(context, node);
    }
    if (!ok) report_failure(context, node);
  }
  --context.command_depth;
}

bool vel_printout_painter_keep_with_next(PrintoutPainterContext& context, bool trim_top_margin,
                                         xmlNode* element) {
  // Ending any float first keeps the block from being measured and drawn beside a float.
  context.current_sheet->float_state.overhang = 0;
  if (!has_children(element)) return true;
  std::unique_ptr<PrintoutPainterSheet> block =
      printout_painter_run_on_scratch_sheet(context, element, trim_top_margin, false);
  if (!block) return false;
  // The scratch area started at y 0, so its final y is the height the block used.
  double h = block->area.y;
  while (h > context.current_sheet->area.height &&
         !printout_painter_sheet_is_empty(*context.current_sheet)) {
    int pages = context.page_count;
    if (!printout_painter_break_page(context)) return false;
    // When the page count did not change, the break was ignored and the loop would never end.
    if (context.page_count == pages) break;  // breaks are ignored here
  }
  PrintoutPainterSheet& sheet = *context.current_sheet;
  // When no later page break can happen here, the block is drawn at once.
  if (printout_painter_sheet_is_empty(sheet) || sheet.scratch || context.break_suppression > 0) {
    printout_painter_draw_sheet(context, *block, 0, sheet.area.y);
    printout_painter_shrink_area_from_top(sheet, h);
    return true;
  }
  // Otherwise room is reserved now and the drawing is deferred. finish_page draws the block in
  // place, unless it is part of the gap-free run that ends at the page's current y, which moves
  // with it to the next page.
  PrintoutPainterPendingBlock pending;
  pending.height = h;
  pending.y_before = sheet.area.y;
  printout_painter_shrink_area_from_top(sheet, h);
  pending.y_after = sheet.area.y;
  pending.sheet = std::move(block);
  context.pending_blocks.push_back(std::move(pending));
  return true;
}

// Example: the reserved content measures 30, so 30.1 is held back while the draw content runs. The
// room is given back only if no page break happened, because a new page starts with its full
// height.
bool vel_printout_painter_squeeze(PrintoutPainterContext& context, bool trim_top_margin,
                                  xmlNode* draw, xmlNode* reserve_room_for) {
  if (!has_children(draw)) return true;
  double room = 0;
  if (has_children(reserve_room_for)) {
    std::unique_ptr<PrintoutPainterSheet> measured =
        printout_painter_run_on_scratch_sheet(context, reserve_room_for, trim_top_margin, false);
    if (!measured) return false;
    room = measured->area.y + 0.1;
  }
  context.current_sheet->area.height -= room;
  int pages = context.page_count;
  printout_painter_run_commands(context, draw);
  if (context.page_count == pages) context.current_sheet->area.height += room;
  return true;
}

// Ignored at the top of an empty sheet. While a float is active, the margin is added to the
// overhang, and only the part past the current y shrinks the area. Example: with an overhang of
// -50, a margin of 20 gives -30 and no shrink. A margin of 70 gives 20 and shrinks the area by 20,
// which ends the float.
bool vel_printout_painter_draw_vertical_margin(PrintoutPainterContext& context, double d) {
  PrintoutPainterSheet& sheet = *context.current_sheet;
  if (printout_painter_sheet_is_empty(sheet)) return true;
  if (printout_painter_float_is_active(sheet)) {
    sheet.float_state.overhang += d;
    if (sheet.float_state.overhang <= 0) return true;
    printout_painter_shrink_area_from_top(sheet, sheet.float_state.overhang);
    return true;
  }
  printout_painter_shrink_area_from_top(sheet, d);
  return true;
}

// The margin is the logical height of an empty layout in the given font, converted from Pango
// units.
bool vel_printout_painter_draw_blank_line_margin(PrintoutPainterContext& context,
                                                 const PangoFontDescription& font) {
  VelGObjectPtr<PangoLayout> layout = printout_painter_create_layout(context);
  pango_layout_set_font_description(layout.get(), &font);
  pango_layout_set_text(layout.get(), "", 0);
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  return vel_printout_painter_draw_vertical_margin(
      context, static_cast<double>(logical.height) / PANGO_SCALE);
}

// Insets all four sides. start_area is left alone, so any nonzero margin makes the sheet count as
// non-empty.
bool vel_printout_painter_draw_page_margins(PrintoutPainterContext& context, double top,
                                            double left, double right, double bottom) {
  PrintoutPainterArea& area = context.current_sheet->area;
  area.y += top;
  area.height -= top;
  area.x += left;
  area.width -= left;
  area.width -= right;
  area.height -= bottom;
  return true;
}

// The run itself: creation of the context, rendering, and the tables.

bool printout_painter_context_init(PrintoutPainterContext& context,
                                   const VelPrintoutPainterParams& params,
                                   PrintoutPainterOutput output,
                                   const VelPrintoutPainterRunOptions& options) {
  context.params = &params;
  // A run without a result has no document, and render then reports that the commands cannot be
  // read.
  context.document = params.result ? params.result->markup_document.get() : nullptr;
  context.output = output;
  context.options = options;
  context.paper_width = vel_printout_paper_get_width(params.paper_index, params.orientation);
  context.paper_height = vel_printout_paper_get_height(params.paper_index, params.orientation);
  if (context.paper_width <= 0 || context.paper_height <= 0) {
    vel_error_set("Unknown paper.");
    return false;
  }
  context.font_options.reset(cairo_font_options_create());
  cairo_font_options_set_hint_style(context.font_options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(context.font_options.get(), CAIRO_HINT_METRICS_OFF);
  context.font_map = VelGObjectPtr<PangoFontMap>::adopt(
      pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
  // The font map must be fontconfig-based so that its configuration can be replaced below.
  if (!context.font_map || !PANGO_IS_FC_FONT_MAP(context.font_map.get())) {
    vel_error_set("Error when creating font map.");
    return false;
  }
  // A new, empty configuration: no system font is visible, only the files
  // the markup loads.
  context.font_config.reset(FcConfigCreate());
  if (!context.font_config) {
    vel_error_set("Error when creating font map.");
    return false;
  }
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(context.font_map.get()),
                               context.font_config.get());
  context.pango_context =
      VelGObjectPtr<PangoContext>::adopt(pango_font_map_create_context(context.font_map.get()));
  pango_cairo_context_set_font_options(context.pango_context.get(), context.font_options.get());
  context.jpeg_quality = 0;
  // This total is what image progress is reported against.
  context.view_image_count = printout_painter_view_image_count(params);
  return true;
}

// Starts the first page, then runs the root's single commands element. On a failure, the error is
// only recorded. Deferred blocks are still drawn where they were reserved, and the last page is
// finished. If the first page cannot start, nothing more happens.
void printout_painter_render(PrintoutPainterContext& context) {
  if (!start_page(context)) return;
  xmlNode* commands = nullptr;
  xmlNode* root = context.document != nullptr ? xmlDocGetRootElement(context.document) : nullptr;
  if (root == nullptr || !vel_xml_get_distinct_child_node(commands, root, "commands") ||
      commands == nullptr) {
    vel_error_set("Layout error: Can not read commands.");
    printout_painter_record_first_error(context);
  } else {
    printout_painter_run_commands(context, commands);
  }
  draw_all_pending_blocks(context);
  finish_page(context);
}

// Reads the metadata title without a context. When it cannot be read, an error is appended and the
// result is empty.
std::optional<std::string> printout_painter_read_title(const VelPrintoutPainterParams& params) {
  xmlDoc* document = params.result ? params.result->markup_document.get() : nullptr;
  xmlNode* root = document != nullptr ? xmlDocGetRootElement(document) : nullptr;
  xmlNode* metadata =
      root != nullptr ? vel_xml_get_required_distinct_child_node(root, "metadata") : nullptr;
  std::optional<std::string> title;
  if (metadata != nullptr) {
    title = vel_xml_get_nonempty_text_content_from_required_distinct_child_node_as_compact_utf8(
        document, metadata, "title");
  }
  if (!title.has_value()) {
    if (root == nullptr) vel_error_set("Missing root element in XML tree.");
    vel_error_append("Layout error: Can not read metadata.");
  }
  return title;
}

// Builds a new solid pattern from the stored RGBA each time it is called, so the caller owns it.
VelCairoPatternPtr vel_printout_painter_get_pattern_from_color_id(PrintoutPainterContext& context,
                                                                  const std::string& id) {
  auto it = context.colors.find(id);
  if (it == context.colors.end()) {
    vel_error_set_utf8_printf("No color defined with id: %s", id.c_str());
    return nullptr;
  }
  const PrintoutPainterColor& c = it->second;
  VelCairoPatternPtr pattern(cairo_pattern_create_rgba(c.red, c.green, c.blue, c.alpha));
  if (cairo_pattern_status(pattern.get()) != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(cairo_pattern_status(pattern.get()));
    vel_error_append("Could not create a solid colour pattern.");
    return nullptr;
  }
  return pattern;
}

// The size is an absolute size in drawing units, scaled to Pango units.
VelPangoFontDescriptionPtr vel_printout_painter_get_font_description_from_font_id(
    PrintoutPainterContext& context, const std::string& id) {
  auto it = context.fonts.find(id);
  if (it == context.fonts.end()) {
    vel_error_set_utf8_printf("No font defined with id: %s", id.c_str());
    return nullptr;
  }
  const PrintoutPainterFont& f = it->second;
  VelPangoFontDescriptionPtr description(pango_font_description_new());
  pango_font_description_set_family(description.get(), f.family_utf8.c_str());
  pango_font_description_set_absolute_size(description.get(), f.size * PANGO_SCALE);
  pango_font_description_set_stretch(description.get(), f.stretch);
  pango_font_description_set_style(description.get(), f.style);
  pango_font_description_set_variant(description.get(), f.variant);
  pango_font_description_set_weight(description.get(), static_cast<PangoWeight>(f.weight));
  return description;
}

// The context keeps ownership of the image.
const VelGfxImage* vel_printout_painter_get_image_from_id(PrintoutPainterContext& context,
                                                          const std::string& id) {
  auto it = context.images.find(id);
  if (it == context.images.end()) {
    vel_error_set_utf8_printf("No image loaded with id: %s", id.c_str());
    return nullptr;
  }
  return it->second.get();
}

void vel_printout_painter_define_color(PrintoutPainterContext& context, const std::string& id,
                                       const PrintoutPainterColor& color) {
  // Defining an id again replaces the earlier colour.
  context.colors[id] = color;
}

void vel_printout_painter_define_font(PrintoutPainterContext& context, const std::string& id,
                                      const PrintoutPainterFont& font) {
  // Defining an id again replaces the earlier font.
  context.fonts[id] = font;
}

bool vel_printout_painter_load_image_file(PrintoutPainterContext& context, const std::string& id,
                                          const std::string& source, const std::string& file_name,
                                          int file_type) {
  // A source of "layout" reads from the result's layout archive, and "resources" reads from the
  // built-in resources. Any other source fails. The id is stored, replacing an earlier image, only
  // when loading succeeds.
  return vel_error_guard([&] {
    VelGfxImagePtr image;
    if (source == "layout") {
      zip_t* archive =
          context.params->result ? context.params->result->layout_archive.get() : nullptr;
      if (archive == nullptr) {
        vel_error_set("Cannot load image from non-existing layout.");
        return false;
      }
      // The encoded bytes stay with the image, so that a PDF embeds them.
      image = vel_gfx_image_io_read_from_zip_file_path(archive, file_name, file_type, true);
    } else if (source == "resources") {
      image = vel_resources_load_image(file_name, file_type, true);
    } else {
      vel_error_set_utf8_printf("Unsupported source for image: %s", source.c_str());
      return false;
    }
    if (!image) return false;
    context.images[id] = std::move(image);
    return true;
  });
}
