/*
 * Tests the image wrapper as it is built from raw pixels, from parsed SVG and from ZIP entries,
 * and as it is cloned, drawn with scale and alpha, and asked for its error texts. The tests also
 * cover the drawing-state snapshot that saves and restores a cairo context. Helpers make the
 * inputs in memory: an opaque PNG, a PNG with one half-transparent pixel, a grey JPEG, and a
 * hand-assembled PNG whose header claims a huge size. Each failing call reads its text through
 * vel_error_get, and vel_error_clear runs first so a stale text cannot pass for a new one. Target
 * supplies a fresh ARGB32 surface and context for pixel checks.
 */
#include "toolkit/gfx_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image_codec.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/gfx_image_io.h"
#include "toolkit/gfx_state.h"

namespace {

using vel_test::pixel_at;
using vel_test::ZipFixture;

// Colours are written as the 32-bit words pixel_at returns. kBlue is the SVG's #1030c0 at full
// opacity, so SVG, PNG and surface draws can all be checked against one value.
constexpr uint32_t kBlue = 0xFF1030C0;
constexpr uint32_t kRed = 0xFFC02010;
// A new ARGB32 image surface starts fully transparent, so any pixel that nothing drew on reads as
// this value.
constexpr uint32_t kClear = 0x00000000;

// 20 x 10 units: a blue 10 x 10 square on the left, the right half empty.
const char kSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
    "<rect width='10' height='10' fill='#1030c0'/></svg>";

// A 4 x 3 solid blue surface in RGB24, so the PNG has no alpha channel. The read test expects such
// a file to come back as RGB24.
std::string opaque_png() {
  return vel_test::png_bytes(vel_test::solid_surface(4, 3, kBlue, CAIRO_FORMAT_RGB24).get());
}

// Red everywhere but one pixel at half opacity.
std::string half_transparent_png() {
  // A solid red 4 x 3 ARGB32 surface whose first pixel is then overwritten directly in memory.
  VelCairoSurfacePtr surface = vel_test::solid_surface(4, 3, kRed);
  // Cairo may still hold pending drawing, so flush before the raw write and mark the surface dirty
  // after it. Without the flush the write could be lost, and without the mark cairo could keep
  // stale cached data.
  cairo_surface_flush(surface.get());
  // Index 0 is pixel (0, 0). The read test expects exactly this word back from the decoded file.
  reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface.get()))[0] = 0x80600008;
  cairo_surface_mark_dirty(surface.get());
  return vel_test::png_bytes(surface.get());
}

// Encodes an 8 x 8 grey image at quality 90. The bytes are copied into the string before VelGPtr
// frees the buffer at the end of the scope.
std::string jpeg_bytes() {
  std::vector<uint32_t> pixels(8 * 8, 0x00808080);
  size_t length = 0;
  VelGPtr<uint8_t> data = vel_jpeg_compress_to_memory(pixels.data(), 8, 8, 90, &length);
  return std::string(reinterpret_cast<const char*>(data.get()), length);
}

// Standard bitwise CRC-32 with the reflected polynomial, the checksum every PNG chunk carries.
// Without a correct CRC the crafted PNG would be rejected before its header size is ever looked
// at.
uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // (0u - (crc & 1u)) is all ones when the low bit is set and zero otherwise, so the polynomial
    // is XORed in only for odd values, with no branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  // The final inversion pairs with the all-ones start value, as the CRC-32 definition requires.
  return ~crc;
}

// Most significant byte first, the byte order PNG uses for lengths, sizes and CRCs.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Chunk layout is length, type, data, then CRC. The CRC covers the type and the data but not the
// length.
std::string png_chunk(const std::string& type, const std::string& data) {
  return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A valid header claiming 20000 x 20000 RGBA pixels (1.6 GB), then a few
// bytes of image data: only a decoder that allocates first would get further.
std::string huge_png() {
  // Width and height as big-endian words, then the five remaining IHDR bytes, for the 13-byte
  // header PNG requires.
  std::string ihdr = be32(20000) + be32(20000) + std::string("\x08\x06\x00\x00\x00", 5);
  // The fixed 8-byte PNG signature, then IHDR, a short IDAT and an empty IEND, so the file is well
  // formed apart from its claimed size.
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
         png_chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
         png_chunk("IEND", "");
}

// Owns an ARGB32 surface, 40 x 40 by default, and a context on it. The members are declared
// surface first, so the context is destroyed before its surface.
struct Target {
  Target(int width = 40, int height = 40)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
        cr(cairo_create(surface.get())) {}
  uint32_t at(int x, int y) { return pixel_at(surface.get(), x, y); }
  VelCairoSurfacePtr surface;
  VelCairoPtr cr;
};

// sizeof includes the terminating NUL, so 1 is taken off to pass only the markup's length.
VelGfxImagePtr svg_image() {
  return vel_gfx_image_new_for_svg(vel_svg_parse_from_memory(kSvg, sizeof kSvg - 1, false));
}

VelGfxImagePtr png_image() {
  // The fixture goes away when this returns, so callers get an image that must still draw after
  // its archive is gone.
  ZipFixture zip({{"a.png", opaque_png()}});
  return vel_gfx_image_io_read_png_from_zip_file_path(zip.archive(), "a.png", false);
}

// ---- Construction and clones ----

TEST(GfxImageClone, ClonesOutliveTheOriginalAndShareItsObjects) {
  // Runs the same checks on a surface-backed image and on an SVG-backed one.
  for (bool svg : {false, true}) {
    SCOPED_TRACE(svg ? "svg" : "surface");
    VelGfxImagePtr original = svg ? svg_image() : png_image();
    ASSERT_TRUE(original) << vel_error_get();
    VelGfxImagePtr clone = vel_gfx_image_clone(*original);
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->kind, original->kind);
    // A clone must point at the same surface, pattern and handle as the original, not at copies.
    EXPECT_EQ(clone->surface.get(), original->surface.get());
    EXPECT_EQ(clone->pattern.get(), original->pattern.get());
    EXPECT_EQ(clone->handle.get(), original->handle.get());
    const double width = original->width;
    // Dropping the original must leave the shared objects alive through the clone, which is still
    // measured and drawn below.
    original.reset();

    EXPECT_EQ(clone->width, width);
    Target target;
    ASSERT_TRUE(vel_gfx_image_draw(*clone, target.cr.get(), 0, 0));
    // Pixel (1, 1) lies inside both the 4 x 3 PNG and the SVG's blue 10 x 10 square, so one check
    // serves both kinds.
    EXPECT_EQ(target.at(1, 1), kBlue);
  }
}

TEST(GfxImageClone, SvgSizeAndSurfaceCopy) {
  VelGfxImagePtr image = svg_image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->kind, VEL_GFX_IMAGE_KIND_SVG);
  EXPECT_EQ(image->width, 20);
  EXPECT_EQ(image->height, 10);
  // An SVG-backed image carries no cairo pattern of its own.
  EXPECT_EQ(image->pattern, nullptr);

  // Converting to the surface kind yields a recording surface whose extents are the SVG's 20 x 10
  // units.
  VelGfxImagePtr copy = vel_gfx_image_clone_to_surface_type(*image);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->kind, VEL_GFX_IMAGE_KIND_SURFACE);
  EXPECT_EQ(cairo_surface_get_type(copy->surface.get()), CAIRO_SURFACE_TYPE_RECORDING);
  EXPECT_EQ(copy->width, 20);
  EXPECT_EQ(copy->height, 10);
  cairo_rectangle_t extents;
  ASSERT_TRUE(cairo_recording_surface_get_extents(copy->surface.get(), &extents));
  EXPECT_EQ(extents.width, 20);
  EXPECT_EQ(extents.height, 10);
}

TEST(GfxImageClone, FailuresHaveTheirTexts) {
  VelGfxImage bad;
  // 7 is not one of the image kinds. Cloning, converting and drawing must each refuse it with the
  // same text.
  bad.kind = 7;
  Target target;
  EXPECT_FALSE(vel_gfx_image_clone(bad));
  EXPECT_STREQ(vel_error_get(), "Invalid image type.");
  // Cleared between calls, so each text checked below comes from the call just before it.
  vel_error_clear();
  EXPECT_FALSE(vel_gfx_image_clone_to_surface_type(bad));
  EXPECT_STREQ(vel_error_get(), "Invalid image type.");
  vel_error_clear();
  EXPECT_FALSE(vel_gfx_image_draw(bad, target.cr.get(), 0, 0));
  EXPECT_STREQ(vel_error_get(), "Invalid image type.");

  VelGfxImagePtr svg = svg_image();
  // A negative width gives a surface in an error state, and the context made on it is unusable, so
  // rendering the SVG has to fail.
  VelCairoSurfacePtr broken_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, 1));
  VelCairoPtr broken(cairo_create(broken_surface.get()));
  vel_error_clear();
  EXPECT_FALSE(vel_gfx_image_draw(*svg, broken.get(), 0, 0));
  EXPECT_STREQ(vel_error_get(), "Could not render SVG image.");

  auto* bytes = static_cast<unsigned char*>(g_malloc(4));
  // MIME data can only be attached to surface images, so the SVG image refuses it.
  EXPECT_FALSE(vel_gfx_image_set_mime_data_and_take_ownership(*svg, CAIRO_MIME_TYPE_PNG, bytes, 4));
  EXPECT_STREQ(vel_error_get(), "MIME data not supported for SVG images.");
}

// Each case is invalid for its own reason: zero width, negative height, row strides that wrap in
// 32 bits, 40000 x 40000 = 1.6e9 pixels above the 268435456-pixel limit, and the A8 format.
TEST(GfxImagePixels, SizesAreCheckedBeforeASurfaceIsMade) {
  struct Case {
    int width, height;
    cairo_format_t format;
  };
  // 0x40000000 x 4 wraps a 32-bit stride to 0; 0x20000001 x 4 to 4.
  const Case cases[] = {{0, 4, CAIRO_FORMAT_RGB24},           {4, -1, CAIRO_FORMAT_ARGB32},
                        {0x40000000, 1, CAIRO_FORMAT_ARGB32}, {0x20000001, 1, CAIRO_FORMAT_RGB24},
                        {40000, 40000, CAIRO_FORMAT_ARGB32},  {4, 4, CAIRO_FORMAT_A8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // A fresh zeroed buffer per case. Every case fails, so the buffer stays the test's to free.
    auto* pixels = static_cast<uint32_t*>(g_malloc0(64));
    vel_error_clear();
    EXPECT_FALSE(vel_gfx_image_new_for_pixels(pixels, c.width, c.height, c.format));
    EXPECT_STRNE(vel_error_get(), "");
    g_free(pixels);  // still the caller's: a double free would show under the sanitizers
  }
  // A valid 3 x 2 RGB24 buffer. After success the test does not free it again; the image holds it.
  auto* pixels = static_cast<uint32_t*>(g_malloc(4 * 6));
  for (int i = 0; i < 6; ++i) pixels[i] = kRed;
  VelGfxImagePtr image = vel_gfx_image_new_for_pixels(pixels, 3, 2, CAIRO_FORMAT_RGB24);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3);
  // 3 pixels x 4 bytes = 12, so the pixels are wrapped with no row padding.
  EXPECT_EQ(cairo_image_surface_get_stride(image->surface.get()), 12);
}

// ---- Reading from ZIP ----

TEST(GfxImageRead, MimeDataOnlyWithTheKeepFlag) {
  const std::string png = opaque_png();
  const std::string jpeg = jpeg_bytes();
  ZipFixture zip({{"a.png", png}, {"b.jpg", jpeg}});
  struct Case {
    const char* entry;
    VelFileType type;
    const char* mime_type;
    // References the local strings above, which outlive the case array.
    const std::string& bytes;
  };
  const Case cases[] = {{"a.png", VEL_FILE_TYPE_PNG, CAIRO_MIME_TYPE_PNG, png},
                        {"b.jpg", VEL_FILE_TYPE_JPEG, CAIRO_MIME_TYPE_JPEG, jpeg}};
  for (const Case& c : cases) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::string(c.entry) + (keep ? " kept" : " not kept"));
      VelGfxImagePtr image =
          vel_gfx_image_io_read_from_zip_file_path(zip.archive(), c.entry, c.type, keep);
      ASSERT_TRUE(image) << vel_error_get();
      EXPECT_EQ(image->kind, VEL_GFX_IMAGE_KIND_SURFACE);
      // Both MIME types are queried for every image, so data attached under the wrong type would
      // also be caught.
      for (const char* mime : {CAIRO_MIME_TYPE_PNG, CAIRO_MIME_TYPE_JPEG}) {
        const unsigned char* data = nullptr;
        unsigned long length = 0;
        cairo_surface_get_mime_data(image->surface.get(), mime, &data, &length);
        // Compared as strings because the loop variable and c.mime_type may be different pointers
        // to the same text.
        if (keep && mime == std::string(c.mime_type)) {
          EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), c.bytes);
        } else {
          EXPECT_EQ(data, nullptr) << mime;
        }
      }
    }
  }
}

// An opaque PNG must decode to RGB24, while one with any translucent pixel must decode to ARGB32.
TEST(GfxImageRead, OpaquePngIsRgb24AndTransparentPngIsPremultipliedArgb32) {
  ZipFixture zip({{"opaque.png", opaque_png()}, {"half.png", half_transparent_png()}});
  VelGfxImagePtr opaque =
      vel_gfx_image_io_read_png_from_zip_file_path(zip.archive(), "opaque.png", false);
  VelGfxImagePtr half =
      vel_gfx_image_io_read_png_from_zip_file_path(zip.archive(), "half.png", false);
  ASSERT_TRUE(opaque && half) << vel_error_get();
  EXPECT_EQ(cairo_image_surface_get_format(opaque->surface.get()), CAIRO_FORMAT_RGB24);
  EXPECT_EQ(cairo_image_surface_get_format(half->surface.get()), CAIRO_FORMAT_ARGB32);
  EXPECT_EQ(half->width, 4);
  EXPECT_EQ(half->height, 3);
  // Pixel (0, 0) comes back as exactly the premultiplied word written into the surface, so the
  // round trip changes no value.
  EXPECT_EQ(pixel_at(half->surface.get(), 0, 0), 0x80600008u);
  EXPECT_EQ(pixel_at(half->surface.get(), 1, 0), kRed);
}

// Each case gives an entry, the type it is read as, the expected start of the error text, and a
// piece expected somewhere in it.
TEST(GfxImageRead, EveryFailureHasItsText) {
  const std::string jpeg = jpeg_bytes();
  ZipFixture zip({{"photo.jpg", jpeg},
                  {"fake.jpg", opaque_png()},
                  {"broken.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect"},
                  {"scan.tif", "II*\0"},
                  {"huge.png", huge_png()}});
  // The reader's own sentence first, then what the layer below said.
  struct Case {
    const char* entry;
    VelFileType type;
    std::string expected_start;
    // The empty default always matches, because find("") returns 0.
    const char* also = "";
  };
  const char* missing = "Opening compressed input file failed.";
  // Mismatches such as JPEG bytes read as PNG or PNG bytes read as JPEG, absent entries, a
  // truncated SVG, TIFF and PDF as unsupported types, an unknown type number, and the oversized
  // header.
  const Case cases[] = {
      {"photo.jpg", VEL_FILE_TYPE_PNG, "Could not load PNG.\n\nThe input data is not a PNG image."},
      {"fake.jpg", VEL_FILE_TYPE_JPEG, "Could not load JPEG.\n\n", "Not a JPEG file"},
      {"none.png", VEL_FILE_TYPE_PNG, "Could not load PNG.\n\n", missing},
      {"none.jpg", VEL_FILE_TYPE_JPEG, "Could not load JPEG.\n\n", missing},
      {"none.svg", VEL_FILE_TYPE_SVG, "Could not open SVG.\n\nCould not open compressed file."},
      {"broken.svg", VEL_FILE_TYPE_SVG, "Could not finish parsing SVG data.", "Premature end"},
      {"scan.tif", VEL_FILE_TYPE_TIFF, "Unsupported image file type: TIFF"},
      {"photo.jpg", VEL_FILE_TYPE_PDF, "Unsupported image file type: PDF"},
      {"photo.jpg", 99, "Unsupported image file type: Unknown"},
      // The header is refused before the 1.6 GB buffer exists.
      {"huge.png", VEL_FILE_TYPE_PNG,
       "Could not load PNG.\n\nImage too large: 20000 x 20000 pixels exceed the limit of "
       "268435456 pixels."},
  };
  for (const Case& c : cases) {
    // Both values of the keep flag must fail the same way.
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::string(c.entry) + (keep ? " kept" : ""));
      vel_error_clear();
      EXPECT_FALSE(vel_gfx_image_io_read_from_zip_file_path(zip.archive(), c.entry, c.type, keep));
      const std::string text = vel_error_get();
      // A prefix check, because the lower layer's sentence follows the reader's own sentence.
      EXPECT_EQ(text.substr(0, c.expected_start.size()), c.expected_start);
      EXPECT_NE(text.find(c.also), std::string::npos) << text;
    }
  }
}

// A red PNG is written to disk, and an SVG refers to it by file URL, by absolute path and by a
// name relative to the archive. None of the three may be drawn.
TEST(GfxImageRead, SvgReachesNoLocalFile) {
  ZipFixture zip({});
  const std::string red = zip.dir() + "/red.png";
  vel_test::write_all(red, vel_test::png_bytes(vel_test::solid_surface(8, 8, kRed).get()));
  // The same picture by absolute URL, by plain path and relative to the archive.
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "width='30' height='10'>"
      "<image xlink:href='file://" +
      red +
      "' x='0' width='8' height='8'/>"
      "<image href='" +
      red +
      "' x='10' width='8' height='8'/>"
      "<image href='red.png' x='20' width='8' height='8'/>"
      "<rect y='9' width='30' height='1' fill='#1030c0'/></svg>";
  // The same red PNG is also stored inside the archive under the relative name.
  ZipFixture with_svg({{"outside.svg", svg}, {"red.png", vel_test::read_all(red)}});
  // A copy is also placed beside the second archive on disk, so the relative reference has a real
  // file to find there too.
  vel_test::write_all(with_svg.dir() + "/red.png", vel_test::read_all(red));

  for (bool keep : {false, true}) {
    VelGfxImagePtr image =
        vel_gfx_image_io_read_svg_from_zip_file_path(with_svg.archive(), "outside.svg", keep);
    ASSERT_TRUE(image) << vel_error_get();
    Target target;
    ASSERT_TRUE(vel_gfx_image_draw(*image, target.cr.get(), 0, 0)) << vel_error_get();
    EXPECT_EQ(target.at(15, 9), kBlue);  // the document itself is drawn
    // x 4, 14 and 24 are the centres of the three 8 x 8 image slots at x 0, 10 and 20.
    for (int x : {4, 14, 24}) EXPECT_EQ(target.at(x, 4), kClear) << x;
  }
}

// ---- Drawing ----

TEST(GfxImageDraw, UnusableScalesDrawNothingAndBreakNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 1e-320 is finite and above 0 but its inverse is not finite.
  const double bad[][2] = {{0, 0}, {0, 1}, {1, -1}, {nan, 1}, {inf, 1}, {1, 1e-320}};
  for (bool svg : {false, true}) {
    for (double alpha : {1.0, 0.5}) {
      SCOPED_TRACE(std::string(svg ? "svg" : "surface") + " alpha " + std::to_string(alpha));
      VelGfxImagePtr image = svg ? svg_image() : png_image();
      // Taken before the bad draws, so the final check can show that the shared objects still draw
      // correctly through another owner.
      VelGfxImagePtr clone = vel_gfx_image_clone(*image);
      Target target;
      for (const auto& s : bad) {
        // Every bad scale must return true and draw nothing, not report an error.
        EXPECT_TRUE(
            vel_gfx_image_draw_scaled_with_alpha(*image, target.cr.get(), 0, 0, s[0], s[1], alpha));
      }
      // A zero-size box and a zero-size image.
      EXPECT_TRUE(vel_gfx_image_draw_resized(*image, target.cr.get(), 0, 0, 0, 5));
      // A value copy of a clone with its width set to 0, the zero-size image case.
      VelGfxImage empty_size = std::move(*vel_gfx_image_clone(*image));
      empty_size.width = 0;
      EXPECT_TRUE(vel_gfx_image_draw_resized(empty_size, target.cr.get(), 0, 0, 5, 5));
      EXPECT_TRUE(vel_gfx_image_draw(*image, target.cr.get(), nan, 0));
      // A fine scale on a context already scaled far down gives a matrix
      // cairo cannot invert; it would break the caller's context for good.
      Target tiny;
      // With the context at 1e-160, the later 1e-10 scale gives a matrix of 1e-170 per axis. Its
      // determinant, 1e-340, is below the smallest double and becomes 0.
      cairo_scale(tiny.cr.get(), 1e-160, 1e-160);
      EXPECT_TRUE(
          vel_gfx_image_draw_scaled_with_alpha(*image, tiny.cr.get(), 0, 0, 1e-10, 1e-10, alpha));
      // The caller's context must still be usable after the refused draw.
      EXPECT_EQ(cairo_status(tiny.cr.get()), CAIRO_STATUS_SUCCESS);
      // None of the refused draws may have touched pixel (1, 1).
      EXPECT_EQ(target.at(1, 1), kClear);
      ASSERT_EQ(cairo_status(target.cr.get()), CAIRO_STATUS_SUCCESS);
      // Only surface images carry a pattern. A bad matrix set on it must not have left it in an
      // error state.
      if (image->pattern) {
        EXPECT_EQ(cairo_pattern_status(image->pattern.get()), CAIRO_STATUS_SUCCESS);
      }

      EXPECT_TRUE(vel_gfx_image_draw_with_alpha(*image, target.cr.get(), 0, 0, alpha));
      EXPECT_TRUE(vel_gfx_image_draw_with_alpha(*clone, target.cr.get(), 0, 20, alpha));
      // At alpha 0.5 each premultiplied byte of kBlue halves: FF to 80, 10 to 08, 30 to 18, C0 to
      // 60.
      const uint32_t expected = alpha == 1 ? kBlue : 0x80081860;
      EXPECT_EQ(target.at(1, 1), expected);
      // The clone is drawn 20 lower and must give the same result.
      EXPECT_EQ(target.at(1, 21), expected);
    }
  }
}

TEST(GfxImageDraw, ScaledDrawPlacesThePictureAndLeavesNoMatrixBehind) {
  VelGfxImagePtr image = png_image();  // 4 x 3
  VelGfxImagePtr clone = vel_gfx_image_clone(*image);
  Target target;
  // At 2 x 0.5 the 4 x 3 image covers 8 x 1.5 units from (10, 10). So columns 10 to 17 are blue,
  // row 11 is only partly covered and row 12 is clear.
  ASSERT_TRUE(vel_gfx_image_draw_scaled(*image, target.cr.get(), 10, 10, 2, 0.5));
  // 8 x 1.5 at (10, 10): full pixels inside, nothing beyond.
  EXPECT_EQ(target.at(10, 10), kBlue);
  EXPECT_EQ(target.at(17, 10), kBlue);
  EXPECT_EQ(target.at(18, 10), kClear);
  EXPECT_EQ(target.at(10, 12), kClear);
  EXPECT_EQ(target.at(9, 10), kClear);
  cairo_matrix_t matrix;
  // The pattern's matrix must be identity again after the scaled draw, because clones share this
  // pattern and would otherwise draw scaled.
  cairo_pattern_get_matrix(image->pattern.get(), &matrix);
  EXPECT_EQ(matrix.xx, 1);
  EXPECT_EQ(matrix.yy, 1);
  // The clone draws at natural size after the scaled draw.
  ASSERT_TRUE(vel_gfx_image_draw(*clone, target.cr.get(), 20, 20));
  // At natural size from (20, 20) the image covers columns 20 to 23 and rows 20 to 22.
  EXPECT_EQ(target.at(23, 22), kBlue);
  EXPECT_EQ(target.at(24, 22), kClear);
  EXPECT_EQ(target.at(23, 23), kClear);

  // Resized: the SVG's 20 x 10 units into a 10 x 10 box.
  VelGfxImagePtr svg = svg_image();
  Target svg_target;
  // 20 x 10 into 10 x 10 scales x by 0.5 and y by 1, so the blue square shrinks to columns 0 to 4
  // over the full height.
  ASSERT_TRUE(vel_gfx_image_draw_resized(*svg, svg_target.cr.get(), 0, 0, 10, 10));
  EXPECT_EQ(svg_target.at(4, 9), kBlue);
  EXPECT_EQ(svg_target.at(6, 5), kClear);
}

TEST(GfxImageDraw, SvgWithAlphaMatchesItsSurfaceCopy) {
  VelGfxImagePtr image = svg_image();
  VelGfxImagePtr copy = vel_gfx_image_clone_to_surface_type(*image);
  Target direct;
  Target through_copy;
  // Same position, scale and alpha on the SVG and on its recording-surface copy. The two must
  // agree on every pixel of the 40 x 40 target.
  ASSERT_TRUE(vel_gfx_image_draw_scaled_with_alpha(*image, direct.cr.get(), 3, 2, 1.5, 2, 0.5));
  ASSERT_TRUE(
      vel_gfx_image_draw_scaled_with_alpha(*copy, through_copy.cr.get(), 3, 2, 1.5, 2, 0.5));
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) ASSERT_EQ(direct.at(x, y), through_copy.at(x, y)) << x << "," << y;
  }
  // (4, 3) lies inside the square, which is scaled to start at (3, 2). It shows the half-alpha
  // blue 0x80081860.
  EXPECT_EQ(direct.at(4, 3), 0x80081860u);
}

// The caller's translation, clip and source pattern must survive draws at full and at partial
// alpha.
TEST(GfxImageDraw, CallersSourceMatrixAndClipSurvive) {
  for (bool svg : {false, true}) {
    VelGfxImagePtr image = svg ? svg_image() : png_image();
    Target target;
    cairo_t* cr = target.cr.get();
    cairo_translate(cr, 2, 3);
    cairo_rectangle(cr, 0, 0, 30, 30);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0, 1, 0);
    // The pointer is kept so that identity, and not merely an equal colour, can be checked
    // afterwards.
    cairo_pattern_t* source = cairo_get_source(cr);
    for (double alpha : {1.0, 0.25}) {
      ASSERT_TRUE(vel_gfx_image_draw_scaled_with_alpha(*image, cr, 5, 5, 3, 3, alpha));
    }
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    EXPECT_EQ(matrix.x0, 2);
    EXPECT_EQ(matrix.y0, 3);
    EXPECT_EQ(matrix.xx, 1);
    EXPECT_EQ(cairo_get_source(cr), source);
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // The clip extents are read in user space under the translation, so they are 30 x 30 again
    // only if the clip is unchanged.
    EXPECT_EQ(x2 - x1, 30);
    EXPECT_EQ(y2 - y1, 30);
  }
}

// ---- Drawing state ----

TEST(GfxState, RestoreBringsBackEverySavedValue) {
  Target target;
  cairo_t* cr = target.cr.get();
  VelCairoPatternPtr saved_source(cairo_pattern_create_rgb(0.2, 0.4, 0.6));
  const double dashes[] = {4, 1.5, 2};
  cairo_set_source(cr, saved_source.get());
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
  cairo_set_tolerance(cr, 0.25);
  cairo_set_dash(cr, dashes, 3, 1.25);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
  cairo_set_line_width(cr, 3.5);
  cairo_set_miter_limit(cr, 7);
  // Captures source, fill rule, operator, tolerance, dash, cap, join, width and miter limit, each
  // set to a non-default value above.
  VelGfxStatePtr state = vel_gfx_state_save(cr);
  ASSERT_TRUE(state);
  saved_source.reset();  // the state holds its own reference

  // Two rounds, to show that one saved state can be restored more than once.
  for (int round = 0; round < 2; ++round) {
    const double other[] = {9};
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_tolerance(cr, 1);
    cairo_set_dash(cr, other, 1, 0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 0.5);
    cairo_set_miter_limit(cr, 2);

    vel_gfx_state_restore(*state, cr);
    double red, green, blue, alpha;
    ASSERT_EQ(cairo_pattern_get_rgba(cairo_get_source(cr), &red, &green, &blue, &alpha),
              CAIRO_STATUS_SUCCESS);
    // The restored source must be the very pattern the state holds, not a new one with the same
    // colour.
    EXPECT_EQ(cairo_get_source(cr), state->source.get());
    EXPECT_DOUBLE_EQ(blue, 0.6);
    EXPECT_EQ(cairo_get_fill_rule(cr), CAIRO_FILL_RULE_EVEN_ODD);
    EXPECT_EQ(cairo_get_operator(cr), CAIRO_OPERATOR_MULTIPLY);
    EXPECT_EQ(cairo_get_tolerance(cr), 0.25);
    ASSERT_EQ(cairo_get_dash_count(cr), 3);
    double got[3], offset;
    cairo_get_dash(cr, got, &offset);
    EXPECT_EQ(std::vector<double>(got, got + 3), std::vector<double>(dashes, dashes + 3));
    EXPECT_EQ(offset, 1.25);
    EXPECT_EQ(cairo_get_line_cap(cr), CAIRO_LINE_CAP_ROUND);
    EXPECT_EQ(cairo_get_line_join(cr), CAIRO_LINE_JOIN_BEVEL);
    EXPECT_EQ(cairo_get_line_width(cr), 3.5);
    EXPECT_EQ(cairo_get_miter_limit(cr), 7);
  }
  // Without dashes the state restores a solid line.
  cairo_set_dash(cr, nullptr, 0, 0);
  VelGfxStatePtr solid = vel_gfx_state_save(cr);
  vel_gfx_state_restore(*state, cr);
  vel_gfx_state_restore(*solid, cr);
  EXPECT_EQ(cairo_get_dash_count(cr), 0);
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
}

}  // namespace
