// The images and views window without a display: the picker's layout and
// scroll range, which images are in use, the details text, the framing rule,
// the OK of "Manage views" on a report type with an earlier report, and the
// choices "Configure view" takes over.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/interface_text.h"
#include "core/object_file.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "editor/image_picker.h"
#include "editor/images_and_views.h"
#include "editor/images_and_views_window.h"
#include "editor/view_configure_windows.h"
#include "tests/toolkit/langstr_test_support.h"

namespace {

VelLangstr text(std::string_view s) {
  return vel_test::untagged(s);
}

std::string name_of(const VelViewAppearance& appearance) {
  // An appearance without translations gives "", so comparisons never index an empty list.
  return appearance.name.translations.empty() ? "" : appearance.name.translations[0].text;
}

// ---- the picker ----

TEST(ImagePickerLayout, CellsWrapWhenTheNextCellWouldPassTheWidth) {
  using P = ImagePickerPoint;
  // Cells are 150-pixel squares on a 160-pixel pitch, starting at 10. A row holds a cell only if
  // its right edge plus the 10-pixel margin fits: 10 + 3 * 160 = 490, so 490 holds three cells and
  // 489 holds two. The content height is 10 plus 160 for each row, giving 10 with no images.
  const struct {
    int count;
    int width;
    std::vector<P> cells;
    int content_height;
  } cases[] = {
      {0, 490, {}, 10},
      {1, 490, {{10, 10}}, 170},
      // The picker's own width for 3 columns holds exactly 3.
      {3, 490, {{10, 10}, {170, 10}, {330, 10}}, 170},
      {4, 490, {{10, 10}, {170, 10}, {330, 10}, {10, 170}}, 330},
      // One pixel less and the third cell goes to the next row.
      {3, 489, {{10, 10}, {170, 10}, {10, 170}}, 330},
      // Narrower than one cell: one a row.
      {2, 100, {{10, 10}, {10, 170}}, 330},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " in " << c.width);
    EXPECT_EQ(image_picker_layout_cells(c.count, c.width), c.cells);
    EXPECT_EQ(image_picker_content_height(c.count, c.width), c.content_height);
  }
}

// Seven images in width 490 make three rows, for a content height of 10 + 3 * 160 = 490. In a
// 170-high area the largest offset is 490 - 170 = 320, so 400 is pulled back to 320. When the
// content fits, the offset becomes 0.
TEST(ImagePickerLayout, ScrollRangeKeepsTheOffsetInsideTheContent) {
  const struct {
    int count, width, height, offset;
    ImagePickerScrollRange range;
  } cases[] = {
      // Fits: nothing to scroll, whatever the old offset.
      {3, 490, 170, 40, {0, 10, 10, 10, 10}},
      {0, 490, 10, 0, {0, 10, 10, 10, 10}},
      // Seven images make three rows (490 high) in a 170-pixel area.
      {7, 490, 170, 0, {0, 490, 10, 170, 170}},
      {7, 490, 170, 319, {319, 490, 10, 170, 170}},
      // An offset past the end is pulled back to the last page.
      {7, 490, 170, 320, {320, 490, 10, 170, 170}},
      {7, 490, 170, 400, {320, 490, 10, 170, 170}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " at offset " << c.offset);
    EXPECT_EQ(image_picker_scroll_range(c.count, c.width, c.height, c.offset), c.range);
  }
}

// The offset is added to y before the lookup. The 10-pixel gaps and margin miss, because a square
// spans [10, 160) and 160 is outside it. With offset 160, (50, 15) lands on cell 3. (335, 10)
// would be cell 5, past the four images, so it returns -1.
TEST(ImagePickerLayout, HitTakesTheSquareOfTheCellAndTheOffset) {
  const struct {
    double x, y;
    int offset;
    int hit;
  } cases[] = {{10, 10, 0, 0},  {159.5, 159.5, 0, 0}, {160, 100, 0, -1},
               {170, 10, 0, 1}, {5, 50, 0, -1},       {50, 165, 0, -1},
               {50, 175, 0, 3}, {50, 15, 160, 3},     {335, 10, 160, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " offset " << c.offset);
    EXPECT_EQ(image_picker_hit(4, 490, c.offset, c.x, c.y), c.hit);
  }
}

// ---- the work of "Manage views" ----

// "Survey" has a locked report with the views Front and Back and an ongoing
// one with Front and Side; "Loan" has a view of the third image that no
// report shows.
class ImagesAndViews : public testing::Test {
 protected:
  // The three images are 4000, 3000 and 2000 wide, all 3000 high. Back and Side are both views of
  // the second image. Loan has no report yet, and its single empty report shows no view. work_ is
  // built from Survey's ongoing report.
  void SetUp() override {
    context_.object_file = vel_object_file_new();
    file_ = context_.object_file.get();
    for (int i = 0; i < 3; ++i) images_[i] = file_->images.append(image(4000 - i * 1000, 3000));
    survey_ = file_->report_types.append(vel_report_type_new(text("Survey")));
    survey_->ongoing = true;
    front_ = view_of(*survey_, images_[0]);
    back_ = view_of(*survey_, images_[1]);
    side_ = view_of(*survey_, images_[1]);
    locked_ = survey_->reports.append(vel_report_new());
    locked_->date = {2024, 3, 5};
    appear(*locked_, front_, "Front");
    appear(*locked_, back_, "Back");
    ongoing_ = survey_->reports.append(vel_report_new());
    ongoing_->date = {2025, 6, 1};
    appear(*ongoing_, front_, "Front");
    appear(*ongoing_, side_, "Side");
    loan_ = file_->report_types.append(vel_report_type_new(text("Loan")));
    loan_->no_report_yet = true;
    loan_->reports.append(vel_report_new());
    view_of(*loan_, images_[2]);

    work_.file = file_;
    work_.report_type = survey_;
    work_.report = ongoing_;
    ASSERT_TRUE(image_manager_work_add_report_rows(work_));
  }

  static std::unique_ptr<VelImage> image(int width, int height) {
    // Each image is backed by a temporary file with a length of 2048, which the details show as
    // 2.0 KB.
    return vel_image_new(std::tmpfile(), 2048, width, height);
  }
  static VelView* view_of(VelReportType& type, VelImage* image) {
    VelView* view = type.views.append(vel_view_new());
    view->image = image;
    return view;
  }
  static VelViewAppearance* appear(VelReport& report, VelView* view, const char* name) {
    VelViewAppearance* appearance = report.view_appearances.append(vel_view_appearance_new(view));
    appearance->name = text(name);
    return appearance;
  }

  ImageManagerRow* row(int index) { return work_.rows[index].get(); }
  std::vector<ImageManagerRow*> rows() {
    std::vector<ImageManagerRow*> out;
    for (const auto& r : work_.rows) out.push_back(r.get());
    return out;
  }
  std::vector<VelImage*> file_images() {
    std::vector<VelImage*> out;
    for (VelImage* i : file_->images) out.push_back(i);
    return out;
  }
  std::vector<std::string> report_names() {
    std::vector<std::string> out;
    for (const VelViewAppearance* a : ongoing_->view_appearances) out.push_back(name_of(*a));
    return out;
  }
  std::vector<VelView*> survey_views() {
    std::vector<VelView*> out;
    for (VelView* v : survey_->views) out.push_back(v);
    return out;
  }
  void commit(const std::vector<ImageManagerRow*>& order, const VelViewAppearance* shown = nullptr,
              VelViewAppearance** replacement = nullptr) {
    // The images are passed in the file's current order. The callback stores whatever appearance
    // the canvas should show in place of the shown one.
    image_manager_commit(context_, work_, file_images(), order, shown,
                         [&](VelViewAppearance* a) { *replacement = a; });
  }

  EditorContext context_;
  VelObjectFile* file_ = nullptr;
  VelImage* images_[3] = {};
  VelReportType* survey_ = nullptr;
  VelReportType* loan_ = nullptr;
  VelView* front_ = nullptr;
  VelView* back_ = nullptr;
  VelView* side_ = nullptr;
  VelReport* locked_ = nullptr;
  VelReport* ongoing_ = nullptr;
  ImageManagerWork work_;
};

// Each row keeps its source appearance and owns a working appearance and a working view, both new
// objects. The working view still points at the original image.
TEST_F(ImagesAndViews, RowsAreCopiesOfTheReportsAppearancesAndTheirViews) {
  ASSERT_EQ(work_.rows.size(), 2u);
  const VelViewAppearance* source = ongoing_->view_appearances.first();
  EXPECT_EQ(row(0)->source, source);
  EXPECT_NE(row(0)->working.get(), source);
  EXPECT_EQ(row(0)->working->view, row(0)->working_view.get());
  EXPECT_NE(row(0)->working_view.get(), front_);
  EXPECT_EQ(row(0)->working_view->image, images_[0]);
  EXPECT_EQ(name_of(*row(1)->working), "Side");
}

// On commit, the width changes made in the working view reach front_ itself. The report gets new
// appearances in the rows' order, pointing at the type's own views. The type's view order stays as
// it was, the rows are emptied, and the context is marked modified.
TEST_F(ImagesAndViews, ReorderingAndNewWidthsReachTheReportOnOk) {
  row(0)->working_view->sides_size = 12;
  row(0)->working_view->mount_size = 3;
  const VelViewAppearance* old_front = ongoing_->view_appearances.first();
  commit({row(1), row(0)});
  EXPECT_EQ(report_names(), (std::vector<std::string>{"Side", "Front"}));
  // The appearances show the report type's own views again.
  EXPECT_EQ(ongoing_->view_appearances.first()->view, side_);
  EXPECT_EQ(ongoing_->view_appearances.last()->view, front_);
  EXPECT_NE(ongoing_->view_appearances.last(), old_front);
  EXPECT_EQ(front_->sides_size, 12);
  EXPECT_EQ(front_->mount_size, 3);
  EXPECT_EQ(survey_views(), (std::vector<VelView*>{front_, back_, side_}));
  EXPECT_TRUE(work_.rows.empty());
  EXPECT_TRUE(context_.modified);
  // The earlier report is untouched.
  EXPECT_EQ(locked_->view_appearances.count(), 2);
}

// When the shown appearance's row is erased, the callback is told null, so the canvas shows no
// view.
TEST_F(ImagesAndViews, ErasingTheShownViewLeavesTheCanvasWithoutOne) {
  VelViewAppearance* shown = ongoing_->view_appearances.last();
  VelViewAppearance* replacement = shown;
  image_manager_work_erase_row(work_, row(1));
  commit(rows(), shown, &replacement);
  EXPECT_EQ(replacement, nullptr);
  EXPECT_EQ(report_names(), (std::vector<std::string>{"Front"}));
  // Side was only in the ongoing report: it is gone; Back stays for the locked one.
  EXPECT_EQ(survey_views(), (std::vector<VelView*>{front_, back_}));
}

// The shown appearance is replaced by the row's working copy, which after commit points at the
// real front_.
TEST_F(ImagesAndViews, TheShownViewMovesToItsWorkingCopy) {
  VelViewAppearance* replacement = nullptr;
  ImageManagerRow* front_row = row(0);
  const VelViewAppearance* expected = front_row->working.get();
  commit({row(1), row(0)}, ongoing_->view_appearances.first(), &replacement);
  EXPECT_EQ(replacement, expected);
  EXPECT_EQ(replacement->view, front_);
}

// Front leaves the ongoing report, but the locked report still shows it, so the view stays in the
// type.
TEST_F(ImagesAndViews, AViewOfAnEarlierReportSurvivesItsErasure) {
  image_manager_work_erase_row(work_, row(0));
  commit(rows());
  EXPECT_EQ(report_names(), (std::vector<std::string>{"Side"}));
  EXPECT_EQ(survey_views(), (std::vector<VelView*>{front_, back_, side_}));
  EXPECT_EQ(locked_->view_appearances.first()->view, front_);
}

// A row made for an image has no source. On commit its view is appended at the end of the type's
// views, and its appearance takes its place in the commit order.
TEST_F(ImagesAndViews, ANewViewJoinsTheReportType) {
  auto added = image_manager_row_new_for_image(images_[2]);
  ASSERT_TRUE(added);
  added->working->name = text("Top");
  ImageManagerRow* new_row = added.get();
  work_.rows.push_back(std::move(added));
  EXPECT_TRUE(image_manager_is_framing_editable(work_, *new_row));
  commit({row(0), new_row, row(1)});
  EXPECT_EQ(report_names(), (std::vector<std::string>{"Front", "Top", "Side"}));
  VelView* top = survey_->views.last();
  EXPECT_EQ(top->image, images_[2]);
  EXPECT_EQ(ongoing_->view_appearances.at(1)->view, top);
}

// Side gets a mark whose appearance carries the remark code CR, and the file's active list gets a
// remark with the same code. The rows are rebuilt so the working copy includes that mark
// appearance. After Side is erased and committed, both the view and the remark that no longer has
// a user are removed.
TEST_F(ImagesAndViews, ErasedViewsTakeTheirUnusedRemarkCodesAlong) {
  VelMark* mark = side_->marks.append(vel_mark_new());
  VelViewAppearance* side = ongoing_->view_appearances.last();
  VelMarkAppearance* appearance = side->mark_appearances.append(vel_mark_appearance_new(mark));
  auto tag = vel_remarktag_new();
  tag->codes.append(vel_remarktag_code_new())->code = "CR";
  appearance->remark_tags.append(std::move(tag));
  auto remark = vel_remark_new();
  remark->code = "CR";
  vel_remark_list_add_remark_sorted(file_->active_remark_list, std::move(remark));
  work_.rows.clear();
  ASSERT_TRUE(image_manager_work_add_report_rows(work_));
  // The working copy keeps the marks: erasing it asks first.
  EXPECT_FALSE(row(1)->working->mark_appearances.empty());
  EXPECT_FALSE(image_manager_is_framing_editable(work_, *row(1)));
  image_manager_work_erase_row(work_, row(1));
  commit(rows());
  EXPECT_TRUE(file_->active_remark_list.empty());
  EXPECT_EQ(survey_views(), (std::vector<VelView*>{front_, back_}));
}

// The picker order leaves the third image out, so commit drops it. The file takes ownership of the
// new image, which empties new_images.
TEST_F(ImagesAndViews, ImagesFollowThePickerAndErasedOnesGoAfterTheViews) {
  std::unique_ptr<VelImage> added = image(500, 400);
  VelImage* new_image = added.get();
  work_.new_images.push_back(std::move(added));
  EXPECT_TRUE(image_manager_work_is_new_image(work_, new_image));
  EXPECT_FALSE(image_manager_work_is_new_image(work_, images_[0]));
  // The Loan view is dropped first so that its image may go.
  vel_view_destroy(loan_->views.first());
  image_manager_commit(context_, work_, {images_[1], new_image, images_[0]}, rows(), nullptr, {});
  EXPECT_EQ(file_images(), (std::vector<VelImage*>{images_[1], new_image, images_[0]}));
  EXPECT_TRUE(work_.new_images.empty());
}

// An image counts as in use if a view of it will survive commit. That includes a view that no
// report shows, a row added in the window, and a view still shown by the locked report.
TEST_F(ImagesAndViews, AnImageIsInUseByEveryViewThatOutlivesOk) {
  // Front and Side rows; Loan's view that no report shows; none for the third in Survey.
  EXPECT_TRUE(image_manager_image_is_in_use(work_, images_[0]));
  EXPECT_TRUE(image_manager_image_is_in_use(work_, images_[1]));
  EXPECT_TRUE(image_manager_image_is_in_use(work_, images_[2]));
  vel_view_destroy(loan_->views.first());
  EXPECT_FALSE(image_manager_image_is_in_use(work_, images_[2]));
  // A view made in the window uses its image before OK.
  auto added = image_manager_row_new_for_image(images_[2]);
  ImageManagerRow* new_row = added.get();
  work_.rows.push_back(std::move(added));
  EXPECT_TRUE(image_manager_image_is_in_use(work_, images_[2]));
  image_manager_work_erase_row(work_, new_row);
  // Erasing Side leaves Back of the locked report on the second image.
  image_manager_work_erase_row(work_, row(1));
  EXPECT_TRUE(image_manager_image_is_in_use(work_, images_[1]));
  // Once the locked report shows Front instead of Back, no surviving view uses the second image.
  locked_->view_appearances.last()->view = front_;
  EXPECT_FALSE(image_manager_image_is_in_use(work_, images_[1]));
}

// A work without a report type counts every view of the file, whether or not a report shows it.
TEST_F(ImagesAndViews, ImagesModeCountsEveryView) {
  ImageManagerWork images_only;
  images_only.file = file_;
  vel_view_appearance_destroy(ongoing_->view_appearances.last());
  vel_view_appearance_destroy(locked_->view_appearances.last());
  // No report shows the second image's views any more; they still point at it.
  EXPECT_TRUE(image_manager_image_is_in_use(images_only, images_[1]));
}

// Spans pair a text with a flag that is true on headings. The second image is shown by both Survey
// reports, so each gets a line. After its row is erased, the ongoing report's line goes, because
// the rows stand for that report. Loan has no report yet, so it shows its name alone.
TEST_F(ImagesAndViews, DetailsNameTheReportsThatShowTheImage) {
  using S = ImageManagerDetailsSpan;
  const std::vector<S> head = {
      {"Size:\n", true}, {"3000 x 3000 pixels\n\n", false}, {"Weight:\n", true}, {"2.0 KB", false}};
  std::vector<S> expected = head;
  expected.insert(expected.end(), {{"\n\n", false},
                                   {"Survey", true},
                                   {":", true},
                                   {"\n" + vel_util_get_report_string(nullptr, *locked_), false},
                                   {"\n" + vel_util_get_report_string(nullptr, *ongoing_), false}});
  EXPECT_EQ(image_manager_get_details(work_, nullptr, *images_[1]), expected);
  // The rows stand for the ongoing report.
  image_manager_work_erase_row(work_, row(1));
  expected.pop_back();
  EXPECT_EQ(image_manager_get_details(work_, nullptr, *images_[1]), expected);

  // A report type without reports yet shows its name alone.
  appear(*loan_->reports.first(), loan_->views.first(), "Whole");
  expected = head;
  expected[1].text = "2000 x 3000 pixels\n\n";
  expected.insert(expected.end(), {{"\n\n", false}, {"Loan", true}});
  EXPECT_EQ(image_manager_get_details(work_, nullptr, *images_[2]), expected);
}

// Front is also shown by the locked report, so its framing is fixed. Side's framing becomes fixed
// once its appearance has a closeup or its view has a mark.
TEST_F(ImagesAndViews, FramingOfAnExistingViewIsLockedByOtherReportsMarksAndCloseups) {
  EXPECT_FALSE(image_manager_is_framing_editable(work_, *row(0)));  // Front: also locked
  EXPECT_TRUE(image_manager_is_framing_editable(work_, *row(1)));
  ongoing_->view_appearances.last()->closeups.append(vel_closeup_new());
  EXPECT_FALSE(image_manager_is_framing_editable(work_, *row(1)));
  vel_closeup_destroy(ongoing_->view_appearances.last()->closeups.first());
  side_->marks.append(vel_mark_new());
  EXPECT_FALSE(image_manager_is_framing_editable(work_, *row(1)));
}

// Clearing the rows and the new images frees them without touching the file.
TEST_F(ImagesAndViews, CancelFreesTheCopiesAndTheAddedImages) {
  work_.new_images.push_back(image(500, 400));
  work_.rows.push_back(image_manager_row_new_for_image(work_.new_images.back().get()));
  work_.rows.clear();
  work_.new_images.clear();
  // The file is as it was (the sanitizer build finds what a leak leaves).
  EXPECT_EQ(file_images(), (std::vector<VelImage*>{images_[0], images_[1], images_[2]}));
  EXPECT_EQ(report_names(), (std::vector<std::string>{"Front", "Side"}));
  EXPECT_EQ(ongoing_->view_appearances.first()->view, front_);
}

// With no ongoing report, views are refused unless the type has no report yet. With an ongoing
// one, only the last report may change views, and the first report gets the second text.
TEST(ImagesAndViewsWindow, ViewsNeedTheWorkingReport) {
  auto type = vel_report_type_new(text("Survey"));
  VelReport* first = type->reports.append(vel_report_new());
  EXPECT_STREQ(image_gui_get_views_refusal(*type, first),
               "To make changes to views, first start a new report.");
  type->no_report_yet = true;
  EXPECT_EQ(image_gui_get_views_refusal(*type, first), nullptr);
  type->no_report_yet = false;
  VelReport* second = type->reports.append(vel_report_new());
  type->ongoing = true;
  EXPECT_EQ(image_gui_get_views_refusal(*type, second), nullptr);
  EXPECT_STREQ(image_gui_get_views_refusal(*type, first),
               "To make changes to views, first select the ongoing report.");
}

// ---- "Configure view" ----

TEST(ConfigureView, OkTakesTheTextsAndTheNegatedFlags) {
  // Each hide flag is the negation of its include choice. An extra_copy of nullopt keeps the true
  // already set, and any other value replaces it.
  const struct {
    bool include_name, include_legend;
    std::optional<bool> extra_copy;
    bool hide_name, hide_legend, extra;
  } cases[] = {
      {true, true, std::nullopt, false, false, true},
      {false, true, false, true, false, false},
      {true, false, true, false, true, true},
      {false, false, std::nullopt, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.include_name << c.include_legend);
    VelViewAppearance working;
    working.extra_copy_without_closeups = true;
    ASSERT_TRUE(view_gui_configure_take_choices(working, text("Front"), text("Lit from left"),
                                                c.include_name, c.include_legend, c.extra_copy));
    EXPECT_EQ(name_of(working), "Front");
    EXPECT_EQ(working.comment.translations[0].text, "Lit from left");
    EXPECT_EQ(working.hide_name, c.hide_name);
    EXPECT_EQ(working.hide_legend, c.hide_legend);
    EXPECT_EQ(working.extra_copy_without_closeups, c.extra);
  }
}

// An empty name is refused with the error text, and nothing in the working appearance changes, not
// even hide_name.
TEST(ConfigureView, AViewMustHaveAName) {
  VelViewAppearance working;
  working.name = text("Old");
  working.hide_name = true;
  EXPECT_FALSE(view_gui_configure_take_choices(working, VelLangstr{}, text("c"), true, true, true));
  EXPECT_STREQ(vel_error_get(), "The view must have a name.");
  EXPECT_EQ(name_of(working), "Old");
  EXPECT_TRUE(working.hide_name);
}

// The texts and flags are always copied back. The widths are copied only when framing is editable;
// otherwise the view keeps its initial 0.
TEST(ConfigureView, CopyBackTakesTheWidthsOnlyWithTheFramingEditable) {
  for (const bool framing : {false, true}) {
    VelView view;
    VelView working_view;
    working_view.sides_size = 4;
    working_view.frame_size = 5;
    working_view.mount_size = 6;
    VelViewAppearance appearance;
    appearance.view = &view;
    VelViewAppearance working;
    working.view = &working_view;
    working.name = text("Back");
    working.hide_legend = true;
    view_gui_configure_copy_back(appearance, working, framing);
    EXPECT_EQ(name_of(appearance), "Back");
    EXPECT_TRUE(appearance.hide_legend);
    EXPECT_EQ(view.sides_size, framing ? 4 : 0);
    EXPECT_EQ(view.frame_size, framing ? 5 : 0);
    EXPECT_EQ(view.mount_size, framing ? 6 : 0);
  }
}

}  // namespace
