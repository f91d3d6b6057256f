/*
 * Tests for the legacy printout generator: the printout document against byte fixtures, the choice
 * of document language, the parsing of view image names, the drawing of view images, and whole
 * runs of a korrin layout into an output archive. The LegacyGenerator fixture builds, in its
 * temporary folder, preferred-language settings, a rich object, a layout that copies printout.xml
 * into the result, and the params that point at all three. Each test changes params or the object
 * before calling the generator. Failing runs are checked for their full error chain, for an
 * unchanged earlier output and for a folder holding no leftover files.
 */
#include "printing/legacy_printout_generator.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/settings.h"
#include "tests/printing/legacy_printout_fixtures.h"
#include "tests/printing/printout_fixtures.h"
#include "tests/test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_mark.h"

namespace {

// The exact text a failed replacement of the output must give; the child process compares it with
// string equality.
constexpr const char* kAccessDenied =
    "Access to the file was denied. Perhaps it is in use by some other application?";

// Linear search that returns the bytes of the first entry with this name; "(missing)" makes a
// failed lookup show up as a readable mismatch instead of a crash.
std::string entry(const std::vector<std::pair<std::string, std::string>>& entries,
                  const std::string& name) {
  for (const auto& [n, bytes] : entries) {
    if (n == name) return bytes;
  }
  return "(missing)";
}

// Width and height from a PNG's header; 0 x 0 when it is none.
std::pair<uint32_t, uint32_t> png_size(const std::string& png) {
  // A PNG starts with an 8-byte signature whose bytes 1 to 3 are "PNG", then the IHDR chunk's
  // 4-byte length and 4-byte type, so width and height sit at offsets 16 and 20 and 24 bytes are
  // needed.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  auto word = [&](size_t at) {
    uint32_t v = 0;
    // Big-endian: each byte shifts the earlier ones up by 8 bits, as PNG stores its integers.
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  return {word(16), word(20)};
}

// Reads one 4-byte pixel at row y (stride bytes per row) and column x; the mask drops the top byte
// so only the three colour channels are compared.
uint32_t pixel(cairo_surface_t* surface, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  return *reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride + 4 * x) &
         0xFFFFFF;
}

// Members are initialised in declaration order, so settings, object and layout exist before params
// takes their addresses; layout_with can use path() because the base class is constructed first.
class LegacyGenerator : public vel_test::TempFolderTest {
 protected:
  // ASSERT ends the test here if the drawing assets fail to load, with the library's message
  // appended.
  void SetUp() override { ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get(); }
  void TearDown() override { vel_app_assets_clean_up(); }

  // A legacy layout whose start commands are the given korrin commands.
  std::unique_ptr<VelLegacyLayoutSummary> layout_with(const std::string& name,
                                                      const std::string& commands) {
    const std::string file = path(name);
    // The zip holds layout.xml, naming start.xml as its start commands and listing the languages
    // de and en-GB, and start.xml, which wraps the given commands in a korrin root; EXPECT rather
    // than ASSERT lets this helper still return a value.
    EXPECT_TRUE(vel_test::write_all(
        file, vel_test::make_zip(
                  {{"layout.xml",
                    "<layout standard='Velmoranth Layout Standard 1.3'>"
                    "<name lang='en'>Copy</name><start-commands from='layout:start.xml'/>"
                    "<language tag='de'/><language tag='en-GB'/></layout>"},
                   {"start.xml", "<?xml version='1.0'?><korrin>" + commands + "</korrin>"}})));
    // Reads the written archive back; a null summary is reported by the EXPECT below and returned
    // to the caller.
    std::unique_ptr<VelLegacyLayoutSummary> summary = vel_legacy_layout_read_summary(file);
    EXPECT_NE(summary, nullptr);
    return summary;
  }

  // Preferred languages sv then en; with the layout's de and en-GB this picks en-GB.
  std::unique_ptr<VelSettings> settings = printout_fixtures::make_settings({"sv", "en"});
  printout_fixtures::RichObject object = legacy_fixtures::make_object();
  std::unique_ptr<VelLegacyLayoutSummary> layout = layout_with(
      "copy.zip", "<copy-to-file from='contents:printout.xml' to='result:printout.xml'/>");
  // Declared last because it holds pointers into settings, object and layout.
  VelLegacyPrintoutGeneratorParams params =
      legacy_fixtures::make_params(object, settings.get(), layout.get());
};

// ---- the printout document ----

// Two views, the front with its extra copy and two close-ups, remarks of two
// codesets, an earlier report's and a custom one, a hidden label and an
// erased mark; Swedish where the texts have it, so the bytes are Latin-1.
TEST_F(LegacyGenerator, DocumentMatchesItsFixtureByteForByte) {
  // The ODT layout must outlive the call, as params keeps only its raw pointer.
  std::unique_ptr<VelLegacyLayoutSummary> odt = legacy_fixtures::write_odt_layout(path("odt.zip"));
  params.layout = odt.get();
  // An empty optional means failure, with the reason left in vel_error_get.
  std::optional<std::string> document = vel_legacy_printout_write_document(params);
  ASSERT_TRUE(document) << vel_error_get();
  vel_test::expect_same_bytes(*document,
                              vel_test::read_all(legacy_fixtures::data_path("printout-rich.xml")));
}

// The Organiser's bulk printing of an object without reports: the basic data
// alone; a layout listing no language gives no language attribute.
TEST_F(LegacyGenerator, NullReportPrintsTheBasicDataWithoutViews) {
  // The summary is freed through the library's own function after leaving the unique_ptr, then
  // replaced by an empty one that lists no language.
  vel_legacy_layout_free_summary(layout.release());
  layout = std::make_unique<VelLegacyLayoutSummary>();
  params.layout = layout.get();
  params.report = nullptr;
  // No report and no paper id, so the document holds only the object's basic data.
  params.paper_id.reset();
  std::optional<std::string> document = vel_legacy_printout_write_document(params);
  ASSERT_TRUE(document) << vel_error_get();
  vel_test::expect_same_bytes(*document,
                              vel_test::read_all(legacy_fixtures::data_path("printout-basic.xml")));
}

// Each case sets the hide-close-ups display flag, the front's extra-copy flag and the chosen
// close-ups, then lists every view-image-id the document must hold, in document order.
TEST_F(LegacyGenerator, ViewsWithoutCloseUpsGiveOneElementEach) {
  struct Case {
    bool hide_closeups;
    bool extra_copy;
    std::vector<VelCloseup*> closeups;
    std::vector<int> ids;
  };
  const std::vector<Case> cases = {
      // Each whole entry of the front has its copy.
      {false, true, {nullptr, nullptr, nullptr, nullptr}, {0, 1, 2, 3, 4, 5, 7}},
      {true, true, {nullptr, nullptr, nullptr, nullptr}, {1, 3, 5, 7}},
      {false, false, {nullptr, nullptr, nullptr, nullptr}, {1, 3, 5, 7}},
      // A chosen close-up never has the copy; the back has no close-ups.
      {false, true, {object.closeup_1, object.closeup_3, nullptr, nullptr}, {1, 3, 4, 5, 7}},
  };
  for (const Case& c : cases) {
    params.display.hide_closeups = c.hide_closeups;
    object.front->extra_copy_without_closeups = c.extra_copy;
    params.closeups = c.closeups;
    std::optional<std::string> document = vel_legacy_printout_write_document(params);
    ASSERT_TRUE(document) << vel_error_get();
    std::vector<int> ids;
    // Each search starts one past the last hit, so every occurrence is found once.
    for (size_t at = document->find("<view-image-id>"); at != std::string::npos;
         at = document->find("<view-image-id>", at + 1)) {
      // 15 is the length of "<view-image-id>"; stoi reads the digits and stops at the following
      // '<'.
      ids.push_back(std::stoi(document->substr(at + 15)));
    }
    // The two flags are streamed so a failure shows which case broke.
    EXPECT_EQ(ids, c.ids) << c.hide_closeups << c.extra_copy;
  }
}

TEST_F(LegacyGenerator, ControlCharacterInATextFailsTheDocument) {
  // A control character cannot be written into the document, so the whole write fails and leaves a
  // message.
  object.front->name = printout_fixtures::text("Front\x01");
  EXPECT_FALSE(vel_legacy_printout_write_document(params));
  EXPECT_STRNE(vel_error_get(), "");
}

TEST(LegacyDocumentLanguage, FollowsThePreferredLanguagesThenTheLayoutsFirst) {
  struct Case {
    std::vector<std::string> preferred;
    std::vector<std::string> layout;
    std::optional<std::string> language;
  };
  // Preferred languages are tried in order, an exact tag first, then a dialect of it; with no
  // match the layout's first language is used, and a layout listing none gives no language. For
  // example fr finds nothing in {de, en}, so en, the next preferred, is taken.
  const std::vector<Case> cases = {
      {{"sv", "en"}, {"en", "sv"}, "sv"},
      {{"fr", "en"}, {"de", "en"}, "en"},
      {{"en"}, {"de", "en-GB", "en"}, "en"},  // an exact tag before a dialect
      {{"en"}, {"de", "en-GB", "en-US"}, "en-GB"},
      {{"e"}, {"de", "e-x"}, "de"},     // one letter finds no dialect
      {{"en"}, {"de", "eng"}, "de"},    // a dialect needs the '-'
      {{"en-GB"}, {"en", "de"}, "en"},  // no match, so the first
      {{}, {"fr"}, "fr"},
      {{"sv"}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Fresh settings and a fresh layout per case, so no case sees another's languages.
    std::unique_ptr<VelSettings> settings = printout_fixtures::make_settings(c.preferred);
    VelLegacyLayoutSummary layout;
    for (const std::string& tag : c.layout) {
      auto language = std::make_unique<VelLegacyLayoutLanguage>();
      language->tag = tag;
      layout.languages.append(std::move(language));
    }
    EXPECT_EQ(vel_legacy_printout_get_document_language(settings.get(), layout), c.language)
        << c.preferred.size() << " " << c.layout.size();
  }
}

// ---- view image names ----

TEST(LegacyViewImageName, SizesAtThreeHundredDotsPerInch) {
  struct Case {
    const char* name;
    double width_cm, height_cm, font;
    int id, width, height;
  };
  // A name ends in _width_height_font_id.png, with widths in centimetres at 300 dpi rounded to the
  // nearest pixel: 10.5 cm is 10.5 / 2.54 * 300 = 1240.2, so 1240, and 7 cm is 826.8, so 827. Only
  // the last four fields are read, so the prefix may hold '_' or '/' or be empty; a bare ".5" or
  // "12." parses, and "0012" gives id 12.
  const Case cases[] = {
      {"view_10.5_7_9_3.png", 10.5, 7, 9, 3, 1240, 827},
      {"Pictures/a_b_1_2.54_0_0.png", 1, 2.54, 0, 0, 118, 300},
      {"_.5_200_12._0012.png", 0.5, 200, 12, 12, 59, 23622},
      {"x_0.0085_0.0085_1_2147483647.png", 0.0085, 0.0085, 1, 2147483647, 1, 1},
  };
  for (const Case& c : cases) {
    // An empty optional means the name was refused; the message then explains why.
    std::optional<VelLegacyViewImageName> name = vel_legacy_printout_parse_view_image_name(c.name);
    ASSERT_TRUE(name) << c.name << ": " << vel_error_get();
    EXPECT_EQ(name->width_cm, c.width_cm) << c.name;
    EXPECT_EQ(name->height_cm, c.height_cm) << c.name;
    EXPECT_EQ(name->max_font_size, c.font) << c.name;
    EXPECT_EQ(name->id, c.id) << c.name;
    EXPECT_EQ(name->width, c.width) << c.name;
    EXPECT_EQ(name->height, c.height) << c.name;
  }
}

// Malformed: an upper-case extension, no prefix field, a comma, two points, an empty field, a
// sign, a fraction in the id, a lone point, an exponent, a field of 100 characters and a non-ASCII
// byte, which the message shows as UTF-8. Limits: 99 nines parse but exceed 200 cm; 0.004 cm
// rounds to 0 pixels, so no area; 2147483648 exceeds the int range of an id.
TEST(LegacyViewImageName, RefusesMalformedNamesAndSizesBeforeAnyAllocation) {
  const std::string nines(99, '9');
  const std::string field100(100, '1');
  struct Case {
    std::string name;
    std::string error;
  };
  auto malformed = [](const std::string& n) {
    return "\"" + n + "\" is not the name of a view image.";
  };
  const std::vector<Case> cases = {
      {"view_10.5_7_9_3.PNG", malformed("view_10.5_7_9_3.PNG")},
      {"10.5_7_9_3.png", malformed("10.5_7_9_3.png")},
      {"v_10,5_7_9_3.png", malformed("v_10,5_7_9_3.png")},
      {"v_1.0.5_7_9_3.png", malformed("v_1.0.5_7_9_3.png")},
      {"v_10.5_7__3.png", malformed("v_10.5_7__3.png")},
      {"v_10.5_7_9_-3.png", malformed("v_10.5_7_9_-3.png")},
      {"v_10.5_7_9_3.5.png", malformed("v_10.5_7_9_3.5.png")},
      {"v_._7_9_3.png", malformed("v_._7_9_3.png")},
      {"v_+1_7_9_3.png", malformed("v_+1_7_9_3.png")},
      {"v_1e3_7_9_3.png", malformed("v_1e3_7_9_3.png")},
      {"v_" + field100 + "_7_9_3.png", malformed("v_" + field100 + "_7_9_3.png")},
      {"v_1_1_1_" + field100 + ".png", malformed("v_1_1_1_" + field100 + ".png")},
      {"v_\xE9_7_9_3.png", malformed("v_\xC3\xA9_7_9_3.png")},
      {"v_" + nines + "_7_9_3.png",
       "The view image \"v_" + nines + "_7_9_3.png\" is too large: at most 200 cm a side."},
      {"v_7_200.01_9_3.png",
       "The view image \"v_7_200.01_9_3.png\" is too large: at most 200 cm a side."},
      {"v_0_7_9_3.png", "The view image \"v_0_7_9_3.png\" has no area."},
      {"v_7_0.004_9_3.png", "The view image \"v_7_0.004_9_3.png\" has no area."},
      {"v_7_7_9_2147483648.png",
       "The view image id in \"v_7_7_9_2147483648.png\" is out of range."},
      {"v_7_7_9_" + nines + ".png",
       "The view image id in \"v_7_7_9_" + nines + ".png\" is out of range."},
  };
  for (const Case& c : cases) {
    // Cleared first so the comparison below sees only this call's message.
    vel_error_clear();
    EXPECT_FALSE(vel_legacy_printout_parse_view_image_name(c.name)) << c.name;
    EXPECT_EQ(vel_error_get(), c.error);
  }
}

// ---- view images ----

TEST_F(LegacyGenerator, ViewImagesAreDrawnAtTheSizeOfTheirNames) {
  // Id 3: the second chosen view, the front's close-up 3.
  std::optional<VelLegacyViewImageName> name =
      vel_legacy_printout_parse_view_image_name("Pictures/view_10.5_7_9_3.png");
  ASSERT_TRUE(name);
  // Name 3 asks for a 10.5 x 7 cm image, so 1240 x 827 pixels.
  VelCairoSurfacePtr image = vel_legacy_printout_draw_view_image(params, *name);
  ASSERT_NE(image, nullptr) << vel_error_get();
  EXPECT_EQ(cairo_image_surface_get_width(image.get()), 1240);
  EXPECT_EQ(cairo_image_surface_get_height(image.get()), 827);
  // The outline fills the 3-pixel border; the photo starts inside it.
  EXPECT_EQ(pixel(image.get(), 2, 2), 0u);
  EXPECT_NE(pixel(image.get(), 3, 3), 0u);

  // Ids of no chosen view, and views without a report.
  for (int id : {8, 9, 2147483647}) {
    // 8 and 9 follow the last chosen view, 7, and 2147483647 is the largest id a name can hold.
    name->id = id;
    EXPECT_EQ(vel_legacy_printout_draw_view_image(params, *name), nullptr);
    EXPECT_EQ(vel_error_get(),
              "The view image id " + std::to_string(id) + " names no chosen view.");
  }
  name->id = 1;
  // Without a report no view is chosen, so even id 1, which drew above, is refused.
  params.report = nullptr;
  EXPECT_EQ(vel_legacy_printout_draw_view_image(params, *name), nullptr);
  EXPECT_STREQ(vel_error_get(), "The view image id 1 names no chosen view.");
}

// The front (640 x 480) at 1240 x 1000 pixels: the area 1234 x 994 is filled
// by the whole view. Id 1 veils its close-ups white at half strength; id 0,
// the copy without close-ups, is the same picture without them.
TEST_F(LegacyGenerator, OnlyOddIdsOfWholeViewsVeilTheCloseUps) {
  auto draw = [&](int id) {
    VelLegacyViewImageName name{10.5, 8.47, 9, id, 1240, 1000};
    VelCairoSurfacePtr image = vel_legacy_printout_draw_view_image(params, name);
    EXPECT_NE(image, nullptr) << vel_error_get();
    return image;
  };
  VelCairoSurfacePtr copy = draw(0);
  VelCairoSurfacePtr veiled = draw(1);
  ASSERT_TRUE(copy && veiled);
  // Inside the 3-pixel border the drawable area is 1240 - 6 by 1000 - 6; these scale the 640 x 480
  // front onto it.
  const double fx = 1234.0 / 640;
  const double fy = 994.0 / 480;
  // Inside close-up 3 (380, 300, 200 x 150), away from marks and labels.
  const int x = 3 + static_cast<int>(395 * fx);
  const int y = 3 + static_cast<int>(440 * fy);
  const uint32_t plain = pixel(copy.get(), x, y);
  const uint32_t light = pixel(veiled.get(), x, y);
  for (int shift : {16, 8, 0}) {
    const int p = static_cast<int>(plain >> shift & 0xFF);
    const int l = static_cast<int>(light >> shift & 0xFF);
    // Half-strength white turns each channel p into (p + 255) / 2; a plain 100 should read about
    // 177.5, and 1.5 allows for rounding.
    EXPECT_NEAR(l, (p + 255) / 2.0, 1.5) << std::hex << plain << " " << light;
  }
  // The low channel must be below 0xF0, or the veil would hardly change the pixel and the check
  // above would prove little.
  EXPECT_LT(plain & 0xFF, 0xF0u);  // the photo, not white
  // Outside every close-up both are the same.
  const int ox = 3 + static_cast<int>(60 * fx);
  const int oy = 3 + static_cast<int>(60 * fy);
  EXPECT_EQ(pixel(copy.get(), ox, oy), pixel(veiled.get(), ox, oy));

  // Hide close-ups takes the veils from id 1 too.
  params.display.hide_closeups = true;
  VelCairoSurfacePtr hidden = draw(1);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(pixel(hidden.get(), x, y), plain);
}

// Pictures to look at: the whole front with its veiled close-ups, and close-up
// 3 stretched to its own image, labels grown with it.
TEST_F(LegacyGenerator, WritesScreenshotsOfAWholeViewAndACloseUp) {
  // The result is not checked; a missing folder makes fopen fail below.
  g_mkdir_with_parents(VEL_SCREENSHOT_DIR, 0755);
  // Ids 1, 3 and 7: the whole front, its close-up 3 and the back, each at the size its name gives.
  const std::pair<const char*, const char*> shots[] = {
      {"Pictures/front_16_12_10_1.png", "legacy-view-whole.png"},
      {"Pictures/detail_8_6_10_3.png", "legacy-view-closeup.png"},
      {"Pictures/back_8_10_10_7.png", "legacy-view-back.png"},
  };
  for (const auto& [entry_name, file_name] : shots) {
    FILE* file = std::fopen((std::string(VEL_SCREENSHOT_DIR) + "/" + file_name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(vel_legacy_printout_copy_entry_to_file(params, entry_name, file))
        << vel_error_get();
    // fclose returning 0 confirms the written bytes reached the file.
    EXPECT_EQ(std::fclose(file), 0);
  }
}

// ---- the run ----

TEST_F(LegacyGenerator, LayoutCopiesContentsEntriesIntoTheResult) {
  // The second command copies a view image under a new name; the layout decides the result's entry
  // names.
  std::unique_ptr<VelLegacyLayoutSummary> copy = layout_with(
      "two.zip",
      "<copy-to-file from='contents:printout.xml' to='result:printout.xml'/>"
      "<!-- the second chosen view, close-up 3 -->"
      "<copy-to-file from='contents:Pictures/front_10.5_7_9_3.png' to='result:Pictures/a.png'/>");
  params.layout = copy.get();
  const std::string output = path("out.odt");
  ASSERT_TRUE(vel_legacy_printout_generator_run(output, params)) << vel_error_get();
  auto entries = vel_test::read_zip(output);
  // One entry per copy command, in the order the commands ran.
  ASSERT_EQ(entries.size(), 2u);
  // Writing again must give the same bytes, so the document can be compared with the archived one.
  std::optional<std::string> document = vel_legacy_printout_write_document(params);
  ASSERT_TRUE(document);
  EXPECT_EQ(entries[0].first, "printout.xml");
  EXPECT_EQ(entries[0].second, *document);
  // sv finds nothing in the layout's de and en-GB, and en finds en-GB as a dialect; A4_P is the
  // fixture's paper id.
  EXPECT_NE(document->find("<printout language=\"en-GB\" paper-id=\"A4_P\">"), std::string::npos);
  EXPECT_EQ(entries[1].first, "Pictures/a.png");
  // The name's 10.5 x 7 cm give 1240 x 827 pixels, as in the name-parsing test.
  EXPECT_EQ(png_size(entries[1].second), (std::pair<uint32_t, uint32_t>(1240, 827)));
  // Nothing but the output is left in the folder.
  EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"copy.zip", "out.odt", "two.zip"}));
}

// The OpenDocument layout: the media type first and uncompressed-readable, a
// manifest naming every picture, content that parses and names the object.
TEST_F(LegacyGenerator, OpenDocumentLayoutMakesADocumentWithItsPictures) {
  std::unique_ptr<VelLegacyLayoutSummary> odt = legacy_fixtures::write_odt_layout(path("odt.zip"));
  params.layout = odt.get();
  const std::string output = path("report.odt");
  // An earlier output with mode 0640 that the run must replace.
  ASSERT_TRUE(vel_test::write_all(output, "the earlier printout"));
  chmod(output.c_str(), 0640);
  ASSERT_TRUE(vel_legacy_printout_generator_run(output, params)) << vel_error_get();
  auto entries = vel_test::read_zip(output);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.first);
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/manifest.xml", "content.xml",
                                             "Pictures/view0.png", "Pictures/view1.png",
                                             "Pictures/view3.png", "Pictures/view5.png",
                                             "Pictures/view7.png"}));
  // mimetype comes first and holds the OpenDocument text media type.
  EXPECT_EQ(entry(entries, "mimetype"), "application/vnd.oasis.opendocument.text");
  EXPECT_NE(entry(entries, "META-INF/manifest.xml").find("Pictures/view7.png"), std::string::npos);
  const std::string content = entry(entries, "content.xml");
  // XML_PARSE_NONET keeps libxml2 off the network; a non-null result shows the content is
  // well-formed.
  xmlDocPtr parsed = xmlReadMemory(content.data(), static_cast<int>(content.size()), nullptr,
                                   nullptr, XML_PARSE_NONET);
  EXPECT_NE(parsed, nullptr);
  xmlFreeDoc(parsed);
  // OBJ-17 is the fixture object's identifier, so the content carries the object's data.
  EXPECT_NE(content.find("OBJ-17"), std::string::npos);
  // 16 cm wide at 300 dpi; the back is 480 x 600, so 20 cm high.
  EXPECT_EQ(png_size(entry(entries, "Pictures/view7.png")),
            (std::pair<uint32_t, uint32_t>(1890, 2362)));
  // The earlier file's permissions stay with the new one.
  struct stat info {};
  ASSERT_EQ(stat(output.c_str(), &info), 0);
  // Only the permission bits are compared.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Every failure gives the run's message with korrin's text, keeps the earlier
// output and leaves no temporary file.
TEST_F(LegacyGenerator, FailuresKeepTheEarlierOutput) {
  struct Case {
    std::string commands;  // for the layout; empty: a layout file that is missing
    std::string output;    // in the folder "out"
    std::string error;
  };
  // Each message chains the failures from the run's outermost step down to the innermost cause,
  // one per line.
  const std::vector<Case> cases = {
      {"", "report.odt", "Couldn't open layout file.\nZIP error: No such file\n"},
      {"<run-commands from='layout:missing.xml'/>", "report.odt",
       "Layout failure.\nCouldn't run commands from file \"layout:start.xml\".\n"
       "Command \"run-commands\" failed.\nCouldn't read file \"layout:missing.xml\".\n"
       "Couldn't read file \"missing.xml\" from source \"layout\".\nZIP error: No such file\n"},
      {"<copy-to-file from='contents:printout.xml' to='result:printout.xml'/>"
       "<copy-to-file from='contents:v_10_10_9_8.png' to='result:v.png'/>",
       "report.odt",
       "Layout failure.\nCouldn't run commands from file \"layout:start.xml\".\n"
       "Command \"copy-to-file\" failed.\nCouldn't read file \"contents:v_10_10_9_8.png\".\n"
       "Couldn't read file \"v_10_10_9_8.png\" from source \"contents\".\n"
       "The view image id 8 names no chosen view.\n"},
      {"<copy-to-file from='contents:v_10_10_9_1.png' to='result:../v.png'/>", "report.odt",
       "Layout failure.\nCouldn't run commands from file \"layout:start.xml\".\n"
       "Command \"copy-to-file\" failed.\nCouldn't write to file \"result:../v.png\".\n"
       "Couldn't write to file \"../v.png\" in destination \"result\".\n"
       "Entry name \"../v.png\" is not allowed.\n"},
      {"<!-- nothing -->", "report.odt", "The layout wrote nothing into the document."},
      {"<copy-to-file from='contents:printout.xml' to='result:printout.xml'/>", "a-folder",
       "Cannot rename file/folder.\n\nError 21: Is a directory"},
      {"<copy-to-file from='contents:printout.xml' to='result:printout.xml'/>",
       "missing/report.odt", "Cannot create file.\n\nError 2: No such file or directory"},
  };
  // out holds a folder named a-folder, so renaming onto it fails, and the earlier report.odt every
  // case must leave untouched.
  const std::string out = path("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((out + "/a-folder").c_str(), 0755), 0);
  ASSERT_TRUE(vel_test::write_all(out + "/report.odt", "the earlier printout"));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::unique_ptr<VelLegacyLayoutSummary> failing =
        layout_with("layout" + std::to_string(i) + ".zip", c.commands);
    // The layout archive is still written, but its summary is pointed at a file that does not
    // exist.
    if (c.commands.empty()) failing->path = path("no-such-layout.zip");
    params.layout = failing.get();
    EXPECT_FALSE(vel_legacy_printout_generator_run(out + "/" + c.output, params)) << i;
    EXPECT_EQ(vel_error_get(), c.error) << i;
    // Every failure, even the rename onto a folder, leaves the earlier bytes in place.
    EXPECT_EQ(vel_test::read_all(out + "/report.odt"), "the earlier printout") << i;
    // Exactly the two starting entries: the run left no temporary file.
    EXPECT_EQ(vel_test::list_folder(out), (std::vector<std::string>{"a-folder", "report.odt"}))
        << i;
  }
}

// The archive is written when the destination finishes: a failure there (a
// file-size limit below the archive, above every file korrin copies) fails
// the run too.
TEST_F(LegacyGenerator, FailedFinishOfTheDestinationFailsTheRun) {
  std::string commands;
  // Twelve copies of printout.xml: each stays below the size limit, but the archive grows past it.
  for (int i = 0; i < 12; ++i) {
    commands +=
        "<copy-to-file from='contents:printout.xml' to='result:p" + std::to_string(i) + ".xml'/>";
  }
  std::unique_ptr<VelLegacyLayoutSummary> many = layout_with("many.zip", commands);
  params.layout = many.get();
  const std::string out = path("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  ASSERT_TRUE(vel_test::write_all(out + "/report.odt", "the earlier printout"));
  const int status = vel_test::run_in_child([&] {
    // Runs in a child, so the size limit does not reach the test process; 10 means the limit could
    // not be set.
    if (!vel_test::limit_file_size(8 * 1024)) return 10;
    if (vel_legacy_printout_generator_run(out + "/report.odt", params)) return 1;
    // Only the prefix is fixed; the zip library's text that follows may vary.
    if (!std::string(vel_error_get()).starts_with("Couldn't write destination file.\nZIP error:")) {
      std::fprintf(stderr, "%s\n", vel_error_get());
      return 2;
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
  // Nothing of the failed archive replaces the earlier output.
  EXPECT_EQ(vel_test::read_all(out + "/report.odt"), "the earlier printout");
  EXPECT_EQ(vel_test::list_folder(out), std::vector<std::string>{"report.odt"});
}

// A folder where the output cannot be replaced: as a user without the right
// to write there (root drops to nobody in a child, as permission bits do not
// stop root).
TEST_F(LegacyGenerator, OutputThatCannotBeReplacedGivesTheAccessText) {
  // An exit status the child returns when it cannot drop to an unprivileged user, telling it apart
  // from a failure.
  constexpr int kNoUser = 77;
  const std::string out = path("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  ASSERT_TRUE(vel_test::write_all(out + "/report.odt", "the earlier printout"));
  // Read-only and searchable: the earlier file can be read but no file can be made in the folder
  // or renamed into it.
  ASSERT_EQ(chmod(out.c_str(), 0555), 0);
  // The unprivileged child must still read the layout archive written in the temporary folder.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);  // the layout stays readable
  const int status = vel_test::run_in_child([&] {
    // 65534 is the usual nobody id; the group is set first because after setuid the process could
    // no longer change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return kNoUser;
    if (vel_legacy_printout_generator_run(out + "/report.odt", params)) return 1;
    if (std::string(vel_error_get()) != kAccessDenied) {
      std::fprintf(stderr, "%s\n", vel_error_get());
      return 2;
    }
    return 0;
  });
  // Write access is restored so the temporary folder can be removed after the test.
  chmod(out.c_str(), 0755);
  // Skipped rather than failed when the process is root and cannot drop its rights.
  if (status == kNoUser) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(vel_test::read_all(out + "/report.odt"), "the earlier printout");
  EXPECT_EQ(vel_test::list_folder(out), std::vector<std::string>{"report.odt"});
}

}  // namespace
