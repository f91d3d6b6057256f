// Whether the pointer hits a rectangle that the painter stored, as the
// painter's picks and the canvas's pointer rules both test it.
#pragma once

#include "core/view.h"

// A pointer position against a rectangle in whole pixels, truncated; outside
// the integer range (or not a number) it hits nothing.
bool is_in_hit_rectangle(const VelRectangle& rectangle, double x, double y);
