// veledit-tool import on photos the tests write: the JPEG taken over byte for
// byte, every setting applied once with the labels printed, the pixels before
// encoding, and failures that leave no output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/image_codec.h"
#include "editor/image_import_pipeline.h"
#include "tests/editor/image_import_test_support.h"
#include "tests/test_support.h"

namespace {

using vel_test::read_all;

// Puts the "import" subcommand in front of the given arguments, so each call runs veledit-tool
// import with them and returns the exit status and printed output.
vel_test::ToolRun run_tool(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"import"};
  all.insert(all.end(), args.begin(), args.end());
  return vel_test::run_tool(VEL_TEST_TOOLS_DIR "/veledit-tool", all);
}

// Gives each test a fresh temporary folder: path() names a file inside it, and folder_ lists what
// the tool actually wrote there.
class VeleditToolImport : public vel_test::TempFolderTest {};

TEST_F(VeleditToolImport, JpegUnchangedUnlessEdited) {
  ASSERT_TRUE(vel_test::write_gradient_jpeg(path("in.jpg"), 2480, 120));
  vel_test::ToolRun run = run_tool({path("in.jpg"), path("out.jpg")});
  ASSERT_EQ(run.status, 0) << run.out;
  // The expected weight label comes from the same label function, fed the input file's byte size,
  // so the test does not hard-code how a byte count is formatted.
  const std::string weight = image_import_labels(2480, 120, read_all(path("in.jpg")).size()).weight;
  EXPECT_EQ(run.out, "size: 2480 x 120 pixels\nweight: " + weight +
                         "\na4: 300 dpi / 212 dpi\na3: 212 dpi / 150 dpi\n");
  // Without --edit, the output must be the input JPEG's own bytes and not a re-encoding.
  EXPECT_EQ(read_all(path("out.jpg")), read_all(path("in.jpg")));

  // Edited with the start values: the decoded pixels at quality 90.
  run = run_tool({path("in.jpg"), path("edited.jpg"), "--edit", "--pixels", path("edited.png")});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string edited = read_all(path("edited.jpg"));
  // With --edit and no settings changed, the photo is still re-encoded, so the bytes must differ
  // from the input.
  EXPECT_NE(edited, read_all(path("in.jpg")));
  int w = 0;
  int h = 0;
  const std::string original = read_all(path("in.jpg"));
  // Decoding the input and compressing it at quality 90 gives the exact bytes the tool must have
  // written; this holds only because the encoder is deterministic.
  VelPixelBuf decoded = vel_jpeg_decompress_from_memory(original.data(), original.size(), &w, &h);
  ASSERT_TRUE(decoded);
  size_t length = 0;
  VelGPtr<uint8_t> expected = vel_jpeg_compress_to_memory(decoded.get(), w, h, 90, &length);
  EXPECT_EQ(edited, std::string(reinterpret_cast<const char*>(expected.get()), length));
}

TEST_F(VeleditToolImport, SettingsApplyOnceAndPixelsShowTheEncoderInput) {
  ASSERT_TRUE(vel_test::write_gradient_png(path("in.png"), 400, 300));
  vel_test::ToolRun run = run_tool({path("in.png"), path("out.jpg"), "--scale", "40", "--quality",
                                    "75", "--red", "20", "--contrast", "10", "--brightness", "-5",
                                    "--crop", "100,50,250,200", "--pixels", path("before.png")});
  ASSERT_EQ(run.status, 0) << run.out;
  // Only the first line is compared, because the weight and dpi lines depend on the encoded size;
  // 125 x 100 is the size after the crop and scale, not the input's 400 x 300.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "size: 125 x 100 pixels");
  // The PNG holds the encoder's input: encoding it again gives OUT.jpg.
  cairo_surface_t* png = cairo_image_surface_create_from_png(path("before.png").c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  // RGB24 keeps one 32-bit word per pixel with the top byte unused, so a row of 125 pixels is 500
  // bytes.
  EXPECT_EQ(cairo_image_surface_get_format(png), CAIRO_FORMAT_RGB24);
  ASSERT_EQ(cairo_image_surface_get_width(png), 125);
  ASSERT_EQ(cairo_image_surface_get_height(png), 100);
  std::vector<uint32_t> pixels(125 * 100);
  for (int y = 0; y < 100; ++y) {
    // The copy goes row by row because cairo's stride can be wider than the 500 bytes of pixels in
    // a row.
    std::memcpy(&pixels[y * 125],
                cairo_image_surface_get_data(png) + y * cairo_image_surface_get_stride(png), 500);
  }
  cairo_surface_destroy(png);
  size_t length = 0;
  // Compressing those pixels again at the quality given to the tool (75) must reproduce out.jpg
  // byte for byte, which proves the PNG holds exactly what the encoder was given.
  VelGPtr<uint8_t> expected = vel_jpeg_compress_to_memory(pixels.data(), 125, 100, 75, &length);
  EXPECT_EQ(read_all(path("out.jpg")),
            std::string(reinterpret_cast<const char*>(expected.get()), length));

  // A turn of the whole image.
  run = run_tool(
      {path("in.png"), path("turned.jpg"), "--angle", "0.5", "--pixels", path("turned.png")});
  ASSERT_EQ(run.status, 0) << run.out;
  cairo_surface_t* turned = cairo_image_surface_create_from_png(path("turned.png").c_str());
  const uint32_t corner = *reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(turned));
  cairo_surface_destroy(turned);
  // The top left corner must come out white after the half-degree turn; the mask drops the unused
  // top byte of the RGB24 word.
  EXPECT_EQ(corner & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(VeleditToolImport, FailuresPrintTheTextAndLeaveNoOutput) {
  ASSERT_TRUE(vel_test::write_gradient_png(path("small.png"), 99, 500));
  ASSERT_TRUE(vel_test::write_gradient_png(path("in.png"), 200, 200));
  // 70000 pixels is wider than the 65500-pixel JPEG limit quoted in the expected message below,
  // and small.png's width of 99 is under the 100-pixel minimum.
  ASSERT_TRUE(vel_test::write_grey_png(path("panorama.png"), 70000, 100));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{path("small.png"), path("out.jpg"), "--pixels", path("out.png")},
       "The image is too small. It needs to be at least 100 x 100 pixels.\n"},
      {{path("in.png"), path("out.jpg"), "--scale", "half"},
       "--scale takes a whole number: half\n"},
      {{path("in.png"), path("out.jpg"), "--crop", "1,2,3"}, "--crop takes X,Y,W,H: 1,2,3\n"},
      // Too wide for JPEG: no result for a PNG.
      {{path("panorama.png"), path("out.jpg")},
       "dialog: Error\tError when applying image data transformations.\\n\\nFailed compressing "
       "image with JPEG.\\n\\nJPEG failure: Maximum supported image dimension is 65500 pixels\n"
       "The import gave no image to store.\n"},
      // A crop over the pixel limit names the limit, not the memory.
      {{path("panorama.png"), path("out.jpg"), "--crop", "0,0,70000,70000"},
       "dialog: Error\tError when applying image data transformations.\\n\\nAn image of 70000 x "
       "70000 pixels cannot be worked on: images are limited to 268435456 pixels and 16777216 "
       "pixels a side.\nThe import gave no image to store.\n"},
      // An empty crop: no result for a PNG.
      {{path("in.png"), path("out.jpg"), "--crop", "0,0,0,100"},
       "dialog: Error\tError when applying image data transformations.\\n\\nPixel buffer "
       "dimension out of range.\nThe import gave no image to store.\n"},
  };
  for (const Case& c : cases) {
    vel_test::ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, 1) << run.out;
    // Only a prefix is compared, so the tool may print more after the expected text.
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
    // Three entries means only the three input PNGs exist, so a failure writes neither out.jpg nor
    // the --pixels PNG.
    EXPECT_TRUE(folder_.entries().size() == 3u) << run.out;
  }
  // With a single path the arguments are incomplete; rfind with position 0 is a starts-with test
  // for the usage text.
  vel_test::ToolRun run = run_tool({path("in.png")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind("Usage: veledit-tool import IN OUT.jpg", 0), 0u) << run.out;
}

}  // namespace
