#include "core/text_sheet.h"

#include <exception>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.h"

namespace {

// The cloning below throws on exhausted memory; the public functions catch
// it. Hit rectangles stay empty in every clone.

std::unique_ptr<VelTextSheetField> clone_field(const VelTextSheetField& field) {
  auto copy = std::make_unique<VelTextSheetField>();
  copy->type = field.type;
  copy->text = field.text;
  copy->selected = field.selected;
  return copy;
}

template <class T, class Clone>
void clone_children(VelList<T>& target, const VelList<T>& source, Clone clone) {
  for (const T* child : source) target.append(clone(*child));
}

std::unique_ptr<VelTextSheetRow> clone_row(const VelTextSheetRow& row) {
  auto copy = std::make_unique<VelTextSheetRow>();
  copy->header = row.header;
  clone_children(copy->fields, row.fields, clone_field);
  return copy;
}

std::unique_ptr<VelTextSheetBlock> clone_block(const VelTextSheetBlock& block) {
  auto copy = std::make_unique<VelTextSheetBlock>();
  copy->header = block.header;
  clone_children(copy->rows, block.rows, clone_row);
  return copy;
}

std::unique_ptr<VelTextSheetSegment> clone_segment(const VelTextSheetSegment& segment) {
  auto copy = std::make_unique<VelTextSheetSegment>();
  copy->header = segment.header;
  clone_children(copy->blocks, segment.blocks, clone_block);
  return copy;
}

// Clones all of the source first, so that running out of memory leaves the
// target as it was.
template <class T, class Clone>
bool append_clones(VelList<T>& target, const VelList<T>& source, Clone clone) {
  return vel_error_guard([&] {
    std::vector<std::unique_ptr<T>> copies;
    for (const T* child : source) copies.push_back(clone(*child));
    for (auto& copy : copies) target.append(std::move(copy));
    return true;
  });
}

template <class T>
T* append_to(VelList<T>& list, std::unique_ptr<T> record) {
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
    if (header != nullptr) record->header = *header;
    return record;
  });
}

}  // namespace

// Fields

std::unique_ptr<VelTextSheetField> vel_text_sheet_field_new(uint32_t type) {
  return vel_error_guard([&] {
    auto field = std::make_unique<VelTextSheetField>();
    field->type = type;
    return field;
  });
}

std::unique_ptr<VelTextSheetField> vel_text_sheet_field_clone(const VelTextSheetField& field) {
  return vel_error_guard([&] { return clone_field(field); });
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
  return VelList<VelTextSheetField>::move_up(field);
}

bool vel_text_sheet_field_move_down(VelTextSheetField* field) {
  return VelList<VelTextSheetField>::move_down(field);
}

// Rows

std::unique_ptr<VelTextSheetRow> vel_text_sheet_row_new(const VelLangstr* header) {
  return new_with_header<VelTextSheetRow>(header);
}

std::unique_ptr<VelTextSheetRow> vel_text_sheet_row_clone(const VelTextSheetRow& row) {
  return vel_error_guard([&] { return clone_row(row); });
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
  return vel_error_guard([&] { return clone_block(block); });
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
  return vel_error_guard([&] { return clone_segment(segment); });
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
  return !segment.blocks.empty();
}

bool vel_text_sheet_segment_copy_contents(VelTextSheetSegment& target,
                                          const VelTextSheetSegment& source) {
  return append_clones(target.blocks, source.blocks, clone_block);
}

// Text sheets

std::unique_ptr<VelTextSheet> vel_text_sheet_new() {
  return vel_error_guard([] {
    auto sheet = std::make_unique<VelTextSheet>();
    sheet->leading_segment = std::make_unique<VelTextSheetSegment>();
    return sheet;
  });
}

VelTextSheetSegment* vel_text_sheet_add_segment(VelTextSheet& sheet,
                                                std::unique_ptr<VelTextSheetSegment> segment) {
  return append_to(sheet.segments, std::move(segment));
}

void vel_text_sheet_destroy(VelTextSheet* sheet) {
  delete sheet;
}

bool vel_text_sheet_has_segments(const VelTextSheet& sheet) {
  return !sheet.segments.empty();
}

bool vel_text_sheet_copy_segments(VelTextSheet& target, const VelTextSheet& source) {
  return append_clones(target.segments, source.segments, clone_segment);
}
