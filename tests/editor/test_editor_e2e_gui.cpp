// The Editor's main window driven end to end under Xvfb, as a user works:
// every drawing tool picked on the panel and used on the canvas through the
// X server, a mark finished with a comment, a mark drawn in an older report
// erased from its details window, and a close-up edited.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "core/view.h"
#include "editor/color_picker.h"
#include "editor/drawing_panel.h"
#include "editor/main_window.h"
#include "editor/mark_editing.h"
#include "editor/pattern_picker.h"
#include "editor/tool_icons.h"
#include "editor/tool_picker.h"
#include "editor/view_canvas.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/editor/editor_page.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/resources.h"
#include "toolkit/window_stack.h"

namespace {

using vel_test::en;
using vel_test::english;

// The main window's title; the first answer below matches the main window by this exact string.
constexpr const char* kTitle = "E2E - Velmoranth Editor 3.2.3";
// Dialogs come late in one long session: each waits this long for its turn.
constexpr int kLate = vel_test::kWatchdogMs;

// Returns the button with this label only when it exists and is visible, otherwise null, so a
// caller can wait for a button that is hidden while a mode is active to come back.
GtkWidget* shown_button(GtkWidget* window, const char* label) {
  GtkWidget* b = vel_gui_test_find_button(window, label);
  return b != nullptr && gtk_widget_is_visible(b) ? b : nullptr;
}

// A 300 x 200 photo in a sides band of 10 (a 320 x 220 view), in the dated
// report R0 and the ongoing R1; mark A (1), a rectangle, and close-up C (3)
// in both; remark code "A" in an included codeset.
class EditorEndToEnd : public vel_test::EditorWindowTest {
 protected:
  // Resources and drawing assets are opened before the base SetUp so that a failure is reported
  // with the toolkit's error text.
  void SetUp() override {
    ASSERT_TRUE(vel_resources_open()) << vel_error_get();
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    EditorWindowTest::SetUp();
    // With animations off, widgets reach their final state at once, so the waits below only wait
    // for the editor itself.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    context_.object_file = vel_object_file_new();
    // The object file is owned by the context; file_ only borrows it for the rest of the fixture.
    file_ = context_.object_file.get();
    file_->object_id = "E2E";
    file_->codesets.append(vel_test::make_codeset("Main", "Ann", {{"A", "Crack"}}));
    type_ = file_->report_types.append(vel_report_type_new(en("Survey")));
    // The photo is 300 x 200; with the side band of 10 passed next, the view is 320 x 220 (300 + 2
    // * 10 by 200 + 2 * 10), and all test coordinates are in that view's pixels.
    VelImage* photo = objfile_fixtures::add_ramp_jpeg(*file_, 300, 200);
    ASSERT_NE(photo, nullptr);
    view_ = objfile_fixtures::add_view(*type_, photo, 10, 0, 0);
    // Reports are pushed in year order, so reports_[0] and appearances_[0] are the dated R0 and
    // index 1 is the ongoing R1 that the tests edit.
    for (int year : {2023, 2024}) {
      VelReport* report =
          objfile_fixtures::add_report(*type_, year, 5, 1, en(year == 2023 ? "R0" : "R1"), "");
      reports_.push_back(report);
      VelViewAppearance* shown = report->view_appearances.append(vel_view_appearance_new(view_));
      shown->name = en("Front");
      appearances_.push_back(shown);
    }
    // The type is made ongoing only after both reports exist.
    type_->ongoing = true;
    mark_a_ = objfile_fixtures::add_mark(*view_, 1, true, 30, 30);
    for (VelViewAppearance* shown : appearances_) {
      // Mark A gets an appearance in each report: red, with its ID shown, and a rectangle from
      // (60, 60) to (140, 120). A click at (60, 90) lands on its left edge, halfway down.
      VelMarkAppearance* a = objfile_fixtures::add_mark_appearance(*shown, mark_a_, 0xFF0000);
      a->id_shown = true;
      objfile_fixtures::add_figure(*a, VEL_FIGURE_KIND_RECTANGLE, 0, false, false, 0, 0,
                                   {{60, 60}, {140, 120}});
      // Close-up 3 covers (110, 40) to (210, 140) in both reports; its top left corner is where
      // the tests click to pick it.
      VelCloseup* c = shown->closeups.append(vel_closeup_new());
      c->number = 3;
      c->x = 110;
      c->y = 40;
      c->width = 100;
      c->height = 100;
    }
    // The first test expects its new mark to be numbered 4 and the counter to read 4 once that
    // mark is finished.
    file_->next_item_number = 3;
    show_main(1000, 800);
  }
  // The animation setting is put back so that tests run later in the same process see the default.
  void TearDown() override {
    gtk_settings_reset_property(gtk_settings_get_default(), "gtk-enable-animations");
    EditorWindowTest::TearDown();
  }

  // Finds the canvas and the panel and shows the page of the view.
  void open_view_page(GtkWidget* window) {
    // The canvas found through the page must be the one the context holds; otherwise clicks would
    // go to a different widget than the one the assertions read.
    page_ = vel_test::EditorPage(window);
    canvas_ = main_window_get_view_canvas(context_);
    ASSERT_EQ(page_.canvas(), canvas_);
    panel_ = page_.drawing_panel();
    ASSERT_NE(panel_, nullptr);
    children_ = page_.panel();
    tool_bar_ = page_.tool_bar();
    ASSERT_NE(tool_bar_, nullptr);
    // Page 1 of the notebook is the view page. The flush lets it be laid out before any click is
    // made on the canvas.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(main_window_get_notebook_for_testing(context_)), 1);
    vel_gui_test_flush();
  }

  VelObjectFile* file_ = nullptr;
  VelReportType* type_ = nullptr;
  VelView* view_ = nullptr;
  VelMark* mark_a_ = nullptr;
  // The reports in year order, R0 then R1.
  std::vector<VelReport*> reports_;
  // The view appearances, one per report, in the same order as reports_.
  std::vector<VelViewAppearance*> appearances_;
  vel_test::EditorPage page_{nullptr};
  ViewCanvas* canvas_ = nullptr;
  DrawingPanel* panel_ = nullptr;
  DrawingPanelChildren children_{};
  GtkWidget* tool_bar_ = nullptr;
};

TEST_F(EditorEndToEnd, DrawWithEveryToolFinishEraseAnOlderMarkAndEditACloseup) {
  // This test runs one long session, so it gets a longer watchdog than the second test.
  VelGuiTestWatchdog watchdog(stack_.get(), main_, 120000);
  // Each answer below is matched to a window by its title. The main window's lambda drives the
  // session, and the dialogs it opens are answered by the later entries as they appear.
  VelGuiTestDriver driver(stack_.get());
  VelMarkAppearance* drawn = nullptr;
  driver.answer(
      VelGuiTestAnswer::window(kTitle)
          .inspecting([&](GtkWidget* w) {
            ASSERT_NO_FATAL_FAILURE(open_view_page(w));
            ASSERT_TRUE(view_canvas_has_view(canvas_));
            // While a mark is being drawn the panel replaces "Add mark", so it is found through
            // shown_button.
            GtkWidget* add_mark = shown_button(w, "Add mark");
            ASSERT_NE(add_mark, nullptr);
            vel_gui_test_click(add_mark);
            // The finish button becomes drawable once the drawing panel for the new mark is up.
            ASSERT_TRUE(vel_gui_test_iterate_until(
                [&] { return gtk_widget_is_drawable(children_.finish_button); }));
            // The new mark belongs to the ongoing R1, and its appearance is the last one in that
            // list.
            VelViewAppearance& shown = *appearances_[1];
            drawn = shown.mark_appearances.last();
            ASSERT_NE(drawn->mark, mark_a_);
            EXPECT_EQ(drawn->mark->number, 4);
            vel_gui_test_flush();

            // The figure tools, each below the old mark and the close-up.
            const struct {
              int tool;
              std::vector<std::pair<double, double>> points;
              uint32_t kind;
              bool arrow, closed;
            } figures[] = {
                {TOOL_FREEHAND_LINE,
                 {{30, 155}, {45, 165}, {60, 158}, {80, 168}},
                 VEL_FIGURE_KIND_CURVE,
                 false,
                 false},
                {TOOL_STRAIGHT_LINE, {{30, 180}, {80, 180}}, VEL_FIGURE_KIND_CURVE, false, false},
                {TOOL_ARROW, {{30, 200}, {80, 200}}, VEL_FIGURE_KIND_CURVE, true, false},
                {TOOL_CLOSED_FREEHAND,
                 {{100, 155}, {130, 160}, {140, 180}, {110, 175}},
                 VEL_FIGURE_KIND_CURVE,
                 false,
                 true},
                {TOOL_ELLIPSE, {{240, 150}, {290, 175}}, VEL_FIGURE_KIND_ELLIPSE, false, false},
                {TOOL_RECTANGLE, {{240, 185}, {290, 205}}, VEL_FIGURE_KIND_RECTANGLE, false, false},
            };
            for (const auto& f : figures) {
              SCOPED_TRACE(f.tool);
              ASSERT_TRUE(page_.pick_tool(f.tool));
              // Counting before and after ensures that each stroke adds exactly one figure.
              const int before = drawn->figures.count();
              ASSERT_TRUE(page_.stroke(f.points));
              ASSERT_TRUE(
                  vel_gui_test_iterate_until([&] { return drawn->figures.count() == before + 1; }));
              const VelFigure& figure = *drawn->figures.last();
              EXPECT_EQ(figure.kind, f.kind);
              EXPECT_EQ(figure.arrow, f.arrow);
              EXPECT_EQ(figure.closed, f.closed);
              // Where the pointer went down, in view pixels, and for the two-point
              // figures where it came up.
              EXPECT_NEAR(figure.points.first()->x + figure.offset_x, f.points.front().first, 1);
              EXPECT_NEAR(figure.points.first()->y + figure.offset_y, f.points.front().second, 1);
              // Only the two-point figures have their end checked; for the longer strokes only the
              // starting point is compared.
              if (f.points.size() == 2) {
                EXPECT_NEAR(figure.points.last()->x + figure.offset_x, f.points.back().first, 1);
                EXPECT_NEAR(figure.points.last()->y + figure.offset_y, f.points.back().second, 1);
              }
            }
            // The polygon closes on its first point.
            ASSERT_TRUE(page_.pick_tool(TOOL_POLYGON));
            // Clicking (170, 155) a second time, on the first vertex, ends the polygon.
            for (auto [vx, vy] :
                 {std::pair{170.0, 155.0}, {215.0, 155.0}, {195.0, 185.0}, {170.0, 155.0}})
              ASSERT_TRUE(page_.click_view_point(vx, vy));
            // Six figures from the loop plus the polygon make 7.
            ASSERT_TRUE(vel_gui_test_iterate_until([&] { return drawn->figures.count() == 7; }));
            EXPECT_EQ(drawn->figures.last()->kind, VEL_FIGURE_KIND_POLYGON);

            // The tags: a symbol, a remark code from the menu, a text from its
            // dialog (answered below), and the ID label.
            ASSERT_TRUE(page_.pick_tool(TOOL_SYMBOL));
            ASSERT_TRUE(page_.click_view_point(100, 200));
            EXPECT_EQ(drawn->symbol_tags.count(), 1);
            // The menu handler is armed before the tool is picked, because picking the remark code
            // tool brings the menu up. "A. Crack" is built from code A and text Crack in the
            // codeset added in SetUp.
            VelGuiTestMenu menu;
            menu.choose_label = "A. Crack";
            vel_gui_test_act_on_next_menu(menu);
            ASSERT_TRUE(page_.pick_tool(TOOL_REMARK_CODES));
            ASSERT_TRUE(menu.was_up);
            ASSERT_TRUE(page_.click_view_point(125, 200));
            ASSERT_EQ(drawn->remark_tags.count(), 1);
            ASSERT_EQ(drawn->remark_tags.first()->codes.count(), 1);
            EXPECT_EQ(drawn->remark_tags.first()->codes.first()->code, "A");
            ASSERT_TRUE(page_.pick_tool(TOOL_TEXT));
            // The "Place text" dialog opened here is answered below with "Old repair".
            ASSERT_TRUE(page_.click_view_point(160, 200));
            ASSERT_EQ(drawn->text_tags.count(), 1);
            EXPECT_EQ(drawn->text_tags.first()->text, "Old repair");
            ASSERT_TRUE(page_.pick_tool(TOOL_MARK_ID));
            ASSERT_TRUE(page_.click_view_point(215, 200));
            EXPECT_TRUE(drawn->id_shown);

            // The hand selects the straight line, then drags its end; the eraser
            // takes the arrow.
            VelFigure* line = drawn->figures.at(1);
            ASSERT_TRUE(page_.pick_tool(TOOL_HAND));
            // (55, 180) is the midpoint of the line from (30, 180) to (80, 180), which selects it.
            // The stroke then starts on its end point and drags it to (90, 188), while the start
            // stays at y 180.
            ASSERT_TRUE(page_.click_view_point(55, 180));
            ASSERT_TRUE(page_.stroke({{80, 180}, {85, 184}, {90, 188}}));
            EXPECT_NEAR(line->points.last()->x + line->offset_x, 90, 1.5);
            EXPECT_NEAR(line->points.last()->y + line->offset_y, 188, 1.5);
            EXPECT_NEAR(line->points.first()->y + line->offset_y, 180, 1.5);
            ASSERT_TRUE(page_.pick_tool(TOOL_ERASER));
            // (55, 200) is the midpoint of the arrow, so the count drops from 7 to 6 and no
            // remaining figure carries an arrow.
            ASSERT_TRUE(page_.click_view_point(55, 200));
            EXPECT_EQ(drawn->figures.count(), 6);
            for (const VelFigure* figure : drawn->figures) EXPECT_FALSE(figure->arrow);
            vel_gui_test_screenshot(w, "-every-tool");

            // Finished with a comment in its window (answered below).
            gtk_button_clicked(GTK_BUTTON(children_.finish_button));
            ASSERT_TRUE(
                vel_gui_test_iterate_until([&] { return shown_button(w, "Add mark") != nullptr; }));
            EXPECT_EQ(english(drawn->comment), "Paint lifted");
            EXPECT_EQ(file_->next_item_number, 4);

            // Mark A, drawn in R0, erased from R1 through its details window.
            ASSERT_TRUE(page_.click_view_point(60, 90));
            EXPECT_EQ(vel_report_get_mark_appearance_for_mark(*reports_[1], mark_a_), nullptr);
            EXPECT_NE(vel_report_get_mark_appearance_for_mark(*reports_[0], mark_a_), nullptr);
            EXPECT_EQ(english(mark_a_->removal_comment), "Flaked off");

            // The close-up, edited from its details window and dragged anew.
            VelCloseup* closeup = vel_report_get_closeup(*reports_[1], 3);
            ASSERT_NE(closeup, nullptr);
            // Close-ups are picked by their number label at the top left corner.
            ASSERT_TRUE(page_.click_view_point(114, 45));
            GtkWidget* finish_closeup = vel_gui_test_find_button(w, "Finish close-up");
            ASSERT_NE(finish_closeup, nullptr);
            ASSERT_TRUE(
                vel_gui_test_iterate_until([&] { return gtk_widget_is_drawable(finish_closeup); }));
            // Dragging from (170, 20) to (290, 140) should give x 170, y 20, and width and height
            // 120 each (290 - 170 and 140 - 20). The middle point only shapes the motion.
            ASSERT_TRUE(page_.stroke({{170, 20}, {220, 80}, {290, 140}}));
            // The test waits for the finish button to become sensitive after the drag before
            // pressing it.
            ASSERT_TRUE(vel_gui_test_iterate_until(
                [&] { return gtk_widget_get_sensitive(finish_closeup); }));
            vel_gui_test_screenshot(w, "-closeup");
            // This press opens the "Finish close-up" window, answered below with Finish. "Add
            // close-up" coming back shows that editing has ended.
            gtk_button_clicked(GTK_BUTTON(finish_closeup));
            ASSERT_TRUE(vel_gui_test_iterate_until(
                [&] { return shown_button(w, "Add close-up") != nullptr; }));
            EXPECT_NEAR(closeup->x, 170, 1.5);
            EXPECT_NEAR(closeup->y, 20, 1.5);
            EXPECT_NEAR(closeup->width, 120, 1.5);
            EXPECT_NEAR(closeup->height, 120, 1.5);
            // R0 keeps its own close-up at x 110, so the edit in R1 leaves the older report alone.
            EXPECT_EQ(vel_report_get_closeup(*reports_[0], 3)->x, 110);
            EXPECT_TRUE(context_.modified);
            vel_gui_test_flush();
            vel_gui_test_screenshot(w, "-done");
          })
          .closing(VelGuiTestAnswer::Close::close_request));
  driver.answer(VelGuiTestAnswer::window("Place text")
                    .within(kLate)
                    .fill("Text that you wish", "Old repair")
                    .click("OK"));
  driver.answer(VelGuiTestAnswer::window("Finish mark")
                    .within(kLate)
                    .inspecting([](GtkWidget* window) {
                      GtkWidget* add = shown_button(window, "Add mark comment");
                      ASSERT_NE(add, nullptr);
                      // The comment editor shows only after "Add mark comment" is pressed, and the
                      // flush lets it appear before it is searched for.
                      gtk_button_clicked(GTK_BUTTON(add));
                      vel_gui_test_flush();
                      EXPECT_TRUE(vel_gui_test_shows(window, "Mark comment:"));
                      VelLangstrEditor* editor = nullptr;
                      // The editor is found by its type, not a label, and its first row's entry
                      // takes the comment.
                      for (GtkWidget* d : vel_gui_test_descendants(window))
                        if (VEL_IS_LANGSTR_EDITOR(d)) editor = VEL_LANGSTR_EDITOR(d);
                      ASSERT_NE(editor, nullptr);
                      GtkWidget* field = vel_langstr_editor_get_row_text_widget(editor, 0);
                      ASSERT_TRUE(GTK_IS_ENTRY(field));
                      gtk_entry_set_text(GTK_ENTRY(field), "Paint lifted");
                      vel_gui_test_flush();
                    })
                    .click("Finish"));
  driver.answer(VelGuiTestAnswer::window("Mark details")
                    .within(kLate)
                    .inspecting([](GtkWidget* window) {
                      EXPECT_TRUE(vel_gui_test_shows(window, "A"));
                      GtkWidget* erase = shown_button(window, "Erase mark");
                      ASSERT_NE(erase, nullptr);
                      // After "Erase mark" is pressed, the window is expected to show "Erased for
                      // report:". It is then closed by a close request, not a button.
                      gtk_button_clicked(GTK_BUTTON(erase));
                      vel_gui_test_flush();
                      EXPECT_TRUE(vel_gui_test_shows(window, "Erased for report:"));
                    })
                    .closing(VelGuiTestAnswer::Close::close_request));
  driver.answer(VelGuiTestAnswer::window("Really erase this mark?")
                    .within(kLate)
                    .fill("Removal comment", "Flaked off")
                    .click("Erase"));
  driver.answer(VelGuiTestAnswer::window("Close-up details").within(kLate).click("Edit close-up"));
  driver.answer(VelGuiTestAnswer::window("Finish close-up").within(kLate).click("Finish"));
  driver.answer(
      VelGuiTestAnswer::window("Save before closing?").within(kLate).click("Close without saving"));
  // This runs the main window until it closes; driver.done() then checks that every answer was
  // used.
  run_main_window_gui(context_, main_);
  EXPECT_TRUE(driver.done());
}

// The panel on a mark of the ongoing report being edited: every tool picked
// on its bar, showing the choosers it needs, each chooser used once, and the
// changes cancelled from the panel.
TEST_F(EditorEndToEnd, ThePanelPicksEveryToolAndChoice) {
  // This test uses the watchdog's default time limit.
  VelGuiTestWatchdog watchdog(stack_.get(), main_);
  VelGuiTestDriver driver(stack_.get());
  std::unique_ptr<VelMarkAppearance> before;
  driver.answer(
      VelGuiTestAnswer::window(kTitle)
          .inspecting([&](GtkWidget* w) {
            ASSERT_NO_FATAL_FAILURE(open_view_page(w));
            VelMarkAppearance* edited =
                vel_report_get_mark_appearance_for_mark(*reports_[1], mark_a_);
            ASSERT_NE(edited, nullptr);
            // The clone keeps the appearance as it was before editing, so that after cancelling it
            // can be compared field by field.
            before = vel_mark_appearance_clone(*edited);
            // Edited from its details window (answered below), as a user does.
            ASSERT_TRUE(page_.click_view_point(60, 90));
            ASSERT_TRUE(vel_gui_test_iterate_until(
                [&] { return gtk_widget_is_drawable(children_.finish_button); }));
            // The tool bar is settled before the screenshot so that the image shows it fully laid
            // out.
            ASSERT_TRUE(vel_gui_test_settle(tool_bar_));
            vel_gui_test_screenshot(w, "-panel");

            // Every tool with the choosers it needs; the remark code menu and
            // the text dialog (answered below) give theirs.
            const struct {
              int tool;
              bool symbols, line_types, patterns;
            } tools[] = {
                {TOOL_FREEHAND_LINE, false, true, false},  {TOOL_STRAIGHT_LINE, false, true, false},
                {TOOL_ARROW, false, true, false},          {TOOL_SYMBOL, true, false, false},
                {TOOL_CLOSED_FREEHAND, false, true, true}, {TOOL_POLYGON, false, true, true},
                {TOOL_ELLIPSE, false, true, true},         {TOOL_RECTANGLE, false, true, true},
                {TOOL_REMARK_CODES, false, false, false},  {TOOL_TEXT, false, false, false},
                {TOOL_HAND, false, false, false},          {TOOL_ERASER, false, false, false},
                {TOOL_MARK_ID, false, false, false},
            };
            // The table must have one row per tool, so adding a tool without a row fails to
            // compile.
            static_assert(std::size(tools) == TOOL_COUNT);
            for (const auto& t : tools) {
              SCOPED_TRACE(t.tool);
              VelGuiTestMenu menu;
              menu.choose_label = "A. Crack";
              // Only the remark code tool opens a menu, so only that tool arms the handler, whose
              // source id is kept.
              guint source = t.tool == TOOL_REMARK_CODES ? vel_gui_test_act_on_next_menu(menu) : 0;
              ASSERT_TRUE(page_.pick_tool(t.tool));
              if (t.tool == TOOL_REMARK_CODES) {
                EXPECT_TRUE(menu.was_up);
                // If the menu never came up, the pending handler is removed so that it cannot act
                // on a later, unrelated menu.
                if (!menu.was_up) g_source_remove(source);
              }
              EXPECT_EQ(gtk_widget_get_visible(children_.symbol_bar), t.symbols);
              EXPECT_EQ(gtk_widget_get_visible(children_.line_type_bar), t.line_types);
              EXPECT_EQ(gtk_widget_get_visible(children_.pattern_picker), t.patterns);
            }
            // After the loop, the panel should hold the remark picked from the menu and the text
            // from the dialog.
            const VelRemarkList* remarks = drawing_panel_get_selected_remarks(panel_);
            ASSERT_NE(remarks, nullptr);
            ASSERT_EQ(remarks->count(), 1);
            EXPECT_EQ(remarks->first()->code, "A");
            ASSERT_NE(drawing_panel_get_selected_text(panel_), nullptr);
            EXPECT_EQ(*drawing_panel_get_selected_text(panel_), "Old repair");

            // Every symbol.
            ASSERT_TRUE(page_.pick_tool(TOOL_SYMBOL));
            // Symbols 0 to 6 are clicked in turn, and each click waits until that symbol is the
            // active one.
            for (int symbol = 0; symbol < 7; ++symbol) {
              ASSERT_TRUE(page_.click_cell(children_.symbol_bar, symbol, [&] {
                return drawing_panel_get_active_symbol(panel_) == symbol;
              }));
            }

            // The rectangle: a fill pattern from the dropdown, then the line types,
            // the no-line cell first.
            ASSERT_TRUE(page_.pick_tool(TOOL_RECTANGLE));
            ASSERT_TRUE(vel_gui_test_settle(children_.pattern_picker));
            PatternPicker* patterns = PATTERN_PICKER(children_.pattern_picker);
            ASSERT_NO_FATAL_FAILURE(page_.pick_in_dropdown(
                pattern_picker_get_button_for_testing(patterns),
                [patterns] { return pattern_picker_get_dropdown_for_testing(patterns); },
                4 + 65 * 4 + 30, 4 + 65 * 2 + 30));
            EXPECT_EQ(drawing_panel_get_active_pattern_nr(panel_), 4);
            EXPECT_EQ(drawing_panel_get_active_pattern_level(panel_), 2);
            // The line type cells are expected in the order none, solid, dashed.
            const int line_types[] = {VEL_LINE_TYPE_NONE, VEL_LINE_TYPE_SOLID,
                                      VEL_LINE_TYPE_DASHED};
            for (int cell = 0; cell < 3; ++cell) {
              ASSERT_TRUE(page_.click_cell(children_.line_type_bar, cell, [&] {
                return drawing_panel_get_active_line_type(panel_) == line_types[cell];
              }));
            }

            // The colour, teal from the dropdown, recolours the mark.
            ColorPicker* colours = COLOR_PICKER(children_.color_picker);
            ASSERT_NO_FATAL_FAILURE(page_.pick_in_dropdown(
                color_picker_get_button_for_testing(colours),
                [colours] { return color_picker_get_dropdown_for_testing(colours); },
                2 + 26 * 4 + 14, 2 + 26 + 14));
            EXPECT_EQ(drawing_panel_get_active_color(panel_), 0x007F7Fu);
            // The picked colour is expected on the edited appearance at once, before the mark is
            // finished.
            EXPECT_EQ(edited->colour, 0x007F7Fu);
            vel_gui_test_flush();
            vel_gui_test_screenshot(w, "-panel-picked");

            // Cancelled from the panel (the question answered below): the mark
            // is as it was and the file unchanged.
            vel_test_x11_click_widget(children_.cancel_button);
            ASSERT_TRUE(vel_gui_test_iterate_until(
                [&] { return !gtk_widget_is_drawable(children_.finish_button); }));
            VelMarkAppearance* after =
                vel_report_get_mark_appearance_for_mark(*reports_[1], mark_a_);
            ASSERT_NE(after, nullptr);
            // After the cancel, the appearance matches the clone and the file is not marked
            // modified.
            EXPECT_FALSE(vel_mark_appearance_is_different(*after, *before));
            EXPECT_FALSE(context_.modified);
          })
          .closing(VelGuiTestAnswer::Close::close_request));
  driver.answer(VelGuiTestAnswer::window("Mark details").within(kLate).click("Edit mark"));
  driver.answer(VelGuiTestAnswer::window("Place text")
                    .within(kLate)
                    .fill("Text that you wish", "Old repair")
                    .click("OK"));
  driver.answer(VelGuiTestAnswer::window("Question")
                    .within(kLate)
                    .inspecting([](GtkWidget* window) {
                      // The question window must show the cancel-changes question, not some other
                      // prompt with the same title.
                      EXPECT_TRUE(vel_gui_test_shows(window, kCancelMarkChangesQuestion));
                    })
                    .click("Yes"));
  run_main_window_gui(context_, main_);
  EXPECT_TRUE(driver.done());
}

}  // namespace
