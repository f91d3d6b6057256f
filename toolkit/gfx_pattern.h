// Fill patterns of figures as repeating tiles, and the built-in symbols as
// paths in the unit square.
#pragma once

#include <cairo.h>

#include <cstdint>

// A figure's pattern word.
enum VelFillPattern : uint32_t {
  VEL_FILL_PATTERN_NONE = 0,
  VEL_FILL_PATTERN_SOLID = 1,
  VEL_FILL_PATTERN_HATCH = 2,
  VEL_FILL_PATTERN_HORIZONTAL_LINES = 3,
  VEL_FILL_PATTERN_VERTICAL_LINES = 4,
  VEL_FILL_PATTERN_DOTS = 5,
  // 6 to 11: tiles of symbols 1 to 6.
  VEL_FILL_PATTERN_FIRST_SYMBOL = 6,
  VEL_FILL_PATTERN_LAST_SYMBOL = 11,
};

// The number of patterns, 1..count.
int vel_gfx_pattern_get_count();

// A new pattern the caller destroys, or null with the error text. `colour` is
// 0xRRGGBB, `density` 0..2 (others are taken as the nearest), `resolution` the
// drawing's dots per inch (below 1 taken as 1). Tiles repeat from the device
// origin of the surface drawn on, so neighbouring figures join up.
cairo_pattern_t* vel_gfx_pattern_create(int pattern, int density, uint32_t colour, int resolution,
                                        double alpha);

int vel_gfx_symbol_get_count();

// Appends the symbol's filled shape in the unit square to the current path; an
// unknown index adds nothing.
void vel_gfx_symbol_create_path(cairo_t* cr, int index);
// Appends the shape grown by 0.1, which clears the view behind the symbol; an
// unknown index adds the grown unit square.
void vel_gfx_symbol_create_outline(cairo_t* cr, int index);
