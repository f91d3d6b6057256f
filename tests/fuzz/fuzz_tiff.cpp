// The TIFF decoder: an opaque buffer, transparent pixels blended over white,
// so no pixel differs from the first in its alpha byte.
#include "tests/fuzz/fuzz_image_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vel_error_clear();
  vel_fuzz::InputFile input(data, size);
  int width = 0;
  int height = 0;
  VelPixelBuf pixels = vel_tiff_decompress_from_file(input.path().c_str(), &width, &height);
  const int64_t count = vel_fuzz::check_size(pixels, width, height);
  if (count == 0 || count > vel_fuzz::kComparedPixels) return 0;
  const uint32_t alpha = pixels[0] >> 24;
  for (int64_t i = 0; i < count; ++i)
    vel_fuzz::check(pixels[i] >> 24 == alpha, "pixel with its own alpha in an opaque buffer");
  return 0;
}
