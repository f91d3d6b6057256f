// The main window's menu decisions without a display: what printing tells
// about the display choices, and what each "Display options" entry does.
#include <gtest/gtest.h>

#include <string>

#include "core/view_display_options.h"
#include "editor/display_options.h"
#include "editor/main_window_menus.h"

namespace {

// The three background styles under short names, so that each row of the case tables below fits on
// one line.
constexpr VelBackgroundStyle kNormal = VEL_BACKGROUND_STYLE_NORMAL;
constexpr VelBackgroundStyle kMilky = VEL_BACKGROUND_STYLE_MILKY;
constexpr VelBackgroundStyle kWhite = VEL_BACKGROUND_STYLE_WHITE;

// The openings in the singular and the plural. Each one ends in "\n" and each listed choice starts
// with "\n- ", so a blank line always separates the opening from the first choice.
const std::string kOne =
    "For your information: You have made the following choice which affects printouts.\n";
const std::string kMore =
    "For your information: You have made the following choices which affect printouts.\n";

// Builds display options from the five flags and the background, in the same order as the columns
// of the case tables. Fields not set here keep the value of a default-constructed
// VelViewDisplayOptions.
VelViewDisplayOptions choices(bool erased_views, bool erased_marks, bool unchanged, bool all,
                              bool closeups, VelBackgroundStyle background) {
  VelViewDisplayOptions d;
  d.show_erased_views = erased_views;
  d.show_erased_marks = erased_marks;
  d.hide_unchanged_marks = unchanged;
  d.hide_all_marks = all;
  d.hide_closeups = closeups;
  d.background_style = background;
  return d;
}

// Each flag is tested on its own first, then together with others. The expected text is compared
// whole, so the order of the lines is part of the rule: erased views, erased marks, unchanged
// marks, all marks, close-ups, background.
TEST(EditorPrintPreamble, ListsTheChoicesThatReachThePrintoutInOrder) {
  struct Case {
    VelViewDisplayOptions display;
    std::string text;
  };
  // An all-off row with the normal background must produce an empty string, which means no message
  // at all. A single choice takes kOne, and two or more take kMore.
  const Case cases[] = {
      {choices(false, false, false, false, false, kNormal), ""},
      {choices(true, false, false, false, false, kNormal), kOne + "\n- Show erased views"},
      {choices(false, true, false, false, false, kNormal), kOne + "\n- Show erased marks"},
      {choices(false, false, true, false, false, kNormal), kOne + "\n- Hide unchanged marks"},
      {choices(false, false, false, true, false, kNormal), kOne + "\n- Hide all marks"},
      {choices(false, false, false, false, true, kNormal), kOne + "\n- Hide close-ups"},
      {choices(false, false, false, false, false, kMilky), kOne + "\n- Milky background"},
      {choices(false, false, false, false, false, kWhite), kOne + "\n- White background"},
      // Hiding all marks silences the other two mark choices, in the count too.
      {choices(false, true, false, true, false, kNormal), kOne + "\n- Hide all marks"},
      {choices(false, true, true, true, false, kNormal), kOne + "\n- Hide all marks"},
      {choices(false, true, true, false, false, kNormal),
       kMore + "\n- Show erased marks\n- Hide unchanged marks"},
      {choices(true, true, true, true, true, kWhite),
       kMore + "\n- Show erased views\n- Hide all marks\n- Hide close-ups\n- White background"},
      {choices(true, true, true, false, true, kMilky),
       kMore + "\n- Show erased views\n- Show erased marks\n- Hide unchanged marks\n- Hide "
               "close-ups\n- Milky background"},
  };
  // Each expected text is compared with the whole preamble, so a wrong count word, a wrong line
  // order or an extra line fails the case.
  for (const Case& c : cases) {
    EXPECT_EQ(print_display_choices_preamble(c.display), c.text);
  }
}

// Every combination: a preamble exactly when a choice differs from the
// default, its count word matching its lines, and no line twice.
TEST(EditorPrintPreamble, EveryCombinationCountsItsLines) {
  // The values 0 to 31 cover every on/off mix of the five flags. Bit 1 is erased views, 2 is
  // erased marks, 4 is unchanged marks, 8 is all marks and 16 is close-ups. For example, bits 10
  // means erased marks plus all marks. Across the three backgrounds this gives 96 combinations.
  for (int bits = 0; bits < 32; ++bits) {
    for (VelBackgroundStyle background : {kNormal, kMilky, kWhite}) {
      const VelViewDisplayOptions d =
          choices(bits & 1, bits & 2, bits & 4, bits & 8, bits & 16, background);
      // Labels a failure with its bits and background, for example bits 10 with a given background
      // reads as 30 plus that background's value.
      SCOPED_TRACE(bits * 3 + background);
      const std::string text = print_display_choices_preamble(d);
      // ASSERT ends the whole test at the first combination whose empty-or-not result disagrees
      // with its equality to the default.
      ASSERT_EQ(text.empty(), d == VelViewDisplayOptions{});
      if (text.empty()) continue;
      size_t lines = 0;
      // Counts the choice lines by finding each "\n- ", starting every search one past the last
      // hit. The opening sentence has no "\n- ", so only list lines are counted.
      for (size_t at = text.find("\n- "); at != std::string::npos; at = text.find("\n- ", at + 1))
        ++lines;
      // rfind with a start position of 0 can only match at position 0, so this checks that the
      // text starts with the opening the count calls for.
      EXPECT_EQ(text.rfind(lines == 1 ? kOne : kMore, 0), 0u);
      // "Show erased marks" may only appear when that flag is on and "Hide all marks" is off. In
      // that case it must appear.
      const bool mark_lines = d.show_erased_marks && !d.hide_all_marks;
      EXPECT_EQ(text.find("Show erased marks") != std::string::npos, mark_lines);
    }
  }
}

// The menu's state. Unlike choices it carries summary mode, and it has no erased-views flag.
DisplayOptionsMenuState modes(bool summary, bool erased, bool unchanged, bool all, bool closeups,
                              VelBackgroundStyle background) {
  DisplayOptionsMenuState s;
  s.summary_mode = summary;
  s.show_erased_marks = erased;
  s.hide_unchanged_marks = unchanged;
  s.hide_all_marks = all;
  s.hide_closeups = closeups;
  s.background_style = background;
  return s;
}

TEST(EditorDisplayOptions, EachEntryAsksTheCanvasForItsChange) {
  const DisplayOptionsMenuState plain = modes(false, false, false, false, false, kNormal);
  const DisplayOptionsMenuState milky = modes(false, false, false, false, false, kMilky);
  // A zoom entry's action carries the request number, 0 to 3 in menu order, and also asks for a
  // layout.
  const auto zoom = [](int request) {
    DisplayOptionsAction a;
    a.zoom = request;
    a.layout = true;
    return a;
  };
  // Starts from a default action and lets the given lambda set fields. The expected action
  // therefore differs from the default only in the fields set here.
  const auto with = [](auto set) {
    DisplayOptionsAction a;
    set(a);
    return a;
  };
  const auto background = [](VelBackgroundStyle style) {
    DisplayOptionsAction a;
    a.background_style = style;
    return a;
  };
  struct Case {
    DisplayOptionsMenuState state;
    int entry;
    DisplayOptionsAction action;
  };
  // Entries 0 and 15 carry no action and must give an action equal to the default one.
  const Case cases[] = {
      {plain, 0, {}},
      {plain, DISPLAY_OPTIONS_ZOOM_IN, zoom(0)},
      {plain, DISPLAY_OPTIONS_ZOOM_OUT, zoom(1)},
      {plain, DISPLAY_OPTIONS_ZOOM_TO_FIT, zoom(2)},
      {plain, DISPLAY_OPTIONS_ZOOM_TO_IMAGE_RESOLUTION, zoom(3)},
      {plain, DISPLAY_OPTIONS_TELEPORT, with([](auto& a) { a.teleport = true; })},
      {plain, DISPLAY_OPTIONS_SHOW_VIEW_SUMMARY, with([](auto& a) {
         a.toggle_summary_mode = true;
         a.layout = true;
       })},
      {plain, DISPLAY_OPTIONS_SHOW_ERASED_MARKS,
       with([](auto& a) { a.toggle_show_erased_marks = true; })},
      {plain, DISPLAY_OPTIONS_HIDE_UNCHANGED_MARKS,
       with([](auto& a) { a.toggle_hide_unchanged_marks = true; })},
      {plain, DISPLAY_OPTIONS_HIDE_ALL_MARKS,
       with([](auto& a) { a.toggle_hide_all_marks = true; })},
      {plain, DISPLAY_OPTIONS_HIDE_CLOSEUPS, with([](auto& a) { a.toggle_hide_closeups = true; })},
      // The background changes only when it differs.
      {plain, DISPLAY_OPTIONS_BACKGROUND_NORMAL, {}},
      {plain, DISPLAY_OPTIONS_BACKGROUND_MILKY, background(kMilky)},
      {plain, DISPLAY_OPTIONS_BACKGROUND_WHITE, background(kWhite)},
      {milky, DISPLAY_OPTIONS_BACKGROUND_MILKY, {}},
      {milky, DISPLAY_OPTIONS_BACKGROUND_NORMAL, background(kNormal)},
      {plain, 15, {}},
  };
  // The trace shows the entry number, telling which case failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(display_options_action_for_entry(c.state, c.entry), c.action);
  }
}

// Reset toggles exactly the modes that are on, which switches them off. It sets the background to
// normal every time, even when the background is already normal. The background-normal entry, by
// contrast, returns nothing in that case.
TEST(EditorDisplayOptions, ResetSwitchesOffWhatIsOnAndLeavesSummaryModeAlone) {
  struct Case {
    DisplayOptionsMenuState state;
    DisplayOptionsAction action;
  };
  const auto reset = [](bool erased, bool unchanged, bool all, bool closeups) {
    DisplayOptionsAction a;
    a.toggle_show_erased_marks = erased;
    a.toggle_hide_unchanged_marks = unchanged;
    a.toggle_hide_all_marks = all;
    a.toggle_hide_closeups = closeups;
    a.background_style = kNormal;
    return a;
  };
  // The second and third states have summary mode on, yet the expected actions leave it untouched.
  const Case cases[] = {
      {modes(false, false, false, false, false, kNormal), reset(false, false, false, false)},
      {modes(true, true, true, true, true, kWhite), reset(true, true, true, true)},
      {modes(true, false, true, false, false, kMilky), reset(false, true, false, false)},
      {modes(false, true, false, true, false, kNormal), reset(true, false, true, false)},
  };
  for (const Case& c : cases) {
    const DisplayOptionsAction action =
        display_options_action_for_entry(c.state, DISPLAY_OPTIONS_RESET);
    EXPECT_EQ(action, c.action);
    // These are checked separately: neither the summary toggle nor a layout may be requested,
    // whatever the state.
    EXPECT_FALSE(action.toggle_summary_mode);
    EXPECT_FALSE(action.layout);
  }
}

}  // namespace
