// The JPEG decoder: the size read from the header is the size decoded, a
// file decodes as memory does, a scaled decode succeeds and fails where the
// full one does, and what decodes encodes and decodes again to the same size.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_image_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vel_error_clear();
  int width = 0;
  int height = 0;
  VelPixelBuf pixels = vel_jpeg_decompress_from_memory(data, size, &width, &height);
  const int64_t count = vel_fuzz::check_size(pixels, width, height);
  const std::string full_error = vel_error_get();

  // The scale comes from the last byte, so the corpus reaches every one.
  const int denom = size > 0 ? 2 << (data[size - 1] % 3) : 8;
  vel_error_clear();
  int sw = 0;
  int sh = 0;
  VelPixelBuf scaled = vel_jpeg_decompress_scaled_from_memory(data, size, denom, &sw, &sh);
  if (pixels) {
    vel_fuzz::check(scaled != nullptr && sw == vel_jpeg_scaled_side(width, denom) &&
                        sh == vel_jpeg_scaled_side(height, denom),
                    "scaled decode fails or differs in size where the full one succeeds");
  } else {
    // Only memory the full-size buffer alone needed may tell them apart.
    vel_fuzz::check(scaled == nullptr ? full_error == vel_error_get()
                                      : full_error.find("memory") != std::string::npos,
                    "scaled decode refuses differently from the full one");
  }
  scaled.reset();
  if (count == 0) return 0;

  vel_fuzz::InputFile input(data, size);
  FILE* file = fopen(input.path().c_str(), "rb");
  if (file == nullptr) vel_fuzz::fail("input file not opened");
  int w = 0;
  int h = 0;
  vel_fuzz::check(vel_jpeg_read_dimensions_from_file(file, &w, &h) && w == width && h == height,
                  "header size differs from the decoded size");
  if (count > vel_fuzz::kComparedPixels) {
    fclose(file);
    return 0;
  }
  rewind(file);
  VelPixelBuf from_file = vel_jpeg_decompress_from_file(file, &w, &h);
  fclose(file);
  vel_fuzz::check(from_file != nullptr && w == width && h == height &&
                      vel_fuzz::same_pixels(from_file, pixels, count),
                  "file and memory decodes differ");

  size_t length = 0;
  VelGPtr<uint8_t> encoded = vel_jpeg_compress_to_memory(pixels.get(), width, height, 90, &length);
  vel_fuzz::check(encoded != nullptr, "decoded pixels not encoded");
  VelPixelBuf again = vel_jpeg_decompress_from_memory(encoded.get(), length, &w, &h);
  vel_fuzz::check(again != nullptr && w == width && h == height,
                  "encoded image decodes differently");
  return 0;
}
