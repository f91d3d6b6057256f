/*
 * Paints the summary sheet and the text sheet page. Each entry point clears the page with
 * start_page, builds a VelGfxTextSheetContext from the editor context and painter state, and then
 * moves a single y coordinate down the page through large headers and tables. Every table row is
 * laid out in two passes over the same cells. The first pass measures them to get the row height,
 * and the second draws the grey selection underlay, the text and the grid lines. Column widths
 * come from narrow_column, and a single wide column takes whatever width is left. Hit rectangles
 * are written into the state, appearance, close-up and mark objects only when the state asks for
 * them.
 */
#include "editor/view_sheets.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/interface_text.h"
#include "core/platform.h"
#include "editor/editor_model.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_image.h"
#include "toolkit/gfx_text_sheet.h"

namespace {

// A table spans x 25 to W - 25; cells keep 10 pixels free on each side.
constexpr int kTableLeft = 25;
// With kTableLeft, this places a column's text 10 pixels inside its lines, so a column's wrap
// width is its width minus 20.
constexpr int kCellPadding = 10;
// This is the floor for every column width. On a narrow page the columns keep this minimum even
// when their sum exceeds the outline's width.
constexpr int kMinColumn = 30;

// Rounds sizes up, so text measuring 12.2 pixels reserves 13.
int ceil_int(double v) {
  return static_cast<int>(std::ceil(v));
}

// Every page starts from the same pen state, whatever was painted on this cairo_t before: a white
// background, a black source, 1-pixel miter lines and no dash.
void start_page(cairo_t* cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// This leaves `editing` alone; view_painter_draw_text_sheet sets that field itself.
VelGfxTextSheetContext text_context(const EditorContext& context, cairo_t* cr,
                                    const PainterState& state, int width) {
  VelGfxTextSheetContext tc;
  tc.settings = settings_of(context);
  tc.cr = cr;
  tc.width = width;
  tc.selected_row = state.selected_text_sheet_row;
  tc.record_hit_rectangles = state.record_hit_rectangles;
  return tc;
}

struct Size {
  int width;
  int height;
};

// Measures with the same call that draws; widths and heights rounded up.
Size text(const VelGfxTextSheetContext& tc, int style, const std::string& utf8, bool measure,
          double x, double y, int wrap) {
  // The wrap width is clamped to at least 1 so that a negative width cannot reach the block call.
  // For example, a checkbox column 10 wide minus an 11-pixel icon and a 4-pixel space gives -5,
  // which becomes 1.
  double w = 0;
  double h = 0;
  vel_gfx_text_sheet_draw_utf8_text_block(tc, style, utf8.c_str(), measure, &w, &h, x, y,
                                          std::max(wrap, 1));
  return {ceil_int(w), ceil_int(h)};
}

// Measures a single line with a wrap of 0, passed directly rather than through text's clamp, and
// asks for no height. narrow_column compares these widths.
int text_width(const VelGfxTextSheetContext& tc, int style, const std::string& utf8) {
  double w = 0;
  vel_gfx_text_sheet_draw_utf8_text_block(tc, style, utf8.c_str(), true, &w, nullptr, 0, 0, 0);
  return ceil_int(w);
}

// The save and restore keep the black source for the text and lines drawn after the grey fill.
void underlay(cairo_t* cr, int x, int y, int width, int height) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0xe0 / 255.0, 0xe0 / 255.0, 0xe0 / 255.0);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
  cairo_restore(cr);
}

// One row of a table: the outline across and the lines between the columns.
void row_lines(cairo_t* cr, int sheet_width, int y, int height, const std::vector<int>& columns) {
  // Half-pixel offsets make each 1-pixel line cover exactly one pixel column. The width of W - 51
  // puts the right edge at W - 25.5. A row's bottom line lands on the same pixel row as the next
  // row's top line, so stacked rows share a border.
  cairo_rectangle(cr, kTableLeft + 0.5, y + 0.5, sheet_width - 51, height);
  // x starts just inside the left line and advances by each column's width plus 1 for the
  // separator itself. For columns {40, 100}, the separator goes at 66.5 and the second column
  // starts at 67. The last column gets no separator because the outline closes it.
  int x = kTableLeft + 1;
  for (size_t i = 0; i + 1 < columns.size(); ++i) {
    x += columns[i];
    cairo_move_to(cr, x + 0.5, y + 0.5);
    cairo_line_to(cr, x + 0.5, y + 0.5 + height);
    x += 1;
  }
  cairo_stroke(cr);
}

// The hit area covers the full table width W - 50 from x 25, the same span as the outline.
VelRectangle row_rectangle(int sheet_width, int y, int height) {
  return VelRectangle{kTableLeft, y, sheet_width - 2 * kTableLeft, height};
}

// A table's cell: its text, whether it is centred, and below the text an
// optional second paragraph 10 pixels lower.
struct Cell {
  // When `text` is empty, `second` starts at the padded top instead of 10 pixels below the text.
  std::string text;  // UTF-8
  bool centred = false;
  std::string second;
};

// Draws (or measures) one row of cells; returns its height.
int draw_cells(const VelGfxTextSheetContext& tc, int style, int y, const std::vector<Cell>& cells,
               const std::vector<int>& columns, bool measure) {
  // x follows the same column edges as row_lines. `columns` needs at least as many entries as
  // `cells`.
  int tallest = 0;
  int x = kTableLeft + 1;
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell& cell = cells[i];
    const int wrap = columns[i] - 2 * kCellPadding;
    int height = 0;
    if (!cell.text.empty()) {
      // The text is always measured, even when drawing, because centring needs its width. With a
      // column 60 wide at x 26 and text 20 wide, tx is 46. Centred text ignores the 10-pixel
      // padding.
      const Size size = text(tc, style, cell.text, true, 0, 0, wrap);
      const int tx = cell.centred ? x + (columns[i] - size.width) / 2 : x + kCellPadding;
      if (!measure) text(tc, style, cell.text, false, tx, y + kCellPadding, wrap);
      height = size.height;
    }
    if (!cell.second.empty()) {
      // The second paragraph's height counts from the padded top. So with text 16 high and a
      // second paragraph 16 high, the cell is 42 high before the row adds its padding of 20.
      const int sy = y + kCellPadding + (height > 0 ? height + 10 : 0);
      const Size size = text(tc, style, cell.second, measure, x + kCellPadding, sy, wrap);
      height = sy - (y + kCellPadding) + size.height;
    }
    tallest = std::max(tallest, height);
    x += columns[i] + 1;
  }
  // A row whose cells are all empty is still 20 pixels high.
  return tallest + 2 * kCellPadding;
}

// A table's row, underlaid when selected; returns its height.
int draw_row(const VelGfxTextSheetContext& tc, int style, int y, const std::vector<Cell>& cells,
             const std::vector<int>& columns, bool selected) {
  // The measuring pass comes first so that the underlay has the row's height and is painted
  // beneath the text and the lines.
  const int height = draw_cells(tc, style, y, cells, columns, true);
  if (selected) underlay(tc.cr, kTableLeft + 1, y + 1, tc.width - 2 * kTableLeft - 1, height);
  draw_cells(tc, style, y, cells, columns, false);
  row_lines(tc.cr, tc.width, y, height, columns);
  return height;
}

// The column rule: max(30, min(widest cell + 20, (W - 50) / 4)).
int narrow_column(const VelGfxTextSheetContext& tc, const std::vector<std::string>& texts,
                  int heading_width) {
  // The heading width is measured in the heading style, and the cell texts are measured unwrapped
  // in the plain style. On an 800-pixel page, the cap is 750 / 4 = 187. A widest text of 50 gives
  // 70, and a widest text of 5 gives the floor of 30. Longer cells take the cap and wrap.
  int widest = heading_width;
  for (const std::string& t : texts) widest = std::max(widest, text_width(tc, 0, t));
  return std::max(kMinColumn, std::min(widest + 2 * kCellPadding, (tc.width - 50) / 4));
}

// A null string becomes empty, which the callers treat as absent text.
std::string utf8_of(const char* latin1) {
  return latin1 != nullptr ? vel_convert_latin1_to_utf8(latin1) : std::string();
}

std::string langstr_utf8(const VelGfxTextSheetContext& tc, const VelLangstr& langstr) {
  return utf8_of(vel_util_get_langstr_string(tc.settings, langstr));
}

// Gives "?" when there is no report or when the platform returns no date or an empty one.
std::string date_text(const VelReport* report) {
  if (report == nullptr) return "?";
  std::optional<std::string> date = vel_platform_get_date_string(report->date);
  return date && !date->empty() ? *date : "?";
}

// One labelled row of the view's configuration, drawn only when the text
// exists; the rectangle gets the row or is emptied.
int draw_view_configuration_langstr(const VelGfxTextSheetContext& tc, int y, const char* label,
                                    const VelLangstr& langstr, bool selected, int c1, int c2,
                                    VelRectangle& rectangle) {
  // An empty value skips the row entirely and returns y unchanged. When hit rectangles are being
  // recorded, the rectangle is emptied so that it holds no row.
  const std::string value = langstr_utf8(tc, langstr);
  if (value.empty()) {
    if (tc.record_hit_rectangles) vel_rectangle_set_empty(rectangle);
    return y;
  }
  // Only row_lines uses these widths.
  const std::vector<int> columns = {c1, c2};
  std::vector<Cell> cells(2);
  cells[0].text = label;
  cells[1].text = value;
  // The label is in the heading style, the value plain.
  const int label_height =
      text(tc, VEL_GFX_TEXT_SHEET_STYLE_HEADER, label, true, 0, 0, c1 - 20).height;
  const int value_height = text(tc, 0, value, true, 0, 0, c2 - 20).height;
  // The row is as tall as the taller of the label and the value, plus 10 pixels of padding above
  // and below.
  const int height = std::max(label_height, value_height) + 2 * kCellPadding;
  if (selected) underlay(tc.cr, 26, y, tc.width - 52, height);
  // 36 is the first column's inner edge at 26 plus the padding. The value's x of c1 + 37 is 26 +
  // c1 + 1 + 10: the second column's padded left edge, just past the separator that row_lines
  // draws at 26 + c1.
  text(tc, VEL_GFX_TEXT_SHEET_STYLE_HEADER, label, false, 36, y + kCellPadding, c1 - 20);
  text(tc, 0, value, false, c1 + 37, y + kCellPadding, c2 - 20);
  row_lines(tc.cr, tc.width, y, height, columns);
  if (tc.record_hit_rectangles) rectangle = row_rectangle(tc.width, y, height);
  return y + height;
}

// A checkbox icon centred on the first text line, one space width, then the
// label wrapped to the rest of the column; returns the hit rectangle.
VelRectangle draw_checkbox(const VelGfxTextSheetContext& tc, int x, int y, int width,
                           const char* label, bool on, bool measure) {
  // Without an icon image, an 11 x 11 space is still reserved but nothing is drawn there.
  const VelGfxImage* icon = vel_get_checkbox_icon_image(on);
  const int icon_width = icon != nullptr ? static_cast<int>(icon->width) : 11;
  const int icon_height = icon != nullptr ? static_cast<int>(icon->height) : 11;
  const int space = vel_gfx_text_sheet_get_space_width(tc);
  const int line = vel_gfx_text_sheet_get_space_height(tc);
  const int text_x = x + icon_width + space;
  const Size size = text(tc, 0, label, measure, text_x, y, width - icon_width - space);
  if (!measure && icon != nullptr) {
    vel_gfx_image_draw(*icon, tc.cr, x, y + (line - icon_height) / 2);
  }
  // The rectangle spans the icon, the space and the measured text, and is as tall as the taller of
  // the text and the icon.
  return VelRectangle{x, y, icon_width + space + size.width, std::max(size.height, icon_height)};
}

// Returns the bottom of the block.
int draw_printout_settings(const VelGfxTextSheetContext& tc, int y,
                           const VelViewAppearance& appearance, int c1, int c2) {
  struct Box {
    const char* label;
    bool on;
  };
  // The two boxes are always listed. The close-ups box is added only when the view has close-ups.
  std::vector<Box> boxes = {{"Include name", !appearance.hide_name},
                            {"Include legend (remark descriptions)", !appearance.hide_legend}};
  if (!appearance.closeups.empty()) {
    boxes.push_back({"Extra copy without the close-ups", appearance.extra_copy_without_closeups});
  }
  const int column = c2 - 2 * kCellPadding;
  const int x = c1 + 37;
  const int gap = vel_gfx_text_sheet_get_space_height(tc);
  // The boxes are measured at y 0 to get the block height, with one line of gap between
  // consecutive boxes but none after the last. This height must be known before anything is drawn.
  int boxes_height = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (i > 0) boxes_height += gap;
    boxes_height += draw_checkbox(tc, x, 0, column, boxes[i].label, boxes[i].on, true).height;
  }
  const int label_height =
      text(tc, VEL_GFX_TEXT_SHEET_STYLE_HEADER, "Printout settings", true, 0, 0, c1 - 20).height;
  // Unlike the other rows, this row records no hit rectangle and has no selection underlay.
  const int height = std::max(label_height, boxes_height) + 2 * kCellPadding;
  text(tc, VEL_GFX_TEXT_SHEET_STYLE_HEADER, "Printout settings", false, 36, y + kCellPadding,
       c1 - 20);
  int by = y + kCellPadding;
  for (const Box& box : boxes) {
    by += draw_checkbox(tc, x, by, column, box.label, box.on, false).height + gap;
  }
  row_lines(tc.cr, tc.width, y, height, {c1, c2});
  return y + height;
}

// Returns the bottom of the table.
int draw_closeups(const VelGfxTextSheetContext& tc, const VelObjectFile& file, int y,
                  VelViewAppearance& appearance, uint32_t selected) {
  // The IDs are converted once. They size the ID column and then fill the cells, indexed in
  // parallel with `i`.
  std::vector<std::string> ids;
  for (const VelCloseup* closeup : appearance.closeups) {
    ids.push_back(utf8_of(vel_object_file_get_item_id_string(file, closeup->number).c_str()));
  }
  const int id_width =
      narrow_column(tc, ids, text_width(tc, VEL_GFX_TEXT_SHEET_STYLE_HEADER, "ID"));
  // The comment column takes what is left of the page width after the ID column, but never less
  // than 30.
  const std::vector<int> columns = {id_width, std::max(kMinColumn, tc.width - 53 - id_width)};
  y += draw_row(tc, VEL_GFX_TEXT_SHEET_STYLE_HEADER, y, {{"ID", true, {}}, {"Comment", false, {}}},
                columns, false);
  size_t i = 0;
  for (VelCloseup* closeup : appearance.closeups) {
    const std::vector<Cell> cells = {{ids[i++], true, {}},
                                     {langstr_utf8(tc, closeup->comment), false, {}}};
    const int height = draw_row(tc, 0, y, cells, columns, closeup->number == selected);
    // The hit rectangle is stored on the close-up itself.
    if (tc.record_hit_rectangles) closeup->hit_rectangle = row_rectangle(tc.width, y, height);
    y += height;
  }
  return y;
}

struct MarkRow {
  VelMarkAppearance* appearance;
  std::vector<Cell> cells;
};

// Returns the bottom of the table.
int draw_marks(const VelGfxTextSheetContext& tc, const VelObjectFile& file, int y,
               const PainterState& state, const VelMarkDisplayList& list) {
  // Showing erased marks changes the comment heading and adds a fifth column.
  const bool erased = state.display.show_erased_marks;
  const char* comment_heading = erased ? "Comment / Removal comment" : "Comment";
  std::vector<Cell> heading = {{"ID", true, {}},
                               {"Remark codes", false, {}},
                               {comment_heading, false, {}},
                               {"Last modified", true, {}}};
  if (erased) heading.push_back({"Erased", true, {}});
  const size_t comment_column = 2;

  // All rows are built before any drawing, because column widths depend on every cell's text.
  std::vector<MarkRow> rows;
  for (VelMarkDisplayListItem* item : list.items) {
    VelMarkAppearance& appearance = *item->mark_appearance;
    const VelMark* mark = appearance.mark;
    MarkRow row{&appearance, {}};
    // A mark without a mark object asks for the ID of item number 0.
    row.cells.push_back(
        {utf8_of(
             vel_object_file_get_item_id_string(file, mark != nullptr ? mark->number : 0).c_str()),
         true,
         {}});
    row.cells.push_back({utf8_of(get_remark_codes_string(appearance).c_str()), false, {}});
    Cell comment{langstr_utf8(tc, appearance.comment), false, {}};
    // Only inherited marks with a non-empty removal comment get it as a second paragraph under
    // their comment.
    if (item->inherited && mark != nullptr) {
      const std::string removal = langstr_utf8(tc, mark->removal_comment);
      if (!removal.empty()) comment.second = "Removal comment: " + removal;
    }
    row.cells.push_back(comment);
    row.cells.push_back(
        {date_text(state.report != nullptr
                       ? vel_report_get_last_modified_report_for_mark(*state.report, mark)
                       : nullptr),
         true,
         {}});
    if (erased) {
      row.cells.push_back(
          {state.report != nullptr ? get_erased_text(*state.report, mark, item->inherited) : "No",
           true,
           {}});
    }
    rows.push_back(std::move(row));
  }

  // Every column except the comment column is sized by narrow_column, and the comment column takes
  // the rest. On an 800-pixel page with three narrow columns of 60 each and no erased column, the
  // comment column is 800 - 55 - 180 = 565.
  std::vector<int> columns(heading.size());
  int others = 0;
  for (size_t c = 0; c < heading.size(); ++c) {
    if (c == comment_column) continue;
    std::vector<std::string> texts;
    for (const MarkRow& row : rows) texts.push_back(row.cells[c].text);
    columns[c] =
        narrow_column(tc, texts, text_width(tc, VEL_GFX_TEXT_SHEET_STYLE_HEADER, heading[c].text));
    others += columns[c];
  }
  columns[comment_column] = std::max(kMinColumn, tc.width - 55 - others - (erased ? 1 : 0));

  y += draw_row(tc, VEL_GFX_TEXT_SHEET_STYLE_HEADER, y, heading, columns, false);
  for (MarkRow& row : rows) {
    VelMark* mark = row.appearance->mark;
    // A selected_mark of 0 selects nothing, even for a mark numbered 0.
    const bool selected = mark != nullptr && state.selected_mark != 0 &&
                          static_cast<uint32_t>(mark->number) == state.selected_mark;
    const int height = draw_row(tc, 0, y, row.cells, columns, selected);
    // Hit rectangles are stored only on marks that exist.
    if (tc.record_hit_rectangles && mark != nullptr) {
      mark->id_hit_rectangle = row_rectangle(tc.width, y, height);
    }
    y += height;
  }
  return y;
}

}  // namespace

std::string get_erased_text(const VelReport& report, const VelMark* mark, bool inherited) {
  // A mark that is not inherited is the report's own mark and is never erased.
  if (!inherited) return "No";
  const VelReport* erasing = vel_report_get_erasing_report_for_mark(report, mark);
  if (erasing == nullptr) return "Yes";
  std::optional<std::string> date = vel_platform_get_date_string(erasing->date);
  // "Yes" also covers a platform date that is absent or empty.
  return date && !date->empty() ? *date : "Yes";
}

// For example, tags holding {B, A} and {A} give "A, B", and no tags give an empty string.
std::string get_remark_codes_string(const VelMarkAppearance& appearance) {
  std::vector<std::string> codes;
  for (const VelRemarktag* tag : appearance.remark_tags) {
    for (const VelRemarktagCode* code : tag->codes) codes.push_back(code->code);
  }
  std::sort(codes.begin(), codes.end(), [](const std::string& a, const std::string& b) {
    return vel_remark_code_compare(a, b) < 0;
  });
  // std::unique drops only adjacent duplicates, so it depends on the sort before it.
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  std::string joined;
  for (const std::string& code : codes) {
    if (!joined.empty()) joined += ", ";
    joined += code;
  }
  return joined;
}

int view_painter_draw_view_summary(EditorContext& context, GtkWidget*, cairo_t* cr,
                                   PainterState& state, int scroll_y, int width) {
  // Every y is offset by -scroll_y. Adding scroll_y back at the end therefore returns the
  // unscrolled content height.
  start_page(cr);
  const VelGfxTextSheetContext tc = text_context(context, cr, state, width);
  int y = vel_gfx_text_sheet_draw_large_header(tc, 25 - scroll_y, "View configuration", false,
                                               nullptr) +
          25;
  VelViewAppearance* appearance = state.view_appearance;
  // Without a view appearance or an object file, the page shows only its header.
  if (appearance == nullptr || !context.object_file) return y + scroll_y;
  const VelObjectFile& file = *context.object_file;

  // The first column is wide enough for the "Printout settings" heading plus padding, capped at
  // half the table width. With a heading 120 wide on an 800-pixel page, c1 is 140 and c2 is 800 -
  // 53 - 140 = 607.
  const int c1 =
      std::max(kMinColumn,
               std::min(text_width(tc, VEL_GFX_TEXT_SHEET_STYLE_HEADER, "Printout settings") + 20,
                        (width - 50) / 2));
  const int c2 = std::max(kMinColumn, width - 53 - c1);
  y = draw_view_configuration_langstr(tc, y, "Name", appearance->name, state.view_name_selected, c1,
                                      c2, state.name_rectangle);
  y = draw_view_configuration_langstr(tc, y, "Comment", appearance->comment,
                                      state.view_comment_selected, c1, c2, state.comment_rectangle);
  y = draw_printout_settings(tc, y + 11, *appearance, c1, c2);

  // The gap before the marks header is 36 pixels when no close-up table is shown and 26 pixels
  // after one.
  int gap = 36;
  if (!state.display.hide_closeups && !appearance->closeups.empty()) {
    y = vel_gfx_text_sheet_draw_large_header(tc, y + 36, "Close-ups", false, nullptr) + 25;
    y = draw_closeups(tc, file, y, *appearance, state.selected_closeup);
    gap = 26;
  }

  std::unique_ptr<VelMarkDisplayList> list = get_mark_display_list(state);
  if (list && !list->items.empty()) {
    // When erased marks are shown, the list is re-sorted by ID.
    if (state.display.show_erased_marks) vel_mark_display_list_sort_by_id(*list);
    y = vel_gfx_text_sheet_draw_large_header(tc, y + gap, "Marks", false, nullptr) + 25;
    y = draw_marks(tc, file, y, state, *list);
  }
  // Leaves a 26-pixel bottom margin.
  return y + 26 + scroll_y;
}

int view_painter_draw_text_sheet(EditorContext& context, GtkWidget*, cairo_t* cr,
                                 PainterState& state, int scroll_y, int width) {
  start_page(cr);
  VelGfxTextSheetContext tc = text_context(context, cr, state, width);
  // With nothing to show, the page is left blank and the content height is 0.
  if (state.report == nullptr || state.report_type == nullptr || !context.object_file) {
    return scroll_y;
  }
  VelObjectFile& file = *context.object_file;
  VelReport& report = *state.report;
  // Only the report type's working report is editable, and only when the editor is not read-only.
  const bool editable = &report == get_working_report(*state.report_type) && !context.read_only;
  tc.editing = editable;

  VelTextSheetSegment* basic =
      vel_object_file_get_basic_data_segment_for_report(file, *state.report_type, report);
  const std::string header = "Basic data for " + file.object_id;  // Latin-1
  VelRectangle header_rectangle;
  int y = vel_gfx_text_sheet_draw_large_header(tc, 25 - scroll_y, header.c_str(), editable,
                                               &header_rectangle);
  if (editable) {
    // The grey slanted hint starts half a line below the header. The source is reset to black
    // afterwards so that later text is unaffected.
    y += vel_gfx_text_sheet_get_space_height(tc) / 2;
    cairo_set_source_rgb(cr, 0xc0 / 255.0, 0xc0 / 255.0, 0xc0 / 255.0);
    y += text(tc, VEL_GFX_TEXT_SHEET_STYLE_SLANTED,
              "Basic object data are shared between all report types in the object file.", false,
              25, y, width - 50)
             .height;
    cairo_set_source_rgb(cr, 0, 0, 0);
  }
  if (basic != nullptr) {
    y = vel_gfx_text_sheet_draw_segment(tc, y + 25, *basic, false, true);
    // The header-less segment's drawing empties its rectangle; the header's takes its place.
    if (tc.record_hit_rectangles) basic->hit_rectangle = header_rectangle;
  }

  VelTextSheet* sheet = report.text_sheet.get();
  const bool has_segments = sheet != nullptr && !sheet->segments.empty();
  // This rectangle is emptied on every recording paint and is set again only when the add-segments
  // hint is drawn.
  if (tc.record_hit_rectangles) vel_rectangle_set_empty(state.add_segments_rectangle);
  if (has_segments || editable) {
    y = vel_gfx_text_sheet_draw_separator(tc, y, 0);
    if (editable) {
      const int below_hint =
          vel_gfx_text_sheet_draw_add_segments(tc, y, &state.add_segments_rectangle);
      // When segments exist, y stays at the separator, so the first segment starts there rather
      // than below the hint.
      if (!has_segments) y = below_hint;
    }
  }
  if (has_segments) {
    bool first = true;
    for (VelTextSheetSegment* segment : sheet->segments) {
      // Separator style 1 goes between report segments, and style 0 goes after the basic data.
      if (!first) y = vel_gfx_text_sheet_draw_separator(tc, y, 1);
      first = false;
      y = vel_gfx_text_sheet_draw_segment(tc, y, *segment, true, !state.report_type->no_report_yet);
    }
  }
  return y + scroll_y;
}
