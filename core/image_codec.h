// Decoding JPEG, PNG, TIFF and SVG into the one raster form, the pixel buffer,
// and encoding pixel buffers as JPEG.
#pragma once

#include <librsvg/rsvg.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/progress.h"
#include "core/raii.h"

struct VelInputStream;
struct VelOutputStream;

// width x height 32-bit words 0x00RRGGBB or 0xAARRGGBB in native byte order,
// rows without padding; allocated with GLib so cairo surfaces can take it over.
using VelPixelBuf = std::unique_ptr<uint32_t[], VelGFreeDeleter>;

// Largest side of a pixel buffer.
inline constexpr int64_t VEL_PIXELBUF_MAX_SIDE = 0x1000000;
// Largest number of pixels in one buffer (1 GiB of words): a tiny file may
// claim sides that pass the per-side limit yet multiply to terabytes.
inline constexpr int64_t VEL_PIXELBUF_MAX_PIXELS = int64_t{1} << 28;
// Largest image file read whole (a logo, an imported image): the largest
// image decoded, stored without compression at four bytes a pixel.
inline constexpr uint64_t VEL_IMAGE_FILE_MAX_SIZE = uint64_t{VEL_PIXELBUF_MAX_PIXELS} * 4;

VelPixelBuf vel_pixelbuf_try_alloc(int width, int height);
// Whether an image of these sides can be decoded whole: both at least 1 and
// within the side and pixel limits; false with the error text.
bool vel_pixelbuf_check_image_dimensions(int64_t width, int64_t height);
size_t vel_pixelbuf_calculate_size(int width, int height);

// JPEG
bool vel_jpeg_check_signature(const void* data, size_t length);
VelPixelBuf vel_jpeg_decompress(VelInputStream* stream, int* width, int* height);
VelPixelBuf vel_jpeg_decompress_from_file(FILE* file, int* width, int* height);
VelPixelBuf vel_jpeg_decompress_from_memory(const void* data, size_t length, int* width,
                                            int* height);
VelPixelBuf vel_jpeg_decompress_from_zip_file_path(zip_t* archive, const char* entry_name,
                                                   int* width, int* height);
// Decoded at 1/scale_denom of the size (1, 2, 4 or 8; each side rounded up)
// through libjpeg's scaled inverse DCT, under the same limits as the full
// decode. 1/8 is the cheapest way to verify that a whole file decodes.
VelPixelBuf vel_jpeg_decompress_scaled(VelInputStream* stream, int scale_denom, int* width,
                                       int* height);
VelPixelBuf vel_jpeg_decompress_scaled_from_file(FILE* file, int scale_denom, int* width,
                                                 int* height);
VelPixelBuf vel_jpeg_decompress_scaled_from_memory(const void* data, size_t length, int scale_denom,
                                                   int* width, int* height);
// Refuses, with the same text, what vel_jpeg_decompress_scaled at 1/8
// refuses, without making pixels: every scan's data is still decoded.
bool vel_jpeg_verify(VelInputStream* stream);
// The side a scaled decode gives.
int vel_jpeg_scaled_side(int side, int scale_denom);
// The largest scale denominator whose decode still covers the wanted size
// (1 when even 1/2 would be smaller).
int vel_jpeg_choose_scale(int width, int height, int wanted_width, int wanted_height);
bool vel_jpeg_read_dimensions(VelInputStream* stream, int* width, int* height);
bool vel_jpeg_read_dimensions_from_file(FILE* file, int* width, int* height);
bool vel_jpeg_compress(VelOutputStream* stream, const uint32_t* pixels, int width, int height,
                       int quality);
bool vel_jpeg_compress_to_file_path(const char* path, const uint32_t* pixels, int width, int height,
                                    int quality);
// The JPEG bytes followed by a NUL that `length` does not count, or null.
VelGPtr<uint8_t> vel_jpeg_compress_to_memory(const uint32_t* pixels, int width, int height,
                                             int quality, size_t* length);

// A JPEG written in bands of rows, for images too large to hold whole: begin,
// rows until all `height` are given, finish. The file at `path` is replaced
// only when finish succeeds; a failure or an abort (the progress callback,
// told rows done of height after each band) leaves an earlier file there as
// it was and no temporary file, and stops the writer. Memory stays a few
// rows of blocks, whatever the size: the Huffman tables are not optimised.
// vel_jpeg_band_writer_free (core/raii.h) discards an unfinished write.
// Null with the error text.
VelJpegBandWriterPtr vel_jpeg_band_writer_begin(const char* path, int width, int height,
                                                int quality, VelProgress progress);
// `rows` rows of `width` words 0x00RRGGBB, without padding.
bool vel_jpeg_band_writer_write_rows(VelJpegBandWriter& writer, const uint32_t* pixels, int rows);
bool vel_jpeg_band_writer_finish(VelJpegBandWriter& writer);

// PNG. Alpha mode 0 composites over white, 1 keeps straight alpha, 2 keeps
// premultiplied alpha.
bool vel_png_check_signature(const void* data, size_t length);
VelPixelBuf vel_png_decompress(VelInputStream* stream, int alpha_mode, int* width, int* height,
                               bool* opaque);
VelPixelBuf vel_png_decompress_from_file(FILE* file, int alpha_mode, int* width, int* height,
                                         bool* opaque);
VelPixelBuf vel_png_decompress_from_memory(const void* data, size_t length, int alpha_mode,
                                           int* width, int* height, bool* opaque);
VelPixelBuf vel_png_decompress_from_zip_file_path(zip_t* archive, const char* entry_name,
                                                  int alpha_mode, int* width, int* height,
                                                  bool* opaque);

// TIFF: an opaque buffer, transparent pixels blended over white.
VelPixelBuf vel_tiff_decompress_from_file(const char* path, int* width, int* height);

// SVG: a new handle, released with g_object_unref.
RsvgHandle* vel_svg_parse(VelInputStream* stream, bool keep_image_data);
RsvgHandle* vel_svg_parse_from_memory(const void* data, size_t length, bool keep_image_data);
RsvgHandle* vel_svg_parse_from_zip_file(zip_file_t* file, bool keep_image_data);
