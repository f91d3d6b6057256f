// Text sheets: the form a report carries besides its drawings. Segments hold
// blocks, blocks hold rows, rows hold fields (text fields and checkboxes);
// every level but the field has a multilingual header. A segment without
// header is the basic data, which the object file keeps once and every report
// copies as the leading segment of its text sheet.
#pragma once

#include <cstdint>
#include <memory>

#include "core/langstr.h"
#include "core/list.h"
#include "core/view.h"

enum VelTextSheetFieldType : uint32_t {
  VEL_TEXT_SHEET_FIELD_TYPE_TEXT = 0,
  VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX = 1,
};

// Display names of the field types, by type.
inline constexpr const char* field_strings[] = {"Text field", "Checkbox"};

struct VelTextSheetField : VelListNode<VelTextSheetField> {
  uint32_t type = VEL_TEXT_SHEET_FIELD_TYPE_TEXT;  // VelTextSheetFieldType
  VelLangstr text;                                 // a text field's contents or a checkbox's label
  bool selected = false;                           // checkboxes only
  VelHitRectangle hit_rectangle;                   // where it was last drawn; run-time only
};

// The hit rectangles hold where a record was last drawn; run-time only.

struct VelTextSheetRow : VelListNode<VelTextSheetRow> {
  VelLangstr header;  // the caption in the left column
  VelList<VelTextSheetField> fields;
  VelHitRectangle hit_rectangle;
};

struct VelTextSheetBlock : VelListNode<VelTextSheetBlock> {
  VelLangstr header;
  VelList<VelTextSheetRow> rows;
  VelHitRectangle hit_rectangle;
};

struct VelTextSheetSegment : VelListNode<VelTextSheetSegment> {
  VelLangstr header;  // empty for the basic-data segment
  VelList<VelTextSheetBlock> blocks;
  VelHitRectangle hit_rectangle;
};

struct VelTextSheet {
  // The report's copy of the basic data: header-less, never in a list, never null.
  std::unique_ptr<VelTextSheetSegment> leading_segment;
  VelList<VelTextSheetSegment> segments;
};

// New and clone give null only when memory runs out (with the error text set).
// Clones are deep and unlinked. Appending and inserting take ownership and
// return the linked record (null for a null record). Remove unlinks and hands
// the record back; destroy unlinks and frees it with its children and accepts
// null. Moving swaps a record with its neighbour, keeping every record's
// identity; false, with nothing changed, at the end of the list.

std::unique_ptr<VelTextSheetField> vel_text_sheet_field_new(uint32_t type);
std::unique_ptr<VelTextSheetField> vel_text_sheet_field_clone(const VelTextSheetField& field);
std::unique_ptr<VelTextSheetField> vel_text_sheet_field_remove(VelTextSheetField* field);
void vel_text_sheet_field_destroy(VelTextSheetField* field);
int vel_text_sheet_field_get_index(const VelTextSheetField& field);
bool vel_text_sheet_field_move_up(VelTextSheetField* field);
bool vel_text_sheet_field_move_down(VelTextSheetField* field);

// A null header gives none.
std::unique_ptr<VelTextSheetRow> vel_text_sheet_row_new(const VelLangstr* header);
std::unique_ptr<VelTextSheetRow> vel_text_sheet_row_clone(const VelTextSheetRow& row);
VelTextSheetField* vel_text_sheet_row_add_field(VelTextSheetRow& row,
                                                std::unique_ptr<VelTextSheetField> field);
std::unique_ptr<VelTextSheetRow> vel_text_sheet_row_remove(VelTextSheetRow* row);
void vel_text_sheet_row_destroy(VelTextSheetRow* row);
int vel_text_sheet_row_get_index(const VelTextSheetRow& row);
// Links the new row next to a sibling in the sibling's list; null, and the
// row freed, when the sibling is in no list.
VelTextSheetRow* vel_text_sheet_row_add_after(std::unique_ptr<VelTextSheetRow> row,
                                              VelTextSheetRow* sibling);
VelTextSheetRow* vel_text_sheet_row_add_before(std::unique_ptr<VelTextSheetRow> row,
                                               VelTextSheetRow* sibling);
bool vel_text_sheet_row_move_up(VelTextSheetRow* row);
bool vel_text_sheet_row_move_down(VelTextSheetRow* row);

std::unique_ptr<VelTextSheetBlock> vel_text_sheet_block_new(const VelLangstr* header);
std::unique_ptr<VelTextSheetBlock> vel_text_sheet_block_clone(const VelTextSheetBlock& block);
VelTextSheetRow* vel_text_sheet_block_add_row(VelTextSheetBlock& block,
                                              std::unique_ptr<VelTextSheetRow> row);
std::unique_ptr<VelTextSheetBlock> vel_text_sheet_block_remove(VelTextSheetBlock* block);
void vel_text_sheet_block_destroy(VelTextSheetBlock* block);
int vel_text_sheet_block_get_index(const VelTextSheetBlock& block);
VelTextSheetBlock* vel_text_sheet_block_add_after(std::unique_ptr<VelTextSheetBlock> block,
                                                  VelTextSheetBlock* sibling);
VelTextSheetBlock* vel_text_sheet_block_add_before(std::unique_ptr<VelTextSheetBlock> block,
                                                   VelTextSheetBlock* sibling);
bool vel_text_sheet_block_move_up(VelTextSheetBlock* block);
bool vel_text_sheet_block_move_down(VelTextSheetBlock* block);

std::unique_ptr<VelTextSheetSegment> vel_text_sheet_segment_new(const VelLangstr* header);
std::unique_ptr<VelTextSheetSegment> vel_text_sheet_segment_clone(
    const VelTextSheetSegment& segment);
VelTextSheetBlock* vel_text_sheet_segment_add_block(VelTextSheetSegment& segment,
                                                    std::unique_ptr<VelTextSheetBlock> block);
std::unique_ptr<VelTextSheetSegment> vel_text_sheet_segment_remove(VelTextSheetSegment* segment);
void vel_text_sheet_segment_destroy(VelTextSheetSegment* segment);
int vel_text_sheet_segment_get_index(const VelTextSheetSegment& segment);
VelTextSheetSegment* vel_text_sheet_segment_add_after(std::unique_ptr<VelTextSheetSegment> segment,
                                                      VelTextSheetSegment* sibling);
VelTextSheetSegment* vel_text_sheet_segment_add_before(std::unique_ptr<VelTextSheetSegment> segment,
                                                       VelTextSheetSegment* sibling);
bool vel_text_sheet_segment_move_up(VelTextSheetSegment* segment);
bool vel_text_sheet_segment_move_down(VelTextSheetSegment* segment);
// True when the segment holds at least one block.
bool vel_text_sheet_segment_has_contents(const VelTextSheetSegment& segment);
// Appends clones of the source's blocks; the target's header stays. False,
// with the target unchanged, when memory runs out.
bool vel_text_sheet_segment_copy_contents(VelTextSheetSegment& target,
                                          const VelTextSheetSegment& source);

// An empty header-less leading segment and no segments.
std::unique_ptr<VelTextSheet> vel_text_sheet_new();
VelTextSheetSegment* vel_text_sheet_add_segment(VelTextSheet& sheet,
                                                std::unique_ptr<VelTextSheetSegment> segment);
// Frees the leading segment, every segment and the sheet; null accepted.
void vel_text_sheet_destroy(VelTextSheet* sheet);
// True when the sheet has a segment besides its leading segment.
bool vel_text_sheet_has_segments(const VelTextSheet& sheet);
// Appends clones of the source's segments, never its leading segment; the
// target's leading segment stays. False, with the target unchanged, when
// memory runs out.
bool vel_text_sheet_copy_segments(VelTextSheet& target, const VelTextSheet& source);
