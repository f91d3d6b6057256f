// The main window's decisions without a display: the info row's texts, the
// zoom keys, the working report and dropping unused remarks.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/object_file.h"
#include "core/remark.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "editor/main_window.h"

namespace {

const char kLockedSelectOngoing[] =
    "The selected report is locked. To make changes, first select the ongoing report.";
const char kLockedStartNew[] =
    "The selected report is locked. To make changes, first start a new report.";
const char kNoReportsYet[] =
    "No reports of this type exist yet. Until the first report is started, only some things are "
    "editable.";

// A type with two reports; flags as given.
std::unique_ptr<VelReportType> report_type(bool no_report_yet, bool ongoing) {
  auto type = vel_report_type_new(VelLangstr{});
  type->no_report_yet = no_report_yet;
  type->ongoing = ongoing;
  type->reports.append(vel_report_new());
  type->reports.append(vel_report_new());
  return type;
}

TEST(EditorMainWindowInfo, SaysWhyTheShownReportCannotBeChanged) {
  struct Case {
    const char* name;
    bool read_only, no_report_yet, ongoing;
    bool latest;  // the latest report is shown, else the first
    bool shown;
    const char* text;
    bool learn_more;
  };
  const Case cases[] = {
      {"the ongoing report", false, false, true, true, false, "", false},
      {"an older report beside an ongoing one", false, false, true, false, true,
       kLockedSelectOngoing, false},
      {"the locked latest report", false, false, false, true, true, kLockedStartNew, false},
      {"an older one, nothing ongoing", false, false, false, false, true, kLockedStartNew, false},
      {"the working report of a type without reports", false, true, false, true, true,
       kNoReportsYet, true},
      {"read-only says nothing", true, false, false, true, false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto type = report_type(c.no_report_yet, c.ongoing);
    const VelReport* report = c.latest ? type->reports.last() : type->reports.first();
    const MainWindowInfo info = main_window_get_info(c.read_only, type.get(), report);
    EXPECT_EQ(info.shown, c.shown);
    EXPECT_EQ(info.text, c.text);
    EXPECT_EQ(info.learn_more, c.learn_more);
  }
  EXPECT_FALSE(main_window_get_info(false, nullptr, nullptr).shown);
}

TEST(EditorMainWindowInfo, TheWorkingReportIsTheLatestWhileItMayChange) {
  const struct {
    bool no_report_yet, ongoing, has_working;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
  for (const auto& c : cases) {
    auto type = report_type(c.no_report_yet, c.ongoing);
    EXPECT_EQ(get_working_report(*type), c.has_working ? type->reports.last() : nullptr);
    EXPECT_EQ(get_ongoing_report(*type), c.ongoing ? type->reports.last() : nullptr);
  }
  VelReportType empty;
  empty.ongoing = true;
  EXPECT_EQ(get_working_report(empty), nullptr);
}

TEST(EditorMainWindowKeys, EachKeyActsOnceUntilReleasedAndIsConsumed) {
  struct Step {
    guint keyval;
    bool press;
    bool consumed;
    int zoom;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"held plus zooms in once, again after release",
       {{GDK_KEY_plus, true, true, 0},
        {GDK_KEY_plus, true, true, -1},
        {GDK_KEY_plus, false, true, -1},
        {GDK_KEY_plus, true, true, 0}}},
      {"the keypad's keys are the same characters",
       {{GDK_KEY_KP_Add, true, true, 0},
        {GDK_KEY_KP_Subtract, true, true, 1},
        {GDK_KEY_KP_0, true, true, 2},
        {GDK_KEY_KP_1, true, true, 3}}},
      {"plus on the keypad and typed count as one key",
       {{GDK_KEY_KP_Add, true, true, 0}, {GDK_KEY_plus, true, true, -1}}},
      {"minus, one and zero",
       {{GDK_KEY_minus, true, true, 1}, {GDK_KEY_1, true, true, 3}, {GDK_KEY_0, true, true, 2}}},
      {"keys are independent",
       {{GDK_KEY_minus, true, true, 1},
        {GDK_KEY_plus, true, true, 0},
        {GDK_KEY_minus, false, true, -1},
        {GDK_KEY_plus, true, true, -1},
        {GDK_KEY_minus, true, true, 1}}},
      {"other keys pass on",
       {{GDK_KEY_a, true, false, -1},
        {GDK_KEY_equal, true, false, -1},
        {GDK_KEY_Shift_L, true, false, -1},
        {GDK_KEY_2, false, false, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainWindowKeyFlags flags;
    int i = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(i++);
      int zoom = 99;
      EXPECT_EQ(main_window_handle_key(flags, step.keyval, step.press, &zoom), step.consumed);
      EXPECT_EQ(zoom, step.zoom);
    }
  }
}

// Marks with remark tags spread over types, reports and views.
class EditorRemarkPrune : public testing::Test {
 protected:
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

  std::vector<std::string> codes() {
    std::vector<std::string> out;
    for (const VelRemark* remark : file().active_remark_list) out.push_back(remark->code);
    return out;
  }

  EditorContext context_;
};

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
  add_mark(*type, {{"Z9"}});
  remove_unused_remarks_from_active_remark_list(context_);
  EXPECT_TRUE(codes().empty());
}

}  // namespace
