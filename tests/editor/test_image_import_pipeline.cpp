// The image import without its window: reading JPEG, PNG and TIFF files with
// every refusal, and the recomputation step by step and as a whole.
#include "editor/image_import_pipeline.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/image_codec.h"
#include "core/raii.h"
#include "tests/editor/image_import_test_support.h"
#include "tests/test_support.h"

namespace {

// Collects every text the pipeline reports. report() returns a callback that appends to texts and
// captures this Reports, so the Reports must outlive each recompute that is given it. The tests
// end by checking that nothing was reported.
struct Reports {
  std::vector<std::string> texts;
  ImageImportReport report() {
    return [this](const char* text) { texts.emplace_back(text); };
  }
};

// Builds a source from packed pixels with no file bytes behind it, so its initial settings do not
// choose make_no_changes. memcpy copies pixels.size() * 4 bytes into a width x height buffer, so
// the vector must hold no more than width * height entries.
ImageImportSource source_of(int width, int height, std::vector<uint32_t> pixels) {
  ImageImportSource source;
  source.pixels = vel_pixelbuf_try_alloc(width, height);
  std::memcpy(source.pixels.get(), pixels.data(), pixels.size() * 4);
  source.width = width;
  source.height = height;
  return source;
}

// Worked cases. 3000 x 2000 at 50 gives 1500 x 1000 directly. 6000 x 4000 at 1 would be 60 x 40,
// so the height is raised to 100 and the width follows as 6000 * 100 / 4000 = 150. For 400 x 150
// at 10, the width is 400 * 100 / 150 = 266.7, which rounds to 267.
TEST(ImageImportSteps, TargetSizesKeepTheAspectAndAtLeast100Pixels) {
  struct Case {
    int w, h, scale, tw, th;
  } cases[] = {
      {3000, 2000, 50, 1500, 1000},
      {400, 150, 10, 267, 100},  // the short side held at 100
      {150, 400, 10, 100, 267},  // W x s + 50 below 10000: width 100
      {6000, 4000, 50, 3000, 2000},
      {6000, 4000, 1, 150, 100},
      {100, 100, 100, 100, 100},
      {1000, 100, 1, 1000, 100},            // both rules: width from the held height
      {16777216, 16, 100, 104857600, 100},  // 100 x W passes 32 bits
  };
  for (const Case& c : cases) {
    // Both outputs start at 0 so that a call that writes nothing fails the checks instead of
    // passing on leftover stack values.
    int32_t tw = 0;
    int32_t th = 0;
    image_import_target_size(c.w, c.h, c.scale, &tw, &th);
    EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h << " at " << c.scale;
    EXPECT_EQ(th, c.th) << c.w << "x" << c.h << " at " << c.scale;
  }
}

// Each output pixel comes from one 2 x 2 block. Every channel has its low bit masked off and is
// shifted right before the adds, so no sum can carry into the next channel. White shows the loss:
// 0xFF becomes 0x7F, two of those add to 0xFE, and averaging two 0xFE values gives 0xFE again.
TEST(ImageImportSteps, HalvingMeansMaskedBlocksBitForBit) {
  struct Case {
    uint32_t a, b, c, e, expected;
  } cases[] = {
      {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFEFEFE},  // white loses its lowest bits
      {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x3F3F3F},  // no carry between channels
      {0x010203, 0x010203, 0x010203, 0x010203, 0x000202},
      {0x808080, 0x818181, 0x7F7F7F, 0x808080, 0x7F7F7F},
      {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF, 0x7F007F},
  };
  for (const Case& c : cases) {
    // A 3 x 3 image: the odd last column and row are dropped.
    const uint32_t image[9] = {c.a, c.b, 0x123456, c.c, c.e, 0x123456, 0, 0, 0};
    // Preset to a value that the halving must overwrite, so an unwritten output cannot pass.
    uint32_t out = 0xDEADBEEF;
    image_import_halve(image, 3, 3, &out);
    EXPECT_EQ(out, c.expected) << std::hex << c.a << " " << c.b << " " << c.c << " " << c.e;
  }
  // A 4 x 2 image halves to two pixels. The left block is all zero and gives 0. The right block is
  // all 0x0000FE and gives (0xFE >> 1) * 2 = 0xFE, because a value with its low bit already clear
  // loses nothing.
  const uint32_t wide[8] = {0, 0, 0x0000FE, 0x0000FE, 0, 0, 0x0000FE, 0x0000FE};
  uint32_t halves[2] = {};
  image_import_halve(wide, 4, 2, halves);
  EXPECT_EQ(halves[0], 0u);
  EXPECT_EQ(halves[1], 0xFEu);
}

// Source coordinates are the destination index times 2/3 with no half-pixel shift, and reads past
// the last column or row take that edge. Worked centre pixel: at u = 2/3 the top row is 0xAAAAAA
// and the bottom row is 0x5500AA. At v = 2/3, red is 170/3 + 85 * 2/3 = 113.3 = 0x71, and green is
// 170/3 = 56.7, kept as 0x38.
TEST(ImageImportSteps, BilinearHasNoHalfPixelOffsetAndClampsEdges) {
  // Black and white columns over a red and a blue row.
  const uint32_t image[4] = {0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF};
  uint32_t out[9] = {};
  image_import_resample(image, 2, 2, out, 3, 3);
  const uint32_t expected[9] = {
      0x000000, 0xAAAAAA, 0xFFFFFF,  // row 0 exactly: u = 0, 2/3, 4/3 (column 2 past the edge)
      0xAA0000, 0x7138AA, 0x5555FF,  // v = 2/3
      0xFF0000, 0x5500AA, 0x0000FF,  // v = 4/3: the last row repeated
  };
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], expected[i]) << "pixel " << i;
}

// Only sampled entries are checked. Balance 0 gives the identity. A positive balance lifts the low
// end (+20 takes 64 to 103) and keeps 255 at 255. A negative one presses values down (-20 takes
// 127 to 83 and 255 to 254). At ±100 the tables saturate early: +100 already reaches 255 at 64.
TEST(ImageImportSteps, BalanceTables) {
  struct Case {
    int balance;
    std::vector<std::pair<int, int>> entries;  // value, table entry
  } cases[] = {
      {0, {{0, 0}, {127, 127}, {255, 255}}},
      {20, {{0, 1}, {1, 3}, {64, 103}, {127, 172}, {200, 235}, {255, 255}}},
      {-20, {{0, 0}, {64, 32}, {127, 83}, {200, 163}, {254, 252}, {255, 254}}},
      {100, {{0, 7}, {1, 31}, {64, 255}}},
      {-100, {{127, 0}, {200, 8}, {254, 206}, {255, 230}}},
  };
  for (const Case& c : cases) {
    uint8_t table[256];
    image_import_balance_table(c.balance, table);
    for (auto [value, entry] : c.entries) {
      EXPECT_EQ(table[value], entry) << "balance " << c.balance << " value " << value;
    }
  }
}

// Brightness moves values toward an end: 0.5 takes 0 to 127, and -0.5 takes 255 to 127. Contrast
// darkens values below the middle and lightens those above it: at 0.5, 64 falls to 32 and 200
// rises to 231. In the mixed case, brightness 0.2 first lifts 0 toward 51, and contrast then pulls
// it down to 46.
TEST(ImageImportSteps, ToneTables) {
  struct Case {
    double brightness, contrast;
    std::vector<std::pair<int, int>> entries;
  } cases[] = {
      {0, 0, {{0, 0}, {128, 128}, {255, 255}}},
      {0.5, 0, {{0, 127}, {64, 159}, {255, 255}}},
      {-0.5, 0, {{0, 0}, {128, 64}, {255, 127}}},
      {0, 0.5, {{64, 32}, {127, 126}, {200, 231}}},   // exponent 2
      {0, -0.5, {{1, 11}, {64, 90}, {200, 171}}},     // exponent 0.5
      {0, 1, {{64, 0}, {127, 2}, {128, 252}}},        // 0.999 keeps a finite exponent
      {0.2, 0.1, {{0, 46}, {127, 155}, {255, 255}}},  // brightness before contrast
  };
  for (const Case& c : cases) {
    uint8_t table[256];
    image_import_tone_table(c.brightness, c.contrast, table);
    for (auto [value, entry] : c.entries) {
      EXPECT_EQ(table[value], entry)
          << "brightness " << c.brightness << " contrast " << c.contrast << " value " << value;
    }
  }
}

// A 45 degree turn of a 100 x 100 red square leaves the four corners outside the turned image, so
// they read white. The centre stays red. Only the low 24 bits are compared, so the top byte may
// hold anything.
TEST(ImageImportSteps, RotationLeavesWhiteCornersAndCropBeyondTheImageIsWhite) {
  const int side = 100;
  std::vector<uint32_t> red(side * side, 0xFF0000);
  std::vector<uint32_t> turned(side * side, 0);
  ASSERT_TRUE(image_import_rotate_and_crop(red.data(), side, side, M_PI / 4, 0, 0, side, side,
                                           turned.data()));
  for (int corner : {0, side - 1, side * (side - 1), side * side - 1}) {
    EXPECT_EQ(turned[corner] & 0xFFFFFF, 0xFFFFFFu) << "corner " << corner;
  }
  EXPECT_EQ(turned[side * side / 2 + side / 2] & 0xFFFFFF, 0xFF0000u);

  // An angle of a full turn shows the image where it was.
  std::vector<uint32_t> gradient = vel_test::gradient_pixels(side, side);
  ASSERT_TRUE(image_import_rotate_and_crop(gradient.data(), side, side, 2 * M_PI, 10, 20, 50, 50,
                                           turned.data()));
  // After a full turn, output (0, 0) is source row 20, column 10: crop_x picks the column and
  // crop_y the row.
  EXPECT_EQ(turned[0] & 0xFFFFFF, gradient[20 * side + 10]);

  std::vector<uint32_t> cropped(120 * 120, 0);
  // A crop starting at (-10, -5) and 120 wide places source (0, 0) at output row 5, column 10, and
  // the last source pixel at row 104, column 109. Every output pixel outside the source, including
  // one step past either edge, is white 0xFFFFFF.
  image_import_crop(gradient.data(), side, side, -10, -5, 120, 120, cropped.data());
  EXPECT_EQ(cropped[0], 0xFFFFFFu);
  EXPECT_EQ(cropped[5 * 120 + 10], gradient[0]);
  EXPECT_EQ(cropped[104 * 120 + 109], gradient[side * side - 1]);
  EXPECT_EQ(cropped[105 * 120 + 109], 0xFFFFFFu);
  EXPECT_EQ(cropped[104 * 120 + 110], 0xFFFFFFu);
}

// Over the pixel limit the text names the limit: it used to blame memory.
TEST(ImageImportSteps, WorkingBufferRefusalNamesTheSizeAndTheLimit) {
  // 16385 x 16385 = 268468225 pixels, which is just over 16384^2 = 268435456. 20000000 x 1 breaks
  // the side limit of 16777216 instead. 46341 x 2 is accepted because it is within both limits,
  // and 16384 x 16384 sits exactly on the pixel limit, which is still allowed.
  for (auto [w, h] : {std::pair{70000, 70000}, std::pair{16385, 16385}, std::pair{20000000, 1}}) {
    // Cleared so that the text compared is the one this refusal set.
    vel_error_clear();
    EXPECT_FALSE(image_import_alloc_working_buffer(w, h));
    EXPECT_EQ(vel_error_get(), "An image of " + std::to_string(w) + " x " + std::to_string(h) +
                                   " pixels cannot be worked on: images are limited to 268435456 "
                                   "pixels and 16777216 pixels a side.");
  }
  EXPECT_TRUE(image_import_alloc_working_buffer(46341, 2));
  EXPECT_TRUE(image_import_alloc_working_buffer(16384, 16384));
}

TEST(ImageImportSteps, Labels) {
  struct Case {
    int w, h;
    size_t length;
    const char *size, *weight, *a4, *a3;
  } cases[] = {
      {2480, 3508, 1048576, "2480 x 3508 pixels", "1.0 MB", "300 dpi / 424 dpi",
       "212 dpi / 300 dpi"},
      {100, 100, 2048, "100 x 100 pixels", "2.0 KB", "12 dpi / 12 dpi", "9 dpi / 9 dpi"},
  };
  for (const Case& c : cases) {
    ImageImportLabels labels = image_import_labels(c.w, c.h, c.length);
    EXPECT_EQ(labels.size, c.size);
    EXPECT_EQ(labels.weight, c.weight);
    EXPECT_EQ(labels.a4, c.a4);
    EXPECT_EQ(labels.a3, c.a3);
  }
}

class ImageImportRecompute : public vel_test::TempFolderTest {};

// A JPEG keeps its file bytes, so its initial settings choose make_no_changes with a crop of the
// whole image. In that mode the result points at the source's own bytes and pixels instead of
// copies. Turning the mode off re-encodes into new buffers, and no text is reported in either
// case.
TEST_F(ImageImportRecompute, MakeNoChangesKeepsTheFileBytesAndUncheckedReencodes) {
  ASSERT_TRUE(vel_test::write_gradient_jpeg(path("a.jpg"), 300, 200));
  ImageImportSource source;
  ASSERT_TRUE(image_import_read_source(path("a.jpg"), source)) << vel_error_get();
  ASSERT_TRUE(source.file_bytes);
  ImageImportSettings settings = image_import_initial_settings(source);
  EXPECT_TRUE(settings.make_no_changes);
  EXPECT_EQ(settings.crop_width, 300);
  EXPECT_EQ(settings.crop_height, 200);

  Reports reports;
  ImageImportResult result;
  image_import_recompute(source, settings, result, reports.report());
  EXPECT_EQ(result.bytes, source.file_bytes.get());
  EXPECT_EQ(result.length, source.file_length);
  EXPECT_EQ(result.pixels, source.pixels.get());
  EXPECT_EQ(result.width, 300);

  settings.make_no_changes = false;
  image_import_recompute(source, settings, result, reports.report());
  ASSERT_NE(result.bytes, nullptr);
  EXPECT_NE(result.bytes, source.file_bytes.get());
  EXPECT_NE(result.pixels, source.pixels.get());
  EXPECT_EQ(result.width, 300);
  EXPECT_EQ(result.height, 200);
  int w = 0;
  int h = 0;
  // Decoding the new bytes must give result.pixels exactly, so the pixels in the result are those
  // that the JPEG holds, not those sent to the encoder.
  VelPixelBuf again = vel_jpeg_decompress_from_memory(result.bytes, result.length, &w, &h);
  ASSERT_TRUE(again);
  EXPECT_EQ(std::memcmp(again.get(), result.pixels, size_t(w) * h * 4), 0);
  // Quality 90 of the same pixels, as the encoder makes them.
  size_t length = 0;
  VelGPtr<uint8_t> expected =
      vel_jpeg_compress_to_memory(source.pixels.get(), 300, 200, 90, &length);
  ASSERT_EQ(result.length, length);
  EXPECT_EQ(std::memcmp(result.bytes, expected.get(), length), 0);
  EXPECT_TRUE(reports.texts.empty());
}

// Trace of the whole chain. The crop gives 300 x 240. At 40 that is 120 x 96, so the height is
// held at 100 and the width is 300 * 100 / 240 = 125. One halving reaches 150 x 120, and bilinear
// resampling goes on to 125 x 100. Red goes through the balance-20 table, green and blue through
// the identity, then every channel goes through the tone table. Contrast 50 becomes 0.5, and
// quality 250 is encoded as 100.
TEST_F(ImageImportRecompute, PipelineFromCropToTablesFeedsTheEncoder) {
  ImageImportSource source = source_of(400, 300, vel_test::gradient_pixels(400, 300));
  ImageImportSettings settings = image_import_initial_settings(source);
  EXPECT_FALSE(settings.make_no_changes);
  settings.crop_x = 50;
  settings.crop_y = 30;
  settings.crop_width = 300;
  settings.crop_height = 240;
  settings.scale = 40;  // 125 x 100 (the short side held): one halving, then bilinear
  settings.red = 20;
  settings.contrast = 50;
  settings.quality = 250;  // past the end of the scale: clamped

  std::vector<uint32_t> cropped(300 * 240);
  image_import_crop(source.pixels.get(), 400, 300, 50, 30, 300, 240, cropped.data());
  std::vector<uint32_t> halved(150 * 120);
  image_import_halve(cropped.data(), 300, 240, halved.data());
  std::vector<uint32_t> expected(125 * 100);
  image_import_resample(halved.data(), 150, 120, expected.data(), 125, 100);
  uint8_t red[256], identity[256], tone[256];
  image_import_balance_table(20, red);
  image_import_balance_table(0, identity);
  image_import_tone_table(0, 0.5, tone);
  // The expected pixels are rebuilt from r, g and b alone, so their top byte is zero.
  for (uint32_t& p : expected) {
    const uint32_t r = tone[red[p >> 16 & 0xFF]];
    const uint32_t g = tone[identity[p >> 8 & 0xFF]];
    const uint32_t b = tone[identity[p & 0xFF]];
    p = r << 16 | g << 8 | b;
  }

  Reports reports;
  ImageImportResult result;
  ImageImportPixels before;
  // before receives the pixels exactly as they are handed to the encoder, after the tables.
  image_import_recompute(source, settings, result, reports.report(), &before);
  EXPECT_TRUE(reports.texts.empty());
  ASSERT_EQ(before.width, 125);
  ASSERT_EQ(before.height, 100);
  EXPECT_EQ(std::memcmp(before.pixels.get(), expected.data(), expected.size() * 4), 0);
  EXPECT_EQ(result.width, 125);
  EXPECT_EQ(result.height, 100);
  size_t length = 0;
  VelGPtr<uint8_t> bytes = vel_jpeg_compress_to_memory(expected.data(), 125, 100, 100, &length);
  ASSERT_EQ(result.length, length);
  EXPECT_EQ(std::memcmp(result.bytes, bytes.get(), length), 0);
}

// 300 x 200 at 50 is exactly one halving to 150 x 100, so the pixels must equal the halved source
// bit for bit, with no resampling applied.
TEST_F(ImageImportRecompute, ScaleHalvesWithoutResampling) {
  ImageImportSource source = source_of(300, 200, vel_test::gradient_pixels(300, 200));
  ImageImportSettings settings = image_import_initial_settings(source);
  settings.scale = 50;
  Reports reports;
  ImageImportResult result;
  ImageImportPixels before;
  image_import_recompute(source, settings, result, reports.report(), &before);
  ASSERT_EQ(before.width, 150);
  ASSERT_EQ(before.height, 100);
  std::vector<uint32_t> halved(150 * 100);
  image_import_halve(source.pixels.get(), 300, 200, halved.data());
  EXPECT_EQ(std::memcmp(before.pixels.get(), halved.data(), halved.size() * 4), 0);
  EXPECT_EQ(result.width, 150);
}

// Abort at any step keeps the result shown before, whole; the same settings
// without Abort give the new one, bit for bit what an unwatched run gives.
TEST_F(ImageImportRecompute, AbortAtAnyStepKeepsThePreviousResult) {
  ASSERT_TRUE(vel_test::write_gradient_png(path("a.png"), 2400, 1800));
  ImageImportSource source;
  ASSERT_TRUE(image_import_read_source(path("a.png"), source)) << vel_error_get();
  ImageImportSettings settings = image_import_initial_settings(source);
  Reports reports;
  ImageImportResult result;
  ASSERT_TRUE(image_import_recompute(source, settings, result, reports.report()));
  // The pointer and a copy of the bytes are kept, so each aborted run can be checked for neither
  // replacing nor altering the result already shown.
  const uint8_t* shown_bytes = result.bytes;
  const std::string shown(reinterpret_cast<const char*>(result.bytes), result.length);

  // Halvings, a resample and both tables, each asked in bands.
  settings.scale = 30;
  settings.red = 20;
  settings.contrast = 10;
  settings.crop_x = 10;
  ImageImportResult unwatched;
  // The run without a progress callback is the reference that the watched run must match at the
  // end.
  ASSERT_TRUE(image_import_recompute(source, settings, unwatched, reports.report()));
  int asked = 0;
  // The first watched run counts how often progress is asked. The callback returns true every time
  // and ignores its two values.
  ASSERT_TRUE(image_import_recompute(source, settings, unwatched, reports.report(), nullptr,
                                     [&](uint64_t, uint64_t) { return ++asked > 0; }));
  EXPECT_GT(asked, 8);
  // For each k, the callback agrees k - 1 times and refuses on the k-th call, so the recompute is
  // stopped once at every point where it asks. Each stopped run must return false and leave result
  // at the earlier 2400 x 1800 output.
  for (int stop_at = 1; stop_at <= asked; ++stop_at) {
    SCOPED_TRACE(stop_at);
    int calls = 0;
    EXPECT_FALSE(image_import_recompute(source, settings, result, reports.report(), nullptr,
                                        [&](uint64_t, uint64_t) { return ++calls < stop_at; }));
    EXPECT_EQ(result.bytes, shown_bytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.bytes), result.length), shown);
    EXPECT_EQ(result.width, 2400);
    EXPECT_EQ(result.height, 1800);
  }
  // An abort leaves no report text behind.
  EXPECT_TRUE(reports.texts.empty());
  ASSERT_TRUE(image_import_recompute(source, settings, result, reports.report(), nullptr,
                                     [](uint64_t, uint64_t) { return true; }));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.bytes), result.length),
            std::string(reinterpret_cast<const char*>(unwatched.bytes), unwatched.length));
  EXPECT_EQ(result.width, unwatched.width);
}

class ImageImportReading : public vel_test::TempFolderTest {};

// A CMYK JPEG: valid, but not one the import can show.
std::string cmyk_jpeg(int width, int height) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  // jpeg_set_defaults reads in_color_space, so it must come after the colour space is set to CMYK.
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Every sample of every row is 40. Only the colour space matters to the refusal.
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 4, 40);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  free(out);
  return bytes;
}

// Only the JPEG keeps its file bytes. The PNG and TIFF are compared with the generated gradient at
// row 50, column 70, masked to 24 bits.
TEST_F(ImageImportReading, ReadsEachFormatKeepingBytesOnlyForJpeg) {
  ASSERT_TRUE(vel_test::write_gradient_jpeg(path("a.jpg"), 120, 110));
  ASSERT_TRUE(vel_test::write_gradient_png(path("a.png"), 130, 100));
  ASSERT_TRUE(vel_test::write_gradient_tiff(path("a.tif"), 100, 140));
  struct Case {
    const char* name;
    int w, h;
    bool bytes;
  } cases[] = {{"a.jpg", 120, 110, true}, {"a.png", 130, 100, false}, {"a.tif", 100, 140, false}};
  for (const Case& c : cases) {
    ImageImportSource source;
    ASSERT_TRUE(image_import_read_source(path(c.name), source)) << vel_error_get();
    EXPECT_EQ(source.width, c.w) << c.name;
    EXPECT_EQ(source.height, c.h) << c.name;
    EXPECT_EQ(static_cast<bool>(source.file_bytes), c.bytes) << c.name;
    if (!c.bytes) {
      // Lossless formats give the pixels exactly.
      EXPECT_EQ(source.pixels[c.w * 50 + 70] & 0xFFFFFF,
                vel_test::gradient_pixels(c.w, c.h)[c.w * 50 + 70])
          << c.name;
    }
  }
}

// A FIFO, a folder or a file past the image cap is refused at once, in a
// child whose address space is limited: neither waiting nor reading it whole.
TEST_F(ImageImportReading, FifoFolderAndHugeFileAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo(path("fifo.jpg").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(path("folder.jpg").c_str(), 0700), 0);
  {
    VelFd fd(open(path("huge.jpg").c_str(), O_WRONLY | O_CREAT, 0600));
    // ftruncate makes the file one byte larger than VEL_IMAGE_FILE_MAX_SIZE without writing those
    // bytes.
    ASSERT_EQ(ftruncate(fd.get(), static_cast<off_t>(VEL_IMAGE_FILE_MAX_SIZE + 1)), 0);
  }
  const struct {
    const char* name;
    std::string reason;
  } cases[] = {
      {"fifo.jpg", "File \"" + path("fifo.jpg") + "\" is not a regular file."},
      {"folder.jpg", "It is a folder, not a file."},
      {"huge.jpg", "File \"" + path("huge.jpg") +
                       "\" is larger than 1024 MiB, the most that is read of such a file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected =
        "Could not open the selected file:\n\n" + path(c.name) + "\n\n" + c.reason;
    const int status = vel_test::run_in_child([&] {
      struct rlimit rl = {rlim_t{1} << 31, rlim_t{1} << 31};
      if (setrlimit(RLIMIT_AS, &rl) != 0) return 3;
      alarm(1);
      ImageImportSource source;
      if (image_import_read_source(path(c.name), source)) return 1;
      return vel_error_get() == expected ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: read, 2: another text, 128 + 14: waited, 128 + 6: aborted";
    ImageImportSource source;
    // The read is repeated in this process only after the child passed, so a read that blocks
    // cannot hang the test itself.
    if (status == 0) {
      EXPECT_FALSE(image_import_read_source(path(c.name), source));
      EXPECT_EQ(vel_error_get(), expected);
    }
  }
}

// 99 x 500 and 500 x 99 each miss the 100 x 100 minimum on one side. An empty file gets its own
// text, different from the one for content that does not decode. A folder named like an image is
// refused before any decoding.
TEST_F(ImageImportReading, RefusalsAndTheirTexts) {
  ASSERT_TRUE(vel_test::write_gradient_png(path("narrow.png"), 99, 500));
  ASSERT_TRUE(vel_test::write_gradient_jpeg(path("low.jpg"), 500, 99));
  write("empty.jpg", "");
  write("text.jpg", "not a photo at all");
  write("cmyk.jpg", cmyk_jpeg(120, 120));
  ASSERT_EQ(g_mkdir(path("photos.jpg").c_str(), 0700), 0);
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {path("narrow.png"), "The image is too small. It needs to be at least 100 x 100 pixels."},
      {path("low.jpg"), "The image is too small. It needs to be at least 100 x 100 pixels."},
      {path("empty.jpg"), "Could not navigate the selected file."},
      {path("text.jpg"),
       "Could not read the selected file. Perhaps it is not a valid JPEG, PNG, or TIFF file?\n\n"
       "Failed decompressing JPEG image.\n\nJPEG failure: Not a JPEG file: starts with 0x6e "
       "0x6f"},
      // The decoder's reason below the sentence: the file is a JPEG.
      {path("cmyk.jpg"),
       "Could not read the selected file. Perhaps it is not a valid JPEG, PNG, or TIFF file?\n\n"
       "Failed decompressing JPEG image.\n\nIncompatible JPEG data."},
      // A folder used to be taken for a file too large for the memory.
      {path("photos.jpg"), "Could not open the selected file:\n\n" + path("photos.jpg") +
                               "\n\nIt is a folder, not a file."},
  };
  for (const Case& c : cases) {
    ImageImportSource source;
    // Cleared so that each case sees only the text of its own refusal.
    vel_error_clear();
    EXPECT_FALSE(image_import_read_source(c.path, source)) << c.path;
    EXPECT_EQ(vel_error_get(), c.text) << c.path;
    // A refused read leaves no pixels in the source.
    EXPECT_FALSE(source.pixels);
  }
  ImageImportSource source;
  EXPECT_FALSE(image_import_read_source(path("missing.jpg"), source));
  const std::string text = vel_error_get();
  // Only the start of the text is fixed for a missing file. rfind(..., 0) == 0 checks that it is a
  // prefix.
  EXPECT_EQ(text.rfind("Could not open the selected file:\n\n" + path("missing.jpg") + "\n\n", 0),
            0u)
      << text;
}

}  // namespace
