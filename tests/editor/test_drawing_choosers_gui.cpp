// The drawing panel's choosers under X: the strips as drawn, the thirteen
// tool icons, the pattern button and its dropdown driven by the pointer, the
// tool picker's text dialog and remark menu, and the remark dialogs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/langstr.h"
#include "editor/color_bar.h"
#include "editor/color_button.h"
#include "editor/color_picker.h"
#include "editor/drawing_panel.h"
#include "editor/line_type_bar.h"
#include "editor/multiple_codes_dialog.h"
#include "editor/pattern_bar.h"
#include "editor/pattern_button.h"
#include "editor/pattern_picker.h"
#include "editor/remark_code_descriptions_dialog.h"
#include "editor/remark_menu.h"
#include "editor/symbol_bar.h"
#include "editor/tool_bar.h"
#include "editor/tool_icons.h"
#include "editor/tool_picker.h"
#include "editor/view_canvas_tool_host.h"
#include "editor/mark_history.h"
#include "core/image_codec.h"
#include "toolkit/app_assets.h"
#include "tests/editor/editor_test_support.h"
#include "tests/scripted_prompter.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/dropdown_panel.h"
#include "toolkit/gui.h"
#include "toolkit/resources.h"

namespace {

using vel_test::make_codeset;

// count_open_panels counts the toplevel windows that are dropdown panels and visible; the tests
// wait on it for a dropdown to open or close. g_list_free frees only the list, not the windows in
// it.
int count_open_panels() {
  GList* toplevels = gtk_window_list_toplevels();
  int n = 0;
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    if (VEL_IS_DROPDOWN_PANEL(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) ++n;
  }
  g_list_free(toplevels);
  return n;
}

// record_pick matches the "picked" handler's arguments and appends the picked value to the vector
// passed as user data, so a test can check every pick and its order.
void record_pick(GtkWidget*, int value, gpointer picks) {
  static_cast<std::vector<int>*>(picks)->push_back(value);
}

// same_pixels is true only when both pixbufs have the same size and every pixel, as
// vel_gui_test_pixel reads it, is equal.
bool same_pixels(GdkPixbuf* a, GdkPixbuf* b) {
  if (gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) ||
      gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b))
    return false;
  for (int y = 0; y < gdk_pixbuf_get_height(a); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(a); ++x)
      if (vel_gui_test_pixel(a, x, y) != vel_gui_test_pixel(b, x, y)) return false;
  return true;
}

// Each test gets a main window at a fixed place on the screen, pushed onto the window stack. It
// also gets a vertical box to pack widgets into, a watchdog over the stack, and a context with an
// empty object file.
class DrawingChoosersGui : public vel_test::EditorWorkspaceTest {
 protected:
  void SetUp() override {
    EditorWorkspaceTest::SetUp();
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_), "Main");
    gtk_window_move(GTK_WINDOW(main_), 20, 20);
    vel_window_stack_push_window(stack_.get(), main_);
    box_ = vel_gui_add_vbox(main_, true);
    watchdog_ = std::make_unique<VelGuiTestWatchdog>(stack_.get(), main_);
    context_.window_stack = stack_.get();
    context_.object_file = vel_object_file_new();
  }
  // The main window is destroyed, with every widget packed into it, before the context lets go of
  // the stack and the stack is freed.
  void TearDown() override {
    watchdog_.reset();
    gtk_widget_destroy(main_);
    context_.window_stack = nullptr;
    stack_.reset();
    EditorWorkspaceTest::TearDown();
  }
  // pack adds the widget without expanding or filling, shows the whole window and returns the
  // widget, so a chooser can be made and packed in one expression.
  GtkWidget* pack(GtkWidget* widget) {
    gtk_box_pack_start(GTK_BOX(box_), widget, FALSE, FALSE, 0);
    gtk_widget_show_all(main_);
    return widget;
  }
  // Clicks x, y of the widget through the X server.
  static void click_at(GtkWidget* widget, int x, int y) {
    int sx = 0;
    int sy = 0;
    vel_test_widget_to_screen(widget, x, y, &sx, &sy);
    vel_test_x11_click(sx, sy);
    // The flush lets the press and release be handled before the caller checks what they did.
    vel_gui_test_flush();
  }

  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
  GtkWidget* box_ = nullptr;
  std::unique_ptr<VelGuiTestWatchdog> watchdog_;
};

// Strip cells are 30 pixels apart after a 2 pixel border. So 7 symbols give 2 + 7 * 30 + 2 = 214
// and 13 tools give 394, with 2 + 30 + 2 = 34 across. The pattern bar has 12 columns of 65 pixels,
// the first for no fill, by 3 level rows after a 4 pixel border: 4 + 12 * 65 + 4 = 788 by 4 + 3 *
// 65 + 4 = 203. A vertical strip swaps the two sides.
TEST_F(DrawingChoosersGui, StripsHaveTheirSizesHighlightTheActiveChoiceAndReportPresses) {
  GtkWidget* patterns = pack(pattern_bar_new(context_));
  GtkWidget* symbols = pack(symbol_bar_new(false));
  GtkWidget* tools = pack(tool_bar_new(context_, false));
  GtkWidget* row = vel_gui_pack_hbox(box_, false, true);
  GtkWidget* vertical_symbols = symbol_bar_new(true);
  GtkWidget* vertical_tools = tool_bar_new(context_, true);
  gtk_box_pack_start(GTK_BOX(row), vertical_symbols, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), vertical_tools, FALSE, FALSE, 0);
  gtk_widget_show_all(main_);
  const struct {
    GtkWidget* widget;
    int width, height;
  } sizes[] = {{patterns, 788, 203},
               {symbols, 214, 34},
               {tools, 394, 34},
               {vertical_symbols, 34, 214},
               {vertical_tools, 34, 394}};
  for (const auto& s : sizes) {
    GtkRequisition minimum;
    GtkRequisition natural;
    gtk_widget_get_preferred_size(s.widget, &minimum, &natural);
    EXPECT_EQ(minimum.width, s.width);
    EXPECT_EQ(minimum.height, s.height);
    EXPECT_EQ(natural.width, s.width);
  }

  // No fill active: all of column 0 is grey whatever the level.
  pattern_bar_set_active_pattern(PATTERN_BAR(patterns), 0, 2);
  // Symbol 2's cell starts at 2 + 2 * 30 and tool 5's at 2 + 5 * 30, which is where the grey
  // highlight is sampled. The vertical strips' choices are set but not sampled.
  symbol_bar_set_active_symbol(SYMBOL_BAR(symbols), 2);
  tool_bar_set_active_tool(TOOL_BAR(tools), 5);
  symbol_bar_set_active_symbol(SYMBOL_BAR(vertical_symbols), 6);
  tool_bar_set_active_tool(TOOL_BAR(vertical_tools), 12);
  // The shot is of the main window, so pixel_in moves widget coordinates into main window
  // coordinates before reading.
  VelGObjectPtr<GdkPixbuf> shot = vel_gui_test_screenshot(main_, "-no-fill");
  ASSERT_TRUE(shot);
  auto pixel_in = [&](GtkWidget* widget, int x, int y) {
    int wx = 0;
    int wy = 0;
    gtk_widget_translate_coordinates(widget, main_, x, y, &wx, &wy);
    return vel_gui_test_pixel(shot.get(), wx, wy);
  };
  for (int level = 0; level < 3; ++level)
    EXPECT_EQ(pixel_in(patterns, 6, 6 + 65 * level), 0xE0E0E0u);
  // Column 1 starts at 4 + 65, so this pixel lies in an unhighlighted cell and stays white.
  EXPECT_EQ(pixel_in(patterns, 4 + 65 + 2, 6), 0xFFFFFFu);
  EXPECT_EQ(pixel_in(symbols, 2 + 60 + 1, 3), 0xE0E0E0u);
  EXPECT_EQ(pixel_in(symbols, 2 + 30 + 1, 3), 0xFFFFFFu);
  EXPECT_EQ(pixel_in(tools, 2 + 150 + 1, 3), 0xE0E0E0u);

  // Pattern 3 at level 1: only that cell.
  pattern_bar_set_active_pattern(PATTERN_BAR(patterns), 3, 1);
  shot = vel_gui_test_screenshot(main_, "-pattern-3-1");
  // Pattern 3's column starts at 4 + 3 * 65 and level 1's row at 4 + 65. The same column at level
  // 0 and the no-fill column stay white.
  EXPECT_EQ(pixel_in(patterns, 4 + 195 + 1, 4 + 65 + 1), 0xE0E0E0u);
  EXPECT_EQ(pixel_in(patterns, 4 + 195 + 1, 4 + 1), 0xFFFFFFu);
  EXPECT_EQ(pixel_in(patterns, 6, 6), 0xFFFFFFu);

  std::vector<int> picks;
  // The vertical symbol strip is not connected, so only these four strips add to picks.
  for (GtkWidget* w : {patterns, symbols, tools, vertical_tools})
    g_signal_connect(w, "picked", G_CALLBACK(record_pick), &picks);
  // Column 2, row 2 gives 2 * 4 + 2 = 10, and column 0, row 1 gives 1. x = 1, in the border before
  // the first symbol, still gives symbol 0. 2 + 30 * 12 + 15 is the middle of tool 12, and 2 + 30
  // * 3 + 15 the middle of vertical tool 3.
  click_at(patterns, 4 + 65 * 2 + 10, 4 + 65 * 2 + 10);
  click_at(patterns, 10, 4 + 65 + 10);
  click_at(symbols, 1, 10);
  click_at(tools, 2 + 30 * 12 + 15, 10);
  click_at(vertical_tools, 10, 2 + 30 * 3 + 15);
  // A press in the last pixel row of the pattern bar's frame does nothing.
  click_at(patterns, 100, 196);
  // The press in the frame's last row adds nothing, so six presses give five picks.
  EXPECT_EQ(picks, (std::vector<int>{10, 1, 0, 12, 3}));
}

// The icons at 96 pixels each, in the strip's order.
gboolean draw_icons(GtkWidget*, cairo_t* cr, gpointer) {
  // The background is painted white. Each tool's icon is then drawn at 104 pixel steps after an 8
  // pixel margin, seven to a row, with coordinates scaled by 96. Save and restore keep one icon's
  // translation and scale from reaching the next.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (int tool = 0; tool < TOOL_COUNT; ++tool) {
    cairo_save(cr);
    cairo_translate(cr, 8 + (tool % 7) * 104, 8 + (tool / 7) * 104);
    cairo_scale(cr, 96, 96);
    draw_tool_icon(cr, tool);
    cairo_restore(cr);
  }
  return TRUE;
}

// The area is 7 * 104 + 8 = 736 by 2 * 104 + 8 = 216 pixels, room for the 13 icons in two rows of
// seven.
TEST_F(DrawingChoosersGui, TheThirteenIcons) {
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, 7 * 104 + 8, 2 * 104 + 8);
  g_signal_connect(area, "draw", G_CALLBACK(draw_icons), nullptr);
  pack(area);
  VelGObjectPtr<GdkPixbuf> shot = vel_gui_test_screenshot(area);
  ASSERT_TRUE(shot);
  int wx = 0;
  int wy = 0;
  // The shot is read at the area's place in the main window, so the area's origin there is found
  // first.
  gtk_widget_translate_coordinates(area, main_, 0, 0, &wx, &wy);
  // The ellipse's fill in its middle, the rectangle's outline on its edge.
  EXPECT_EQ(vel_gui_test_pixel(shot.get(), wx + 8 + 6 * 104 + 48, wy + 8 + 48), 0xE5DEC3u);
  // Tool 6 is the last in the first row and tool 7 the first in the second. 8 + 48 is the middle
  // of a cell, and 8 + 104 + 10 is 10 pixels into the second row's cell.
  EXPECT_EQ(vel_gui_test_pixel(shot.get(), wx + 8 + 48, wy + 8 + 104 + 10), 0x000000u);
}

// A pattern button shows the chosen pattern as a swatch. A pattern it cannot draw brings one error
// message after drawing, however often the button is redrawn afterwards.
TEST_F(DrawingChoosersGui, PatternButtonShowsTheSwatchAndReportsAFailureOnce) {
  GtkWidget* row = vel_gui_pack_hbox(box_, false, true);
  // Each pair is a pattern number and a level; -1, -1 is the plain button.
  const int choices[][2] = {{-1, -1}, {0, 0}, {1, 2}, {2, 1}, {5, 2}};
  std::vector<GtkWidget*> buttons;
  for (const auto& c : choices) {
    GtkWidget* button = pattern_button_new(context_);
    pattern_button_set_active_pattern(PATTERN_BUTTON(button), c[0], c[1]);
    gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
    buttons.push_back(button);
  }
  gtk_widget_show_all(main_);
  VelGObjectPtr<GdkPixbuf> shot = vel_gui_test_screenshot(row);
  ASSERT_TRUE(shot);
  auto centre = [&](GtkWidget* button) {
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(button, main_, gtk_widget_get_allocated_width(button) / 2,
                                     gtk_widget_get_allocated_height(button) / 2, &x, &y);
    return vel_gui_test_pixel(shot.get(), x, y);
  };
  // The plain button's face, no fill, and the darkest solid fill.
  EXPECT_EQ(centre(buttons[1]), centre(buttons[0]));
  // Only the lowest byte, the blue part of 0xRRGGBB, is compared: the filled swatch must be darker
  // there than the plain face.
  EXPECT_LT(centre(buttons[2]) & 0xFF, centre(buttons[0]) & 0xFF);

  // A pattern that cannot be made is told once after the draw, not on every
  // redraw.
  vel_test::ScriptedPrompter prompter;
  // The prompter expects exactly one error with this text. Pattern 99 does not exist, so drawing
  // the button fails.
  prompter.expect(VelMessageKind::error,
                  "Error when drawing the pattern button.\n\nPattern does not exist.");
  pattern_button_set_active_pattern(PATTERN_BUTTON(buttons[1]), 99, 0);
  // The message comes after the draw, so the loop runs until the prompter has had it.
  ASSERT_TRUE(vel_gui_test_iterate_until([&] { return prompter.done(); }));
  // Three more redraws, each flushed, must add no second request.
  for (int i = 0; i < 3; ++i) {
    gtk_widget_queue_draw(buttons[1]);
    vel_gui_test_flush();
  }
  EXPECT_EQ(prompter.requests().size(), 1u);
}

// The picker opens a dropdown holding a pattern bar. A pick in it closes the dropdown and emits
// "picked" once, but the button keeps the old swatch until the owner sets the active pattern.
TEST_F(DrawingChoosersGui, PatternDropdownPicksOnceAndTheSwatchWaitsToBeSetBack) {
  GtkWidget* picker = pack(pattern_picker_new(context_, GTK_WINDOW(main_)));
  pattern_picker_set_active_pattern(PATTERN_PICKER(picker), 1, 0);
  GtkWidget* button = pattern_picker_get_button_for_testing(PATTERN_PICKER(picker));
  std::vector<int> picks;
  g_signal_connect(picker, "picked", G_CALLBACK(record_pick), &picks);
  VelGObjectPtr<GdkPixbuf> before = vel_gui_test_screenshot(button, "-before");

  // A real click through the X server opens the dropdown, and the loop waits until exactly one
  // panel is visible.
  vel_test_x11_click_widget(button);
  ASSERT_TRUE(vel_gui_test_iterate_until([] { return count_open_panels() == 1; }));
  GtkWidget* dropdown = pattern_picker_get_dropdown_for_testing(PATTERN_PICKER(picker));
  ASSERT_NE(dropdown, nullptr);
  // The dropdown's only child is the pattern bar that takes the press.
  GtkWidget* bar = gtk_bin_get_child(GTK_BIN(dropdown));
  ASSERT_TRUE(PATTERN_IS_BAR(bar));
  vel_gui_test_flush();
  vel_gui_test_screenshot(bar, "-open");
  // A second click while it is open opens no second one.
  gtk_button_clicked(GTK_BUTTON(button));
  // Clicking the button again while the panel is open leaves the count at one.
  EXPECT_EQ(count_open_panels(), 1);

  // Moved to pattern 4 at level 2 with the button held, released there.
  int bx = 0;
  int by = 0;
  // In bar coordinates, 4 + 65 * 4 + 30 is the middle of column 4 and 4 + 65 * 2 + 30 the middle
  // of row 2, so the pick is 4 * 4 + 2 = 18.
  vel_test_widget_to_screen(bar, 4 + 65 * 4 + 30, 4 + 65 * 2 + 30, &bx, &by);
  ASSERT_TRUE(vel_test_x11_pointer_to(bx - 20, by - 20));
  // The press destroys the dropdown, so the release has no window to wait for.
  vel_test_x11_click(bx, by);
  ASSERT_TRUE(vel_gui_test_iterate_until([] { return count_open_panels() == 0; }));
  EXPECT_EQ(picks, (std::vector<int>{4 * 4 + 2}));
  // After the pick the picker holds no dropdown any more.
  EXPECT_EQ(pattern_picker_get_dropdown_for_testing(PATTERN_PICKER(picker)), nullptr);

  VelGObjectPtr<GdkPixbuf> after = vel_gui_test_screenshot(button, "-picked");
  // The swatch right after the pick is identical to before; only set_active_pattern with 4, 2
  // changes it.
  EXPECT_TRUE(same_pixels(before.get(), after.get()));
  pattern_picker_set_active_pattern(PATTERN_PICKER(picker), 4, 2);
  VelGObjectPtr<GdkPixbuf> set_back = vel_gui_test_screenshot(button, "-set-back");
  EXPECT_FALSE(same_pixels(before.get(), set_back.get()));
}

// Choosing the text tool opens "Place text". Blank input brings an error and then the dialog
// again. After OK the text is kept with its ends trimmed and inner runs of spaces cut to one, so "
// Loose   paint " becomes "Loose paint". Only OK emits "picked".
TEST_F(DrawingChoosersGui, ToolPickerAsksForTheTextAndKeepsItOnlyAfterOk) {
  GtkWidget* picker = pack(tool_picker_new(context_, nullptr));
  GtkWidget* bar = tool_picker_get_tool_bar_for_testing(TOOL_PICKER(picker));
  std::vector<int> picks;
  g_signal_connect(picker, "picked", G_CALLBACK(record_pick), &picks);
  vel_gui_test_screenshot(picker);

  VelGuiTestDriver driver(stack_.get());
  // The driver answers the windows in the order they open: the first with only spaces, then the
  // error, then the second with the real text.
  driver.answer(VelGuiTestAnswer::window("Place text")
                    .inspecting([](GtkWidget* window) {
                      std::vector<std::string> labels = vel_gui_test_label_texts(window);
                      EXPECT_NE(std::find_if(labels.begin(), labels.end(),
                                             [](const std::string& l) {
                                               // rfind with position 0 can only match at the start,
                                               // so this checks that some label begins with the
                                               // prompt; the label may go on after it.
                                               return l.rfind(
                                                          "Text that you wish to place in "
                                                          "the view",
                                                          0) == 0;
                                             }),
                                labels.end());
                      GtkWidget* entry = nullptr;
                      for (GtkWidget* w : vel_gui_test_descendants(window))
                        if (GTK_IS_ENTRY(w)) entry = w;
                      ASSERT_NE(entry, nullptr);
                      EXPECT_TRUE(gtk_widget_is_visible(entry));
                    })
                    .fill("Text that you wish", "   ")
                    .click("OK"));
  driver.answer(VelGuiTestAnswer::window("Error")
                    .inspecting([](GtkWidget* window) {
                      std::vector<std::string> labels = vel_gui_test_label_texts(window);
                      EXPECT_NE(
                          std::find(labels.begin(), labels.end(), "You forgot to enter the text."),
                          labels.end());
                    })
                    .click("Close"));
  driver.answer(VelGuiTestAnswer::window("Place text")
                    .fill("Text that you wish", "  Loose   paint ")
                    .click("OK"));
  // Emitting the inner bar's "picked" signal runs the picker's handler, which opens the dialogs.
  // The driver has answered them all by the time the emission returns.
  g_signal_emit_by_name(bar, "picked", TOOL_TEXT);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(picks, (std::vector<int>{TOOL_TEXT}));
  ASSERT_NE(tool_picker_get_selected_text(TOOL_PICKER(picker)), nullptr);
  EXPECT_EQ(*tool_picker_get_selected_text(TOOL_PICKER(picker)), "Loose paint");

  // Cancelled: nothing emitted, the text kept.
  driver.answer(
      VelGuiTestAnswer::window("Place text").fill("Text that you wish", "x").click("Cancel"));
  // Cancel leaves the earlier text and emits nothing, so picks still holds one entry.
  g_signal_emit_by_name(bar, "picked", TOOL_TEXT);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(picks, (std::vector<int>{TOOL_TEXT}));
  EXPECT_EQ(*tool_picker_get_selected_text(TOOL_PICKER(picker)), "Loose paint");

  // Other tools report at once.
  g_signal_emit_by_name(bar, "picked", TOOL_HAND);
  // The hand tool needs no dialog, so its pick is emitted straight away.
  EXPECT_EQ(picks, (std::vector<int>{TOOL_TEXT, TOOL_HAND}));
}

// The remark tool opens a menu built from the included codesets. The descriptions are shown as
// plain text, so "<i>Crack</i>" appears with its tags. Choosing an entry selects that remark,
// emits the pick and makes its code the selected text.
TEST_F(DrawingChoosersGui, ToolPickerTakesRemarkCodesFromThePlainTextMenu) {
  VelObjectFile& file = *context_.object_file;
  file.codesets.append(make_codeset("Main", "Ann", {{"A_1", "<i>Crack</i>"}, {"B", "Dent"}}));
  GtkWidget* picker = pack(tool_picker_new(context_, nullptr));
  GtkWidget* bar = tool_picker_get_tool_bar_for_testing(TOOL_PICKER(picker));
  std::vector<int> picks;
  g_signal_connect(picker, "picked", G_CALLBACK(record_pick), &picks);
  gtk_widget_show_all(main_);
  vel_gui_test_flush();

  // Dismissed: nothing.
  VelGuiTestMenu dismiss;
  // The menu answer is armed before the emission that pops the menu up; this one has no label to
  // choose, and the menu is dismissed.
  vel_gui_test_act_on_next_menu(dismiss);
  g_signal_emit_by_name(bar, "picked", TOOL_REMARK_CODES);
  EXPECT_TRUE(dismiss.was_up);
  EXPECT_TRUE(picks.empty());
  // A dismissed menu emits nothing and leaves no remarks selected.
  EXPECT_EQ(tool_picker_get_selected_remarks(TOOL_PICKER(picker)), nullptr);

  VelGuiTestMenu menu;
  menu.choose_label = "A_1. <i>Crack</i>";
  menu.screenshot = "-remark-menu";
  vel_gui_test_act_on_next_menu(menu);
  g_signal_emit_by_name(bar, "picked", TOOL_REMARK_CODES);
  ASSERT_TRUE(menu.was_up);
  // The codeset's remarks come first as "code. description". Then come the separators, listed as
  // "-", and the fixed items.
  EXPECT_EQ(menu.labels, (std::vector<std::string>{
                             "A_1. <i>Crack</i>", "B. Dent", "-", "Recent custom remark codes",
                             "New custom remark code...", "-", "Select multiple codes...", "-",
                             "Included remark codesets..."}));
  // Every item is set without markup, so the tags show as typed.
  for (bool markup : menu.markup) EXPECT_FALSE(markup);
  EXPECT_EQ(picks, (std::vector<int>{TOOL_REMARK_CODES}));
  ASSERT_NE(tool_picker_get_selected_remarks(TOOL_PICKER(picker)), nullptr);
  EXPECT_EQ(*tool_picker_get_selected_text(TOOL_PICKER(picker)), "A_1");
}

// The dialog gathers codes chosen one at a time through the remark menu that its Add button pops
// up. B and then A are added, and they come back in code order, A then B.
TEST_F(DrawingChoosersGui, SelectMultipleCodesGathersCodesThroughTheMenu) {
  context_.object_file->codesets.append(
      make_codeset("Main", "Ann", {{"B", "Dent"}, {"A", "Crack"}}));
  gtk_widget_show_all(main_);
  // Each menu answer is kept behind a unique_ptr so it stays at the same address while the vector
  // grows. act_on_next_menu is given a reference, and the results are read at the end.
  std::vector<std::unique_ptr<VelGuiTestMenu>> menus;
  // add_through_menu arms the next menu with the label to choose, then clicks Add to pop it up.
  auto add_through_menu = [&menus](GtkWidget* window, const char* label) {
    menus.push_back(std::make_unique<VelGuiTestMenu>());
    menus.back()->choose_label = label;
    vel_gui_test_act_on_next_menu(*menus.back());
    gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(window, "Add")));
  };
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Select multiple codes")
                    .inspecting([&](GtkWidget* window) {
                      GtkWidget* remove = vel_gui_test_find_button(window, "Remove");
                      // Remove is insensitive while nothing has been added.
                      EXPECT_FALSE(gtk_widget_is_sensitive(remove));
                      // OK with nothing chosen keeps the window.
                      gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(window, "OK")));
                      vel_gui_test_flush();
                      // After the flush the same window is still found under its title.
                      EXPECT_EQ(vel_gui_test_find_window(stack_.get(), "Select multiple codes"),
                                window);
                      add_through_menu(window, "B. Dent");
                      add_through_menu(window, "A. Crack");
                      vel_gui_test_screenshot(window, "-two");
                    })
                    .click("OK"));
  // run_multiple_codes_dialog returns the chosen remarks after OK.
  std::unique_ptr<VelRemarkList> chosen = run_multiple_codes_dialog(context_);
  EXPECT_TRUE(driver.done());
  ASSERT_TRUE(chosen);
  std::vector<std::string> codes;
  for (const VelRemark* r : *chosen) codes.push_back(r->code);
  EXPECT_EQ(codes, (std::vector<std::string>{"A", "B"}));
  // Both menus must have come up.
  for (const auto& m : menus) {
    EXPECT_TRUE(m->was_up);
    // The dialog's own menu offers no second "Select multiple codes...".
    EXPECT_EQ(std::count(m->labels.begin(), m->labels.end(), "Select multiple codes..."), 0);
  }
}

// With one active remark A, selecting the first row makes "Edit description" sensitive and shows
// "Description for A". The window is closed by a close request rather than a button.
TEST_F(DrawingChoosersGui, RemarkCodeDescriptionsFollowTheSelection) {
  auto remark = vel_remark_new();
  remark->code = "A";
  vel_langstr_set_translation(remark->description, "en", "Crack");
  vel_remark_list_add_remark_sorted(context_.object_file->active_remark_list, std::move(remark));
  gtk_widget_show_all(main_);
  VelGuiTestDriver driver(stack_.get());
  driver.answer(
      VelGuiTestAnswer::window("Remark code descriptions")
          .inspecting([](GtkWidget* window) {
            GtkWidget* edit = vel_gui_test_find_button(window, "Edit description");
            ASSERT_NE(edit, nullptr);
            GtkTreeView* tree = nullptr;
            for (GtkWidget* w : vel_gui_test_descendants(window))
              if (GTK_IS_TREE_VIEW(w) && tree == nullptr) tree = GTK_TREE_VIEW(w);
            ASSERT_NE(tree, nullptr);
            GtkTreePath* first = gtk_tree_path_new_first();
            gtk_tree_selection_select_path(gtk_tree_view_get_selection(tree), first);
            gtk_tree_path_free(first);
            EXPECT_TRUE(gtk_widget_is_sensitive(edit));
            std::vector<std::string> labels = vel_gui_test_label_texts(window);
            EXPECT_NE(std::find(labels.begin(), labels.end(), "Description for A"), labels.end());
            EXPECT_NE(
                std::find(labels.begin(), labels.end(), "Remark codes used in this object file"),
                labels.end());
            vel_gui_test_screenshot(window, "-selected");
          })
          .closing(VelGuiTestAnswer::Close::close_request));
  run_remark_code_descriptions_dialog(context_);
  EXPECT_TRUE(driver.done());
}

// Like the pattern picker, the colour picker's dropdown picks once and closes, and the swatch
// keeps the old colour until it is set back.
TEST_F(DrawingChoosersGui, ColourDropdownPicksOnceAndTheSwatchWaitsToBeSetBack) {
  GtkWidget* picker = pack(color_picker_new(context_, GTK_WINDOW(main_)));
  color_picker_set_active_color(COLOR_PICKER(picker), 0x123456);
  GtkWidget* button = color_picker_get_button_for_testing(COLOR_PICKER(picker));
  std::vector<int> picks;
  g_signal_connect(picker, "picked", G_CALLBACK(record_pick), &picks);
  VelGObjectPtr<GdkPixbuf> before = vel_gui_test_screenshot(button, "-before");
  ASSERT_TRUE(before);
  // A colour outside the palette shows in the swatch.
  EXPECT_EQ(vel_gui_test_pixel(before.get(), gtk_widget_get_allocated_width(button) / 2,
                               gtk_widget_get_allocated_height(button) / 2),
            0x123456u);

  vel_test_x11_click_widget(button);
  ASSERT_TRUE(vel_gui_test_iterate_until([] { return count_open_panels() == 1; }));
  GtkWidget* dropdown = color_picker_get_dropdown_for_testing(COLOR_PICKER(picker));
  ASSERT_NE(dropdown, nullptr);
  GtkWidget* bar = gtk_bin_get_child(GTK_BIN(dropdown));
  ASSERT_TRUE(COLOR_IS_BAR(bar));
  vel_gui_test_flush();
  // No cell is framed: the border around the first one stays white.
  VelGObjectPtr<GdkPixbuf> open = vel_gui_test_screenshot(bar, "-open");
  // Cells start 6 pixels in, so (5, 5) lies just outside the first cell, where a frame would be
  // drawn; it stays white when no palette cell is active.
  EXPECT_EQ(vel_gui_test_pixel(open.get(), 2 + 3, 2 + 3), 0xFFFFFFu);
  gtk_button_clicked(GTK_BUTTON(button));
  EXPECT_EQ(count_open_panels(), 1);

  // Teal: bottom row, column 4.
  int x = 0;
  int y = 0;
  // Column 4 starts at 2 + 26 * 4 + 4 = 110 and row 1 at 2 + 26 + 4 = 32. Adding 10 reaches the
  // middle of the 22 pixel cell.
  vel_test_widget_to_screen(bar, 2 + 26 * 4 + 4 + 10, 2 + 26 + 4 + 10, &x, &y);
  // The pointer goes to a spot 30 pixels right and 5 down, then onto the cell, before the click.
  ASSERT_TRUE(vel_test_x11_pointer_to(x + 30, y + 5));
  ASSERT_TRUE(vel_test_x11_pointer_to(x, y));
  vel_test_x11_click(x, y);
  ASSERT_TRUE(vel_gui_test_iterate_until([] { return count_open_panels() == 0; }));
  // The pick is the cell's colour value, 0x007F7F, not its index.
  EXPECT_EQ(picks, (std::vector<int>{0x007F7F}));
  VelGObjectPtr<GdkPixbuf> after = vel_gui_test_screenshot(button, "-picked");
  // The swatch still shows 0x123456 after the pick; set_active_color then puts the picked colour
  // there.
  EXPECT_TRUE(same_pixels(before.get(), after.get()));
  color_picker_set_active_color(COLOR_PICKER(picker), 0x007F7F);
  VelGObjectPtr<GdkPixbuf> set_back = vel_gui_test_screenshot(button, "-set-back");
  EXPECT_EQ(vel_gui_test_pixel(set_back.get(), gtk_widget_get_allocated_width(button) / 2,
                               gtk_widget_get_allocated_height(button) / 2),
            0x007F7Fu);

  // Opened again, the active colour's cell has its black frame; destroying
  // the picker closes the dropdown.
  vel_test_x11_click_widget(button);
  ASSERT_TRUE(vel_gui_test_iterate_until([] { return count_open_panels() == 1; }));
  bar = gtk_bin_get_child(GTK_BIN(color_picker_get_dropdown_for_testing(COLOR_PICKER(picker))));
  vel_gui_test_flush();
  VelGObjectPtr<GdkPixbuf> framed = vel_gui_test_screenshot(bar, "-framed");
  // The frame pixel is 3 pixels past the cell's step origin, 2 + 26 * 4 + 3 by 2 + 26 + 3, just
  // outside the active cell.
  EXPECT_EQ(vel_gui_test_pixel(framed.get(), 2 + 26 * 4 + 3, 2 + 26 + 3), 0x000000u);
  // Destroying the picker while its dropdown is open leaves no visible panel.
  gtk_widget_destroy(picker);
  vel_gui_test_flush();
  EXPECT_EQ(count_open_panels(), 0);
}

// The bar without the no-line cell has two cells, 2 + 2 * 30 + 2 = 64 long; with it, it has three
// cells, 94 long. The no-line cell comes first and picks 2, then line types 0 and 1 follow.
TEST_F(DrawingChoosersGui, LineTypeBarsWithAndWithoutTheNoLineCell) {
  GtkWidget* plain = pack(line_type_bar_new(context_, false));
  GtkWidget* with_none = pack(line_type_bar_new(context_, false));
  GtkWidget* vertical = pack(line_type_bar_new(context_, true));
  line_type_bar_set_has_line_type_none_choice(LINE_TYPE_BAR(with_none), true);
  line_type_bar_set_has_line_type_none_choice(LINE_TYPE_BAR(vertical), true);
  line_type_bar_set_active_line_type(LINE_TYPE_BAR(plain), 1);
  line_type_bar_set_active_line_type(LINE_TYPE_BAR(with_none), 2);
  line_type_bar_set_active_line_type(LINE_TYPE_BAR(vertical), 0);
  gtk_widget_show_all(main_);
  const struct {
    GtkWidget* bar;
    int width, height;
  } sizes[] = {{plain, 64, 34}, {with_none, 94, 34}, {vertical, 34, 94}};
  for (const auto& s : sizes) {
    GtkRequisition natural;
    gtk_widget_get_preferred_size(s.bar, nullptr, &natural);
    EXPECT_EQ(natural.width, s.width);
    EXPECT_EQ(natural.height, s.height);
  }
  vel_gui_test_screenshot(main_);
  std::vector<int> picks;
  // Only plain and with_none are connected; the vertical bar is only measured and drawn.
  for (GtkWidget* w : {plain, with_none})
    g_signal_connect(w, "picked", G_CALLBACK(record_pick), &picks);
  // On with_none, x = 10 is the no-line cell, giving 2, and x = 70 is the third cell, giving 1. On
  // plain, x = 10 is line type 0, and x = 62 is just past the last cell, 2 + 2 * 30, so it picks
  // nothing.
  click_at(with_none, 10, 10);
  click_at(with_none, 70, 10);
  click_at(plain, 10, 10);
  click_at(plain, 62, 10);
  EXPECT_EQ(picks, (std::vector<int>{2, 1, 0}));
}

// The panel's setters and getters agree, and all nine children show. With no tool, the symbol,
// line type and pattern choosers hide, and a later show_all leaves them hidden. At minimum width
// the four buttons wrap below row one.
TEST_F(DrawingChoosersGui, PanelKeepsHiddenChoosersHiddenAndWrapsItsButtons) {
  // For the picture of "Finish mark".
  ASSERT_TRUE(vel_resources_open()) << vel_error_get();
  GtkWidget* panel_widget = drawing_panel_new(context_, GTK_WINDOW(main_), nullptr);
  DrawingPanel* panel = DRAWING_PANEL(panel_widget);
  gtk_box_pack_start(GTK_BOX(box_), panel_widget, FALSE, FALSE, 0);
  // The children are fetched once, and the same widgets are checked after each change.
  const DrawingPanelChildren c = drawing_panel_get_children(panel);
  drawing_panel_set_active_color(panel, 0xFF0000);
  drawing_panel_set_active_tool(panel, 4);
  drawing_panel_set_active_symbol(panel, 1);
  drawing_panel_set_has_line_type_none_choice(panel, true);
  drawing_panel_set_active_line_type(panel, 0);
  drawing_panel_set_active_pattern(panel, 2, 1);
  EXPECT_EQ(drawing_panel_get_active_color(panel), 0xFF0000u);
  EXPECT_EQ(drawing_panel_get_active_tool(panel), 4);
  EXPECT_EQ(drawing_panel_get_active_symbol(panel), 1);
  EXPECT_EQ(drawing_panel_get_active_line_type(panel), 0);
  EXPECT_EQ(drawing_panel_get_active_pattern_nr(panel), 2);
  EXPECT_EQ(drawing_panel_get_active_pattern_level(panel), 1);
  // No text has been entered for the text tool, so there is no selected text.
  EXPECT_EQ(drawing_panel_get_selected_text(panel), nullptr);
  gtk_widget_show_all(main_);
  for (GtkWidget* w :
       {c.color_picker, c.tool_picker, c.symbol_bar, c.line_type_bar, c.pattern_picker,
        c.undo_button, c.redo_button, c.finish_button, c.cancel_button})
    EXPECT_TRUE(gtk_widget_get_visible(w));
  vel_gui_test_screenshot(main_, "-all");

  // Without a tool the tool's choosers go, and showing the window again
  // brings none of them back.
  drawing_panel_set_active_tool(panel, -1);
  // This show_all on the whole window is what the hidden choosers must stay hidden through.
  gtk_widget_show_all(main_);
  EXPECT_TRUE(gtk_widget_get_visible(c.color_picker));
  EXPECT_TRUE(gtk_widget_get_visible(c.tool_picker));
  for (GtkWidget* w : {c.symbol_bar, c.line_type_bar, c.pattern_picker})
    EXPECT_FALSE(gtk_widget_get_visible(w));
  vel_gui_test_screenshot(main_, "-no-tool");

  // Narrower than both rows: the buttons go to a second row at the left.
  gtk_widget_show(c.pattern_picker);
  // GTK does not make a window smaller than its contents' minimum, so asking for 1 x 1 gives the
  // panel its minimum width, too narrow for row one and the buttons together.
  gtk_window_resize(GTK_WINDOW(main_), 1, 1);
  vel_gui_test_screenshot(main_, "-narrow");
  GtkAllocation panel_place;
  GtkAllocation undo;
  GtkAllocation color;
  gtk_widget_get_allocation(panel_widget, &panel_place);
  gtk_widget_get_allocation(c.undo_button, &undo);
  gtk_widget_get_allocation(c.color_picker, &color);
  // The first button starts at the panel's left edge and lies below the colour picker.
  EXPECT_EQ(undo.x, panel_place.x);
  EXPECT_GT(undo.y, color.y + color.height);
}

// The tools on the real view canvas: a 200 x 100 view (a 180 x 80 photo in
// a sides band of 10) fitted into a 402 x 302 canvas.
TEST_F(DrawingChoosersGui, ToolsWorkOnTheViewCanvasThroughItsHost) {
  // The drawing assets are loaded first, and the error text is printed if that fails.
  ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
  VelObjectFile& file = *context_.object_file;
  file.object_id = "C1";
  VelLangstr name;
  vel_langstr_set_translation(name, "en", "Survey");
  VelReportType* type = file.report_types.append(vel_report_type_new(name));
  // A plain 180 x 80 photo, compressed as JPEG at quality 95 and written to a temporary file,
  // becomes the view's image.
  std::vector<uint32_t> pixels(180 * 80, 0x3060A0);
  size_t length = 0;
  VelGPtr<uint8_t> jpeg = vel_jpeg_compress_to_memory(pixels.data(), 180, 80, 95, &length);
  FILE* f = std::tmpfile();
  std::fwrite(jpeg.get(), 1, length, f);
  std::rewind(f);
  auto view = vel_view_new();
  view->image = file.images.append(vel_image_new(f, static_cast<uint32_t>(length), 180, 80));
  view->sides_size = 10;
  VelView* wide = type->views.append(std::move(view));
  VelMark* mark = vel_view_add_mark(*wide, vel_mark_new());
  VelReport* report = type->reports.append(vel_report_new());
  type->ongoing = true;
  VelViewAppearance* shown = report->view_appearances.append(vel_view_appearance_new(wide));
  VelMarkAppearance* edited = shown->mark_appearances.append(vel_mark_appearance_new(mark));
  edited->colour = 0x00FF00;

  // The canvas is sized, given the type, report and shown appearance, and set to edit the green
  // mark appearance; the flush lets it lay out before scale and scroll are read.
  ViewCanvas* canvas = VIEW_CANVAS(view_canvas_new(context_, false, true));
  gtk_widget_set_size_request(GTK_WIDGET(canvas), 402, 302);
  pack(GTK_WIDGET(canvas));
  view_canvas_set_contents(canvas, type, report, shown);
  view_canvas_start_editing_mark(canvas, edited);
  vel_gui_test_flush();
  int history_updates = 0;
  // The host wraps the canvas, and its callback counts history updates, so the test sees exactly
  // one after the line is drawn.
  ViewCanvasToolHost host(canvas, [&history_updates] { ++history_updates; });
  double scale = 0;
  int scroll_x = -1;
  int scroll_y = -1;
  // The canvas's own scale and scroll are read for two uses: to check that the host reports the
  // same, and to map view points to widget points. Outputs that aren't needed are nullptr.
  view_canvas_get_scale_and_scroll_values(canvas, &scale, nullptr, nullptr, &scroll_x, &scroll_y,
                                          nullptr, nullptr);
  EXPECT_EQ(host.get_scale(), scale);
  EXPECT_EQ(host.get_scroll_x(), scroll_x);
  EXPECT_EQ(host.get_view().sides_size, 10);
  EXPECT_EQ(host.get_edited_mark_appearance(), edited);

  // A line from view (50, 50) to (150, 50), as the canvas passes presses.
  start_mark_history(*edited);
  DrawingChoices choices;
  // create_drawing_tools builds the tools over the host with the shared choices; index 1 is the
  // line tool here.
  DrawingTools tools = create_drawing_tools(context_, choices, host);
  ToolRecord& line = *tools.tools[1];
  // at maps a view point to widget coordinates by multiplying by the scale and subtracting the
  // scroll.
  auto at = [&](double vx, double vy) {
    return std::make_pair(vx * scale - scroll_x, vy * scale - scroll_y);
  };
  auto [x0, y0] = at(50, 50);
  auto [x1, y1] = at(150, 50);
  // Each press gets both widget and view coordinates, and a move also gets the scale, as the
  // canvas would pass them.
  line.mouse_down(line, x0, y0, 50, 50);
  line.mouse_move(line, x1, y1, 150, 50, scale);
  line.mouse_up(line);
  // One drag gives one figure in the edited appearance and one history update.
  ASSERT_EQ(edited->figures.count(), 1);
  VelFigure* figure = edited->figures.first();
  EXPECT_EQ(history_updates, 1);
  // 2 pixels off the end point still picks it; 9 pixels off picks nothing.
  EXPECT_EQ(host.pick_point_in_figure(*figure, x1 + 2, y1 - 2), figure->points.last());
  EXPECT_EQ(host.pick_point_in_figure(*figure, x1 + 9, y1), nullptr);
  const auto [xm, ym] = at(100, 50);
  // A press on the middle of the line, at view (100, 50), hits the figure in the edited mark.
  EXPECT_EQ(host.pick_in_edited_mark(xm, ym, 100, 50).figure, figure);
  vel_gui_test_screenshot(GTK_WIDGET(canvas), "-line");

  // The hand moves the line's end point.
  ToolRecord& hand = *tools.tools[TOOL_HAND];
  // A press and release on the line's middle comes before the drag on its end.
  hand.mouse_down(hand, xm, ym, 100, 50);
  hand.mouse_up(hand);
  hand.mouse_down(hand, x1, y1, 150, 50);
  // The end is dragged 20 view units down, which is 20 * scale widget pixels, so its y goes from
  // 50 to 70 while the start stays at 50.
  hand.mouse_move(hand, x1, y1 + 20 * scale, 150, 70, scale);
  hand.mouse_up(hand);
  EXPECT_EQ(figure->points.last()->y, 70);
  EXPECT_EQ(figure->points.first()->y, 50);
  // The mark history started for the edited appearance before the tools acted is stopped before
  // the canvas leaves editing.
  stop_mark_history();
  view_canvas_stop_editing_mark(canvas);
}

// A's texts are also present in an included codeset, and the edit window shows the note on locked
// texts. OK without changes still marks the file modified and leaves A with its two translations.
TEST_F(DrawingChoosersGui, EditDescriptionShowsTheLockedTextsAndMarksTheFileModified) {
  auto codeset = make_codeset("Main", "Ann", {{"A", "Crack"}});
  vel_langstr_set_translation(codeset->remarks.first()->description, "sv", "Spricka");
  context_.object_file->codesets.append(std::move(codeset));
  auto remark = vel_remark_new();
  remark->code = "A";
  // As opening the file leaves it: the codeset's translations merged in.
  vel_langstr_set_translation(remark->description, "en", "Crack");
  vel_langstr_set_translation(remark->description, "sv", "Spricka");
  vel_remark_list_add_remark_sorted(context_.object_file->active_remark_list, std::move(remark));
  gtk_widget_show_all(main_);
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Remark code descriptions")
                    .inspecting([](GtkWidget* window) {
                      // The first row is selected in every tree view in the window before "Edit
                      // description" is clicked.
                      for (GtkWidget* w : vel_gui_test_descendants(window)) {
                        if (!GTK_IS_TREE_VIEW(w)) continue;
                        GtkTreePath* first = gtk_tree_path_new_first();
                        gtk_tree_selection_select_path(
                            gtk_tree_view_get_selection(GTK_TREE_VIEW(w)), first);
                        gtk_tree_path_free(first);
                      }
                    })
                    .click("Edit description"));
  driver.answer(VelGuiTestAnswer::window("Edit remark code description")
                    .inspecting([](GtkWidget* window) {
                      std::vector<std::string> labels = vel_gui_test_label_texts(window);
                      EXPECT_NE(std::find(labels.begin(), labels.end(),
                                          "Some texts are locked because of their existence in "
                                          "previous reports or included codesets"),
                                labels.end());
                    })
                    .click("OK"));
  // The descriptions window is answered again after the edit window closes, and is then closed by
  // a close request.
  driver.answer(VelGuiTestAnswer::window("Remark code descriptions")
                    .inspecting([](GtkWidget* window) {
                      std::vector<std::string> labels = vel_gui_test_label_texts(window);
                      EXPECT_NE(std::find(labels.begin(), labels.end(), "Description for A"),
                                labels.end());
                    })
                    .closing(VelGuiTestAnswer::Close::close_request));
  run_remark_code_descriptions_dialog(context_);
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(context_.modified);
  // Both "en" and "sv" remain, no more and no fewer.
  EXPECT_EQ(context_.object_file->active_remark_list.first()->description.translations.size(), 2u);
}

}  // namespace
