// What a floor of printed view images does to a photo: decode it at one of
// libjpeg's scales n/8 that still covers the printed size, then scale it to
// that size. libjpeg-turbo's scales are not dearer the smaller they are: 8/8
// and the halves run SIMD inverse transforms, the other eighths plain C, so
// 6/8 of a photo can take longer than 8/8. A floor therefore takes the scale
// that decodes fastest here, not the smallest.
#pragma once

#include <cairo.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

struct VelBenchJpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

inline void vel_bench_jpeg_error_exit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<VelBenchJpegError*>(cinfo->err)->jump, 1);
}

// The JPEG decoded at scale_num/8 as 32-bit words (B, G, R, X in memory)
// into `pixels`, grown but never shrunk so that a buffer kept from one photo
// to the next touches no new pages, `decoded_width` x `decoded_height` of
// them. False on a decoding error or a scale smaller than width x height.
inline bool vel_bench_decode_jpeg_at_scale(const std::string& jpeg, int scale_num, int width,
                                           int height, std::vector<uint32_t>& pixels,
                                           int& decoded_width, int& decoded_height) {
  jpeg_decompress_struct cinfo;
  VelBenchJpegError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = vel_bench_jpeg_error_exit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGRX;
  cinfo.scale_num = static_cast<unsigned>(scale_num);
  cinfo.scale_denom = 8;
  jpeg_start_decompress(&cinfo);
  if (static_cast<int>(cinfo.output_width) < width ||
      static_cast<int>(cinfo.output_height) < height) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  decoded_width = static_cast<int>(cinfo.output_width);
  decoded_height = static_cast<int>(cinfo.output_height);
  pixels.resize(std::max(pixels.size(), size_t{cinfo.output_width} * cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() +
                                              size_t{cinfo.output_width} * cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The n of the scale n/8 covering width x height that decodes the JPEG
// fastest, the best of three tries each; 8 when none decodes.
inline int vel_bench_fastest_covering_jpeg_scale(const std::string& jpeg, int width, int height) {
  std::vector<uint32_t> pixels;
  int best_num = 8;
  double best = 0;
  for (int num = 1; num <= 8; ++num) {
    double fastest = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
      int decoded_width = 0;
      int decoded_height = 0;
      const auto start = std::chrono::steady_clock::now();
      if (!vel_bench_decode_jpeg_at_scale(jpeg, num, width, height, pixels, decoded_width,
                                          decoded_height)) {
        break;
      }
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (attempt == 0 || took < fastest) fastest = took;
    }
    if (fastest > 0 && (best == 0 || fastest < best)) {
      best = fastest;
      best_num = num;
    }
  }
  return best_num;
}

// The decoded photo scaled to width x height words in `out` (rows of width
// words) by cairo's fast filter, the least scaling that gives every printed
// pixel its value from the photo; false when cairo fails.
inline bool vel_bench_scale_photo(uint32_t* photo, int photo_width, int photo_height, uint32_t* out,
                                  int width, int height) {
  cairo_surface_t* source = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(photo), CAIRO_FORMAT_RGB24, photo_width, photo_height,
      4 * photo_width);
  cairo_surface_t* target = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(out), CAIRO_FORMAT_RGB24, width, height, 4 * width);
  cairo_t* cr = cairo_create(target);
  cairo_scale(cr, static_cast<double>(width) / photo_width,
              static_cast<double>(height) / photo_height);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  cairo_surface_destroy(source);
  return ok;
}
