/*
 * Tests the XML model that the printout transformer builds from a rich object, report and
 * settings, and the layout handling around it. The PrintoutModel fixture builds English settings,
 * a sample object and transformer parameters for each test. Its model() helper creates the model
 * and keeps the view renderer made with it, so tests can compare the model's view pages with the
 * renderer's per-image configs. Tests change params, rebuild and check the result through XPath
 * queries. The items and codes helpers reduce mark lists and legends to short strings, and the
 * PrintoutLayouts tests run the whole transformer against layout summaries.
 */
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libxml/xpath.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/layout.h"
#include "core/package.h"
#include "core/util.h"
#include "core/paper.h"
#include "core/xml.h"
#include "printing/printout_painter.h"
#include "printing/printout_transformer.h"
#include "tests/printing/printout_fixtures.h"
#include "tests/test_support.h"
#include "toolkit/resources.h"

namespace {

using namespace printout_fixtures;

// Members are initialised in declaration order, so settings and object must stay above params,
// whose initialiser takes both. params keeps the raw settings pointer, so settings has to outlive
// every model built from it.
class PrintoutModel : public ::testing::Test {
 protected:
  // Clearing the error first means any vel_error_get text streamed into a failure message comes
  // from this test.
  void SetUp() override { vel_error_clear(); }

  // Uses EXPECT rather than ASSERT, so a failed build still returns and leaves the caller to
  // ASSERT on the null document. The renderer is replaced on every call, so it matches the last
  // model built.
  VelXmlDocPtr model(const VelPrintoutTransformerParams& p) {
    VelPrintoutViewRendererPtr made;
    VelXmlDocPtr document = vel_printout_transformer_create_model(p, &made);
    EXPECT_TRUE(document) << vel_error_get();
    renderer = std::move(made);
    return document;
  }

  std::unique_ptr<VelSettings> settings = make_settings({"en"});
  RichObject object = make_rich_object();
  VelPrintoutTransformerParams params = make_params(object, settings.get());
  VelPrintoutViewRendererPtr renderer;
};

TEST_F(PrintoutModel, RootHeadingAndTextSheet) {
  VelXmlDocPtr document = model(params);
  ASSERT_TRUE(document);
  EXPECT_EQ(dump(document.get(), "/model/@*"),
            " layout-language=\"en-uk\" show-page-numbers=\"true\"");
  EXPECT_EQ(dump(document.get(), "/model/identifier | /model/report-type"),
            "<identifier>OBJ-17</identifier><report-type>Condition report</report-type>");
  EXPECT_EQ(dump(document.get(), "/model/text-sheet"),
            "<text-sheet><basic-data><block><header>Object</header>"
            "<row><header>Title</header><field type=\"text\">Harbour at dusk</field></row>"
            "<row><header>Support</header>"
            "<field type=\"checkbox\" selected=\"true\">Canvas</field>"
            "<field type=\"checkbox\" selected=\"false\">Panel</field>"
            "<field type=\"text\">Lined in 1950</field>"
            "<field type=\"checkbox\" selected=\"false\">Paper</field></row>"
            "</block></basic-data>"
            "<segment><header>Examination</header><block>"
            "<row><header>Method</header><field type=\"text\">UV light &amp; loupe</field></row>"
            "</block></segment></text-sheet>");
  // In document order: the text page, then the view pages, then simple-data.
  EXPECT_EQ(dump(document.get(), "name(/model/*[1])"), "");
  // Walks the root's children directly, appending each name and a space, hence the trailing space
  // in the expected string; a text node between elements would show up here as an extra name.
  std::string order;
  for (xmlNode* n = xmlDocGetRootElement(document.get())->children; n != nullptr; n = n->next) {
    order += std::string(reinterpret_cast<const char*>(n->name)) + " ";
  }
  EXPECT_EQ(order,
            "identifier report-type text-sheet legend marks-and-closeups view-page view-page "
            "view-page view-page view-page simple-data ");

  // Without the flags: no identifier, no report type; Swedish texts for a
  // Swedish user, and the layout language follows.
  std::unique_ptr<VelSettings> swedish = make_settings({"sv"});
  // The Swedish settings live until the end of the test, past every model built with them.
  params.settings = swedish.get();
  params.identifier.reset();
  params.options.show_report_type = false;
  params.options.show_page_numbers = false;
  document = model(params);
  ASSERT_TRUE(document);
  EXPECT_EQ(dump(document.get(), "/model/@*"),
            " layout-language=\"sv\" show-page-numbers=\"false\"");
  EXPECT_EQ(dump(document.get(), "/model/identifier | /model/report-type"), "");
  EXPECT_EQ(dump(document.get(), "/model/text-sheet/segment/header"),
            "<header>Undersökning</header>");
}

// The default params give five view images: a copy of the front view with its close-ups hidden,
// the normal front page, one page per close-up, then the back view.
TEST_F(PrintoutModel, PageOrderAndViewImageNumbers) {
  VelXmlDocPtr document = model(params);
  ASSERT_TRUE(document);
  // Extra copy, normal page, close-ups in the appearance's order, next view.
  EXPECT_EQ(dump(document.get(), "/model/view-page/@view-image"),
            " view-image=\"0\" view-image=\"1\" view-image=\"2\" view-image=\"3\" "
            "view-image=\"4\"");
  EXPECT_EQ(dump(document.get(), "/model/view-page[1]/view | /model/view-page[3]/closeup"),
            "<view><name>Front</name><comment>Seen in raking light</comment></view>"
            "<closeup><id>C</id><comment>Detail of the signature</comment></closeup>");
  EXPECT_EQ(dump(document.get(), "/model/view-page[4]/closeup"), "<closeup><id>A</id></closeup>");
  ASSERT_TRUE(renderer);
  // One entry per view image, in view-image number order, holding the renderer config fields that
  // are checked.
  struct Expected {
    VelViewAppearance* view;
    VelCloseup* closeup;
    bool hide;
  };
  // Close-up 3 comes before close-up 1 because that is their order in the front appearance. Page 3
  // shows C, so object.closeup_3 is the close-up with id C.
  const Expected expected[] = {{object.front, nullptr, true},
                               {object.front, nullptr, false},
                               {object.front, object.closeup_3, true},
                               {object.front, object.closeup_1, true},
                               {object.back, nullptr, false}};
  // Config indexes follow the view-image numbers 0 to 4.
  int number = 0;
  for (const Expected& e : expected) {
    VelPrintoutViewRendererConfig* config =
        vel_printout_view_renderer_get_config(*renderer, number++);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->view_appearance, e.view);
    EXPECT_EQ(config->closeup, e.closeup);
    EXPECT_EQ(config->hide_closeups, e.hide);
  }
  // Index 5, one past the last view page, must give null, so the renderer holds exactly one config
  // per view page.
  EXPECT_EQ(vel_printout_view_renderer_get_config(*renderer, number), nullptr);
  // Close-ups are listed only on the page that shows them.
  EXPECT_EQ(dump(document.get(), "/model/view-page/marks-and-closeups/closeup/id"),
            "<id>A</id><id>C</id>");

  // Hiding close-ups: no extra copy, and the normal page lists none.
  params.display.hide_closeups = true;
  // The rebuild drops the extra copy. The four images are the front, close-ups C and A, and the
  // back, and the front page lists no close-ups.
  document = model(params);
  ASSERT_TRUE(document);
  EXPECT_EQ(dump(document.get(), "/model/view-page/@view-image"),
            " view-image=\"0\" view-image=\"1\" view-image=\"2\" view-image=\"3\"");
  EXPECT_EQ(dump(document.get(), "/model/view-page/closeup/id"), "<id>C</id><id>A</id>");
  EXPECT_EQ(dump(document.get(), "/model/view-page/marks-and-closeups/closeup"), "");
  // The model() call above replaced renderer, so this reads the config of the rebuilt model.
  EXPECT_EQ(vel_printout_view_renderer_get_config(*renderer, 0)->hide_closeups, true);
}

// The items of a marks-and-closeups list as "kind id" words.
std::string items(xmlDoc* document, const char* list) {
  std::string out;
  // Selects every child of the given list. Each child must start with an id element, whose text is
  // read through node->children.
  xmlXPathContextPtr context = xmlXPathNewContext(document);
  std::string xpath = std::string(list) + "/*";
  xmlXPathObjectPtr result =
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
  for (int i = 0; result->nodesetval != nullptr && i < result->nodesetval->nodeNr; ++i) {
    xmlNode* node = result->nodesetval->nodeTab[i];
    VelXmlCharPtr id(xmlNodeGetContent(node->children));
    if (!out.empty()) out += ' ';
    // A name starting with 'm' is a mark and anything else a close-up, so a list reads, for
    // example, "cA mB mC".
    out += (node->name[0] == 'm' ? "m" : "c") + std::string(reinterpret_cast<char*>(id.get()));
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return out;
}

TEST_F(PrintoutModel, MergeWritesTheMarkFirstOnTiesWhateverTheAppearanceOrder) {
  // Marks appear as 5, 3, 2 (and 4 from the earlier report); close-ups as 3, 1.
  struct Case {
    bool show_erased_marks;
    const char* text_page;
    const char* front_page;
  };
  // The output is ordered by number even though the appearance lists marks as 5, 3, 2. Close-up A
  // (1) leads, then marks B (2) and C (3), and at number 3 mark C comes before close-up C. D is
  // the earlier report's erased mark and appears only when erased marks are shown. F belongs to
  // the back view, so it appears on the text page but not the front page.
  const Case cases[] = {
      {false, "cA mB mC cC mE mF", "cA mB mC cC mE"},
      {true, "cA mB mC cC mD mE mF", "cA mB mC cC mD mE"},
  };
  for (const Case& c : cases) {
    params.display.show_erased_marks = c.show_erased_marks;
    VelXmlDocPtr document = model(params);
    ASSERT_TRUE(document);
    EXPECT_EQ(items(document.get(), "/model/marks-and-closeups"), c.text_page);
    // view-page[2] is the normal front page, the one that lists the front's close-ups.
    EXPECT_EQ(items(document.get(), "/model/view-page[2]/marks-and-closeups"), c.front_page);
    // The extra copy lists no close-ups, in mark order all the same.
    EXPECT_EQ(items(document.get(), "/model/view-page[1]/marks-and-closeups"),
              c.show_erased_marks ? "mB mC mD mE" : "mB mC mE");
  }
}

TEST_F(PrintoutModel, CommentsAndRemovalComments) {
  // With erased marks shown, mark D and its removal comment are in the list. Swedish is preferred,
  // with English as the fallback.
  params.display.show_erased_marks = true;
  std::unique_ptr<VelSettings> swedish = make_settings({"sv", "en"});
  params.settings = swedish.get();
  VelXmlDocPtr document = model(params);
  ASSERT_TRUE(document);
  // Mark B has a removal comment but still exists: only the erased mark D
  // carries one.
  EXPECT_EQ(dump(document.get(), "/model/marks-and-closeups"),
            "<marks-and-closeups show-comments=\"true\">"
            "<closeup><id>A</id></closeup>"
            "<mark><id>B</id><comment>Scratch (sv)</comment></mark>"
            "<mark><id>C</id></mark>"
            "<closeup><id>C</id><comment>Detail of the signature</comment></closeup>"
            "<mark><id>D</id><comment>Small stain (sv)</comment>"
            "<removal-comment>Bortstädad</removal-comment></mark>"
            "<mark><id>E</id><comment>Old crack (sv)</comment></mark>"
            "<mark><id>F</id><comment>Dust on the stretcher (sv)</comment></mark>"
            "</marks-and-closeups>");
  // view-page[5] is the back view. Its list has show-comments false where the text page's has
  // true, yet mark F still carries its comment text.
  EXPECT_EQ(dump(document.get(), "/model/view-page[5]/marks-and-closeups"),
            "<marks-and-closeups show-comments=\"false\">"
            "<mark><id>F</id><comment>Dust on the stretcher (sv)</comment></mark>"
            "</marks-and-closeups>");

  // A report without marks and close-ups has no list at all.
  params.report = object.first_report;
  // With the first report and all marks hidden, nothing is left to list, and no marks-and-closeups
  // element is written anywhere.
  params.display.show_erased_marks = false;
  params.display.hide_all_marks = true;
  document = model(params);
  ASSERT_TRUE(document);
  EXPECT_EQ(dump(document.get(), "//marks-and-closeups"), "");
}

// A control character XML cannot hold (from an old file or pasted text) is
// written as U+FFFD wherever the object's texts reach the model, and the
// report still prints; tab, line feed and carriage return stay.
TEST_F(PrintoutModel, ControlCharactersPrintAsReplacementCharacters) {
  // U+FFFD in UTF-8 is the three bytes EF BF BD. Each disallowed control character below should
  // become one copy.
  const std::string fffd = "\xEF\xBF\xBD";
  // Mark number 5 is listed as E, the id the comment check below looks up; the tab inside its
  // comment must survive.
  for (VelMarkAppearance* appearance : object.front->mark_appearances) {
    if (appearance->mark->number == 5)
      appearance->comment = text(
          "Old\x0B"
          "crack\tnear the edge");
  }
  // Both the block header and the first field of its first row get control characters, which
  // covers texts in the basic data.
  VelTextSheetBlock* block = object.file->basic_data->blocks.first();
  block->header = text(
      "Obj\x02"
      "ect");
  // Bytes 0x01, 0x7F and 0x1F each become U+FFFD, one of them at the very end of the text.
  block->rows.first()->fields.first()->text = text(
      "Harbour\x01"
      "at\x7F"
      "dusk\x1F");
  vel_remark_list_get_remark_for_code(object.file->active_remark_list, "A1")->description =
      text("Crack\x1B");
  // The identifier is a plain string set through params, unlike the texts above, which live in the
  // object.
  params.identifier = "OBJ\x07-17";
  VelXmlDocPtr document = model(params);
  ASSERT_TRUE(document);
  EXPECT_EQ(dump(document.get(), "/model/identifier/text()"), "OBJ" + fffd + "-17");
  EXPECT_EQ(dump(document.get(), "/model/text-sheet/basic-data/block/header/text()"),
            "Obj" + fffd + "ect");
  EXPECT_EQ(dump(document.get(), "/model/text-sheet/basic-data/block/row[1]/field/text()"),
            "Harbour" + fffd + "at" + fffd + "dusk" + fffd);
  EXPECT_EQ(dump(document.get(), "/model/marks-and-closeups/mark[id='E']/comment/text()"),
            "Old" + fffd + "crack\tnear the edge");
  EXPECT_EQ(dump(document.get(), "/model/legend/remark[code='A1']/description/text()"),
            "Crack" + fffd);

  ASSERT_TRUE(vel_resources_open()) << vel_error_get();  // the built-in stylesheet's logo
  // Runs the full transformer and paints preview images. This checks that a model with replaced
  // characters still goes through the built-in stylesheet and the painter.
  VelPrintoutPainterParams painter;
  painter.paper_index = vel_printout_paper_get_default();
  painter.result = vel_printout_transformer_run(params);
  ASSERT_TRUE(painter.result) << vel_error_get();
  EXPECT_NE(vel_printout_painter_create_preview_images(painter), nullptr) << vel_error_get();
}

// The codes of a legend, joined.
std::string codes(xmlDoc* document, const char* legend) {
  std::string out;
  // The dumped code texts are joined with no separator, so a legend with A1 and A2 reads "A1A2",
  // and an absent legend reads "".
  std::string all = dump(document, (std::string(legend) + "/remark/code/text()").c_str());
  return all;
}

TEST_F(PrintoutModel, LegendsAtEveryFilterLevel) {
  // Candidates: A1 A2 (front, primary codeset), A3 (primary codeset only),
  // B1 (front, second codeset), B2 (second codeset only), C1 (back, no codeset).
  struct Case {
    uint32_t mark_level, codeset_level;
    const char* text_page;
    const char* front;
    const char* back;
  };
  // The cases show how the levels work. Mark level 1 adds codes used on any view, 2 only those
  // used on the page's own view (none on the text page), and 3 none. Codeset level 1 adds every
  // codeset's codes, 2 the primary codeset's, and 3 none. A legend is the union of both. For
  // levels 2 and 2, the front gets A1 A2 A3 from the primary codeset plus B1 from its own marks.
  const Case cases[] = {
      {1, 3, "A1A2B1C1", "A1A2B1C1", "A1A2B1C1"},
      {2, 3, "", "A1A2B1", "C1"},
      {3, 3, "", "", ""},
      {3, 2, "A1A2A3", "A1A2A3", "A1A2A3"},
      {3, 1, "A1A2A3B1B2", "A1A2A3B1B2", "A1A2A3B1B2"},
      {2, 2, "A1A2A3", "A1A2A3B1", "A1A2A3C1"},
      {1, 1, "A1A2A3B1B2C1", "A1A2A3B1B2C1", "A1A2A3B1B2C1"},
  };
  for (const Case& c : cases) {
    // Labels each failure with the case's two levels.
    SCOPED_TRACE(testing::Message()
                 << "marks " << c.mark_level << ", codesets " << c.codeset_level);
    // The text page and the view pages take the same levels, so one case checks both filters.
    params.options.text_page_legend_mark_filter_level = c.mark_level;
    params.options.text_page_legend_codeset_filter_level = c.codeset_level;
    params.options.view_page_legend_mark_filter_level = c.mark_level;
    params.options.view_page_legend_codeset_filter_level = c.codeset_level;
    VelXmlDocPtr document = model(params);
    ASSERT_TRUE(document);
    EXPECT_EQ(codes(document.get(), "/model/legend"), c.text_page);
    EXPECT_EQ(codes(document.get(), "/model/view-page[2]/legend"), c.front);
    EXPECT_EQ(codes(document.get(), "/model/view-page[5]/legend"), c.back);
    // An empty legend writes no element.
    if (c.text_page[0] == '\0') {
      EXPECT_EQ(dump(document.get(), "/model/legend"), "");
    }
  }
  // After the loop the levels are those of the last case, 1 and 1, so the text-page legend holds
  // all six codes. The query below keeps the first three remarks and C1 to check the descriptions.
  params.options.view_page_legend_mark_filter_level = 1;
  VelXmlDocPtr document = model(params);
  ASSERT_TRUE(document);
  EXPECT_EQ(dump(document.get(), "/model/legend/remark[position() <= 3 or code = 'C1']"),
            "<remark><code>A1</code><description>Crack</description></remark>"
            "<remark><code>A2</code><description>Flaking paint</description></remark>"
            "<remark><code>A3</code><description>Yellowed varnish</description></remark>"
            "<remark><code>C1</code><description>Custom: dust</description></remark>");

  // The flags: no text-page legend, and a view whose hide-legend flag is set
  // has none either.
  params.options.show_legend_on_text_page = false;
  // Only the back view hides its legend. The front page keeps its legend, which shows the flag is
  // per view.
  object.back->hide_legend = true;
  document = model(params);
  ASSERT_TRUE(document);
  EXPECT_EQ(dump(document.get(), "/model/legend"), "");
  EXPECT_EQ(dump(document.get(), "/model/view-page[5]/legend"), "");
  EXPECT_NE(dump(document.get(), "/model/view-page[2]/legend"), "");
  // Turning off view-page legends as well leaves no legend element anywhere.
  params.options.show_legend_on_view_pages = false;
  document = model(params);
  ASSERT_TRUE(document);
  EXPECT_EQ(dump(document.get(), "//legend"), "");
}

TEST(PrintoutLayoutLanguage, PreferredAmongTheLayoutsLanguages) {
  VelLayoutSummary custom;
  custom.type = VEL_LAYOUT_TYPE_CUSTOM_MARKUP_TRANSFORM;
  vel_layout_summary_add_language(custom, vel_layout_language_new("de"));
  vel_layout_summary_add_language(custom, vel_layout_language_new("fr"));
  VelLayoutSummary simple;
  simple.type = VEL_LAYOUT_TYPE_SIMPLE;
  VelLayoutSummary odd;
  odd.type = VEL_LAYOUT_TYPE_CUSTOM_MARKUP_TRANSFORM;
  vel_layout_summary_add_language(odd, vel_layout_language_new("d\xE9"));
  struct Case {
    std::vector<std::string> preferred;
    const VelLayoutSummary* layout;
    const char* expected;
  };
  // Without a layout, Swedish is used as is and English maps to en-uk. A simple layout behaves the
  // same way, skipping fi for sv. A custom layout offers only its own languages, so fr is chosen
  // when preferred and otherwise its first language, de.
  const Case cases[] = {
      {{"sv"}, nullptr, "sv"},          {{"de", "en"}, nullptr, "en-uk"},  // a dialect of English
      {{"de", "fi"}, nullptr, "en-uk"},                                    // neither: the first
      {{"fi", "sv"}, &simple, "sv"},    {{"fr"}, &custom, "fr"},          {{"sv"}, &custom, "de"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<VelSettings> settings = make_settings(c.preferred);
    std::optional<std::string> tag =
        vel_printing_utils_get_preferred_layout_langtag(settings.get(), c.layout);
    ASSERT_TRUE(tag) << vel_error_get();
    // Streams the first preferred language so a failing case can be told apart.
    EXPECT_EQ(*tag, c.expected) << c.preferred.front();
  }
  std::unique_ptr<VelSettings> settings = make_settings({"sv"});
  // A language tag with a non-ASCII byte makes the lookup return no tag and set this error text.
  EXPECT_FALSE(vel_printing_utils_get_preferred_layout_langtag(settings.get(), &odd));
  EXPECT_STREQ(vel_error_get(), "Non-ascii byte found where not allowed.");
}

// Passing null for the renderer output builds the model without one. With the default params the
// logo is the built-in one from resources, placed "float right", with the default footer text.
TEST_F(PrintoutLayouts, SimpleDataWithAndWithoutLayoutAndLogo) {
  VelXmlDocPtr document = vel_printout_transformer_create_model(params, nullptr);
  ASSERT_TRUE(document) << vel_error_get();
  EXPECT_EQ(dump(document.get(), "/model/simple-data"),
            "<simple-data><logo placement=\"float right\">"
            "<image-file file-name=\"logo.svg\" source=\"resources\" type=\"image/svg+xml\"/>"
            "</logo><footer-text>Created with Velmoranth - for more information visit "
            "https://velmoranth.org</footer-text></simple-data>");

  struct Case {
    std::string width, height;
    bool logo;
    const char* expected;
  };
  // A layout's logo size is converted to points for both page kinds: 1in gives 72 and 480pt stays
  // 480. Only the given dimension is written. Without a logo the element is left out, while the
  // layout's footer remains.
  const Case cases[] = {
      {"1in", "", true,
       "<simple-data><logo placement=\"align right\" width-on-text-page=\"72\" "
       "width-on-view-page=\"72\"><image-file file-name=\"crest.png\" "
       "source=\"layout\" type=\"image/png\"/></logo>"
       "<footer-text>Harbour Museum, conservation department</footer-text></simple-data>"},
      {"", "480pt", true,
       "<simple-data><logo placement=\"align right\" height-on-text-page=\"480\" "
       "height-on-view-page=\"480\"><image-file file-name=\"crest.png\" "
       "source=\"layout\" type=\"image/png\"/></logo>"
       "<footer-text>Harbour Museum, conservation department</footer-text></simple-data>"},
      {"", "", false,
       "<simple-data><footer-text>Harbour Museum, conservation department</footer-text>"
       "</simple-data>"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<VelLayoutSummary> layout = simple_layout(c.width, c.height, c.logo);
    params.layout = layout.get();
    document = vel_printout_transformer_create_model(params, nullptr);
    ASSERT_TRUE(document) << vel_error_get();
    EXPECT_EQ(dump(document.get(), "/model/simple-data"), c.expected);
  }
}

TEST_F(PrintoutLayouts, LogoSizesOutsideTheRangeFailTheRun) {
  struct Case {
    std::string width, height;
    const char* message;
  };
  // 480 points is 6.67 inches at 72 points per inch, and 500pt is beyond it. In the second case
  // the valid 1cm width lets the check reach the 0mm height, which fails for not being above 0.
  const Case cases[] = {
      {"500pt", "",
       "The layout's logo width must be above 0 and at most 480 points (6.67 inches).\n\n"
       "Length out of valid range."},
      {"1cm", "0mm",
       "The layout's logo height must be above 0 and at most 480 points (6.67 inches).\n\n"
       "The value 0mm is not above 0."},
  };
  for (const Case& c : cases) {
    std::unique_ptr<VelLayoutSummary> layout = simple_layout(c.width, c.height, true);
    params.layout = layout.get();
    EXPECT_FALSE(vel_printout_transformer_run(params));
    // The message puts a line naming the bad size first, then the cause after a blank line.
    EXPECT_STREQ(vel_error_get(), c.message);
  }
}

TEST_F(PrintoutLayouts, ASwappedUnsignedCustomLayoutIsRefused) {
  // Listed as a signed custom layout; the file on disk is now unsigned.
  std::string file = package(
      "own.layout",
      {{"layout.xml",
        "<layout type=\"custom markup transform\" generation=\"1\"><name lang=\"en\">Own</name>"
        "<language tag=\"en\"/></layout>"},
       {"markup.xsl",
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><markup/></xsl:template></xsl:stylesheet>"}},
      false);
  // The summary is registered as a custom markup transform layout, although the package was
  // written with the final argument false, which the comment above calls unsigned. Running must
  // then fail with the layout read error.
  std::unique_ptr<VelLayoutSummary> layout =
      vel_layout_summary_new(file, VEL_LAYOUT_TYPE_CUSTOM_MARKUP_TRANSFORM);
  vel_layout_summary_add_language(*layout, vel_layout_language_new("en"));
  params.layout = layout.get();
  EXPECT_FALSE(vel_printout_transformer_run(params));
  EXPECT_STREQ(vel_error_get(), "Error when reading layout file.\n\nIncompatible layout file.");
}

}  // namespace
