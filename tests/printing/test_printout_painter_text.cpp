// The painter's line breaker on its own: chunked layouts break lines as one
// layout would, long texts are drawn whole, and the rules of boxes, floats
// and lines taller than what is left.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "printing/printout_painter_text.h"

namespace {

// One line as the draw callback reports it: the sheet number, the line's left and top, its
// baseline, and the line's own bytes.
struct Drawn {
  int page = 0;
  double left = 0;
  double top = 0;
  double baseline = 0;
  std::string text;
};

class LineBreakerTest : public ::testing::Test {
 protected:
  // All tests use a fresh Pango context with one fixed font at an absolute size of 10 units. The
  // global chunk size is saved here and restored in TearDown, because tests overwrite it and other
  // tests must see the default.
  void SetUp() override {
    font_map_ = VelGObjectPtr<PangoFontMap>::adopt(pango_cairo_font_map_new());
    pango_ = VelGObjectPtr<PangoContext>::adopt(pango_font_map_create_context(font_map_.get()));
    font_.reset(pango_font_description_from_string("DejaVu Sans"));
    pango_font_description_set_absolute_size(font_.get(), 10 * PANGO_SCALE);
    saved_chunk_ = vel_painter_paragraph_chunk_bytes;
  }
  void TearDown() override { vel_painter_paragraph_chunk_bytes = saved_chunk_; }

  // Draws the whole text into pages of boxes of the given size.
  std::vector<Drawn> draw_pages(
      const std::string& text, double width, double height,
      VelPrintoutPainterTypeAlignment alignment = VEL_PRINTOUT_PAINTER_TYPE_FLUSH_LEFT) {
    // Each page gets a fresh box at (20, 30). Passing true lets even a box shorter than one line
    // take a line, so every page makes progress. The 100000-page cap ends a paragraph that never
    // runs out instead of hanging the test.
    VelPainterParagraph p;
    vel_painter_paragraph_init(p, pango_.get(), font_.get(), alignment, text);
    std::vector<Drawn> drawn;
    for (int page = 1; vel_painter_paragraph_has_remainder(p) && page < 100000; ++page) {
      VelPainterBox box{20, 30, width, height};
      vel_painter_paragraph_draw_in_box(p, box, true, nullptr, collect(drawn, page));
    }
    return drawn;
  }

  std::function<void(const VelPainterPlacedLine&)> collect(std::vector<Drawn>& drawn,
                                                           int page = 1) {
    // The vector is captured by reference and must outlive the callback; the page is captured by
    // value. start_index and length are byte offsets into the text of the layout the line belongs
    // to. That layout may hold only a chunk of the paragraph, so the line's own layout is read.
    return [&drawn, page](const VelPainterPlacedLine& l) {
      const char* all = pango_layout_get_text(l.line->layout);
      drawn.push_back(
          {page, l.left, l.top, l.baseline_y,
           std::string(all + l.line->start_index, static_cast<size_t>(l.line->length))});
    };
  }

  static std::string joined(const std::vector<Drawn>& drawn) {
    std::string all;
    for (const Drawn& d : drawn) all += d.text;
    return all;
  }

  // The words cycle through fifteen entries, some with multibyte UTF-8 characters, so byte-based
  // chunk sizes need not land between characters. Every 97th word ends in a newline instead of a
  // space, which starts a new paragraph. The result is at least `bytes` long and may overshoot by
  // one word.
  static std::string prose(size_t bytes) {
    static const char* words[] = {"The",      "condition", "of",        "the", "façade",
                                  "is",       "recorded",  "carefully", "on",  "every",
                                  "surface,", "including", "Überhänge", "and", "joints."};
    std::string s;
    for (size_t i = 0; s.size() < bytes; ++i) {
      s += words[i % 15];
      s += i % 97 == 96 ? "\n" : " ";
    }
    return s;
  }

  VelGObjectPtr<PangoFontMap> font_map_;
  VelGObjectPtr<PangoContext> pango_;
  VelPangoFontDescriptionPtr font_;
  size_t saved_chunk_ = 0;
};

TEST_F(LineBreakerTest, ChunkedLayoutsBreakAndPlaceLinesAsOneLayout) {
  const std::string long_word(700, 'x');
  struct Case {
    const char* name;
    std::string text;
    VelPrintoutPainterTypeAlignment alignment;
  };
  const std::vector<Case> cases = {
      {"prose with paragraphs", prose(6000), VEL_PRINTOUT_PAINTER_TYPE_FLUSH_LEFT},
      {"justified", prose(3000), VEL_PRINTOUT_PAINTER_TYPE_JUSTIFIED},
      {"centred", prose(3000), VEL_PRINTOUT_PAINTER_TYPE_CENTERED},
      {"a word longer than a chunk", "a b " + long_word + " c d\n\ne " + long_word,
       VEL_PRINTOUT_PAINTER_TYPE_FLUSH_RIGHT},
      {"blank lines", "one\n\n\ntwo\n", VEL_PRINTOUT_PAINTER_TYPE_FLUSH_LEFT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 1 << 30 bytes exceeds every text here, so the whole text lies in one layout; that run is the
    // reference.
    vel_painter_paragraph_chunk_bytes = size_t{1} << 30;
    const std::vector<Drawn> whole = draw_pages(c.text, 180, 95, c.alignment);
    // More than two lines makes the reference span several lines and pages, so chunk boundaries
    // have places to show up.
    ASSERT_GT(whole.size(), 2u);
    // 40 bytes is far shorter than the 700-byte word, and 257 and 1000 put the boundaries at other
    // offsets.
    for (size_t chunk : {size_t{40}, size_t{257}, size_t{1000}}) {
      SCOPED_TRACE(chunk);
      vel_painter_paragraph_chunk_bytes = chunk;
      const std::vector<Drawn> chunked = draw_pages(c.text, 180, 95, c.alignment);
      // Line count, text and page must match exactly; positions are compared with
      // EXPECT_DOUBLE_EQ, which allows a few units in the last place.
      ASSERT_EQ(chunked.size(), whole.size());
      for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(chunked[i].text, whole[i].text) << i;
        EXPECT_EQ(chunked[i].page, whole[i].page) << i;
        EXPECT_DOUBLE_EQ(chunked[i].top, whole[i].top) << i;
        EXPECT_DOUBLE_EQ(chunked[i].left, whole[i].left) << i;
        EXPECT_DOUBLE_EQ(chunked[i].baseline, whole[i].baseline) << i;
      }
    }
  }
}

TEST_F(LineBreakerTest, ParagraphOfSeveralHundredKilobytesIsDrawnWhole) {
  // One Pango layout of this size shows nothing at all.
  const std::string text = prose(400 * 1024);
  const std::vector<Drawn> drawn = draw_pages(text, 500, 780);
  const std::string all = joined(drawn);
  // Lines leave out the paragraph separators.
  std::string expected = text;
  std::erase(expected, '\n');
  EXPECT_EQ(all.size(), expected.size());
  // EXPECT_TRUE on the comparison avoids printing two 400 KiB strings on failure; only the offset
  // of the first differing byte is shown.
  EXPECT_TRUE(all == expected)
      << "the drawn text differs from byte "
      << std::mismatch(all.begin(), all.end(), expected.begin(), expected.end()).first -
             all.begin();
  // With boxes 780 high, more than 50 sheets shows the text really ran across many pages.
  EXPECT_GT(drawn.back().page, 50);
  // Every page starts at the box's top, lines follow without gaps.
  for (size_t i = 1; i < drawn.size(); ++i) {
    if (drawn[i].page != drawn[i - 1].page) {
      // 30 is the top of the box that draw_pages gives every page.
      EXPECT_EQ(drawn[i].top, 30);
    } else {
      EXPECT_GT(drawn[i].top, drawn[i - 1].top);
    }
  }
}

TEST_F(LineBreakerTest, BoxRulesForLinesThatDoNotFit) {
  VelPainterParagraph p;
  vel_painter_paragraph_init(p, pango_.get(), font_.get(), VEL_PRINTOUT_PAINTER_TYPE_FLUSH_LEFT,
                             "first second third");
  std::vector<Drawn> drawn;
  // Less than a line left: nothing, unless the sheet is empty.
  VelPainterBox box{0, 100, 40, 5};
  // With false (a sheet that is not empty), nothing is drawn, box.y stays put and the whole text
  // remains for the next box.
  EXPECT_EQ(vel_painter_paragraph_draw_in_box(p, box, false, nullptr, collect(drawn)).lines, 0u);
  EXPECT_EQ(box.y, 100);
  EXPECT_TRUE(vel_painter_paragraph_has_remainder(p));
  // With true, one line is drawn even though it is taller than the box. box.y advances by the line
  // height, and box.height drops below zero by the amount the line overflowed.
  const VelPainterParagraphPiece piece =
      vel_painter_paragraph_draw_in_box(p, box, true, nullptr, collect(drawn));
  ASSERT_EQ(piece.lines, 1u);
  // The drawn line keeps its trailing space, and the remainder starts after it.
  EXPECT_EQ(drawn[0].text, "first ");
  EXPECT_EQ(piece.first_top, 100);
  EXPECT_DOUBLE_EQ(box.y, 100 + piece.first_height);
  EXPECT_DOUBLE_EQ(box.height, 5 - piece.first_height);
  EXPECT_EQ(vel_painter_paragraph_remainder(p), "second third");

  // The rest at another width is laid out again from where it stopped.
  VelPainterBox wide{0, 0, 400, 100};
  vel_painter_paragraph_draw_in_box(p, wide, false, nullptr, collect(drawn));
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[1].text, "second third");
  EXPECT_FALSE(vel_painter_paragraph_has_remainder(p));

  // An empty text still takes its one empty line.
  VelPainterParagraph empty;
  vel_painter_paragraph_init(empty, pango_.get(), font_.get(), VEL_PRINTOUT_PAINTER_TYPE_FLUSH_LEFT,
                             "");
  VelPainterBox room{0, 0, 100, 100};
  EXPECT_EQ(vel_painter_paragraph_draw_in_box(empty, room, false, nullptr, collect(drawn)).lines,
            1u);
  EXPECT_GT(room.y, 0);
  EXPECT_FALSE(vel_painter_paragraph_has_remainder(empty));
}

TEST_F(LineBreakerTest, BesideAFloatLinesStopAtItsBottomOrAtAWordTooWide) {
  const std::string text = prose(2000);
  struct Case {
    const char* name;
    std::string text;
    VelPrintoutPainterTypeAlignment alignment;
    double stop_y;
    // 0xFFFF marks the cases where no line at all may be drawn.
    size_t expected_lines;  // 0: computed from the line height
  };
  const std::vector<Case> cases = {
      {"flush left", text, VEL_PRINTOUT_PAINTER_TYPE_FLUSH_LEFT, 50, 0},
      // Justified lines fill the width exactly and still count as fitting.
      {"justified", text, VEL_PRINTOUT_PAINTER_TYPE_JUSTIFIED, 50, 0},
      {"a word wider than the float", "Wortzusammensetzungsungeheuer and more",
       VEL_PRINTOUT_PAINTER_TYPE_FLUSH_LEFT, 50, 0xFFFF},
      {"stop above the box", text, VEL_PRINTOUT_PAINTER_TYPE_FLUSH_LEFT, 10, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VelPainterParagraph p;
    vel_painter_paragraph_init(p, pango_.get(), font_.get(), c.alignment, c.text);
    std::vector<Drawn> drawn;
    // The box is 90 wide, 700 high and starts at y = 12; stop_y marks the float's bottom edge.
    VelPainterBox box{200, 12, 90, 700};
    const VelPainterParagraphPiece piece =
        vel_painter_paragraph_draw_in_box(p, box, false, &c.stop_y, collect(drawn));
    // A word wider than the 90-unit box cannot be broken beside a float, so nothing is drawn. A
    // stop at 10 lies above the box top of 12, so nothing is drawn either. In both cases the box
    // keeps y = 12.
    if (c.expected_lines == 0xFFFF) {
      EXPECT_EQ(piece.lines, 0u);
      EXPECT_EQ(box.y, 12);
      continue;
    }
    ASSERT_GT(piece.lines, 0u);
    // Lines are taken while the top is above the stop position.
    const double h = piece.first_height;
    // Lines are drawn while their top is above the stop, at tops 12, 12 + h, and so on. For
    // example, if h were 12, then (50 - 12) / 12 ≈ 3.17 rounds up to 4 lines, with tops at 12, 24,
    // 36 and 48.
    EXPECT_EQ(piece.lines, static_cast<size_t>(std::ceil((c.stop_y - 12) / h)));
    // The box ends at or below the stop, and the last line drawn began above it.
    EXPECT_GE(box.y, c.stop_y);
    EXPECT_LT(box.y - h, c.stop_y);
    for (const Drawn& d : drawn) EXPECT_EQ(d.text.find('\n'), std::string::npos);
    // Beside a float words are never broken.
    EXPECT_EQ(drawn[0].text, "The condition of ");
    EXPECT_TRUE(vel_painter_paragraph_has_remainder(p));
  }
}

}  // namespace
