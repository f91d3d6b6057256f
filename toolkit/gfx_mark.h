// Cairo drawing of what users place on a view: figures with their line types,
// fill patterns and arrow heads, ID labels with the comment asterisk,
// symbols, text and remark-code labels, close-ups and knobs. Everything is
// drawn in device space: model points (image pixels) become
// (point + figure offset) x scale - origin, and line geometry follows the
// caller's resolution in dots per inch, so sizes stay put at any zoom.
//
// The functions keep no state; they leave the context's path, source, line
// settings and font changed, so callers that need their own state back save
// and restore around them.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/view.h"

struct VelObjectFile;
struct VelGfxBackground;

struct VelDoubleRectangle {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

// Colours are 0xRRGGBB (or 0xAARRGGBB), each channel divided by 255.
void vel_gfx_set_color_rgb(cairo_t* cr, uint32_t colour);
void vel_gfx_set_transparent_color_rgb(cairo_t* cr, uint32_t colour, double alpha);
void vel_gfx_set_color_argb(cairo_t* cr, uint32_t colour);

// Line geometry derived from a resolution; a resolution below 1 counts as 1.
double vel_gfx_get_line_width(int resolution);
double vel_gfx_get_dash_length(int resolution);
double vel_gfx_get_arrow_head_length(int resolution);
int vel_gfx_get_closeup_frame_width(int resolution);

// Draws the figures, the ID label with its comment asterisk and the tags of
// one appearance. With `inherited` the ID label comes from the mark itself
// and labels are struck. False with "Couldn't draw mark." appended when a
// figure fails; nothing after that figure is drawn.
bool vel_gfx_draw_mark(cairo_t* cr, const VelObjectFile& file, VelMarkAppearance& appearance,
                       bool transparent, bool inherited, bool hide_asterisk, double scale_x,
                       double scale_y, double label_size, int origin_x, int origin_y,
                       int resolution, const VelGfxBackground* background,
                       bool store_hit_rectangles);

// False with "Error fetching mark pattern." appended when the fill pattern
// cannot be made; the outline is drawn all the same. Fewer than two points
// draw nothing.
bool vel_gfx_draw_figure(cairo_t* cr, const VelFigure& figure, uint32_t colour, bool transparent,
                         int origin_x, int origin_y, double scale_x, double scale_y, int resolution,
                         bool editing, bool highlighted, const VelGfxBackground* background);

// Appends the figure's outline in device space to the current path (no
// arrow head). Fewer than two points add nothing.
void vel_gfx_create_figure_path(cairo_t* cr, const VelFigure& figure, int origin_x, int origin_y,
                                double scale_x, double scale_y, int resolution, bool editing);
// Appends the arrow head triangle of a curve with the arrow flag; false when
// the figure has no head to draw.
bool vel_gfx_create_arrow_head_path(cairo_t* cr, const VelFigure& figure, int origin_x,
                                    int origin_y, double scale_x, double scale_y, int resolution);

// Bevel joins, butt caps, width resolution/60; dashed lines dash
// resolution/24 on and off, drawn solid where that length is not positive;
// "no line" has width 0.
void vel_gfx_setup_line(cairo_t* cr, uint32_t line_type, int resolution);

// A symbol of `size` device pixels centred on (x, y).
void vel_gfx_draw_symbol(cairo_t* cr, int symbol, bool frame_only, bool highlighted,
                         VelRectangle* hit_rectangle, const VelGfxBackground* background, double x,
                         double y, double size);

// A Latin-1 label centred on (x, y) in the view label font.
void vel_gfx_draw_view_text(cairo_t* cr, const std::string& text, bool struck, bool boxed,
                            bool outlined, bool frame_only, double x, double y, double size,
                            bool highlighted, int resolution, VelRectangle* hit_rectangle,
                            const VelGfxBackground* background);

// The close-up's device rectangle, its corners rounded half up.
VelRectangle vel_gfx_get_closeup_rectangle(const VelCloseup& closeup, int origin_x, int origin_y,
                                           double scale_x, double scale_y);
void vel_gfx_setup_closeup_rectangle(cairo_t* cr, const VelCloseup& closeup, int origin_x,
                                     int origin_y, double scale_x, double scale_y);
// Washes the inside, labels it and frames it from outside.
void vel_gfx_draw_closeup(cairo_t* cr, const VelObjectFile& file, VelCloseup& closeup,
                          bool hide_asterisk, int origin_x, int origin_y, double scale_x,
                          double scale_y, double label_size, int resolution, bool no_wash,
                          bool store_hit_rectangle);

// A 7 x 7 square at the truncated point, with a black 5 x 5 core when filled.
void vel_gfx_draw_knob(cairo_t* cr, bool filled, double x, double y);

// Appends a closed path around (x, y, width, height) with corners of radius r
// outside it.
void vel_gfx_rounded_rectangle(cairo_t* cr, double x, double y, double width, double height,
                               double radius);

// The ink extents of the mark drawn at scale 1 on a recording surface,
// bounded by the view when asked. False with the cairo error text.
bool vel_gfx_get_approximate_mark_extents(const VelObjectFile& file, const VelView& view,
                                          VelMarkAppearance& appearance, bool bounded,
                                          VelDoubleRectangle& extents);

void vel_gfx_get_logical_layout_extents(VelDoubleRectangle& extents, PangoLayout* layout);
void vel_gfx_get_logical_layout_line_extents(VelDoubleRectangle& extents, PangoLayoutLine* line);

double vel_gfx_rectangle_area(const VelDoubleRectangle& r);
// `out` may be `a` or `b`.
void vel_gfx_rectangle_union(const VelDoubleRectangle& a, const VelDoubleRectangle& b,
                             VelDoubleRectangle& out);
void vel_gfx_grow_rectangle_on_top(VelDoubleRectangle& r, double d);
void vel_gfx_shrink_rectangle_from_the_top(VelDoubleRectangle& r, double d);
void vel_gfx_grow_rectangle_to_the_left(VelDoubleRectangle& r, double d);
void vel_gfx_shrink_rectangle_from_the_left(VelDoubleRectangle& r, double d);

void vel_gfx_reset_to_default_fill_style(cairo_t* cr);
void vel_gfx_reset_to_default_stroke_style(cairo_t* cr);

// Writes the surface as PNG to an open file; a short write is a write error.
// False with the cairo status text.
bool vel_gfx_write_image_to_png_file(FILE* file, cairo_surface_t* surface);
// Replaces the file at the UTF-8 path safely with the surface as PNG; on
// failure no file is left and an earlier one stays as it was.
bool vel_gfx_write_image_to_png_path(const std::string& path, cairo_surface_t* surface);
