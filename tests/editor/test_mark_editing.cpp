// Editing marks and close-ups without a display: adding and the item
// counter, finishing empty marks, cancelling back to what was there, the
// remark codes that finishing brings into the active list, tool memory, the
// coupled line and pattern rules, Undo and Redo between a tool and the
// history, the "Place ID" copy of an erased mark, and text sheet clicks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/langstr.h"
#include "core/settings.h"
#include "editor/mark_editing.h"
#include "tests/editor/mark_editing_headless.h"
#include "editor/mark_history.h"
#include "editor/tool_icons.h"
#include "tests/editor/editor_test_support.h"
#include "tests/scripted_prompter.h"

namespace {

using vel_test::ScriptedPrompter;

// Builds a two-point figure from (x0, y0) to (x1, y1). The tests use it for the diagonal of an old
// mark and for extra strokes such as the corner-square line.
std::unique_ptr<VelFigure> line(double x0, double y0, double x1, double y1) {
  auto figure = vel_figure_new();
  vel_figure_add_point(*figure, vel_point_new(x0, y0));
  vel_figure_add_point(*figure, vel_point_new(x1, y1));
  return figure;
}

// Gives the remark one description translation per tag, and each translation's text is the code
// itself. So remark("C3", {"en", "de"}) reads "C3" in both languages. The tests compare only tag
// lists, so the texts never need to differ.
std::unique_ptr<VelRemark> remark(const char* code, std::initializer_list<const char*> tags) {
  auto r = vel_remark_new();
  r->code = code;
  for (const char* tag : tags) vel_langstr_set_translation(r->description, tag, code);
  return r;
}

// Collects translation tags in their stored order. The expectations such as {"en", "sv"} therefore
// also check that a new language is appended after the existing ones.
std::vector<std::string> tags_of(const VelLangstr& text) {
  std::vector<std::string> tags;
  for (const auto& translation : text.translations) tags.push_back(translation.tag);
  return tags;
}

// Picks as the painter does unless a test names the mark under the pointer.
class PickingCanvas : public HeadlessEditingCanvas {
 public:
  // When forced_pick is set, it is returned whatever the coordinates. The broken-run test uses
  // this to hand back an appearance from the older report, which picking in the ongoing view would
  // not find.
  VelMarkAppearance* pick_mark(double x, double y, double view_x, double view_y) override {
    return forced_pick != nullptr ? forced_pick
                                  : HeadlessEditingCanvas::pick_mark(x, y, view_x, view_y);
  }
  // Null means picking falls through to the headless painter's own hit test.
  VelMarkAppearance* forced_pick = nullptr;
};

// The fixture builds one report type with one view, and an older and an ongoing report that each
// show that view. The item counter is at 4 and the canvas shows the ongoing report. Every dialog
// is replaced by a lambda that records its call and returns a test-controlled answer.
class MarkEditingTest : public vel_test::EditorWorkspaceTest {
 protected:
  // The base workspace must exist before the object file is created, and MarkEditing is built
  // last, after the context, canvas and window lambdas it is handed are ready.
  void SetUp() override {
    EditorWorkspaceTest::SetUp();
    context_.object_file = vel_object_file_new();
    VelObjectFile& file = *context_.object_file;
    // New items are numbered counter + 1, and the counter moves only when an item is finished.
    // From 4, a new mark is 5; after finishing it the counter reads 5 and the next mark is 6.
    file.next_item_number = 4;
    type_ = file.report_types.append(vel_report_type_new(VelLangstr()));
    // A 200 x 200 view without a photo.
    view_ = type_->views.append(vel_view_new());
    view_->mount_size = 100;
    older_ = type_->reports.append(vel_report_new());
    older_view_ = older_->view_appearances.append(vel_view_appearance_new(view_));
    ongoing_ = type_->reports.append(vel_report_new());
    shown_ = ongoing_->view_appearances.append(vel_view_appearance_new(view_));
    // An ongoing type makes the ongoing report editable. The text sheet tests turn this off to
    // reach the locked paths.
    type_->ongoing = true;
    // Contents are set before editing is attached, so the first press already sees the ongoing
    // view appearance.
    canvas_.set_contents(type_, ongoing_, shown_);

    MarkEditingWindows windows;
    // Counts each finish window, for marks and close-ups alike. Returning finish_answer_ = false
    // acts as a cancelled window and keeps the edit open.
    windows.mark_finish = [this](VelReportType&, VelReport&, VelViewAppearance&,
                                 VelMarkAppearance&) {
      ++finish_windows_;
      return finish_answer_;
    };
    windows.closeup_finish = [this](VelReportType&, VelReport&, VelViewAppearance&, VelCloseup&) {
      ++finish_windows_;
      return finish_answer_;
    };
    // Records which mark's details were opened. Returning true lets the details start an edit; the
    // tests that only watch which mark a click reaches set info_answer_ to false.
    windows.mark_info = [this](VelReportType&, VelReport&, VelViewAppearance&,
                               VelMarkAppearance& appearance) {
      info_shown_ = &appearance;
      return info_answer_;
    };
    windows.closeup_info = [this](VelReportType&, VelReport&, VelViewAppearance&,
                                  VelCloseup& closeup) {
      closeup_shown_ = &closeup;
      return info_answer_;
    };
    // Records "text | label", with "-" for a null label. Locked text sheet clicks pass their
    // reason message as the label.
    windows.show_text = [this](const VelLangstr& text, const char* label) {
      shown_texts_.push_back(std::string(vel_langstr_get_string(text, "", true)) + " | " +
                             (label != nullptr ? label : "-"));
    };
    // Accepts every edit and writes "typed" into the untagged translation, so a test can see that
    // a text field was edited.
    windows.edit_text = [](VelLangstr& text) {
      vel_langstr_set_translation(text, "", "typed");
      return true;
    };
    // Records the sheet kind and the innermost element hit. A row wins over a block, a block over
    // a segment, and "empty" means none of them.
    windows.text_sheet_menu = [this](VelTextSheet*, bool basic, VelTextSheetSegment* segment,
                                     VelTextSheetBlock* block, VelTextSheetRow* row) {
      menus_.push_back(std::string(basic ? "basic " : "report ") + (row       ? "row"
                                                                    : block   ? "block"
                                                                    : segment ? "segment"
                                                                              : "empty"));
      return true;
    };
    // The canvas gets its editing pointer only after construction, so presses on the canvas are
    // routed into this MarkEditing.
    editing_ = std::make_unique<MarkEditing>(context_, canvas_, panel_, std::move(windows));
    canvas_.editing = editing_.get();
  }
  // Editing is destroyed before the mark history is stopped and before the workspace goes away.
  void TearDown() override {
    editing_.reset();
    stop_mark_history();
    EditorWorkspaceTest::TearDown();
  }

  VelSettings& settings() { return *workspace_->settings; }
  MarkEditing& e() { return *editing_; }
  // Null whenever no mark is being edited.
  VelMarkAppearance* edited() { return canvas_.get_edited_mark_appearance(); }

  // A mark drawn in the older report and carried on unchanged in the ongoing one.
  VelMarkAppearance* old_mark(int32_t number) {
    // The mark gets the given number, so a number below the counter of 4 leaves the counter
    // untouched when the mark is finished.
    VelMark* mark = vel_view_add_mark(*view_, vel_mark_new());
    mark->number = number;
    VelMarkAppearance* first = older_view_->mark_appearances.append(vel_mark_appearance_new(mark));
    // Blue, so a copy made from this drawing can be told apart from the red default of new marks.
    first->colour = 0x0000FF;
    vel_mark_appearance_add_figure(*first, line(50, 50, 150, 150));
    // The ongoing appearance is a clone of the older one, giving a mark carried forward unchanged.
    // It runs through the point (100, 100), which the click tests use.
    return shown_->mark_appearances.append(vel_mark_appearance_clone(*first));
  }
  // Close-up 2, 100 x 110 at 20, 30 of the view.
  VelCloseup* add_closeup() {
    // Number 2 is below the counter, so this close-up never moves it.
    VelCloseup* closeup = shown_->closeups.append(vel_closeup_new());
    closeup->number = 2;
    closeup->x = 20;
    closeup->y = 30;
    closeup->width = 100;
    closeup->height = 110;
    return closeup;
  }
  // The pointer in canvas pixels; the scale is 1 unless a test sets another.
  void drag(double x0, double y0, double x1, double y1) {
    // The midpoint move gives tools motion between the press and the end point before release.
    headless_editing_press(e(), canvas_, x0, y0);
    headless_editing_move(canvas_, (x0 + x1) / 2, (y0 + y1) / 2);
    headless_editing_move(canvas_, x1, y1);
    headless_editing_release(e());
  }
  void click(double x, double y) {
    headless_editing_press(e(), canvas_, x, y);
    headless_editing_release(e());
  }

  VelReportType* type_ = nullptr;
  VelView* view_ = nullptr;
  VelReport* older_ = nullptr;
  VelViewAppearance* older_view_ = nullptr;
  VelReport* ongoing_ = nullptr;
  VelViewAppearance* shown_ = nullptr;
  PickingCanvas canvas_;
  HeadlessEditingPanel panel_;
  std::unique_ptr<MarkEditing> editing_;
  // Answers returned by the finish windows and the details windows.
  bool finish_answer_ = true;
  bool info_answer_ = true;
  // Shared by mark and close-up finish windows.
  int finish_windows_ = 0;
  VelMarkAppearance* info_shown_ = nullptr;
  VelCloseup* closeup_shown_ = nullptr;
  std::vector<std::string> shown_texts_;
  std::vector<std::string> menus_;
};

TEST_F(MarkEditingTest, TheCounterGivesNumbersOnlyToItemsThatSurvive) {
  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::question, kCancelNewMarkQuestion, "Yes");
  prompter.expect(VelMessageKind::message, kEmptyMarkErasedMessage);
  prompter.expect(VelMessageKind::question, kCancelNewCloseupQuestion, "Yes");

  // A cancelled mark leaves its number to the next.
  add_mark_button_clicked_callback(e());
  ASSERT_NE(edited(), nullptr);
  EXPECT_EQ(edited()->mark->number, 5);
  // New marks start red.
  EXPECT_EQ(edited()->colour, 0xFF0000u);
  // A second mark cannot be added while one is being edited.
  EXPECT_FALSE(mark_editing_can_add(e()));
  cancel_mark_callback(e());
  EXPECT_EQ(view_->marks.count(), 0);
  EXPECT_TRUE(shown_->mark_appearances.empty());

  // So does one finished empty, which is erased with the message.
  add_mark_button_clicked_callback(e());
  EXPECT_EQ(edited()->mark->number, 5);
  // The finish window still opens (count 1). Then the mark, still without figures, is erased with
  // the message, and neither the file nor the counter changes.
  finish_mark_callback(e());
  EXPECT_EQ(finish_windows_, 1);
  EXPECT_EQ(view_->marks.count(), 0);
  EXPECT_FALSE(context_.modified);
  EXPECT_EQ(e().state, MainWindowEditState::none);
  EXPECT_EQ(context_.object_file->next_item_number, 4);

  // And a close-up drawn with no size.
  add_closeup_button_clicked_callback(e());
  // A close-up with no drawn rectangle cannot be finished yet.
  ASSERT_NE(canvas_.get_edited_closeup(), nullptr);
  EXPECT_EQ(canvas_.get_edited_closeup()->number, 5u);
  EXPECT_FALSE(panel_.finish_closeup_sensitive);
  cancel_closeup_button_clicked_callback(e());
  EXPECT_TRUE(shown_->closeups.empty());
  EXPECT_EQ(context_.object_file->next_item_number, 4);

  // A finished mark takes its number; the next one counts on.
  add_mark_button_clicked_callback(e());
  drag(20, 20, 60, 60);
  ASSERT_EQ(edited()->figures.count(), 1);
  // Declining the finish window keeps the mark open. The second finish then commits it and moves
  // the counter to 5.
  finish_answer_ = false;
  finish_mark_callback(e());
  EXPECT_EQ(e().state, MainWindowEditState::mark) << "the finish window was cancelled";
  finish_answer_ = true;
  finish_mark_callback(e());
  EXPECT_EQ(context_.object_file->next_item_number, 5);
  EXPECT_TRUE(context_.modified);
  ASSERT_EQ(shown_->mark_appearances.count(), 1);
  add_mark_button_clicked_callback(e());
  EXPECT_EQ(edited()->mark->number, 6);
  stop_editing_mark(e(), true, true);
  EXPECT_TRUE(prompter.done());
}

// The editing holds the edit state: while a mark or close-up is added, a
// click on another mark opens nothing; once the edit ends it opens the mark.
TEST_F(MarkEditingTest, AClickOnAMarkWaitsForTheEditToEnd) {
  // With info_answer_ false, opening the details starts no edit, so the state stays none between
  // clicks.
  VelMarkAppearance* appearance = old_mark(3);
  info_answer_ = false;
  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::question, kCancelNewMarkQuestion, "Yes");
  prompter.expect(VelMessageKind::question, kCancelNewCloseupQuestion, "Yes");
  add_mark_button_clicked_callback(e());
  // (100, 100) lies on the old mark's diagonal, yet while adding, the click is taken by the
  // drawing tool and no details open.
  click(100, 100);
  EXPECT_EQ(info_shown_, nullptr);
  cancel_mark_callback(e());
  add_closeup_button_clicked_callback(e());
  click(100, 100);
  EXPECT_EQ(info_shown_, nullptr);
  cancel_closeup_button_clicked_callback(e());
  EXPECT_EQ(e().state, MainWindowEditState::none);
  click(100, 100);
  EXPECT_EQ(info_shown_, appearance);
  EXPECT_TRUE(prompter.done());
}

TEST_F(MarkEditingTest, AnOldMarkEmptiedInThisReportIsErasedOnlyWhenConfirmed) {
  VelMarkAppearance* appearance = old_mark(3);
  VelMark* mark = appearance->mark;
  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::question, kEraseOldMarkQuestion, "No");
  prompter.expect(VelMessageKind::question, kEraseOldMarkQuestion, "Yes");
  start_editing_mark(e(), appearance, false, false);
  // Moving the only figure into the history leaves the appearance empty. Finishing then asks
  // whether to erase it.
  move_figure_to_history(*appearance->figures.first());
  // Answered No: the edit stays open on the same appearance and nothing is marked modified.
  finish_mark_callback(e());
  EXPECT_EQ(e().state, MainWindowEditState::mark);
  EXPECT_EQ(edited(), appearance);
  EXPECT_FALSE(context_.modified);
  // Answered Yes: only the ongoing appearance goes. The mark and its older drawing remain.
  finish_mark_callback(e());
  EXPECT_EQ(e().state, MainWindowEditState::none);
  EXPECT_TRUE(shown_->mark_appearances.empty());
  // The mark stays in the view and the older report.
  EXPECT_EQ(view_->marks.first(), mark);
  EXPECT_EQ(vel_report_get_mark_appearance_for_mark(*older_, mark)->figures.count(), 1);
  EXPECT_TRUE(context_.modified);
  EXPECT_TRUE(prompter.done());
}

TEST_F(MarkEditingTest, CancellingAnExistingMarkRestoresItExactly) {
  VelMarkAppearance* appearance = old_mark(3);
  vel_mark_appearance_add_figure(*appearance, line(10, 180, 190, 180));
  // A deep clone taken before any change. It is the reference that is_different compares against
  // after the cancel.
  const std::unique_ptr<VelMarkAppearance> before = vel_mark_appearance_clone(*appearance);
  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::question, kCancelMarkChangesQuestion, "No");
  prompter.expect(VelMessageKind::question, kCancelMarkChangesQuestion, "Yes");

  start_editing_mark(e(), appearance, false, false);
  color_picked_callback(e(), 0x00FF00);
  // Default freehand tool, so the drag adds a figure.
  drag(20, 20, 40, 80);
  tool_picked_callback(e(), TOOL_ERASER);
  // The eraser click lands on the diagonal.
  click(100, 100);
  tool_picked_callback(e(), TOOL_POLYGON);
  // Two polygon clicks leave a polygon in progress. Cancel must drop it too.
  click(10, 10);
  click(60, 10);
  ASSERT_TRUE(vel_mark_appearance_is_different(*appearance, *before));
  EXPECT_EQ(appearance->colour, 0x00FF00u);

  // The first cancel is answered No and keeps editing. The second, answered Yes, restores every
  // change in place. The appearance object stays the same one, the file is unmodified and the
  // edited remark list is released.
  cancel_mark_callback(e());
  EXPECT_EQ(e().state, MainWindowEditState::mark);
  cancel_mark_callback(e());
  EXPECT_EQ(e().state, MainWindowEditState::none);
  EXPECT_FALSE(vel_mark_appearance_is_different(*appearance, *before));
  EXPECT_EQ(shown_->mark_appearances.first(), appearance);
  EXPECT_FALSE(context_.modified);
  EXPECT_EQ(context_.edited_mark_remark_list, nullptr);
  EXPECT_TRUE(prompter.done());
}

TEST_F(MarkEditingTest, FinishingDropsTheHiddenIdsCommentAndSettlesMovedFigures) {
  VelMarkAppearance* appearance = old_mark(3);
  vel_langstr_set_translation(appearance->comment, "en", "crack");
  // A figure moved by 5 in x. Finishing folds the offset into the points: 50 + 5 = 55 and 150 + 5
  // = 155, and the offset goes back to 0.
  appearance->figures.first()->offset_x = 5;
  start_editing_mark(e(), appearance, false, false);
  finish_mark_callback(e());
  // Finishing empties the comment.
  EXPECT_TRUE(appearance->comment.translations.empty());
  const VelFigure& figure = *appearance->figures.first();
  EXPECT_EQ(figure.offset_x, 0);
  EXPECT_EQ(figure.points.first()->x, 55);
  EXPECT_EQ(figure.points.last()->x, 155);
  // An old number below the counter leaves it.
  EXPECT_EQ(context_.object_file->next_item_number, 4);
}

TEST_F(MarkEditingTest, RemarkCodesEnterTheActiveListWithBothNotices) {
  VelObjectFile& file = *context_.object_file;
  // The active list holds A1 and B2. The codeset knows C3 in en and de and D4 in en only. The mark
  // is tagged with A1 and B2.
  vel_remark_list_add_remark_sorted(file.active_remark_list, remark("A1", {"en"}));
  vel_remark_list_add_remark_sorted(file.active_remark_list, remark("B2", {"en"}));
  auto codeset = vel_codeset_new();
  vel_remark_list_add_remark_sorted(codeset->remarks, remark("C3", {"en", "de"}));
  vel_remark_list_add_remark_sorted(codeset->remarks, remark("D4", {"en"}));
  file.codesets.append(std::move(codeset));
  VelMarkAppearance* appearance = old_mark(3);
  for (const char* code : {"A1", "B2"}) {
    auto tag = vel_remarktag_new();
    auto c = vel_remarktag_code_new();
    c->code = code;
    vel_remarktag_add_code(*tag, std::move(c));
    vel_mark_appearance_add_remarktag(*appearance, std::move(tag));
  }

  start_editing_mark(e(), appearance, false, false);
  // Starting the edit builds a list of the mark's remarks, here A1 and B2, from the active list.
  ASSERT_NE(context_.edited_mark_remark_list, nullptr);
  VelRemarkList& edited_list = *context_.edited_mark_remark_list;
  ASSERT_EQ(edited_list.count(), 2);
  // The remark dialogs add translations and codes to the mark's list: A1
  // gains Swedish; C3 and D4 are new, C3 known in German to a codeset; B2's
  // tag is erased again.
  vel_langstr_set_translation(edited_list.first()->description, "sv", "A1 sv");
  VelRemarkList chosen;
  vel_remark_list_add_remark_sorted(chosen, remark("C3", {"en"}));
  vel_remark_list_add_remark_sorted(chosen, remark("D4", {"en"}));
  panel_.selected_remarks = std::make_unique<VelRemarkList>();
  vel_remark_list_copy_remarks(*panel_.selected_remarks, chosen);
  // The remark codes tool places a tag carrying the panel's selected codes, C3 and D4, at the
  // click.
  tool_picked_callback(e(), TOOL_REMARK_CODES);
  click(30, 170);
  ASSERT_EQ(appearance->remark_tags.count(), 3);
  // The tags are A1, B2 and the new one. Destroying the second removes B2.
  vel_remarktag_destroy(appearance->remark_tags.first()->next_record());

  ScriptedPrompter prompter;
  // The notices come in this order. The first names codes that gained a language in the mark (A1).
  // The second names codes completed from codesets (C3, whose "de" came from the codeset).
  prompter.expect(VelMessageKind::message,
                  "For your information: With this mark you added translations into new "
                  "languages for the following remark codes.\n\nA1");
  prompter.expect(VelMessageKind::message,
                  "For your information: The following remark codes have translations into "
                  "additional languages in included codesets, and these translations were "
                  "automatically added to the report.\n\nC3");
  finish_mark_callback(e());
  EXPECT_TRUE(prompter.done());
  // B2 is no longer used by any mark and leaves the list.
  std::vector<std::string> codes;
  for (const VelRemark* r : file.active_remark_list) codes.push_back(r->code);
  // B2 is dropped because no mark uses it any more. C3 and D4 enter sorted after A1.
  EXPECT_EQ(codes, (std::vector<std::string>{"A1", "C3", "D4"}));
  EXPECT_EQ(
      tags_of(vel_remark_list_get_remark_for_code(file.active_remark_list, "A1")->description),
      (std::vector<std::string>{"en", "sv"}));
  EXPECT_EQ(
      tags_of(vel_remark_list_get_remark_for_code(file.active_remark_list, "C3")->description),
      (std::vector<std::string>{"en", "de"}));
  EXPECT_EQ(
      tags_of(vel_remark_list_get_remark_for_code(file.active_remark_list, "D4")->description),
      (std::vector<std::string>{"en"}));
}

TEST_F(MarkEditingTest, ToolMemoryKeepsTheChoicesOnlyWhenTheSettingIsOn) {
  const auto choose_and_finish = [&] {
    add_mark_button_clicked_callback(e());
    tool_picked_callback(e(), TOOL_POLYGON);
    symbol_picked_callback(e(), 4);
    // A pattern value packs pattern * 4 + density, so 2 * 4 + 3 is pattern 2 at density 3.
    pattern_picked_callback(e(), 2 * 4 + 3);
    line_type_picked_callback(e(), VEL_LINE_TYPE_NONE);
    drag(20, 20, 60, 60);
    stop_editing_mark(e(), true, true);
  };
  struct Case {
    bool remember;
    int tool;
    int symbol;
    int line_type;
    int pattern;
    int density;
  };
  // With memory off, the next mark returns to freehand, symbol 0, solid line and no pattern. With
  // it on, it reopens polygon, 4, no line, pattern 2 and density 3.
  for (const Case& c : {Case{false, TOOL_FREEHAND_LINE, 0, VEL_LINE_TYPE_SOLID, 0, 0},
                        Case{true, TOOL_POLYGON, 4, VEL_LINE_TYPE_NONE, 2, 3}}) {
    SCOPED_TRACE(c.remember);
    vel_settings_set_remember_tool_choice(settings(), c.remember);
    choose_and_finish();
    add_mark_button_clicked_callback(e());
    EXPECT_EQ(panel_.tool, c.tool);
    EXPECT_EQ(canvas_.get_tool(), mark_editing_get_tool(e(), c.tool));
    EXPECT_EQ(panel_.symbol, c.symbol);
    EXPECT_EQ(panel_.line_type, c.line_type);
    EXPECT_EQ(panel_.pattern, c.pattern);
    EXPECT_EQ(panel_.density, c.density);
    // The editing's own choices match the panel.
    EXPECT_EQ(e().choices.line_type, static_cast<uint32_t>(c.line_type));
    EXPECT_TRUE(panel_.pickers_shown);
    stop_editing_mark(e(), true, true);
  }
  // A kept "no line" goes when the remembered tool must draw a line.
  tool_picked_callback(e(), TOOL_STRAIGHT_LINE);
  panel_.line_type = VEL_LINE_TYPE_NONE;
  add_mark_button_clicked_callback(e());
  EXPECT_EQ(panel_.tool, TOOL_STRAIGHT_LINE);
  // A straight line needs a line, so the remembered "no line" is replaced by solid. No-line is not
  // offered and the pattern picker is hidden.
  EXPECT_EQ(panel_.line_type, VEL_LINE_TYPE_SOLID);
  EXPECT_FALSE(panel_.no_line_offered);
  EXPECT_FALSE(panel_.pattern_picker_shown);
  EXPECT_TRUE(panel_.line_type_bar_shown);
  stop_editing_mark(e(), true, true);
}

TEST_F(MarkEditingTest, LineTypeAndPatternAreCoupled) {
  add_mark_button_clicked_callback(e());
  tool_picked_callback(e(), TOOL_RECTANGLE);
  // A rectangle can go without a line and can carry a pattern, but has no symbol.
  EXPECT_TRUE(panel_.no_line_offered);
  EXPECT_TRUE(panel_.pattern_picker_shown);
  EXPECT_FALSE(panel_.symbol_bar_shown);
  struct Step {
    const char* what;
    int line_type;  // -1: a pattern pick
    int pattern_value;
    int want_line;
    int want_pattern;
    int want_density;
  };
  // Traced in order. No line with pattern 0 gives pattern 1 at density 1. 3 * 4 + 2 = 14 gives
  // pattern 3 at density 2. No line then keeps that pattern. Value 1 (pattern 0, density 1) with
  // no line brings back a solid line. Value 0 with a solid line leaves the line and zeroes the
  // density.
  const Step steps[] = {
      {"no line with no pattern fills with 1 at density 1", VEL_LINE_TYPE_NONE, 0,
       VEL_LINE_TYPE_NONE, 1, 1},
      {"a pattern value is pattern * 4 + density", -1, 3 * 4 + 2, VEL_LINE_TYPE_NONE, 3, 2},
      {"no line keeps a pattern there is", VEL_LINE_TYPE_NONE, 0, VEL_LINE_TYPE_NONE, 3, 2},
      {"no pattern with no line draws a solid line", -1, 0 * 4 + 1, VEL_LINE_TYPE_SOLID, 0, 1},
      {"no pattern with a line leaves the line", -1, 0, VEL_LINE_TYPE_SOLID, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.line_type >= 0) {
      line_type_picked_callback(e(), s.line_type);
    } else {
      pattern_picked_callback(e(), s.pattern_value);
    }
    EXPECT_EQ(panel_.line_type, s.want_line);
    EXPECT_EQ(panel_.pattern, s.want_pattern);
    EXPECT_EQ(panel_.density, s.want_density);
    // The editing's choices follow the panel after each step.
    EXPECT_EQ(e().choices.pattern, static_cast<uint32_t>(s.want_pattern));
  }
  // The figure drawn after takes the choices.
  line_type_picked_callback(e(), VEL_LINE_TYPE_NONE);
  drag(20, 20, 80, 60);
  ASSERT_EQ(edited()->figures.count(), 1);
  EXPECT_EQ(edited()->figures.first()->line_type, static_cast<uint32_t>(VEL_LINE_TYPE_NONE));
  EXPECT_EQ(edited()->figures.first()->pattern, 1u);
  // A tool that needs a line takes no line back to solid.
  tool_picked_callback(e(), TOOL_ARROW);
  EXPECT_EQ(panel_.line_type, VEL_LINE_TYPE_SOLID);
  stop_editing_mark(e(), true, true);
}

TEST_F(MarkEditingTest, UndoAndRedoGoThroughThePolygonBeforeTheHistory) {
  add_mark_button_clicked_callback(e());
  // Nothing to undo before the first figure. The drag makes undo available.
  EXPECT_FALSE(panel_.undo_sensitive);
  drag(20, 20, 60, 60);
  EXPECT_TRUE(panel_.undo_sensitive);
  // The colour change is a history step between the figure and the polygon.
  color_picked_callback(e(), 0x123456);
  tool_picked_callback(e(), TOOL_POLYGON);
  click(100, 100);
  click(150, 100);
  click(150, 150);
  const ToolRecord* polygon = mark_editing_get_tool(e(), TOOL_POLYGON);
  const auto points = [&] {
    const VelFigure* f = figure_tool_get_figure_in_progress(*const_cast<ToolRecord*>(polygon));
    return f != nullptr ? f->points.count() : 0;
  };
  // Three fixed clicks plus the point following the pointer.
  ASSERT_EQ(points(), 4);  // three fixed and the floating one
  // The polygon's own steps first, then the history's.
  undo_callback(e());
  EXPECT_EQ(points(), 3);
  EXPECT_EQ(edited()->colour, 0x123456u);
  undo_callback(e());
  // After two more undos no polygon is in progress, and redo is offered.
  undo_callback(e());
  EXPECT_EQ(points(), 0);
  EXPECT_TRUE(panel_.redo_sensitive);
  // Only now does undo reach the history, first the colour and then the figure. After that, undo
  // is greyed out.
  undo_callback(e());
  EXPECT_EQ(edited()->colour, 0xFF0000u);
  EXPECT_EQ(panel_.colour, 0xFF0000u);
  undo_callback(e());
  EXPECT_TRUE(edited()->figures.empty());
  EXPECT_FALSE(panel_.undo_sensitive);
  // Redo takes the history before the polygon.
  redo_callback(e());
  EXPECT_EQ(edited()->figures.count(), 1);
  redo_callback(e());
  EXPECT_EQ(edited()->colour, 0x123456u);
  EXPECT_EQ(panel_.colour, 0x123456u);
  EXPECT_EQ(points(), 0);
  redo_callback(e());
  EXPECT_EQ(points(), 2);
  stop_editing_mark(e(), true, true);
}

TEST_F(MarkEditingTest, ACloseupCancelledGoesBackToItsOldRectangle) {
  VelCloseup* closeup = add_closeup();
  // Close-ups are picked by their label, where it was drawn.
  closeup->hit_rectangle = VelRectangle{25, 35, 20, 12};
  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::question, kCancelCloseupChangesQuestion, "No");
  prompter.expect(VelMessageKind::question, kCancelCloseupChangesQuestion, "Yes");
  // A click on its label opens its details, which ask for editing.
  click(30, 40);
  ASSERT_EQ(canvas_.get_edited_closeup(), closeup);
  EXPECT_TRUE(panel_.finish_closeup_sensitive);
  EXPECT_EQ(canvas_.get_tool(), e().tools.closeup.get());
  drag(0, 0, 190, 120);
  ASSERT_TRUE(closeup->x != 20 || closeup->width != 100);
  // The first cancel is answered No. The second, answered Yes, puts back 20, 30, 100, 110 and ends
  // the edit.
  cancel_closeup_button_clicked_callback(e());
  EXPECT_EQ(canvas_.get_edited_closeup(), closeup);
  cancel_closeup_button_clicked_callback(e());
  EXPECT_EQ(canvas_.get_edited_closeup(), nullptr);
  EXPECT_EQ((std::vector<int>{closeup->x, closeup->y, closeup->width, closeup->height}),
            (std::vector<int>{20, 30, 100, 110}));
  EXPECT_EQ(e().state, MainWindowEditState::none);

  // A new one drawn and finished takes the next number.
  add_closeup_button_clicked_callback(e());
  drag(10, 10, 150, 150);
  EXPECT_TRUE(panel_.finish_closeup_sensitive);
  finish_closeup_button_clicked_callback(e());
  EXPECT_EQ(shown_->closeups.count(), 2);
  // The new close-up takes 5, and the counter follows.
  EXPECT_EQ(context_.object_file->next_item_number, 5);
  EXPECT_TRUE(context_.modified);
  EXPECT_TRUE(prompter.done());
}

TEST_F(MarkEditingTest, ACloseupIsPickedWhereItIsDrawnAtAnyZoomAndScroll) {
  VelCloseup* closeup = add_closeup();
  // Drawn at 2x scrolled by 30, 10: canvas pixels 10..210 and 50..270.
  canvas_.set_geometry(2, 30, 10);
  // Picking uses the rectangles recorded from this drawing.
  canvas_.record_hit_rectangles(context_);
  info_answer_ = false;
  const struct {
    double x, y;
    bool picked;
  } cases[] = {
      {12, 52, true},     // top left corner, view 21, 31
      {208, 268, true},   // bottom right corner, view 119, 139
      {8, 52, false},     // left of it, view 19, 31
      {100, 48, false},   // above it, view 65, 29
      {200, 300, false},  // below it, view 115, 155
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    // Reset before each click so a miss shows as null.
    closeup_shown_ = nullptr;
    click(c.x, c.y);
    EXPECT_EQ(closeup_shown_, c.picked ? closeup : nullptr);
  }
}

TEST_F(MarkEditingTest, PlaceIdCopiesTheErasedMarksPreviousDrawing) {
  // Drawn in the older report, erased in the ongoing one with its ID placed.
  VelMarkAppearance* appearance = old_mark(3);
  VelMark* mark = appearance->mark;
  // The ongoing drawing is destroyed, which leaves the mark erased in this report. Its ID stays
  // placed at 120, 40.
  vel_mark_appearance_destroy(appearance);
  mark->id_placed = true;
  mark->id_x = 120;
  mark->id_y = 40;
  // Erased marks must be shown for the older drawing to be picked.
  canvas_.state_for_testing().display.show_erased_marks = true;
  // The click opens the details and starts editing a copy. The copy is taken from the older
  // appearance (blue) and put in the ongoing view, with the ID shown at its placed spot. Only the
  // ID tool is offered.
  click(100, 100);
  ASSERT_NE(info_shown_, nullptr);
  EXPECT_EQ(canvas_.last_selected_mark, 3u);
  ASSERT_EQ(e().state, MainWindowEditState::mark);
  EXPECT_TRUE(e().editing_copied_mark);
  VelMarkAppearance* copy = edited();
  ASSERT_EQ(shown_->mark_appearances.first(), copy);
  EXPECT_TRUE(copy->id_shown);
  EXPECT_EQ(copy->id_x, 120);
  EXPECT_EQ(panel_.colour, 0x0000FFu);
  EXPECT_EQ(panel_.tool, TOOL_MARK_ID);
  EXPECT_FALSE(panel_.pickers_shown);
  // The ID tool moves the label; finishing keeps only the label's place.
  click(30, 170);
  // Finishing a copy skips the finish window and removes the copy again. Only the new ID place,
  // 30, 170, is kept on the mark.
  finish_mark_callback(e());
  EXPECT_EQ(finish_windows_, 0) << "a copied mark finishes without its window";
  EXPECT_TRUE(shown_->mark_appearances.empty());
  EXPECT_TRUE(mark->id_placed);
  EXPECT_EQ(mark->id_x, 30);
  EXPECT_EQ(mark->id_y, 170);
  EXPECT_TRUE(context_.modified);

  // Cancelling a copy asks nothing.
  click(100, 100);
  ASSERT_TRUE(e().editing_copied_mark);
  cancel_mark_callback(e());
  EXPECT_TRUE(shown_->mark_appearances.empty());
  EXPECT_EQ(e().state, MainWindowEditState::none);
}

TEST_F(MarkEditingTest, PlaceIdOnABrokenRunIsRefused) {
  // Old files may break the run of reports a mark lives in: its only drawing
  // is two reports back, and the report before the ongoing one has none.
  VelMarkAppearance* appearance = old_mark(3);
  VelMark* mark = appearance->mark;
  vel_mark_appearance_destroy(appearance);
  mark->id_placed = true;
  // An inserted middle report shows the view without the mark, so the report before the ongoing
  // one has no drawing to copy.
  VelReport* middle = type_->reports.insert_after(older_, vel_report_new());
  middle->view_appearances.append(vel_view_appearance_new(view_));
  // The picker hands back the older drawing, which is two reports back.
  canvas_.forced_pick = older_view_->mark_appearances.first();
  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::error, kNoPreviousAppearanceMessage);
  // The copy is refused with an error. No edit starts, nothing is added and no mark stays
  // selected.
  click(100, 100);
  EXPECT_TRUE(prompter.done());
  EXPECT_EQ(e().state, MainWindowEditState::none);
  EXPECT_TRUE(shown_->mark_appearances.empty());
  EXPECT_EQ(canvas_.get_state().selected_mark, 0u);
}

TEST_F(MarkEditingTest, TheSummarysNameAndCommentRowsShowTheirTexts) {
  vel_langstr_set_translation(shown_->name, "", "Front");
  vel_langstr_set_translation(shown_->comment, "", "Seen from the door");
  // In summary mode the name and comment rows are clickable text.
  canvas_.set_summary_mode(true);
  canvas_.state_for_testing().name_rectangle = VelRectangle{0, 0, 100, 20};
  canvas_.state_for_testing().comment_rectangle = VelRectangle{0, 20, 100, 20};
  click(10, 10);
  click(10, 30);
  // y 60 hits neither row, and no mark or close-up there.
  click(10, 60);  // neither row, and no mark or close-up there
  // Both texts are shown with no label.
  EXPECT_EQ(shown_texts_, (std::vector<std::string>{"Front | -", "Seen from the door | -"}));
  EXPECT_TRUE(canvas_.name_was_selected);
  EXPECT_TRUE(canvas_.comment_was_selected);
  // Each row is reported as selected once, but neither stays selected.
  EXPECT_FALSE(canvas_.get_state().view_name_selected);
  EXPECT_FALSE(canvas_.get_state().view_comment_selected);
  EXPECT_EQ(info_shown_, nullptr);
}

TEST_F(MarkEditingTest, ACornerSquareTakesNoClickWithoutATool) {
  // A 50-pixel sides band around the 200 x 200 mount: a mark drawn into a
  // corner square is not opened from there.
  view_->sides_size = 50;
  VelMarkAppearance* appearance = old_mark(3);
  vel_mark_appearance_add_figure(*appearance, line(5, 5, 45, 45));
  // (20, 20) lies in the top-left corner square, so the mark drawn there does not open.
  click(20, 20);
  EXPECT_EQ(info_shown_, nullptr);
  click(100, 100);
  // The opened details start an edit (info_answer_ is true), so the edit is stopped.
  EXPECT_EQ(info_shown_, appearance);
  stop_editing_mark(e(), false, false);
}

// Only the part of the canvas inside the frame takes presses: one beyond
// its last pixel starts no figure and opens no mark.
TEST_F(MarkEditingTest, APressOutsideTheFrameIsDropped) {
  // Visible pixels are 0..119. x and y 130 fall beyond them.
  canvas_.set_visible_size(120, 120);
  VelMarkAppearance* appearance = old_mark(3);
  click(130, 130);
  EXPECT_EQ(info_shown_, nullptr);
  click(119, 119);
  EXPECT_EQ(info_shown_, appearance);
  stop_editing_mark(e(), false, false);

  add_mark_button_clicked_callback(e());
  tool_picked_callback(e(), TOOL_STRAIGHT_LINE);
  // A press at 120 is past the last pixel and starts no line. A press at 119 starts one.
  drag(120, 40, 60, 60);
  EXPECT_EQ(edited()->figures.count(), 0);
  drag(119, 40, 60, 60);
  EXPECT_EQ(edited()->figures.count(), 1);
  stop_editing_mark(e(), true, true);
}

TEST_F(MarkEditingTest, OnlyTheCloseupToolTakesAPressInACornerSquare) {
  // The same band at half size scrolled by 10, 0: the top left corner square
  // is canvas 0..15 x 0..25, the band beside it from canvas 15 on.
  view_->sides_size = 50;
  // At scale 0.5 with scroll 10, canvas 10, 10 falls in the corner square, while 20 is beside it.
  canvas_.set_geometry(0.5, 10, 0);
  add_mark_button_clicked_callback(e());
  tool_picked_callback(e(), TOOL_STRAIGHT_LINE);
  drag(10, 10, 100, 100);
  EXPECT_EQ(edited()->figures.count(), 0);
  drag(20, 10, 100, 100);
  ASSERT_EQ(edited()->figures.count(), 1);
  // (20 + 10) / 0.5 = 60.
  EXPECT_DOUBLE_EQ(edited()->figures.first()->points.first()->x, 60);
  stop_editing_mark(e(), true, true);

  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::question, kCancelNewCloseupQuestion, "Yes");
  add_closeup_button_clicked_callback(e());
  // The close-up tool accepts the corner press: (10 + 10) / 0.5 = 40 gives the close-up's x.
  drag(10, 10, 100, 100);
  EXPECT_TRUE(panel_.finish_closeup_sensitive);
  EXPECT_EQ(canvas_.get_edited_closeup()->x, 40);
  cancel_closeup_button_clicked_callback(e());
  EXPECT_TRUE(prompter.done());
}

TEST_F(MarkEditingTest, SummaryRowsHaveNoCornerSquares) {
  // The same band: the summary sheet's mark row near its left edge, low
  // enough to lie in the picture's lower left corner square, is clicked.
  view_->sides_size = 50;
  VelMarkAppearance* appearance = old_mark(3);
  canvas_.set_summary_mode(true);
  // The mark row in the summary sheet is at x 26..326, y 260..280. The click at (30, 270) is taken
  // by the row even though it would lie in a picture corner square.
  appearance->mark->id_hit_rectangle = VelRectangle{26, 260, 300, 20};
  click(30, 270);
  EXPECT_EQ(info_shown_, appearance);
  EXPECT_EQ(canvas_.last_selected_mark, 3u);
  stop_editing_mark(e(), false, false);
}

// Shows the ongoing report's text sheet with no view. Layout: the segment header at y 0..20, the
// block at y 20..120, and the row at y 30..50. On the row, the text field is at x 100..200 and the
// checkbox at x 200..300. The add-segments hint is at y 400..420.
class TextSheetClicks : public MarkEditingTest {
 protected:
  void SetUp() override {
    MarkEditingTest::SetUp();
    // A null view appearance makes the canvas draw the text sheet.
    canvas_.set_contents(type_, ongoing_, nullptr);
    VelTextSheet& sheet = *ongoing_->text_sheet;
    VelTextSheetSegment* segment = sheet.segments.append(std::make_unique<VelTextSheetSegment>());
    vel_langstr_set_translation(segment->header, "", "Condition");
    segment->hit_rectangle = VelRectangle{0, 0, 300, 20};
    VelTextSheetBlock* block = segment->blocks.append(std::make_unique<VelTextSheetBlock>());
    vel_langstr_set_translation(block->header, "", "Surface");
    block->hit_rectangle = VelRectangle{0, 20, 300, 100};
    row_ = block->rows.append(std::make_unique<VelTextSheetRow>());
    vel_langstr_set_translation(row_->header, "", "Paint");
    row_->hit_rectangle = VelRectangle{0, 30, 300, 20};
    text_ = row_->fields.append(vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT));
    vel_langstr_set_translation(text_->text, "", "flaking");
    text_->hit_rectangle = VelRectangle{100, 30, 100, 20};
    box_ = row_->fields.append(vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX));
    vel_langstr_set_translation(box_->text, "", "stable");
    box_->hit_rectangle = VelRectangle{200, 30, 100, 20};
    canvas_.state_for_testing().add_segments_rectangle = VelRectangle{0, 400, 300, 20};
  }
  VelTextSheetRow* row_ = nullptr;
  VelTextSheetField* text_ = nullptr;
  VelTextSheetField* box_ = nullptr;
};

TEST_F(TextSheetClicks, AnOngoingReportEditsFieldsAndRunsTheMenus) {
  // The checkbox click toggles it, and the text field click runs the edit window, which writes
  // "typed".
  click(250, 40);
  EXPECT_TRUE(box_->selected);
  click(150, 40);
  EXPECT_STREQ(vel_langstr_get_string(text_->text, "", true), "typed");
  EXPECT_EQ(canvas_.last_selected_row, row_);
  // The row is reported once but not left selected. Each field change sends one notification, two
  // in all.
  EXPECT_EQ(canvas_.get_state().selected_text_sheet_row, nullptr);
  EXPECT_EQ(canvas_.text_sheet_notifications, 2);
  // The clicks that hit no field open the menu for the innermost element, or "empty" for a click
  // on nothing.
  click(20, 40);   // the row outside its fields
  click(20, 100);  // the block
  click(20, 10);   // the segment's header
  click(20, 410);  // the add-segments hint
  click(20, 600);  // nothing
  EXPECT_EQ(menus_, (std::vector<std::string>{"report row", "report block", "report segment",
                                              "report empty"}));
  EXPECT_TRUE(context_.modified);
}

TEST_F(TextSheetClicks, LockedReportsShowTextsWithTheReason) {
  struct Case {
    const char* what;
    bool ongoing;
    bool read_only;
    const char* reason;
  };
  for (const Case& c :
       {Case{"a new report is needed", false, false, kStartNewReportMessage},
        Case{"read-only with an ongoing report", true, true, kSelectOngoingReportMessage}}) {
    SCOPED_TRACE(c.what);
    // One case has no ongoing report. The other has an ongoing report but a read-only file.
    type_->ongoing = c.ongoing;
    context_.read_only = c.read_only;
    shown_texts_.clear();
    menus_.clear();
    // Field, row, block, segment, hint. Each of the first four shows its text with the reason as
    // label. The hint click shows nothing, so there are four texts for five clicks.
    click(250, 40);
    click(20, 40);
    click(20, 100);
    click(20, 10);
    click(20, 410);
    EXPECT_FALSE(box_->selected);
    const std::string reason = std::string(" | ") + c.reason;
    EXPECT_EQ(shown_texts_, (std::vector<std::string>{"stable" + reason, "Paint" + reason,
                                                      "Surface" + reason, "Condition" + reason}));
    EXPECT_TRUE(menus_.empty());
    EXPECT_FALSE(context_.modified);
  }
}

TEST_F(TextSheetClicks, AReportFieldBeforeTheFirstReportAsksForOne) {
  // No report exists yet, so a report field answers with a message and stays unchanged.
  type_->ongoing = false;
  type_->no_report_yet = true;
  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::message, kFirstStartAReportMessage);
  click(250, 40);
  EXPECT_FALSE(box_->selected);
  // The basic data is editable before the first report.
  VelTextSheetSegment& basic = *context_.object_file->basic_data;
  VelTextSheetBlock* block = basic.blocks.append(std::make_unique<VelTextSheetBlock>());
  VelTextSheetRow* row = block->rows.append(std::make_unique<VelTextSheetRow>());
  VelTextSheetField* field =
      row->fields.append(vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX));
  // The basic data field at x 0..50, y 300..320 still toggles.
  field->hit_rectangle = VelRectangle{0, 300, 50, 20};
  click(10, 310);
  EXPECT_TRUE(field->selected);
  EXPECT_TRUE(prompter.done());
}

}  // namespace
