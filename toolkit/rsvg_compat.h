// The librsvg calls whose replacements measure and place documents
// differently: the natural size of a document is the dimension record's em
// and ex, and rendering draws at that size in the context's user space.
#pragma once

#include <cairo.h>
#include <librsvg/rsvg.h>

void vel_rsvg_handle_get_dimensions(RsvgHandle* handle, RsvgDimensionData* dimensions);
bool vel_rsvg_handle_render_cairo(RsvgHandle* handle, cairo_t* cr);
