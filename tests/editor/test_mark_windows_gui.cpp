// The mark and close-up windows and the mark history window under Xvfb,
// driven through their buttons: comments added, erased and collected in the
// finish windows, and the details windows' comment, erase and edit actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "core/raii.h"
#include "editor/cropped_view_display.h"
#include "editor/mark_history_window.h"
#include "editor/mark_windows.h"
#include "editor/view_canvas.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/scripted_prompter.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/langstr_widgets.h"

namespace {

using vel_test::en;
using vel_test::english;
using vel_test::shows;

using vel_test::ScriptedPrompter;

// Collects every descendant of root for which the predicate holds, in the order
// vel_gui_test_descendants yields them; the vector is empty when nothing matches, so callers can
// test a count as well as pick a widget.
template <class Is>
std::vector<GtkWidget*> all_of(GtkWidget* root, Is is) {
  std::vector<GtkWidget*> out;
  for (GtkWidget* w : vel_gui_test_descendants(root)) {
    if (is(w)) out.push_back(w);
  }
  return out;
}

// Returns nullptr both when no button has the label and when it exists but is hidden, so a nullptr
// check cannot tell those two cases apart.
GtkWidget* visible_button(GtkWidget* window, const char* label) {
  GtkWidget* b = vel_gui_test_find_button(window, label);
  return b != nullptr && gtk_widget_is_visible(b) ? b : nullptr;
}

// Clicks a button that must be shown and lets the window settle.
void click(GtkWidget* window, const char* label) {
  // An ASSERT in a void helper returns only from this helper, so the calling inspection goes on
  // after a missing button; the label is streamed so the failure names the button.
  GtkWidget* b = visible_button(window, label);
  ASSERT_NE(b, nullptr) << label;
  gtk_button_clicked(GTK_BUTTON(b));
  vel_gui_test_flush();
}

// Waits until the window has kept its size and place for a few turns: adding
// a comment row grows and moves it.
void settle(GtkWidget* window) {
  // Starting at -1, which no real size or origin takes, makes the first sample always count as a
  // change.
  int last[4] = {-1, -1, -1, -1};
  int stable = 0;
  vel_gui_test_iterate_until(
      [&] {
        int now[4] = {};
        gtk_window_get_size(GTK_WINDOW(window), &now[0], &now[1]);
        gdk_window_get_origin(gtk_widget_get_window(window), &now[2], &now[3]);
        // Counts consecutive identical samples of width, height and origin. With four equal
        // samples the count goes 0, 1, 2, 3, and the wait ends on the fourth.
        stable = std::equal(now, now + 4, last) ? stable + 1 : 0;
        std::copy(now, now + 4, last);
        // The result of the wait is not checked, so a window that is still moving when the limit
        // runs out lets the test go on instead of failing here.
        return stable >= 3;
      },
      2000);
}

// Yields the editor only when exactly one exists; both zero and several give nullptr, which the
// callers' assertions reject.
VelLangstrEditor* comment_editor(GtkWidget* window) {
  std::vector<GtkWidget*> editors =
      all_of(window, [](GtkWidget* w) { return VEL_IS_LANGSTR_EDITOR(w); });
  return editors.size() == 1 ? VEL_LANGSTR_EDITOR(editors[0]) : nullptr;
}

void type_comment(GtkWidget* window, const char* text) {
  VelLangstrEditor* editor = comment_editor(window);
  ASSERT_NE(editor, nullptr);
  // Only row 0, the first translation row, is ever written or read by these tests.
  GtkWidget* field = vel_langstr_editor_get_row_text_widget(editor, 0);
  ASSERT_TRUE(GTK_IS_ENTRY(field));
  // The text is set on the entry directly, without key events, so the window has to read the entry
  // itself when it finishes.
  gtk_entry_set_text(GTK_ENTRY(field), text);
}

// Gathers the whole text of each visible text view, in descendant order; hidden views are skipped,
// so a comment row the window has hidden does not appear in the result.
std::vector<std::string> text_views(GtkWidget* window) {
  std::vector<std::string> out;
  for (GtkWidget* w : all_of(window, [](GtkWidget* v) { return GTK_IS_TEXT_VIEW(v); })) {
    if (!gtk_widget_is_visible(w)) continue;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // The string GTK returns for the caller is held by VelGPtr while it is copied into out.
    VelGPtr<char> text(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
    out.emplace_back(text.get());
  }
  return out;
}

// A 300 x 200 photo in a sides band of 10, in reports R0 and R1 (ongoing):
//   mark A (1): a red rectangle with its ID label and a comment, in both;
//   mark B (2): a green line with remark code "A", drawn in R1;
//   close-up C (3): 100 x 100 at (110, 40), in both.
class MarkWindowsGui : public vel_test::EditorWorkspaceTest {
 protected:
  // The base SetUp runs first because the object file and the workspace settings used below come
  // from it; the drawing assets must load before any window paints the view.
  void SetUp() override {
    EditorWorkspaceTest::SetUp();
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    // Buttons fade back from insensitive after a dialog closes; screenshots
    // taken then would catch them half grey.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    // The main window goes onto the stack before anything else, so each finish or details window
    // the tests open has a parent to centre over.
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_), "Main");
    gtk_window_set_default_size(GTK_WINDOW(main_), 500, 300);
    // Room on every side: the finish windows keep their centre when they
    // grow, and without a window manager nothing keeps them on the screen.
    gtk_window_move(GTK_WINDOW(main_), 500, 400);
    vel_window_stack_push_window(stack_.get(), main_);
    gtk_widget_show_all(main_);
    // TearDown clears context_.window_stack before releasing stack_, so the context never points
    // at a freed stack.
    watchdog_ = std::make_unique<VelGuiTestWatchdog>(stack_.get(), main_);
    context_.window_stack = stack_.get();

    // The whole object file is built in memory: one report type, one 300 x 200 photo, and a single
    // view of it shared by both reports.
    context_.object_file = vel_object_file_new();
    file_ = context_.object_file.get();
    file_->object_id = "OBJ-1";
    type_ = file_->report_types.append(vel_report_type_new(en("Survey")));
    VelImage* photo = objfile_fixtures::add_ramp_jpeg(*file_, 300, 200);
    ASSERT_NE(photo, nullptr);
    view_ = objfile_fixtures::add_view(*type_, photo, 10, 0, 0);
    // reports_ and appearances_ share indices: 0 is R0 and 1 is R1, each with its own appearance
    // of the same view.
    for (const char* name : {"R0 spring survey", "R1 autumn survey"}) {
      VelReport* report = objfile_fixtures::add_report(*type_, 0, 0, 0, en(name), "");
      reports_.push_back(report);
      appearances_.push_back(report->view_appearances.append(vel_view_appearance_new(view_)));
    }
    // With the type ongoing, the tests expect R1 to be editable and R0, the earlier report, to be
    // read-only.
    type_->ongoing = true;

    // The details windows show mark 1 as "A" and mark 2 as "B", as the tests below check.
    mark_a_ = objfile_fixtures::add_mark(*view_, 1, false, 100, 150);
    mark_b_ = objfile_fixtures::add_mark(*view_, 2, false, 0, 0);
    for (VelViewAppearance* va : appearances_) {
      // Each report gets its own appearance of mark A, so erasing it in R1 leaves R0's in place.
      VelMarkAppearance* a = objfile_fixtures::add_mark_appearance(*va, mark_a_, 0xFF0000);
      a->id_shown = true;
      a->comment = en("Chipped corner");
      objfile_fixtures::add_figure(*a, VEL_FIGURE_KIND_RECTANGLE, 0, false, false, 0, 0,
                                   {{60, 60}, {140, 120}});
      // Close-up 3 is appended to each appearance separately; the erase test checks that R0's copy
      // survives when R1's is removed.
      VelCloseup* c = va->closeups.append(vel_closeup_new());
      c->number = 3;
      c->x = 110;
      c->y = 40;
      c->width = 100;
      c->height = 100;
    }
    // Mark B appears only in R1 and does not have id_shown set, so its Finish window opens without
    // the comment row.
    VelMarkAppearance* b =
        objfile_fixtures::add_mark_appearance(*appearances_[1], mark_b_, 0x00C000);
    objfile_fixtures::add_figure(*b, VEL_FIGURE_KIND_CURVE, 0, false, false, 0, 0,
                                 {{200, 170}, {290, 200}});
    // The tag's code "A" matches the remark added next, which the details window shows as "A.
    // Crack".
    objfile_fixtures::add_remarktag(*b, {"A"}, 240, 150);
    objfile_fixtures::add_remark(file_->active_remark_list, "A", en("Crack"));
    // Set to 3, the highest item number used above.
    file_->next_item_number = 3;
  }
  // The watchdog goes first because it holds both the stack and the main window; the animation
  // setting is reset so later tests see the default.
  void TearDown() override {
    watchdog_.reset();
    context_.window_stack = nullptr;
    stack_.reset();
    gtk_widget_destroy(main_);
    gtk_settings_reset_property(gtk_settings_get_default(), "gtk-enable-animations");
    EditorWorkspaceTest::TearDown();
  }

  // Returns nullptr once the mark has been erased from that report, which is how the erase tests
  // check the result.
  VelMarkAppearance* look(int report, const VelMark* mark) const {
    return vel_report_get_mark_appearance_for_mark(*reports_[report], mark);
  }
  // Looks up close-up number 3 in the report; nullptr after it is erased.
  VelCloseup* closeup(int report) const { return vel_report_get_closeup(*reports_[report], 3); }

  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
  std::unique_ptr<VelGuiTestWatchdog> watchdog_;
  VelObjectFile* file_ = nullptr;
  VelReportType* type_ = nullptr;
  VelView* view_ = nullptr;
  VelMark* mark_a_ = nullptr;
  VelMark* mark_b_ = nullptr;
  std::vector<VelReport*> reports_;
  std::vector<VelViewAppearance*> appearances_;
};

TEST_F(MarkWindowsGui, FinishCloseupAddsAndErasesTheComment) {
  VelCloseup* c = closeup(1);
  // Each call reopens the Finish close-up window on R1; every run gets its own driver block, so
  // the scripted answers of one run cannot answer another.
  const auto finish = [&] {
    return closeup_gui_finish(context_, *type_, *reports_[1], *appearances_[1], *c);
  };
  {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Finish close-up")
                      .inspecting([](GtkWidget* window) {
                        vel_gui_test_expect_ok_cancel_row(window, "Finish");
                        // A 100 x 100 rectangle within 500 x 400 is shown at 400 x 400.
                        std::vector<GtkWidget*> displays =
                            all_of(window, [](GtkWidget* w) { return CROPPED_IS_VIEW_DISPLAY(w); });
                        ASSERT_EQ(displays.size(), 1u);
                        int width = 0;
                        int height = 0;
                        gtk_widget_get_preferred_width(displays[0], &width, nullptr);
                        gtk_widget_get_preferred_height(displays[0], &height, nullptr);
                        EXPECT_EQ(width, 400);
                        EXPECT_EQ(height, 400);
                        // The fresh fixture leaves the close-up without a comment, so the row and
                        // its Erase button start hidden; clicking Add shows the row and hides the
                        // Add button.
                        EXPECT_FALSE(shows(window, "Close-up comment:"));
                        EXPECT_EQ(visible_button(window, "Erase close-up comment"), nullptr);
                        click(window, "Add close-up comment");
                        EXPECT_TRUE(shows(window, "Close-up comment:"));
                        EXPECT_EQ(visible_button(window, "Add close-up comment"), nullptr);
                        type_comment(window, "Loose flake");
                        // Waits before the screenshot because showing the comment row grows and
                        // moves the window.
                        settle(window);
                        vel_gui_test_screenshot(window, "-comment");
                      })
                      .click("Finish"));
    EXPECT_TRUE(finish());
  }
  // The typed text reaches c->comment only because Finish was clicked and finish() returned true.
  EXPECT_EQ(english(c->comment), "Loose flake");
  {
    // Adding and then erasing a comment leaves none.
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Finish close-up")
                      .inspecting([](GtkWidget* window) {
                        EXPECT_TRUE(shows(window, "Close-up comment:"));
                        click(window, "Erase close-up comment");
                        EXPECT_FALSE(shows(window, "Close-up comment:"));
                        click(window, "Add close-up comment");
                        // A row added again after an erase starts empty rather than bringing back
                        // the earlier text.
                        VelLangstrEditor* editor = comment_editor(window);
                        ASSERT_NE(editor, nullptr);
                        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(
                                         vel_langstr_editor_get_row_text_widget(editor, 0))),
                                     "");
                        click(window, "Erase close-up comment");
                      })
                      .click("Finish"));
    EXPECT_TRUE(finish());
  }
  // Erasing leaves no translations at all, not an empty English one.
  EXPECT_TRUE(c->comment.translations.empty());
  {
    // Cancel makes finish() return false and leaves the comment unchanged, even though "dropped"
    // was typed into the row.
    c->comment = en("kept");
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Finish close-up")
                      .inspecting([](GtkWidget* window) { type_comment(window, "dropped"); })
                      .click("Cancel"));
    EXPECT_FALSE(finish());
  }
  EXPECT_EQ(english(c->comment), "kept");
}

TEST_F(MarkWindowsGui, FinishMarkKeepsACommentOnlyBesideTheIdLabel) {
  // Mark A in R1 has id_shown and a comment, so its row is shown from the start and holds the
  // existing text.
  VelMarkAppearance* a = look(1, mark_a_);
  {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(
        VelGuiTestAnswer::window("Finish mark")
            .inspecting([](GtkWidget* window) {
              EXPECT_EQ(
                  all_of(window, [](GtkWidget* w) { return CROPPED_IS_VIEW_DISPLAY(w); }).size(),
                  1u);
              EXPECT_TRUE(shows(window, "Mark comment:"));
              EXPECT_EQ(visible_button(window, "Add mark comment"), nullptr);
              VelLangstrEditor* editor = comment_editor(window);
              ASSERT_NE(editor, nullptr);
              EXPECT_STREQ(
                  gtk_entry_get_text(GTK_ENTRY(vel_langstr_editor_get_row_text_widget(editor, 0))),
                  "Chipped corner");
              type_comment(window, "Chipped corners");
            })
            .click("Finish"));
    EXPECT_TRUE(mark_gui_finish(context_, *type_, *reports_[1], *appearances_[1], *a));
  }
  EXPECT_EQ(english(a->comment), "Chipped corners");

  // Without its ID label the mark cannot take a comment, and a stale one goes.
  VelMarkAppearance* b = look(1, mark_b_);
  // The comment is set by hand on mark B, which has no ID label, to check that finishing removes
  // it.
  b->comment = en("stale");
  {
    // Clicking Add on a mark without its ID label brings up this error and leaves the row hidden,
    // with the Add button still shown.
    ScriptedPrompter prompter;
    prompter.expect(VelMessageKind::error,
                    "You need to place the mark ID in the view first before you can add a mark "
                    "comment.\n\nClick the [Cancel] button to go back to editing the mark.");
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Finish mark")
                      .inspecting([](GtkWidget* window) {
                        EXPECT_FALSE(shows(window, "Mark comment:"));
                        click(window, "Add mark comment");
                        EXPECT_FALSE(shows(window, "Mark comment:"));
                        EXPECT_NE(visible_button(window, "Add mark comment"), nullptr);
                      })
                      .click("Finish"));
    // Finishing still succeeds, and the stale comment is cleared.
    EXPECT_TRUE(mark_gui_finish(context_, *type_, *reports_[1], *appearances_[1], *b));
  }
  EXPECT_TRUE(b->comment.translations.empty());

  // A mark dragged wholly out of the view has no picture.
  for (VelFigure* figure : b->figures) figure->offset_x = 1000;
  for (VelRemarktag* tag : b->remark_tags) tag->x += 1000;
  EXPECT_EQ(mark_gui_create_display(context_, *type_, *reports_[1], *appearances_[1], *b, 500, 400),
            nullptr);
  {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Finish mark")
                      .inspecting([](GtkWidget* window) {
                        EXPECT_TRUE(all_of(window, [](GtkWidget* w) {
                                      return CROPPED_IS_VIEW_DISPLAY(w);
                                    }).empty());
                      })
                      .click("Cancel"));
    EXPECT_FALSE(mark_gui_finish(context_, *type_, *reports_[1], *appearances_[1], *b));
  }
}

// Keys typed as a user types them do what the buttons do, with no complaint
// of GTK's: Return finishes (from the comment, or with the comment row
// hidden, where the hidden comment once took the keys and GTK warned of each),
// Escape cancels. Each window opens centred over the main window.
TEST_F(MarkWindowsGui, ReturnFinishesAndEscapeCancelsTheFinishWindows) {
  VelMarkAppearance* with_id = look(1, mark_a_);
  VelMarkAppearance* without_id = look(1, mark_b_);
  VelCloseup* c = closeup(1);
  // A null mark selects the close-up path; a null typed means the comment row is expected to be
  // hidden. Mark A has a comment, so its row is shown, while mark B and the close-up have none in
  // a fresh fixture.
  struct Case {
    const char* name;
    const char* title;
    VelMarkAppearance* mark;  // else the close-up
    const char* typed;        // into the comment row, shown; null when hidden
    guint key;
    bool finished;
  };
  const Case cases[] = {
      {"mark, comment row hidden, Return", "Finish mark", without_id, nullptr, GDK_KEY_Return,
       true},
      {"mark, comment row hidden, Escape", "Finish mark", without_id, nullptr, GDK_KEY_Escape,
       false},
      {"mark, Return in the comment", "Finish mark", with_id, "Chipped edge", GDK_KEY_Return, true},
      {"mark, Escape in the comment", "Finish mark", with_id, "dropped", GDK_KEY_Escape, false},
      {"close-up, comment row hidden, Return", "Finish close-up", nullptr, nullptr, GDK_KEY_Return,
       true},
      {"close-up, comment row hidden, Escape", "Finish close-up", nullptr, nullptr, GDK_KEY_Escape,
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Recorded so the result can be compared: only a finished run with typed text may change the
    // comment.
    const std::string before = english(k.mark != nullptr ? k.mark->comment : c->comment);
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window(k.title).inspecting([&](GtkWidget* window) {
      EXPECT_TRUE(vel_gui_test_is_centred_over_parent(window));
      EXPECT_EQ(shows(window, std::string(k.mark != nullptr ? "Mark" : "Close-up") + " comment:"),
                k.typed != nullptr);
      if (k.typed != nullptr) {
        type_comment(window, k.typed);
        // The entry must hold focus so that Return comes from inside the comment row.
        EXPECT_TRUE(GTK_IS_ENTRY(gtk_window_get_focus(GTK_WINDOW(window))));
      }
      // The window gets focus on the X server so that the synthesized key press reaches it.
      ASSERT_TRUE(vel_test_x11_focus_window(window));
      // Only the key press runs inside the fatal-log scope; the typing and focusing before it run
      // outside it.
      VelGuiTestFatalLogScope fatal;
      vel_gui_test_type_key(window, k.key);
    }));
    const bool finished =
        k.mark != nullptr
            ? mark_gui_finish(context_, *type_, *reports_[1], *appearances_[1], *k.mark)
            : closeup_gui_finish(context_, *type_, *reports_[1], *appearances_[1], *c);
    // Checks that the driver's answer was used, so the window really opened and closed.
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(finished, k.finished);
    const std::string after = english(k.mark != nullptr ? k.mark->comment : c->comment);
    // For example, Return with "Chipped edge" leaves "Chipped edge", while Escape after typing
    // "dropped" leaves "Chipped corner", the text recorded before.
    EXPECT_EQ(after, k.finished && k.typed != nullptr ? k.typed : before);
  }
}

// With the comment row the window grows wider than the picture: the picture
// grows to the column's width as far as the maximum height lets it, and
// stands in the middle of what is left.
TEST_F(MarkWindowsGui, ThePictureFillsOrCentresInTheWiderColumnOfTheCommentRow) {
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Finish mark")
                    .inspecting([](GtkWidget* window) {
                      std::vector<GtkWidget*> displays =
                          all_of(window, [](GtkWidget* w) { return CROPPED_IS_VIEW_DISPLAY(w); });
                      ASSERT_EQ(displays.size(), 1u);
                      GtkWidget* display = displays[0];
                      GtkWidget* editor = GTK_WIDGET(comment_editor(window));
                      ASSERT_NE(editor, nullptr);
                      // Allocations are read only after the window stops growing, since the
                      // comment row changes the layout.
                      settle(window);
                      // The column is the comment row's width, and the picture's.
                      EXPECT_EQ(gtk_widget_get_allocated_width(display),
                                gtk_widget_get_allocated_width(editor));
                      const auto pixels = vel_gui_test_screenshot(window, "-comment");
                      ASSERT_TRUE(pixels);
                      // The black frame's left and right edges on the middle row lie
                      // as far from the column's edges.
                      GtkAllocation a;
                      gtk_widget_get_allocation(display, &a);
                      // The scan takes the allocation's x and y directly as screenshot
                      // coordinates, along the display's middle row.
                      const int y = a.y + a.height / 2;
                      int left = -1;
                      int right = -1;
                      // left ends at the first black pixel of the row and right at the last, so
                      // both edges of the frame are found in one pass.
                      for (int x = a.x; x < a.x + a.width; ++x) {
                        if (vel_gui_test_pixel(pixels.get(), x, y) != 0x000000) continue;
                        if (left < 0) left = x;
                        right = x;
                      }
                      ASSERT_GE(left, 0);
                      // With a.x 10 and width 400, a frame from 60 to 359 leaves 50 on the left
                      // and 409 - 359 = 50 on the right, which passes; up to one pixel of
                      // difference is allowed.
                      EXPECT_LE(std::abs((left - a.x) - (a.x + a.width - 1 - right)), 1)
                          << "frame at " << left << " to " << right << " in " << a.x << " + "
                          << a.width;
                    })
                    .click("Cancel"));
  // Cancel, so finish() returns false and the mark is left unchanged.
  EXPECT_FALSE(
      mark_gui_finish(context_, *type_, *reports_[1], *appearances_[1], *look(1, mark_a_)));
}

TEST_F(MarkWindowsGui, CloseupDetailsEditsTheCommentThenErasesOrEdits) {
  VelCloseup* c = closeup(1);
  {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Close-up details")
                      .inspecting([](GtkWidget* window) {
                        // The window shows the close-up's letter and R0's name even though it is
                        // opened from R1.
                        EXPECT_TRUE(shows(window, "C"));
                        EXPECT_TRUE(shows(window, "R0 spring survey"));
                        EXPECT_FALSE(shows(window, "Comment:"));
                        EXPECT_NE(visible_button(window, "Erase close-up"), nullptr);
                        // The click opens the Edit close-up comment window, which the driver's
                        // second answer below fills and confirms, so when click returns the text
                        // view already holds "Loose flake".
                        click(window, "Add comment");
                        EXPECT_TRUE(shows(window, "Comment:"));
                        EXPECT_EQ(text_views(window), std::vector<std::string>{"Loose flake"});
                        EXPECT_NE(visible_button(window, "Edit comment"), nullptr);
                        settle(window);
                        vel_gui_test_screenshot(window, "-commented");
                      })
                      .click("Edit close-up"));
    driver.answer(VelGuiTestAnswer::window("Edit close-up comment")
                      .fill("Comment", "Loose flake")
                      .click("OK"));
    // Leaving through Edit close-up makes closeup_gui_info return true, and the comment entered
    // earlier is kept.
    EXPECT_TRUE(closeup_gui_info(context_, *type_, *reports_[1], *appearances_[1], *c, nullptr));
  }
  EXPECT_EQ(english(c->comment), "Loose flake");
  // The change to the comment also marks the file as modified.
  EXPECT_TRUE(context_.modified);
  {
    // An earlier report: only the information label.
    VelGuiTestDriver driver(stack_.get());
    // In R0 every editing button is hidden; closing the window with a close request makes the call
    // return false.
    driver.answer(
        VelGuiTestAnswer::window("Close-up details")
            .inspecting([](GtkWidget* window) {
              EXPECT_TRUE(
                  shows(window, "To make changes to close-ups, first select the ongoing report."));
              EXPECT_EQ(visible_button(window, "Erase close-up"), nullptr);
              EXPECT_EQ(visible_button(window, "Edit close-up"), nullptr);
              EXPECT_EQ(visible_button(window, "Add comment"), nullptr);
            })
            .closing(VelGuiTestAnswer::Close::close_request));
    EXPECT_FALSE(
        closeup_gui_info(context_, *type_, *reports_[0], *appearances_[0], *closeup(0), nullptr));
  }
  {
    // The prompter answers Yes to the confirmation, and the call returns false once the close-up
    // is gone.
    ScriptedPrompter prompter;
    prompter.expect(VelMessageKind::question, "Do you really want to erase this close-up?", "Yes");
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Close-up details").click("Erase close-up"));
    EXPECT_FALSE(closeup_gui_info(context_, *type_, *reports_[1], *appearances_[1], *c, nullptr));
  }
  // Only R1's close-up is removed; R0 still holds its own copy.
  EXPECT_EQ(closeup(1), nullptr);
  EXPECT_NE(closeup(0), nullptr);
}

TEST_F(MarkWindowsGui, MarkDetailsShowsTheHistoryAndErasesAnOlderMark) {
  VelMarkAppearance* a = look(1, mark_a_);
  // Cleared here so that the Place ID click can be seen to set it again.
  mark_a_->id_placed = false;
  // The canvas below shows the report and must repaint once the mark is gone.
  ViewCanvas* canvas = VIEW_CANVAS(view_canvas_new(context_, false, true));
  gtk_widget_set_size_request(GTK_WIDGET(canvas), 322, 222);
  gtk_container_add(GTK_CONTAINER(main_), GTK_WIDGET(canvas));
  gtk_widget_show(GTK_WIDGET(canvas));
  view_canvas_set_contents(canvas, type_, reports_[1], appearances_[1]);
  // The first paint is awaited and its count recorded, so that the later repaint after the erase
  // can be told apart from it.
  ASSERT_TRUE(vel_gui_test_iterate_until(
      [canvas] { return view_canvas_get_view_paint_count_for_testing(canvas) > 0; }));
  const int painted = view_canvas_get_view_paint_count_for_testing(canvas);
  // Built before the erase, from the same settings and type, to compare with what the history
  // window shows.
  const MarkHistoryText expected =
      mark_history_build_text(workspace_->settings.get(), *type_, *mark_a_);
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Mark details")
                    .inspecting([](GtkWidget* window) {
                      EXPECT_TRUE(shows(window, "A"));
                      EXPECT_TRUE(shows(window, "R0 spring survey"));
                      EXPECT_FALSE(shows(window, "Remark codes:"));
                      EXPECT_EQ(text_views(window), std::vector<std::string>{"Chipped corner"});
                      // The history click opens the Mark history window, answered by the second
                      // answer; Erase mark opens the confirmation, answered by the third with the
                      // removal comment, so the erased state is visible within this same
                      // inspection.
                      click(window, "Show complete history for mark");
                      click(window, "Erase mark");
                      EXPECT_TRUE(shows(window, "Erased for report:"));
                      EXPECT_TRUE(shows(window, "R1 autumn survey"));
                      EXPECT_EQ(visible_button(window, "Erase mark"), nullptr);
                      EXPECT_EQ(visible_button(window, "Add comment"), nullptr);
                      EXPECT_NE(visible_button(window, "Edit removal comment"), nullptr);
                      // After the erase the window shows both the mark comment and the removal
                      // comment, in that order.
                      EXPECT_EQ(text_views(window),
                                (std::vector<std::string>{"Chipped corner", "Flake lost"}));
                      settle(window);
                      vel_gui_test_screenshot(window, "-erased");
                    })
                    .click("Place ID"));
  driver.answer(VelGuiTestAnswer::window("Mark history")
                    .inspecting([&expected](GtkWidget* window) {
                      EXPECT_TRUE(shows(window, "Complete history for mark A:"));
                      std::vector<GtkWidget*> views =
                          all_of(window, [](GtkWidget* w) { return GTK_IS_TEXT_VIEW(w); });
                      ASSERT_EQ(views.size(), 1u);
                      GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(views[0]));
                      EXPECT_EQ(text_views(window), std::vector<std::string>{expected.text});
                      GtkTextTag* bold =
                          gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "bold");
                      ASSERT_NE(bold, nullptr);
                      // Every bold range, and nothing else, carries the tag.
                      GtkTextIter iter;
                      gtk_text_buffer_get_start_iter(buffer, &iter);
                      std::string bold_text;
                      do {
                        if (gtk_text_iter_has_tag(&iter, bold)) {
                          const gunichar ch = gtk_text_iter_get_char(&iter);
                          char utf8[8] = {};
                          g_unichar_to_utf8(ch, utf8);
                          bold_text += utf8;
                        }
                      } while (gtk_text_iter_forward_char(&iter));
                      std::string expected_bold;
                      // Each pair in expected.bold gives a start and an end offset into
                      // expected.text; joining those pieces has to equal the tagged text, so
                      // missing or extra tagging both fail.
                      for (const auto& [start, end] : expected.bold) {
                        expected_bold += expected.text.substr(start, end - start);
                      }
                      EXPECT_EQ(bold_text, expected_bold);
                      EXPECT_EQ(expected_bold, "R0 spring survey");
                    })
                    .closing(VelGuiTestAnswer::Close::close_request));
  driver.answer(VelGuiTestAnswer::window("Really erase this mark?")
                    .fill("Removal comment", "Flake lost")
                    .click("Erase"));
  EXPECT_TRUE(mark_gui_info(context_, *type_, *reports_[1], *appearances_[1], *a, canvas));
  // The canvas showing R1 must paint again once the mark is removed from that report.
  EXPECT_TRUE(vel_gui_test_iterate_until(
      [&] { return view_canvas_get_view_paint_count_for_testing(canvas) > painted; }));
  // The mark is gone from R1 only; R0 keeps its appearance of it.
  EXPECT_EQ(look(1, mark_a_), nullptr);
  EXPECT_NE(look(0, mark_a_), nullptr);
  EXPECT_TRUE(mark_a_->id_placed);
  EXPECT_EQ(english(mark_a_->removal_comment), "Flake lost");
  EXPECT_TRUE(context_.modified);
}

TEST_F(MarkWindowsGui, MarkDetailsOfAMarkWithCodesAndNoIdLabel) {
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Mark details")
                    .inspecting([](GtkWidget* window) {
                      // Mark B is shown with the "not placed in view" note, its remark code row,
                      // and the remark text, while the Add comment button is still offered here.
                      EXPECT_TRUE(shows(window, "B (not placed in view)"));
                      EXPECT_TRUE(shows(window, "Remark codes:"));
                      EXPECT_EQ(text_views(window), std::vector<std::string>{"A. Crack"});
                      EXPECT_NE(visible_button(window, "Add comment"), nullptr);
                    })
                    .click("Edit mark"));
  // Leaving through Edit mark makes mark_gui_info return true.
  EXPECT_TRUE(
      mark_gui_info(context_, *type_, *reports_[1], *appearances_[1], *look(1, mark_b_), nullptr));
}

}  // namespace
