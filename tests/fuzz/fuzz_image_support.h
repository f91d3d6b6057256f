// Checks shared by the image decoder targets. Run them with a memory limit
// (the fuzz script passes -rss_limit_mb and -malloc_limit_mb): a small file
// must never cost more memory than the pixels it really holds.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/image_codec.h"
#include "tests/fuzz/fuzz_support.h"

namespace vel_fuzz {

// Above this many pixels only the first decode runs, to keep runs fast.
inline constexpr int64_t kComparedPixels = int64_t{1} << 22;

inline int64_t check_size(const VelPixelBuf& pixels, int width, int height) {
  if (pixels == nullptr) {
    check_failure_has_reason("failed decode without a reason");
    return 0;
  }
  check(width >= 1 && height >= 1 && width <= VEL_PIXELBUF_MAX_SIDE &&
            height <= VEL_PIXELBUF_MAX_SIDE,
        "decoded size out of range");
  const int64_t count = int64_t{width} * height;
  check(count <= VEL_PIXELBUF_MAX_PIXELS, "decoded buffer over the pixel cap");
  return count;
}

inline bool same_pixels(const VelPixelBuf& a, const VelPixelBuf& b, int64_t count) {
  return std::memcmp(a.get(), b.get(), static_cast<size_t>(count) * sizeof(uint32_t)) == 0;
}

}  // namespace vel_fuzz
