// Which part of a drawn text sheet segment a click falls on, from the hit
// rectangles of its last drawing: a row before its block, the blocks in
// order, the segment itself last.
#pragma once

#include <optional>

#include "core/text_sheet.h"

namespace templates_manager {

// The clicked segment with its block and row (null where the click lies
// outside them).
struct TextSheetHit {
  VelTextSheetSegment* segment = nullptr;
  VelTextSheetBlock* block = nullptr;
  VelTextSheetRow* row = nullptr;
  bool operator==(const TextSheetHit&) const = default;
};

// None when the point lies in no rectangle of the segment.
std::optional<TextSheetHit> text_sheet_hit_test_segment(VelTextSheetSegment& segment, int x, int y);

}  // namespace templates_manager
