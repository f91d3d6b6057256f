// A JPEG of random noise at quality 95, which JPEG cannot squeeze: the size
// of a large photograph for its pixel count (3000 x 2000 gives about 7 MB).
#pragma once

#include <jpeglib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

inline void vel_bench_write_noise_jpeg(const std::string& path, int width, int height,
                                       unsigned seed) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::mt19937 random(seed);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (JSAMPLE& s : row) s = static_cast<JSAMPLE>(random() & 0x7f);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(out);
}
