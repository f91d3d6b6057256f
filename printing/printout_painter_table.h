// The two-column table that the table command builds and the content drawing
// draws: rows of a header cell and a content cell, cells of text fields and
// checkbox groups.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/list.h"
#include "core/raii.h"
#include "toolkit/toolkit_raii.h"

// Only declared, because a checkbox holds just a pointer to an image.
struct VelGfxImage;

// The explicit values fix the kind numbers: a checkbox group is 0 and a text field is 1.
enum VelPrintoutPainterTableItemKind : uint32_t {
  VEL_PRINTOUT_PAINTER_TABLE_ITEM_CHECKBOX_GROUP = 0,
  VEL_PRINTOUT_PAINTER_TABLE_ITEM_TEXT_FIELD = 1,
};

// Derives from its own list node so that a group's checkbox list can hold it directly.
struct VelPrintoutPainterTableCheckbox : VelListNode<VelPrintoutPainterTableCheckbox> {
  const VelGfxImage* symbol_image = nullptr;  // the painter's loaded image, not owned
  std::string label_utf8;
};

// A text field (kind 1) or a checkbox group (kind 0).
struct VelPrintoutPainterTableItem : VelListNode<VelPrintoutPainterTableItem> {
  // Defaults to a text field; each item constructor sets the kind it builds. As a plain uint32_t
  // the field can also hold a value outside the enumeration.
  uint32_t kind = VEL_PRINTOUT_PAINTER_TABLE_ITEM_TEXT_FIELD;
  VelPangoFontDescriptionPtr font;
  VelCairoPatternPtr color;
  std::string text_utf8;     // text field
  double symbol_width = 0;   // checkbox group, points
  double symbol_height = 0;  // checkbox group, points
  // Filled only through the checkbox-group add function; it stays empty for a text field.
  VelList<VelPrintoutPainterTableCheckbox> checkboxes;
};

// Not a list node: each cell is owned by a single row through a unique_ptr, either as its header
// or as its content.
struct VelPrintoutPainterTableCell {
  double top_padding = 0;
  double left_padding = 0;
  double right_padding = 0;
  double bottom_padding = 0;
  double field_margin = 0;
  VelList<VelPrintoutPainterTableItem> items;
};

// The row owns its two cells outright, so freeing a row frees both of its cells with it.
struct VelPrintoutPainterTableRow : VelListNode<VelPrintoutPainterTableRow> {
  std::unique_ptr<VelPrintoutPainterTableCell> header;
  std::unique_ptr<VelPrintoutPainterTableCell> content;
};

// The widths are kept as passed to the constructor; the table sets no rule between them.
struct VelPrintoutPainterTable {
  double line_width = 0;
  double min_header_width = 0;
  double max_header_width = 0;
  VelList<VelPrintoutPainterTableRow> rows;
};

// The table starts with no rows and belongs to the caller until it is released and passed to the
// destroy function.
std::unique_ptr<VelPrintoutPainterTable> vel_printout_painter_table_new(double line_width,
                                                                        double min_header_width,
                                                                        double max_header_width);
void vel_printout_painter_table_destroy(VelPrintoutPainterTable* table);
VelPrintoutPainterTableRow* vel_printout_painter_table_add_row(
    VelPrintoutPainterTable& table, std::unique_ptr<VelPrintoutPainterTableRow> row);

std::unique_ptr<VelPrintoutPainterTableRow> vel_printout_painter_table_row_new(
    std::unique_ptr<VelPrintoutPainterTableCell> header,
    std::unique_ptr<VelPrintoutPainterTableCell> content);
// A remove hands ownership back, so the node can be added elsewhere or freed by its unique_ptr; a
// destroy frees a node the caller holds as a raw pointer.
std::unique_ptr<VelPrintoutPainterTableRow> vel_printout_painter_table_row_remove(
    VelPrintoutPainterTableRow* row);
void vel_printout_painter_table_row_destroy(VelPrintoutPainterTableRow* row);
// The row's position in the list that holds it, as an int.
int vel_printout_painter_table_row_get_index(const VelPrintoutPainterTableRow& row);

std::unique_ptr<VelPrintoutPainterTableCell> vel_printout_painter_table_cell_new(
    double top_padding, double left_padding, double right_padding, double bottom_padding,
    double field_margin);
void vel_printout_painter_table_cell_destroy(VelPrintoutPainterTableCell* cell);
VelPrintoutPainterTableItem* vel_printout_painter_table_cell_add_item(
    VelPrintoutPainterTableCell& cell, std::unique_ptr<VelPrintoutPainterTableItem> item);
// These two are typed names for the same append as the item function, and neither checks the
// item's kind.
VelPrintoutPainterTableItem* vel_printout_painter_table_cell_add_text_field(
    VelPrintoutPainterTableCell& cell, std::unique_ptr<VelPrintoutPainterTableItem> text_field);
VelPrintoutPainterTableItem* vel_printout_painter_table_cell_add_checkbox_group(
    VelPrintoutPainterTableCell& cell, std::unique_ptr<VelPrintoutPainterTableItem> group);

std::unique_ptr<VelPrintoutPainterTableItem> vel_printout_painter_table_item_remove(
    VelPrintoutPainterTableItem* item);
void vel_printout_painter_table_item_destroy(VelPrintoutPainterTableItem* item);

// Take over the font description and the pattern.
std::unique_ptr<VelPrintoutPainterTableItem> vel_printout_painter_table_text_field_new(
    VelPangoFontDescriptionPtr font, VelCairoPatternPtr color, std::string text_utf8);
// Aliases of the item remove and destroy functions; they take any item, whatever its kind.
std::unique_ptr<VelPrintoutPainterTableItem> vel_printout_painter_table_text_field_remove(
    VelPrintoutPainterTableItem* text_field);
void vel_printout_painter_table_text_field_destroy(VelPrintoutPainterTableItem* text_field);

// The symbol width and height are in points and are stored as given.
std::unique_ptr<VelPrintoutPainterTableItem> vel_printout_painter_table_checkbox_group_new(
    VelPangoFontDescriptionPtr font, VelCairoPatternPtr color, double symbol_width,
    double symbol_height);
std::unique_ptr<VelPrintoutPainterTableItem> vel_printout_painter_table_checkbox_group_remove(
    VelPrintoutPainterTableItem* group);
void vel_printout_painter_table_checkbox_group_destroy(VelPrintoutPainterTableItem* group);
VelPrintoutPainterTableCheckbox* vel_printout_painter_table_checkbox_group_add_checkbox(
    VelPrintoutPainterTableItem& group, std::unique_ptr<VelPrintoutPainterTableCheckbox> checkbox);

// The image is referenced, not copied, so it must outlive the checkbox.
std::unique_ptr<VelPrintoutPainterTableCheckbox> vel_printout_painter_table_checkbox_new(
    const VelGfxImage& symbol_image, std::string label_utf8);
std::unique_ptr<VelPrintoutPainterTableCheckbox> vel_printout_painter_table_checkbox_remove(
    VelPrintoutPainterTableCheckbox* checkbox);
void vel_printout_painter_table_checkbox_destroy(VelPrintoutPainterTableCheckbox* checkbox);
