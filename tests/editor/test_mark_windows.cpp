// The mark and close-up windows without a display: the picture's sizes and
// the rectangle around a mark, what the details windows show for every
// report and erasure state, and the erase and comment actions through the
// scripted prompter and a scripted comment window.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/object_file.h"
#include "editor/cropped_view_display.h"
#include "editor/editor_context.h"
#include "editor/mark_windows.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/scripted_prompter.h"

namespace {

using objfile_fixtures::add_figure;
using objfile_fixtures::add_remark;
using objfile_fixtures::add_remarktag;
using objfile_fixtures::add_report;
using objfile_fixtures::add_view;
using objfile_fixtures::ls;
using vel_test::ScriptedPrompter;

constexpr auto kQuestion = VelMessageKind::question;
constexpr auto kError = VelMessageKind::error;

TEST(CroppedViewDisplay, PreferredSizeKeepsTheAspectWithinTheMaxima) {
  struct Case {
    int w, h, max_w, max_h;
    CroppedViewDisplaySize expected;
  };
  // Each case gives the picture's size and then the largest width and height. The answer keeps the
  // aspect inside a frame of 2, using integer division. 499 x 398 takes the full width 500 and a
  // height of (500 - 2) x 398 / 499 + 2, that is 397 + 2 = 399. 100 x 1000 is held by the height
  // instead: (400 - 2) x 100 / 1000 + 2 is 39 + 2 = 41 wide.
  const std::vector<Case> cases = {
      {100, 100, 500, 400, {400, 400}},  // (400 - 2) x 100 / 100 + 2 fits
      {1000, 100, 500, 400, {500, 51}},  // too wide: (500 - 2) x 100 / 1000 + 2
      {100, 1000, 500, 400, {41, 400}}, {498, 398, 500, 400, {500, 400}},
      {499, 398, 500, 400, {500, 399}}, {0, 100, 500, 400, {2, 2}},  // no area: the frame alone
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cropped_view_display_compute_size(c.w, c.h, c.max_w, c.max_h), c.expected)
        << c.w << " x " << c.h;
  }
  struct Inner {
    int w, h, a, b;
    CroppedViewDisplaySize expected;
  };
  // Inner size takes an outer size that includes the frame of 2 and gives what the picture fills
  // inside it, keeping its aspect. 402 x 302 leaves 400 x 300, which a square picture fills as 300
  // x 300. In 300 x 300 a 2:1 picture gets 298 x 149. A picture with no height fills nothing.
  const std::vector<Inner> inner = {
      {100, 100, 402, 402, {400, 400}},
      {100, 100, 402, 302, {300, 300}},  // too high: the width gives way
      {1000, 100, 500, 51, {498, 49}},
      {100, 50, 300, 300, {298, 149}},
      {100, 0, 300, 300, {0, 0}},
  };
  for (const Inner& c : inner) {
    EXPECT_EQ(cropped_view_display_compute_inner_size(c.w, c.h, c.a, c.b), c.expected)
        << c.w << " x " << c.h << " in " << c.a << " x " << c.b;
  }
}

// A comment row wider than the picture widens its column: the picture grows
// into it up to the maximum height, and what it cannot fill lies evenly on
// both sides.
TEST(CroppedViewDisplay, AWiderColumnIsFilledUpToTheMaximumHeightThenCentred) {
  struct Case {
    int w, h, width;
    CroppedViewDisplaySize preferred;
    int expected;
  };
  // The arguments are the picture size, the column width and the preferred size; the maximum
  // height, 400, comes last in the call.
  const std::vector<Case> cases = {
      {1000, 100, 500, {500, 51}, 51},   // the preferred width: the preferred height
      {1000, 100, 936, {500, 51}, 95},   // (936 - 2) x 100 / 1000 + 2: fills the width
      {100, 100, 936, {400, 400}, 400},  // would pass the maximum height
      {100, 1000, 936, {41, 400}, 400},  // a tall one stays as it was
      {0, 100, 936, {2, 2}, 2},          // no area
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cropped_view_display_compute_height_for_width(c.w, c.h, c.width, c.preferred, 400),
              c.expected)
        << c.w << " x " << c.h << " at " << c.width;
  }
  // The origin centres the part of the area that the picture leaves free after the frame of 2.
  // Across, (936 - 2 - 398) / 2 = 268; down, (402 - 2 - 300) / 2 = 50. A picture that fills its
  // area sits at the corner.
  EXPECT_EQ(cropped_view_display_compute_origin({398, 398}, 936, 400),
            (CroppedViewDisplayOrigin{268, 0}));
  EXPECT_EQ(cropped_view_display_compute_origin({934, 93}, 936, 95),
            (CroppedViewDisplayOrigin{0, 0}));
  EXPECT_EQ(cropped_view_display_compute_origin({300, 300}, 302, 402),
            (CroppedViewDisplayOrigin{0, 50}));
}

TEST(CroppedViewDisplay, RectangleAroundAMarkHasAMarginAndIsClippedToTheView) {
  auto file = vel_object_file_new();
  auto type = vel_report_type_new(ls({{"en", "Survey"}}));
  VelView* small = add_view(*type, objfile_fixtures::add_jpeg(*file, 400, 300), 0, 0, 0);
  // From 2500 pixels on the margin is a fiftieth of the larger side.
  VelView* edge = add_view(*type, objfile_fixtures::add_jpeg(*file, 8, 8), 1000, 100, 96);
  VelView* wider = add_view(*type, objfile_fixtures::add_jpeg(*file, 8, 8), 1000, 100, 171);
  VelView* large = add_view(*type, objfile_fixtures::add_jpeg(*file, 3000, 16), 0, 0, 0);
  // These asserts pin the two views' widths, so the margin cases below really test 2400 and 2550
  // pixels.
  ASSERT_EQ(vel_view_get_width(*edge), 2400);
  ASSERT_EQ(vel_view_get_width(*wider), 2550);
  // Below 2500 pixels the margin stays 50, as the 2400 case shows. 2550 / 50 gives 51 and 3000 /
  // 50 gives 60. The large view has only 16 rows, so its case is cut to the full height.
  struct Case {
    const char* name;
    const VelView* view;
    VelDoubleRectangle extents;
    std::optional<VelRectangle> expected;
  };
  // On the small view the margin is 50. For "inside", 100.7 - 50 and 120.2 - 50 round down to 50
  // and 70, while the far sides, 170.8 and 180.2, round up to 171 and 181, giving 121 x 111. Past
  // the view the rectangle is cut to 0..400 by 0..300, so the right edge case runs from 330 to
  // 400, 70 wide.
  const std::vector<Case> cases = {
      {"inside", small, {100.7, 120.2, 20.1, 10}, VelRectangle{50, 70, 121, 111}},
      {"left and top edges", small, {10, 20, 5, 5}, VelRectangle{0, 0, 65, 75}},
      {"right and bottom edges", small, {380, 290, 10, 5}, VelRectangle{330, 240, 70, 60}},
      {"2400 pixels: margin 50", edge, {1000, 1000, 10, 10}, VelRectangle{950, 950, 110, 110}},
      {"2550 pixels: margin 51", wider, {1000, 1000, 10, 10}, VelRectangle{949, 949, 112, 112}},
      {"3000 pixels: margin 60", large, {1000, 0, 10, 16}, VelRectangle{940, 0, 130, 16}},
      {"no width", small, {100, 100, 0, 10}, std::nullopt},
      {"no height", small, {100, 100, 10, -1}, std::nullopt},
      {"wholly left of the view", small, {-500, 10, 100, 10}, std::nullopt},
      {"wholly right of the view", small, {460, 10, 100, 10}, std::nullopt},
      // The margin reaches the view's edge and no further: nothing to show.
      {"a margin away from the right edge", small, {450, 10, 10, 10}, std::nullopt},
      {"wholly below the view", small, {10, 351, 10, 10}, std::nullopt},
  };
  // A case is empty when the size is zero or negative, or when nothing of the grown rectangle lies
  // inside the view. 450 - 50 is exactly the right edge 400, and 351 - 50 is past the bottom 300.
  for (const Case& c : cases) {
    const std::optional<VelRectangle> r = mark_gui_get_display_rectangle(*c.view, c.extents);
    ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.name;
    if (!r) continue;
    // Compared as vectors, so a failure prints all four numbers at once.
    EXPECT_EQ(
        std::vector<int>({r->x, r->y, r->width, r->height}),
        std::vector<int>({c.expected->x, c.expected->y, c.expected->width, c.expected->height}))
        << c.name;
  }
}

// A comment window that records each request and answers from a queue: a
// text to confirm with (null: cancel).
struct ScriptedTextWindow {
  // One record per window opened, so tests can check both the texts shown and how many windows
  // came.
  struct Seen {
    std::string title, label, note, ok_label;
    bool read_only;
  };
  // nullopt cancels the window; an empty string confirms it with an empty text.
  std::deque<std::optional<std::string>> answers;
  std::vector<Seen> seen;
  // Every queued answer must have been used by the time the window goes away.
  ~ScriptedTextWindow() { EXPECT_TRUE(answers.empty()) << "a comment window never came"; }
  // While this scope lives, the comment windows opened by the mark window calls come to this
  // lambda. A call after the queue runs dry fails the test and counts as a cancel.
  MarkWindowsTextRunnerScope scope{
      [this](EditorContext&, VelLangstr& text, const MarkWindowsTextRequest& request) {
        // A missing note or OK label is kept as an empty string, so the cases compare them with
        // "".
        seen.push_back({request.title, request.label, request.note ? request.note : "",
                        request.ok_label ? request.ok_label : "", request.read_only});
        EXPECT_FALSE(answers.empty()) << "unexpected window " << request.title;
        if (answers.empty()) return false;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        if (!answer) return false;
        // A read-only window still confirms but leaves the text as it was, so its answer is never
        // stored.
        if (!request.read_only)
          text = answer->empty() ? VelLangstr{} : ls({{"en", answer->c_str()}});
        return true;
      }};
};

// Reports R0, R1 and R2 (ongoing) of one view, and these marks:
//   old (1)     drawn in R0, the same in R1 and R2
//   fresh (2)   drawn in R2
//   gone (3)    in R0 and R1: erased in R2
//   ancient (4) in R0 only: erased in R1
// Close-ups: 5 in every report, widened in R1; 6 in R0 and R1; 7 in R2.
struct MarkModel {
  // Every MarkModel builds its own object file, so cases that change one do not affect one
  // another.
  MarkModel() {
    context_.object_file = vel_object_file_new();
    file_ = context_.object_file.get();
    file_->object_id = "OBJ";
    type_ = file_->report_types.append(vel_report_type_new(ls({{"en", "Survey"}})));
    view_ = add_view(*type_, nullptr, 10, 0, 0);
    for (int r = 0; r < 3; ++r) {
      const std::string name = "R" + std::to_string(r);
      reports_.push_back(add_report(*type_, 0, 0, 0, ls({{"en", name.c_str()}}), ""));
      appearances_.push_back(
          reports_.back()->view_appearances.append(vel_view_appearance_new(view_)));
    }
    // Marking the type ongoing makes its last report, R2, the ongoing one, which ongoing()
    // returns.
    type_->ongoing = true;
    add_mark(1, "012");
    add_mark(2, "2");
    add_mark(3, "01");
    add_mark(4, "0");
    add_closeup(5, "012");
    add_closeup(6, "01");
    add_closeup(7, "2");
    add_remark(file_->active_remark_list, "A", ls({{"en", "Crack"}}));
    file_->next_item_number = 7;
  }

  // A linear search. A null result means the mark is gone, as after a complete erase.
  VelMark* mark(int number) const {
    for (VelMark* m : view_->marks) {
      if (m->number == number) return m;
    }
    return nullptr;
  }
  // Null when the report has no appearance of that mark, as for an erased one.
  VelMarkAppearance* look(int report, int number) const {
    return vel_report_get_mark_appearance_for_mark(*reports_[report], mark(number));
  }
  VelCloseup* closeup(int report, uint32_t number) const {
    return vel_report_get_closeup(*reports_[report], number);
  }
  VelReport& ongoing() const { return *reports_[2]; }

  // Each character is a report index, so only '0' to '2' fit appearances_. Every appearance is red
  // and has a two-point curve.
  void add_mark(int number, const std::string& in) {
    auto m = vel_mark_new();
    m->number = number;
    VelMark* made = view_->marks.append(std::move(m));
    for (char r : in) {
      VelMarkAppearance* ma =
          appearances_[r - '0']->mark_appearances.append(vel_mark_appearance_new(made));
      ma->colour = 0xFF0000;
      add_figure(*ma, VEL_FIGURE_KIND_CURVE, 0, false, false, 0, 0, {{10, 10}, {20, 20}});
    }
  }
  void add_closeup(uint32_t number, const std::string& in) {
    for (char r : in) {
      VelCloseup* c = appearances_[r - '0']->closeups.append(vel_closeup_new());
      c->number = number;
      // Close-up 5 is 40 wide from R1 on, against 20 in R0, so R1 is where it last changed.
      c->width = number == 5 && r != '0' ? 40 : 20;
      c->height = 20;
    }
  }

  EditorContext context_;
  VelObjectFile* file_ = nullptr;
  VelReportType* type_ = nullptr;
  VelView* view_ = nullptr;
  std::vector<VelReport*> reports_;
  std::vector<VelViewAppearance*> appearances_;
};

// Tests that vary the model build their own MarkModel per case; the fixture's own model serves
// single scenarios.
class MarkWindowsTest : public ::testing::Test, public MarkModel {};

// A row holding only a hint text, with no buttons.
DetailsActions info_only(const char* text) {
  DetailsActions a;
  a.row_shown = true;
  a.info = text;
  return a;
}

DetailsActions buttons(bool erase, const char* edit, const char* comment,
                       const char* removal = "") {
  DetailsActions a;
  a.row_shown = true;
  a.erase = erase;
  a.edit = edit;
  a.comment = comment;
  a.removal_comment = removal;
  return a;
}

// Spelled out for failure messages, since DetailsActions is compared as a whole.
std::string describe(const DetailsActions& a) {
  return std::string(a.row_shown ? "row" : "no row") + " info=" + a.info +
         " erase=" + (a.erase ? "1" : "0") + " edit=" + a.edit + " comment=" + a.comment +
         " removal=" + a.removal_comment;
}

TEST_F(MarkWindowsTest, MarkDetailsActionRowForEveryState) {
  struct Case {
    const char* name;
    std::function<void(MarkModel&)> prepare;
    int report;
    int number;
    int appearance_report;  // whose appearance the window shows
    DetailsActions expected;
  };
  const auto nothing = [](MarkModel&) {};
  // Each case starts from a fresh model. An empty expected value means no action row at all.
  const std::vector<Case> cases = {
      {"read-only", [](MarkModel& t) { t.context_.read_only = true; }, 2, 1, 2, {}},
      {"older report with an ongoing one", nothing, 1, 1, 1,
       info_only("To make changes to marks, first select the ongoing report.")},
      {"older report without an ongoing one", [](MarkModel& t) { t.type_->ongoing = false; }, 1, 1,
       1, info_only("To make changes to marks, first start a new report.")},
      {"present", nothing, 2, 1, 2, buttons(true, "Edit mark", "Add comment")},
      {"present with a comment",
       [](MarkModel& t) {
         t.look(2, 1)->comment = ls({{"en", "chip"}});
       },
       2, 1, 2, buttons(true, "Edit mark", "Edit comment")},
      {"erased here, ID not placed", nothing, 2, 3, 1, buttons(false, "Place ID", "")},
      {"erased here, ID placed", [](MarkModel& t) { t.mark(3)->id_placed = true; }, 2, 3, 1,
       buttons(false, "Place ID", "", "Add removal comment")},
      {"erased here, ID placed with a removal comment",
       [](MarkModel& t) {
         t.mark(3)->id_placed = true;
         t.mark(3)->removal_comment = ls({{"en", "lost"}});
       },
       2, 3, 1, buttons(false, "Place ID", "", "Edit removal comment")},
      {"erased here, the report lacks the view",
       [](MarkModel& t) { vel_view_appearance_destroy(t.appearances_[2]); },
       2,
       3,
       1,
       {}},
      {"erased in an earlier report", nothing, 2, 4, 0, {}},
  };
  // Mark 3, erased in R2, is shown through its R1 appearance: it offers Place ID but no erase, and
  // a removal comment only once its ID is placed. Mark 4, erased in R1, shows no row from R2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkModel t;
    c.prepare(t);
    VelMarkAppearance* appearance = t.look(c.appearance_report, c.number);
    ASSERT_NE(appearance, nullptr);
    // The details take the report shown and the view appearance that holds the shown mark
    // appearance; for an erased mark these belong to different reports.
    const MarkDetails d = mark_gui_get_details(t.context_, *t.type_, *t.reports_[c.report],
                                               *t.appearances_[c.appearance_report], *appearance);
    EXPECT_EQ(d.actions, c.expected) << describe(d.actions);
  }
}

TEST_F(MarkWindowsTest, MarkDetailsRowsAndTexts) {
  VelMarkAppearance* old = look(2, 1);
  // Mark 1 in the ongoing report, unchanged since R0: its letter A is flagged as not placed while
  // the ID is not shown, and the third row is blank.
  MarkDetails d = mark_gui_get_details(context_, *type_, ongoing(), *appearances_[2], *old);
  EXPECT_EQ(d.id, "A (not placed in view)");
  EXPECT_EQ(d.created, "R0");
  EXPECT_EQ(d.third.caption, "");  // unchanged since it was drawn
  EXPECT_FALSE(d.remark_codes || d.comment || d.removal_comment);

  old->colour = 0x00FF00;
  old->id_shown = true;
  old->comment = ls({{"en", "chip"}, {"sv", "flisa"}});
  // One line per code in tag order: B and A from the first tag, then A again from the second.
  add_remarktag(*old, {"B", "A"}, 30, 30);
  add_remarktag(*old, {"A"}, 40, 40);
  mark(1)->removal_comment = ls({{"en", "gone \xE9"}});
  // Once R2's appearance differs from R1's, the third row names R2 as the last change.
  d = mark_gui_get_details(context_, *type_, ongoing(), *appearances_[2], *old);
  EXPECT_EQ(d.id, "A");
  EXPECT_EQ(d.third.caption, "Last changed for report:");
  EXPECT_EQ(d.third.value, "R2");
  // A code the report's remark list does not describe gets a line too.
  EXPECT_EQ(d.remark_codes, "B. (no description)\nA. Crack\nA. Crack");
  EXPECT_EQ(d.comment, "chip");
  EXPECT_EQ(d.removal_comment, "gone \xC3\xA9");

  // Mark 3 through its R1 appearance, seen from the ongoing report: erased in R2, and its letter
  // is C.
  d = mark_gui_get_details(context_, *type_, ongoing(), *appearances_[2], *look(1, 3));
  EXPECT_EQ(d.third.caption, "Erased for report:");
  EXPECT_EQ(d.third.value, "R2");
  EXPECT_EQ(d.id, "C (not placed in view)");
}

TEST_F(MarkWindowsTest, CloseupDetailsRowsAndActions) {
  struct Case {
    const char* name;
    bool read_only;
    bool type_ongoing;
    int report;
    uint32_t number;
    const char* comment;
    const char* third_caption;
    const char* third_value;
    DetailsActions expected;
  };
  // Close-up 5 was last modified in R1 because it was widened there, while close-up 7, drawn in
  // R2, has nothing for the third row. Read-only keeps the rows but drops the actions.
  const std::vector<Case> cases = {
      {"read-only", true, true, 2, 5, nullptr, "Last modified for report:", "R1", {}},
      {"older report", false, true, 0, 5, nullptr, "", "",
       info_only("To make changes to close-ups, first select the ongoing report.")},
      {"no ongoing report", false, false, 2, 7, nullptr, "", "",
       info_only("To make changes to close-ups, first start a new report.")},
      {"present", false, true, 2, 5, nullptr, "Last modified for report:", "R1",
       buttons(true, "Edit close-up", "Add comment")},
      {"present with a comment", false, true, 2, 7, "edge", "", "",
       buttons(true, "Edit close-up", "Edit comment")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkModel t;
    t.context_.read_only = c.read_only;
    t.type_->ongoing = c.type_ongoing;
    VelCloseup* shown = t.closeup(c.report, c.number);
    if (c.comment != nullptr) shown->comment = ls({{"en", c.comment}});
    const CloseupDetails d =
        closeup_gui_get_details(t.context_, *t.type_, *t.reports_[c.report], *shown);
    // Letters follow numbers: close-up 5 is E and 7 is G. The created row names the first report
    // that holds each.
    EXPECT_EQ(d.id, c.number == 5 ? "E" : "G");
    EXPECT_EQ(d.created, c.number == 5 ? "R0" : "R2");
    EXPECT_EQ(d.third.caption, c.third_caption);
    EXPECT_EQ(d.third.value, c.third_value);
    EXPECT_EQ(d.comment.has_value(), c.comment != nullptr);
    EXPECT_EQ(d.actions, c.expected) << describe(d.actions);
  }
  // Erased in the ongoing report, shown from there through the earlier one.
  const CloseupDetails d = closeup_gui_get_details(context_, *type_, ongoing(), *closeup(1, 6));
  EXPECT_EQ(d.third.caption, "Erased for report:");
  EXPECT_EQ(d.third.value, "R2");
  EXPECT_EQ(d.actions, DetailsActions{});
  EXPECT_FALSE(closeup_gui_can_edit_closeup(context_, *type_, ongoing(), *closeup(1, 6)));
  EXPECT_TRUE(closeup_gui_can_edit_closeup(context_, *type_, ongoing(), *closeup(2, 5)));
}

TEST_F(MarkWindowsTest, ErasingACloseupAsksFirst) {
  {
    // No leaves the close-up in place and the file unmodified. Yes takes it out of R2 only, and
    // R1's close-up 5 stays.
    ScriptedPrompter prompter;
    prompter.expect(kQuestion, "Do you really want to erase this close-up?", "No");
    EXPECT_FALSE(closeup_gui_erase_closeup(context_, *type_, ongoing(), *closeup(2, 5)));
  }
  EXPECT_NE(closeup(2, 5), nullptr);
  EXPECT_FALSE(context_.modified);
  {
    ScriptedPrompter prompter;
    prompter.expect(kQuestion, "Do you really want to erase this close-up?", "Yes");
    EXPECT_TRUE(closeup_gui_erase_closeup(context_, *type_, ongoing(), *closeup(2, 5)));
  }
  EXPECT_EQ(closeup(2, 5), nullptr);
  EXPECT_NE(closeup(1, 5), nullptr);
  EXPECT_TRUE(context_.modified);
  // Silent refusals: another report, a close-up the ongoing report lacks.
  ScriptedPrompter silent;
  EXPECT_FALSE(closeup_gui_erase_closeup(context_, *type_, *reports_[1], *closeup(1, 6)));
  EXPECT_FALSE(closeup_gui_erase_closeup(context_, *type_, ongoing(), *closeup(1, 6)));
}

TEST_F(MarkWindowsTest, ErasingAMarkDrawnInTheOngoingReportRemovesItCompletely) {
  // Mark 2 exists only in R2. Tag Z sits on mark 2 alone and A on mark 1 as well, so only Z loses
  // its last user.
  add_remark(file_->active_remark_list, "Z", ls({{"en", "Dent"}}));
  add_remarktag(*look(2, 2), {"Z"}, 5, 5);
  add_remarktag(*look(2, 1), {"A"}, 5, 5);
  VelMarkAppearance* appearance = look(2, 2);
  {
    ScriptedPrompter prompter;
    prompter.expect(kQuestion,
                    "This mark was drawn as part of the ongoing report and will be completely "
                    "erased from the object file. Do you really want to erase it?",
                    "No");
    // The appearance pointer is passed by reference. After a complete erase it is set to null, and
    // R2 keeps only mark 1's appearance.
    EXPECT_EQ(mark_gui_erase_mark(context_, *type_, ongoing(), appearance),
              MarkEraseOutcome::nothing);
  }
  EXPECT_EQ(appearance, look(2, 2));
  EXPECT_FALSE(context_.modified);
  {
    ScriptedPrompter prompter;
    prompter.expect_containing(kQuestion, "completely erased", "Yes");
    EXPECT_EQ(mark_gui_erase_mark(context_, *type_, ongoing(), appearance),
              MarkEraseOutcome::mark_destroyed);
  }
  EXPECT_EQ(appearance, nullptr);
  EXPECT_EQ(mark(2), nullptr);
  EXPECT_TRUE(appearances_[2]->mark_appearances.count() == 1);
  EXPECT_TRUE(context_.modified);
  // The code no mark uses any more is gone from the active list.
  EXPECT_EQ(vel_remark_list_get_remark_for_code(file_->active_remark_list, "Z"), nullptr);
  EXPECT_NE(vel_remark_list_get_remark_for_code(file_->active_remark_list, "A"), nullptr);
}

TEST_F(MarkWindowsTest, ErasingAnOlderMarkKeepsItsHistoryAndPicksTheIdSource) {
  struct Case {
    const char* name;
    bool prev_id, cur_id;
    const char* prev_comment;
    const char* cur_comment;
    const char* comment_question;        // null: none asked
    const char* answer;                  // to the question
    std::optional<std::string> removal;  // the window's answer; null cancels
    bool read_only_window;
    MarkEraseOutcome outcome;
    bool id_placed;
    double id_x;
  };
  // The earlier ID is at x 1 and the current one at x 2. The cases show the rule: an ID shown in
  // R1 wins. When only R2 shows it, a non-empty removal comment keeps R2's ID; otherwise R1's
  // unplaced one is kept. With no ID anywhere the window is read-only and its answer is dropped.
  const std::vector<Case> cases = {
      {"earlier ID wins", true, true, nullptr, nullptr, nullptr, nullptr, "lost", false,
       MarkEraseOutcome::appearance_erased, true, 1},
      {"no removal comment: the earlier appearance", false, true, nullptr, nullptr, nullptr,
       nullptr, "", false, MarkEraseOutcome::appearance_erased, false, 1},
      {"a removal comment keeps the new ID", false, true, nullptr, nullptr, nullptr, nullptr,
       "lost", false, MarkEraseOutcome::appearance_erased, true, 2},
      {"no ID anywhere: the window is read-only", false, false, nullptr, nullptr, nullptr, nullptr,
       "ignored", true, MarkEraseOutcome::appearance_erased, false, 1},
      {"a new comment is erased too", true, true, nullptr, "new",
       "Erasing this mark will also erase the mark comment. Continue?", "Yes", "", false,
       MarkEraseOutcome::appearance_erased, true, 1},
      {"a changed comment is undone", true, true, "old", "new",
       "Erasing this mark will undo the changes you have made to the mark comment. Continue?",
       "Yes", "", false, MarkEraseOutcome::appearance_erased, true, 1},
      {"declining the comment question stops", true, true, "old", "new",
       "Erasing this mark will undo the changes you have made to the mark comment. Continue?", "No",
       std::nullopt, false, MarkEraseOutcome::nothing, false, 0},
      {"an unchanged comment asks nothing", true, true, "old", "old", nullptr, nullptr, "", false,
       MarkEraseOutcome::appearance_erased, true, 1},
      {"cancelling the window stops", true, true, nullptr, nullptr, nullptr, nullptr, std::nullopt,
       false, MarkEraseOutcome::nothing, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkModel t;
    VelMarkAppearance* prev = t.look(1, 1);
    VelMarkAppearance* cur = t.look(2, 1);
    prev->id_shown = c.prev_id;
    prev->id_x = 1;
    cur->id_shown = c.cur_id;
    cur->id_x = 2;
    // A comment new in R2, or different from R1's, brings a question first; an unchanged one does
    // not.
    if (c.prev_comment != nullptr) prev->comment = ls({{"en", c.prev_comment}});
    if (c.cur_comment != nullptr) cur->comment = ls({{"en", c.cur_comment}});
    ScriptedPrompter prompter;
    if (c.comment_question != nullptr) prompter.expect(kQuestion, c.comment_question, c.answer);
    ScriptedTextWindow window;
    // The removal window opens only when no question was asked or it was answered Yes.
    const bool window_runs = c.answer == nullptr || std::string(c.answer) == "Yes";
    if (window_runs) window.answers.push_back(c.removal);

    // shown is passed by reference. After an erase it points at R1's appearance, which is what the
    // window shows from then on.
    VelMarkAppearance* shown = cur;
    EXPECT_EQ(mark_gui_erase_mark(t.context_, *t.type_, t.ongoing(), shown), c.outcome);
    ASSERT_EQ(window.seen.size(), window_runs ? 1u : 0u);
    if (window_runs) {
      EXPECT_EQ(window.seen[0].title, "Really erase this mark?");
      EXPECT_EQ(window.seen[0].label, "Removal comment");
      EXPECT_EQ(window.seen[0].ok_label, "Erase");
      EXPECT_EQ(window.seen[0].read_only, c.read_only_window);
      EXPECT_EQ(window.seen[0].note,
                c.read_only_window
                    ? "You need to place the mark ID in the view if you want to add a removal "
                      "comment"
                    : "");
    }
    VelMark* m = t.mark(1);
    if (c.outcome == MarkEraseOutcome::nothing) {
      EXPECT_EQ(shown, cur);
      EXPECT_EQ(t.look(2, 1), cur);
      EXPECT_FALSE(t.context_.modified);
      continue;
    }
    EXPECT_EQ(shown, prev);
    EXPECT_EQ(t.look(2, 1), nullptr);
    EXPECT_EQ(t.look(1, 1), prev);
    EXPECT_EQ(m->id_placed, c.id_placed);
    EXPECT_EQ(m->id_x, c.id_x);
    // A removal comment is stored only from an editable window confirmed with a non-empty text.
    const bool stored = !c.read_only_window && c.removal && !c.removal->empty();
    EXPECT_EQ(m->removal_comment.translations.empty(), !stored);
    EXPECT_TRUE(t.context_.modified);
    // Seen from R2 through R1's appearance, the mark now reads as erased and offers Place ID.
    const MarkDetails d =
        mark_gui_get_details(t.context_, *t.type_, t.ongoing(), *t.appearances_[2], *shown);
    EXPECT_EQ(d.third.caption, "Erased for report:");
    EXPECT_EQ(d.third.value, "R2");
    EXPECT_EQ(d.actions.edit, "Place ID");
  }
}

TEST_F(MarkWindowsTest, ErasingRefusesWhenThePreviousReportLacksTheMark) {
  // A broken run: drawn in R0, missing in R1, back in R2.
  vel_mark_appearance_destroy(look(1, 1));
  VelMarkAppearance* shown = look(2, 1);
  ScriptedPrompter prompter;
  // The refusal comes as an error, and no removal window may open: the window has no answers, so
  // one would fail.
  prompter.expect(kError,
                  "This mark can not be erased, because the report before the ongoing one does "
                  "not show it.");
  ScriptedTextWindow window;
  EXPECT_EQ(mark_gui_erase_mark(context_, *type_, ongoing(), shown), MarkEraseOutcome::nothing);
  EXPECT_EQ(shown, look(2, 1));
  EXPECT_NE(shown, nullptr);
  EXPECT_FALSE(context_.modified);

  // Silent refusals: read-only, another report shown, a mark the ongoing
  // report lacks.
  ScriptedPrompter silent;
  context_.read_only = true;
  EXPECT_EQ(mark_gui_erase_mark(context_, *type_, ongoing(), shown), MarkEraseOutcome::nothing);
  context_.read_only = false;
  VelMarkAppearance* older = look(0, 1);
  EXPECT_EQ(mark_gui_erase_mark(context_, *type_, *reports_[0], older), MarkEraseOutcome::nothing);
  VelMarkAppearance* gone = look(1, 3);
  EXPECT_EQ(mark_gui_erase_mark(context_, *type_, ongoing(), gone), MarkEraseOutcome::nothing);
}

TEST_F(MarkWindowsTest, EditingAndCommentButtons) {
  VelMarkAppearance* old = look(2, 1);
  // Mark 3, erased in R2, can still be edited to place its ID. Mark 4, erased in R1, cannot, and
  // nothing can be edited from R1.
  EXPECT_TRUE(mark_gui_can_edit_mark(context_, *type_, ongoing(), *mark(1)));
  EXPECT_TRUE(mark_gui_can_edit_mark(context_, *type_, ongoing(), *mark(3)));  // Place ID
  EXPECT_FALSE(mark_gui_can_edit_mark(context_, *type_, ongoing(), *mark(4)));
  EXPECT_FALSE(mark_gui_can_edit_mark(context_, *type_, *reports_[1], *mark(1)));
  {
    ScriptedPrompter prompter;
    prompter.expect(kError,
                    "You need to place the mark ID in the view first before you can add a mark "
                    "comment.\n\nClick the [Edit mark] button to edit the mark.");
    // Without the ID shown, the comment window never opens and an error is shown instead.
    EXPECT_FALSE(mark_gui_edit_comment(context_, *type_, ongoing(), *old));
  }
  old->id_shown = true;
  ScriptedTextWindow window;
  // The first window is cancelled and changes nothing; the second confirms "chip". Both count in
  // seen, so the confirmed one is seen[1].
  window.answers = {std::nullopt, "chip"};
  EXPECT_FALSE(mark_gui_edit_comment(context_, *type_, ongoing(), *old));
  EXPECT_FALSE(context_.modified);
  EXPECT_TRUE(mark_gui_edit_comment(context_, *type_, ongoing(), *old));
  EXPECT_EQ(old->comment.translations.at(0).text, "chip");
  EXPECT_TRUE(context_.modified);
  EXPECT_EQ(window.seen.at(1).title, "Edit mark comment");
  EXPECT_EQ(window.seen.at(1).label, "Comment");
  // The earlier report's appearance is not the ongoing one's.
  EXPECT_FALSE(mark_gui_edit_comment(context_, *type_, ongoing(), *look(1, 1)));

  // Removal comments only for a mark erased here whose ID is placed.
  EXPECT_FALSE(mark_gui_edit_removal_comment(context_, *type_, ongoing(), *mark(3)));
  mark(3)->id_placed = true;
  window.answers = {"lost"};
  EXPECT_TRUE(mark_gui_edit_removal_comment(context_, *type_, ongoing(), *mark(3)));
  EXPECT_EQ(mark(3)->removal_comment.translations.at(0).text, "lost");
  EXPECT_EQ(window.seen.back().title, "Edit removal comment");
  EXPECT_EQ(window.seen.back().label, "Removal comment");
  // Mark 1 is not erased, so no window opens for it; the queue is empty by now, and a window would
  // fail.
  EXPECT_FALSE(mark_gui_edit_removal_comment(context_, *type_, ongoing(), *mark(1)));

  window.answers = {"edge"};
  EXPECT_TRUE(closeup_gui_edit_comment(context_, *type_, ongoing(), *closeup(2, 5)));
  EXPECT_EQ(closeup(2, 5)->comment.translations.at(0).text, "edge");
  EXPECT_EQ(window.seen.back().title, "Edit close-up comment");
  EXPECT_EQ(window.seen.back().label, "Comment");
  // Read-only refuses close-up comments too, again before any window opens.
  context_.read_only = true;
  EXPECT_FALSE(closeup_gui_edit_comment(context_, *type_, ongoing(), *closeup(2, 5)));
}

}  // namespace
