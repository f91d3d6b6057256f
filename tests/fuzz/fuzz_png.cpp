// The PNG decoder: the three alpha modes agree on success, size and opacity;
// compositing over white leaves every pixel opaque, the premultiplied pixels
// are the straight ones premultiplied, and a file reads as memory does.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_image_support.h"

namespace {

// Takes one 8-bit channel out of a packed pixel: shift 24 gives alpha, and 16, 8 and 0 give the
// three colour bytes, which is how every check below reads the pixels.
int channel(uint32_t pixel, int shift) {
  return static_cast<int>(pixel >> shift & 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vel_error_clear();
  int width = 0;
  int height = 0;
  bool opaque = false;
  VelPixelBuf straight = vel_png_decompress_from_memory(data, size, 1, &width, &height, &opaque);
  const int64_t count = vel_fuzz::check_size(straight, width, height);
  // A count of zero, or one above kComparedPixels, ends the run before any pixel is compared, so
  // the three loops below stay bounded.
  if (count == 0 || count > vel_fuzz::kComparedPixels) return 0;

  bool all_opaque = true;
  // The opacity flag of mode 1 must be true exactly when every alpha byte is 0xFF; one pixel with
  // alpha 0xFE makes the expected flag false.
  for (int64_t i = 0; i < count; ++i) all_opaque &= straight[i] >> 24 == 0xFF;
  vel_fuzz::check(opaque == all_opaque, "opacity flag does not match the pixels");

  int w = 0;
  int h = 0;
  bool o = false;
  // Whenever mode 1 gave pixels, mode 2 must also succeed and report the same width, height and
  // opacity flag.
  VelPixelBuf premultiplied = vel_png_decompress_from_memory(data, size, 2, &w, &h, &o);
  vel_fuzz::check(premultiplied != nullptr && w == width && h == height && o == opaque,
                  "premultiplied decode differs in size");
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t s = straight[i];
    const uint32_t p = premultiplied[i];
    const int a = channel(s, 24);
    vel_fuzz::check(channel(p, 24) == a, "premultiplied alpha differs");
    for (int shift : {16, 8, 0}) {
      // Rounded premultiplication: a colour of 200 under alpha 128 gives (200*128+127)/255 =
      // 25727/255 = 100, and the decoder may be off by one either way.
      const int expected = (channel(s, shift) * a + 127) / 255;
      vel_fuzz::check(std::abs(channel(p, shift) - expected) <= 1, "premultiplied colour off");
    }
  }

  // Mode 0 composites over white, so every pixel must come out with alpha 0xFF, and an image that
  // was opaque already must keep the straight pixels unchanged.
  VelPixelBuf over_white = vel_png_decompress_from_memory(data, size, 0, &w, &h, &o);
  vel_fuzz::check(over_white != nullptr && w == width && h == height,
                  "composited decode differs in size");
  for (int64_t i = 0; i < count; ++i)
    vel_fuzz::check(over_white[i] >> 24 == 0xFF, "composited pixel not opaque");
  if (opaque)
    vel_fuzz::check(vel_fuzz::same_pixels(over_white, straight, count),
                    "compositing changed an opaque image");

  // The same bytes read through a FILE stream in mode 1 must give the same size and the same
  // pixels as the memory decode.
  vel_fuzz::InputFile input(data, size);
  FILE* file = fopen(input.path().c_str(), "rb");
  if (file == nullptr) vel_fuzz::fail("input file not opened");
  VelPixelBuf from_file = vel_png_decompress_from_file(file, 1, &w, &h, &o);
  fclose(file);
  vel_fuzz::check(from_file != nullptr && w == width && h == height &&
                      vel_fuzz::same_pixels(from_file, straight, count),
                  "file and memory decodes differ");
  return 0;
}
