/*
 * Tests a pointer position against a rectangle once it has been checked to fit in int.
 */
#include "editor/hit_rectangle.h"

#include <climits>

bool is_in_hit_rectangle(const VelRectangle& rectangle, double x, double y) {
  if (!(x > INT_MIN && x < INT_MAX && y > INT_MIN && y < INT_MAX)) return false;
  return vel_rectangle_test(rectangle, static_cast<int>(x), static_cast<int>(y));
}
