// A saved copy of a cairo context's line and fill state, which outlives
// cairo_save/cairo_restore pairs: the printout painter carries it across pages.
#pragma once

#include <cairo.h>

#include <memory>
#include <vector>

#include "core/raii.h"

struct VelGfxState {
  VelCairoPatternPtr source;
  cairo_fill_rule_t fill_rule = CAIRO_FILL_RULE_WINDING;
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  double tolerance = 0;
  int dash_count = 0;
  std::vector<double> dash_array;
  double dash_offset = 0;
  cairo_line_cap_t line_cap = CAIRO_LINE_CAP_BUTT;
  cairo_line_join_t line_join = CAIRO_LINE_JOIN_MITER;
  double line_width = 0;
  double miter_limit = 0;
};
using VelGfxStatePtr = std::unique_ptr<VelGfxState>;

// Null with the error text when memory runs out.
VelGfxStatePtr vel_gfx_state_save(cairo_t* cr);
// The state is not consumed and may be restored again.
void vel_gfx_state_restore(const VelGfxState& state, cairo_t* cr);
// Null is ignored.
void vel_gfx_state_destroy(VelGfxState* state);
