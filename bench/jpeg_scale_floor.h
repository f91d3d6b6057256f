// The decode a floor of printed view images makes: a JPEG at one of
// libjpeg's scales n/8 that still covers the printed size. libjpeg-turbo's
// scales are not dearer the smaller they are: 8/8 and the halves run SIMD
// inverse transforms, the other eighths plain C, so 6/8 of a photo can take
// longer than 8/8. A floor therefore takes the scale that decodes fastest
// here, not the smallest.
#pragma once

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
// to the next touches no new pages; `stride` is the decoded width. False on
// a decoding error or a scale smaller than width x height.
inline bool vel_bench_decode_jpeg_at_scale(const std::string& jpeg, int scale_num, int width,
                                           int height, std::vector<uint32_t>& pixels, int& stride) {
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
  stride = static_cast<int>(cinfo.output_width);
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
      int stride = 0;
      const auto start = std::chrono::steady_clock::now();
      if (!vel_bench_decode_jpeg_at_scale(jpeg, num, width, height, pixels, stride)) break;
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
