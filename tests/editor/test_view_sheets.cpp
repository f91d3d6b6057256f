// The view summary sheet and the text sheet page, painted with the pinned
// fonts onto image surfaces: the table columns found by their lines, the rows
// by their hit rectangles, the cell texts, the returned heights, and the
// parts that come and go with the display modes and the report's state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "core/platform.h"
#include "core/text_sheet.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "editor/view_sheets.h"
#include "tests/toolkit/langstr_test_support.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/app_assets.h"

namespace {

using vel_test::Canvas;
using vel_test::screenshot_path;

constexpr int kWidth = 700;

VelLangstr text(std::string_view s) {
  return vel_test::untagged(s);
}

bool is_black(uint32_t pixel) {
  return (pixel & 0xFFFFFF) == 0;
}

bool is_grey_note(uint32_t pixel) {
  return (pixel & 0xFFFFFF) == 0xC0C0C0;
}

void save(Canvas& canvas, const char* name) {
  EXPECT_EQ(cairo_surface_write_to_png(canvas.surface.get(), screenshot_path(name).c_str()),
            CAIRO_STATUS_SUCCESS);
}

bool empty(const VelRectangle& r) {
  return r.width == 0 || r.height == 0;
}

// An older report (dated) had marks 1 and 2; the ongoing report keeps mark 2,
// erased mark 1 (with a removal comment) and added mark 3.
class ViewSheetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    context_.object_file = vel_object_file_new();
    file_ = context_.object_file.get();
    file_->object_id = "OBJ-7";
    type_ = file_->report_types.append(vel_report_type_new(text("Survey")));
    view_ = type_->views.append(vel_view_new());
    view_->sides_size = 10;
    older_ = type_->reports.append(vel_report_new());
    older_->date = VelDate{2021, 3, 4};
    ongoing_ = type_->reports.append(vel_report_new());
    ongoing_->date = VelDate{2022, 5, 6};
    type_->ongoing = true;
    old_appearance_ = older_->view_appearances.append(vel_view_appearance_new(view_));
    appearance_ = ongoing_->view_appearances.append(vel_view_appearance_new(view_));

    mark1_ = add_mark(1);
    mark1_->removal_comment = text("Repaired in 2022");
    mark2_ = add_mark(2);
    old_appearance_->mark_appearances.append(vel_mark_appearance_new(mark1_))->comment =
        text("Old crack");
    old_appearance_->mark_appearances.append(vel_mark_appearance_new(mark2_));
    VelMarkAppearance* two = appearance_->mark_appearances.append(vel_mark_appearance_new(mark2_));
    two->comment = text("Scratch");
    remark_tag(*two, {"B1", "A10"});
    remark_tag(*two, {"A2", "A10"});
    mark3_ = add_mark(3);
    appearance_->mark_appearances.append(vel_mark_appearance_new(mark3_))->comment = text(
        "A long comment that wraps onto a second line in the narrow comment column of "
        "the marks table, and a third one too.");

    state_.report_type = type_;
    state_.report = ongoing_;
    state_.view_appearance = appearance_;
    state_.record_hit_rectangles = true;
  }

  VelMark* add_mark(int number) {
    auto mark = vel_mark_new();
    mark->number = number;
    return vel_view_add_mark(*view_, std::move(mark));
  }

  static void remark_tag(VelMarkAppearance& appearance, std::initializer_list<const char*> codes) {
    auto tag = vel_remarktag_new();
    for (const char* c : codes) {
      auto code = vel_remarktag_code_new();
      code->code = c;
      tag->codes.append(std::move(code));
    }
    appearance.remark_tags.append(std::move(tag));
  }

  void add_closeups() {
    for (uint32_t number : {4u, 5u}) {
      auto closeup = vel_closeup_new();
      closeup->number = number;
      closeup->width = 20;
      closeup->height = 20;
      closeup->comment = text("Detail");
      appearance_->closeups.append(std::move(closeup));
    }
  }

  int summary(Canvas& canvas, int scroll_y = 0) {
    return view_painter_draw_view_summary(context_, nullptr, canvas.cr.get(), state_, scroll_y,
                                          kWidth);
  }

  // The x of every black vertical line crossing the row just below its top.
  static std::vector<int> lines_in_row(Canvas& canvas, const VelRectangle& row) {
    std::vector<int> xs;
    for (int x = 0; x < kWidth; ++x) {
      if (is_black(canvas.at(x, row.y + 3))) xs.push_back(x);
    }
    return xs;
  }

  EditorContext context_;
  VelObjectFile* file_ = nullptr;
  VelReportType* type_ = nullptr;
  VelView* view_ = nullptr;
  VelReport* older_ = nullptr;
  VelReport* ongoing_ = nullptr;
  VelViewAppearance* old_appearance_ = nullptr;
  VelViewAppearance* appearance_ = nullptr;
  VelMark* mark1_ = nullptr;
  VelMark* mark2_ = nullptr;
  VelMark* mark3_ = nullptr;
  PainterState state_;
};

TEST_F(ViewSheetsTest, CellTextsOfAMark) {
  const struct {
    std::vector<std::vector<const char*>> tags;
    const char* expected;
  } codes[] = {
      {{}, ""},
      {{{}}, ""},
      {{{"B1", "A10"}, {"A2", "A10"}}, "A2, A10, B1"},
      {{{"x"}, {"x"}, {"x"}}, "x"},
  };
  for (const auto& c : codes) {
    auto appearance = vel_mark_appearance_new(mark3_);
    for (const auto& tag : c.tags) {
      auto t = vel_remarktag_new();
      for (const char* code : tag) {
        auto rc = vel_remarktag_code_new();
        rc->code = code;
        t->codes.append(std::move(rc));
      }
      appearance->remark_tags.append(std::move(t));
    }
    EXPECT_EQ(get_remark_codes_string(*appearance), c.expected);
  }

  EXPECT_EQ(get_erased_text(*ongoing_, mark2_, false), "No");
  EXPECT_EQ(get_erased_text(*ongoing_, mark1_, true),
            *vel_platform_get_date_string(ongoing_->date));
  ongoing_->date = VelDate{};
  EXPECT_EQ(get_erased_text(*ongoing_, mark1_, true), "Yes");
}

TEST_F(ViewSheetsTest, MarkColumnsFollowTheWidthRuleWithTheErasedColumnOnlyWhenShown) {
  for (bool erased : {false, true}) {
    SCOPED_TRACE(erased);
    state_.display.show_erased_marks = erased;
    Canvas canvas(kWidth, 900);
    summary(canvas);
    cairo_surface_flush(canvas.surface.get());
    const VelRectangle row = mark2_->id_hit_rectangle;
    ASSERT_FALSE(empty(row));
    const std::vector<int> lines = lines_in_row(canvas, row);
    // The outline at 25 and W - 26, and a line between each two columns.
    ASSERT_EQ(lines.size(), erased ? 6u : 5u);
    EXPECT_EQ(lines.front(), 25);
    EXPECT_EQ(lines.back(), kWidth - 26);
    std::vector<int> columns;
    for (size_t i = 0; i + 1 < lines.size(); ++i) columns.push_back(lines[i + 1] - lines[i] - 1);
    int others = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i == 2) continue;
      EXPECT_GE(columns[i], 30);
      EXPECT_LE(columns[i], (kWidth - 50) / 4);
      others += columns[i];
    }
    // The comment column takes the rest, one pixel less with the Erased column.
    EXPECT_EQ(columns[2], kWidth - 55 - others - (erased ? 1 : 0));
    save(canvas, erased ? "ViewSheets.SummaryWithErasedMarks.png" : "ViewSheets.Summary.png");
  }
}

TEST_F(ViewSheetsTest, MarkRowsFollowEachOtherAsTallAsTheirTallestCell) {
  state_.display.show_erased_marks = true;
  Canvas canvas(kWidth, 900);
  const int height = summary(canvas);
  // With erased marks shown the rows are in item-number order: 1, 2, 3.
  const VelRectangle r1 = mark1_->id_hit_rectangle;
  const VelRectangle r2 = mark2_->id_hit_rectangle;
  const VelRectangle r3 = mark3_->id_hit_rectangle;
  EXPECT_EQ(r1.y + r1.height, r2.y);
  EXPECT_EQ(r2.y + r2.height, r3.y);
  // Mark 1 has its comment and the removal comment below it; mark 3 wraps.
  EXPECT_GT(r1.height, r2.height);
  EXPECT_GT(r3.height, r2.height);
  for (const VelRectangle& r : {r1, r2, r3}) {
    EXPECT_EQ(r.x, 25);
    EXPECT_EQ(r.width, kWidth - 50);
  }
  EXPECT_EQ(height, r3.y + r3.height + 26);
  // The height does not depend on the scroll: it is the content's plus the
  // scroll, so that the canvas can size its range.
  Canvas scrolled(kWidth, 900);
  EXPECT_EQ(summary(scrolled, 40), height);
  EXPECT_EQ(mark3_->id_hit_rectangle.y, r3.y - 40);
}

TEST_F(ViewSheetsTest, SectionsComeAndGoWithTheViewAndTheModes) {
  Canvas plain(kWidth, 900);
  const int with_marks = summary(plain);
  // Neither name nor comment: no rows, empty rectangles.
  EXPECT_TRUE(empty(state_.name_rectangle));
  EXPECT_TRUE(empty(state_.comment_rectangle));

  appearance_->name = text("Front");
  appearance_->comment = text("Seen from the door");
  state_.view_name_selected = true;
  Canvas named(kWidth, 900);
  const int with_rows = summary(named);
  cairo_surface_flush(named.surface.get());
  EXPECT_FALSE(empty(state_.name_rectangle));
  EXPECT_EQ(state_.comment_rectangle.y, state_.name_rectangle.y + state_.name_rectangle.height);
  EXPECT_EQ(with_rows - with_marks, state_.name_rectangle.height + state_.comment_rectangle.height);
  // The selected name row is underlaid, the comment row is not.
  EXPECT_EQ(named.at(30, state_.name_rectangle.y + 3) & 0xFFFFFF, 0xE0E0E0u);
  EXPECT_EQ(named.at(30, state_.comment_rectangle.y + 3) & 0xFFFFFF, 0xFFFFFFu);

  add_closeups();
  Canvas closeups(kWidth, 900);
  const int with_closeups = summary(closeups);
  EXPECT_GT(with_closeups, with_rows);
  const VelCloseup* first = appearance_->closeups.first();
  EXPECT_FALSE(empty(first->hit_rectangle));
  save(closeups, "ViewSheets.SummaryWithCloseups.png");

  state_.display.hide_closeups = true;
  Canvas hidden(kWidth, 900);
  // The closeups' block and the "Extra copy" checkbox stay, the table goes.
  const int without_table = summary(hidden);
  EXPECT_LT(without_table, with_closeups);
  EXPECT_GT(without_table, with_rows);

  state_.display.hide_closeups = false;
  state_.display.hide_all_marks = true;
  Canvas no_marks(kWidth, 900);
  const int closeups_only = summary(no_marks);
  EXPECT_LT(closeups_only, with_closeups - mark2_->id_hit_rectangle.height);
}

TEST_F(ViewSheetsTest, TextSheetPageOffersEditingOnlyForTheWorkingReport) {
  const VelLangstr condition = text("Condition");
  ongoing_->text_sheet->segments.append(vel_text_sheet_segment_new(&condition));
  older_->text_sheet->segments.append(vel_text_sheet_segment_new(&condition));

  const struct {
    VelReport* report;
    bool read_only;
    bool editable;
  } cases[] = {{ongoing_, false, true}, {ongoing_, true, false}, {older_, false, false}};
  std::vector<int> separators;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report == ongoing_ ? "ongoing" : "older");
    context_.read_only = c.read_only;
    state_.report = c.report;
    state_.add_segments_rectangle = VelRectangle{1, 1, 1, 1};
    Canvas canvas(kWidth, 600);
    const int height =
        view_painter_draw_text_sheet(context_, nullptr, canvas.cr.get(), state_, 0, kWidth);
    cairo_surface_flush(canvas.surface.get());
    EXPECT_GT(height, 100);
    EXPECT_EQ(!empty(state_.add_segments_rectangle), c.editable);
    // The grey note under the header pushes the first separator, a row
    // mostly grey across the page, down.
    int separator = 0;
    for (int y = 0; y < 600 && separator == 0; ++y) {
      int row = 0;
      for (int x = 0; x < kWidth; ++x) row += is_grey_note(canvas.at(x, y)) ? 1 : 0;
      if (row > kWidth / 2) separator = y;
    }
    separators.push_back(separator);
    save(canvas,
         c.editable ? "ViewSheets.TextSheetPage.png" : "ViewSheets.TextSheetPageLocked.png");
  }
  EXPECT_GT(separators[0], separators[1] + 10);
  EXPECT_EQ(separators[1], separators[2]);
}

}  // namespace
