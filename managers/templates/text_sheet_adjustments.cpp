/*
 * Computes the values the text sheet editor gives its scroll adjustments: the horizontal range
 * equals the page, and the vertical value is clamped, so with page 400, content 1000 and value 700
 * it becomes 600.
 */
#include "managers/templates/text_sheet_adjustments.h"

#include <algorithm>

namespace templates_manager {

AdjustmentValues text_sheet_horizontal_adjustment(int allocation_width) {
  const double width = allocation_width;
  return {0, 0, width, 0.1 * width, 0.9 * width, width};
}

AdjustmentValues text_sheet_vertical_adjustment(double current_value, int allocation_height,
                                                int content_height) {
  const double page = allocation_height;
  const double upper = std::max(page, static_cast<double>(content_height));
  return {std::min(current_value, upper - page), 0, upper, 0.1 * page, 0.9 * page, page};
}

}  // namespace templates_manager
