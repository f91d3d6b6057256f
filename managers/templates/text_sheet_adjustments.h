// The scroll ranges of the text sheet editor: the sheet never scrolls
// sideways, and vertically it scrolls over its content, pulled back when
// the content shrinks below the current position.
#pragma once

namespace templates_manager {

struct AdjustmentValues {
  double value = 0;
  double lower = 0;
  double upper = 0;
  double step_increment = 0;
  double page_increment = 0;
  double page_size = 0;
  bool operator==(const AdjustmentValues&) const = default;
};

AdjustmentValues text_sheet_horizontal_adjustment(int allocation_width);
// Upper is the larger of the allocation and the content height; the current
// value is kept but at most upper minus the page.
AdjustmentValues text_sheet_vertical_adjustment(double current_value, int allocation_height,
                                                int content_height);

}  // namespace templates_manager
