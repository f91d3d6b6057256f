// Creation of cairo objects with their status checked at once: a bad status
// becomes the error text, the object is destroyed and null returned.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>
#include <cstdio>

cairo_surface_t* vel_gfx_create_image_surface(cairo_format_t format, int width, int height);
// Over the caller's pixels: not copied, not owned.
cairo_surface_t* vel_gfx_create_image_surface_for_data(cairo_format_t format, int width, int height,
                                                       unsigned char* data, int stride);
// The surface frees the pixels with g_free; on failure they stay the caller's.
cairo_surface_t* vel_gfx_create_image_surface_for_data_and_take_ownership(cairo_format_t format,
                                                                          int width, int height,
                                                                          unsigned char* data,
                                                                          int stride);
cairo_surface_t* vel_gfx_create_similar_surface(cairo_surface_t* surface, cairo_content_t content,
                                                int width, int height);
cairo_t* vel_gfx_create_drawing_context(cairo_surface_t* surface);
cairo_pattern_t* vel_gfx_create_pattern_for_surface(cairo_surface_t* surface);
cairo_pattern_t* vel_gfx_create_pattern_for_rgba(double red, double green, double blue,
                                                 double alpha);

// For objects made by other routes (recording and PDF surfaces): the object
// when good, else null with the error text and the object destroyed.
cairo_surface_t* vel_gfx_assert_surface_is_good(cairo_surface_t* surface);
cairo_pattern_t* vel_gfx_assert_pattern_is_good(cairo_pattern_t* pattern);

// Null accepted.
void vel_gfx_destroy_surface(cairo_surface_t* surface);
void vel_gfx_destroy_pattern(cairo_pattern_t* pattern);
void vel_gfx_destroy_drawing_context(cairo_t* context);
void vel_gfx_destroy_font_options(cairo_font_options_t* options);
void vel_gfx_free_font_face(cairo_font_face_t* face);
void vel_gfx_free_font_description(PangoFontDescription* description);

// Attaches compressed data (JPEG bytes, so PDF output embeds them as they are).
// The data are taken over in every case: the surface frees them with g_free,
// and a failure frees them at once.
bool vel_gfx_set_surface_mime_data_and_take_ownership(cairo_surface_t* surface,
                                                      const char* mime_type, unsigned char* data,
                                                      unsigned long length);

// cairo write callback; the closure is an open FILE.
cairo_status_t vel_gfx_cairo_file_write_func(void* file, const unsigned char* data,
                                             unsigned int length);

// Draws the source rectangle of a pixel buffer (rows of `row_length` pixels,
// `row_count` rows, alpha ignored) scaled into the destination rectangle. Only
// pixels inside the buffer are read; beyond them the edge pixels repeat.
bool vel_gfx_draw_image(cairo_t* context, const uint32_t* pixels, int row_length, int row_count,
                        double dest_x, double dest_y, double dest_width, double dest_height,
                        double source_x, double source_y, double source_width, double source_height,
                        double alpha);
