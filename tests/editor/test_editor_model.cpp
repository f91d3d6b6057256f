// The Editor's rules over the open file: which report may change, when marks
// may be added, what finishing an item settles, and dropping remark codes
// that no mark uses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/object_file.h"
#include "core/remark.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "editor/editor_model.h"
#include "tests/editor/report_test_support.h"

namespace {

using vel_test::report_type;

// Each case passes the two flags to the helper and compares both getters against the type's last
// report. A working report exists when the helper is asked for a type with no report yet or with
// an ongoing report, while the ongoing-report getter answers only in the ongoing case. For
// example, {true, false, true} expects a working report but a null ongoing report.
TEST(EditorWorkingReport, TheWorkingReportIsTheLatestWhileItMayChange) {
  const struct {
    bool no_report_yet, ongoing, has_working;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
  for (const auto& c : cases) {
    auto type = report_type(c.no_report_yet, c.ongoing);
    EXPECT_EQ(get_working_report(*type), c.has_working ? type->reports.last() : nullptr);
    EXPECT_EQ(vel_report_type_get_ongoing_report(*type),
              c.ongoing ? type->reports.last() : nullptr);
  }
  // A type marked ongoing but holding no reports at all must still give nullptr, so the
  // working-report lookup has to cope with an empty report list.
  VelReportType empty;
  empty.ongoing = true;
  EXPECT_EQ(get_working_report(empty), nullptr);
}

// Only the first case is true; every other case changes exactly one input away from it, so each
// false result pins down one condition that editing requires.
TEST(EditorEditingAvailable, OnlyOnAViewOfTheOngoingReportOfAWritableFile) {
  auto type = report_type(false, true);
  VelView* front = type->views.append(vel_view_new());
  VelView* back = type->views.append(vel_view_new());
  // The test treats the helper's first and last reports as distinct, the first being older than
  // the ongoing last one.
  VelReport* older = type->reports.first();
  VelReport* ongoing = type->reports.last();
  VelViewAppearance* older_front = older->view_appearances.append(vel_view_appearance_new(front));
  VelViewAppearance* ongoing_front =
      ongoing->view_appearances.append(vel_view_appearance_new(front));
  // The back view appears only in the older report, so pairing this appearance with the ongoing
  // report stands for a view the ongoing report no longer shows.
  VelViewAppearance* older_back = older->view_appearances.append(vel_view_appearance_new(back));
  // The latest report of this second type is not ongoing, so its latest report counts as locked
  // even though its appearance uses the same front view.
  auto locked = report_type(false, false);
  VelViewAppearance* locked_front =
      locked->reports.last()->view_appearances.append(vel_view_appearance_new(front));
  const struct {
    const char* name;
    bool read_only;
    const VelReportType* type;
    const VelReport* report;
    const VelViewAppearance* view;
    bool available;
  } cases[] = {
      {"the ongoing report's view", false, type.get(), ongoing, ongoing_front, true},
      {"read-only", true, type.get(), ongoing, ongoing_front, false},
      {"the text sheet", false, type.get(), ongoing, nullptr, false},
      {"an older report", false, type.get(), older, older_front, false},
      {"an erased view shown beside the ongoing report", false, type.get(), ongoing, older_back,
       false},
      {"a locked latest report", false, locked.get(), locked->reports.last(), locked_front, false},
      {"no report", false, type.get(), nullptr, ongoing_front, false},
      {"no report type", false, nullptr, ongoing, ongoing_front, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(editing_is_available(c.read_only, c.type, c.report, c.view), c.available);
  }
}

// Marks with remark tags spread over types, reports and views.
class EditorRemarkPrune : public testing::Test {
 protected:
  // Five remarks are listed in the order A1 to E5, and each test checks which of them survive the
  // pruning and in what order.
  void SetUp() override {
    context_.object_file = vel_object_file_new();
    for (const char* code : {"A1", "B2", "C3", "D4", "E5"}) {
      auto remark = vel_remark_new();
      remark->code = code;
      file().active_remark_list.append(std::move(remark));
    }
  }
  VelObjectFile& file() { return *context_.object_file; }

  // A mark on a new view appearance of a new report of the type, tagged with
  // each group of codes.
  void add_mark(VelReportType& type, std::vector<std::vector<const char*>> tags) {
    VelView* view = type.views.append(vel_view_new());
    VelMark* mark = vel_view_add_mark(*view, vel_mark_new());
    VelReport* report = type.reports.append(vel_report_new());
    VelViewAppearance* appearance = report->view_appearances.append(vel_view_appearance_new(view));
    VelMarkAppearance* mark_appearance =
        appearance->mark_appearances.append(vel_mark_appearance_new(mark));
    for (const auto& codes : tags) {
      VelRemarktag* tag = mark_appearance->remark_tags.append(vel_remarktag_new());
      for (const char* code : codes) tag->codes.append(vel_remarktag_code_new())->code = code;
    }
  }

  // The codes are read in list order, so comparisons check both which remarks remain and their
  // order.
  std::vector<std::string> codes() {
    std::vector<std::string> out;
    for (const VelRemark* remark : file().active_remark_list) out.push_back(remark->code);
    return out;
  }

  EditorContext context_;
};

// Tags B2, E5 and B2 again on the first type, none on its second report, and D4 on the second type
// leave B2, D4 and E5. They stay in the list's own order rather than tag order, the duplicate B2
// keeps a single entry, and A1 and C3 are dropped.
TEST_F(EditorRemarkPrune, KeepsEveryCodeAnyReportUsesAndDropsTheRest) {
  VelReportType* first = file().report_types.append(vel_report_type_new(VelLangstr{}));
  VelReportType* second = file().report_types.append(vel_report_type_new(VelLangstr{}));
  add_mark(*first, {{"B2"}, {"E5", "B2"}});  // an older report
  add_mark(*first, {});
  add_mark(*second, {{"D4"}});
  remove_unused_remarks_from_active_remark_list(context_);
  EXPECT_EQ(codes(), (std::vector<std::string>{"B2", "D4", "E5"}));
}

TEST_F(EditorRemarkPrune, WithoutMarksEveryRemarkGoes) {
  file().report_types.append(vel_report_type_new(VelLangstr{}));
  remove_unused_remarks_from_active_remark_list(context_);
  EXPECT_TRUE(codes().empty());
  // A code no remark has changes nothing.
  VelReportType* type = file().report_types.first();
  // A tag whose code matches no remark neither adds a remark nor fails, so the list stays empty.
  add_mark(*type, {{"Z9"}});
  remove_unused_remarks_from_active_remark_list(context_);
  EXPECT_TRUE(codes().empty());
}

// The counter ends at the larger of itself and the finished number. For example, counter 4 with
// number 5 gives 5, not 6, while number 3 leaves 4.
TEST(EditorFinishedItems, TheCounterRisesToAFinishedNumberAndNeverFalls) {
  const struct {
    int32_t counter;
    int64_t number;
    int32_t after;
  } cases[] = {
      {4, 3, 4},  // an old number below the counter
      {4, 4, 4},  //
      {4, 5, 5},  // the item just added
      {4, 9, 9},  // a number from further on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.counter << " " << c.number);
    // A fresh file for each case keeps one case's raised counter from carrying into the next.
    auto file = vel_object_file_new();
    file->next_item_number = c.counter;
    raise_item_counter(*file, c.number);
    EXPECT_EQ(file->next_item_number, c.after);
  }
}

TEST(EditorFinishedItems, MovedFiguresTakeTheirOffsetsIntoTheirPoints) {
  auto mark = vel_mark_new();
  auto appearance = vel_mark_appearance_new(mark.get());
  // The first figure has no offset; the second is moved by +5 in x and -5 in y.
  for (const double offset : {0.0, 5.0}) {
    auto figure = vel_figure_new();
    vel_figure_add_point(*figure, vel_point_new(10, 20));
    vel_figure_add_point(*figure, vel_point_new(30, 40));
    figure->offset_x = offset;
    figure->offset_y = -offset;
    vel_mark_appearance_add_figure(*appearance, std::move(figure));
  }
  fold_figure_offsets_into_points(*appearance);
  std::vector<double> coordinates;
  for (const VelFigure* figure : appearance->figures) {
    EXPECT_EQ(figure->offset_x, 0);
    EXPECT_EQ(figure->offset_y, 0);
    for (const VelPoint* point : figure->points) {
      coordinates.push_back(point->x);
      coordinates.push_back(point->y);
    }
  }
  // The first figure's points stay as they were. The second figure's points become (10+5, 20-5) =
  // (15, 15) and (30+5, 40-5) = (35, 35), and both offsets are reset to zero.
  EXPECT_EQ(coordinates, (std::vector<double>{10, 20, 30, 40, 15, 15, 35, 35}));
}

}  // namespace
