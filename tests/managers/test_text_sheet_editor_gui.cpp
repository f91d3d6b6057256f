// The text sheet editor under Xvfb: where it draws, which menu a click opens,
// the row marked while its menu is open, and scrolling.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "managers/templates/text_sheet_editor.h"
#include "tests/managers/managers_gui_fixture.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/langstr_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/gui.h"

namespace {

using namespace templates_manager;

using vel_test::en;

// A segment with `blocks` blocks of `rows` rows, each row with one text field.
VelTextSheetSegment* add_segment(VelTemplateReportType& type, const char* header, int blocks,
                                 int rows) {
  VelLangstr h = en(header);
  VelTextSheetSegment* segment =
      vel_template_report_type_add_segment(type, vel_text_sheet_segment_new(&h));
  for (int b = 0; b < blocks; ++b) {
    VelLangstr bh = en(("Block " + std::to_string(b + 1)).c_str());
    VelTextSheetBlock* block =
        vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(&bh));
    for (int r = 0; r < rows; ++r) {
      VelLangstr rh = en(("Row " + std::to_string(r + 1)).c_str());
      VelTextSheetRow* row = vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&rh));
      vel_text_sheet_row_add_field(*row, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT));
    }
  }
  return segment;
}

class TextSheetEditorGui : public ManagersGuiTest {
 protected:
  void SetUp() override {
    ManagersGuiTest::SetUp();
    record_ = ManagerRecord{stack_.get(), workspace_.get()};
    templ_ = vel_template_new();
    VelLangstr name = en("Paintings");
    type_ = vel_template_add_report_type(*templ_, vel_template_report_type_new(name));
  }
  void TearDown() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
    ManagersGuiTest::TearDown();
  }

  // The editor in a scrolled window as the template editor pages it.
  TextSheetEditor* show(GtkWidget* editor, int height = 300) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 520, height);
    GtkWidget* scrolled = vel_gui_create_scrolled_window(300, 100, GTK_POLICY_NEVER,
                                                         GTK_POLICY_ALWAYS, GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(window_), scrolled);
    gtk_container_add(GTK_CONTAINER(scrolled), editor);
    gtk_widget_show_all(window_);
    auto* e = TEMPLATES_TEXT_SHEET_EDITOR(editor);
    EXPECT_TRUE(vel_gui_test_iterate_until(
        [&] { return text_sheet_editor_get_content_height_for_testing(e) > 0; }));
    return e;
  }

  GtkAdjustment* vadjustment(TextSheetEditor* editor) {
    return gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(editor));
  }

  // The labels of the menu a click at x, y of the editor opens; `probe` runs
  // while it is up, then it is dismissed.
  std::vector<std::string> click_for_menu(TextSheetEditor* editor, int x, int y,
                                          std::function<void()> probe = {}) {
    std::vector<std::string> labels;
    for (const ManagersMenuItem& item :
         managers_click_for_menu(GTK_WIDGET(editor), x, y, {}, std::move(probe))) {
      labels.push_back(item.label);
    }
    return labels;
  }

  // The editor's pixel at x, y from the screen.
  guint32 pixel(TextSheetEditor* editor, int x, int y, const std::string& suffix) {
    VelGObjectPtr<GdkPixbuf> shot = vel_gui_test_screenshot(GTK_WIDGET(editor), suffix);
    int tx = 0;
    int ty = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(editor), window_, x, y, &tx, &ty);
    return shot ? vel_gui_test_pixel(shot.get(), tx, ty) : 0;
  }

  ManagerRecord record_;
  std::unique_ptr<VelTemplate> templ_;
  VelTemplateReportType* type_ = nullptr;
  GtkWidget* window_ = nullptr;
};

// Every segment's, block's and row's hit rectangle, in order.
std::vector<std::array<int, 4>> hit_rectangles(const VelTemplateReportType& type) {
  std::vector<std::array<int, 4>> all;
  const auto add = [&all](const VelRectangle& r) { all.push_back({r.x, r.y, r.width, r.height}); };
  for (const VelTextSheetSegment* segment : type.segments) {
    add(segment->hit_rectangle);
    for (const VelTextSheetBlock* block : segment->blocks) {
      add(block->hit_rectangle);
      for (const VelTextSheetRow* row : block->rows) add(row->hit_rectangle);
    }
  }
  return all;
}

gboolean press(TextSheetEditor* editor, guint button, double x, double y) {
  GdkEventButton event{};
  event.type = GDK_BUTTON_PRESS;
  event.window = gtk_widget_get_window(GTK_WIDGET(editor));
  event.button = button;
  event.x = x;
  event.y = y;
  gboolean handled = FALSE;
  g_signal_emit_by_name(editor, "button-press-event", &event, &handled);
  return handled;
}

TEST_F(TextSheetEditorGui, AnEmptyReportTypeShowsTheHintWhoseMenuAddsSegments) {
  TextSheetEditor* editor = show(text_sheet_editor_new_for_report_type(record_, *templ_, *type_));
  vel_gui_test_screenshot(GTK_WIDGET(editor));
  // The first y is 25: the hint's rectangle starts 15 above it.
  const VelRectangle hint = text_sheet_editor_get_add_segments_rectangle_for_testing(editor);
  EXPECT_EQ(hint.y, 10);
  EXPECT_GT(hint.width, 0);
  EXPECT_LE(hint.x + hint.width, gtk_widget_get_allocated_width(GTK_WIDGET(editor)));
  const std::vector<std::string> labels =
      click_for_menu(editor, hint.x + hint.width / 2, hint.y + hint.height / 2);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Add segment", "-", "Read one segment from a template",
                                      "Read all segments of one report type from a template"}));
  // Nothing else takes a click, and only button 1 does anything.
  EXPECT_FALSE(press(editor, 1, 20, 200));
  EXPECT_FALSE(press(editor, 3, hint.x + 1, hint.y + 1));
  EXPECT_EQ(vel_gui_test_find_open_menu(), nullptr);
}

TEST_F(TextSheetEditorGui, AClickOpensTheMenuOfTheRowThenTheBlockThenTheSegment) {
  VelTextSheetSegment* first = add_segment(*type_, "Condition", 1, 2);
  add_segment(*type_, "Frame", 1, 1);
  TextSheetEditor* editor = show(text_sheet_editor_new_for_report_type(record_, *templ_, *type_));
  vel_gui_test_screenshot(GTK_WIDGET(editor));
  // The first segment's header shares the hint's line.
  EXPECT_EQ(first->hit_rectangle.y, 21);
  const VelRectangle hint = text_sheet_editor_get_add_segments_rectangle_for_testing(editor);
  EXPECT_EQ(hint.y, 10);

  VelTextSheetBlock* block = first->blocks.first();
  VelTextSheetRow* row = block->rows.at(1);
  const VelRectangle r = row->hit_rectangle;
  const VelRectangle b = block->hit_rectangle;
  const VelRectangle s = first->hit_rectangle;
  ASSERT_GT(r.height, 0);
  EXPECT_EQ(click_for_menu(editor, r.x + 20, r.y + r.height / 2).at(0), "Edit row header");
  EXPECT_EQ(click_for_menu(editor, b.x + 5, b.y + b.height / 2).at(0), "Edit block header");
  EXPECT_EQ(click_for_menu(editor, s.x + 5, s.y + s.height / 2).at(0), "Edit segment header");
  // The second segment's own menu: its move down is insensitive, but its
  // header comes first as well.
  const VelRectangle s2 = first->next_record()->hit_rectangle;
  EXPECT_GT(s2.y, r.y);
  EXPECT_EQ(click_for_menu(editor, s2.x + 5, s2.y + s2.height / 2).at(0), "Edit segment header");
  // Between the segments nothing is hit and the click passes on.
  EXPECT_FALSE(press(editor, 1, 5, r.y + r.height / 2));
}

TEST_F(TextSheetEditorGui, TheRowIsMarkedWhileItsMenuIsOpenAndRightClicksDoNothing) {
  add_segment(*type_, "Condition", 1, 2);
  TextSheetEditor* editor = show(text_sheet_editor_new_for_report_type(record_, *templ_, *type_));
  VelTextSheetRow* row = type_->segments.first()->blocks.first()->rows.first();
  const VelRectangle r = row->hit_rectangle;
  // Inside the row's frame, left of its caption.
  const int px = r.x + 3;
  const int py = r.y + 4;
  EXPECT_EQ(pixel(editor, px, py, "_before"), 0xffffffu);
  guint32 during = 0;
  const VelTextSheetRow* selected = nullptr;
  click_for_menu(editor, r.x + 20, r.y + r.height / 2, [&] {
    selected = text_sheet_editor_get_selected_row_for_testing(editor);
    during = pixel(editor, px, py, "_menu_open");
  });
  EXPECT_EQ(selected, row);
  EXPECT_EQ(during, 0xe0e0e0u);
  EXPECT_EQ(text_sheet_editor_get_selected_row_for_testing(editor), nullptr);
  EXPECT_EQ(pixel(editor, px, py, "_after"), 0xffffffu);

  // A right-click through the X server: the press arrives, no menu opens.
  const int presses = vel_gui_test_seen_input().presses[3];
  int sx = 0;
  int sy = 0;
  vel_test_widget_to_screen(GTK_WIDGET(editor), r.x + 20, r.y + r.height / 2, &sx, &sy);
  ASSERT_TRUE(vel_test_x11_pointer_to(sx, sy));
  ASSERT_TRUE(vel_test_x11_button(3, true));
  // The widget takes no releases, so GTK never sees this one; the motion
  // after it is seen, so the release has been dealt with by then.
  XTestFakeButtonEvent(gdk_x11_display_get_xdisplay(gdk_display_get_default()), 3, False,
                       CurrentTime);
  ASSERT_TRUE(vel_test_x11_pointer_to(sx + 1, sy));
  EXPECT_EQ(vel_gui_test_seen_input().presses[3], presses + 1);
  EXPECT_EQ(vel_gui_test_find_open_menu(), nullptr);
  EXPECT_EQ(text_sheet_editor_get_selected_row_for_testing(editor), nullptr);
  EXPECT_FALSE(press(editor, 3, r.x + 20, r.y + r.height / 2));
}

TEST_F(TextSheetEditorGui, ScrollsOverTheSheetAndIsPulledBackWhenItShrinks) {
  add_segment(*type_, "Condition", 3, 6);
  VelTextSheetSegment* last = add_segment(*type_, "Frame", 3, 6);
  TextSheetEditor* editor =
      show(text_sheet_editor_new_for_report_type(record_, *templ_, *type_), 300);
  GtkAdjustment* v = vadjustment(editor);
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(editor));
  const int content = text_sheet_editor_get_content_height_for_testing(editor);
  ASSERT_GT(content, 2 * height);
  EXPECT_EQ(gtk_adjustment_get_upper(v), content);
  EXPECT_EQ(gtk_adjustment_get_page_size(v), height);
  // Never sideways.
  GtkAdjustment* h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(editor));
  EXPECT_EQ(gtk_adjustment_get_upper(h), gtk_adjustment_get_page_size(h));

  // The wheel scrolls through the scrolled window, and the drawing follows.
  ASSERT_TRUE(vel_test_x11_wheel(GTK_WIDGET(editor), 50, 50, GDK_SCROLL_DOWN, 2));
  ASSERT_TRUE(vel_gui_test_iterate_until([&] { return gtk_adjustment_get_value(v) > 0; }));
  const int offset = static_cast<int>(gtk_adjustment_get_value(v));
  ASSERT_TRUE(vel_gui_test_iterate_until([&] {
    return text_sheet_editor_get_add_segments_rectangle_for_testing(editor).y == 10 - offset;
  }));

  // At the end of the sheet the first segment lies above the page: it is not
  // drawn again, its hit rectangles only move. All is as a full layout has it.
  gtk_adjustment_set_value(v, content - height);
  VelGObjectPtr<GdkPixbuf> kept = vel_gui_test_screenshot(GTK_WIDGET(editor), "_end");
  const std::vector<std::array<int, 4>> moved = hit_rectangles(*type_);
  ASSERT_LT(type_->segments.first()->hit_rectangle.y, -height);
  text_sheet_editor_forget_layout_for_testing(editor);
  VelGObjectPtr<GdkPixbuf> full = vel_gui_test_screenshot(GTK_WIDGET(editor), "_end_full");
  EXPECT_EQ(hit_rectangles(*type_), moved);
  ASSERT_TRUE(kept && full);
  EXPECT_EQ(0, memcmp(gdk_pixbuf_read_pixels(kept.get()), gdk_pixbuf_read_pixels(full.get()),
                      gdk_pixbuf_get_byte_length(full.get())));

  // The second segment goes: the end is pulled back.
  vel_text_sheet_segment_destroy(last);
  gtk_widget_queue_draw(GTK_WIDGET(editor));
  ASSERT_TRUE(vel_gui_test_iterate_until(
      [&] { return text_sheet_editor_get_content_height_for_testing(editor) < content; }));
  const int shrunk = text_sheet_editor_get_content_height_for_testing(editor);
  EXPECT_EQ(gtk_adjustment_get_upper(v), std::max(shrunk, height));
  EXPECT_EQ(gtk_adjustment_get_value(v), std::max(shrunk, height) - height);
  vel_gui_test_screenshot(GTK_WIDGET(editor), "_shrunk");
}

TEST_F(TextSheetEditorGui, TheBasicDataHasItsHeaderAndOnlyItsBlockAndRowMenus) {
  VelLangstr bh = en("Object");
  VelTextSheetBlock* block =
      vel_text_sheet_segment_add_block(*templ_->basic_data, vel_text_sheet_block_new(&bh));
  VelLangstr rh = en("Title");
  VelTextSheetRow* row = vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&rh));
  TextSheetEditor* editor = show(text_sheet_editor_new_for_basic_data(record_, *templ_));
  vel_gui_test_screenshot(GTK_WIDGET(editor));
  EXPECT_EQ(text_sheet_editor_get_report_type(editor), nullptr);
  // The large header's rectangle is the segment's; the block is 25 below
  // the header's end.
  const VelRectangle s = templ_->basic_data->hit_rectangle;
  EXPECT_EQ(s.y, 21);
  EXPECT_GT(block->hit_rectangle.y, s.y + s.height);
  const VelRectangle r = row->hit_rectangle;
  EXPECT_EQ(click_for_menu(editor, r.x + 20, r.y + r.height / 2).at(0), "Edit row header");
  const VelRectangle b = block->hit_rectangle;
  EXPECT_EQ(click_for_menu(editor, b.x + 5, b.y + b.height / 2).at(0), "Edit block header");
  // The header offers what the basic-data segment has: adding and reading blocks.
  EXPECT_EQ(click_for_menu(editor, s.x + 5, s.y + s.height / 2).at(0), "Add block");
}

}  // namespace
