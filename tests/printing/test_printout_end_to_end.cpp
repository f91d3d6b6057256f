// The whole road through velprint-tool: object file, model, markup, PDF.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/layout.h"
#include "core/object_file_writer.h"
#include "core/package.h"
#include "core/paper.h"
#include "core/settings.h"
#include "printing/printout_painter.h"
#include "tests/printing/printout_fixtures.h"
#include "tests/test_support.h"
#include "toolkit/resources.h"

namespace {

using namespace printout_fixtures;

// The tool's path, built from the test tools folder fixed at build time.
const std::string kTool = std::string(VEL_TEST_TOOLS_DIR) + "/velprint-tool";

class VelprintTool : public vel_test::TempFolderTest {
 protected:
  // Each test gets a fresh rich object file in its own temporary folder; `object_` holds its path.
  void SetUp() override { object_ = write_rich_object_file(dir_); }

  // Runs the tool with the given arguments; the exit status and the captured output come back in
  // the result.
  vel_test::ToolRun tool(std::vector<std::string> args) { return vel_test::run_tool(kTool, args); }

  // The PDF's text, page by page as pdftotext lays it out.
  std::string pdf_text(const std::string& pdf) {
    // "-" sends the text to standard output, and -layout keeps the page's physical layout, so
    // phrases on one line stay together.
    vel_test::ToolRun run = vel_test::run_tool("/usr/bin/pdftotext", {"-layout", pdf, "-"});
    // A failing pdftotext is recorded but does not stop the test, and whatever it wrote is still
    // returned.
    EXPECT_EQ(run.status, 0);
    return run.out;
  }

  std::string object_;
};

TEST_F(VelprintTool, ModelAndMarkupFollowTheOptions) {
  // Only the part of the model before the text sheet is compared exactly.
  vel_test::ToolRun model = tool({"model", object_});
  ASSERT_EQ(model.status, 0) << model.out;
  // Default settings: the object ID, English, no erased marks.
  EXPECT_EQ(model.out.substr(0, model.out.find("<text-sheet>")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<model layout-language=\"en-uk\" show-page-numbers=\"true\">"
            "<identifier>OBJ-17</identifier><report-type>Condition report</report-type>");

  // The empty identifier value and "show report type=0" drop both elements, so the text sheet
  // follows the model's opening tag directly.
  model =
      tool({"model", object_, "--language", "sv", "--param", "identifier=", "--param",
            "hide close-ups=1", "--param", "show erased marks=1", "--param", "show report type=0"});
  ASSERT_EQ(model.status, 0) << model.out;
  EXPECT_NE(model.out.find("<model layout-language=\"sv\" show-page-numbers=\"true\"><text-sheet>"),
            std::string::npos)
      << model.out;
  // The erased mark's removal comment appears now that erased marks are shown.
  EXPECT_NE(model.out.find("<removal-comment>Bortst\xC3\xA4"
                           "dad</removal-comment>"),
            std::string::npos);
  // With close-ups hidden, nothing refers to view image 4.
  EXPECT_EQ(model.out.find("view-image=\"4\""), std::string::npos);  // no extra copy

  // Markup for the report chosen by index 1, with no stylesheet given.
  vel_test::ToolRun markup = tool({"markup", object_, "--report", "1"});
  ASSERT_EQ(markup.status, 0) << markup.out;
  // rfind from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(markup.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<markup><metadata>", 0),
            0u);
  // The first ">" followed by a newline after the declaration line must be the last two
  // characters, so the markup is a single line.
  EXPECT_EQ(markup.out.find(">\n", markup.out.find('\n') + 1), markup.out.size() - 2)
      << "no added indentation";

  // Another stylesheet over the same model, still without access to files.
  const std::string xsl =
      write("own.xsl",
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:output encoding=\"UTF-8\"/><xsl:template match=\"/\"><pages "
            "n=\"{count(//view-page)}\"/>"
            "</xsl:template></xsl:stylesheet>");
  // The stylesheet counts view-page elements; with close-ups hidden the report has four.
  markup = tool({"markup", object_, "--stylesheet", xsl, "--param", "hide close-ups=1"});
  ASSERT_EQ(markup.status, 0) << markup.out;
  EXPECT_EQ(markup.out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pages n=\"4\"/>\n");
}

// --workspace opens the folder as the programs open theirs and takes its
// saved settings, as the user session loads them.
TEST_F(VelprintTool, TheWorkspacesSettingsAreUsed) {
  const std::string workspace = path("workspace");
  // The folder must exist before saving. The saved settings keep Swedish as the only preferred
  // language and turn page numbers off.
  ASSERT_EQ(g_mkdir(workspace.c_str(), 0700), 0);
  std::unique_ptr<VelSettings> settings = vel_settings_new(workspace);
  vel_settings_destroy_preferred_languages(*settings);
  vel_settings_add_preferred_language(*settings, "sv");
  settings->default_printout_options.show_page_numbers = false;
  ASSERT_TRUE(vel_settings_save(*settings, VEL_SETTINGS_GROUP_ALL)) << vel_error_get();

  // The saved language and page-number option show in the model, while the identifier stays the
  // default object ID.
  vel_test::ToolRun model = tool({"model", object_, "--workspace", workspace});
  ASSERT_EQ(model.status, 0) << model.out;
  EXPECT_EQ(model.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<model layout-language=\"sv\" show-page-numbers=\"false\">"
                            "<identifier>OBJ-17</identifier>",
                            0),
            0u)
      << model.out;
  // Opening the workspace creates its templates folder.
  EXPECT_TRUE(g_file_test((workspace + "/templates").c_str(), G_FILE_TEST_IS_DIR));

  // A folder that does not exist ends the tool with status 1, and this message is its entire
  // output.
  vel_test::ToolRun missing = tool({"model", object_, "--workspace", path("none")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "The workspace folder \"" + path("none") + "\" does not exist.\n");
}

TEST_F(VelprintTool, FailuresPrintTheErrorText) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Each row must exit with status 1 and print only its error text. The rows cover a parameter
  // value outside 0 and 1, a misspelled parameter name, a report type index the file lacks, and an
  // unknown paper name.
  const Case cases[] = {
      {{"model", object_, "--param", "hide close-ups=2"},
       "The parameter hide close-ups takes 0 or 1.\n"},
      {{"model", object_, "--param", "hide closeups=1"}, "Unknown parameter: hide closeups\n"},
      {{"model", object_, "--report-type", "3"}, "The object file has no report type 3.\n"},
      {{"print", object_, path("out.pdf"), "--paper", "Napkin"}, "Unknown paper: Napkin\n"},
  };
  for (const Case& c : cases) {
    vel_test::ToolRun run = tool(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
  }
  // The failed print left no PDF behind.
  EXPECT_FALSE(g_file_test(path("out.pdf").c_str(), G_FILE_TEST_EXISTS));

  // Object files without report types, or whose type has no report yet.
  std::unique_ptr<VelObjectFile> empty = vel_object_file_new();
  empty->object_id = "EMPTY-1";
  ASSERT_TRUE(vel_object_file_io_write(*empty, path("empty.vel"))) << vel_error_get();
  vel_test::ToolRun run = tool({"print", path("empty.vel"), path("out.pdf")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "The object file has no report types, so there is nothing to print.\n");
  // With one report type but still no report, the failure message moves from types to reports.
  vel_object_file_add_report_type(*empty, vel_report_type_new(text("Survey")));
  ASSERT_TRUE(vel_object_file_io_write(*empty, path("empty.vel"))) << vel_error_get();
  run = tool({"model", path("empty.vel")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "The report type has no reports, so there is nothing to print.\n");
}

TEST_F(VelprintTool, ARealisticReportPrintsInBothLayoutLanguages) {
  struct Case {
    const char* language;
    std::vector<std::string> texts;
  };
  // Besides identifier and report type, the lists hold texts that the passed parameters bring in:
  // legend heading and code, comment heading, the erased mark's text, a close-up caption and the
  // page-2 footer.
  const Case cases[] = {
      {"en-uk",
       {"OBJ-17", "Condition report", "Harbour at dusk", "Remark codes", "A1. Crack",
        "Comments on marks and close-ups", "Cleaned away", "Front: Close-up C",
        "Detail of the signature", "OBJ-17 Page 2",
        "Created with Velmoranth - for more information visit https://velmoranth.org"}},
      {"sv",
       {"OBJ-17", "Tillst\xC3\xA5ndsrapport", "Anm\xC3\xA4rkningskoder", "A1. Spricka",
        "Kommentarer till markeringar och n\xC3\xA4rbilder",
        "Bortst\xC3\xA4"
        "dad",
        "Framsida: N\xC3\xA4rbild C", "OBJ-17 Sida 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const std::string pdf = path(std::string("report-") + c.language + ".pdf");
    vel_test::ToolRun run = tool({"print", object_, pdf, "--language", c.language, "--param",
                                  "show erased marks=1", "--param", "show legend on text page=1",
                                  "--param", "text-page legend codeset filter level=2", "--param",
                                  "show comments on view pages=1"});
    ASSERT_EQ(run.status, 0) << run.out;
    std::string text = pdf_text(pdf);
    for (const std::string& expected : c.texts) {
      EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // Five view pages after the text page.
    EXPECT_NE(text.find(c.language[0] == 's' ? "Sida 6" : "Page 6"), std::string::npos);
    // pdffonts prefixes each embedded subset with a tag ending in "+". The trailing space keeps
    // the regular serif face from matching the bold one.
    vel_test::ToolRun fonts = vel_test::run_tool("/usr/bin/pdffonts", {pdf});
    for (const char* font :
         {"+LiberationSans-Bold ", "+LiberationSerif-Bold ", "+LiberationSerif "}) {
      EXPECT_NE(fonts.out.find(font), std::string::npos) << fonts.out;
    }
    // Every page as a picture, to look at.
    g_mkdir_with_parents(VEL_SCREENSHOT_DIR, 0755);
    const std::string prefix = std::string(VEL_SCREENSHOT_DIR) + "/printout-builtin-" + c.language;
    // One PNG per page at 50 dots per inch, named from the prefix.
    EXPECT_EQ(vel_test::run_tool("/usr/bin/pdftoppm", {"-r", "50", "-png", pdf, prefix}).status, 0);
  }
}

// The locale's decimal comma and collation change nothing that is printed.
TEST_F(VelprintTool, SwedishLocaleChangesNothing) {
  const std::string locales = path("locales");
  ASSERT_EQ(g_mkdir(locales.c_str(), 0700), 0);
  const std::string swedish = locales + "/sv_SE.UTF-8";
  // localedef compiles a Swedish locale into the temporary folder; if that folder does not appear,
  // the test is skipped.
  vel_test::ToolRun made =
      vel_test::run_tool("/usr/bin/localedef", {"-i", "sv_SE", "-f", "UTF-8", swedish});
  if (!g_file_test(swedish.c_str(), G_FILE_TEST_IS_DIR)) GTEST_SKIP() << "no sv_SE definition";

  // A simple layout's logo sizes are numbers in the model.
  const std::string zip = vel_test::make_zip(
      {{"layout.xml",
        "<layout type=\"simple\" generation=\"1\"><name lang=\"en\">Museum</name>"
        "<logo placement=\"align left\" width=\"1.5in\" height=\"12.5mm\">"
        "<image-file file-name=\"crest.svg\" type=\"image/svg+xml\"/></logo>"
        "<footer><text lang=\"sv\">Hamnmuseet</text></footer></layout>"},
       {"crest.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
        "<rect width=\"40\" height=\"30\" fill=\"#246\"/></svg>"}});
  const std::string layout = path("museum.layout");
  // Packed unsigned as a layout package file, which the tool's --layout option reads.
  ASSERT_TRUE(vel_package_encode_to_file(layout, VEL_PACKAGE_KIND_LAYOUT, VEL_PACKAGE_FLAG_UNSIGNED,
                                         77, nullptr, 0, zip.data(), zip.size()));
  // For each locale, in order: the model, the markup and the PDF's text.
  std::vector<std::string> outputs[2];
  const char* const locale_names[] = {"C.UTF-8", "sv_SE.UTF-8"};
  for (int i = 0; i < 2; ++i) {
    // LOCPATH lets the C library find the compiled locale, and LC_ALL selects it for the tool runs
    // of this iteration.
    vel_test::ScopedEnv locpath("LOCPATH", locales);
    vel_test::ScopedEnv lc_all("LC_ALL", locale_names[i]);
    const std::string pdf = path(std::string("locale-") + std::to_string(i) + ".pdf");
    for (const char* command : {"model", "markup"}) {
      vel_test::ToolRun run = tool({command, object_, "--language", "sv", "--layout", layout});
      EXPECT_EQ(run.status, 0) << run.out;
      outputs[i].push_back(run.out);
    }
    vel_test::ToolRun run = tool({"print", object_, pdf, "--language", "sv", "--layout", layout});
    EXPECT_EQ(run.status, 0) << run.out;
    outputs[i].push_back(pdf_text(pdf));
  }
  // All three outputs must be identical under both locales.
  EXPECT_EQ(outputs[0], outputs[1]);
  // 1.5 in is 1.5 × 72 = 108 points, and 12.5 mm is 12.5 / 25.4 × 72 ≈ 35.43307 points. Both are
  // written with a dot even under Swedish, whose decimal mark is a comma.
  EXPECT_NE(
      outputs[1][0].find("width-on-text-page=\"108\" height-on-text-page=\"35.43307086614173\" "
                         "width-on-view-page=\"108\""),
      std::string::npos)
      << outputs[1][0];
}

// The shipped layouts of the data folder, each in both of its languages: a
// test per layout, as all of them in one took most of the test runner's limit
// on a loaded machine.
class ShippedLayout : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedLayout, PrintsARealisticReport) {
  // The data folder comes from the environment; without it there are no layouts to read.
  const char* data = g_getenv("VELMORANTH_DATA_DIR");
  ASSERT_NE(data, nullptr);
  const std::string folder = std::string(data) + "/layouts";
  vel_test::TempFolder out;
  // Resources are opened before the layout is read and painted.
  vel_resources_open();
  const char* name = GetParam();
  std::unique_ptr<VelLayoutSummary> layout =
      vel_layout_summary_read_from_file(folder + "/" + name + ".layout");
  ASSERT_TRUE(layout) << name << ": " << vel_error_get();
  // Only bundled_simple is a simple layout; the other four are markup transforms.
  EXPECT_EQ(layout->type, std::string(name) == "bundled_simple"
                              ? VEL_LAYOUT_TYPE_SIMPLE
                              : VEL_LAYOUT_TYPE_CUSTOM_MARKUP_TRANSFORM);
  for (const char* language : {"en-uk", "sv"}) {
    SCOPED_TRACE(std::string(name) + " " + language);
    // Built in process rather than through the tool: settings for one language, plus the rich
    // object and parameters from the fixtures.
    std::unique_ptr<VelSettings> settings = make_settings({language});
    RichObject object = make_rich_object();
    VelPrintoutTransformerParams params = make_params(object, settings.get());
    params.layout = layout.get();
    params.display.show_erased_marks = true;
    params.options.show_comments_on_view_pages = true;
    VelPrintoutPainterParams painter;
    // The painter record is filled by hand, starting from the default paper.
    painter.paper_index = vel_printout_paper_get_default();
    // View images at screen resolution keep the test quick.
    painter.horizontal_resolution = 96;
    painter.vertical_resolution = 96;
    painter.result = vel_printout_transformer_run(params);
    // A failed run leaves a null result, and its error text is shown.
    ASSERT_TRUE(painter.result) << vel_error_get();
    const std::string pdf = out.file(std::string(name) + "-" + language + ".pdf");
    // Writes the PDF straight from the hand-filled painter record.
    ASSERT_TRUE(vel_printout_painter_create_pdf_file(pdf, painter)) << vel_error_get();
    vel_test::ToolRun text = vel_test::run_tool("/usr/bin/pdftotext", {pdf, "-"});
    const bool swedish = language[0] == 's';
    // Texts that every shipped layout must show in both languages: identifier, the fixture's
    // title, the view side, the erased mark's comment and a sixth page.
    for (const char* expected : {"OBJ-17", "Harbour at dusk", swedish ? "Framsida" : "Front",
                                 swedish ? "Bortst\xC3\xA4"
                                           "dad"
                                         : "Cleaned away",
                                 swedish ? "Sida 6" : "Page 6"}) {
      EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    }
    const std::string prefix =
        std::string(VEL_SCREENSHOT_DIR) + "/printout-" + name + "-" + language;
    g_mkdir_with_parents(VEL_SCREENSHOT_DIR, 0755);
    EXPECT_EQ(vel_test::run_tool("/usr/bin/pdftoppm", {"-r", "50", "-png", pdf, prefix}).status, 0);
  }
}

// One test per layout. The lambda names each test after its layout, so a failure names it; these
// names use only letters and underscores, as test names require.
INSTANTIATE_TEST_SUITE_P(Each, ShippedLayout,
                         ::testing::Values("standard", "bundled_grey_blocks", "bundled_modern",
                                           "bundled_simple", "bundled_white_blocks"),
                         [](const ::testing::TestParamInfo<const char*>& layout) {
                           return std::string(layout.param);
                         });

}  // namespace
