// Deprecated librsvg calls live here alone, so that everywhere else a
// deprecated call fails the build.
#include "toolkit/rsvg_compat.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void vel_rsvg_handle_get_dimensions(RsvgHandle* handle, RsvgDimensionData* dimensions) {
  rsvg_handle_get_dimensions(handle, dimensions);
}

bool vel_rsvg_handle_render_cairo(RsvgHandle* handle, cairo_t* cr) {
  return rsvg_handle_render_cairo(handle, cr) != FALSE;
}

G_GNUC_END_IGNORE_DEPRECATIONS
