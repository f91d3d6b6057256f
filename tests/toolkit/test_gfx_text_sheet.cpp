// Text sheet layout and drawing with the pinned fonts: row heights, the
// caption column, checkbox wrapping, placeholders, hit rectangles against
// the pixels drawn, separators and the sheet's picture.
#include "toolkit/gfx_text_sheet.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/interface_text.h"
#include "core/raii.h"
#include "core/text_sheet.h"
#include "toolkit/app_assets.h"

namespace {

// Colours as Canvas::at returns them, with alpha masked off, so 0xRRGGBB. kHighlight is the
// background the sheet paints under the selected row, and kGrey the separator ink.
constexpr uint32_t kWhite = 0xffffff;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kGrey = 0xc0c0c0;
constexpr uint32_t kHighlight = 0xe0e0e0;
// The width of "T" in DejaVu Sans at 12 pixels, the pinned "Sans".
constexpr int kSpaceWidth = 7;

// Builds a langstr with one translation holding s. A null s leaves it with no translations, which
// is how the tests get untitled headers and empty fields that show placeholders.
VelLangstr text(const char* s) {
  VelLangstr t;
  if (s != nullptr) t.translations.push_back({"", s});
  return t;
}

// The field is moved into the row, which owns it from then on. The returned pointer is what the
// row hands back, so a test can read the field's hit_rectangle after drawing.
VelTextSheetField* add_text_field(VelTextSheetRow& row, const char* s) {
  auto field = vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
  field->text = text(s);
  return vel_text_sheet_row_add_field(row, std::move(field));
}

// selected decides whether the ticked or the unticked icon is drawn; the placement tests compare
// these two icons.
VelTextSheetField* add_checkbox(VelTextSheetRow& row, const char* label, bool selected) {
  auto field = vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX);
  field->text = text(label);
  field->selected = selected;
  return vel_text_sheet_row_add_field(row, std::move(field));
}

// The caption becomes the row header and is passed by address. With a null caption the row has no
// caption text, so the caption column keeps its minimum width.
VelTextSheetRow* add_row(VelTextSheetBlock& block, const char* caption) {
  VelLangstr header = text(caption);
  return vel_text_sheet_block_add_row(block, vel_text_sheet_row_new(&header));
}

VelTextSheetBlock* add_block(VelTextSheetSegment& segment, const char* header) {
  VelLangstr h = text(header);
  return vel_text_sheet_segment_add_block(segment, vel_text_sheet_block_new(&h));
}

// The segment is the owning root: blocks, rows and fields added below it are freed with it when
// the unique_ptr goes.
std::unique_ptr<VelTextSheetSegment> new_segment(const char* header) {
  VelLangstr h = text(header);
  return vel_text_sheet_segment_new(&h);
}

// A white ARGB32 surface with black and line width 1, as the callers set them.
class Canvas {
 public:
  // surface_ is declared before cr_, so it is created first and cr_ can be made on it. It is
  // painted white first, so anything inked() finds was drawn by the sheet. record_hit_rectangles
  // is on so each draw fills the hit rectangles the tests check.
  Canvas(int width, int height)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
        cr_(cairo_create(surface_.get())) {
    cairo_set_source_rgb(cr_.get(), 1, 1, 1);
    cairo_paint(cr_.get());
    cairo_set_source_rgb(cr_.get(), 0, 0, 0);
    cairo_set_line_width(cr_.get(), 1);
    context.cr = cr_.get();
    context.width = width;
    context.record_hit_rectangles = true;
  }
  uint32_t at(int x, int y) {
    // Flushing makes pending cairo drawing visible in the raw data before it is read. ARGB32 keeps
    // each pixel as a native uint32, so the mask leaves 0xRRGGBB.
    cairo_surface_flush(surface_.get());
    const unsigned char* row =
        cairo_image_surface_get_data(surface_.get()) +
        static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_.get());
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xffffff;
  }
  // Pixels of the rectangle that are not white.
  int inked(const VelRectangle& r) {
    // Counts every pixel that is not pure white, so grey and antialiased edges count as ink.
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) n += at(x, y) != kWhite ? 1 : 0;
    }
    return n;
  }
  // True when every inked pixel of the rectangle is no darker than the grey.
  bool only_grey(const VelRectangle& r) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) {
        const uint32_t p = at(x, y);
        // Any channel below 0xc0 is darker than the grey and fails. A white pixel passes, so an
        // empty rectangle is also "only grey"; the tests pair this check with inked() > 20.
        if ((p & 0xff) < 0xc0 || ((p >> 8) & 0xff) < 0xc0 || (p >> 16) < 0xc0) return false;
      }
    }
    return true;
  }
  cairo_surface_t* surface() const { return surface_.get(); }
  // Public so tests can set editing, selected_row and places before drawing.
  VelGfxTextSheetContext context;

 private:
  VelCairoSurfacePtr surface_;
  VelCairoPtr cr_;
};

// Half-open on the right and bottom: x == r.x + r.width lies outside, which is where the row frame
// is drawn.
bool contains(const VelRectangle& r, int x, int y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

class TextSheetDrawing : public ::testing::Test {
 protected:
  // Loads the assets that drawing needs, including the fonts the pinned sizes depend on, and stops
  // the test with the error text if that fails.
  void SetUp() override { ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get(); }

  // Size of a text in a style, rounded up, as the sheet measures it.
  static int measured(int style, const char* s, bool want_width, int wrap = 0) {
    // A throwaway 10 by 10 canvas is enough, because only the width and height written through w
    // and h are used. wrap is passed through as the wrapping width, and rounding up gives whole
    // pixels.
    Canvas c(10, 10);
    double w = 0;
    double h = 0;
    vel_gfx_text_sheet_draw_latin1_text_block(c.context, style, s, true, &w, &h, 0, 0, wrap);
    return static_cast<int>(std::ceil(want_width ? w : h));
  }
  // "Tg" has a capital and a descender, so the height covers a full line of the style.
  static int line_height(int style) { return measured(style, "Tg", false); }
};

// The width must still be 7 after vel_gfx_text_sheet_clean_up. Cleanup therefore leaves later
// drawing able to measure the spacing unit again.
TEST_F(TextSheetDrawing, SpacingUnitIsTheSizeOfTInThePlainStyle) {
  Canvas c(100, 100);
  EXPECT_EQ(vel_gfx_text_sheet_get_space_width(c.context), kSpaceWidth);
  // The height of the spacing unit is the vertical counterpart, used as gap sizes below.
  EXPECT_EQ(vel_gfx_text_sheet_get_space_height(c.context), 15);
  vel_gfx_text_sheet_clean_up();
  EXPECT_EQ(vel_gfx_text_sheet_get_space_width(c.context), kSpaceWidth);
}

// A row without visible field text is as tall as its caption plus 21. A row with text is 11 of top
// padding plus, for each field line, one plain line and 10. Empty strings count as no text when
// not editing, and checkboxes that fit share a single line.
TEST_F(TextSheetDrawing, RowHeights) {
  const int caption = line_height(VEL_GFX_TEXT_SHEET_STYLE_HEADER);
  const int plain = line_height(VEL_GFX_TEXT_SHEET_STYLE_PLAIN);
  const char* long_caption =
      "A caption long enough to wrap over several lines of the caption column";
  // For the wrapped caption the wrap width is (850 / 3) - 20 = 283 - 20 = 263, the widest caption
  // column on a 900 wide sheet less its padding. The last check below proves that this case really
  // wraps.
  struct Case {
    const char* name;
    const char* caption;
    std::vector<const char*> texts;  // text fields
    int checkboxes;
    int expected;
  } cases[] = {
      {"empty text fields", "Owner", {"", "", ""}, 0, caption + 21},
      {"no fields", "Owner", {}, 0, caption + 21},
      {"one text", "Owner", {"Museum"}, 0, 11 + plain + 10},
      {"two texts", "Owner", {"Museum", "Archive"}, 0, 11 + plain + 10 + plain + 10},
      {"checkboxes on one line", "Owner", {}, 2, 11 + plain + 10},
      {"wrapped caption",
       long_caption,
       {"x"},
       0,
       measured(VEL_GFX_TEXT_SHEET_STYLE_HEADER, long_caption, false, (850 / 3) - 20) + 21},
  };
  // Each case gets a fresh canvas and segment, so hit rectangles from one case cannot leak into
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(900, 400);
    auto segment = new_segment(nullptr);
    VelTextSheetRow* row = add_row(*add_block(*segment, nullptr), c.caption);
    for (const char* t : c.texts) add_text_field(*row, t);
    for (int i = 0; i < c.checkboxes; ++i) add_checkbox(*row, "Yes", i == 0);
    // Drawing starts at y 30: the row frame sits at 30, the row's rectangle at 31, and 26 follow
    // the row before the returned end.
    const int end = vel_gfx_text_sheet_draw_segment(canvas.context, 30, *segment, false, false);
    EXPECT_EQ(row->hit_rectangle.y, 31);
    EXPECT_EQ(row->hit_rectangle.height, c.expected);
    EXPECT_EQ(end, 31 + c.expected + 26);
  }
  // At width 263 the long caption is at least two header lines tall, so the wrapped case above
  // really tests wrapping.
  EXPECT_GE(measured(VEL_GFX_TEXT_SHEET_STYLE_HEADER, long_caption, false, 263), 2 * caption);
}

// The caption column width C is the widest caption plus 20, at least 50 and at most (W - 50) / 3.
// At W = 900 the cap is 850 / 3 = 283; at W = 100 the minimum of 50 still holds.
TEST_F(TextSheetDrawing, CaptionColumnWidthFollowsTheWidestCaptionWithinBounds) {
  const char* medium = "Condition of the frame";
  const char* wide =
      "A caption far wider than a third of the sheet, so that the column stops growing";
  struct Case {
    const char* name;
    int width;
    std::vector<const char*> captions;
    int expected;  // C
  } cases[] = {
      {"narrow captions keep 50", 900, {"A", "B"}, 50},
      {"no captions keep 50", 900, {nullptr}, 50},
      {"widest caption plus 20", 900, {"A", medium}, measured(1, medium, true) + 20},
      {"a third of W - 50 at most", 900, {wide, "A"}, 283},
      {"never below 50 on a narrow sheet", 100, {"A"}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(c.width, 600);
    auto segment = new_segment(nullptr);
    VelTextSheetBlock* block = add_block(*segment, nullptr);
    std::vector<VelTextSheetField*> fields;
    for (const char* caption : c.captions) {
      // Each caption gets its own row holding one field "x", so every row can show where its field
      // begins.
      fields.push_back(add_text_field(*add_row(*block, caption), "x"));
    }
    vel_gfx_text_sheet_draw_segment(canvas.context, 20, *segment, false, false);
    VelTextSheetRow* first = block->rows.first();
    const int top = first->hit_rectangle.y;
    // Fields start at C + 37; the column line covers pixel column 26 + C.
    for (VelTextSheetField* f : fields) EXPECT_EQ(f->hit_rectangle.x, c.expected + 37 - 5);
    // The column line is exactly one pixel wide: black at 26 + C and white on both sides, sampled
    // 2 pixels below the row top.
    EXPECT_EQ(canvas.at(26 + c.expected, top + 2), kBlack);
    EXPECT_EQ(canvas.at(26 + c.expected + 1, top + 2), kWhite);
    EXPECT_EQ(canvas.at(26 + c.expected - 1, top + 2), kWhite);
  }
}

// Three short checkboxes fit on the first line, the long fourth one wraps, and the text field
// starts a third line.
TEST_F(TextSheetDrawing, CheckboxesShareALineUntilOneDoesNotFit) {
  // W = 300: C = 50, F = 300 - 50 - 50 - 3 - 20 = 177, fields from x0 = 87 to 264.
  Canvas canvas(300, 300);
  auto segment = new_segment(nullptr);
  VelTextSheetRow* row = add_row(*add_block(*segment, nullptr), "A");
  VelTextSheetField* yes = add_checkbox(*row, "Yes", true);
  VelTextSheetField* no = add_checkbox(*row, "No", false);
  VelTextSheetField* maybe = add_checkbox(*row, "Maybe", false);
  VelTextSheetField* fourth = add_checkbox(*row, "Not known at all", false);
  VelTextSheetField* note = add_text_field(*row, "Note");
  vel_gfx_text_sheet_draw_segment(canvas.context, 20, *segment, false, false);

  // x0 = C + 37 with C = 50.
  const int x0 = 87;
  const int label = line_height(VEL_GFX_TEXT_SHEET_STYLE_PLAIN);
  // Field content starts 11 below the row top, and each hit rectangle begins 5 above and 5 left of
  // its content.
  const int t = row->hit_rectangle.y + 11;
  EXPECT_EQ(yes->hit_rectangle.x, x0 - 5);
  EXPECT_EQ(yes->hit_rectangle.y, t - 5);
  // Checkboxes on one line share a y, and each hit rectangle starts where the previous one ends,
  // with no gap.
  for (const auto& [before, after] : {std::pair{yes, no}, std::pair{no, maybe}}) {
    EXPECT_EQ(after->hit_rectangle.y, before->hit_rectangle.y);
    EXPECT_EQ(after->hit_rectangle.x, before->hit_rectangle.x + before->hit_rectangle.width);
  }
  // The label of a checkbox begins an icon and a spacing unit after it.
  EXPECT_EQ(no->hit_rectangle.width,
            11 + kSpaceWidth + measured(VEL_GFX_TEXT_SHEET_STYLE_PLAIN, "No", true) + 10);
  // The fourth label does not fit after "Maybe" within the right limit, so it moves back to x0,
  // one line of label + 10 lower.
  EXPECT_EQ(fourth->hit_rectangle.x, x0 - 5);
  EXPECT_EQ(fourth->hit_rectangle.y, t + label + 10 - 5);
  EXPECT_EQ(fourth->hit_rectangle.height, label + 10);
  // A text field after checkboxes starts a new line below them.
  EXPECT_EQ(note->hit_rectangle.x, x0 - 5);
  EXPECT_EQ(note->hit_rectangle.y, t + 2 * (label + 10) - 5);
  // Three field lines: the first three checkboxes, the fourth checkbox, and the note.
  EXPECT_EQ(row->hit_rectangle.height, 11 + 3 * (label + 10));
  // The ticked icon differs from the unticked one.
  const auto icon_pixels = [&](const VelTextSheetField* f) {
    std::string px;
    for (int y = 0; y < 11; ++y) {
      for (int x = 0; x < 11; ++x) {
        px += std::to_string(canvas.at(f->hit_rectangle.x + 5 + x, t + 1 + y)) + ",";
      }
    }
    return px;
  };
  EXPECT_NE(icon_pixels(yes), icon_pixels(no));
  // Unticked icons are drawn identically whatever their label.
  EXPECT_EQ(icon_pixels(no), icon_pixels(maybe));
}

TEST_F(TextSheetDrawing, ACheckboxThatJustFitsStaysOnTheLine) {
  // With C = 50 and no editing the right limit is W - 36; find the width at
  // which the last checkbox, its icon and the spacing unit end exactly there.
  const auto draw = [](int width) {
    Canvas canvas(width, 200);
    auto segment = new_segment(nullptr);
    VelTextSheetRow* row = add_row(*add_block(*segment, nullptr), "A");
    VelTextSheetField* first = add_checkbox(*row, "Yes", false);
    add_checkbox(*row, "No", false);
    VelTextSheetField* last = add_checkbox(*row, "Unknown", false);
    vel_gfx_text_sheet_draw_segment(canvas.context, 20, *segment, false, false);
    return std::pair<VelRectangle, VelRectangle>{first->hit_rectangle, last->hit_rectangle};
  };
  // At 600 all three checkboxes fit on one line, which fixes the x of the last one for the widths
  // below.
  const auto [first, last] = draw(600);
  ASSERT_EQ(last.y, first.y);
  // last.x + 5 is where the icon starts; adding the 11 pixel icon, a spacing unit, the label and
  // the 36 of margin gives the narrowest width that keeps it on the line.
  const int exact = last.x + 5 + 11 + kSpaceWidth +
                    measured(VEL_GFX_TEXT_SHEET_STYLE_PLAIN, "Unknown", true) + 36;
  struct Case {
    int width;
    bool same_line;
  } cases[] = {{exact, true}, {exact - 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const auto [f, l] = draw(c.width);
    EXPECT_EQ(l.y == f.y, c.same_line);
    // When it no longer fits, the last checkbox wraps to the x of the first one.
    EXPECT_EQ(l.x, c.same_line ? last.x : first.x);
  }
}

TEST_F(TextSheetDrawing, PlaceholdersShowOnlyWhileEditing) {
  const int large = line_height(VEL_GFX_TEXT_SHEET_STYLE_LARGE_HEADER);
  // All four combinations are drawn; the wording only matters while editing.
  for (bool editing : {false, true}) {
    for (bool click_wording : {false, true}) {
      SCOPED_TRACE(std::string(editing ? "editing" : "viewing") +
                   (click_wording ? ", click wording" : ""));
      Canvas canvas(600, 400);
      canvas.context.editing = editing;
      auto segment = new_segment(nullptr);
      VelTextSheetBlock* empty_block = add_block(*segment, nullptr);
      VelTextSheetBlock* block = add_block(*segment, nullptr);
      // A null text leaves the field empty, so only a placeholder could fill it.
      VelTextSheetField* field = add_text_field(*add_row(*block, "Owner"), nullptr);
      const int end =
          vel_gfx_text_sheet_draw_segment(canvas.context, 40, *segment, true, click_wording);
      // When not editing, untitled headers and empty fields take no space and get no hit area. The
      // row frame of the titled block then starts 26 below the start, with the row 1 lower.
      if (!editing) {
        // No header space, no placeholder, nothing to hit.
        EXPECT_EQ(segment->hit_rectangle.height, 0);
        EXPECT_EQ(empty_block->hit_rectangle.height, 0);
        EXPECT_EQ(field->hit_rectangle.width, 0);
        EXPECT_EQ(block->rows.first()->hit_rectangle.y, 40 + 26 + 1);
        EXPECT_EQ(canvas.inked({0, 0, 600, 40 + 26}), 0);
        continue;
      }
      // The two placeholder wordings, chosen by click_wording.
      const char* wording = click_wording ? "Click here to add text" : "Text field";
      // The segment header rectangle starts 4 above the given y of 40.
      EXPECT_EQ(segment->hit_rectangle.y, 36);
      EXPECT_EQ(segment->hit_rectangle.height, large);
      EXPECT_EQ(field->hit_rectangle.width,
                measured(VEL_GFX_TEXT_SHEET_STYLE_PLAIN, wording, true) + 10);
      const int bh = line_height(VEL_GFX_TEXT_SHEET_STYLE_HEADER);
      EXPECT_EQ(empty_block->hit_rectangle.height, bh);
      // A block without rows adds no spacing below its header; one with rows
      // adds the spacing unit's height.
      EXPECT_EQ(block->hit_rectangle.y, empty_block->hit_rectangle.y + bh + 26 - 5);
      // Below a block header with rows come a spacing unit's height of 15 and the 1 pixel of row
      // frame.
      EXPECT_EQ(block->rows.first()->hit_rectangle.y, block->hit_rectangle.y + bh + 15 + 1);
      // The placeholders are grey, and the icons follow them.
      const VelRectangle untitled_segment{24, 36, measured(3, "Untitled segment", true), large};
      const VelRectangle untitled_block{25, empty_block->hit_rectangle.y,
                                        measured(1, "Untitled block", true),
                                        empty_block->hit_rectangle.height};
      const VelRectangle& f = field->hit_rectangle;
      for (const VelRectangle& r : {untitled_segment, untitled_block,
                                    VelRectangle{f.x + 5, f.y + 5, f.width - 10, f.height - 10}}) {
        // More than 20 inked pixels shows that the placeholder text is drawn; only_grey shows that
        // none of it is darker than grey.
        EXPECT_GT(canvas.inked(r), 20);
        EXPECT_TRUE(canvas.only_grey(r));
      }
      EXPECT_GT(end, 40 + large);
    }
  }
}

TEST_F(TextSheetDrawing, HitRectanglesMatchWhatIsDrawn) {
  const int width = 700;
  // Editing is on, so empty fields and menu icons are drawn and the field column loses room to the
  // icon.
  Canvas canvas(width, 700);
  canvas.context.editing = true;
  auto segment = new_segment("Condition");
  VelTextSheetBlock* block = add_block(*segment, "Frame");
  VelTextSheetRow* row1 = add_row(*block, "Material");
  add_text_field(*row1, "Gilded wood with a plaster ornament along the upper edge");
  add_checkbox(*row1, "Loose", true);
  add_checkbox(*row1, "Cracked", false);
  add_text_field(*row1, "");
  VelTextSheetRow* row2 = add_row(*block, "Glazing");
  add_checkbox(*row2, "Missing", false);
  // One long word breaks between characters at the field width.
  VelTextSheetRow* row3 = add_row(*block, "Reference");
  VelTextSheetField* reference =
      add_text_field(*row3,
                     "INV2024000017RESTORATIONFILEFRAMEANDGILDINGSURVEYOFTHEEASTWINGCOLLECTIONWITHS"
                     "EVERALMOREWORDSRUNTOGETHER");
  // row2 is selected, so its rectangle must be filled with the highlight.
  canvas.context.selected_row = row2;
  // The large header ends at 30 + large - 8, as vel_gfx_text_sheet_draw_large_header returns, and
  // the block header follows 25 lower.
  const int header_end = 30 + line_height(VEL_GFX_TEXT_SHEET_STYLE_LARGE_HEADER) - 8 + 25;
  vel_gfx_text_sheet_draw_segment(canvas.context, 30, *segment, false, true);

  // Segment and block headers: their text lies inside.
  EXPECT_EQ(segment->hit_rectangle.x, 25);
  EXPECT_EQ(segment->hit_rectangle.width, width - 50);
  EXPECT_GT(canvas.inked(segment->hit_rectangle), 50);
  EXPECT_EQ(block->hit_rectangle.y, header_end - 5);
  EXPECT_GT(canvas.inked(block->hit_rectangle), 50);

  for (VelTextSheetRow* row : block->rows) {
    SCOPED_TRACE(vel_util_get_langstr_string(nullptr, row->header));
    const VelRectangle& r = row->hit_rectangle;
    // Row rectangles run from 26 to W - 26, inside the 1 pixel frame drawn at 25 and at W - 26.
    EXPECT_EQ(r.x, 26);
    EXPECT_EQ(r.width, width - 52);
    // The frame lies just outside the row's rectangle on all four sides.
    for (int y = r.y - 1; y <= r.y + r.height; ++y) {
      EXPECT_EQ(canvas.at(r.x - 1, y), kBlack) << y;
      EXPECT_EQ(canvas.at(r.x + r.width, y), kBlack) << y;
    }
    for (int x = r.x - 1; x <= r.x + r.width; ++x) {
      EXPECT_EQ(canvas.at(x, r.y - 1), kBlack) << x;
      EXPECT_EQ(canvas.at(x, r.y + r.height), kBlack) << x;
    }
    // In the field column, ink lies only inside the fields' rectangles, and
    // every field's box holds some; the menu icon sits at the right.
    const int column_line = 26 + block->rows.first()->fields.first()->hit_rectangle.x + 5 - 37;
    const uint32_t background = row == canvas.context.selected_row ? kHighlight : kWhite;
    // The 13 pixel menu icon ends 36 from the right edge: 700 - 36 - 13 = 651.
    const int icon_x = width - 36 - 13;
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = column_line + 1; x < icon_x; ++x) {
        // Pixels on the row background are skipped; any other pixel right of the column line and
        // left of the icon must fall inside some field's hit rectangle.
        if (canvas.at(x, y) == background) continue;
        bool inside = false;
        for (const VelTextSheetField* f : row->fields) inside |= contains(f->hit_rectangle, x, y);
        EXPECT_TRUE(inside) << x << "," << y;
      }
    }
    for (const VelTextSheetField* f : row->fields) {
      const VelRectangle& h = f->hit_rectangle;
      // Each field, including the empty one showing a placeholder, has ink within its 5 pixel
      // padding, and none reaches into the icon.
      EXPECT_GT(canvas.inked({h.x + 5, h.y + 5, h.width - 10, h.height - 10}), 20);
      EXPECT_LE(h.x + h.width, icon_x);
    }
    // The icon is checked 10 below the row top.
    EXPECT_GT(canvas.inked({icon_x, r.y + 10, 13, 13}), 20);
  }
  // With editing on, the field width is W - 50 - C - 3 - 30 - 13, the 13 being the icon. Without
  // editing it would be W - C - 50 - 3 - 20.
  const int field_width = width - 50 - (reference->hit_rectangle.x + 5 - 37) - 3 - 30 - 13;
  // The unbreakable word must wrap within the field width yet fill it to within 15 pixels, so it
  // breaks between characters near the limit. It must also take at least two lines.
  EXPECT_LE(reference->hit_rectangle.width - 10, field_width);
  EXPECT_GT(reference->hit_rectangle.width - 10, field_width - 15);
  EXPECT_GE(reference->hit_rectangle.height - 10, 2 * line_height(VEL_GFX_TEXT_SHEET_STYLE_PLAIN));
  // The selected row lies on the highlight, the other one on white.
  const VelRectangle& s = row2->hit_rectangle;
  // Both corners of the selected row are highlighted, while another row stays white.
  EXPECT_EQ(canvas.at(s.x, s.y), kHighlight);
  EXPECT_EQ(canvas.at(s.x + s.width - 1, s.y + s.height - 1), kHighlight);
  EXPECT_EQ(canvas.at(row1->hit_rectangle.x, row1->hit_rectangle.y), kWhite);
}

TEST_F(TextSheetDrawing, NothingIsRecordedWithoutTheFlag) {
  Canvas canvas(400, 300);
  // With the flag off, drawing must leave every rectangle alone. Freshly built items keep
  // zero-sized rectangles, and the hint keeps the values it was given.
  canvas.context.record_hit_rectangles = false;
  auto segment = new_segment("Head");
  VelTextSheetRow* row = add_row(*add_block(*segment, "Block"), "Row");
  VelTextSheetField* field = add_text_field(*row, "Text");
  // Preset to values no drawing would produce, so that any write to it shows.
  VelRectangle hint{1, 2, 3, 4};
  const VelRectangle untouched = hint;
  vel_gfx_text_sheet_draw_segment(canvas.context, 20, *segment, true, false);
  vel_gfx_text_sheet_draw_add_segments(canvas.context, 200, &hint);
  for (const VelRectangle* r : {&segment->hit_rectangle, &segment->blocks.first()->hit_rectangle,
                                &row->hit_rectangle, &field->hit_rectangle}) {
    EXPECT_EQ(r->width, 0);
    EXPECT_EQ(r->height, 0);
  }
  EXPECT_EQ(hint.x, untouched.x);
  EXPECT_EQ(hint.width, untouched.width);
}

TEST_F(TextSheetDrawing, SeparatorDashesAndReturnsToSolidBlack) {
  // Style 0 draws a dash pattern and style 1 single dots 5 apart, both in grey on the row y.
  struct Case {
    int style;
    const char* row;  // pixels 0..9 of the line: g grey, w white
  } cases[] = {
      {0, "gggwggggwg"},
      {1, "wwwwgwwwwg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Canvas canvas(50, 40);
    // A separator drawn at 10 returns 10 + 26.
    EXPECT_EQ(vel_gfx_text_sheet_draw_separator(canvas.context, 10, c.style), 36);
    std::string seen;
    for (int x = 0; x < 10; ++x) {
      const uint32_t p = canvas.at(x, 10);
      seen += p == kGrey ? 'g' : p == kWhite ? 'w' : '?';
    }
    EXPECT_EQ(seen, c.row);
    // The line is one pixel thick: the rows above and below stay white at the far end.
    EXPECT_EQ(canvas.at(49, 9), kWhite);
    EXPECT_EQ(canvas.at(49, 11), kWhite);
    // A plain one pixel stroke after the separator must come out solid black, so the separator
    // restores the colour, the dash and the line width it changed. The stroke is centred at 20.5
    // so it covers exactly pixel row 20.
    cairo_t* cr = canvas.context.cr;
    cairo_move_to(cr, 0, 20.5);
    cairo_line_to(cr, 50, 20.5);
    cairo_stroke(cr);
    for (int x = 0; x < 50; ++x) EXPECT_EQ(canvas.at(x, 20), kBlack) << x;
  }
}

TEST_F(TextSheetDrawing, LargeHeaderAndAddSegmentsHint) {
  const int width = 500;
  Canvas canvas(width, 300);
  const int large = line_height(VEL_GFX_TEXT_SHEET_STYLE_LARGE_HEADER);
  VelRectangle header;
  // The header rectangle starts 4 above the given y of 50, spans x 25 to W - 25, and is one large
  // line tall; the returned y is 8 short of that line.
  EXPECT_EQ(vel_gfx_text_sheet_draw_large_header(canvas.context, 50, "Survey", true, &header),
            50 + large - 8);
  EXPECT_EQ(header.x, 25);
  EXPECT_EQ(header.y, 46);
  EXPECT_EQ(header.width, width - 50);
  EXPECT_EQ(header.height, large);
  // The menu icon follows the text after a spacing unit.
  const int icon_x = measured(3, "Survey", true) + 25 + kSpaceWidth;
  EXPECT_GT(canvas.inked({icon_x, 46, 13, large}), 10);
  EXPECT_EQ(canvas.inked({icon_x + 14, 40, 100, large + 10}), 0);

  const int plain = line_height(VEL_GFX_TEXT_SHEET_STYLE_PLAIN);
  // The hint text may wrap at W - 50 less the spacing unit and the icon, the room left beside the
  // icon.
  const int hint_w =
      measured(VEL_GFX_TEXT_SHEET_STYLE_PLAIN, "Add segments", true, width - 50 - kSpaceWidth - 13);
  VelRectangle hint;
  EXPECT_EQ(vel_gfx_text_sheet_draw_add_segments(canvas.context, 200, &hint), 200 + plain + 22);
  // The hint is right-aligned: text, then a spacing unit, then the icon ending at W - 25. Its
  // rectangle runs from 12 left of the text to W - 12 and starts 15 above the given y of 200.
  const int x = width - 25 - hint_w - kSpaceWidth - 13;
  EXPECT_EQ(hint.x, x - 12);
  EXPECT_EQ(hint.y, 185);
  EXPECT_EQ(hint.width, 13 + hint_w + kSpaceWidth + 25);
  EXPECT_EQ(hint.height, plain + 25);
  // The hint text starts 197, 3 pixels below its rectangle top of 185 + 12, and is grey like a
  // placeholder, with the icon drawn at 196.
  EXPECT_TRUE(canvas.only_grey({x, 197, hint_w, plain}));
  EXPECT_GT(canvas.inked({x, 197, hint_w, plain}), 20);
  EXPECT_GT(canvas.inked({width - 25 - 13, 196, 13, 13}), 10);
}

// A whole sheet to look at: build/screenshots/text_sheet.png.
TEST_F(TextSheetDrawing, SheetPicture) {
  const int width = 700;
  Canvas canvas(width, 900);
  canvas.context.editing = true;
  auto basic = new_segment(nullptr);
  VelTextSheetBlock* identity = add_block(*basic, "Identity");
  VelTextSheetRow* title = add_row(*identity, "Title");
  add_text_field(*title, "Portrait of a lady in a blue dress, oil on canvas");
  VelTextSheetRow* insured = add_row(*identity, "Insurance");
  add_checkbox(*insured, "Insured", true);
  add_checkbox(*insured, "Lent out", false);
  add_checkbox(*insured, "On display in the east wing", true);
  add_text_field(*insured, "Policy 1234-55");
  // A block without header or rows, drawn only as a placeholder while editing.
  add_block(*basic, nullptr);
  auto survey = new_segment("Condition survey");
  // The header holds a byte above 0x7f, so the Latin-1 drawing path gets a non-ASCII character.
  VelTextSheetBlock* frame = add_block(*survey, "Fr\xe4me");
  VelTextSheetRow* damage = add_row(*frame, "Damage to the gilding and the ornaments");
  add_checkbox(*damage, "Flaking", true);
  add_checkbox(*damage, "Losses", false);
  add_text_field(*damage, "");
  // A row without fields keeps the caption-only height.
  add_row(*frame, "Notes");
  auto untitled = new_segment(nullptr);
  add_row(*add_block(*untitled, nullptr), "Caption");
  // The damaged row is selected so the picture shows the highlight.
  canvas.context.selected_row = damage;

  // Each call returns the y where the next item starts, so the order of the calls decides the
  // layout.
  int y = vel_gfx_text_sheet_draw_segment(canvas.context, 25, *basic, false, true);
  y = vel_gfx_text_sheet_draw_separator(canvas.context, y, 0);
  y = vel_gfx_text_sheet_draw_segment(canvas.context, y, *survey, true, true);
  y = vel_gfx_text_sheet_draw_separator(canvas.context, y, 1);
  y = vel_gfx_text_sheet_draw_segment(canvas.context, y, *untitled, true, true);
  VelRectangle hint;
  y = vel_gfx_text_sheet_draw_add_segments(canvas.context, y, &hint);
  // The whole sheet fits on the 900 pixel canvas, and cairo reports no error from any of the
  // drawing.
  EXPECT_LT(y, 900);
  EXPECT_EQ(cairo_status(canvas.context.cr), CAIRO_STATUS_SUCCESS);
  // The screenshot directory may not exist yet, so it is created before the picture is written.
  g_mkdir_with_parents(VEL_SCREENSHOT_DIR, 0755);
  EXPECT_EQ(cairo_surface_write_to_png(canvas.surface(), VEL_SCREENSHOT_DIR "/text_sheet.png"),
            CAIRO_STATUS_SUCCESS);
}

}  // namespace

namespace {

// Every rectangle of the segments, fields included, in order.
std::vector<std::array<int, 4>> all_rectangles(
    const std::vector<std::unique_ptr<VelTextSheetSegment>>& segments) {
  // Flattened in drawing order, segment, blocks, rows, fields, so that two layouts compare with a
  // single equality.
  std::vector<std::array<int, 4>> all;
  const auto add = [&all](const VelRectangle& r) { all.push_back({r.x, r.y, r.width, r.height}); };
  for (const auto& segment : segments) {
    add(segment->hit_rectangle);
    for (const VelTextSheetBlock* block : segment->blocks) {
      add(block->hit_rectangle);
      for (const VelTextSheetRow* row : block->rows) {
        add(row->hit_rectangle);
        for (const VelTextSheetField* field : row->fields) add(field->hit_rectangle);
      }
    }
  }
  return all;
}

}  // namespace

// Three segments of three blocks with three rows each make the sheet far taller than the 300 pixel
// canvas.
TEST_F(TextSheetDrawing, ALongSheetDrawsOnlyItsClipAndMovesTheRestAsAFullDrawingWould) {
  std::vector<std::unique_ptr<VelTextSheetSegment>> segments;
  for (const char* name : {"Condition", "Frame", "Back"}) {
    segments.push_back(new_segment(name));
    for (const char* block_name : {"Front", "Edges", "Reverse"}) {
      VelTextSheetBlock* block = add_block(*segments.back(), block_name);
      for (const char* caption : {"Surface", "Support", "Varnish"}) {
        add_text_field(*add_row(*block, caption), "Stable, with light abrasion");
      }
    }
  }
  VelGfxTextSheetPlaces places;
  // Editing is on for every pass. p decides whether positions are kept in places or everything is
  // laid out and drawn in full.
  const auto draw = [&](Canvas& canvas, int y, VelGfxTextSheetPlaces* p) {
    canvas.context.editing = true;
    canvas.context.places = p;
    for (const auto& segment : segments) {
      y = vel_gfx_text_sheet_draw_segment(canvas.context, y, *segment, true, false);
    }
    return y;
  };
  // Laid out once from the top, then scrolled into the middle block of the
  // middle segment: everything above and below moves without being drawn.
  Canvas first(600, 300);
  // The first pass fills places with the layout starting at 25.
  const int end = draw(first, 25, &places);
  // Moves the start up by half the sheet's height so the middle comes into view; with an end of
  // 2025 the start is 25 - 1000 = -975.
  const int scrolled = 25 - (end - 25) / 2;
  Canvas kept(600, 300);
  const int kept_end = draw(kept, scrolled, &places);
  const std::vector<std::array<int, 4>> moved = all_rectangles(segments);
  Canvas full(600, 300);
  // Drawing without places must end at the same y and leave the same rectangles as the pass that
  // used places.
  EXPECT_EQ(draw(full, scrolled, nullptr), kept_end);
  EXPECT_EQ(all_rectangles(segments), moved);
  cairo_surface_flush(kept.surface());
  cairo_surface_flush(full.surface());
  // Both canvases must hold the same bytes over all 300 rows.
  EXPECT_EQ(0, memcmp(cairo_image_surface_get_data(kept.surface()),
                      cairo_image_surface_get_data(full.surface()),
                      static_cast<size_t>(cairo_image_surface_get_stride(full.surface())) * 300));
  // Back at the top, again without a full layout in between.
  Canvas top(600, 300);
  // Drawn at the top again straight from the scrolled places; a full layout without places must
  // give the same rectangles.
  draw(top, 25, &places);
  const std::vector<std::array<int, 4>> back = all_rectangles(segments);
  Canvas top_full(600, 300);
  draw(top_full, 25, nullptr);
  EXPECT_EQ(all_rectangles(segments), back);
}
