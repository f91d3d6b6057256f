/*
 * Tests of the view renderer, which turns a report's view appearances into images for print.
 * Configurations are added to a renderer and numbered by position, and each create or draw call
 * takes the renderer together with one configuration. A ViewImageScene supplies the object file,
 * report type, report and a photo's appearance; SetUp adds a square mark and a close-up to it. The
 * checks cover pixels in the images and on cairo canvases, PDF output inspected with pdfimages and
 * pdftoppm, decoding photos ahead, preview image lists that share surfaces, and the veldraw-tool
 * view-image command, whose output must match the renderer's JPEG byte for byte.
 */
#include "printing/printout_view_renderer.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/paper.h"
#include "core/object_file_writer.h"
#include "core/raii.h"
#include "printing/printout_painter.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/test_support.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "tests/toolkit/view_image_scene.h"
#include "toolkit/app_assets.h"

namespace {

using vel_test::kScenePhoto;
using vel_test::pixel_at;
using vel_test::TempFolder;
using vel_test::ViewImageScene;

// One row of `pdfimages -list`.
struct PdfImage {
  int width = 0;
  int height = 0;
  // These columns are read by position from the text pdfimages prints.
  std::string encoding;  // "jpeg" for embedded JPEG data, "image" for raw pixels
};

std::vector<PdfImage> list_pdf_images(const std::string& pdf) {
  // pdfimages is run from a fixed path, and a non-zero exit fails the test with the tool's output.
  vel_test::ToolRun run = vel_test::run_tool("/usr/bin/pdfimages", {"-list", pdf});
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<PdfImage> images;
  std::istringstream lines(run.out);
  std::string line;
  int row = 0;
  while (std::getline(lines, line)) {
    // The first two lines are the column titles and their rule.
    if (row++ < 2) continue;  // the header and its rule
    std::istringstream fields(line);
    std::string page, num, type, color, comp, bpc;
    PdfImage image;
    // page, num, type, color, comp and bpc are read only to skip over them. A line that does not
    // parse through to the encoding column leaves the stream failed and is dropped.
    fields >> page >> num >> type >> image.width >> image.height >> color >> comp >> bpc >>
        image.encoding;
    if (fields) images.push_back(image);
  }
  return images;
}

// Returns the largest difference over the three low bytes and ignores alpha. For example, 0x97B7D7
// against 0x9AB5D7 gives max(3, 2, 0) = 3.
int channel_distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    d = std::max(
        d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return d;
}

class PrintoutViewRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    // In the 200 × 100 scene, mark 1 is a square at (20, 20) of 60 × 60 and close-up 2 covers
    // (120, 20) to (180, 80).
    scene_.add_square(1, 20, 20, 60, 60);
    closeup_ = scene_.add_closeup(2, 120, 20, 60, 60);
    // Clears any error left over from setting up the scene.
    vel_error_clear();
  }

  std::unique_ptr<VelPrintoutViewRenderer> new_renderer(
      VelBackgroundStyle style = VEL_BACKGROUND_STYLE_NORMAL) {
    // Options not named in the initializer keep their defaults.
    return vel_printout_view_renderer_new(scene_.file.get(), scene_.type, scene_.report,
                                          {.background_style = style});
  }

  ViewImageScene scene_{200, 100};
  VelCloseup* closeup_ = nullptr;
  TempFolder folder_;
};

TEST_F(PrintoutViewRenderer, ConfigurationsAreNumberedByPosition) {
  std::unique_ptr<VelPrintoutViewRenderer> renderer = new_renderer();
  ASSERT_TRUE(renderer);
  std::vector<VelPrintoutViewRendererConfig*> configs;
  for (int i = 0; i < 3; ++i) {
    // Only configuration 1 has the close-up, and it hides close-ups.
    configs.push_back(vel_printout_view_renderer_add_config(
        *renderer, vel_printout_view_renderer_config_new(scene_.appearance,
                                                         i == 1 ? closeup_ : nullptr, i == 1)));
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(vel_printout_view_renderer_config_get_index(*configs[i]), i);
    EXPECT_EQ(vel_printout_view_renderer_get_config(*renderer, i), configs[i]);
  }
  EXPECT_EQ(configs[1]->closeup, closeup_);
  EXPECT_TRUE(configs[1]->hide_closeups);
  // Index 3 is past the end and -1 is before the start; both give null.
  EXPECT_EQ(vel_printout_view_renderer_get_config(*renderer, 3), nullptr);
  EXPECT_EQ(vel_printout_view_renderer_get_config(*renderer, -1), nullptr);

  // Taking one out renumbers those after it.
  std::unique_ptr<VelPrintoutViewRendererConfig> removed =
      vel_printout_view_renderer_config_remove(configs[0]);
  EXPECT_EQ(removed.get(), configs[0]);
  EXPECT_EQ(vel_printout_view_renderer_get_config(*renderer, 0), configs[1]);
  EXPECT_EQ(vel_printout_view_renderer_config_get_index(*configs[2]), 1);
  // destroy also unlinks its configuration, so configs[2] moves up to index 0. Both destroy
  // functions accept null.
  vel_printout_view_renderer_config_destroy(configs[1]);
  EXPECT_EQ(vel_printout_view_renderer_get_config(*renderer, 0), configs[2]);
  EXPECT_EQ(vel_printout_view_renderer_get_config(*renderer, 1), nullptr);
  vel_printout_view_renderer_config_destroy(nullptr);
  vel_printout_view_renderer_destroy(nullptr);
}

TEST_F(PrintoutViewRenderer, HandsItsOptionsAndTheConfigurationsToTheImage) {
  struct Case {
    const char* what;
    VelBackgroundStyle style;
    bool hide_all_marks;
    bool hide_closeups;
    // 0x97B7D7 is the colour expected inside the close-up's area when close-ups are drawn.
    uint32_t photo, closeup;  // expected at a plain spot and inside the close-up
    bool mark;
  } cases[] = {
      {"normal", VEL_BACKGROUND_STYLE_NORMAL, false, false, kScenePhoto, 0x97B7D7, true},
      {"close-ups hidden", VEL_BACKGROUND_STYLE_NORMAL, false, true, kScenePhoto, kScenePhoto,
       true},
      {"white", VEL_BACKGROUND_STYLE_WHITE, false, true, 0xFFFFFF, 0xFFFFFF, true},
      {"no marks", VEL_BACKGROUND_STYLE_NORMAL, true, true, kScenePhoto, kScenePhoto, false},
  };
  // A 144 × 72 pt image at 300 dpi is at most 600 × 300 pixels. The 200 × 100 scene is scaled to
  // fit 294 pixels of height, giving 2.94 pixels per unit, with a 3-pixel border on each side: 2 ×
  // 3 + 200 × 2.94 = 594 wide. For example, at(100) = 3 + 294 = 297.
  const auto at = [](double v) { return static_cast<int>(3 + v * 2.94); };
  for (const Case& c : cases) {
    std::unique_ptr<VelPrintoutViewRenderer> renderer = vel_printout_view_renderer_new(
        scene_.file.get(), scene_.type, scene_.report,
        {.hide_all_marks = c.hide_all_marks, .background_style = c.style});
    VelPrintoutViewRendererConfig* config = vel_printout_view_renderer_add_config(
        *renderer,
        vel_printout_view_renderer_config_new(scene_.appearance, nullptr, c.hide_closeups));
    std::unique_ptr<VelGfxViewImage> image =
        vel_printout_view_renderer_create_image(*renderer, *config, 144, 72, 300);
    ASSERT_TRUE(image) << c.what << ": " << vel_error_get();
    ASSERT_EQ(image->width, 594) << c.what;
    cairo_surface_t* s = image->surface.get();
    // Scene point (100, 85) lies outside both the mark and the close-up, and (125, 75) lies inside
    // the close-up's area.
    EXPECT_LE(channel_distance(pixel_at(s, at(100), at(85)), c.photo), 6) << c.what;
    EXPECT_LE(channel_distance(pixel_at(s, at(125), at(75)), c.closeup), 6) << c.what;
    // (20, 40) lies on the left edge of the square mark, where its red outline is expected.
    const bool red = channel_distance(pixel_at(s, at(20), at(40)), 0xFF0000) <= 6;
    EXPECT_EQ(red, c.mark) << c.what;
    // Creating the image encodes no JPEG; JPEG data exists only after generate is called.
    EXPECT_EQ(vel_gfx_view_get_jpeg_data(*image, nullptr), nullptr) << c.what;
  }
}

TEST_F(PrintoutViewRenderer, DrawsIntoTheAreaAndReportsTheDrawnSize) {
  std::unique_ptr<VelPrintoutViewRenderer> renderer = new_renderer();
  VelPrintoutViewRendererConfig* config = vel_printout_view_renderer_add_config(
      *renderer, vel_printout_view_renderer_config_new(scene_.appearance, nullptr, false));
  vel_test::Canvas canvas(200, 120);
  double drawn_width = 0;
  double drawn_height = 0;
  // At 300 dpi, 594 pixels is 594 × 72 / 300 = 142.56 pt, so the image is narrower than the 144 pt
  // area and fills its full 72 pt height.
  ASSERT_TRUE(vel_printout_view_renderer_draw_config(*renderer, canvas.cr.get(), {20, 30, 144, 72},
                                                     300, 0, *config, &drawn_width, &drawn_height))
      << vel_error_get();
  EXPECT_DOUBLE_EQ(drawn_width, 594 * 0.24);
  EXPECT_DOUBLE_EQ(drawn_height, 72);
  // The canvas fill 0xFFFF00FF must survive just outside the area: left of x = 20, above y = 30
  // and below 30 + 72 = 102.
  EXPECT_EQ(canvas.at(19, 60), 0xFFFF00FFu);
  EXPECT_EQ(canvas.at(60, 29), 0xFFFF00FFu);
  EXPECT_EQ(canvas.at(60, 102), 0xFFFF00FFu);
  EXPECT_LE(channel_distance(canvas.at(100, 90), kScenePhoto), 6);

  // A box too small fails and paints nothing; the out-values stay.
  vel_test::Canvas untouched(200, 120);
  drawn_width = -1;
  // A width of 1 pt is rejected before any drawing, and the out-values are left as they were. Null
  // is accepted for the height out-value.
  EXPECT_FALSE(vel_printout_view_renderer_draw_config(
      *renderer, untouched.cr.get(), {20, 30, 1, 72}, 300, 95, *config, &drawn_width, nullptr));
  EXPECT_STREQ(vel_error_get(), "View image area too small.");
  EXPECT_EQ(drawn_width, -1);
  vel_test::Canvas blank(200, 120);
  // Comparing PNG bytes with a fresh canvas proves that not a single pixel changed.
  EXPECT_EQ(vel_test::png_bytes(untouched.surface.get()), vel_test::png_bytes(blank.surface.get()));
}

TEST_F(PrintoutViewRenderer, PdfEmbedsTheJpegBytesAtTheGivenQuality) {
  std::unique_ptr<VelPrintoutViewRenderer> renderer = new_renderer();
  VelPrintoutViewRendererConfig* whole = vel_printout_view_renderer_add_config(
      *renderer, vel_printout_view_renderer_config_new(scene_.appearance, nullptr, false));
  VelPrintoutViewRendererConfig* closeup = vel_printout_view_renderer_add_config(
      *renderer, vel_printout_view_renderer_config_new(scene_.appearance, closeup_, true));

  struct Case {
    int quality;
    const char* encoding;
  } cases[] = {{95, "jpeg"}, {40, "jpeg"}, {0, "image"}};
  for (const Case& c : cases) {
    const std::string pdf = folder_.path() + "/q" + std::to_string(c.quality) + ".pdf";
    {
      VelCairoSurfacePtr surface(cairo_pdf_surface_create(pdf.c_str(), 595, 842));
      VelCairoPtr cr(cairo_create(surface.get()));
      ASSERT_TRUE(vel_printout_view_renderer_draw_config(*renderer, cr.get(), {40, 40, 144, 72},
                                                         300, c.quality, *whole, nullptr, nullptr))
          << vel_error_get();
      ASSERT_TRUE(vel_printout_view_renderer_draw_config(
          *renderer, cr.get(), {40, 200, 72, 72}, 300, c.quality, *closeup, nullptr, nullptr))
          << vel_error_get();
      // The context is released and the surface finished first, so the PDF is complete on disk
      // before pdfimages reads it.
      cr.reset();
      cairo_surface_finish(surface.get());
      ASSERT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS);
    }
    std::vector<PdfImage> images = list_pdf_images(pdf);
    ASSERT_EQ(images.size(), 2u) << c.quality;
    EXPECT_EQ(images[0].width, 594);
    EXPECT_EQ(images[0].height, 300);
    // The close-up config renders its 72 × 72 pt box at 300 dpi as 300 × 300 pixels.
    EXPECT_EQ(images[1].width, 300);
    EXPECT_EQ(images[1].height, 300);
    for (const PdfImage& image : images) EXPECT_EQ(image.encoding, c.encoding) << c.quality;
    // Raw pixels leave no JPEG to compare.
    if (c.quality == 0) continue;

    // The very bytes of the image's encoding at that quality.
    std::unique_ptr<VelGfxViewImage> image =
        vel_printout_view_renderer_create_image(*renderer, *whole, 144, 72, 300);
    ASSERT_TRUE(image && vel_gfx_view_generate_jpeg_data(*image, c.quality)) << vel_error_get();
    unsigned long length = 0;
    const unsigned char* data = vel_gfx_view_get_jpeg_data(*image, &length);
    const std::string prefix = folder_.path() + "/extracted" + std::to_string(c.quality);
    vel_test::ToolRun run = vel_test::run_tool("/usr/bin/pdfimages", {"-j", pdf, prefix});
    ASSERT_EQ(run.status, 0) << run.out;
    vel_test::expect_same_bytes(vel_test::read_all(prefix + "-000.jpg"),
                                std::string(reinterpret_cast<const char*>(data), length));
  }
}

// The painter's PDF file takes each view image as its JPEG alone, drawn on
// the page or measured first on a scratch sheet that the page replays; a
// scratch sheet that lost it would leave the image blank.
TEST_F(PrintoutViewRenderer, PdfFilesShowTheJpegWhereverTheViewImageIsMeasured) {
  const std::string view = "<view-image view-image=\"0\"/>";
  struct Case {
    const char* what;
    std::string commands;
  } cases[] = {
      {"on the page", view},
      {"kept with the next", "<keep-with-next>" + view + "</keep-with-next>"},
      {"in a box", "<box alignment=\"centered\">" + view + "</box>"},
      {"in a trimmed box", "<box horizontal-trim=\"both\">" + view + "</box>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VelPrintoutPainterParams params;
    // The painter params are built by hand: the default paper, plus a result holding the renderer
    // with one configuration at index 0 and the markup parsed from the string.
    params.paper_index = vel_printout_paper_get_default();
    params.result.reset(new VelPrintoutTransformerResult());
    params.result->view_renderer.reset(new_renderer().release());
    vel_printout_view_renderer_add_config(
        *params.result->view_renderer,
        vel_printout_view_renderer_config_new(scene_.appearance, nullptr, false));
    // Left and right margins of 200 narrow the column the view image is fitted into.
    const std::string xml =
        "<markup><metadata><title>T</title></metadata><commands><page-margins top=\"100\" "
        "left=\"200\" right=\"200\"/>" +
        c.commands + "</commands></markup>";
    params.result->markup_document.reset(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "markup.xml", nullptr, 0));
    VelPrintoutPainterDrawingLog log;
    VelPrintoutPainterRunOptions options;
    options.log = &log;
    const std::string pdf = folder_.path() + "/view.pdf";
    ASSERT_TRUE(vel_printout_painter_create_pdf_file(pdf, params, options)) << vel_error_get();

    std::vector<PdfImage> images = list_pdf_images(pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].encoding, "jpeg");
    EXPECT_EQ(images[0].width, 813);
    EXPECT_EQ(images[0].height, 409);
    const VelPrintoutPainterLogEntry* drawn = nullptr;
    // The last view_image entry in the log gives the rectangle, in points, where the image was
    // placed.
    for (const VelPrintoutPainterLogEntry& e : log.entries) {
      if (e.kind == VelPrintoutPainterLogKind::view_image) drawn = &e;
    }
    ASSERT_NE(drawn, nullptr);
    // One pixel a point: the photo shows in the middle of the drawn place.
    const std::string page = folder_.path() + "/page";
    vel_test::ToolRun run =
        vel_test::run_tool("/usr/bin/pdftoppm", {"-r", "72", "-png", "-singlefile", pdf, page});
    ASSERT_EQ(run.status, 0) << run.out;
    VelCairoSurfacePtr png(cairo_image_surface_create_from_png((page + ".png").c_str()));
    ASSERT_EQ(cairo_surface_status(png.get()), CAIRO_STATUS_SUCCESS);
    // The sample is taken at the middle of the logged rectangle, which is the same point in pixels
    // at 72 dpi.
    EXPECT_LE(channel_distance(pixel_at(png.get(), static_cast<int>(drawn->x + drawn->width / 2),
                                        static_cast<int>(drawn->y + drawn->height / 2)),
                               kScenePhoto),
              8);
  }
}

// Photos decoded ahead draw exactly what the plain drawing draws: for the
// next view of another photo, for close-ups of the photo being drawn, and
// where the next box is smaller than the guess, so that the photo decoded
// ahead has the wrong scale and is decoded again.
TEST_F(PrintoutViewRenderer, DecodingAheadDrawsWhatThePlainDrawingDraws) {
  using namespace objfile_fixtures;
  // The larger scene adds a second view from another JPEG, with its own appearance, so the draws
  // alternate between two photos.
  ViewImageScene scene(1600, 1200);
  scene.add_square(1, 200, 200, 600, 500);
  VelCloseup* closeup = scene.add_closeup(2, 800, 400, 400, 400);
  VelView* second = add_view(*scene.type, add_jpeg(*scene.file, 1200, 900), 0, 0, 0);
  VelViewAppearance* other = add_view_appearance(*scene.report, second, ls({{"en", "Back"}}));
  std::unique_ptr<VelPrintoutViewRenderer> renderer =
      vel_printout_view_renderer_new(scene.file.get(), scene.type, scene.report,
                                     {.background_style = VEL_BACKGROUND_STYLE_NORMAL});
  // Configurations are added in the order of these draws, so the running number in paint matches
  // each draw's configuration. The 37 × 37 box is much smaller than the other boxes around it.
  struct Draw {
    VelViewAppearance* appearance;
    VelCloseup* closeup;
    VelDoubleRectangle area;
  } draws[] = {
      {scene.appearance, nullptr, {0, 0, 145, 200}},    {other, nullptr, {150, 0, 145, 200}},
      {scene.appearance, closeup, {300, 0, 100, 100}},  {other, nullptr, {0, 200, 37, 37}},
      {scene.appearance, nullptr, {50, 250, 145, 200}},
  };
  for (const Draw& d : draws) {
    vel_printout_view_renderer_add_config(
        *renderer, vel_printout_view_renderer_config_new(d.appearance, d.closeup, false));
  }
  auto paint = [&](int ahead) {
    // A fresh decodes object per paint keeps decoded photos from carrying over between runs; ahead
    // = 0 is the plain drawing.
    VelPrintoutViewPhotoDecodesPtr decodes = vel_printout_view_photo_decodes_new(ahead);
    vel_test::Canvas canvas(420, 460);
    int number = 0;
    for (const Draw& d : draws) {
      const VelPrintoutViewRendererConfig* config =
          vel_printout_view_renderer_get_config(*renderer, number++);
      EXPECT_TRUE(vel_printout_view_renderer_draw_config_decoding_ahead(
          *renderer, canvas.cr.get(), d.area, 300, 0, *config, decodes.get(), nullptr, nullptr))
          << vel_error_get();
    }
    return vel_test::png_bytes(canvas.surface.get());
  };
  const std::string plain = paint(0);
  // The comparison uses EXPECT_TRUE so that a failure does not print the PNG bytes.
  for (int ahead : {1, 2, 3}) EXPECT_TRUE(paint(ahead) == plain) << ahead;
}

TEST(PrintoutPreviewImages, ClonesShareTheSurfaces) {
  std::unique_ptr<VelPrintoutPreviewImageList> list = vel_printout_preview_image_list_new();
  ASSERT_TRUE(list);
  std::vector<cairo_surface_t*> surfaces;
  for (int i = 0; i < 3; ++i) {
    // The surfaces are 4, 5 and 6 pixels wide and 4 high, each filled with 0xFF102030 plus its
    // index.
    VelCairoSurfacePtr surface = vel_test::solid_surface(4 + i, 4, 0xFF102030u + i);
    surfaces.push_back(surface.get());
    vel_printout_preview_image_list_add_image(*list,
                                              vel_printout_preview_image_new(std::move(surface)));
  }
  std::unique_ptr<VelPrintoutPreviewImageList> clone = vel_printout_preview_image_list_clone(*list);
  ASSERT_TRUE(clone);
  ASSERT_EQ(clone->images.count(), 3);
  int i = 0;
  for (VelPrintoutPreviewImage* image : clone->images) {
    EXPECT_EQ(image->surface.get(), surfaces[i]);
    // A clone adds a reference to each surface instead of copying its pixels, so each count is 2.
    EXPECT_EQ(cairo_surface_get_reference_count(surfaces[i]), 2u);
    ++i;
  }

  // The clone keeps its surfaces alive when the first list is gone.
  vel_printout_preview_image_list_destroy(list.release());
  for (cairo_surface_t* s : surfaces) {
    EXPECT_EQ(cairo_surface_get_reference_count(s), 1u);
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  }
  EXPECT_EQ(pixel_at(surfaces[2], 5, 3), 0xFF102032u);

  VelPrintoutPreviewImage* first = clone->images.first();
  // Cloning one image likewise adds a single reference, which its destroy takes back.
  std::unique_ptr<VelPrintoutPreviewImage> copy = vel_printout_preview_image_clone(*first);
  EXPECT_EQ(cairo_surface_get_reference_count(surfaces[0]), 2u);
  vel_printout_preview_image_destroy(copy.release());
  EXPECT_EQ(cairo_surface_get_reference_count(surfaces[0]), 1u);
  // remove unlinks the first image from the clone's list and returns ownership of it. Destroying
  // null is accepted for both images and lists.
  std::unique_ptr<VelPrintoutPreviewImage> removed = vel_printout_preview_image_remove(first);
  EXPECT_EQ(clone->images.count(), 2);
  EXPECT_EQ(clone->images.first()->surface.get(), surfaces[1]);
  vel_printout_preview_image_destroy(nullptr);
  vel_printout_preview_image_list_destroy(nullptr);
}

// veldraw-tool view-image on a file written here.
class VeldrawToolViewImage : public PrintoutViewRenderer {
 protected:
  void SetUp() override {
    PrintoutViewRenderer::SetUp();
    // The scene is written to disk so the tool can read it like any object file.
    path_ = folder_.path() + "/object.elq";
    ASSERT_TRUE(vel_object_file_io_write(*scene_.file, path_)) << vel_error_get();
  }

  static vel_test::ToolRun run(const std::vector<std::string>& args) {
    return vel_test::run_tool(VEL_TEST_TOOLS_DIR "/veldraw-tool", args);
  }

  std::vector<std::string> args(const std::string& out, const char* closeup, const char* width,
                                const char* height, const char* resolution) const {
    // Each value sits at a fixed index: 1 is the file, 2 the output, 6 the report, 8 the view, 10
    // the close-up, 12 the width, 14 the height and 16 the resolution. The failure cases overwrite
    // these positions.
    return {"view-image", path_,         out,    "--report-type", "0",       "--report",
            "0",          "--view",      "0",    "--closeup",     closeup,   "--width-pt",
            width,        "--height-pt", height, "--resolution",  resolution};
  }

  std::string path_;
};

TEST_F(VeldrawToolViewImage, WritesTheRenderersJpeg) {
  std::unique_ptr<VelPrintoutViewRenderer> renderer = new_renderer();
  struct Case {
    const char* closeup;
    VelCloseup* model;
    const char* width;
    const char* height;
    int resolution;
  } cases[] = {{"-1", nullptr, "144", "72", 300}, {"0", closeup_, "72", "72.5", 150}};
  for (const Case& c : cases) {
    const std::string out = folder_.path() + "/view.jpg";
    const std::string resolution = std::to_string(c.resolution);
    vel_test::ToolRun tool = run(args(out, c.closeup, c.width, c.height, resolution.c_str()));
    ASSERT_EQ(tool.status, 0) << tool.out;
    // On success the tool prints nothing.
    EXPECT_EQ(tool.out, "");

    // A close-up page shows no close-ups; the whole view shows them.
    VelPrintoutViewRendererConfig* config = vel_printout_view_renderer_add_config(
        *renderer,
        vel_printout_view_renderer_config_new(scene_.appearance, c.model, c.model != nullptr));
    std::unique_ptr<VelGfxViewImage> image = vel_printout_view_renderer_create_image(
        *renderer, *config, std::atof(c.width), std::atof(c.height), c.resolution);
    // The tool's file must equal the renderer's own encoding at quality 95, byte for byte.
    ASSERT_TRUE(image && vel_gfx_view_generate_jpeg_data(*image, 95)) << vel_error_get();
    unsigned long length = 0;
    const unsigned char* data = vel_gfx_view_get_jpeg_data(*image, &length);
    vel_test::expect_same_bytes(vel_test::read_all(out),
                                std::string(reinterpret_cast<const char*>(data), length));
  }
}

TEST_F(VeldrawToolViewImage, FailuresPrintTheErrorAndLeaveNoFile) {
  const std::string out = folder_.path() + "/out.jpg";
  const std::string garbage = folder_.path() + "/garbage.elq";
  vel_test::write_all(garbage, "This is no object file at all");
  std::vector<std::string> no_view = args(out, "-1", "144", "72", "300");
  // Index 8 is the view number and index 6 the report number, so these copies point past the
  // scene's single view and report.
  no_view[8] = "1";
  std::vector<std::string> no_report = args(out, "-1", "144", "72", "300");
  no_report[6] = "1";
  std::vector<std::string> unreadable = args(out, "-1", "144", "72", "300");
  unreadable[1] = garbage;
  std::vector<std::string> missing_option = args(out, "-1", "144", "72", "300");
  // Dropping the last two arguments removes --resolution and its value.
  missing_option.resize(missing_option.size() - 2);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // The unreadable file expects only an empty prefix, so any message passes as long as it is
    // more than a bare newline.
    const char* expected;  // the start of the printed text
  } cases[] = {
      {"view out of range", no_view, "The report has no view 1."},
      {"report out of range", no_report, "The report type has no report 1."},
      {"close-up out of range", args(out, "1", "144", "72", "300"), "The view has no close-up 1."},
      {"close-up below -1", args(out, "-2", "144", "72", "300"),
       "The value of --closeup must be a whole number from -1 to"},
      {"box too small", args(out, "-1", "1", "72", "300"), "View image area too small."},
      {"box too large", args(out, "-1", "1e6", "1e6", "300"), "View image area too large."},
      {"width not a number", args(out, "-1", "wide", "72", "300"),
       "The value of --width-pt must be a number."},
      {"resolution 0", args(out, "-1", "144", "72", "0"), "View image resolution 0 out of range."},
      {"unreadable file", unreadable, ""},
      {"missing option", missing_option, "Usage: veldraw-tool view-image OBJFILE OUT.jpg"},
  };
  for (const Case& c : cases) {
    vel_test::ToolRun tool = run(c.args);
    EXPECT_EQ(tool.status, 1) << c.what;
    // rfind with position 0 returns 0 only when the output starts with the expected text.
    EXPECT_EQ(tool.out.rfind(c.expected, 0), 0u) << c.what << ": " << tool.out;
    EXPECT_NE(tool.out, "\n") << c.what;
    EXPECT_FALSE(g_file_test(out.c_str(), G_FILE_TEST_EXISTS)) << c.what;
  }
  // After every failure the folder still holds only the object file written in SetUp and the
  // garbage file.
  EXPECT_EQ(vel_test::list_folder(folder_.path()).size(), 2u);
}

}  // namespace
