// The main window's decisions without a display: the info row's texts, what
// is shown and sensitive, and the zoom keys.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/object_file.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "editor/main_window.h"
#include "tests/editor/report_test_support.h"

namespace {

using vel_test::report_type;

// These three notice texts serve both the info test and the layout test, so the layout's info row
// must carry exactly the strings that main_window_get_info returns.
const char kLockedSelectOngoing[] =
    "The selected report is locked. To make changes, first select the ongoing report.";
const char kLockedStartNew[] =
    "The selected report is locked. To make changes, first start a new report.";
const char kNoReportsYet[] =
    "No reports of this type exist yet. Until the first report is started, only some things are "
    "editable.";

// Each case builds a type with report_type(no_report_yet, ongoing) and shows its last or first
// report. A notice appears only when that report cannot be changed and the window is not
// read-only.
TEST(EditorMainWindowInfo, SaysWhyTheShownReportCannotBeChanged) {
  struct Case {
    const char* name;
    bool read_only, no_report_yet, ongoing;
    bool latest;  // the latest report is shown, else the first
    bool shown;
    const char* text;
    bool learn_more;
  };
  // The first case shows the ongoing report itself, so the row stays hidden with an empty text. In
  // the last case, read-only hides even the notice that a locked latest report would get.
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
    // For an ongoing type the last report is the ongoing one, so latest false picks an older,
    // locked report and the notice asks to select the ongoing one.
    const VelReport* report = c.latest ? type->reports.last() : type->reports.first();
    const MainWindowInfo info = main_window_get_info(c.read_only, type.get(), report);
    EXPECT_EQ(info.shown, c.shown);
    EXPECT_EQ(info.text, c.text);
    EXPECT_EQ(info.learn_more, c.learn_more);
  }
  // Without a report type there is nothing to explain, so the row stays hidden even when the
  // window is not read-only.
  EXPECT_FALSE(main_window_get_info(false, nullptr, nullptr).shown);
}

// The zoom results are plus 0, minus 1, zero 2, one 3, and -1 when nothing happens. A held key
// acts only on its first press until it is released. Its release is still consumed, though nothing
// zooms.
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
  // Each case starts from fresh MainWindowKeyFlags, so a key left held by one case cannot swallow
  // the next case's first press.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainWindowKeyFlags flags;
    int i = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(i++);
      // 99 is never an expected result, so every step expecting -1 also proves that the handler
      // writes zoom even when nothing acts or the key passes on.
      int zoom = 99;
      EXPECT_EQ(main_window_handle_key(flags, step.keyval, step.press, &zoom), step.consumed);
      EXPECT_EQ(zoom, step.zoom);
    }
  }
}

// What the window shows and makes sensitive, for an ongoing report's view
// with everything possible; each case changes what it names.
TEST(EditorMainWindowLayout, TheWidgetsFollowWhatIsShownAndEdited) {
  // Three types built as report_type(no_report_yet, ongoing): one with an ongoing report, one
  // whose reports are all locked, and one still waiting for its first report, holding only a
  // working report.
  auto ongoing_type = report_type(false, true);
  auto locked_type = report_type(false, false);
  auto waiting_type = report_type(true, false);
  // The baseline input is the ongoing report's view page with every capability true. The open
  // layout is what it should produce: the info row hidden, and neither the drawing panel row nor
  // the close-up row shown.
  MainWindowLayoutInput all;
  all.report_type = ongoing_type.get();
  all.report = ongoing_type->reports.last();
  all.view_shown = true;
  all.editing_available = true;
  all.can_zoom_in = all.can_zoom_out = all.can_zoom_to_fit = true;
  all.can_scroll = true;
  all.can_toggle_summary_mode = true;
  MainWindowLayout open;
  open.object_file_menu_sensitive = true;
  open.report_choice_sensitive = true;
  open.view_column_shown = true;
  open.view_contents_row_shown = true;
  open.add_buttons_sensitive = true;
  open.zoom_in_sensitive = open.zoom_out_sensitive = open.zoom_to_fit_sensitive = true;
  open.teleport_sensitive = true;
  open.toggle_summary_sensitive = true;

  using InputChange = std::function<void(MainWindowLayoutInput&)>;
  using LayoutChange = std::function<void(MainWindowLayout&)>;
  // The three locked cases share these effects: the notice appears, the contents row is hidden and
  // adding is disabled. The zoom, teleport and summary buttons stay sensitive because they follow
  // the canvas, not the report.
  const auto locked_info = [](MainWindowLayout& l, const char* text, bool learn_more) {
    l.info = {true, text, learn_more};
    l.view_contents_row_shown = false;
    l.add_buttons_sensitive = false;
  };
  const struct {
    const char* name;
    InputChange input;
    LayoutChange layout;
  } cases[] = {
      {"everything possible", [](auto&) {}, [](auto&) {}},
      {"a mark is drawn: the panel row, nothing to pick or add",
       [](auto& in) {
         // While a mark is drawn the file menu and report choice lock, and the panel row replaces
         // the contents row. The summary toggle is turned off in the input, so only this case
         // expects it insensitive. The close-up case leaves it sensitive.
         in.edit_state = MainWindowEditState::mark;
         in.can_toggle_summary_mode = false;
       },
       [](auto& l) {
         l.object_file_menu_sensitive = false;
         l.report_choice_sensitive = false;
         l.view_contents_row_shown = false;
         l.drawing_panel_row_shown = true;
         l.toggle_summary_sensitive = false;
       }},
      {"a close-up is drawn: the close-up row instead",
       [](auto& in) { in.edit_state = MainWindowEditState::closeup; },
       [](auto& l) {
         l.object_file_menu_sensitive = false;
         l.report_choice_sensitive = false;
         l.view_contents_row_shown = false;
         l.closeup_row_shown = true;
       }},
      {"read-only: no file menu, no adding, no notice",
       [](auto& in) {
         in.read_only = true;
         in.editing_available = false;
         // Even on the older, locked report, read-only shows no notice, as in the info test, while
         // the report choice stays sensitive.
         in.report = in.report_type->reports.first();
       },
       [](auto& l) {
         l.object_file_menu_sensitive = false;
         l.view_contents_row_shown = false;
         l.add_buttons_sensitive = false;
       }},
      {"the text sheet: no view column, no adding",
       [](auto& in) {
         // On the text sheet the view column disappears and every canvas capability is false, so
         // all zoom, teleport and summary buttons lose sensitivity together.
         in.view_shown = false;
         in.editing_available = false;
         in.can_zoom_in = in.can_zoom_out = in.can_zoom_to_fit = false;
         in.can_scroll = false;
         in.can_toggle_summary_mode = false;
       },
       [](auto& l) {
         l.view_column_shown = false;
         l.view_contents_row_shown = false;
         l.add_buttons_sensitive = false;
         l.zoom_in_sensitive = l.zoom_out_sensitive = l.zoom_to_fit_sensitive = false;
         l.teleport_sensitive = false;
         l.toggle_summary_sensitive = false;
       }},
      {"a view the shown report lacks: the row without adding",
       [](auto& in) { in.editing_available = false; },
       [](auto& l) { l.add_buttons_sensitive = false; }},
      {"an older report beside the ongoing one",
       [&](auto& in) {
         // The ongoing type's first report is the older one, so the locked notice points to the
         // ongoing report rather than to starting a new one.
         in.report = ongoing_type->reports.first();
         in.editing_available = false;
       },
       [&](auto& l) { locked_info(l, kLockedSelectOngoing, false); }},
      {"a locked report",
       [&](auto& in) {
         in.report_type = locked_type.get();
         in.report = locked_type->reports.last();
         in.editing_available = false;
       },
       [&](auto& l) { locked_info(l, kLockedStartNew, false); }},
      {"a type without reports offers to learn more",
       [&](auto& in) {
         in.report_type = waiting_type.get();
         // The waiting type's last report is its only, working report. Its notice is the
         // no-reports text with Learn more set.
         in.report = waiting_type->reports.last();
         in.editing_available = false;
       },
       [&](auto& l) { locked_info(l, kNoReportsYet, true); }},
      {"summary mode: no teleport", [](auto& in) { in.summary_mode = true; },
       [](auto& l) { l.teleport_sensitive = false; }},
      {"the whole view in sight: no teleport", [](auto& in) { in.can_scroll = false; },
       [](auto& l) { l.teleport_sensitive = false; }},
      {"each zoom button follows the canvas",
       [](auto& in) {
         // Each zoom button follows its own flag: zoom out keeps its sensitivity here while the
         // other two lose theirs.
         in.can_zoom_in = false;
         in.can_zoom_to_fit = false;
       },
       [](auto& l) {
         l.zoom_in_sensitive = false;
         l.zoom_to_fit_sensitive = false;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both baselines are copied anew for every case, so one case's changes never carry into the
    // next.
    MainWindowLayoutInput input = all;
    c.input(input);
    MainWindowLayout expected = open;
    c.layout(expected);
    const MainWindowLayout layout = main_window_layout(input);
    EXPECT_EQ(layout.object_file_menu_sensitive, expected.object_file_menu_sensitive);
    EXPECT_EQ(layout.report_choice_sensitive, expected.report_choice_sensitive);
    EXPECT_EQ(layout.view_column_shown, expected.view_column_shown);
    EXPECT_EQ(layout.info.shown, expected.info.shown);
    EXPECT_EQ(layout.info.text, expected.info.text);
    EXPECT_EQ(layout.info.learn_more, expected.info.learn_more);
    EXPECT_EQ(layout.view_contents_row_shown, expected.view_contents_row_shown);
    EXPECT_EQ(layout.add_buttons_sensitive, expected.add_buttons_sensitive);
    EXPECT_EQ(layout.drawing_panel_row_shown, expected.drawing_panel_row_shown);
    EXPECT_EQ(layout.closeup_row_shown, expected.closeup_row_shown);
    EXPECT_EQ(layout.zoom_in_sensitive, expected.zoom_in_sensitive);
    EXPECT_EQ(layout.zoom_out_sensitive, expected.zoom_out_sensitive);
    EXPECT_EQ(layout.zoom_to_fit_sensitive, expected.zoom_to_fit_sensitive);
    EXPECT_EQ(layout.teleport_sensitive, expected.teleport_sensitive);
    EXPECT_EQ(layout.toggle_summary_sensitive, expected.toggle_summary_sensitive);
    // Comparing the whole struct catches any field not checked one by one above. The separate
    // checks name which field differs when a case fails.
    EXPECT_TRUE(layout == expected);
  }
}

}  // namespace
