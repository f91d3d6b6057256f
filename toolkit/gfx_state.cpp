/*
 * Copies a context's source, fill rule, operator, tolerance, dash and line settings into a heap
 * VelGfxState, and writes them back on request. The path, clip, transform and font are not part of
 * it.
 */
#include "toolkit/gfx_state.h"

#include "core/error.h"

VelGfxStatePtr vel_gfx_state_save(cairo_t* cr) {
  return vel_error_guard([&] {
    auto state = std::make_unique<VelGfxState>();
    // Takes its own reference so the pattern stays alive after the context's source is replaced;
    // the smart pointer drops it.
    state->source.reset(cairo_pattern_reference(cairo_get_source(cr)));
    state->fill_rule = cairo_get_fill_rule(cr);
    state->op = cairo_get_operator(cr);
    state->tolerance = cairo_get_tolerance(cr);
    state->dash_count = cairo_get_dash_count(cr);
    // cairo_get_dash writes exactly dash_count entries, so the vector is sized before the call.
    state->dash_array.resize(static_cast<size_t>(state->dash_count));
    cairo_get_dash(cr, state->dash_array.data(), &state->dash_offset);
    state->line_cap = cairo_get_line_cap(cr);
    state->line_join = cairo_get_line_join(cr);
    state->line_width = cairo_get_line_width(cr);
    state->miter_limit = cairo_get_miter_limit(cr);
    return state;
  });
}

void vel_gfx_state_restore(const VelGfxState& state, cairo_t* cr) {
  cairo_set_source(cr, state.source.get());
  cairo_set_fill_rule(cr, state.fill_rule);
  cairo_set_operator(cr, state.op);
  cairo_set_tolerance(cr, state.tolerance);
  cairo_set_dash(cr, state.dash_array.data(), state.dash_count, state.dash_offset);
  cairo_set_line_cap(cr, state.line_cap);
  cairo_set_line_join(cr, state.line_join);
  cairo_set_line_width(cr, state.line_width);
  cairo_set_miter_limit(cr, state.miter_limit);
}

void vel_gfx_state_destroy(VelGfxState* state) {
  delete state;
}
