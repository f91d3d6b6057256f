// The printout painter: page model, error model, fonts, outputs and the tool.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "core/error.h"
#include "core/file_system.h"
#include "core/paper.h"
#include "core/workspace.h"
#include "core/xml.h"
#include "printing/printout_painter.h"
#include "printing/printout_painter_private.h"
#include "printing/printout_painter_utils.h"
#include "tests/test_support.h"

namespace {

// A4 portrait in points; the tests expect the default paper from params_for to give exactly these
// sizes.
constexpr double A4_WIDTH = 595;
constexpr double A4_HEIGHT = 842;

// The title is pasted in unescaped, so a caller writes "&amp;" for an ampersand. An empty title
// gives a bare metadata element, which makes the PDF output fail with the missing-title error.
std::string markup(const std::string& commands, const std::string& title = "Report") {
  std::string metadata =
      title.empty() ? "<metadata/>" : "<metadata><title>" + title + "</title></metadata>";
  return "<?xml version=\"1.0\"?><markup>" + metadata + "<commands>" + commands +
         "</commands></markup>";
}

// A block of height h on its own: drawn at once on an empty page.
std::string block(int h) {
  // trim-top-margin="false" keeps the inner margin even at the top of a page, so the block always
  // takes exactly h points. For example, block(100) on an empty page leaves the area top at 100.
  return "<keep-with-next trim-top-margin=\"false\"><vertical-margin size=\"" + std::to_string(h) +
         "\"/></keep-with-next>";
}

// A keep-with-next block of height h that waits for what follows.
std::string header(int h) {
  // The outer keep-with-next holds the inner block pending until the next block arrives.
  // PendingBlocks shows it moving to a new page together with that block.
  return "<keep-with-next><keep-with-next trim-top-margin=\"false\"><vertical-margin size=\"" +
         std::to_string(h) + "\"/></keep-with-next></keep-with-next>";
}

// One bundled font, and a paragraph in it.
const std::string FONT =
    "<load-font-file source=\"bundled\" file-name=\"LiberationSerif-Regular.ttf\"/>"
    "<define-font id=\"f\" family=\"Liberation Serif\" size=\"12\"/>";
// The text is inserted as raw markup. font defaults to the id "f" defined by FONT, so FONT must
// come earlier in the same commands.
std::string paragraph(const std::string& text, const char* font = "f") {
  return std::string("<paragraph font=\"") + font + "\">" + text + "</paragraph>";
}

// The document is parsed from memory and handed to the result. A parse failure leaves a null
// document and only records a non-fatal failure showing the xml, because this helper returns a
// value and cannot ASSERT.
std::unique_ptr<VelPrintoutPainterParams> params_for(const std::string& xml) {
  auto params = std::make_unique<VelPrintoutPainterParams>();
  params->paper_index = vel_printout_paper_get_default();
  params->result.reset(new VelPrintoutTransformerResult());
  params->result->markup_document.reset(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "markup.xml", nullptr, 0));
  EXPECT_TRUE(params->result->markup_document) << xml;
  return params;
}

// A preview run kept open for inspection.
struct Painted {
  std::unique_ptr<VelPrintoutPainterParams> params;
  VelPrintoutPainterDrawingLog log;
  PrintoutPainterContext context;

  // Returns "" when no error was recorded, so tests compare against an empty string for success.
  std::string error() const { return context.first_error.value_or(""); }
  // After rendering, this is the free region left on the last page. Its y is how far down content
  // reached, which most page tests check.
  const PrintoutPainterArea& area() const { return context.page_sheet.area; }
  // Collects one page number per page_start log entry. BreaksAndMargins checks that this count
  // matches context.page_count.
  std::vector<double> page_starts() const {
    std::vector<double> pages;
    for (const VelPrintoutPainterLogEntry& e : log.entries) {
      if (e.kind == VelPrintoutPainterLogKind::page_start) pages.push_back(e.page);
    }
    return pages;
  }
};

// The workspace is stored in the params before the context is built from them, so font loading
// from the workspace can see it.
std::unique_ptr<Painted> paint_params(std::unique_ptr<VelPrintoutPainterParams> params,
                                      const VelWorkspace* workspace = nullptr) {
  // Kept on the heap because options.log points into this object. Returning it by unique_ptr keeps
  // that address valid after the function returns.
  auto run = std::make_unique<Painted>();
  run->params = std::move(params);
  run->params->workspace = workspace;
  VelPrintoutPainterRunOptions options;
  options.log = &run->log;
  EXPECT_TRUE(printout_painter_context_init(run->context, *run->params,
                                            PrintoutPainterOutput::preview, options));
  // Renders the whole command list in preview mode. Tests then read the context, the log and the
  // first error.
  printout_painter_render(run->context);
  return run;
}

std::unique_ptr<Painted> paint(const std::string& commands,
                               const VelWorkspace* workspace = nullptr) {
  return paint_params(params_for(markup(commands)), workspace);
}

// Worked numbers for the cases: 5mm is 5 × 72 / 25.4 ≈ 14.17 points, so the two page margins give
// about 24.17. Blocks of 800 and 100 sum to 900, which is more than 842, so the second block
// starts page 2 at y 100. A 1000-point block overflows page 1 once, and the 10-point block after
// it opens page 2.
TEST(PrintoutPainterPages, BreaksAndMargins) {
  struct Case {
    const char* name;
    std::string commands;
    int pages;
    double y;  // the last page's area top
  } cases[] = {
      {"a break on an empty page does nothing", "<page-break/>", 1, 0},
      {"two breaks in a row give one page", block(100) + "<page-break/><page-break/>", 2, 0},
      {"a margin after a break is dropped",
       block(100) + "<page-break/><vertical-margin size=\"50\"/>", 2, 0},
      {"a margin at the top of a page is dropped", "<vertical-margin size=\"50\"/>", 1, 0},
      {"a margin below content counts", block(100) + "<vertical-margin size=\"50\"/>", 1, 150},
      {"a margin at the top of a trimmed block is dropped",
       "<keep-with-next><vertical-margin size=\"30\"/>" + block(20) + "</keep-with-next>", 1, 20},
      {"an untrimmed block keeps its top margin",
       "<keep-with-next trim-top-margin=\"false\"><vertical-margin size=\"30\"/>" + block(20) +
           "</keep-with-next>",
       1, 50},
      {"a block taller than an empty page is drawn once", block(1000) + block(10), 2, 10},
      {"content past the bottom breaks before the next block", block(800) + block(100), 2, 100},
      {"margins add up", "<page-margins top=\"10\"/><page-margins top=\"5mm\"/>", 1,
       10 + 5 * 72 / 25.4},
      {"a break inside a block is ignored",
       "<keep-with-next trim-top-margin=\"false\"><vertical-margin size=\"10\"/><page-break/>"
       "<vertical-margin size=\"10\"/></keep-with-next>",
       1, 20},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Painted> run = paint(c.commands);
    EXPECT_EQ(run->error(), "") << c.name;
    EXPECT_EQ(run->context.page_count, c.pages) << c.name;
    // EXPECT_NEAR rather than EXPECT_EQ because the millimetre conversion is not exact in floating
    // point.
    EXPECT_NEAR(run->area().y, c.y, 1e-9) << c.name;
    EXPECT_EQ(run->page_starts().size(), static_cast<size_t>(c.pages)) << c.name;
  }
}

TEST(PrintoutPainterPages, PendingBlocks) {
  // The header waits below the first block; the next block does not fit, so
  // the header moves with it to the next page.
  std::unique_ptr<Painted> moved = paint(block(100) + header(50) + block(700));
  EXPECT_EQ(moved->context.page_count, 2);
  // Page 2 holds the moved 50-point header followed by the 700-point block, so its top reaches
  // 750.
  EXPECT_EQ(moved->area().y, 750);

  // Cleared, the header stays on the first page.
  std::unique_ptr<Painted> cleared =
      paint(block(100) + header(50) + "<clear-keep-with-nexts/>" + block(700));
  EXPECT_EQ(cleared->context.page_count, 2);
  // Cleared, the header stays on page 1 at 100 + 50, and page 2 holds only the 700-point block.
  EXPECT_EQ(cleared->area().y, 700);

  // A gap after the header (a margin) breaks the chain: it is drawn on the
  // first page.
  std::unique_ptr<Painted> gap =
      paint(block(100) + header(50) + "<vertical-margin size=\"10\"/>" + block(700));
  // Here the header stays on page 1, so page 2 again ends at 700.
  EXPECT_EQ(gap->area().y, 700);

  // Two headers in a chain move together, after the every-page content.
  std::unique_ptr<Painted> chain =
      paint("<on-every-page><page-margins top=\"40\"/></on-every-page>" + block(100) + header(50) +
            header(20) + block(700));
  EXPECT_EQ(chain->context.page_count, 2);
  // The 40-point every-page margin, both headers and the block give 810, which still fits within
  // 842. Afterwards nothing is left waiting.
  EXPECT_EQ(chain->area().y, 40 + 50 + 20 + 700);
  EXPECT_TRUE(chain->context.pending_blocks.empty());
}

// Drawn where the log says: a waiting header moves below the next page's
// every-page content, and the text of a block lands at the block's place.
TEST(PrintoutPainterPages, PendingHeaderIsDrawnOnTheNextPage) {
  // On page 1 the every-page margin already applies. The area top reaches 740 after the first
  // block, and the header line plus the 100-point block then pass 842. So both move to page 2,
  // starting at the every-page offsets 40 and 30.
  std::unique_ptr<Painted> run =
      paint(FONT + "<on-every-page><page-margins top=\"40\" left=\"30\"/></on-every-page>" +
            block(700) + "<keep-with-next>" + paragraph("Header") + "</keep-with-next>" +
            block(100) + paragraph("Body"));
  ASSERT_EQ(run->error(), "");
  std::vector<const VelPrintoutPainterLogEntry*> lines;
  for (const VelPrintoutPainterLogEntry& e : run->log.entries) {
    if (e.kind == VelPrintoutPainterLogKind::text_line) lines.push_back(&e);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->text_utf8, "Header");
  EXPECT_EQ(lines[0]->page, 2);
  EXPECT_NEAR(lines[0]->y, 40, 1e-9);
  EXPECT_NEAR(lines[0]->x, 30, 1e-9);
  EXPECT_EQ(lines[1]->text_utf8, "Body");
  EXPECT_EQ(lines[1]->page, 2);
  // The body sits below the header line and the 100-point block on page 2.
  EXPECT_NEAR(lines[1]->y, 40 + lines[0]->height + 100, 1e-9);
}

TEST(PrintoutPainterPages, EveryPageContent) {
  // Given on an empty page it runs at once and the page still counts as empty.
  std::unique_ptr<Painted> first = paint(
      "<on-every-page><page-margins top=\"40\" left=\"30\"/></on-every-page>"
      "<vertical-margin size=\"10\"/>");
  EXPECT_EQ(first->area().y, 40);
  EXPECT_EQ(first->area().x, 30);
  // The 10-point margin is dropped because the page still counts as empty. The left margin of 30
  // narrows the area from 595 to 565.
  EXPECT_EQ(first->area().width, A4_WIDTH - 30);

  // Given after content it applies from the second page on; the block just
  // before the break was waiting and moves along, below the margin.
  std::unique_ptr<Painted> later =
      paint(block(100) + "<on-every-page><page-margins top=\"40\"/></on-every-page>" + block(10) +
            "<page-break/>" + block(10));
  EXPECT_EQ(later->context.page_count, 2);
  // Page 2 starts with the 40-point margin, then the moved 10-point block, then the one after the
  // break: 60 in all.
  EXPECT_EQ(later->area().y, 40 + 10 + 10);

  // Breaks inside it are ignored, and content taller than the page runs past
  // the bottom without waiting for a page.
  std::unique_ptr<Painted> breaking =
      paint("<on-every-page><page-break/>" + block(900) + "<page-break/></on-every-page>" +
            block(10) + "<page-break/>" + block(10));
  EXPECT_EQ(breaking->error(), "");
  EXPECT_EQ(breaking->context.page_count, 2);
  // The 900-point every-page block runs on both pages. On page 2 the 10-point block lands at 900 +
  // 10.
  EXPECT_EQ(breaking->area().y, 910);
}

// Every-page content that holds an on-every-page would add to the list being
// run, once more on every page: it is refused and the outer content still
// runs on every page.
TEST(PrintoutPainterPages, NestedEveryPageContentIsRefused) {
  const std::string inner = "<on-every-page><page-margins top=\"5\"/></on-every-page>";
  struct Case {
    const char* name;
    std::string every_page;
  } cases[] = {
      {"directly", "<page-margins top=\"40\"/>" + inner},
      {"in a box", "<page-margins top=\"40\"/><box>" + inner + "</box>"},
      {"in a block", "<page-margins top=\"40\"/><keep-with-next>" + inner + "</keep-with-next>"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Painted> run = paint("<on-every-page>" + c.every_page + "</on-every-page>" +
                                         block(700) + block(700) + block(700) + block(10));
    EXPECT_EQ(run->error(),
              "Layout error for command: on-every-page\n\nEvery-page content cannot hold an "
              "on-every-page command.")
        << c.name;
    // Only the outer list is stored; the refused inner command was not added to it.
    EXPECT_EQ(run->context.every_page_commands.size(), 1u) << c.name;
    EXPECT_EQ(run->context.page_count, 3) << c.name;
    EXPECT_EQ(run->area().y, 40 + 700 + 10) << c.name;
  }
}

// A markup document whose commands nest `depth` elements of one name, as a
// stylesheet's output tree can (the parser stops at 256 levels); a margin of
// 10 points inside the innermost.
std::unique_ptr<VelPrintoutPainterParams> nested_params(const char* name, int depth) {
  // markup("") puts metadata first and commands last, so the root's last child is the commands
  // element that the nesting is hung under.
  std::unique_ptr<VelPrintoutPainterParams> params = params_for(markup(""));
  xmlNode* parent = xmlDocGetRootElement(params->result->markup_document.get())->last;
  // The tree is built with the libxml node API instead of being parsed, so depths far past the
  // parser's limit can be produced.
  for (int i = 0; i < depth; ++i) {
    parent = xmlNewChild(parent, nullptr, reinterpret_cast<const xmlChar*>(name), nullptr);
  }
  xmlNode* margin =
      xmlNewChild(parent, nullptr, reinterpret_cast<const xmlChar*>("vertical-margin"), nullptr);
  xmlSetProp(margin, reinterpret_cast<const xmlChar*>("size"),
             reinterpret_cast<const xmlChar*>("10"));
  return params;
}

// The painter walks commands nested as deeply as parsed markup can be and
// refuses deeper ones with a layout error instead of running out of stack
// (in a child, so that the old overflow fails this test alone).
TEST(PrintoutPainterErrors, DeepNestingIsALayoutError) {
  struct Case {
    const char* name;
    int depth;
    const char* error;
  } cases[] = {
      {"box", 255, ""},
      {"keep-with-next", 255, ""},
      {"box", 256,
       "Layout error for command: box\n\nCommands are nested more than 256 levels deep."},
      {"box", 20000,
       "Layout error for command: box\n\nCommands are nested more than 256 levels deep."},
      {"keep-with-next", 100000,
       "Layout error for command: keep-with-next\n\nCommands are nested more than 256 levels "
       "deep."},
  };
  for (const Case& c : cases) {
    // The child's return value becomes status. 0 means the expected error ("" for none) was seen,
    // and 1 means a mismatch, which is printed to stderr for the failure message.
    int status = vel_test::run_in_child([&] {
      std::unique_ptr<Painted> run = paint_params(nested_params(c.name, c.depth));
      if (run->error() == c.error) return 0;
      std::fprintf(stderr, "%s %d: %s\n", c.name, c.depth, run->error().c_str());
      return 1;
    });
    EXPECT_EQ(status, 0) << c.name << " " << c.depth;
  }
}

TEST(PrintoutPainterPages, Squeeze) {
  // The room is kept free while `draw` runs and given back on the same page.
  std::unique_ptr<Painted> same =
      paint(block(100) + "<squeeze><draw>" + block(100) + "</draw><reserve-room-for>" + block(200) +
            "</reserve-room-for></squeeze>");
  EXPECT_EQ(same->context.page_count, 1);
  // The 200 reserved points are given back after drawing, so the page ends with 100 + 100 used and
  // a free height of 842 − 200.
  EXPECT_EQ(same->area().height, A4_HEIGHT - 200);

  // 700 does not fit above the reserved 200.1 points: the page breaks.
  std::unique_ptr<Painted> broke =
      paint(block(100) + "<squeeze><draw>" + block(600) + "</draw><reserve-room-for>" + block(200) +
            "</reserve-room-for></squeeze>");
  EXPECT_EQ(broke->context.page_count, 2);
  // Page 2 holds only the 600-point draw, leaving 842 − 600 of height.
  EXPECT_EQ(broke->area().height, A4_HEIGHT - 600);

  std::unique_ptr<Painted> twice = paint("<squeeze><draw/><draw/></squeeze>");
  // Two draw children under one squeeze are rejected as duplicates.
  EXPECT_EQ(twice->error(),
            "Layout error for command: squeeze\n\nDuplicate XML nodes found where not allowed.");
}

TEST(PrintoutPainterPages, Placement) {
  // A rendered context is reused, and each case below resets the page sheet and float state
  // directly before placing one 200 × 50 item.
  std::unique_ptr<Painted> run = paint(block(100));
  PrintoutPainterContext& c = run->context;
  // Give the page its first page back for the placement cases.
  struct Case {
    VelPrintoutPainterAlignment alignment;
    double x;
    double y;
    double area_y;
    double area_height;
  } cases[] = {
      {VEL_PRINTOUT_PAINTER_ALIGN_LEFT, 0, 100, 160, A4_HEIGHT - 160},
      {VEL_PRINTOUT_PAINTER_ALIGN_RIGHT, A4_WIDTH - 200, 100, 160, A4_HEIGHT - 160},
      {VEL_PRINTOUT_PAINTER_ALIGN_CENTERED, (A4_WIDTH - 200) / 2, 100, 160, A4_HEIGHT - 160},
      {VEL_PRINTOUT_PAINTER_ALIGN_BOTTOM_LEFT, 0, A4_HEIGHT - 50, 100, A4_HEIGHT - 150},
  };
  for (const Case& k : cases) {
    c.current_sheet = &c.page_sheet;
    c.page_sheet.area = {0, 100, A4_WIDTH, A4_HEIGHT - 100};
    c.page_sheet.float_state = {};
    double x = -1;
    double y = -1;
    ASSERT_TRUE(printout_painter_place_item(c, 200, 50, k.alignment, 8, 10, x, y));
    EXPECT_EQ(x, k.x) << k.alignment;
    EXPECT_EQ(y, k.y) << k.alignment;
    EXPECT_EQ(c.page_sheet.area.y, k.area_y) << k.alignment;
    EXPECT_EQ(c.page_sheet.area.height, k.area_height) << k.alignment;
  }

  // A float left, then a small item beside it, then one too wide for the gap.
  c.page_sheet.area = {0, 100, A4_WIDTH, A4_HEIGHT - 100};
  c.page_sheet.float_state = {};
  double x = 0;
  double y = 0;
  // A left float of width 200 leaves free room from 200 + 8 = 208 onward, 387 points wide. Its
  // overhang of −60 is its height of 50 plus the 10 below it.
  ASSERT_TRUE(
      printout_painter_place_item(c, 200, 50, VEL_PRINTOUT_PAINTER_ALIGN_FLOAT_LEFT, 8, 10, x, y));
  EXPECT_EQ(c.page_sheet.area.y, 160);
  EXPECT_TRUE(printout_painter_float_is_active(c.page_sheet));
  EXPECT_EQ(c.page_sheet.float_state.x, 208);
  EXPECT_EQ(c.page_sheet.float_state.width, A4_WIDTH - 208);
  EXPECT_EQ(c.page_sheet.float_state.overhang, -60);
  ASSERT_TRUE(printout_painter_place_item(c, 100, 20, VEL_PRINTOUT_PAINTER_ALIGN_LEFT, 0, 0, x, y));
  EXPECT_EQ(x, 208);
  EXPECT_EQ(y, 100);
  // The 100-point item fits in the 387-point gap beside the float, so it is placed at x 208 and
  // the top 100. Placing it ends the float.
  EXPECT_EQ(c.page_sheet.area.y, 160);  // beside the float: nothing below it is used
  EXPECT_FALSE(printout_painter_float_is_active(c.page_sheet));

  // A vertical margin is taken from the float's overhang first.
  c.page_sheet.area = {0, 100, A4_WIDTH, A4_HEIGHT - 100};
  c.page_sheet.start_area = {};
  // A right float of width 200 sits at 595 − 200 = 395, and the free room starts at x 0. With 0
  // below it, the area top is 100 + 50 = 150 and the overhang is −50.
  ASSERT_TRUE(
      printout_painter_place_item(c, 200, 50, VEL_PRINTOUT_PAINTER_ALIGN_FLOAT_RIGHT, 8, 0, x, y));
  EXPECT_EQ(x, A4_WIDTH - 200);
  EXPECT_EQ(c.page_sheet.float_state.x, 0);
  vel_printout_painter_draw_vertical_margin(c, 20);
  // The 20-point margin is taken entirely from the overhang (−50 + 20 = −30), so the area top
  // stays at 150.
  EXPECT_EQ(c.page_sheet.area.y, 150);
  EXPECT_EQ(c.page_sheet.float_state.overhang, -30);
  vel_printout_painter_draw_vertical_margin(c, 40);
  // Of the 40-point margin, 30 uses up the rest of the overhang and the remaining 10 moves the
  // area top from 150 to 160.
  EXPECT_EQ(c.page_sheet.area.y, 160);
}

TEST(PrintoutPainterErrors, FirstErrorOnlyAndTheRestIsPainted) {
  struct Case {
    const char* name;
    std::string commands;
    std::string error;
  } cases[] = {
      {"a bad attribute", "<page-margins top=\"501\"/>" + block(100) + "<bogus/>",
       "Layout error for command: page-margins\n\nProblem with length value in XML attribute: "
       "top\n\nLength out of valid range."},
      {"a text node", "x" + block(100), "Layout error for command: text\n\nUnknown command."},
      {"a comment", "<!-- c -->" + block(100),
       "Layout error for command: comment\n\nUnknown command."},
      {"the error command", "<error>Broken &amp; bad</error>" + block(100) + "<bogus/>",
       "Layout error.\n\nBroken & bad"},
      {"an error whose text cannot be read", "<error>a<b/></error>" + block(100),
       "Layout error for command: error\n\nUnsupported element in text content: b"},
      {"a font without family", "<define-font id=\"f\" size=\"10\"/>" + block(100),
       "Layout error for command: define-font\n\nError parsing font definition.\n\nMissing XML "
       "attribute: family"},
      {"a bad stretch",
       "<define-font id=\"f\" family=\"A\" size=\"10\" stretch=\"wide\"/>" + block(100),
       "Layout error for command: define-font\n\nError parsing font definition.\n\nInvalid "
       "stretch value in font definition: wide"},
      {"a light weight",
       "<define-font id=\"f\" family=\"A\" size=\"10\" weight=\"50\"/>" + block(100),
       "Layout error for command: define-font\n\nError parsing font definition.\n\nInvalid "
       "integer value in XML attribute: weight\n\nInteger value out of valid range (too small)."},
      {"a colour out of range",
       "<define-color id=\"c\" red=\"2\" green=\"0\" blue=\"0\"/>" + block(100),
       "Layout error for command: define-color\n\nError parsing color definition.\n\nInvalid "
       "floating point number in XML attribute: red\n\nFloating-point value out of valid range "
       "(too large)."},
      {"an undefined colour",
       "<define-font id=\"f\" family=\"A\" size=\"10\"/><paragraph font=\"f\" color=\"nope\">a"
       "</paragraph>" +
           block(100),
       "Layout error for command: paragraph\n\nNo color defined with id: nope"},
      {"an undefined font", "<blank-line-margin font=\"g\"/>" + block(100),
       "Layout error for command: blank-line-margin\n\nNo font defined with id: g"},
      {"three cells", "<table><row><cell/><cell/><cell/></row></table>" + block(100),
       "Layout error for command: table\n\nToo many cells in row."},
      {"one cell", "<table><row><cell/></row></table>" + block(100),
       "Layout error for command: table\n\nToo few cells in row."},
      {"a checkbox group in the header",
       "<table><row><cell><checkbox-group/></cell><cell/></row></table>" + block(100),
       "Layout error for command: table\n\nCheckbox groups in the first column is not allowed."},
      {"a view image without renderer", "<view-image view-image=\"0\"/>" + block(100), ""},
      {"an unknown image source",
       "<load-image-file id=\"i\" source=\"disk\" file-name=\"a.png\" type=\"image/png\"/>" +
           block(100),
       "Layout error for command: load-image-file\n\nUnsupported source for image: disk"},
      {"no layout",
       "<load-image-file id=\"i\" source=\"layout\" file-name=\"a.png\" type=\"image/png\"/>" +
           block(100),
       "Layout error for command: load-image-file\n\nCannot load image from non-existing layout."},
      {"an unknown media type",
       "<load-image-file id=\"i\" source=\"layout\" file-name=\"a.png\" type=\"image/gif\"/>" +
           block(100),
       "Layout error for command: load-image-file\n\nUnknown media type."},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Painted> run = paint(c.commands);
    // An empty expected error skips the check, so the view-image case only checks that painting
    // carries on.
    if (!c.error.empty()) {
      EXPECT_EQ(run->error(), c.error) << c.name;
    }
    // Every case ends with a 100-point block, and the area top at 100 shows that painting went on
    // after the error. Cases with a trailing bogus command show that only the first error is kept.
    // In the first case the out-of-range margin was not applied either.
    EXPECT_EQ(run->area().y, 100) << c.name;
  }
}

TEST(PrintoutPainterErrors, DefinitionsAndTextContent) {
  std::unique_ptr<Painted> run = paint(
      "<define-font id=\"a\" family=\"Liberation Serif\" size=\"1cm\"/>"
      "<define-font id=\"b\" family=\"B\" size=\"9\" weight=\"900\" style=\"italic\" "
      "stretch=\"ultra expanded\" variant=\"small caps\"/>"
      "<define-font id=\"a\" family=\"Again\" size=\"12\"/>"
      "<define-color id=\"c\" red=\"1\" green=\"0.5\" blue=\"0\"/>");
  ASSERT_EQ(run->error(), "");
  // The second definition of "a" replaced the first completely, so its weight is back to 400
  // rather than anything inherited.
  const PrintoutPainterFont& a = run->context.fonts.at("a");
  EXPECT_EQ(a.family_utf8, "Again");  // a later definition replaces the first
  EXPECT_EQ(a.weight, 400);
  const PrintoutPainterFont& b = run->context.fonts.at("b");
  EXPECT_EQ(b.weight, 900);
  EXPECT_EQ(b.style, PANGO_STYLE_ITALIC);
  EXPECT_EQ(b.stretch, PANGO_STRETCH_ULTRA_EXPANDED);
  EXPECT_EQ(b.variant, PANGO_VARIANT_SMALL_CAPS);
  VelPangoFontDescriptionPtr d =
      vel_printout_painter_get_font_description_from_font_id(run->context, "b");
  // The 9-point size becomes an absolute Pango size in Pango units.
  EXPECT_TRUE(pango_font_description_get_size_is_absolute(d.get()));
  EXPECT_EQ(pango_font_description_get_size(d.get()), 9 * PANGO_SCALE);
  // Alpha is 1 although the definition gives none.
  EXPECT_EQ(run->context.colors.at("c").alpha, 1);
  EXPECT_EQ(run->context.colors.at("c").green, 0.5);

  // Text content: entities resolved, page numbers, white space kept.
  const std::string xml =
      "<?xml version=\"1.0\"?><!DOCTYPE markup [<!ENTITY who \"the <page-number/>th\">"
      "<!ENTITY loop \"&loop2;\"><!ENTITY loop2 \"x\">]>"
      "<markup><p>Page <page-number/> of\n &who; &loop;<![CDATA[<b>]]></p>"
      "<q>&who;</q></markup>";
  VelXmlDocPtr document(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "m.xml", nullptr, 0));
  ASSERT_TRUE(document);
  xmlNode* root = xmlDocGetRootElement(document.get());
  // Set by hand so that page-number elements in the text resolve to 3.
  run->context.page_count = 3;
  std::optional<std::string> text = vel_printout_painter_utils_parse_text_content(
      run->context, document.get(), root->children->children);
  ASSERT_TRUE(text.has_value()) << vel_error_get();
  EXPECT_EQ(*text, "Page 3 of\n the 3th x<b>");
  // With the last argument false, page-number is not accepted, so the same entity used in <q>
  // fails. The error names the entity first.
  EXPECT_FALSE(vel_printout_painter_utils_parse_text_content(
      run->context, document.get(), root->children->next->children, false));
  EXPECT_STREQ(vel_error_get(),
               "Error parsing entity ref: who\n\nUnsupported element in text content: page-number");
}

// A data folder of our own, with the bundled fonts as the build ships them.
class PrintoutPainterFonts : public vel_test::TempFolderTest {
 protected:
  // The fonts are copied into the test's own folder so that tests can corrupt or delete them
  // without touching the shared data.
  void SetUp() override {
    const char* data = g_getenv("VELMORANTH_DATA_DIR");
    ASSERT_NE(data, nullptr);
    std::filesystem::copy(std::string(data) + "/fonts", path("fonts"));
  }
  std::string load(const std::string& source, const std::string& name,
                   const VelWorkspace* workspace = nullptr) {
    // The data-directory variable points at the test folder only for this one paint, so bundled
    // fonts are looked up in the copy.
    vel_test::ScopedEnv env("VELMORANTH_DATA_DIR", dir_);
    std::unique_ptr<Painted> run =
        paint("<load-font-file source=\"" + source + "\" file-name=\"" + name + "\"/>", workspace);
    return run->error();
  }
};

TEST_F(PrintoutPainterFonts, BundledFontsAreChecked) {
  for (const char* name : {"LiberationSans-Bold.ttf", "LiberationSerif-Bold.ttf",
                           "LiberationSerif-Regular.ttf", "VeraBd.ttf"}) {
    EXPECT_EQ(load("bundled", name), "") << name;
  }
  std::string serif = path("fonts/LiberationSerif-Regular.ttf");
  std::string bytes = vel_test::read_all(serif);
  // Flipping one bit in the middle of the file is enough for the load to report it as corrupt,
  // with the full path.
  bytes[bytes.size() / 2] ^= 1;
  ASSERT_TRUE(vel_test::write_all(serif, bytes));
  EXPECT_EQ(load("bundled", "LiberationSerif-Regular.ttf"),
            "Layout error for command: load-font-file\n\nFont file is corrupt:\n\n" + serif);
  std::filesystem::remove(path("fonts/VeraBd.ttf"));
  EXPECT_EQ(load("bundled", "VeraBd.ttf"),
            "Layout error for command: load-font-file\n\nMissing font file:\n\n" +
                path("fonts/VeraBd.ttf"));
  EXPECT_EQ(
      load("bundled", "DejaVuSans.ttf"),
      "Layout error for command: load-font-file\n\nNo such bundled font file:\n\nDejaVuSans.ttf");
  EXPECT_EQ(load("system", "VeraBd.ttf"),
            "Layout error for command: load-font-file\n\nUnsupported source for font file: system");
}

TEST_F(PrintoutPainterFonts, WorkspaceFontsStayInTheirFolder) {
  VelWorkspace workspace;
  workspace.fonts_folder_path = path("fonts");
  EXPECT_EQ(load("workspace", "VeraBd.ttf", &workspace), "");
  // Names that climb out of the folder or reach into a subfolder are refused as invalid names,
  // even where the target file exists.
  for (const char* name : {"../fonts/VeraBd.ttf", "..", "sub/VeraBd.ttf"}) {
    EXPECT_EQ(
        load("workspace", name, &workspace),
        std::string("Layout error for command: load-font-file\n\nInvalid font file name: ") + name);
  }
  // Without a workspace there is no fonts folder to search, which is a separate error.
  EXPECT_EQ(load("workspace", "VeraBd.ttf"),
            "Layout error for command: load-font-file\n\nThere is no workspace fonts folder.");
  EXPECT_EQ(load("workspace", "Nope.ttf", &workspace),
            "Layout error for command: load-font-file\n\nMissing font file:\n\n" +
                path("fonts/Nope.ttf"));
}

// A layout's font file that is no regular file is never handed to
// fontconfig, and the refusal says why.
TEST_F(PrintoutPainterFonts, FontFilesThatAreNoRegularFilesAreRefusedWithTheReason) {
  VelWorkspace workspace;
  workspace.fonts_folder_path = path("fonts");
  ASSERT_EQ(mkfifo(path("fonts/Pipe.ttf").c_str(), 0600), 0);
  std::filesystem::create_directory(path("fonts/Folder.ttf"));
  // The link points to itself, so opening it fails with too many levels of symbolic links rather
  // than being reported as not a regular file.
  std::filesystem::create_symlink("Loop.ttf", path("fonts/Loop.ttf"));
  const struct {
    const char* name;
    std::string reason;
  } cases[] = {
      {"Pipe.ttf", "File \"" + path("fonts/Pipe.ttf") + "\" is not a regular file."},
      {"Folder.ttf", "File \"" + path("fonts/Folder.ttf") + "\" is not a regular file."},
      {"Loop.ttf", "Cannot open file.\n\nError 40: Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load("workspace", c.name, &workspace),
              "Layout error for command: load-font-file\n\nMissing font file:\n\n" +
                  path(std::string("fonts/") + c.name) + "\n\n" + c.reason);
  }
}

TEST_F(PrintoutPainterFonts, NoSystemFontIsVisible) {
  std::unique_ptr<Painted> run = paint("");
  // A fresh context starts with neither application nor system fonts. Fontconfig may return null
  // for an empty set, so both null and zero count as empty.
  FcFontSet* fonts = FcConfigGetFonts(run->context.font_config.get(), FcSetApplication);
  EXPECT_TRUE(fonts == nullptr || fonts->nfont == 0);
  FcFontSet* system = FcConfigGetFonts(run->context.font_config.get(), FcSetSystem);
  EXPECT_TRUE(system == nullptr || system->nfont == 0);
  ASSERT_TRUE(vel_printout_painter_load_font_file(run->context, "bundled", "VeraBd.ttf"))
      << vel_error_get();
  fonts = FcConfigGetFonts(run->context.font_config.get(), FcSetApplication);
  ASSERT_NE(fonts, nullptr);
  // Loading one bundled file adds exactly one application font.
  EXPECT_EQ(fonts->nfont, 1);
}

class PrintoutPainterOutputs : public vel_test::TempFolderTest {};

std::string pdf_info(const std::string& path) {
  return vel_test::run_tool("/usr/bin/pdfinfo", {path}).out;
}

TEST_F(PrintoutPainterOutputs, PdfFileWithMetadata) {
  std::unique_ptr<VelPrintoutPainterParams> params = params_for(markup(
      FONT + paragraph("One") + "<page-break/>" + paragraph("Two"), "Condition &amp; report"));
  ASSERT_TRUE(vel_printout_painter_create_pdf_file(path("a.pdf"), *params)) << vel_error_get();
  std::string info = pdf_info(path("a.pdf"));
  EXPECT_NE(info.find("Title:           Condition & report\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         Velmoranth 3.2.3\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;
  // Only the finished file is left in the folder.
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"a.pdf"});
}

TEST_F(PrintoutPainterOutputs, OnlyLoadedFontsEndUpInThePdf) {
  // A family that is not loaded falls back to the one that is; no system
  // font is ever embedded.
  std::unique_ptr<VelPrintoutPainterParams> params =
      params_for(markup(FONT + "<define-font id=\"g\" family=\"DejaVu Sans\" size=\"12\"/>" +
                        paragraph("Serif") + paragraph("Sans?", "g")));
  ASSERT_TRUE(vel_printout_painter_create_pdf_file(path("a.pdf"), *params)) << vel_error_get();
  std::string fonts = vel_test::run_tool("/usr/bin/pdffonts", {path("a.pdf")}).out;
  EXPECT_NE(fonts.find("LiberationSerif"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find("DejaVu"), std::string::npos) << fonts;
  std::vector<std::string> lines;
  // Splits the tool's output at each newline. Text after the last newline, if any, is not counted.
  for (size_t p = 0, n; (n = fonts.find('\n', p)) != std::string::npos; p = n + 1) {
    lines.push_back(fonts.substr(p, n - p));
  }
  EXPECT_EQ(lines.size(), 3u) << fonts;  // the heading, the rule and one font
}

TEST_F(PrintoutPainterOutputs, LayoutErrorsKeepOrDropTheDocument) {
  ASSERT_TRUE(vel_test::write_all(path("a.pdf"), "earlier"));
  std::unique_ptr<VelPrintoutPainterParams> params = params_for(markup(block(10), ""));
  EXPECT_FALSE(vel_printout_painter_create_pdf_file(path("a.pdf"), *params));
  EXPECT_STREQ(vel_error_get(), "Layout error: Can not read metadata.\n\nMissing XML node: title");
  // By default a layout error leaves the existing file untouched.
  EXPECT_EQ(vel_test::read_all(path("a.pdf")), "earlier");

  VelPrintoutPainterRunOptions keep;
  keep.keep_document_with_layout_error = true;
  EXPECT_FALSE(vel_printout_painter_create_pdf_file(path("a.pdf"), *params, keep));
  EXPECT_STREQ(vel_error_get(), "Layout error: Can not read metadata.\n\nMissing XML node: title");
  // With keep_document_with_layout_error, the call still returns false and reports the error, but
  // the PDF replaces the old file.
  EXPECT_EQ(vel_test::read_all(path("a.pdf")).rfind("%PDF-", 0), 0u);
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"a.pdf"});

  std::unique_ptr<VelPrintoutPainterParams> no_commands =
      params_for("<markup><metadata><title>T</title></metadata></markup>");
  // Markup with no commands element fails with its own error.
  EXPECT_FALSE(vel_printout_painter_create_pdf_file(path("b.pdf"), *no_commands));
  EXPECT_STREQ(vel_error_get(), "Layout error: Can not read commands.");
}

TEST_F(PrintoutPainterOutputs, StoppedRunWritesNothing) {
  ASSERT_TRUE(vel_test::write_all(path("a.pdf"), "earlier"));
  std::unique_ptr<VelPrintoutPainterParams> params =
      params_for(markup(block(10) + "<page-break/>" + block(10) + "<page-break/>" + block(10)));
  std::vector<uint64_t> pages;
  VelPrintoutPainterRunOptions options;
  // Returning false stops the run. done < 2 continues after page 1 and stops at page 2 of the
  // three pages.
  options.progress = [&](uint64_t done, uint64_t) {
    pages.push_back(done);
    return done < 2;
  };
  EXPECT_FALSE(vel_printout_painter_create_pdf_file(path("a.pdf"), *params, options));
  EXPECT_STREQ(vel_error_get(), "The operation was aborted.");
  EXPECT_EQ(pages, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(vel_test::read_all(path("a.pdf")), "earlier");
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"a.pdf"});
  // The same stopping callback also makes preview creation fail.
  EXPECT_FALSE(vel_printout_painter_create_preview_images(*params, options));
}

TEST_F(PrintoutPainterOutputs, FailedWriteLeavesTheEarlierFile) {
  ASSERT_TRUE(vel_test::write_all(path("a.pdf"), "earlier"));
  std::string big;
  // 200 blocks of 800 points each need a page apiece, enough output to pass the 4096-byte limit
  // set below.
  for (int i = 0; i < 200; ++i) big += block(800);
  std::unique_ptr<VelPrintoutPainterParams> params = params_for(markup(big));
  // The file-size limit applies only inside the child. Codes 2, 3 and 4 tell apart a limit that
  // could not be set, an unexpected success and a wrong error.
  int status = vel_test::run_in_child([&] {
    if (!vel_test::limit_file_size(4096)) return 2;
    if (vel_printout_painter_create_pdf_file(path("a.pdf"), *params)) return 3;
    return std::string(vel_error_get()).rfind("Cannot write file.", 0) == 0 ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(vel_test::read_all(path("a.pdf")), "earlier");
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"a.pdf"});
}

TEST_F(PrintoutPainterOutputs, PreviewPages) {
  std::unique_ptr<VelPrintoutPainterParams> params =
      params_for(markup(block(100) + "<page-break/>" + block(10)));
  params->orientation = VEL_PAPER_ORIENTATION_LANDSCAPE;
  std::unique_ptr<VelPrintoutPreviewImageList> list =
      vel_printout_painter_create_preview_images(*params);
  ASSERT_TRUE(list) << vel_error_get();
  ASSERT_EQ(list->images.count(), 2);
  cairo_surface_t* page = list->images.first()->surface.get();
  // Landscape swaps A4's sides, giving 842 × 595.
  EXPECT_EQ(cairo_image_surface_get_width(page), 842);
  EXPECT_EQ(cairo_image_surface_get_height(page), 595);
  // The low 24 bits of the first pixel are white, so an empty corner is painted white rather than
  // left transparent.
  EXPECT_EQ(reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(page))[0] & 0xFFFFFF,
            0xFFFFFFu);

  std::unique_ptr<VelPrintoutPainterParams> bad = params_for(markup("<bogus/>"));
  // Unlike the PDF path with the keep option, preview creation fails outright on a layout error.
  EXPECT_FALSE(vel_printout_painter_create_preview_images(*bad));
  EXPECT_STREQ(vel_error_get(), "Layout error for command: bogus\n\nUnknown command.");
}

std::string tool() {
  return std::string(VEL_TEST_TOOLS_DIR) + "/velprint-tool";
}

TEST_F(PrintoutPainterOutputs, Tool) {
  std::string xml = write("m.xml", markup(block(100) + "<page-break/>" + block(10)));
  vel_test::ToolRun pdf =
      vel_test::run_tool(tool(), {"paint", xml, path("m.pdf"), "--paper", "A3", "--landscape"});
  EXPECT_EQ(pdf.status, 0) << pdf.out;
  EXPECT_EQ(pdf.out, "");
  // A3 landscape is 1190 × 842 points.
  EXPECT_NE(pdf_info(path("m.pdf")).find("Page size:       1190 x 842 pts"), std::string::npos)
      << pdf_info(path("m.pdf"));

  ASSERT_TRUE(vel_fs_utils_create_folder(path("png")));
  vel_test::ToolRun png = vel_test::run_tool(tool(), {"paint-png", xml, path("png"), "144"});
  EXPECT_EQ(png.status, 0) << png.out;
  EXPECT_EQ(vel_test::list_folder(path("png")),
            (std::vector<std::string>{"page-001.png", "page-002.png"}));
  VelCairoSurfacePtr page(cairo_image_surface_create_from_png(path("png/page-001.png").c_str()));
  // No paper is given here, so A4 is used: at 144 dpi each point is 2 pixels, giving 595 × 2 and
  // 842 × 2.
  EXPECT_EQ(cairo_image_surface_get_width(page.get()), 1190);
  EXPECT_EQ(cairo_image_surface_get_height(page.get()), 1684);

  // A layout error is told, and the document is still written.
  std::string bad = write("bad.xml", markup("<bogus/>" + block(10)));
  vel_test::ToolRun failed = vel_test::run_tool(tool(), {"paint", bad, path("bad.pdf")});
  // The tool exits with status 1 on a layout error, prints the message with a newline, and still
  // writes the PDF.
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "Layout error for command: bogus\n\nUnknown command.\n");
  EXPECT_EQ(vel_test::read_all(path("bad.pdf")).rfind("%PDF-", 0), 0u);

  vel_test::ToolRun paper =
      vel_test::run_tool(tool(), {"paint", xml, path("x.pdf"), "--paper", "B9"});
  EXPECT_EQ(paper.status, 1);
  EXPECT_EQ(paper.out, "Unknown paper: B9\n");
  vel_test::ToolRun usage = vel_test::run_tool(tool(), {"paint", xml});
  // Missing the output argument gives status 1 and output starting with a usage text.
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.out.rfind("Usage:", 0), 0u);
}

}  // namespace
