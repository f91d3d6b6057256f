/*
 * Checks the built-in picture archive. Every entry of kEntries must load as a cairo surface (PNG)
 * or an SVG image at the size its users draw it. The packed archive must hold only those entries,
 * deflated, in name order, with one timestamp. A wrong type or a missing name must fail with
 * stacked error messages, and XML entries must load as separate documents. The Resources fixture
 * opens the archive before each test and cleans it up after; one test also cleans up and reopens
 * it itself. The last test draws every picture onto a sheet and writes it to a screenshot file for
 * a person to look at.
 */
#include "toolkit/resources.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/zip_access.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/resources_archive.h"

namespace {

// One row of kEntries: the name looked up in the archive, the type it is decoded as, and the
// expected width and height in user units. Width and height are doubles because an SVG size can be
// fractional, as 535.2 is.
struct Entry {
  const char* name;
  VelFileType type;
  double width, height;
};

// Every entry of the archive with the size its users draw it at.
const Entry kEntries[] = {
    {"checkbox_off.png", VEL_FILE_TYPE_PNG, 11, 11},
    {"checkbox_on.png", VEL_FILE_TYPE_PNG, 11, 11},
    {"checkbox_off.svg", VEL_FILE_TYPE_SVG, 11, 11},
    {"checkbox_on.svg", VEL_FILE_TYPE_SVG, 11, 11},
    {"text_tab_menu.png", VEL_FILE_TYPE_PNG, 13, 13},
    {"menu.png", VEL_FILE_TYPE_PNG, 18, 18},
    {"positive.png", VEL_FILE_TYPE_PNG, 16, 16},
    {"settings.png", VEL_FILE_TYPE_PNG, 16, 16},
    {"add_mark.png", VEL_FILE_TYPE_PNG, 16, 16},
    {"add_closeup.png", VEL_FILE_TYPE_PNG, 16, 16},
    {"zoom_in.png", VEL_FILE_TYPE_PNG, 24, 24},
    {"zoom_out.png", VEL_FILE_TYPE_PNG, 24, 24},
    {"zoom_to_window.png", VEL_FILE_TYPE_PNG, 24, 24},
    {"teleport.png", VEL_FILE_TYPE_PNG, 24, 24},
    {"show_view_summary.png", VEL_FILE_TYPE_PNG, 24, 24},
    {"snapshot.png", VEL_FILE_TYPE_PNG, 24, 24},
    {"add_object_file.png", VEL_FILE_TYPE_PNG, 16, 16},
    {"open_object_file.png", VEL_FILE_TYPE_PNG, 16, 16},
    {"peek_at_object_file.png", VEL_FILE_TYPE_PNG, 16, 16},
    {"delete_object_file.png", VEL_FILE_TYPE_PNG, 16, 16},
    {"archive.png", VEL_FILE_TYPE_PNG, 16, 16},
    {"print.png", VEL_FILE_TYPE_PNG, 16, 16},
    {"save.png", VEL_FILE_TYPE_PNG, 16, 16},
    {"about.png", VEL_FILE_TYPE_PNG, 16, 16},
    {"start_window_logo.png", VEL_FILE_TYPE_PNG, 774, 124},
    {"logo.svg", VEL_FILE_TYPE_SVG, 535.2, 130},
};

// Each test runs between an open and a clean-up of the archive. SetUp prints the toolkit's error
// text when opening fails, so the cause shows in the test log.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vel_resources_open()) << vel_error_get(); }
  void TearDown() override { vel_resources_clean_up(); }
};

TEST_F(Resources, EveryEntryLoadsAtItsSize) {
  for (const Entry& e : kEntries) {
    // Each entry is loaded twice, once without and once with keeping the PNG bytes, so both values
    // of the third argument are checked.
    for (bool keep : {false, true}) {
      SCOPED_TRACE(e.name);
      VelGfxImagePtr image = vel_resources_load_image(e.name, e.type, keep);
      ASSERT_TRUE(image) << vel_error_get();
      // A PNG type must give a surface image and an SVG type an SVG image, whichever entry is
      // read.
      EXPECT_EQ(image->kind,
                e.type == VEL_FILE_TYPE_SVG ? VEL_GFX_IMAGE_KIND_SVG : VEL_GFX_IMAGE_KIND_SURFACE);
      // librsvg measures in single precision: 535.2 comes back as 535.2000122.
      EXPECT_NEAR(image->width, e.width, 1e-4);
      EXPECT_NEAR(image->height, e.height, 1e-4);
      // Only surfaces can carry attached mime data. With keep true the PNG bytes must stay
      // attached; with keep false none are. cairo_surface_get_mime_data leaves data null when
      // nothing is attached, which is what the comparison reads.
      if (image->kind == VEL_GFX_IMAGE_KIND_SURFACE) {
        const unsigned char* data = nullptr;
        unsigned long length = 0;
        cairo_surface_get_mime_data(image->surface.get(), CAIRO_MIME_TYPE_PNG, &data, &length);
        EXPECT_EQ(data != nullptr, keep);
      }
    }
  }
}

// The archive holds the listed entries and nothing else, deflated, with one
// fixed time, so that its bytes depend on the pictures alone.
TEST_F(Resources, ArchiveIsDeflatedSortedAndTimeless) {
  // Opened straight from the embedded buffer rather than through vel_resources_open, so the test
  // sees the raw zip entries as they were packed.
  zip_t* archive = vel_zip_open_archive_for_reading_from_buffer(vel_resources_archive,
                                                                vel_resources_archive_size);
  ASSERT_NE(archive, nullptr) << vel_error_get();
  std::vector<std::string> names;
  std::set<time_t> times;
  // Collects each entry's name in archive order and each distinct modification time. The set keeps
  // one copy per time, so a single shared time gives size 1.
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st), 0);
    names.emplace_back(st.name);
    times.insert(st.mtime);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
  }
  // Names were copied into std::string before closing, since the name pointers in st belong to the
  // archive.
  vel_zip_close_archive(archive);
  std::vector<std::string> listed;
  for (const Entry& e : kEntries) listed.emplace_back(e.name);
  // Comparing the archive's order with the sorted names checks two things at once: the entries
  // match kEntries exactly, and they were packed in name order.
  std::vector<std::string> sorted = listed;
  std::sort(sorted.begin(), sorted.end());
  // The built-in stylesheet joins the archive later: whatever resources/ holds is packed.
  names.erase(std::remove(names.begin(), names.end(), "markup.xsl"), names.end());
  EXPECT_EQ(names, sorted);
  EXPECT_EQ(times.size(), 1u);
}

// Reading an SVG entry as PNG must fail. The error text stacks three messages, outermost first,
// separated by blank lines.
TEST_F(Resources, LogoIsNoPng) {
  // Cleared first, so the text compared is only what this load produced.
  vel_error_clear();
  EXPECT_FALSE(vel_resources_load_image("logo.svg", VEL_FILE_TYPE_PNG, false));
  EXPECT_STREQ(vel_error_get(),
               "Could not load image resource.\n\nCould not load PNG.\n\n"
               "The input data is not a PNG image.");
}

// Two loads of the same entry must give distinct documents. Setting the first root's width to 1
// must leave the second reading 535.2, which shows no parsed tree is shared.
TEST_F(Resources, XmlEntriesLoadAsIndependentDocuments) {
  VelXmlDocPtr first = vel_resources_load_xml_doc("logo.svg");
  VelXmlDocPtr second = vel_resources_load_xml_doc("logo.svg");
  ASSERT_TRUE(first && second) << vel_error_get();
  ASSERT_NE(first.get(), second.get());
  xmlNode* root = xmlDocGetRootElement(first.get());
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "svg");
  xmlSetProp(root, BAD_CAST "width", BAD_CAST "1");
  xmlChar* width = xmlGetProp(xmlDocGetRootElement(second.get()), BAD_CAST "width");
  EXPECT_STREQ(reinterpret_cast<const char*>(width), "535.2");
  xmlFree(width);
}

// Two rounds show that a failed lookup leaves the archive so that the next failures give the same
// errors and the loads after them still succeed.
TEST_F(Resources, FailuresLeaveTheArchiveUsable) {
  for (int round = 0; round < 2; ++round) {
    vel_error_clear();
    EXPECT_FALSE(vel_resources_load_image("missing.png", VEL_FILE_TYPE_PNG, false));
    std::string text = vel_error_get();
    // rfind at position 0 tests for a prefix. The two outer messages are fixed, while the
    // innermost comes from the zip layer and is only searched for.
    EXPECT_EQ(text.rfind("Could not load image resource.\n\nCould not load PNG.\n\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("Opening compressed input file failed."), std::string::npos) << text;

    vel_error_clear();
    EXPECT_FALSE(vel_resources_load_xml_doc("missing.xsl"));
    text = vel_error_get();
    EXPECT_EQ(text.rfind("Could not open XML resource.\n\n", 0), 0u) << text;

    // A PNG and an SVG read as XML must still load after the failures in the same round.
    EXPECT_TRUE(vel_resources_load_image("menu.png", VEL_FILE_TYPE_PNG, false));
    EXPECT_TRUE(vel_resources_load_xml_doc("checkbox_on.svg"));
  }
  // Closed, loading fails cleanly; opened again, it works.
  vel_resources_clean_up();
  EXPECT_FALSE(vel_resources_load_image("menu.png", VEL_FILE_TYPE_PNG, false));
  EXPECT_FALSE(vel_resources_load_xml_doc("logo.svg"));
  // The ASSERT stops the test if reopening fails, so the load after it only runs on a reopened
  // archive.
  ASSERT_TRUE(vel_resources_open());
  EXPECT_TRUE(vel_resources_load_image("menu.png", VEL_FILE_TYPE_PNG, false));
}

// A sheet of every picture at its size and magnified, to look at.
TEST_F(Resources, SheetOfEveryPicture) {
  // The row step of 24 * kZoom + 20 fits the largest small icon, 24 units, drawn four times over:
  // 116 units per row.
  constexpr int kZoom = 4;
  const int width = 900;
  const int height = 1000;
  VelCairoSurfacePtr sheet(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  VelCairoPtr cr(cairo_create(sheet.get()));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  double x = 10;
  double y = 10;
  for (const Entry& e : kEntries) {
    // Entries wider than 100 units, the two logos, are skipped here and drawn on their own rows
    // below.
    if (e.width > 100) continue;
    VelGfxImagePtr image = vel_resources_load_image(e.name, e.type, false);
    ASSERT_TRUE(image) << vel_error_get();
    // Wraps to a new row when a 30-unit margin and the magnified copy would pass the right edge. A
    // 24-unit icon at x = 700 needs 700 + 30 + 96 = 826, which fits in 900; at x = 800 it needs
    // 926 and wraps.
    if (x + 30 + e.width * kZoom > width) {
      x = 10;
      y += 24 * kZoom + 20;
    }
    ASSERT_TRUE(vel_gfx_image_draw(*image, cr.get(), x, y));
    {
      // Magnified with hard pixel edges, as a person inspects an icon.
      VelCairoSaveGuard guard(cr.get());
      // Translate first, then scale. The copy starts 8 units right of the normal-size icon, and
      // each source pixel becomes a kZoom-wide block. The save guard restores the transform when
      // the block ends.
      cairo_translate(cr.get(), x + e.width + 8, y);
      cairo_scale(cr.get(), kZoom, kZoom);
      if (image->kind == VEL_GFX_IMAGE_KIND_SURFACE) {
        cairo_set_source_surface(cr.get(), image->surface.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
        cairo_paint(cr.get());
      } else {
        // SVG images are drawn by the toolkit at the origin, so the scale enlarges the vector
        // outline itself.
        ASSERT_TRUE(vel_gfx_image_draw(*image, cr.get(), 0, 0));
      }
    }
    // Moves past the icon of width w and its copy of width w * kZoom, plus margins. A 16-unit icon
    // moves x by 16 * 5 + 30 = 110.
    x += e.width * (kZoom + 1) + 30;
  }
  y += 24 * kZoom + 30;
  for (const char* name : {"logo.svg", "start_window_logo.png"}) {
    // The type follows the extension, so each logo is decoded in the format it is stored in.
    VelFileType type = std::string(name).ends_with(".svg") ? VEL_FILE_TYPE_SVG : VEL_FILE_TYPE_PNG;
    VelGfxImagePtr image = vel_resources_load_image(name, type, false);
    ASSERT_TRUE(image) << vel_error_get();
    ASSERT_TRUE(vel_gfx_image_draw(*image, cr.get(), 10, y));
    // Each logo is stacked below the previous one, using its own loaded height.
    y += image->height + 20;
  }
  VelGfxImagePtr logo = vel_resources_load_image("logo.svg", VEL_FILE_TYPE_SVG, false);
  // The SVG logo is drawn at exactly half its 535.2 by 130 size, 267.6 by 65, at half opacity.
  // Beside it is a quarter-size copy, 133.8 by 32.5, so both resizings keep the proportions.
  ASSERT_TRUE(vel_gfx_image_draw_resized_with_alpha(*logo, cr.get(), 10, y, 267.6, 65, 0.5));
  ASSERT_TRUE(vel_gfx_image_draw_resized(*logo, cr.get(), 300, y, 133.8, 32.5));
  // Only the success of writing the sheet is checked, not its pixels.
  EXPECT_EQ(cairo_surface_write_to_png(sheet.get(),
                                       vel_test::screenshot_path("resources_sheet.png").c_str()),
            CAIRO_STATUS_SUCCESS);
}

}  // namespace
