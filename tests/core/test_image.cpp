/*
 * Tests images kept as JPEG bytes in a temporary file alongside their recorded width and height.
 * Thumbnail sizes come from those dimensions alone. Decoded pixels are shared and reference
 * counted while held, and the image forgets them after the last release. Holders outlive a
 * destroyed image, a thumbnail is decoded once with bounded memory, and broken or mismatched data
 * fails with a recorded message.
 */
#include "core/image.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image_codec.h"
#include "tests/test_support.h"

namespace {

class ObjectImage : public ::testing::Test {
 protected:
  // Clears any error left by earlier tests, so each vel_error_get check sees only this test's
  // message.
  void SetUp() override { vel_error_clear(); }

  // An image whose temporary file holds a solid-coloured JPEG.
  static std::unique_ptr<VelImage> make_image(int width, int height, uint32_t colour) {
    // One uint32_t per pixel, all the same 0xRRGGBB colour; size_t(width) makes the product size_t
    // rather than int.
    std::vector<uint32_t> pixels(size_t(width) * height, colour);
    size_t length = 0;
    VelGPtr<uint8_t> jpeg = vel_jpeg_compress_to_memory(pixels.data(), width, height, 95, &length);
    if (!jpeg) return nullptr;
    FILE* file = tmpfile();
    // Any failed step returns nullptr, which every caller asserts on.
    if (file == nullptr || fwrite(jpeg.get(), 1, length, file) != length) return nullptr;
    return vel_image_new(file, static_cast<uint32_t>(length), width, height);
  }

  // Empties the temporary file, so that any later decoding fails.
  static void empty_file(VelImage& image) {
    // Flushes buffered bytes first, so they cannot reach the file after truncation and refill it.
    fflush(image.file.get());
    ASSERT_EQ(ftruncate(fileno(image.file.get()), 0), 0);
  }
};

TEST_F(ObjectImage, ThumbnailSizes) {
  struct Case {
    int32_t width, height, thumb_width, thumb_height;
  };
  // The long side becomes 150 and the short side scales and truncates: 3000 * 150 / 4000 = 112.5
  // gives 112. For 10000x1 the same formula gives 0.015, which is kept at 1.
  const Case cases[] = {
      {4000, 3000, 150, 112}, {3000, 4000, 112, 150},
      {500, 500, 150, 150},   {100, 100, 150, 150},  // small images are scaled up
      {10000, 1, 150, 1},     {1, 10000, 1, 150},    // never a side of 0
  };
  for (const Case& c : cases) {
    // A length of 0 suffices, since thumbnail sizes need no decoding.
    std::unique_ptr<VelImage> image = vel_image_new(tmpfile(), 0, c.width, c.height);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->thumbnail_width, c.thumb_width) << c.width << "x" << c.height;
    EXPECT_EQ(image->thumbnail_height, c.thumb_height) << c.width << "x" << c.height;
  }
  EXPECT_FALSE(vel_image_new(tmpfile(), 0, 0, 10));
  EXPECT_STREQ(vel_error_get(), "Pixel buffer dimension out of range.");
}

TEST_F(ObjectImage, DecodedPixelsLiveWhileHeld) {
  std::unique_ptr<VelImage> image = make_image(24, 16, 0x3366CC);
  ASSERT_TRUE(image) << vel_error_get();

  VelImageDecompressed* first = vel_image_get_decompressed(*image);
  ASSERT_NE(first, nullptr) << vel_error_get();
  // A second request returns the same buffer and raises the count to 2 rather than decoding again.
  VelImageDecompressed* second = vel_image_get_decompressed(*image);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->reference_count, 2u);
  EXPECT_EQ(first->image, image.get());
  // The last pixel; JPEG is lossy, so each channel is compared within 3.
  uint32_t p = first->pixel_buffer[24 * 16 - 1];
  EXPECT_NEAR(int(p >> 16), 0x33, 3);
  EXPECT_NEAR(int(p & 0xFF), 0xCC, 3);

  // After one release the image still caches the pixels; only the last release clears
  // image->pixels.
  vel_image_decompressed_unref(first);
  EXPECT_EQ(image->pixels, second);
  vel_image_decompressed_unref(second);
  EXPECT_EQ(image->pixels, nullptr);

  // The next request decodes again: from an emptied file that fails.
  empty_file(*image);
  EXPECT_EQ(vel_image_get_decompressed(*image), nullptr);
  // rfind with position 0 checks that the message starts with this prefix; the decoder's detail
  // follows it.
  EXPECT_EQ(std::string(vel_error_get()).rfind("Failed decompressing JPEG image.\n\n", 0), 0u)
      << vel_error_get();
  vel_image_decompressed_unref(nullptr);
}

TEST_F(ObjectImage, DestroyingTheImageLeavesHoldersTheirPixels) {
  VelList<VelImage> images;
  VelImage* image = images.append(make_image(8, 8, 0xFF0000));
  ASSERT_NE(image, nullptr);
  VelImageDecompressed* held = vel_image_get_decompressed(*image);
  ASSERT_NE(held, nullptr);
  // Destroying unlinks the image from its list and clears the holder's back pointer.
  vel_image_destroy(image);
  EXPECT_TRUE(images.empty());
  EXPECT_EQ(held->image, nullptr);
  // Still readable (the sanitizer run would see freed memory).
  EXPECT_NEAR(int(held->pixel_buffer[63] >> 16), 0xFF, 3);
  vel_image_decompressed_unref(held);
  vel_image_destroy(nullptr);
}

TEST_F(ObjectImage, ThumbnailIsMadeOnceFromOneDecoding) {
  std::unique_ptr<VelImage> image = make_image(300, 200, 0x20C040);
  ASSERT_TRUE(image);
  // 300x200 gives a 150x100 thumbnail.
  ASSERT_TRUE(vel_image_create_thumbnail(*image)) << vel_error_get();
  EXPECT_EQ(image->pixels, nullptr);  // the pixels were given back
  ASSERT_TRUE(image->thumbnail);

  cairo_surface_t* surface = nullptr;
  ASSERT_EQ(cairo_pattern_get_surface(image->thumbnail.get(), &surface), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(surface), 150);
  EXPECT_EQ(cairo_image_surface_get_height(surface), 100);
  const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
  // The stride is in bytes, so dividing by 4 counts pixels per row; row 50, column 75 is the
  // centre.
  uint32_t centre = data[50 * cairo_image_surface_get_stride(surface) / 4 + 75];
  EXPECT_NEAR(int((centre >> 16) & 0xFF), 0x20, 4);
  EXPECT_NEAR(int((centre >> 8) & 0xFF), 0xC0, 4);

  // A second call does not decode again.
  empty_file(*image);
  // Succeeds although the file is now empty, which shows no second decode happens.
  EXPECT_TRUE(vel_image_create_thumbnail(*image));
}

// A photo of 16384 x 16384 pixels would take 1 GiB decoded at full size;
// its thumbnail comes from the decode at 1/8 (16 MiB). Measured in a child,
// so that the peak belongs to this thumbnail alone.
TEST_F(ObjectImage, ThumbnailNeverDecodesThePhotoAtFullSize) {
  // The child's exit status says which step failed: 2 to 5, or 0 on success.
  const int status = vel_test::run_in_child([] {
    const std::string path = VEL_TEST_DATA_DIR "/findings/base_16k.jpg";
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return 2;
    std::unique_ptr<VelImage> image = vel_image_new(file, 0, 16384, 16384);
    if (!image) return 3;
    // On Linux, writing 5 to clear_refs resets the peak resident size, so VmHWM afterwards
    // measures only the thumbnail.
    vel_test::write_all("/proc/self/clear_refs", "5");
    const long before = vel_test::status_kib("VmHWM:");
    if (!vel_image_create_thumbnail(*image)) return 4;
    const long grown = vel_test::status_kib("VmHWM:") - before;
    // AddressSanitizer's shadow and quarantine come on top.
    return before > 0 && grown < (256 << 10) ? 0 : 5;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(ObjectImage, BrokenDataGivesNoThumbnail) {
  FILE* file = tmpfile();
  fputs("not a jpeg", file);
  // 10 is the length of "not a jpeg".
  std::unique_ptr<VelImage> image = vel_image_new(file, 10, 40, 30);
  ASSERT_TRUE(image);
  EXPECT_FALSE(vel_image_create_thumbnail(*image));
  EXPECT_FALSE(image->thumbnail);
  EXPECT_EQ(std::string(vel_error_get()).rfind("Failed decompressing JPEG image.\n\n", 0), 0u);

  // Recorded dimensions that disagree with the JPEG are refused, since
  // holders index the pixels by them.
  std::unique_ptr<VelImage> other = make_image(10, 10, 0);
  ASSERT_TRUE(other);
  // The JPEG holds 10 pixels per row, so a recorded width of 20 disagrees.
  other->width = 20;
  EXPECT_EQ(vel_image_get_decompressed(*other), nullptr);
  EXPECT_STREQ(vel_error_get(), "Failed decompressing JPEG image.\n\nIncompatible JPEG data.");

  int w = 0, h = 0;
  // This path decodes anyway, reports the JPEG's own size and leaves nothing cached.
  VelPixelBuf pixels = vel_image_decompress_to_pixels(*other, &w, &h);
  EXPECT_TRUE(pixels);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(other->pixels, nullptr);  // not cached
}

TEST_F(ObjectImage, IndexInTheImageList) {
  VelList<VelImage> images;
  VelImage* a = images.append(make_image(2, 2, 0));
  VelImage* b = images.append(make_image(2, 2, 0));
  EXPECT_EQ(vel_image_get_index(a), 0);
  EXPECT_EQ(vel_image_get_index(b), 1);
  // Removal hands ownership back, and b's index moves down to 0.
  std::unique_ptr<VelImage> removed = vel_image_remove(a);
  EXPECT_EQ(removed.get(), a);
  EXPECT_EQ(vel_image_get_index(b), 0);
}

}  // namespace
