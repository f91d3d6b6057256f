/*
 * Exercises the image codec layer by building JPEG, PNG, TIFF and SVG inputs with libjpeg, libpng,
 * libtiff and GLib, passing them to the vel_ decoders and encoders, and checking the decoded
 * 32-bit words, the reported sizes and the exact text left by vel_error_get. The helpers at the
 * top build images in memory, and near_word compares words channel by channel within a tolerance.
 * Loops clear the error before each call, so a compared message belongs to that call. Several
 * tests patch headers so a few bytes claim huge images, or repeat scans, to check that limits
 * apply before large allocations. Memory peaks and write failures are measured in a forked child
 * through vel_test::run_in_child, so only that one decode is affected.
 */
#include "core/image_codec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <glib/gstdio.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/stream.h"
#include "tests/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Images made with the libraries themselves ----

// `samples` holds width x height x components bytes; `adjust` may change the
// encoder's settings once the defaults are in place.
Bytes make_jpeg(int width, int height, int components, J_COLOR_SPACE space, const Bytes& samples,
                int quality = 95,
                const std::function<void(jpeg_compress_struct&)>& adjust = nullptr) {
  // Compresses into a buffer that jpeg_mem_dest allocates and reports through `out` and `size`,
  // then copies it into a vector and frees it. The settings follow libjpeg's required order: image
  // size and colour space, then defaults, then quality, then `adjust`. This lets `adjust` override
  // sampling factors or the scan script set by the defaults.
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // `out` starts null, so libjpeg allocates the buffer itself and fills in `size` when compression
  // finishes.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // jpeg_set_defaults reads in_color_space to choose the stored colour space and component
  // settings, so in_color_space must be set before this call.
  jpeg_set_defaults(&cinfo);
  // TRUE limits the quantization tables to baseline values, so even quality 100 gives a
  // baseline-compatible file.
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (adjust) adjust(cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Row `next_scanline` starts at that row times width times components bytes into `samples`;
    // the const_cast only satisfies libjpeg's non-const row type.
    JSAMPROW row = const_cast<JSAMPLE*>(&samples[cinfo.next_scanline * width * components]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The copy must come before free, because `out` is owned by libjpeg's memory destination and not
  // by the vector.
  Bytes bytes(out, out + size);
  free(out);
  return bytes;
}

// Repeats the bytes of `pixel` once per pixel, so the component count follows the list's length: 2
// x 1 with {1, 2, 3} gives 1, 2, 3, 1, 2, 3.
Bytes solid_samples(int width, int height, std::initializer_list<uint8_t> pixel) {
  Bytes s;
  for (int i = 0; i < width * height; ++i) s.insert(s.end(), pixel);
  return s;
}

// Field order matters because the tests build specs by aggregate initialization: width, height,
// colour type, bit depth, interlace, rows, palette. `palette` is used only when non-empty, and the
// tRNS colour only when `has_trns_color` is set.
struct PngSpec {
  int width;
  int height;
  int color_type;
  int bit_depth;
  bool interlaced;
  std::vector<Bytes> rows;  // packed as libpng expects (16-bit big-endian)
  std::vector<png_color> palette;
  bool has_trns_color = false;
  png_color_16 trns_color{};
};

// libpng write callback: appends each chunk of output to the vector passed as the io pointer in
// make_png.
void png_write_to_vector(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Encodes `spec` into a vector through png_write_to_vector; no flush callback is given because
// nothing is buffered outside the vector. png_write_image does the Adam7 passes itself when the
// header asks for interlacing, so `rows` always holds the plain image rows.
Bytes make_png(const PngSpec& spec) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_write_to_vector, nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) {
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  }
  // A null alpha array with count 0 gives a single transparent colour, which is the form tRNS
  // takes for grey and RGB images.
  if (spec.has_trns_color) png_set_tRNS(png, info, nullptr, 0, &spec.trns_color);
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  // png_write_image wants an array of row pointers; each one points into a vector in `spec`, which
  // outlives the write.
  for (const Bytes& r : spec.rows) rows.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

using ImageCodec = vel_test::TempFolderTest;

// Packs three channels into 0x00RRGGBB with a zero top byte, e.g. rgb(200, 100, 50) = 0x00C86432.
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
  return r << 16 | g << 8 | b;
}

// Each channel within `tolerance` of the expected word's; top bytes equal.
::testing::AssertionResult near_word(uint32_t actual, uint32_t expected, int tolerance) {
  // Shifts 0, 8 and 16 cover the three low bytes. With tolerance 2, 0x80C86432 matches 0x80C96530,
  // since each channel differs by at most 2 and the top bytes are both 0x80.
  for (int shift = 0; shift < 24; shift += 8) {
    int a = (actual >> shift) & 0xFF;
    int e = (expected >> shift) & 0xFF;
    if (std::abs(a - e) > tolerance) {
      return ::testing::AssertionFailure()
             << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
  }
  // The top byte must match exactly, whatever the tolerance, so alpha or its absence is checked
  // strictly.
  if ((actual >> 24) != (expected >> 24)) {
    return ::testing::AssertionFailure()
           << std::hex << "0x" << actual << " top byte differs from 0x" << expected;
  }
  return ::testing::AssertionSuccess();
}

// ---- Pixel buffers ----

TEST_F(ImageCodec, PixelBufferLimits) {
  struct Case {
    int width;
    int height;
    bool ok;
    const char* message;  // for failures; "" means none
  };
  // 16777216 passes as one side but 16777217 does not. 16777216 x 16777216 and 20000 x 20000
  // (400,000,000) exceed the 268435456-pixel total. 16384 x 16384 is exactly 268435456, the
  // highest total still allowed.
  const Case cases[] = {
      {3, 2, true, ""},
      {16777217, 1, false, "Pixel buffer dimension out of range."},
      {1, -1, false, "Pixel buffer dimension out of range."},
      {0, 5, false, ""},
      {5, 0, false, ""},
      // Both sides are legal, the total is not: refused before any allocation.
      {16777216, 16777216, false,
       "Image too large: 16777216 x 16777216 pixels exceed the limit of 268435456 pixels."},
      {20000, 20000, false,
       "Image too large: 20000 x 20000 pixels exceed the limit of 268435456 pixels."},
  };
  // Both calls are checked against the same message: allocation and size calculation refuse the
  // same inputs with the same words. The error is cleared before each, so each message comes from
  // its own call.
  for (const Case& c : cases) {
    vel_error_clear();
    VelPixelBuf p = vel_pixelbuf_try_alloc(c.width, c.height);
    EXPECT_EQ(p != nullptr, c.ok) << c.width << "x" << c.height;
    EXPECT_STREQ(vel_error_get(), c.message) << c.width << "x" << c.height;
    vel_error_clear();
    // On success the size is four bytes a pixel (3 x 2 gives 24); on refusal it is 0.
    EXPECT_EQ(vel_pixelbuf_calculate_size(c.width, c.height),
              c.ok ? size_t(c.width) * c.height * 4 : 0u);
    EXPECT_STREQ(vel_error_get(), c.message);
  }
  // Large buffers come from another allocator path; they too are whole and
  // released by g_free (the sanitizer run checks both).
  VelPixelBuf large = vel_pixelbuf_try_alloc(2048, 1024);
  // 2048 x 1024 four-byte words is 8 MiB.
  ASSERT_TRUE(large);
  // Writing every word, up to the last, lets the sanitizer build catch a buffer shorter than width
  // times height words.
  std::fill(large.get(), large.get() + 2048 * 1024, 0xFFu);
  EXPECT_EQ(large[2048 * 1024 - 1], 0xFFu);
  large.reset();

  // Exactly at the total limit is still allowed (1 GiB, not allocated here).
  EXPECT_EQ(vel_pixelbuf_calculate_size(16384, 16384), size_t{1} << 30);
}

// ---- JPEG ----

TEST_F(ImageCodec, JpegSignature) {
  // The signature check looks at the first two bytes only.
  const uint8_t good[] = {0xFF, 0xD8};
  const uint8_t bad[] = {0xFF, 0xD9};
  EXPECT_TRUE(vel_jpeg_check_signature(good, 2));
  // One byte cannot hold the two-byte marker, so this is refused and the error is set.
  EXPECT_FALSE(vel_jpeg_check_signature(good, 1));
  EXPECT_STREQ(vel_error_get(), "The input data is not a JPEG image.");
  EXPECT_FALSE(vel_jpeg_check_signature(bad, 2));
}

TEST_F(ImageCodec, JpegColourAndGreyDecodeToOpaqueWords) {
  // Quality 100 keeps a flat colour within 2 levels per channel. The word expected from rgb() has
  // a zero top byte, so near_word also requires a zero top byte from the decoder.
  Bytes colour = make_jpeg(16, 8, 3, JCS_RGB, solid_samples(16, 8, {200, 100, 50}), 100);
  int w = 0, h = 0;
  VelPixelBuf p = vel_jpeg_decompress_from_memory(colour.data(), colour.size(), &w, &h);
  ASSERT_TRUE(p) << vel_error_get();
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  for (int i = 0; i < w * h; ++i) ASSERT_TRUE(near_word(p[i], rgb(200, 100, 50), 2)) << i;

  // Odd sides, 9 x 7, so the image does not fill whole 8 x 8 blocks.
  Bytes grey = make_jpeg(9, 7, 1, JCS_GRAYSCALE, solid_samples(9, 7, {77}), 100);
  p = vel_jpeg_decompress_from_memory(grey.data(), grey.size(), &w, &h);
  ASSERT_TRUE(p) << vel_error_get();
  EXPECT_EQ(w, 9);
  EXPECT_EQ(h, 7);
  for (int i = 0; i < w * h; ++i) {
    uint32_t v = p[i];
    // A grey image decodes with a zero top byte and the grey level copied into all three channels.
    ASSERT_EQ(v >> 24, 0u);
    ASSERT_EQ((v >> 16) & 0xFF, v & 0xFF);
    ASSERT_EQ((v >> 8) & 0xFF, v & 0xFF);
    ASSERT_NEAR(int(v & 0xFF), 77, 1);
  }
}

TEST_F(ImageCodec, JpegRefusals) {
  // Four-component CMYK input is refused as incompatible rather than converted.
  Bytes cmyk = make_jpeg(8, 8, 4, JCS_CMYK, solid_samples(8, 8, {1, 2, 3, 4}));
  EXPECT_FALSE(vel_jpeg_decompress_from_memory(cmyk.data(), cmyk.size(), nullptr, nullptr));
  EXPECT_STREQ(vel_error_get(), "Failed decompressing JPEG image.\n\nIncompatible JPEG data.");

  // A zero-length input reaches libjpeg, which reports an empty input file; the prefix is added by
  // the decoder.
  EXPECT_FALSE(vel_jpeg_decompress_from_memory("", 0, nullptr, nullptr));
  EXPECT_STREQ(vel_error_get(),
               "Failed decompressing JPEG image.\n\nJPEG failure: Empty input file");

  // A few hundred bytes that claim 65000 x 65000 pixels: refused on the
  // total before anything image-sized is allocated.
  Bytes huge = make_jpeg(8, 8, 3, JCS_RGB, solid_samples(8, 8, {1, 2, 3}));
  // Looks for the baseline start-of-frame marker only; the first match is patched.
  bool patched = false;
  for (size_t i = 0; i + 8 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {  // start of frame: height, width at +5
      // 65000 is 0xFDE8, so the height bytes and the width bytes each become 0xFD, 0xE8. That
      // makes 4,225,000,000 pixels, far past 268435456.
      huge[i + 5] = huge[i + 7] = 65000 >> 8;
      huge[i + 6] = huge[i + 8] = 65000 & 0xFF;
      patched = true;
      break;
    }
  }
  ASSERT_TRUE(patched);
  EXPECT_FALSE(vel_jpeg_decompress_from_memory(huge.data(), huge.size(), nullptr, nullptr));
  EXPECT_STREQ(vel_error_get(),
               "Failed decompressing JPEG image.\n\nImage too large: 65000 x 65000 pixels exceed "
               "the limit of 268435456 pixels.");
}

TEST_F(ImageCodec, TruncatedJpegDecodesWithoutError) {
  // x * 4 and y * 4 stay at or below 252 for 64 x 64, so no channel wraps.
  const int w = 64, h = 64;
  Bytes samples;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) samples.insert(samples.end(), {uint8_t(x * 4), uint8_t(y * 4), 90});
  }
  Bytes full = make_jpeg(w, h, 3, JCS_RGB, samples, 100);
  // Keeps the first two-thirds of the file, cutting off its end marker and later rows.
  Bytes cut(full.begin(), full.begin() + full.size() * 2 / 3);
  int dw = 0, dh = 0;
  VelPixelBuf p = vel_jpeg_decompress_from_memory(cut.data(), cut.size(), &dw, &dh);
  ASSERT_TRUE(p) << vel_error_get();
  // A cut file is not an error: the buffer still has the header's full size, and no message is
  // left.
  EXPECT_STREQ(vel_error_get(), "");
  EXPECT_EQ(dw, w);
  EXPECT_EQ(dh, h);
  // The rows the data still covers are intact.
  EXPECT_TRUE(near_word(p[0], rgb(0, 0, 90), 3));
  // Pixel (10, 3) was written as (10 * 4, 3 * 4, 90) = (40, 12, 90); row 3 lies well inside the
  // data that remains.
  EXPECT_TRUE(near_word(p[3 * w + 10], rgb(40, 12, 90), 3));
}

// A progressive JPEG with every pixel `pixel`; 4:4:4 or 4:2:0 sampled.
Bytes make_progressive_jpeg(int width, int height, bool subsampled, const Bytes& pixel) {
  // Every pixel repeats the bytes of `pixel`, which must hold three components for JCS_RGB.
  Bytes samples;
  for (int i = 0; i < width * height; ++i)
    samples.insert(samples.end(), pixel.begin(), pixel.end());
  return make_jpeg(width, height, 3, JCS_RGB, samples, 95, [subsampled](jpeg_compress_struct& c) {
    // Luma factors of 2 against chroma factors of 1 give 4:2:0; setting them to 1 gives 4:4:4.
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = subsampled ? 2 : 1;
    // Installs a progressive scan script; this runs after jpeg_set_defaults, inside make_jpeg's
    // `adjust` step.
    jpeg_simple_progression(&c);
  });
}

// Sets the size in a JPEG's start-of-frame header; the data then ends early.
void claim_size(Bytes& jpeg, int width, int height) {
  // Accepts baseline (0xC0) or progressive (0xC2) start of frame. After the marker come the length
  // (2 bytes) and precision (1 byte), so height is at +5 and +6 and width at +7 and +8, high byte
  // first.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = uint8_t(height >> 8);
      jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8);
      jpeg[i + 8] = uint8_t(width);
      return;
    }
  }
  // Records a failure without stopping, so the caller goes on with the unpatched data.
  ADD_FAILURE() << "no start-of-frame header";
}

// A progressive image keeps all its coefficients while decoding: real photos
// decode, a few bytes claiming more than 256 MB of them are refused first.
TEST_F(ImageCodec, ProgressiveJpegCoefficientMemoryIsCapped) {
  // Small real progressive images, both samplings, must decode to their flat colour.
  for (bool subsampled : {false, true}) {
    Bytes jpeg = make_progressive_jpeg(24, 16, subsampled, {200, 100, 50});
    int w = 0, h = 0;
    VelPixelBuf p = vel_jpeg_decompress_from_memory(jpeg.data(), jpeg.size(), &w, &h);
    ASSERT_TRUE(p) << vel_error_get();
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 16);
    for (int i = 0; i < w * h; ++i) ASSERT_TRUE(near_word(p[i], rgb(200, 100, 50), 3)) << i;
  }
  struct Case {
    int width;
    int height;
    bool subsampled;
    const char* error;  // "" when it decodes
  };
  // The figures match two bytes per coefficient and 64 per 8 x 8 block. At 4:2:0 that is 3 bytes a
  // pixel and at 4:4:4 6 bytes: 12000 x 8000 gives 288,000,000 bytes (274 MiB) or 576,000,000
  // bytes (549 MiB), both above 256. 8000 x 6000 at 4:2:0 is 144,000,000 bytes (137 MiB).
  const Case cases[] = {
      // 24 megapixels: 69 MB of coefficients, or 137 MB without subsampling.
      {6000, 4000, true, ""},
      {6000, 4000, false, ""},
      {8000, 6000, true, ""},
      {12000, 8000, true,
       "Failed decompressing JPEG image.\n\nImage too large: decoding this progressive JPEG "
       "image needs 274 MB, more than the limit of 256 MB."},
      {12000, 8000, false,
       "Failed decompressing JPEG image.\n\nImage too large: decoding this progressive JPEG "
       "image needs 549 MB, more than the limit of 256 MB."},
  };
  for (const Case& c : cases) {
    // Each case patches a real 16 x 16 file, so the data ends long before the claimed size.
    // Allowed sizes decode like any truncated image.
    Bytes jpeg = make_progressive_jpeg(16, 16, c.subsampled, {10, 20, 30});
    claim_size(jpeg, c.width, c.height);
    vel_error_clear();
    int w = 0, h = 0;
    VelPixelBuf p = vel_jpeg_decompress_from_memory(jpeg.data(), jpeg.size(), &w, &h);
    // The buffer exists exactly when no message is expected; a refusal returns null and sets its
    // message.
    EXPECT_EQ(p != nullptr, *c.error == '\0') << c.width << "x" << c.height;
    EXPECT_STREQ(vel_error_get(), c.error) << c.width << "x" << c.height;
    if (p) {
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
    }
  }
}

// Light and shade with some texture, as in a photograph; odd sides, so that
// the scaled sides round up over partial blocks.
Bytes photo_samples(int width, int height) {
  // Shade runs between 0.1 and 0.9, times 160, 200 or 240 for red, green and blue. The texture
  // adds up to plus or minus 10, and the clamp keeps each value within a byte.
  Bytes s;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double shade = 0.5 + 0.4 * std::sin(x * 0.031) * std::cos(y * 0.047);
      const double texture = 10 * std::sin(x * 0.9 + y * 0.3) * std::sin(y * 0.7);
      for (int c = 0; c < 3; ++c) {
        s.push_back(uint8_t(std::clamp(shade * (160 + 40 * c) + texture, 0.0, 255.0)));
      }
    }
  }
  return s;
}

// The full decode averaged over denom x denom boxes (partial at the edges).
std::vector<uint32_t> box_average(const uint32_t* p, int width, int height, int denom) {
  // Box counts round up, so a partial box at the right and bottom edges still gets an output
  // pixel. For 203 wide at 1/8 there are 26 boxes, and the last covers columns 200 to 202.
  const int w = (width + denom - 1) / denom;
  const int h = (height + denom - 1) / denom;
  std::vector<uint32_t> out;
  for (int oy = 0; oy < h; ++oy) {
    for (int ox = 0; ox < w; ++ox) {
      uint32_t sum[3] = {0, 0, 0};
      int n = 0;
      for (int y = oy * denom; y < std::min(height, (oy + 1) * denom); ++y) {
        for (int x = ox * denom; x < std::min(width, (ox + 1) * denom); ++x, ++n) {
          // Component c of the word sits at shift 16 - 8c: red at 16, green at 8, blue at 0.
          for (int c = 0; c < 3; ++c) sum[c] += (p[y * width + x] >> (16 - 8 * c)) & 0xFF;
        }
      }
      // Rounds to nearest by adding half the count first: a sum of 5 over 2 pixels gives (5 + 1) /
      // 2 = 3.
      out.push_back(rgb((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n));
    }
  }
  return out;
}

// libjpeg's scaled inverse DCT gives what the full decode averaged down
// gives, within 2 levels a channel at every scale (at 1/8 each pixel is its
// block's mean).
TEST_F(ImageCodec, ScaledJpegDecodeMatchesTheFullDecodeAveraged) {
  // 203 and 141 are not multiples of 8 or 16, so every scale has partial edge blocks.
  const int width = 203, height = 141;
  struct Kind {
    const char* name;
    bool progressive;
    bool subsampled;
  };
  const Kind kinds[] = {{"baseline 4:4:4", false, false},
                        {"baseline 4:2:0", false, true},
                        {"progressive 4:4:4", true, false},
                        {"progressive 4:2:0", true, true}};
  for (const Kind& k : kinds) {
    // The same sampling and progression settings as make_progressive_jpeg, but at quality 92 and
    // with optional progression, giving four kinds of file.
    Bytes jpeg = make_jpeg(
        width, height, 3, JCS_RGB, photo_samples(width, height), 92, [&k](jpeg_compress_struct& c) {
          c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = k.subsampled ? 2 : 1;
          if (k.progressive) jpeg_simple_progression(&c);
        });
    int fw = 0, fh = 0;
    VelPixelBuf full = vel_jpeg_decompress_from_memory(jpeg.data(), jpeg.size(), &fw, &fh);
    ASSERT_TRUE(full) << vel_error_get();
    // 1, 2, 4 and 8 are the scales libjpeg's scaled inverse DCT provides.
    for (int denom : {1, 2, 4, 8}) {
      int w = 0, h = 0;
      VelPixelBuf p =
          vel_jpeg_decompress_scaled_from_memory(jpeg.data(), jpeg.size(), denom, &w, &h);
      ASSERT_TRUE(p) << k.name << " 1/" << denom << ": " << vel_error_get();
      // `expected` is indexed with the scaled width `w`, so the comparison relies on
      // vel_jpeg_scaled_side rounding up as box_average does.
      ASSERT_EQ(w, vel_jpeg_scaled_side(width, denom)) << k.name << " 1/" << denom;
      ASSERT_EQ(h, vel_jpeg_scaled_side(height, denom)) << k.name << " 1/" << denom;
      const std::vector<uint32_t> expected = box_average(full.get(), fw, fh, denom);
      // The last column and row cover part of a block, whose mean also
      // holds the encoder's padding: only whole boxes are compared.
      int worst = 0;
      // Only whole boxes are compared: 141 / 8 = 17 of the 18 output rows and 203 / 8 = 25 of the
      // 26 columns.
      for (int y = 0; y < height / denom; ++y) {
        for (int x = 0; x < width / denom; ++x) {
          const uint32_t got = p[y * w + x];
          const uint32_t want = expected[y * w + x];
          // A scaled decode keeps the full decode's zero top byte.
          ASSERT_EQ(got >> 24, 0u);
          for (int shift = 0; shift < 24; shift += 8) {
            worst =
                std::max(worst, std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)));
          }
        }
      }
      EXPECT_LE(worst, 2) << k.name << " 1/" << denom;
    }
  }
}

TEST_F(ImageCodec, ScaledJpegDecodeKeepsTheFullDecodesLimits) {
  // Quality 100 on a 64 x 64 photo gives a reference for the cut case below.
  Bytes photo = make_jpeg(64, 64, 3, JCS_RGB, photo_samples(64, 64), 100);
  // 3 is not one of the supported scales, so it is refused before decoding.
  EXPECT_FALSE(
      vel_jpeg_decompress_scaled_from_memory(photo.data(), photo.size(), 3, nullptr, nullptr));
  EXPECT_STREQ(vel_error_get(), "Failed decompressing JPEG image.\n\nJPEG scale 1/3 out of range.");

  // Sizes the full decode refuses are refused at every scale with its words,
  // so that a decode at 1/8 verifies a file for the full one.
  Bytes huge = make_jpeg(16, 16, 3, JCS_RGB, solid_samples(16, 16, {1, 2, 3}));
  claim_size(huge, 65000, 65000);
  Bytes progressive = make_progressive_jpeg(16, 16, false, {10, 20, 30});
  claim_size(progressive, 12000, 8000);
  Bytes cmyk = make_jpeg(8, 8, 4, JCS_CMYK, solid_samples(8, 8, {1, 2, 3, 4}));
  // Two-thirds of the photo: its end is missing, but its first rows are intact.
  Bytes cut(photo.begin(), photo.begin() + photo.size() * 2 / 3);
  struct Case {
    const char* name;
    const Bytes& jpeg;
    const char* error;  // "" when it decodes
  };
  const Case cases[] = {
      {"huge", huge,
       "Failed decompressing JPEG image.\n\nImage too large: 65000 x 65000 pixels exceed the "
       "limit of 268435456 pixels."},
      {"progressive", progressive,
       "Failed decompressing JPEG image.\n\nImage too large: decoding this progressive JPEG "
       "image needs 549 MB, more than the limit of 256 MB."},
      {"cmyk", cmyk, "Failed decompressing JPEG image.\n\nIncompatible JPEG data."},
      {"empty", Bytes(), "Failed decompressing JPEG image.\n\nJPEG failure: Empty input file"},
      // What is missing ends the image, as in the full decode.
      {"truncated", cut, ""},
  };
  for (const Case& c : cases) {
    // Every case must give the same outcome and the same words at every scale, because a scaled
    // decode is used to check a file before its full decode.
    for (int denom : {1, 2, 4, 8}) {
      vel_error_clear();
      int w = 0, h = 0;
      VelPixelBuf p =
          vel_jpeg_decompress_scaled_from_memory(c.jpeg.data(), c.jpeg.size(), denom, &w, &h);
      EXPECT_EQ(p != nullptr, *c.error == '\0') << c.name << " 1/" << denom;
      EXPECT_STREQ(vel_error_get(), c.error) << c.name << " 1/" << denom;
    }
  }
  // The rows the cut data still covers are intact at 1/8 too.
  int w = 0, h = 0;
  // At 1/8 the 64 x 64 photo is 8 x 8; each output row covers 8 source rows.
  VelPixelBuf whole = vel_jpeg_decompress_scaled_from_memory(photo.data(), photo.size(), 8, &w, &h);
  VelPixelBuf part = vel_jpeg_decompress_scaled_from_memory(cut.data(), cut.size(), 8, &w, &h);
  ASSERT_TRUE(whole && part);
  // The first two output rows come from source rows 0 to 15, which the cut data still holds, so
  // they match the whole decode exactly.
  for (int i = 0; i < 2 * w; ++i) EXPECT_EQ(part[i], whole[i]) << i;
}

// The chosen scale is the largest of 8, 4, 2 and 1 whose rounded-up sides still reach the wanted
// size. 6000 x 4000 at 1/8 is 750 x 500, so 751 wide needs 1/4. 6001 x 4001 at 1/8 rounds up to
// 751 x 501, so 1/8 still works. 7 x 5 for 1 x 1 gives 1/8, and a wanted size beyond the image
// gives 1.
TEST(JpegScale, TheLargestScaleThatCoversTheWantedSize) {
  struct Case {
    int width, height, wanted_width, wanted_height, denom;
  };
  const Case cases[] = {
      {6000, 4000, 750, 500, 8},   {6000, 4000, 751, 500, 4},   {6000, 4000, 750, 501, 4},
      {6001, 4001, 751, 501, 8},   {6000, 4000, 1500, 1000, 4}, {6000, 4000, 1501, 1000, 2},
      {6000, 4000, 3001, 10, 1},   {6000, 4000, 6000, 4000, 1}, {7, 5, 1, 1, 8},
      {6000, 4000, 9000, 6000, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_jpeg_choose_scale(c.width, c.height, c.wanted_width, c.wanted_height), c.denom)
        << c.width << "x" << c.height << " for " << c.wanted_width << "x" << c.wanted_height;
  }
}

TEST_F(ImageCodec, JpegFromFileAndDimensions) {
  // 33 x 17 does not fill whole blocks either way.
  Bytes jpeg = make_jpeg(33, 17, 3, JCS_RGB, solid_samples(33, 17, {10, 20, 30}));
  // The data is written first, so the file position is at the end; rewind moves it back before
  // reading.
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(jpeg.data(), 1, jpeg.size(), f), jpeg.size());
  rewind(f);
  int w = 0, h = 0;
  ASSERT_TRUE(vel_jpeg_read_dimensions_from_file(f, &w, &h)) << vel_error_get();
  EXPECT_EQ(w, 33);
  EXPECT_EQ(h, 17);
  // Reading the dimensions moved the position past the header, so the full decode must start again
  // from the beginning.
  rewind(f);
  w = h = 0;
  VelPixelBuf p = vel_jpeg_decompress_from_file(f, &w, &h);
  ASSERT_TRUE(p) << vel_error_get();
  EXPECT_EQ(w, 33);
  // The last pixel, (32, 16), is in the partial bottom-right block.
  EXPECT_TRUE(near_word(p[33 * 17 - 1], rgb(10, 20, 30), 3));
  fclose(f);

  // Not a JPEG: the error names its first two bytes in hex.
  const uint8_t junk[] = {'G', 'I', 'F', '8'};
  // The dimension reader also accepts a VelInputStream; a memory stream feeds it directly here.
  std::unique_ptr<VelInputStream> s = vel_input_stream_new_for_memory(junk, sizeof junk);
  EXPECT_FALSE(vel_jpeg_read_dimensions(s.get(), &w, &h));
  EXPECT_STREQ(vel_error_get(),
               "Failed reading JPEG image dimensions.\n\nJPEG failure: Not a JPEG file: starts "
               "with 0x47 0x49");
}

TEST_F(ImageCodec, JpegStreamFailureKeepsTheStreamsReason) {
  // A file open for writing only cannot be read.
  std::string p = path("write-only.jpg");
  // Opened with "wb", so every read on it fails.
  FILE* f = fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(vel_jpeg_decompress_from_file(f, nullptr, nullptr));
  fclose(f);
  // The message chains three parts: the decoder's prefix, libjpeg's read error, then the stream's
  // own reason.
  EXPECT_STREQ(vel_error_get(),
               "Failed decompressing JPEG image.\n\nJPEG failure: Input file read error\n\nFile "
               "read error.");
}

TEST_F(ImageCodec, JpegEncodingRoundTrips) {
  const int w = 20, h = 10;
  std::vector<uint32_t> pixels(w * h);
  // The top half is red and the bottom half blue, so the two corners checked below fall in
  // different colours.
  for (int i = 0; i < w * h; ++i) pixels[i] = i < w * h / 2 ? rgb(250, 10, 10) : rgb(10, 10, 250);
  size_t length = 0;
  // On success, `length` is set to the size of the encoded data.
  VelGPtr<uint8_t> jpeg = vel_jpeg_compress_to_memory(pixels.data(), w, h, 95, &length);
  ASSERT_TRUE(jpeg) << vel_error_get();
  ASSERT_GT(length, 2u);
  EXPECT_TRUE(vel_jpeg_check_signature(jpeg.get(), length));
  // The test expects one zero byte just past the reported length of the returned buffer.
  EXPECT_EQ(jpeg.get()[length], 0);

  int dw = 0, dh = 0;
  VelPixelBuf back = vel_jpeg_decompress_from_memory(jpeg.get(), length, &dw, &dh);
  ASSERT_TRUE(back) << vel_error_get();
  EXPECT_EQ(dw, w);
  EXPECT_EQ(dh, h);
  // A looser tolerance of 8: unlike the flat test images, this one has a sharp colour edge.
  EXPECT_TRUE(near_word(back[0], rgb(250, 10, 10), 8));
  EXPECT_TRUE(near_word(back[w * h - 1], rgb(10, 10, 250), 8));
}

TEST_F(ImageCodec, JpegToFilePathReplacesOnlyOnSuccess) {
  std::string target = path("out.jpg");
  // Gives the target known old content to compare with after the failed encoding.
  ASSERT_TRUE(g_file_set_contents(target.c_str(), "old", 3, nullptr));
  const uint32_t pixels[4] = {rgb(1, 2, 3), rgb(4, 5, 6), rgb(7, 8, 9), rgb(10, 11, 12)};

  // A failed encoding (a side beyond what JPEG can hold) keeps the old file.
  std::vector<uint32_t> wide(70000, 0);
  // A JPEG header stores each side in 16 bits, so a width of 70000 cannot be encoded and libjpeg
  // fails.
  EXPECT_FALSE(vel_jpeg_compress_to_file_path(target.c_str(), wide.data(), 70000, 1, 80));
  // rfind from position 0 only tests the prefix; the libjpeg text after it is not fixed by this
  // test.
  EXPECT_EQ(std::string(vel_error_get())
                .rfind("Failed compressing image with JPEG.\n\nJPEG failure: ", 0),
            0u)
      << vel_error_get();
  gchar* contents = nullptr;
  gsize size = 0;
  ASSERT_TRUE(g_file_get_contents(target.c_str(), &contents, &size, nullptr));
  EXPECT_EQ(std::string(contents, size), "old");
  g_free(contents);

  // A successful encoding replaces "old" with a real 2 x 2 JPEG, which must decode back to 2 x 2.
  ASSERT_TRUE(vel_jpeg_compress_to_file_path(target.c_str(), pixels, 2, 2, 80)) << vel_error_get();
  ASSERT_TRUE(g_file_get_contents(target.c_str(), &contents, &size, nullptr));
  int w = 0, h = 0;
  VelPixelBuf back = vel_jpeg_decompress_from_memory(contents, size, &w, &h);
  g_free(contents);
  ASSERT_TRUE(back) << vel_error_get();
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);

  // Null pixels with 0 x 0 sides are refused by the same side check as pixel buffers, under the
  // encoder's prefix.
  EXPECT_FALSE(vel_jpeg_compress_to_memory(nullptr, 0, 0, 80, &size));
  EXPECT_STREQ(vel_error_get(),
               "Failed compressing image with JPEG.\n\nPixel buffer dimension out of range.");
}

// ---- JPEG in bands ----

// A smooth band source: the word of pixel (x, y).
uint32_t band_pixel(int x, int y) {
  // Red runs 0 to 254 over 300 columns and green 0 to 253 over 211 rows. Blue is 128 plus (x - y)
  // / 4, and x - y runs from -210 to 299, so blue runs from 76 to 202. All three stay within a
  // byte.
  return rgb(uint32_t(x * 255 / 300), uint32_t(y * 255 / 211), uint32_t(128 + (x - y) / 4));
}

// Packs rows first to first + rows - 1 of band_pixel, top to bottom, as one band for the writer.
std::vector<uint32_t> band_rows(int width, int first, int rows) {
  std::vector<uint32_t> band;
  for (int y = first; y < first + rows; ++y) {
    for (int x = 0; x < width; ++x) band.push_back(band_pixel(x, y));
  }
  return band;
}

TEST_F(ImageCodec, BandedJpegDecodesToItsSource) {
  const int width = 300, height = 211;
  // Gathers each progress call as (rows done, total rows).
  std::vector<std::pair<uint64_t, uint64_t>> told;
  // The callback returns true so that writing goes on after each report.
  VelJpegBandWriterPtr writer = vel_jpeg_band_writer_begin(path("out.jpg").c_str(), width, height,
                                                           95, [&](uint64_t done, uint64_t total) {
                                                             told.emplace_back(done, total);
                                                             return true;
                                                           });
  ASSERT_TRUE(writer) << vel_error_get();
  // Bands of any height, across the encoder's 16-row blocks.
  int y = 0;
  // The heights add up to 211. The 0-row band checks that an empty band is accepted.
  for (int rows : {1, 16, 40, 0, 100, 54}) {
    std::vector<uint32_t> band = band_rows(width, y, rows);
    ASSERT_TRUE(vel_jpeg_band_writer_write_rows(*writer, band.data(), rows)) << vel_error_get();
    y += rows;
  }
  ASSERT_EQ(y, height);
  ASSERT_TRUE(vel_jpeg_band_writer_finish(*writer)) << vel_error_get();
  // One report per write, giving cumulative rows: 1, 1 + 16 = 17, 57, still 57 after the empty
  // band, 157, then 211.
  EXPECT_EQ(told, (std::vector<std::pair<uint64_t, uint64_t>>{
                      {1, 211}, {17, 211}, {57, 211}, {57, 211}, {157, 211}, {211, 211}}));
  // Only the finished file remains in the folder, with no temporary file beside it.
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"out.jpg"});
  // Once finished, the writer refuses further rows.
  EXPECT_FALSE(vel_jpeg_band_writer_write_rows(*writer, band_rows(width, 0, 1).data(), 1));

  const std::string bytes = vel_test::read_all(path("out.jpg"));
  int w = 0, h = 0;
  VelPixelBuf p = vel_jpeg_decompress_from_memory(bytes.data(), bytes.size(), &w, &h);
  ASSERT_TRUE(p) << vel_error_get();
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
  // Every pixel is compared within 4 levels, which checks that rows at band boundaries are neither
  // lost nor shifted.
  for (int yy = 0; yy < height; ++yy) {
    for (int x = 0; x < width; ++x) {
      ASSERT_TRUE(near_word(p[yy * width + x], band_pixel(x, yy), 4)) << x << "," << yy;
    }
  }
}

// Whatever stops a banded write leaves the earlier file byte for byte and
// no temporary file beside it.
TEST_F(ImageCodec, StoppedBandedJpegLeavesTheEarlierFile) {
  // Each case writes 200 rows in two bands of 100, then the last 11, and stops the write a
  // different way.
  const int width = 300, height = 211;
  const std::string earlier = "the earlier file";
  enum Stop { kAbort, kFullDisk, kTooManyRows, kEndsEarly, kUnwritableFolder };
  struct Case {
    const char* name;
    Stop stop;
    const char* error;
  };
  const Case cases[] = {
      {"abort", kAbort, "Failed compressing image with JPEG.\n\nThe operation was aborted."},
      {"full disk", kFullDisk, ""},
      {"too many rows", kTooManyRows,
       "Failed compressing image with JPEG.\n\nA band of 200 rows does not fit the 111 rows "
       "left."},
      {"ends early", kEndsEarly,
       "Failed compressing image with JPEG.\n\nThe JPEG image ends after 200 of its 211 rows."},
      {"no folder", kUnwritableFolder, ""},
  };
  for (const Case& c : cases) {
    // `write` creates out.jpg with `earlier` and returns its path; the missing-folder case instead
    // aims at a subfolder that does not exist.
    const std::string target =
        c.stop == kUnwritableFolder ? path("missing/out.jpg") : write("out.jpg", earlier);
    // The body runs in a child, where the file-size limit stands for a full disk.
    const int status = vel_test::run_in_child([&] {
      // A little over the headers: the data runs into the limit.
      if (c.stop == kFullDisk && !vel_test::limit_file_size(2000)) return 2;
      // The exit status tells what went wrong: 2 if the size limit could not be set, 3 if the
      // writer did not start, 4 if the write succeeded, 5 for a wrong message, 6 for a wrong
      // prefix, and 0 for the expected failure.
      int bands = 0;
      VelJpegBandWriterPtr writer = vel_jpeg_band_writer_begin(
          target.c_str(), width, height, 100,
          [&](uint64_t, uint64_t) { return c.stop != kAbort || ++bands < 2; });
      // A folder that is missing stops the writer before any compressing.
      if (!writer && c.stop == kUnwritableFolder) {
        // Only the prefix is checked, since the rest of the reason comes from the system.
        return std::string(vel_error_get()).rfind("Failed compressing image with JPEG.", 0) == 0
                   ? 0
                   : 6;
      }
      if (!writer) return 3;
      bool ok = true;
      // For kTooManyRows the second band claims 200 rows at y = 100, where only 211 - 100 = 111
      // remain.
      for (int y = 0; ok && y < 200; y += 100) {
        const int rows = c.stop == kTooManyRows && y > 0 ? 200 : 100;
        ok = vel_jpeg_band_writer_write_rows(*writer, band_rows(width, y, rows).data(), rows);
      }
      // kEndsEarly skips the last 11 rows and calls finish after 200 of 211.
      if (ok && c.stop != kEndsEarly) {
        ok = vel_jpeg_band_writer_write_rows(*writer, band_rows(width, 200, 11).data(), 11);
      }
      if (ok) ok = vel_jpeg_band_writer_finish(*writer);
      // Getting here with `ok` still true means nothing stopped the write, so the case has failed.
      if (ok) return 4;
      const std::string error = vel_error_get();
      // An empty expected message means the exact words are not fixed, as when the disk fills;
      // only the prefix is then checked.
      if (*c.error != '\0' && error != c.error) {
        std::fprintf(stderr, "%s: %s\n", c.name, error.c_str());
        return 5;
      }
      if (error.rfind("Failed compressing image with JPEG.", 0) != 0) return 6;
      return 0;
    });
    EXPECT_EQ(status, 0) << c.name;
    // The earlier file must be unchanged byte for byte, with no leftover temporary file.
    if (c.stop != kUnwritableFolder) {
      EXPECT_EQ(vel_test::read_all(target), earlier) << c.name;
      EXPECT_EQ(folder_.entries(), std::vector<std::string>{"out.jpg"}) << c.name;
    } else {
      // The missing-folder case runs last and the folder keeps out.jpg from the earlier cases, so
      // only that file may be there.
      EXPECT_EQ(folder_.entries(), std::vector<std::string>{"out.jpg"}) << c.name;
    }
  }
}

// ---- PNG ----

TEST_F(ImageCodec, PngSignature) {
  // The full eight-byte PNG signature.
  const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(vel_png_check_signature(sig, 8));
  // Seven bytes are not enough for the check, and the error is set.
  EXPECT_FALSE(vel_png_check_signature(sig, 7));
  EXPECT_STREQ(vel_error_get(), "The input data is not a PNG image.");

  vel_error_clear();
  // Too short for a signature; the decoder checks the signature first, so no PNG read is attempted
  // and the output pointers may be null.
  EXPECT_FALSE(vel_png_decompress_from_memory(sig, 5, 0, nullptr, nullptr, nullptr));
  EXPECT_STREQ(vel_error_get(), "The input data is not a PNG image.");
  const uint8_t jpeg[8] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F'};
  EXPECT_FALSE(vel_png_decompress_from_memory(jpeg, 8, 0, nullptr, nullptr, nullptr));
  EXPECT_STREQ(vel_error_get(), "The input data is not a PNG image.");
}

TEST_F(ImageCodec, PngAlphaModes) {
  // (200, 100, 50) at alpha 128, fully transparent red, opaque green.
  PngSpec spec{3, 1,     PNG_COLOR_TYPE_RGB_ALPHA,
               8, false, {{200, 100, 50, 128, 255, 0, 0, 0, 0, 255, 0, 255}},
               {}};
  // The mode is the decoder's fourth argument; the three cases below expect premultiplied alpha
  // for 2, straight alpha for 1 and blending over white for 0.
  Bytes png = make_png(spec);
  struct Case {
    int mode;
    uint32_t expected[3];
    bool opaque;
    int tolerance;
  };
  // Mode 2: 200 * 128 / 255 = 100.4, giving 0x64, 0x32 and 0x19; transparent red becomes 0. Mode 1
  // keeps (200, 100, 50) at 0x80 and red at alpha 0. Mode 0 blends with white: 200 * 128 / 255 +
  // 255 * 127 / 255 = 227.4 (0xE3), then 177 (0xB1) and 152 (0x98), with top byte 0xFF.
  const Case cases[] = {
      {2, {0x80643219u, 0u, 0xFF00FF00u}, false, 0},
      {1, {0x80C86432u, 0x00FF0000u, 0xFF00FF00u}, false, 0},
      // Composited over white: no alpha remains.
      {0, {0xFFE3B198u, 0xFFFFFFFFu, 0xFF00FF00u}, true, 1},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    // Seeded with the opposite of the expected value, so the check shows the decoder wrote the
    // flag.
    bool opaque = !c.opaque;
    VelPixelBuf p = vel_png_decompress_from_memory(png.data(), png.size(), c.mode, &w, &h, &opaque);
    ASSERT_TRUE(p) << vel_error_get();
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(opaque, c.opaque) << "mode " << c.mode;
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(near_word(p[i], c.expected[i], c.tolerance))
          << "mode " << c.mode << " pixel " << i;
    }
  }
}

TEST_F(ImageCodec, PngSampleFormatsBecomeWords) {
  struct Case {
    const char* name;
    PngSpec spec;
    std::vector<uint32_t> expected;  // alpha mode 2
    bool opaque;
  };
  std::vector<Case> cases;
  // 77 is 0x4D; the 2-bit case that follows packs levels 0, 1, 2 and 3 into 0x1B, two bits each,
  // first pixel in the high bits.
  cases.push_back({"grey 8",
                   {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{0, 77}}, {}},
                   {0xFF000000u, 0xFF4D4D4Du},
                   true});
  // 2-bit grey levels 0..3 expand to 0, 85, 170, 255.
  cases.push_back({"grey 2",
                   {4, 1, PNG_COLOR_TYPE_GRAY, 2, false, {{0x1B}}, {}},
                   {0xFF000000u, 0xFF555555u, 0xFFAAAAAAu, 0xFFFFFFFFu},
                   true});
  // Grey 200 at alpha 128 premultiplies to 200 * 128 / 255 = 100 (0x64) in each channel, so the
  // pixel is not opaque.
  cases.push_back({"grey alpha",
                   {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {{200, 128}}, {}},
                   {0x80646464u},
                   false});
  // Indices 1 then 0 pick (40, 50, 60) = 0x28323C and then (10, 20, 30) = 0x0A141E.
  cases.push_back({"palette",
                   {2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {{1, 0}}, {{10, 20, 30}, {40, 50, 60}}},
                   {0xFF28323Cu, 0xFF0A141Eu},
                   true});
  // 16-bit samples are scaled to 8 bits: 0x8080 -> 0x80, 0xFFFF -> 0xFF.
  cases.push_back(
      {"rgb 16",
       {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {{0x80, 0x80, 0xFF, 0xFF, 0x00, 0x00}}, {}},
       {0xFF80FF00u},
       true});
  for (const Case& c : cases) {
    Bytes png = make_png(c.spec);
    bool opaque = !c.opaque;
    int w = 0, h = 0;
    VelPixelBuf p = vel_png_decompress_from_memory(png.data(), png.size(), 2, &w, &h, &opaque);
    ASSERT_TRUE(p) << c.name << ": " << vel_error_get();
    ASSERT_EQ(size_t(w) * h, c.expected.size()) << c.name;
    EXPECT_EQ(opaque, c.opaque) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_TRUE(near_word(p[i], c.expected[i], 1)) << c.name << " pixel " << i;
    }
  }
}

TEST_F(ImageCodec, Png16BitWithTransparencyChunk) {
  // RGB 16-bit; the colour (0x1234, 0x5678, 0x9ABC) is marked transparent.
  PngSpec spec{
      2,  1,     PNG_COLOR_TYPE_RGB,
      16, false, {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xC8, 0xC8, 0x64, 0x64, 0x32, 0x32}},
      {}};
  // The first pixel equals the transparent colour; the second is (0xC8C8, 0x6464, 0x3232), which
  // scales to 0xC8, 0x64, 0x32.
  spec.has_trns_color = true;
  spec.trns_color.red = 0x1234;
  spec.trns_color.green = 0x5678;
  spec.trns_color.blue = 0x9ABC;
  Bytes png = make_png(spec);

  // Seeded true, so false shows that the tRNS colour made the image count as not opaque.
  bool opaque = true;
  VelPixelBuf p =
      vel_png_decompress_from_memory(png.data(), png.size(), 2, nullptr, nullptr, &opaque);
  ASSERT_TRUE(p) << vel_error_get();
  EXPECT_FALSE(opaque);
  // In mode 2 the transparent pixel premultiplies to 0; the other stays opaque.
  EXPECT_EQ(p[0], 0u);
  EXPECT_EQ(p[1], 0xFFC86432u);

  opaque = false;
  // Blending over white turns the transparent pixel white, so nothing transparent is left and the
  // image reports opaque.
  p = vel_png_decompress_from_memory(png.data(), png.size(), 0, nullptr, nullptr, &opaque);
  ASSERT_TRUE(p) << vel_error_get();
  EXPECT_TRUE(opaque);
  EXPECT_TRUE(near_word(p[0], 0xFFFFFFFFu, 1));
  EXPECT_TRUE(near_word(p[1], 0xFFC86432u, 1));
}

// The passes of Adam7 are put together by the decoder: every size where
// passes are empty or narrow, with and without alpha.
TEST_F(ImageCodec, InterlacedPngMatchesItsSource) {
  struct Case {
    int width;
    int height;
    int color_type;
  };
  // Sizes of one row or column, and below 8, leave some Adam7 passes empty or only one pixel wide.
  const Case cases[] = {
      {13, 9, PNG_COLOR_TYPE_RGB},        {1, 1, PNG_COLOR_TYPE_RGB},
      {2, 3, PNG_COLOR_TYPE_RGB_ALPHA},   {17, 1, PNG_COLOR_TYPE_RGB},
      {1, 17, PNG_COLOR_TYPE_RGB_ALPHA},  {8, 8, PNG_COLOR_TYPE_RGB},
      {33, 20, PNG_COLOR_TYPE_RGB_ALPHA},
  };
  for (const Case& c : cases) {
    const bool alpha = c.color_type == PNG_COLOR_TYPE_RGB_ALPHA;
    PngSpec spec{c.width, c.height, c.color_type, 8, true, {}, {}};
    std::vector<uint32_t> expected;
    for (int y = 0; y < c.height; ++y) {
      Bytes row;
      for (int x = 0; x < c.width; ++x) {
        // Channels wrap within a byte on purpose: the same values go into the file and into
        // `expected`.
        uint8_t r = uint8_t(x * 19), g = uint8_t(y * 28), b = uint8_t((x * y) % 256);
        uint8_t a = uint8_t(255 - (x + y) % 7);
        row.insert(row.end(), {r, g, b});
        if (alpha) row.push_back(a);
        // With mode 1, alpha stays straight; an image without alpha gets a top byte of 0xFF.
        expected.push_back((alpha ? uint32_t{a} << 24 : 0xFF000000u) | rgb(r, g, b));
      }
      spec.rows.push_back(row);
    }
    Bytes png = make_png(spec);
    // Through an open file as well, to cover the file stream.
    FILE* f = tmpfile();
    // A temporary file sends the data through the file stream instead of memory.
    ASSERT_NE(f, nullptr);
    fwrite(png.data(), 1, png.size(), f);
    rewind(f);
    int dw = 0, dh = 0;
    bool opaque = alpha;
    VelPixelBuf p = vel_png_decompress_from_file(f, 1, &dw, &dh, &opaque);
    fclose(f);
    ASSERT_TRUE(p) << vel_error_get();
    ASSERT_EQ(dw, c.width);
    ASSERT_EQ(dh, c.height);
    // For 1 x 1 the only alpha is 255 - 0 % 7 = 255, so that RGBA image is opaque too; every
    // larger RGBA case has a pixel below 255.
    EXPECT_EQ(opaque, !alpha || (c.width == 1 && c.height == 1));
    EXPECT_EQ(std::vector<uint32_t>(p.get(), p.get() + c.width * c.height), expected)
        << c.width << "x" << c.height;
  }
}

TEST_F(ImageCodec, BrokenPngIsAnError) {
  // Rows of 4 pixels times 3 bytes, each row a single grey level.
  PngSpec spec{4, 4, PNG_COLOR_TYPE_RGB, 8, false, {}, {}};
  for (int y = 0; y < 4; ++y) spec.rows.push_back(Bytes(12, uint8_t(y)));
  Bytes png = make_png(spec);
  // The first 40 bytes: the signature, and then not enough for a full image.
  Bytes cut(png.begin(), png.begin() + 40);
  // A stale message set beforehand shows that the failure replaces it rather than leaving it.
  vel_error_set("stale");
  EXPECT_FALSE(
      vel_png_decompress_from_memory(cut.data(), cut.size(), 0, nullptr, nullptr, nullptr));
  EXPECT_STREQ(vel_error_get(), "Error reading PNG data.");

  Bytes corrupt = png;
  // Flipping all bits of a middle byte breaks the compressed image data or its checksum.
  corrupt[corrupt.size() / 2] ^= 0xFF;  // inside the image data: CRC or zlib error
  EXPECT_FALSE(
      vel_png_decompress_from_memory(corrupt.data(), corrupt.size(), 0, nullptr, nullptr, nullptr));
  EXPECT_STREQ(vel_error_get(), "Error reading PNG data.");
}

// ---- TIFF ----

void write_tiff(const std::string& path, uint16_t extra_sample, const Bytes& rgba, int w, int h) {
  // Writes an uncompressed 8-bit RGBA image in one plane, and declares the fourth sample as
  // `extra_sample`: straight or premultiplied alpha.
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra_sample);
  for (int y = 0; y < h; ++y) {
    // Row y starts y * w * 4 bytes into `rgba`.
    ASSERT_EQ(TIFFWriteScanline(t, const_cast<uint8_t*>(&rgba[y * w * 4]), y, 0), 1);
  }
  TIFFClose(t);
}

TEST_F(ImageCodec, TiffAlphaIsBlendedOverWhiteOnce) {
  // Straight alpha in the file; libtiff premultiplies it on reading.
  const Bytes straight = {0,   0,   0,  0,   0,  0,  0,  128,  // transparent, half black
                          200, 100, 50, 128, 10, 20, 30, 255};
  // Pixel 0 is fully transparent, pixel 1 black at 128, pixel 2 (200, 100, 50) at 128, pixel 3
  // opaque.
  write_tiff(path("straight.tif"), EXTRASAMPLE_UNASSALPHA, straight, 2, 2);
  // The same pixels stored premultiplied.
  const Bytes associated = {0, 0, 0, 0, 0, 0, 0, 128, 100, 50, 25, 128, 10, 20, 30, 255};
  // The stored premultiplied form of the same pixels: 200, 100 and 50 at 128 become 100, 50 and
  // 25.
  write_tiff(path("associated.tif"), EXTRASAMPLE_ASSOCALPHA, associated, 2, 2);

  for (const char* name : {"straight.tif", "associated.tif"}) {
    int w = 0, h = 0;
    VelPixelBuf p = vel_tiff_decompress_from_file(path(name).c_str(), &w, &h);
    ASSERT_TRUE(p) << name << ": " << vel_error_get();
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // Both files must give the same words, so premultiplied data is not scaled by alpha a second
    // time. A fully transparent pixel becomes white with a zero top byte.
    EXPECT_EQ(p[0], 0x00FFFFFFu) << name;
    // Black at 128 over white: 255 * (255 - 128) / 255 = 127.
    EXPECT_EQ(p[1], rgb(127, 127, 127)) << name;
    // 200 * 128 / 255 + 127 = 227.4, and likewise 177 and 152, within 1 for rounding.
    EXPECT_TRUE(near_word(p[2], rgb(227, 177, 152), 1)) << name;
    EXPECT_EQ(p[3], rgb(10, 20, 30)) << name;
  }
}

// One way to lay out and compress an image in the file.
struct TiffLayout {
  const char* name;
  uint16_t compression;
  uint16_t planar;
  uint32_t rows_per_strip;  // 0: tiles of 16 x 16
};

// An RGB image of w x h whose pixel (x, y) is (x * 7, y * 11, x + y).
void write_rgb_tiff(const std::string& path, const TiffLayout& layout, int w, int h) {
  // Writes w x h RGB in the given compression and planar layout, as strips of `rows_per_strip`
  // rows, or as 16 x 16 tiles when that is 0.
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, layout.planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
  // Contiguous layout has one plane of 3 samples per pixel; separate layout has 3 planes of 1.
  const int planes = layout.planar == PLANARCONFIG_SEPARATE ? 3 : 1;
  const int per_pixel = 3 / planes;
  // Red is x * 7, green is y * 11 and blue is x + y; the uint8_t cast wraps any value past 255.
  auto sample = [](int x, int y, int s) {
    return uint8_t(s == 0 ? x * 7 : s == 1 ? y * 11 : x + y);
  };
  // Tiles along the right and bottom edges reach past the image; their extra pixels get values
  // from the same formula, which the reader must drop.
  if (layout.rows_per_strip == 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    Bytes tile(16 * 16 * per_pixel);
    for (int plane = 0; plane < planes; ++plane) {
      for (int ty = 0; ty < h; ty += 16) {
        for (int tx = 0; tx < w; tx += 16) {
          for (int i = 0; i < 16 * 16 * per_pixel; ++i) {
            // `p` is the pixel inside the tile in row order; contiguous samples take their channel
            // from i % 3 and separate planes from `plane`.
            int p = i / per_pixel, x = tx + p % 16, y = ty + p / 16;
            tile[i] = sample(x, y, planes == 1 ? i % 3 : plane);
          }
          ASSERT_GT(TIFFWriteTile(t, tile.data(), tx, ty, 0, uint16_t(plane)), 0);
        }
      }
    }
  } else {
    // With separate planes, every row of plane 0 is written, then plane 1, then plane 2.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.rows_per_strip);
    Bytes row(w * per_pixel);
    for (int plane = 0; plane < planes; ++plane) {
      for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w * per_pixel; ++i) {
          // i / per_pixel is the column: with 3 contiguous samples, bytes 0 to 2 are pixel 0.
          row[i] = sample(i / per_pixel, y, planes == 1 ? i % 3 : plane);
        }
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, uint16_t(plane)), 1);
      }
    }
  }
  TIFFClose(t);
}

// Strips and tiles are checked against the file before libtiff reads them
// (the files that claim more than they hold are further below); the layouts
// writers use all pass.
TEST_F(ImageCodec, TiffLayoutsPassTheDataChecks) {
  const TiffLayout layouts[] = {
      {"strips, last one short", COMPRESSION_NONE, PLANARCONFIG_CONTIG, 5},
      {"separate planes", COMPRESSION_NONE, PLANARCONFIG_SEPARATE, 5},
      {"deflate", COMPRESSION_ADOBE_DEFLATE, PLANARCONFIG_CONTIG, 4},
      {"deflate, separate planes", COMPRESSION_DEFLATE, PLANARCONFIG_SEPARATE, 7},
      {"LZW", COMPRESSION_LZW, PLANARCONFIG_CONTIG, 23},
      {"LZW tiles, separate planes", COMPRESSION_LZW, PLANARCONFIG_SEPARATE, 0},
      {"PackBits", COMPRESSION_PACKBITS, PLANARCONFIG_CONTIG, 6},
      {"PackBits tiles", COMPRESSION_PACKBITS, PLANARCONFIG_CONTIG, 0},
      {"tiles", COMPRESSION_NONE, PLANARCONFIG_CONTIG, 0},
      {"deflate tiles, separate planes", COMPRESSION_ADOBE_DEFLATE, PLANARCONFIG_SEPARATE, 0},
  };
  // 37 x 23 fills neither 16 x 16 tiles nor the strip heights evenly: with 5 rows per strip the
  // last strip holds 3 rows.
  const int w = 37, h = 23;
  for (const TiffLayout& layout : layouts) {
    std::string file = path("layout.tif");
    write_rgb_tiff(file, layout, w, h);
    int dw = 0, dh = 0;
    VelPixelBuf p = vel_tiff_decompress_from_file(file.c_str(), &dw, &dh);
    ASSERT_TRUE(p) << layout.name << ": " << vel_error_get();
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The checks must let every layout through, and the decoded words must equal the source
        // exactly, with a zero top byte.
        ASSERT_EQ(p[y * w + x], rgb(uint8_t(x * 7), uint8_t(y * 11), uint8_t(x + y)))
            << layout.name << " at " << x << "," << y;
      }
    }
  }
}

// JPEG-compressed and bilevel fax images pass the checks too; JPEG within
// its losses, fax exactly.
TEST_F(ImageCodec, TiffJpegAndFaxImagesDecode) {
  // 45 x 37 leaves partial strips and JPEG blocks.
  const int w = 45, h = 37;
  {
    TIFF* t = TIFFOpen(path("jpeg.tif").c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
    // The colour changes exactly at row 16, the strip boundary, so each strip is one flat colour
    // and the JPEG losses stay within 4.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    Bytes row(w * 3);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        row[x * 3] = uint8_t(y < 16 ? 200 : 40);
        row[x * 3 + 1] = 120;
        row[x * 3 + 2] = uint8_t(y < 16 ? 30 : 220);
      }
      ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    }
    TIFFClose(t);
    int dw = 0, dh = 0;
    VelPixelBuf p = vel_tiff_decompress_from_file(path("jpeg.tif").c_str(), &dw, &dh);
    ASSERT_TRUE(p) << vel_error_get();
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    for (int y = 0; y < h; ++y) {
      const uint32_t expected = y < 16 ? rgb(200, 120, 30) : rgb(40, 120, 220);
      for (int x = 0; x < w; ++x)
        ASSERT_TRUE(near_word(p[y * w + x], expected, 4)) << x << "," << y;
    }
  }
  for (uint16_t compression :
       {COMPRESSION_CCITTRLE, COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4}) {
    // A diagonal pattern of dashes plus one solid black row 20, so runs of many lengths appear in
    // each fax coding.
    auto black = [](int x, int y) { return (x / 3 + y / 2) % 4 == 0 || y == 20; };
    TIFF* t = TIFFOpen(path("fax.tif").c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    // With MINISWHITE a set bit means black.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 10);
    for (int y = 0; y < h; ++y) {
      Bytes row((w + 7) / 8);
      for (int x = 0; x < w; ++x) {
        // Bits are packed from the most significant bit, so x = 0 is 0x80.
        if (black(x, y)) row[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
      ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    }
    TIFFClose(t);
    int dw = 0, dh = 0;
    VelPixelBuf p = vel_tiff_decompress_from_file(path("fax.tif").c_str(), &dw, &dh);
    ASSERT_TRUE(p) << compression << ": " << vel_error_get();
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Black decodes to 0 and white to 0x00FFFFFF, both with a zero top byte.
        ASSERT_EQ(p[y * w + x], black(x, y) ? 0u : 0x00FFFFFFu)
            << compression << " at " << x << "," << y;
      }
    }
  }
}

// A blank page is what each compression shrinks most: it must still pass
// the checks of how far the compression can expand.
TEST_F(ImageCodec, BlankTiffsOfEveryCompressionDecode) {
  struct Case {
    uint16_t compression;
    bool bilevel;
  };
  const Case cases[] = {
      {COMPRESSION_LZW, false},      {COMPRESSION_PACKBITS, false}, {COMPRESSION_DEFLATE, false},
      {COMPRESSION_JPEG, false},     {COMPRESSION_CCITTRLE, true},  {COMPRESSION_CCITTFAX3, true},
      {COMPRESSION_CCITTFAX4, true},
  };
  // 2048 x 2048 in a single strip, so the whole page is one block of compressed data.
  const int w = 2048, h = 2048;
  for (const Case& c : cases) {
    const std::string file = path("blank.tif");
    TIFF* t = TIFFOpen(file.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.bilevel ? 1 : 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bilevel ? 1 : 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
    if (c.compression == COMPRESSION_DEFLATE) TIFFSetField(t, TIFFTAG_ZIPQUALITY, 9);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    // Blank means white: zero bits for MINISWHITE bilevel, 255 in every channel for RGB.
    Bytes row(c.bilevel ? w / 8 : w * 3, c.bilevel ? 0 : 255);
    for (int y = 0; y < h; ++y) ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    TIFFClose(t);
    int dw = 0, dh = 0;
    VelPixelBuf p = vel_tiff_decompress_from_file(file.c_str(), &dw, &dh);
    // EXPECT with continue, not ASSERT, so one failing compression does not hide the others.
    EXPECT_TRUE(p) << c.compression << ": " << vel_error_get();
    if (!p) continue;
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(p[i], 0x00FFFFFFu) << c.compression << " at " << i;
  }
}

TEST_F(ImageCodec, TiffFailures) {
  // Five bytes of text, not a TIFF header.
  ASSERT_TRUE(g_file_set_contents(path("not.tif").c_str(), "hello", 5, nullptr));
  for (const std::string& p : {path("missing.tif"), path("not.tif")}) {
    vel_error_clear();
    EXPECT_FALSE(vel_tiff_decompress_from_file(p.c_str(), nullptr, nullptr));
    EXPECT_EQ(
        std::string(vel_error_get()).rfind("File could not be opened or is not a TIFF file.", 0),
        0u)
        << vel_error_get();
  }
  // A FIFO is refused, not waited on, and named.
  ASSERT_EQ(mkfifo(path("fifo.tif").c_str(), 0600), 0);
  // Opening a FIFO for reading blocks until a writer appears, so the decoder must refuse it before
  // opening; otherwise this test would hang. The message names the path.
  EXPECT_FALSE(vel_tiff_decompress_from_file(path("fifo.tif").c_str(), nullptr, nullptr));
  EXPECT_NE(
      std::string(vel_error_get()).find("File \"" + path("fifo.tif") + "\" is not a regular file."),
      std::string::npos)
      << vel_error_get();
  // Compressions that can expand a few bytes almost without limit are not read.
  for (uint16_t compression : {COMPRESSION_ZSTD, COMPRESSION_LZMA}) {
    // Skips a compression that this libtiff build does not include, since the file could not be
    // written.
    if (!TIFFIsCODECConfigured(compression)) continue;
    // 20 x 10 in strips of 8 rows; the name is not used by write_rgb_tiff.
    write_rgb_tiff(path("packed.tif"), {"", compression, PLANARCONFIG_CONTIG, 8}, 20, 10);
    vel_error_clear();
    EXPECT_FALSE(vel_tiff_decompress_from_file(path("packed.tif").c_str(), nullptr, nullptr));
    EXPECT_STREQ(vel_error_get(), "Failed reading TIFF data.") << compression;
  }
}

// ---- Files that claim huge images ----

const std::string kFindings = VEL_TEST_DATA_DIR "/findings/";

// Reads one "Field:   value kB" line of /proc/self/status and returns its value in kB, or -1 if
// the field is not there.
long status_kb(const char* field) {
  std::istringstream status(vel_test::read_all("/proc/self/status"));
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line)) {
    // The field must be followed by a colon, so a name that is only a prefix of a longer field
    // does not match.
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') {
      // std::stol skips the spaces after the colon and stops at " kB".
      return std::stol(line.substr(n + 1));
    }
  }
  return -1;
}

// AddressSanitizer's shadow memory and quarantine come on top of what a
// decoder holds; still far below the gigabyte a bad file used to cost.
constexpr long kSanitizerSlackMb = vel_test::kAddressSanitizer ? 192 : 0;

// What the child reports. `ok` tells whether a buffer came back; width and height are as the
// decoder set them; `error` is vel_error_get's text, or the child's exit status when it failed.
struct DecodeCost {
  bool ok = false;
  int width = 0;
  int height = 0;
  long peak_mb = -1;  // resident memory the decoding added at its peak
  std::string error;
};

// Decodes in a forked child, so that the peak of resident memory belongs to
// this decoding alone and a runaway cannot take the test program with it.
// JPEG files decode at 1/jpeg_scale.
DecodeCost decode_in_child(const std::string& path, int jpeg_scale = 1) {
  // Returns a default DecodeCost, with peak_mb -1, if the pipe cannot be made; the callers'
  // EXPECT_GE on the peak then fails.
  int fds[2];
  if (pipe(fds) != 0) return {};
  const int status = vel_test::run_in_child([&] {
    // The child only writes; it closes its copy of the read end.
    close(fds[0]);
    std::string bytes = vel_test::read_all(path);
    // Writing 5 resets the peak to what is resident now.
    vel_test::write_all("/proc/self/clear_refs", "5");
    // The file is read before the peak is reset, so its bytes count in `before` and not in the
    // decode's cost.
    const long before = status_kb("VmHWM");
    DecodeCost cost;
    VelPixelBuf pixels;
    if (g_str_has_suffix(path.c_str(), ".jpg")) {
      pixels = vel_jpeg_decompress_scaled_from_memory(bytes.data(), bytes.size(), jpeg_scale,
                                                      &cost.width, &cost.height);
    } else if (g_str_has_suffix(path.c_str(), ".png")) {
      pixels = vel_png_decompress_from_memory(bytes.data(), bytes.size(), 0, &cost.width,
                                              &cost.height, nullptr);
    } else {
      pixels = vel_tiff_decompress_from_file(path.c_str(), &cost.width, &cost.height);
    }
    // `pixels` is still alive here, so the peak includes the decoded buffer as well as the
    // decoder's working memory.
    const long peak = status_kb("VmHWM");
    // The fields go in order ok, width, height, peak MB, error. The error comes last because it
    // may hold spaces and newlines. The kB difference is divided down to whole MB.
    std::string line = std::to_string(pixels != nullptr) + " " + std::to_string(cost.width) + " " +
                       std::to_string(cost.height) + " " +
                       std::to_string(before < 0 || peak < 0 ? -1 : (peak - before) / 1024) + " " +
                       vel_error_get();
    // Exit status 1 reports a short write on the pipe.
    return write(fds[1], line.data(), line.size()) == ssize_t(line.size()) ? 0 : 1;
  });
  // The parent must close its write end, or read would never see end of file while that descriptor
  // stays open.
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  close(fds[0]);
  DecodeCost cost;
  // A nonzero status, such as from a child that crashed or was killed, becomes the error text so
  // the test shows it.
  if (status != 0) {
    cost.error = "child ended with status " + std::to_string(status);
    return cost;
  }
  // Parses the child's line: the numbers first, then the rest as the error.
  std::istringstream in(out);
  in >> cost.ok >> cost.width >> cost.height >> cost.peak_mb;
  // Skips the single space before the error text.
  in.get();
  // No NUL appears in the text, so getline with '\0' takes everything to the end, newlines
  // included.
  std::getline(in, cost.error, '\0');
  return cost;
}

TEST(ImageCodecMemory, TinyFilesClaimingHugeImagesCostOnlyWhatTheirDataHolds) {
  struct Case {
    const char* file;
    bool ok;
    const char* error;
    long max_mb;
  };
  // Each file is small and claims 16384 x 16384, and max_mb caps the resident memory its decode
  // may add.
  const Case cases[] = {
      {"png_16k.png", false, "Error reading PNG data.", 32},
      // The passes of an interlaced image are kept only as far as they arrive.
      {"png_16k_interlaced_zeros.png", false, "Error reading PNG data.", 128},
      {"rgba_deflate_16k.tif", false, "Failed reading TIFF data.", 32},
      {"rgb16sep_16k.tif", false, "Failed reading TIFF data.", 32},
      {"prog444_16k.jpg", false,
       "Failed decompressing JPEG image.\n\nImage too large: decoding this progressive JPEG "
       "image needs 1536 MB, more than the limit of 256 MB.",
       32},
      // A JPEG that ends early still decodes, so it fills the whole buffer
      // (1 GiB), but the decoder's own buffers stay small beside it.
      {"base_16k.jpg", true, "", 1024 + 32},
  };
  for (const Case& c : cases) {
    // The files come from the test data folder, and their name's suffix picks the decoder in the
    // child.
    DecodeCost cost = decode_in_child(kFindings + c.file);
    EXPECT_EQ(cost.ok, c.ok) << c.file;
    EXPECT_EQ(cost.error, c.error) << c.file;
    // A negative peak means the measurement itself failed, for example in a failed child.
    EXPECT_GE(cost.peak_mb, 0) << c.file;
    EXPECT_LE(cost.peak_mb, c.max_mb + kSanitizerSlackMb) << c.file;
    if (c.ok) {
      // base_16k.jpg decodes in full, so its whole 16384 x 16384 x 4 = 1024 MiB buffer counts
      // toward the peak.
      EXPECT_EQ(cost.width, 16384) << c.file;
      EXPECT_EQ(cost.height, 16384) << c.file;
    }
  }
  // At 1/8 the same refusal, and a buffer of an eighth of each side.
  const Case scaled[] = {
      {"prog444_16k.jpg", false,
       "Failed decompressing JPEG image.\n\nImage too large: decoding this progressive JPEG "
       "image needs 1536 MB, more than the limit of 256 MB.",
       32},
      {"base_16k.jpg", true, "", 16 + 32},
  };
  // At 1/8 the buffer is 2048 x 2048 x 4 = 16 MiB, which gives the 16 + 32 bound.
  for (const Case& c : scaled) {
    DecodeCost cost = decode_in_child(kFindings + c.file, 8);
    EXPECT_EQ(cost.ok, c.ok) << c.file << " at 1/8";
    EXPECT_EQ(cost.error, c.error) << c.file << " at 1/8";
    EXPECT_GE(cost.peak_mb, 0) << c.file << " at 1/8";
    EXPECT_LE(cost.peak_mb, c.max_mb + kSanitizerSlackMb) << c.file << " at 1/8";
    if (c.ok) {
      EXPECT_EQ(cost.width, 2048) << c.file;
      EXPECT_EQ(cost.height, 2048) << c.file;
    }
  }
}

// A 16384 x 16384 image in one strip of a few bytes: libtiff would allocate
// and clear the whole decoded strip, and the image, before the data runs out.
TEST(ImageCodecMemory, TinyTiffStripsClaimingHugeImagesAreRefusedFirst) {
  struct Case {
    const char* name;
    uint16_t compression;
    uint16_t photometric;
    Bytes data;
  };
  // A whole JPEG stream whose data ends after the first blocks.
  Bytes jpeg = make_jpeg(16, 16, 3, JCS_RGB, solid_samples(16, 16, {90, 30, 200}));
  // A real JPEG stream whose header claims 16384 x 16384, so it ends after its first blocks; it is
  // used as the JPEG-compressed strip.
  claim_size(jpeg, 16384, 16384);
  const Case cases[] = {
      // Clear code, then a run of codes each one longer than the last.
      {"LZW",
       COMPRESSION_LZW,
       PHOTOMETRIC_RGB,
       {0x80, 0x00, 0x20, 0x0C, 0x06, 0x81, 0xC0, 0x60, 0x38}},
      {"PackBits", COMPRESSION_PACKBITS, PHOTOMETRIC_RGB, {0x81, 0x00, 0x81, 0x00, 0x81, 0x00}},
      {"JPEG", COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, jpeg},
      {"fax", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"deflate", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, {0x78, 0x9C, 0x03, 0x00}},
  };
  // A plain TEST has no fixture folder, so it makes its own temporary folder.
  vel_test::TempFolder dir;
  for (const Case& c : cases) {
    const std::string file = dir.file("huge.tif");
    TIFF* t = TIFFOpen(file.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 16384);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 16384);
    const bool bilevel = c.photometric == PHOTOMETRIC_MINISWHITE;
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, bilevel ? 1 : 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
    // All 16384 rows in one strip: decoded, an RGB strip would be 16384 x 16384 x 3 = 768 MiB, and
    // a bilevel one 32 MiB.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16384);
    // The raw strip is stored exactly as given, without libtiff compressing it, so the file holds
    // only these few bytes of data.
    ASSERT_EQ(TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(c.data.data()), c.data.size()),
              tmsize_t(c.data.size()))
        << c.name;
    TIFFClose(t);
    DecodeCost cost = decode_in_child(file);
    EXPECT_FALSE(cost.ok) << c.name;
    EXPECT_EQ(cost.error, "Failed reading TIFF data.") << c.name;
    EXPECT_GE(cost.peak_mb, 0) << c.name;
    // 16 MB is well below either decoded strip, so the refusal must come before the strip is
    // allocated.
    EXPECT_LE(cost.peak_mb, 16 + kSanitizerSlackMb) << c.name;
  }
}

// Repeating a scan costs a pass over the image each time, without end: the
// passes a small file can ask for are capped by the size of its image.
TEST(ImageCodecMemory, ProgressiveJpegScansAreCapped) {
  // 16 x 16 and 4:2:0; the last scan of its progressive script is repeated below.
  Bytes base = make_progressive_jpeg(16, 16, true, {10, 200, 30});
  // The last scan runs from its start-of-scan marker to the end of the image.
  size_t last = 0;
  // Keeps the position of the last start-of-scan marker, 0xFF 0xDA.
  for (size_t i = 0; i + 1 < base.size(); ++i) {
    if (base[i] == 0xFF && base[i + 1] == 0xDA) last = i;
  }
  ASSERT_GT(last, 0u);
  // The file must end with the two-byte end-of-image marker, which the code below removes and puts
  // back.
  ASSERT_EQ(base[base.size() - 1], 0xD9);
  // The last scan: from its marker up to, but not including, the end-of-image marker.
  const Bytes scan(base.begin() + last, base.end() - 2);
  // Builds a file that repeats the last scan `times` more times before the end marker; sizes other
  // than 16 are then patched into its header.
  auto repeated = [&](int times, int width, int height) {
    Bytes jpeg(base.begin(), base.end() - 2);
    for (int i = 0; i < times; ++i) jpeg.insert(jpeg.end(), scan.begin(), scan.end());
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    if (width != 16) claim_size(jpeg, width, height);
    return jpeg;
  };
  struct Case {
    int repeats;
    int width;
    int height;
    const char* error;  // "" when it decodes
  };
  const Case cases[] = {
      // Refinements of a flat image change nothing, however often they come.
      {50, 16, 16, ""},
      {1000, 16, 16,
       "Failed decompressing JPEG image.\n\nImage too complex: this progressive JPEG image "
       "repeats its scans too often (99 scans)."},
      // 24 megapixels whose data ends early: each scan walks 375,000 blocks.
      {40, 6000, 4000, ""},
      {3000, 6000, 4000,
       "Failed decompressing JPEG image.\n\nImage too complex: this progressive JPEG image "
       "repeats its scans too often (92 scans)."},
  };
  for (const Case& c : cases) {
    Bytes jpeg = repeated(c.repeats, c.width, c.height);
    vel_error_clear();
    int w = 0, h = 0;
    VelPixelBuf p = vel_jpeg_decompress_from_memory(jpeg.data(), jpeg.size(), &w, &h);
    EXPECT_EQ(p != nullptr, *c.error == '\0') << c.repeats << " at " << c.width;
    EXPECT_STREQ(vel_error_get(), c.error) << c.repeats << " at " << c.width;
    // Only the real 16 x 16 images are compared by colour; the patched ones have most of their
    // data missing.
    if (p && c.width == 16) {
      for (int i = 0; i < w * h; ++i) ASSERT_TRUE(near_word(p[i], rgb(10, 200, 30), 3)) << i;
    }
  }
}

// ---- SVG ----

TEST_F(ImageCodec, SvgParsing) {
  // A 40 x 30 SVG filled red.
  const char svg[] =
      "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
      "<rect width='40' height='30' fill='red'/></svg>";
  // The size excludes the string's terminating NUL.
  RsvgHandle* handle = vel_svg_parse_from_memory(svg, sizeof svg - 1, false);
  ASSERT_NE(handle, nullptr) << vel_error_get();
  gdouble w = 0, h = 0;
  // The intrinsic size comes from the width and height attributes, in pixels.
  EXPECT_TRUE(rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  g_object_unref(handle);

  const char broken[] = "<svg xmlns='http://www.w3.org/2000/svg'><rect></svg>";
  // The rect is never closed, so parsing fails; the message starts with a fixed prefix, followed
  // by the GError's text.
  EXPECT_EQ(vel_svg_parse_from_memory(broken, sizeof broken - 1, true), nullptr);
  EXPECT_EQ(std::string(vel_error_get()).rfind("Could not finish parsing SVG data.\n\nGError ", 0),
            0u)
      << vel_error_get();
}

// Text in UTF-16 with its byte-order mark.
std::string utf16(const std::string& ascii, bool little_endian) {
  // The byte-order mark comes first: FF FE for little-endian, FE FF for big-endian.
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    // Each ASCII character becomes two bytes, with the zero byte second for little-endian and
    // first for big-endian.
    out += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return out;
}

std::string gzip(const std::string& bytes) {
  // Compresses `bytes` into gzip format at the default level, -1.
  GConverter* compressor = G_CONVERTER(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1));
  // The output buffer is the input size plus 1024, room for the header, trailer and any growth of
  // the short inputs used here.
  std::string out(bytes.size() + 1024, '\0');
  gsize read = 0, written = 0;
  // A single call with INPUT_AT_END compresses all the input and ends the gzip stream.
  g_converter_convert(compressor, bytes.data(), bytes.size(), out.data(), out.size(),
                      G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
  g_object_unref(compressor);
  // Keeps only the bytes the converter wrote.
  out.resize(written);
  return out;
}

// librsvg with libxml2 leaks memory for every entity an SVG declares, on
// every parse; a document type with an internal subset is refused.
TEST_F(ImageCodec, SvgWithInternalDocumentTypeSubsetIsRefused) {
  // A 10 x 10 SVG root that parses by itself.
  const std::string body = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
  // An internal subset, in square brackets, that declares an entity.
  const std::string entity = "<!DOCTYPE svg [<!ENTITY w '10'>]>";
  // A comment of over 20,000 bytes, so the document type comes after the first piece the stream
  // hands over.
  const std::string long_comment = "<!-- " + std::string(20000, 'c') + " -->";
  struct Case {
    const char* name;
    std::string bytes;
    bool refused;
  };
  // The document type must be found after a declaration, instruction or comment, in either UTF-16
  // byte order and inside gzip. A quoted external id, a declaration inside a comment, and brackets
  // in the content must not be taken for one.
  const Case cases[] = {
      {"found by fuzzing", vel_test::read_all(kFindings + "svg-entity.svg"), true},
      {"after declaration, instruction and comment",
       "<?xml version='1.0'?>\n<?xml-stylesheet href='a.css'?><!-- x -->" + entity + body, true},
      {"after a comment longer than a piece of the stream", long_comment + entity + body, true},
      {"UTF-16 little-endian", utf16("<?xml version='1.0'?>" + entity + body, true), true},
      {"UTF-16 big-endian", utf16(entity + body, false), true},
      {"gzip-compressed", gzip(long_comment + entity + body), true},
      {"external document type only",
       "<?xml version='1.0'?><!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
       "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd?[x]\">" +
           body,
       false},
      {"declaration quoted in a comment", "<!-- <!DOCTYPE svg [ -->" + body, false},
      {"brackets inside the root", body.substr(0, body.size() - 2) + "><text>[]</text></svg>",
       false},
      {"UTF-16 without a document type", utf16(body, true), false},
      {"gzip-compressed without a document type", gzip(long_comment + body), false},
  };
  for (const Case& c : cases) {
    // Through a file, so that the stream hands the data over in pieces.
    std::string file = path("image.svg");
    // The bytes go through a file so that the stream hands them over in pieces, as it would for a
    // real image.
    vel_test::write_all(file, c.bytes);
    FILE* f = fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::unique_ptr<VelInputStream> stream = vel_input_stream_new_for_file(f);
    vel_error_clear();
    // The handle is null when refused; otherwise the caller owns it and releases it with
    // g_object_unref below.
    RsvgHandle* handle = vel_svg_parse(stream.get(), false);
    fclose(f);
    if (c.refused) {
      EXPECT_EQ(handle, nullptr) << c.name;
      EXPECT_STREQ(vel_error_get(), "Unsupported SVG image.") << c.name;
    } else {
      EXPECT_NE(handle, nullptr) << c.name << ": " << vel_error_get();
    }
    if (handle != nullptr) g_object_unref(handle);
  }
}

}  // namespace
