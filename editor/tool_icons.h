// The thirteen drawing tools' icons, drawn as paths in the unit square.
#pragma once

#include <cairo.h>

// The tool numbers of the strip, in its order.
enum : int {
  TOOL_FREEHAND_LINE = 0,
  TOOL_STRAIGHT_LINE = 1,
  TOOL_ARROW = 2,
  TOOL_SYMBOL = 3,
  TOOL_CLOSED_FREEHAND = 4,
  TOOL_POLYGON = 5,
  TOOL_ELLIPSE = 6,
  TOOL_RECTANGLE = 7,
  TOOL_REMARK_CODES = 8,
  TOOL_TEXT = 9,
  TOOL_HAND = 10,
  TOOL_ERASER = 11,
  TOOL_MARK_ID = 12,
  TOOL_COUNT = 13,
};

// Draws one icon into the current unit square; other numbers draw nothing.
void draw_tool_icon(cairo_t* cr, int tool);
// The slanted pen laid over the freehand icons.
void draw_pen(cairo_t* cr);
