/*
 * Finds the first hit rectangle containing the point, so where rectangles overlap a row wins over
 * its block, an earlier block over a later one, and any block over the segment itself.
 */
#include "managers/templates/text_sheet_hit_test.h"

#include "core/view.h"

namespace templates_manager {

std::optional<TextSheetHit> text_sheet_hit_test_segment(VelTextSheetSegment& segment, int x,
                                                        int y) {
  for (VelTextSheetBlock* block : segment.blocks) {
    for (VelTextSheetRow* row : block->rows) {
      if (vel_rectangle_test(row->hit_rectangle, x, y)) return TextSheetHit{&segment, block, row};
    }
    if (vel_rectangle_test(block->hit_rectangle, x, y)) {
      return TextSheetHit{&segment, block, nullptr};
    }
  }
  if (vel_rectangle_test(segment.hit_rectangle, x, y)) return TextSheetHit{&segment};
  return std::nullopt;
}

}  // namespace templates_manager
