/*
 * Implements the text-sheet records: creating, deep cloning, linking, unlinking and reordering
 * fields, rows, blocks and segments, plus the sheet with its leading segment. Every allocation
 * runs inside vel_error_guard, so an exhausted heap comes back as null or false instead of an
 * exception. List work goes to the static operations of VelList, which owns each record once it is
 * linked. The helpers below add only the null-record check, header setup and the all-or-nothing
 * copy shared by segments and sheets.
 */
#include "core/text_sheet.h"

#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "core/error.h"

namespace {

// Copies all of the source first, so that running out of memory leaves the
// target as it was; the source may be the target itself.
template <class T>
bool append_clones(VelList<T>& target, const VelList<T>& source) {
  return vel_error_guard([&] {
    // Copy-constructing the list clones every record before the target is touched; if that throws,
    // the guard returns false and the partial copy frees itself. The loop then unlinks the first
    // copy and appends it until first gives null. With the source equal to a target of two
    // segments, the target ends with four, because the copies were taken before any append.
    VelList<T> copies(source);
    while (T* copy = copies.first()) target.append(VelList<T>::remove(copy));
    return true;
  });
}

template <class T>
T* append_to(VelList<T>& list, std::unique_ptr<T> record) {
  // A null record, as a failed new or clone gives, passes straight through as null and leaves the
  // list alone, so creation and appending can be chained.
  if (record == nullptr) return nullptr;
  return list.append(std::move(record));
}

template <class T>
T* link_after(std::unique_ptr<T> record, T* sibling) {
  if (record == nullptr) return nullptr;
  return VelList<T>::link_after(sibling, std::move(record));
}

template <class T>
T* link_before(std::unique_ptr<T> record, T* sibling) {
  if (record == nullptr) return nullptr;
  return VelList<T>::link_before(sibling, std::move(record));
}

template <class T>
std::unique_ptr<T> new_with_header(const VelLangstr* header) {
  return vel_error_guard([&] {
    auto record = std::make_unique<T>();
    // The header is copied; with null the record keeps its default-constructed header.
    if (header != nullptr) record->header = *header;
    return record;
  });
}

}  // namespace

// Fields

std::unique_ptr<VelTextSheetField> vel_text_sheet_field_new(uint32_t type) {
  return vel_error_guard([&] {
    auto field = std::make_unique<VelTextSheetField>();
    // The type is stored as given; callers choose it from VelTextSheetFieldType.
    field->type = type;
    return field;
  });
}

std::unique_ptr<VelTextSheetField> vel_text_sheet_field_clone(const VelTextSheetField& field) {
  // The copy constructor makes the clone, hit rectangle included.
  return vel_error_guard([&] { return std::make_unique<VelTextSheetField>(field); });
}

std::unique_ptr<VelTextSheetField> vel_text_sheet_field_remove(VelTextSheetField* field) {
  return VelList<VelTextSheetField>::remove(field);
}

void vel_text_sheet_field_destroy(VelTextSheetField* field) {
  VelList<VelTextSheetField>::destroy(field);
}

int vel_text_sheet_field_get_index(const VelTextSheetField& field) {
  return field.list_index();
}

bool vel_text_sheet_field_move_up(VelTextSheetField* field) {
  // Pointers held to either swapped record stay valid, because the records themselves are kept and
  // only their order changes.
  return VelList<VelTextSheetField>::move_up(field);
}

bool vel_text_sheet_field_move_down(VelTextSheetField* field) {
  return VelList<VelTextSheetField>::move_down(field);
}

// Rows

std::unique_ptr<VelTextSheetRow> vel_text_sheet_row_new(const VelLangstr* header) {
  // Rows, blocks and segments are all made by new_with_header and differ only in type.
  return new_with_header<VelTextSheetRow>(header);
}

std::unique_ptr<VelTextSheetRow> vel_text_sheet_row_clone(const VelTextSheetRow& row) {
  return vel_error_guard([&] { return std::make_unique<VelTextSheetRow>(row); });
}

VelTextSheetField* vel_text_sheet_row_add_field(VelTextSheetRow& row,
                                                std::unique_ptr<VelTextSheetField> field) {
  return append_to(row.fields, std::move(field));
}

std::unique_ptr<VelTextSheetRow> vel_text_sheet_row_remove(VelTextSheetRow* row) {
  return VelList<VelTextSheetRow>::remove(row);
}

void vel_text_sheet_row_destroy(VelTextSheetRow* row) {
  VelList<VelTextSheetRow>::destroy(row);
}

int vel_text_sheet_row_get_index(const VelTextSheetRow& row) {
  return row.list_index();
}

VelTextSheetRow* vel_text_sheet_row_add_after(std::unique_ptr<VelTextSheetRow> row,
                                              VelTextSheetRow* sibling) {
  return link_after(std::move(row), sibling);
}

VelTextSheetRow* vel_text_sheet_row_add_before(std::unique_ptr<VelTextSheetRow> row,
                                               VelTextSheetRow* sibling) {
  return link_before(std::move(row), sibling);
}

bool vel_text_sheet_row_move_up(VelTextSheetRow* row) {
  return VelList<VelTextSheetRow>::move_up(row);
}

bool vel_text_sheet_row_move_down(VelTextSheetRow* row) {
  return VelList<VelTextSheetRow>::move_down(row);
}

// Blocks

std::unique_ptr<VelTextSheetBlock> vel_text_sheet_block_new(const VelLangstr* header) {
  return new_with_header<VelTextSheetBlock>(header);
}

std::unique_ptr<VelTextSheetBlock> vel_text_sheet_block_clone(const VelTextSheetBlock& block) {
  return vel_error_guard([&] { return std::make_unique<VelTextSheetBlock>(block); });
}

VelTextSheetRow* vel_text_sheet_block_add_row(VelTextSheetBlock& block,
                                              std::unique_ptr<VelTextSheetRow> row) {
  return append_to(block.rows, std::move(row));
}

std::unique_ptr<VelTextSheetBlock> vel_text_sheet_block_remove(VelTextSheetBlock* block) {
  return VelList<VelTextSheetBlock>::remove(block);
}

void vel_text_sheet_block_destroy(VelTextSheetBlock* block) {
  VelList<VelTextSheetBlock>::destroy(block);
}

int vel_text_sheet_block_get_index(const VelTextSheetBlock& block) {
  return block.list_index();
}

VelTextSheetBlock* vel_text_sheet_block_add_after(std::unique_ptr<VelTextSheetBlock> block,
                                                  VelTextSheetBlock* sibling) {
  return link_after(std::move(block), sibling);
}

VelTextSheetBlock* vel_text_sheet_block_add_before(std::unique_ptr<VelTextSheetBlock> block,
                                                   VelTextSheetBlock* sibling) {
  return link_before(std::move(block), sibling);
}

bool vel_text_sheet_block_move_up(VelTextSheetBlock* block) {
  return VelList<VelTextSheetBlock>::move_up(block);
}

bool vel_text_sheet_block_move_down(VelTextSheetBlock* block) {
  return VelList<VelTextSheetBlock>::move_down(block);
}

// Segments

std::unique_ptr<VelTextSheetSegment> vel_text_sheet_segment_new(const VelLangstr* header) {
  return new_with_header<VelTextSheetSegment>(header);
}

std::unique_ptr<VelTextSheetSegment> vel_text_sheet_segment_clone(
    const VelTextSheetSegment& segment) {
  return vel_error_guard([&] { return std::make_unique<VelTextSheetSegment>(segment); });
}

VelTextSheetBlock* vel_text_sheet_segment_add_block(VelTextSheetSegment& segment,
                                                    std::unique_ptr<VelTextSheetBlock> block) {
  return append_to(segment.blocks, std::move(block));
}

std::unique_ptr<VelTextSheetSegment> vel_text_sheet_segment_remove(VelTextSheetSegment* segment) {
  return VelList<VelTextSheetSegment>::remove(segment);
}

void vel_text_sheet_segment_destroy(VelTextSheetSegment* segment) {
  VelList<VelTextSheetSegment>::destroy(segment);
}

int vel_text_sheet_segment_get_index(const VelTextSheetSegment& segment) {
  return segment.list_index();
}

VelTextSheetSegment* vel_text_sheet_segment_add_after(std::unique_ptr<VelTextSheetSegment> segment,
                                                      VelTextSheetSegment* sibling) {
  return link_after(std::move(segment), sibling);
}

VelTextSheetSegment* vel_text_sheet_segment_add_before(std::unique_ptr<VelTextSheetSegment> segment,
                                                       VelTextSheetSegment* sibling) {
  return link_before(std::move(segment), sibling);
}

bool vel_text_sheet_segment_move_up(VelTextSheetSegment* segment) {
  return VelList<VelTextSheetSegment>::move_up(segment);
}

bool vel_text_sheet_segment_move_down(VelTextSheetSegment* segment) {
  return VelList<VelTextSheetSegment>::move_down(segment);
}

bool vel_text_sheet_segment_has_contents(const VelTextSheetSegment& segment) {
  // Only blocks count; a segment with a header but no blocks is still empty.
  return !segment.blocks.empty();
}

bool vel_text_sheet_segment_copy_contents(VelTextSheetSegment& target,
                                          const VelTextSheetSegment& source) {
  // Only the block lists are touched, which is what keeps the target's header; the clones follow
  // any blocks the target already has.
  return append_clones(target.blocks, source.blocks);
}

// Text sheets

std::unique_ptr<VelTextSheet> vel_text_sheet_new() {
  return vel_error_guard([] {
    auto sheet = std::make_unique<VelTextSheet>();
    // Making the leading segment here keeps it non-null for the sheet's whole life; if this
    // allocation throws, the sheet made a line earlier is freed by its unique_ptr and the guard
    // returns null.
    sheet->leading_segment = std::make_unique<VelTextSheetSegment>();
    return sheet;
  });
}

VelTextSheetSegment* vel_text_sheet_add_segment(VelTextSheet& sheet,
                                                std::unique_ptr<VelTextSheetSegment> segment) {
  // The segment joins the list only; leading_segment is a separate member.
  return append_to(sheet.segments, std::move(segment));
}

void vel_text_sheet_destroy(VelTextSheet* sheet) {
  // Deleting null does nothing, which is how a null sheet is accepted.
  delete sheet;
}

bool vel_text_sheet_has_segments(const VelTextSheet& sheet) {
  // The leading segment lives outside segments, so a sheet holding only basic data answers false.
  return !sheet.segments.empty();
}

bool vel_text_sheet_copy_segments(VelTextSheet& target, const VelTextSheet& source) {
  return append_clones(target.segments, source.segments);
}
