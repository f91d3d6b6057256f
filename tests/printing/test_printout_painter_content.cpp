// What the painter's content commands draw where: paragraphs across pages and
// beside floats, multi-column lists, tables with page segments and checkboxes,
// images, trimmed boxes and view images, read from the drawing log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/paper.h"
#include "core/zip_access.h"
#include "printing/printout_painter.h"
#include "printing/printout_painter_private.h"
#include "printing/printout_view_renderer.h"
#include "tests/test_support.h"
#include "tests/toolkit/view_image_scene.h"
#include "toolkit/resources.h"

namespace {

using Kind = VelPrintoutPainterLogKind;
using Entry = VelPrintoutPainterLogEntry;

// Builds small markup documents from command strings, paints them in preview mode with a drawing
// log attached, and checks where each text line, rule, image and view image landed. paint prepends
// the shared font commands, parses the document into params it owns, initialises a context that
// records into the log, and renders. The returned Painted keeps params, log and context together
// and filters log entries by kind, page or text. Expected positions are sums of margins, paddings,
// line widths and sizes measured from earlier runs, so a change in any spacing rule shows up as an
// exact coordinate mismatch.
constexpr double kA4Width = 595;
constexpr double kA4Height = 842;
// Horizontal space between the columns of a multi-column list: the list test places column k at
// the left margin plus k times the sum of the item width and this gap.
constexpr double kGap = 14.173228346456694;

// Prepended to every document by paint. "body" is the font of the paragraph, list and text-field
// helpers, and "huge", at size 500, yields a single line taller than a page area.
const char* const kFonts =
    "<load-font-file source=\"bundled\" file-name=\"LiberationSerif-Regular.ttf\"/>"
    "<define-font id=\"body\" family=\"Liberation Serif\" size=\"10\"/>"
    "<define-font id=\"huge\" family=\"Liberation Serif\" size=\"500\"/>";

// Wraps four margins in an on-every-page block. std::to_string writes each value with six
// decimals, so 50 becomes "50.000000".
std::string margins(double top, double left, double right, double bottom) {
  return "<on-every-page><page-margins top=\"" + std::to_string(top) + "\" left=\"" +
         std::to_string(left) + "\" right=\"" + std::to_string(right) + "\" bottom=\"" +
         std::to_string(bottom) + "\"/></on-every-page>";
}

// Appends words after the tag, cycling through the fixed list of ten, until the length reaches at
// least bytes, so the result may overrun by up to one word. A space goes before a word only once
// the string is non-empty. Example: prose(10, "Start") first gives "Start The" (9 characters),
// which is still short, then "Start The condition" (19), and stops.
std::string prose(size_t bytes, const char* tag = "") {
  static const char* words[] = {"The", "condition",  "of",   "each", "surface",
                                "is",  "documented", "with", "care", "today"};
  std::string s = tag;
  for (size_t i = 0; s.size() < bytes; ++i) {
    if (!s.empty()) s += ' ';
    s += words[i % 10];
  }
  return s;
}

// Attributes and text are spliced in unescaped, so attributes must be complete attribute text and
// the text must hold no markup characters.
std::string paragraph(const std::string& text, const char* attributes = "") {
  return std::string("<paragraph font=\"body\" ") + attributes + ">" + text + "</paragraph>";
}

// paint allocates this on the heap through unique_ptr so that the addresses handed to the context,
// those of the log and params, stay fixed while the tests read the results.
struct Painted {
  std::unique_ptr<VelPrintoutPainterParams> params;
  VelPrintoutPainterDrawingLog log;
  PrintoutPainterContext context;

  // An empty string means that no error was recorded.
  std::string error() const { return context.first_error.value_or(""); }
  // Page 0 selects every page; real pages are counted from 1. Entries keep their log order.
  std::vector<Entry> entries(Kind kind, int page = 0) const {
    std::vector<Entry> out;
    for (const Entry& e : log.entries) {
      if (e.kind == kind && (page == 0 || e.page == page)) out.push_back(e);
    }
    return out;
  }
  std::vector<Entry> lines(int page = 0) const { return entries(Kind::text_line, page); }
  // Matches substrings over all pages, so a short needle such as "x" returns every line containing
  // it, in the order they were drawn.
  std::vector<Entry> lines_with(const std::string& text) const {
    std::vector<Entry> out;
    for (const Entry& e : lines()) {
      if (e.text_utf8.find(text) != std::string::npos) out.push_back(e);
    }
    return out;
  }
};

// Takes ownership of result when one is given, so callers pass a freshly allocated object and must
// not delete it; otherwise a new empty result is used. Parse or initialisation failures are
// recorded as test failures, and the run is still returned.
std::unique_ptr<Painted> paint(const std::string& commands,
                               VelPrintoutTransformerResult* result = nullptr) {
  // Symbols and pictures of source "resources".
  EXPECT_TRUE(vel_resources_open());
  auto run = std::make_unique<Painted>();
  run->params = std::make_unique<VelPrintoutPainterParams>();
  run->params->paper_index = vel_printout_paper_get_default();
  // params->result now owns the object, whichever branch supplied it.
  run->params->result.reset(result != nullptr ? result : new VelPrintoutTransformerResult());
  const std::string xml =
      "<?xml version=\"1.0\"?><markup><metadata><title>T</title></metadata>"
      "<commands>" +
      std::string(kFonts) + commands + "</commands></markup>";
  // xmlReadMemory returns null on malformed XML, and the expectation that follows reports it.
  run->params->result->markup_document.reset(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "markup.xml", nullptr, 0));
  EXPECT_TRUE(run->params->result->markup_document);
  VelPrintoutPainterRunOptions options;
  // The context keeps this pointer and writes entries to it during rendering.
  options.log = &run->log;
  EXPECT_TRUE(printout_painter_context_init(run->context, *run->params,
                                            PrintoutPainterOutput::preview, options));
  printout_painter_render(run->context);
  return run;
}

// The lines of one text, in order, as drawn; their texts joined.
std::string joined(const std::vector<Entry>& lines) {
  // No separator is added, so the result equals the source text only if the drawn line texts keep
  // the spaces between words.
  std::string s;
  for (const Entry& e : lines) s += e.text_utf8;
  return s;
}

TEST(PainterParagraphs, LongerThanAPageContinuesWithTheSameEdgeAndWidth) {
  const std::string text = prose(9000, "Start");
  for (const char* alignment : {"flush left", "justified"}) {
    SCOPED_TRACE(alignment);
    const std::string attributes = std::string("type-alignment=\"") + alignment + "\"";
    // Margins are 50 top, 60 left, 70 right and 80 bottom. Lines must start at x 60, end by 595 -
    // 70 = 525 and end at or above 842 - 80 = 762, stacking with no gap.
    std::unique_ptr<Painted> run =
        paint(margins(50, 60, 70, 80) + paragraph(text, attributes.c_str()) + paragraph("After"));
    EXPECT_EQ(run->error(), "");
    ASSERT_GE(run->context.page_count, 2);
    std::vector<Entry> lines = run->lines();
    ASSERT_GT(lines.size(), 10u);
    // "After" is painted last, so popping it leaves exactly the lines of the long paragraph.
    const Entry after = lines.back();
    lines.pop_back();
    EXPECT_EQ(joined(lines), text);
    const double right = kA4Width - 70;
    for (size_t i = 0; i < lines.size(); ++i) {
      const Entry& l = lines[i];
      EXPECT_DOUBLE_EQ(l.x, 60) << i;
      EXPECT_LE(l.x + l.width, right + 0.01) << i;
      // The last line of a justified paragraph is left out, as it is not expected to reach the
      // right edge.
      if (i + 1 < lines.size() && std::string(alignment) == "justified") {
        EXPECT_NEAR(l.x + l.width, right, 0.01) << i;
      }
      // Each page's first line starts at the top margin; every other line sits exactly on the
      // previous line's bottom.
      if (i == 0 || lines[i - 1].page != l.page) {
        EXPECT_DOUBLE_EQ(l.y, 50) << i;
      } else {
        EXPECT_DOUBLE_EQ(l.y, lines[i - 1].y + lines[i - 1].height) << i;
      }
      EXPECT_LE(l.y + l.height, kA4Height - 80 + 1e-9) << i;
      // A page ends only when the next line would not fit.
      if (i + 1 < lines.size() && lines[i + 1].page != l.page) {
        // A following line of equal height would end at y + 2 × height, which is past the 762
        // limit.
        EXPECT_GT(l.y + 2 * l.height, kA4Height - 80) << i;
      }
    }
    // What follows starts right below the last line.
    EXPECT_EQ(after.page, lines.back().page);
    EXPECT_DOUBLE_EQ(after.y, lines.back().y + lines.back().height);
  }
}

TEST(PainterParagraphs, LineTallerThanAnEmptyPageIsDrawnAndPaintingGoesOn) {
  // A top margin of 400 and no other margins leave an area 442 high on A4. Each size-500 line is
  // taller than that, yet it is drawn at the top of the area without an error.
  std::unique_ptr<Painted> run =
      paint(margins(400, 0, 0, 0) + "<paragraph font=\"huge\">H</paragraph>" + paragraph("next") +
            "<paragraph font=\"huge\">A</paragraph>");
  EXPECT_EQ(run->error(), "");
  const std::vector<Entry> lines = run->lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].page, 1);
  EXPECT_EQ(lines[0].y, 400);
  EXPECT_GT(lines[0].height, kA4Height - 400);
  // The small line that follows goes to page 2, so nothing is drawn below the overflowing line on
  // page 1.
  EXPECT_EQ(lines[1].page, 2);
  EXPECT_EQ(lines[1].y, 400);
  // Below content, a line that does not fit goes to the next page.
  EXPECT_EQ(lines[2].page, 3);
  EXPECT_EQ(lines[2].y, 400);
}

TEST(PainterParagraphs, BesideAFloatThenFullWidthBelowIt) {
  const std::string image =
      "<load-image-file id=\"pic\" source=\"resources\" file-name=\"logo.svg\" "
      "type=\"image/svg+xml\"/>";
  // Margins are 30, 40, 40 and 30. The image floats at the left edge, 100 by 80, so text beside it
  // starts at 40 + 100 + float margin 10 = 150 and has 595 - 80 - 110 = 405 of width.
  std::unique_ptr<Painted> run =
      paint(margins(30, 40, 40, 30) + image +
            "<image image=\"pic\" width=\"100\" height=\"80\" alignment=\"float left\" "
            "float-margin=\"10\"/>" +
            paragraph("Short first.") + paragraph(prose(3000, "Second")) + paragraph("Third"));
  EXPECT_EQ(run->error(), "");
  const std::vector<Entry> images = run->entries(Kind::image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].x, 40);
  EXPECT_EQ(images[0].y, 30);
  EXPECT_EQ(images[0].width, 100);
  EXPECT_EQ(images[0].height, 80);
  // Image top 30 plus its height 80.
  const double float_bottom = 110;

  const std::vector<Entry> lines = run->lines();
  ASSERT_GT(lines.size(), 8u);
  // The short paragraph fits beside the float; the next one goes on below it.
  EXPECT_EQ(lines[0].text_utf8, "Short first.");
  EXPECT_EQ(lines[0].x, 150);
  EXPECT_EQ(lines[0].y, 30);
  EXPECT_EQ(lines[1].text_utf8.rfind("Second", 0), 0u);
  EXPECT_EQ(lines[1].y, lines[0].y + lines[0].height);
  size_t beside = 0;
  double top_after = 0;
  // Starts after "Short first." and stops before "Third", so only the long paragraph's lines are
  // checked.
  for (size_t i = 1; i < lines.size() - 1; ++i) {
    const Entry& l = lines[i];
    // A line counts as beside the float when it starts above the float's bottom; it may still
    // reach below it.
    if (l.y < float_bottom) {
      ++beside;
      EXPECT_EQ(l.x, 150) << i;
      EXPECT_LE(l.width, kA4Width - 80 - 110 + 0.01) << i;
      top_after = l.y + l.height;
    } else {
      EXPECT_EQ(l.x, 40) << i;
      // The first full-width line follows straight on from the last narrow one, with no gap.
      if (lines[i - 1].x == 150) {
        EXPECT_EQ(l.y, top_after) << i;
      }
    }
  }
  EXPECT_GE(beside, 4u);
  // Narrow lines continue until one ends at or past the float's bottom, so no full-width line
  // starts beside the image.
  EXPECT_GE(top_after, float_bottom);
  // Nothing is lost at the change of width.
  EXPECT_EQ(joined(std::vector<Entry>(lines.begin() + 1, lines.end() - 1)), prose(3000, "Second"));
}

// The logical size of one list item, measured by painting it alone.
Entry measure_item(const std::string& text) {
  // Paints the item with no margins set. Exactly one line is expected, and at(0) throws if none
  // was drawn.
  std::unique_ptr<Painted> run = paint("<multi-column-list font=\"body\"><list-item>" + text +
                                       "</list-item></multi-column-list>");
  EXPECT_EQ(run->lines().size(), 1u);
  return run->lines().at(0);
}

TEST(PainterLists, SmallestRowCountWhoseColumnsFitAndTheRestOnTheNextPage) {
  const Entry item = measure_item("item00");
  std::string items;
  // Thirty items, item00 to item29; the two-digit names keep all texts the same length.
  for (int i = 0; i < 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "item%02d", i);
    items += std::string("<list-item>") + name + "</list-item>";
  }
  // Room for 8 columns across, not 9.
  const double width = 8 * item.width + 7 * kGap + item.width / 2;
  struct Case {
    const char* name;
    double lines_of_room;
    std::vector<std::pair<int, int>> columns_and_rows;  // per page
  } cases[] = {
      {"room for 10 lines", 10.5, {{8, 4}}},
      {"room for 2 lines", 2.5, {{8, 2}, {7, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The area is lines_of_room rows of item height. With 10.5, ten full rows fit, and 30 items in
    // 8 columns need 4 rows, so everything fits on one page. With 2.5 only 2 rows fit: page 1
    // holds 8 × 2 = 16 items and the other 14 go in 7 columns of 2 on page 2.
    const double bottom = kA4Height - 400 - c.lines_of_room * item.height;
    std::unique_ptr<Painted> run =
        paint(margins(400, 30, kA4Width - 30 - width, bottom) +
              "<multi-column-list font=\"body\">" + items + "</multi-column-list>");
    EXPECT_EQ(run->error(), "");
    ASSERT_EQ(run->context.page_count, static_cast<int>(c.columns_and_rows.size()));
    int index = 0;
    for (size_t page = 1; page <= c.columns_and_rows.size(); ++page) {
      const auto [columns, rows] = c.columns_and_rows[page - 1];
      const std::vector<Entry> lines = run->lines(static_cast<int>(page));
      std::set<double> xs;
      std::set<double> ys;
      for (const Entry& l : lines) {
        char name[16];
        std::snprintf(name, sizeof name, "item%02d", index);
        // Filled column by column, top to bottom.
        EXPECT_EQ(l.text_utf8, name);
        // Index within the page: the items before page 2 number page 1's columns times rows (8 × 2
        // = 16), so item16 is in column 0, row 0 there. The column k and row r are that index
        // divided by rows and that index modulo rows.
        const int k = (index - (page == 1 ? 0 : c.columns_and_rows[0].first * rows)) / rows;
        const int r = (index - (page == 1 ? 0 : c.columns_and_rows[0].first * rows)) % rows;
        EXPECT_NEAR(l.x, 30 + k * (item.width + kGap), 1e-9) << name;
        EXPECT_NEAR(l.y, 400 + r * item.height, 1e-9) << name;
        xs.insert(l.x);
        ys.insert(l.y);
        ++index;
      }
      // Distinct positions count the columns and rows actually used on the page.
      EXPECT_EQ(xs.size(), static_cast<size_t>(columns));
      EXPECT_EQ(ys.size(), static_cast<size_t>(rows));
    }
    EXPECT_EQ(index, 30);
  }
}

// Padding attributes are spliced in raw, after the element name.
std::string cell(const std::string& content, const char* paddings = "") {
  return std::string("<cell ") + paddings + ">" + content + "</cell>";
}

std::string text_field(const std::string& text) {
  return "<text-field font=\"body\">" + text + "</text-field>";
}

TEST(PainterTables, ContentRunningOverThePageContinuesInItsColumn) {
  const std::string long_text = prose(5000, "Long");
  const std::string table =
      "<table line-width=\"2\" min-row-header-column-width=\"100\">"
      "<row>" +
      cell(text_field("Name")) +
      cell(text_field(long_text), "top-padding=\"3\" left-padding=\"4\" bottom-padding=\"5\"") +
      "</row><row>" + cell(text_field("Second")) + cell(text_field("Short")) + "</row></table>";
  std::unique_ptr<Painted> run =
      paint(margins(40, 50, 50, 40) + paragraph(prose(4000, "Before")) + table);
  EXPECT_EQ(run->error(), "");
  ASSERT_EQ(run->context.page_count, 2);
  const double x = 50;
  const double w = kA4Width - 100;
  const double content_x = x + 100 + 2 * 2 + 4;

  // The header is drawn once, on the row's first page.
  const std::vector<Entry> names = run->lines_with("Name");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].page, 1);
  // The header cell has no padding, so its text starts just inside the 2-wide outer line.
  EXPECT_EQ(names[0].x, x + 2);
  // The row top is the header text's top minus the line width of 2.
  const double row_top = names[0].y - 2;

  std::vector<Entry> content;
  for (const Entry& l : run->lines()) {
    // Lines of the padded content cell are picked out by their x.
    if (l.x == content_x && l.text_utf8 != "Short") content.push_back(l);
  }
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(joined(content), long_text);
  EXPECT_EQ(content.front().page, 1);
  // The text sits below the top line (2) and the top padding (3).
  EXPECT_EQ(content.front().y, row_top + 2 + 3);
  EXPECT_EQ(content.back().page, 2);
  const Entry* first_on_2 = nullptr;
  for (const Entry& l : content) {
    if (l.page == 2 && first_on_2 == nullptr) first_on_2 = &l;
  }
  ASSERT_NE(first_on_2, nullptr);
  // On page 2 the continuation starts at the top margin 40; neither the top line nor the top
  // padding is repeated.
  EXPECT_EQ(first_on_2->y, 40);

  // Page 1: the row's top line, then the segment's three vertical lines down
  // to the text's bottom. Page 2: no top line, the continued segment.
  const std::vector<Entry> rules1 = run->entries(Kind::rule, 1);
  ASSERT_EQ(rules1.size(), 4u);
  // Rules are logged as zero-height horizontals or zero-width verticals running along the centre
  // of the 2-wide line, hence the offset of 1.
  EXPECT_EQ(rules1[0].y, row_top + 1);
  EXPECT_EQ(rules1[0].height, 0);
  EXPECT_EQ(rules1[0].width, w);
  // These are the centres of the left line (x + 1), the separator after the outer line and the
  // header column (x + 1 + 100 + 2), and the right line (x + w - 1).
  const std::vector<double> xs = {x + 1, x + 1 + 100 + 2, x + w - 1};
  double text_bottom1 = 0;
  for (const Entry& l : content) {
    if (l.page == 1) text_bottom1 = l.y + l.height;
  }
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(rules1[i].x, xs[i - 1]);
    EXPECT_EQ(rules1[i].width, 0);
    EXPECT_EQ(rules1[i].y, row_top);
    // On page 1 the verticals stop at the bottom of the last text line there, not at the bottom
    // margin.
    EXPECT_EQ(rules1[i].y + rules1[i].height, text_bottom1);
  }
  const std::vector<Entry> rules2 = run->entries(Kind::rule, 2);
  ASSERT_FALSE(rules2.empty());
  EXPECT_EQ(rules2[0].height, 0);  // the second row's top line
  const double row2_top = rules2[0].y - 1;
  // The second row starts after the continued text plus the bottom padding of 5.
  EXPECT_EQ(row2_top, content.back().y + content.back().height + 5);
  // The second row, then the segment's lines from the page's top and the
  // closing line.
  ASSERT_EQ(rules2.size(), 5u);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(rules2[i].x, xs[i - 1]);
    EXPECT_EQ(rules2[i].y, 40);
  }
  EXPECT_EQ(rules2[4].height, 0);
  // The closing line lies 1 below the end of the continued verticals, again centred in the 2-wide
  // line.
  EXPECT_EQ(rules2[4].y - 1, rules2[1].y + rules2[1].height);
}

TEST(PainterTables, HeaderColumnWidthAndRowsEndingBelowTheTallerCell) {
  // A header wider than the maximum wraps, by words, or inside a word that
  // would leave it wider than 0.4 of the area; the row ends below it.
  for (const std::string& header_text :
       {std::string("A header that wraps over several lines"), "Long" + std::string(60, 'o')}) {
    SCOPED_TRACE(header_text);
    const std::string table =
        "<table line-width=\"1\" max-row-header-column-width=\"80\">"
        "<row>" +
        cell(text_field(header_text),
             "top-padding=\"2\" bottom-padding=\"3\" left-padding=\"4\" right-padding=\"5\"") +
        cell(text_field("x")) + "</row><row>" + cell(text_field("B")) + cell(text_field("y")) +
        "</row></table>";
    // With margins of 20 and a line width of 1, the header text starts at x 20 + 1 + left padding
    // 4 = 25 and at y 20 + 1 + top padding 2 = 23.
    std::unique_ptr<Painted> run = paint(margins(20, 20, 20, 20) + table);
    EXPECT_EQ(run->error(), "");
    std::vector<Entry> header_lines;
    for (const Entry& l : run->lines()) {
      // Header lines are picked out by that x.
      if (l.x == 20 + 1 + 4) header_lines.push_back(l);
    }
    ASSERT_GE(header_lines.size(), 2u);
    EXPECT_EQ(header_lines[0].y, 20 + 1 + 2);
    double widest = 0;
    for (const Entry& l : header_lines) widest = std::max(widest, l.width);
    // The wrapped lines fit within the maximum of 80 minus the paddings 4 and 5, that is 71.
    EXPECT_LE(widest, 80 - 4 - 5);
    // The content column starts after the widest header line and its paddings.
    const Entry x = run->lines_with("x").at(0);
    EXPECT_DOUBLE_EQ(x.x, 20 + widest + 4 + 5 + 2 * 1);
    // The "x" cell has no padding, so its text sits directly under the 1-wide top line.
    EXPECT_EQ(x.y, 20 + 1);
    // Bottom of the header cell: its last line plus the bottom padding of 3.
    const double header_bottom = header_lines.back().y + header_lines.back().height + 3;
    // The second row's top line lies below the header cell, not below "x".
    const std::vector<Entry> rules = run->entries(Kind::rule);
    ASSERT_GE(rules.size(), 2u);
    // Rules run along line centres: the first lies at margin 20 plus half of the 1-wide line.
    EXPECT_EQ(rules[0].y, 20.5);
    EXPECT_DOUBLE_EQ(rules[1].y, header_bottom + 0.5);
    // The second row's text begins below the full width of that line.
    EXPECT_DOUBLE_EQ(run->lines_with("B").at(0).y, header_bottom + 1);
  }
}

TEST(PainterTables, CheckboxesShareALineUntilALabelWraps) {
  const std::string images =
      "<load-image-file id=\"box\" source=\"resources\" file-name=\"checkbox_off.svg\" "
      "type=\"image/svg+xml\"/>";
  auto checkbox = [](const std::string& label) {
    return "<checkbox symbol-image=\"box\">" + label + "</checkbox>";
  };
  const std::string wrapping = prose(400, "Wrapping");
  const std::string table =
      "<table><row>" + cell("") +
      cell("<checkbox-group font=\"body\" symbol-width=\"8\" symbol-height=\"6\">" +
           checkbox("Alpha") + checkbox("Beta") + checkbox("Gamma") + checkbox(wrapping) +
           checkbox("Delta") + checkbox("Epsilon") + "</checkbox-group>") +
      "</row></table>";
  // Symbols are 8 by 6. s, 12, is the space each symbol takes before its label and also the gap
  // after a label on a shared line.
  std::unique_ptr<Painted> run = paint(margins(20, 20, 20, 20) + images + table);
  EXPECT_EQ(run->error(), "");
  const std::vector<Entry> lines = run->lines();
  const std::vector<Entry> symbols = run->entries(Kind::image);
  ASSERT_EQ(symbols.size(), 6u);
  const double s = 12;  // 1.5 x the symbol width
  const Entry alpha = run->lines_with("Alpha").at(0);
  const Entry beta = run->lines_with("Beta").at(0);
  const Entry gamma = run->lines_with("Gamma").at(0);
  // The first symbol's x, one s before Alpha's text.
  const double x = alpha.x - s;
  // Short labels on one line, each after its symbol.
  EXPECT_EQ(beta.y, alpha.y);
  EXPECT_EQ(gamma.y, alpha.y);
  // Example: the symbol is at x, Alpha's text starts at x + 12, and Beta's symbol is at x + 12 +
  // Alpha's width + 12.
  EXPECT_DOUBLE_EQ(symbols[1].x, x + alpha.width + 2 * s);
  EXPECT_DOUBLE_EQ(beta.x, symbols[1].x + s);
  EXPECT_DOUBLE_EQ(symbols[2].x, beta.x + beta.width + s);
  for (size_t i = 0; i < 3; ++i) {
    // Each symbol is centred vertically on its line: its top is the line top plus (line height -
    // 6) / 2.
    EXPECT_DOUBLE_EQ(symbols[i].y, alpha.y + (alpha.height - 6) / 2) << i;
    EXPECT_EQ(symbols[i].width, 8);
  }
  // The long label starts a line of its own and wraps, indented; the next
  // checkbox starts a new line after it, the one after that shares it.
  const std::vector<Entry> long_lines = run->lines_with("Wrapping");
  // The tag word appears only in the first line of the wrapping label, so one match is expected.
  ASSERT_EQ(long_lines.size(), 1u);
  EXPECT_EQ(long_lines[0].x, x + s);
  EXPECT_DOUBLE_EQ(long_lines[0].y, alpha.y + alpha.height);
  // The wrapping label's symbol goes back to the line start x.
  EXPECT_EQ(symbols[3].x, x);
  const Entry delta = run->lines_with("Delta").at(0);
  const Entry epsilon = run->lines_with("Epsilon").at(0);
  EXPECT_EQ(delta.x, x + s);
  // Delta lies below the bottom of the first wrapped line, so the long label took more than one
  // line.
  EXPECT_GT(delta.y, long_lines[0].y + long_lines[0].height);
  EXPECT_EQ(epsilon.y, delta.y);
  // Delta's symbol, fifth in log order, also goes back to x.
  EXPECT_EQ(symbols[4].x, x);
}

TEST(PainterImages, SizeFromWhatIsGiven) {
  vel_test::TempFolder folder;
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"200\">"
      "<rect width=\"400\" height=\"200\" fill=\"#336699\"/></svg>";
  const std::string zip_path = folder.file("layout.zip");
  // A layout archive holding one 400 by 200 SVG, read through source "layout".
  ASSERT_TRUE(vel_test::write_all(zip_path, vel_test::make_zip({{"pic.svg", svg}})));
  // A single given size keeps the 2:1 ratio: width 100 gives height 50, and height 100 gives width
  // 200. When both are given they are used as they are; with neither, the size is 400 by 200.
  struct Case {
    const char* attributes;
    double width;
    double height;
  } cases[] = {
      {"", 400, 200},
      {"width=\"100\"", 100, 50},
      {"height=\"100\"", 200, 100},
      {"width=\"30\" height=\"70\"", 30, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    // Passed to paint, which hands ownership to params->result.
    auto* result = new VelPrintoutTransformerResult();
    result->layout_archive.reset(vel_zip_open_archive_for_reading(zip_path));
    ASSERT_TRUE(result->layout_archive);
    std::unique_ptr<Painted> run =
        paint(std::string("<load-image-file id=\"pic\" source=\"layout\" file-name=\"pic.svg\" "
                          "type=\"image/svg+xml\"/><image image=\"pic\" alignment=\"centered\" ") +
                  c.attributes + "/>",
              result);
    EXPECT_EQ(run->error(), "");
    const std::vector<Entry> images = run->entries(Kind::image);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_DOUBLE_EQ(images[0].width, c.width);
    EXPECT_DOUBLE_EQ(images[0].height, c.height);
    // Centred in the page width with no margins set: width 100 gives x 247.5.
    EXPECT_DOUBLE_EQ(images[0].x, (kA4Width - c.width) / 2);
  }
}

TEST(PainterBoxes, TrimmedBoxesArePlacedByTheirDrawnExtents) {
  const double left = 40;
  const double width = kA4Width - 80;
  // The text's drawn width comes from a run that paints it as a single list item in the body font.
  const Entry text = measure_item("Short text");
  struct Case {
    const char* trim;
    const char* alignment;
    const char* type_alignment;
    double x;  // of the text
  } cases[] = {
      {"none", "align right", "flush left", left},
      {"both", "centered", "flush left", left + (width - text.width) / 2},
      {"both", "align right", "centered", left + width - text.width},
      {"left", "align left", "flush right", left},
      {"right", "align right", "flush left", left + width - text.width},
  };
  // With trim none the box keeps the full 515 width, so its alignment does not move a flush-left
  // line. A trimmed box shrinks to the drawn text and its alignment then places the text; for
  // example, centered gives 40 + (515 - text width) / 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.trim) + ", " + c.alignment);
    std::unique_ptr<Painted> run =
        paint(margins(30, left, 40, 30) + paragraph("Above") + "<box horizontal-trim=\"" + c.trim +
              "\" alignment=\"" + c.alignment + "\" bottom-margin=\"7\">" +
              paragraph("Short text",
                        (std::string("type-alignment=\"") + c.type_alignment + "\"").c_str()) +
              "</box>" + paragraph("Below"));
    EXPECT_EQ(run->error(), "");
    const std::vector<Entry> lines = run->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NEAR(lines[1].x, c.x, 0.5);
    EXPECT_DOUBLE_EQ(lines[1].y, lines[0].y + lines[0].height);
    // The box adds nothing above its text and its bottom margin of 7 below.
    EXPECT_DOUBLE_EQ(lines[2].y, lines[1].y + lines[1].height + 7);
  }
}

TEST(PainterViewImages, NumbersAndTheRoomTheyNeed) {
  auto result_with_one_view = [] {
    auto* result = new VelPrintoutTransformerResult();
    result->view_renderer.reset(
        vel_printout_view_renderer_new(nullptr, nullptr, nullptr, {}).release());
    // The single config added here is the only view image, so only ID 0 exists.
    vel_printout_view_renderer_add_config(
        *result->view_renderer, vel_printout_view_renderer_config_new(nullptr, nullptr, false));
    return result;
  };
  struct Case {
    const char* commands;
    const char* error;
  } cases[] = {
      {"<view-image view-image=\"x1\"/>", "Invalid view image ID: x1"},
      {"<view-image view-image=\"-1\"/>", "Invalid view image ID: -1"},
      {"<view-image view-image=\"1\"/>", "No view image with ID: 1"},
      {"<view-image view-image=\"99999999999999999999\"/>",
       "No view image with ID: 99999999999999999999"},
  };
  // IDs that are not non-negative numbers are rejected as invalid. Well-formed numbers with no
  // config, even ones past any integer range, are reported as missing, with their digits as given.
  for (const Case& c : cases) {
    std::unique_ptr<Painted> run = paint(c.commands, result_with_one_view());
    EXPECT_NE(run->error().find(c.error), std::string::npos) << run->error();
    EXPECT_NE(run->error().find("Layout error for command: view-image"), std::string::npos);
  }
  // Less than an inch on an empty page.
  std::unique_ptr<Painted> tight =
      paint(margins(400, 0, 0, kA4Height - 471) + "<view-image view-image=\"0\"/>",
            result_with_one_view());
  // A top margin of 400 and a bottom margin of 842 - 471 leave 71 points, under the 72 of an inch,
  // on a page with nothing above. An error is reported and no page is added.
  EXPECT_NE(tight->error().find("Not enough room for view image with ID: 0"), std::string::npos)
      << tight->error();
  EXPECT_EQ(tight->context.page_count, 1);
  // Below content the page is broken first.
  std::unique_ptr<Painted> broken =
      paint(paragraph("Text") + "<vertical-margin size=\"800\"/><view-image view-image=\"0\"/>",
            result_with_one_view());
  // After text and an 800 margin, the view image moves to page 2 instead of failing.
  EXPECT_EQ(broken->context.page_count, 2);
  EXPECT_EQ(broken->error().find("Not enough room"), std::string::npos) << broken->error();
}

TEST(PainterViewImages, DrawnInTheAreaWhichShrinksByTheDrawnHeight) {
  vel_test::ViewImageScene scene(400, 200);
  auto view_result = [&scene] {
    auto* result = new VelPrintoutTransformerResult();
    result->view_renderer.reset(
        vel_printout_view_renderer_new(scene.file.get(), scene.type, scene.report, {}).release());
    vel_printout_view_renderer_add_config(
        *result->view_renderer,
        vel_printout_view_renderer_config_new(scene.appearance, nullptr, false));
    return result;
  };
  struct Case {
    const char* name;
    std::string before;
    int page;  // of the view image
  } cases[] = {
      {"below a paragraph", paragraph("Above"), 1},
      {"less than an inch left", paragraph("Above") + "<vertical-margin size=\"720\"/>", 2},
  };
  // In the second case the 720 margin leaves less than an inch, so the image opens page 2 at the
  // top margin of 30.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Painted> run = paint(
        margins(30, 40, 40, 30) + c.before + "<view-image view-image=\"0\"/>" + paragraph("Below"),
        view_result());
    EXPECT_EQ(run->error(), "");
    const std::vector<Entry> views = run->entries(Kind::view_image);
    ASSERT_EQ(views.size(), 1u);
    const Entry& view = views[0];
    // The logged text of a view image is its ID.
    EXPECT_EQ(view.text_utf8, "0");
    EXPECT_EQ(view.page, c.page);
    EXPECT_EQ(view.x, 40);
    const Entry above = run->lines_with("Above").at(0);
    EXPECT_DOUBLE_EQ(view.y, c.page == 1 ? above.y + above.height : 30);
    EXPECT_GT(view.width, 0);
    // The width stays within the area, 595 - 80.
    EXPECT_LE(view.width, kA4Width - 80 + 1e-9);
    EXPECT_GT(view.height, 0);
    const Entry below = run->lines_with("Below").at(0);
    EXPECT_EQ(below.page, c.page);
    // The following paragraph starts at the image's bottom, so the area shrank by exactly the
    // drawn height.
    EXPECT_DOUBLE_EQ(below.y, view.y + view.height);
  }
}

TEST(PainterContent, IgnoredPageBreaksLetContentRunPastTheBottom) {
  // Every-page content and blocks measured on a scratch sheet cannot break
  // the page; what does not fit runs on instead of waiting for a new page.
  const std::string long_text = prose(12000, "Every");
  std::string items;
  // 1500 entries are far more than one page of list can hold.
  for (int i = 0; i < 1500; ++i) items += "<list-item>entry " + std::to_string(i) + "</list-item>";
  const std::string list = "<multi-column-list font=\"body\">" + items + "</multi-column-list>";
  const std::string table = "<table line-width=\"1\"><row>" + cell(text_field("H")) +
                            cell(text_field(long_text)) + "</row></table>";
  struct Case {
    const char* name;
    std::string commands;
    std::string drawn;  // all of it, on the first page
  } cases[] = {
      {"paragraph on every page",
       "<on-every-page>" + paragraph(long_text) + "</on-every-page>" + paragraph("Body"),
       long_text + "Body"},
      {"list on every page", "<on-every-page>" + list + "</on-every-page>", "entry 1499"},
      {"table on every page", "<on-every-page>" + table + "</on-every-page>", "H" + long_text},
      {"paragraph in a box", "<box>" + paragraph(long_text) + "</box>", long_text},
      {"table in a keep-with-next block",
       "<keep-with-next trim-top-margin=\"false\">" + table + "</keep-with-next>", "H" + long_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Painted> run = paint(c.commands);
    EXPECT_EQ(run->error(), "");
    // There is still only one page, although the content needs more.
    EXPECT_EQ(run->context.page_count, 1);
    EXPECT_NE(joined(run->lines()).find(c.drawn), std::string::npos);
    // Past the bottom of the page.
    EXPECT_GT(run->lines().back().y, kA4Height);
  }
}

}  // namespace
