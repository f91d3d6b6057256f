/*
 * Builds the two-column table that the table command fills and the content drawing draws. A table
 * holds a list of rows, each row owns a header cell and a content cell, each cell holds a list of
 * items, and a checkbox-group item holds a list of checkboxes. Constructors return a unique_ptr,
 * and the add functions move that node into the parent's list and return it as a raw pointer, so a
 * caller can keep filling a node after attaching it. The remove functions give a node back to the
 * caller as a unique_ptr, and the destroy functions free one held as a raw pointer.
 */
#include "printing/printout_painter_table.h"

#include <utility>

// Stores the three widths as given, with no check of their range or order; the new table has no
// rows.
std::unique_ptr<VelPrintoutPainterTable> vel_printout_painter_table_new(double line_width,
                                                                        double min_header_width,
                                                                        double max_header_width) {
  auto table = std::make_unique<VelPrintoutPainterTable>();
  table->line_width = line_width;
  table->min_header_width = min_header_width;
  table->max_header_width = max_header_width;
  return table;
}

// Takes a pointer released from the constructor's unique_ptr; a null pointer is allowed, as
// deleting null does nothing.
void vel_printout_painter_table_destroy(VelPrintoutPainterTable* table) {
  delete table;
}

// The table's row list takes the row over, and the returned pointer names the row now owned by the
// table.
VelPrintoutPainterTableRow* vel_printout_painter_table_add_row(
    VelPrintoutPainterTable& table, std::unique_ptr<VelPrintoutPainterTableRow> row) {
  return table.rows.append(std::move(row));
}

// The row takes over both cells; a null cell is stored as null, as nothing here checks either one.
std::unique_ptr<VelPrintoutPainterTableRow> vel_printout_painter_table_row_new(
    std::unique_ptr<VelPrintoutPainterTableCell> header,
    std::unique_ptr<VelPrintoutPainterTableCell> content) {
  auto row = std::make_unique<VelPrintoutPainterTableRow>();
  row->header = std::move(header);
  row->content = std::move(content);
  return row;
}

// Goes through the row's own list node, so the table is not needed; ownership returns to the
// caller.
std::unique_ptr<VelPrintoutPainterTableRow> vel_printout_painter_table_row_remove(
    VelPrintoutPainterTableRow* row) {
  return VelList<VelPrintoutPainterTableRow>::remove(row);
}

void vel_printout_painter_table_row_destroy(VelPrintoutPainterTableRow* row) {
  VelList<VelPrintoutPainterTableRow>::destroy(row);
}

// The position is counted by the row's list node, not by this function.
int vel_printout_painter_table_row_get_index(const VelPrintoutPainterTableRow& row) {
  return row.list_index();
}

// The parameters come in top, left, right, bottom order, not clockwise; since all are doubles,
// swapping two of them still compiles.
std::unique_ptr<VelPrintoutPainterTableCell> vel_printout_painter_table_cell_new(
    double top_padding, double left_padding, double right_padding, double bottom_padding,
    double field_margin) {
  auto cell = std::make_unique<VelPrintoutPainterTableCell>();
  cell->top_padding = top_padding;
  cell->left_padding = left_padding;
  cell->right_padding = right_padding;
  cell->bottom_padding = bottom_padding;
  cell->field_margin = field_margin;
  return cell;
}

void vel_printout_painter_table_cell_destroy(VelPrintoutPainterTableCell* cell) {
  delete cell;
}

// The cell's item list takes the item over; the returned pointer names the item now held by the
// cell.
VelPrintoutPainterTableItem* vel_printout_painter_table_cell_add_item(
    VelPrintoutPainterTableCell& cell, std::unique_ptr<VelPrintoutPainterTableItem> item) {
  return cell.items.append(std::move(item));
}

// This wrapper and the checkbox-group one add through the same function and do not check the
// item's kind, so either kind passes through either wrapper; only the item constructors set the
// kind.
VelPrintoutPainterTableItem* vel_printout_painter_table_cell_add_text_field(
    VelPrintoutPainterTableCell& cell, std::unique_ptr<VelPrintoutPainterTableItem> text_field) {
  return vel_printout_painter_table_cell_add_item(cell, std::move(text_field));
}

VelPrintoutPainterTableItem* vel_printout_painter_table_cell_add_checkbox_group(
    VelPrintoutPainterTableCell& cell, std::unique_ptr<VelPrintoutPainterTableItem> group) {
  return vel_printout_painter_table_cell_add_item(cell, std::move(group));
}

std::unique_ptr<VelPrintoutPainterTableItem> vel_printout_painter_table_item_remove(
    VelPrintoutPainterTableItem* item) {
  return VelList<VelPrintoutPainterTableItem>::remove(item);
}

void vel_printout_painter_table_item_destroy(VelPrintoutPainterTableItem* item) {
  VelList<VelPrintoutPainterTableItem>::destroy(item);
}

// The symbol sizes stay 0 and the checkbox list stays empty for a text field.
std::unique_ptr<VelPrintoutPainterTableItem> vel_printout_painter_table_text_field_new(
    VelPangoFontDescriptionPtr font, VelCairoPatternPtr color, std::string text_utf8) {
  auto item = std::make_unique<VelPrintoutPainterTableItem>();
  item->kind = VEL_PRINTOUT_PAINTER_TABLE_ITEM_TEXT_FIELD;
  item->font = std::move(font);
  item->color = std::move(color);
  item->text_utf8 = std::move(text_utf8);
  return item;
}

std::unique_ptr<VelPrintoutPainterTableItem> vel_printout_painter_table_text_field_remove(
    VelPrintoutPainterTableItem* text_field) {
  return vel_printout_painter_table_item_remove(text_field);
}

void vel_printout_painter_table_text_field_destroy(VelPrintoutPainterTableItem* text_field) {
  vel_printout_painter_table_item_destroy(text_field);
}

// The text stays empty for a checkbox group; its checkboxes are added afterwards through the
// group.
std::unique_ptr<VelPrintoutPainterTableItem> vel_printout_painter_table_checkbox_group_new(
    VelPangoFontDescriptionPtr font, VelCairoPatternPtr color, double symbol_width,
    double symbol_height) {
  auto item = std::make_unique<VelPrintoutPainterTableItem>();
  item->kind = VEL_PRINTOUT_PAINTER_TABLE_ITEM_CHECKBOX_GROUP;
  item->font = std::move(font);
  item->color = std::move(color);
  item->symbol_width = symbol_width;
  item->symbol_height = symbol_height;
  return item;
}

std::unique_ptr<VelPrintoutPainterTableItem> vel_printout_painter_table_checkbox_group_remove(
    VelPrintoutPainterTableItem* group) {
  return vel_printout_painter_table_item_remove(group);
}

void vel_printout_painter_table_checkbox_group_destroy(VelPrintoutPainterTableItem* group) {
  vel_printout_painter_table_item_destroy(group);
}

VelPrintoutPainterTableCheckbox* vel_printout_painter_table_checkbox_group_add_checkbox(
    VelPrintoutPainterTableItem& group, std::unique_ptr<VelPrintoutPainterTableCheckbox> checkbox) {
  return group.checkboxes.append(std::move(checkbox));
}

// Only the image's address is kept, so the image must outlive the checkbox; the painter's loaded
// images are kept by the run context.
std::unique_ptr<VelPrintoutPainterTableCheckbox> vel_printout_painter_table_checkbox_new(
    const VelGfxImage& symbol_image, std::string label_utf8) {
  auto checkbox = std::make_unique<VelPrintoutPainterTableCheckbox>();
  checkbox->symbol_image = &symbol_image;
  checkbox->label_utf8 = std::move(label_utf8);
  return checkbox;
}

std::unique_ptr<VelPrintoutPainterTableCheckbox> vel_printout_painter_table_checkbox_remove(
    VelPrintoutPainterTableCheckbox* checkbox) {
  return VelList<VelPrintoutPainterTableCheckbox>::remove(checkbox);
}

void vel_printout_painter_table_checkbox_destroy(VelPrintoutPainterTableCheckbox* checkbox) {
  VelList<VelPrintoutPainterTableCheckbox>::destroy(checkbox);
}
