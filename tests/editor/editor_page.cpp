/*
 * Drives the Editor's main window for tests. It finds parts of the window by walking its
 * descendants for the first widget of a given GType, searching again on every call instead of
 * caching. Most accessors and actions build on canvas(). Input methods wait for the target widget
 * to settle, turn view or widget coordinates into screen coordinates, then send X11 pointer and
 * button events, waiting where needed until GTK shows the expected state.
 */
#include "tests/editor/editor_page.h"

#include <gtest/gtest.h>

#include <cmath>

#include "editor/tool_picker.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/report_picker.h"
#include "toolkit/window_stack.h"

namespace vel_test {

namespace {

// Returns the first widget, in the order vel_gui_test_descendants yields, that is an instance of
// type or of a subtype. Returns nullptr when there is none.
GtkWidget* first_of(GtkWidget* root, GType type) {
  for (GtkWidget* w : vel_gui_test_descendants(root)) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) return w;
  }
  return nullptr;
}

}  // namespace

ViewCanvas* EditorPage::canvas() const {
  GtkWidget* canvas = first_of(window_, TYPE_VIEW_CANVAS);
  return canvas != nullptr ? VIEW_CANVAS(canvas) : nullptr;
}

EditorContext& EditorPage::context() const {
  return view_canvas_get_context_for_testing(canvas());
}

GtkNotebook* EditorPage::notebook() const {
  GtkWidget* notebook = first_of(window_, GTK_TYPE_NOTEBOOK);
  return notebook != nullptr ? GTK_NOTEBOOK(notebook) : nullptr;
}

DrawingPanel* EditorPage::drawing_panel() const {
  GtkWidget* panel = first_of(window_, TYPE_DRAWING_PANEL);
  return panel != nullptr ? DRAWING_PANEL(panel) : nullptr;
}

DrawingPanelChildren EditorPage::panel() const {
  return drawing_panel_get_children(drawing_panel());
}

GtkWidget* EditorPage::tool_bar() const {
  return tool_picker_get_tool_bar_for_testing(TOOL_PICKER(panel().tool_picker));
}

int EditorPage::active_tool() const {
  return drawing_panel_get_active_tool(drawing_panel());
}

VelReportType* EditorPage::shown_type() const {
  return view_canvas_get_report_type(canvas());
}

VelMarkAppearance* EditorPage::edited_mark() const {
  return view_canvas_get_view_appearance(canvas())->mark_appearances.last();
}

bool EditorPage::on_top() const {
  // True when the window stack reports this window as its top one.
  return vel_window_stack_get_top_window(context().window_stack) == window_;
}

// Returns false while there is no canvas, no report type is shown or the window stack is busy.
// holds is called only after all of these checks pass.
bool EditorPage::settled_and(const std::function<bool(ViewCanvas*)>& holds) const {
  ViewCanvas* shown = canvas();
  if (shown == nullptr) return false;
  VelWindowStack* stack = view_canvas_get_context_for_testing(shown).window_stack;
  return !vel_window_stack_is_busy(stack) && view_canvas_get_report_type(shown) != nullptr &&
         holds(shown);
}

// View units become canvas pixels by multiplying by the scale, subtracting the scroll offset,
// rounding and adding 1 for the frame. Example: view_x 10 at scale 2 with scroll_x 5 gives 1 +
// lround(15) = 16 pixels from the canvas's left edge, which is then mapped to the screen.
void EditorPage::view_to_screen(double view_x, double view_y, int* x, int* y) const {
  double scale = 0;
  int scroll_x = 0;
  int scroll_y = 0;
  view_canvas_get_scale_and_scroll_values(canvas(), &scale, nullptr, nullptr, &scroll_x, &scroll_y,
                                          nullptr, nullptr);
  // The picture starts inside the canvas's one-pixel frame.
  vel_test_widget_to_screen(GTK_WIDGET(canvas()),
                            1 + static_cast<int>(std::lround(view_x * scale - scroll_x)),
                            1 + static_cast<int>(std::lround(view_y * scale - scroll_y)), x, y);
}

bool EditorPage::click_view_point(double view_x, double view_y) const {
  // Aimed by the canvas's scale once the panel's row has taken its room.
  if (!vel_gui_test_settle(GTK_WIDGET(canvas()))) return false;
  int x = 0;
  int y = 0;
  view_to_screen(view_x, view_y, &x, &y);
  return press_at(x, y);
}

// front() is read at once, so points must hold at least one point.
bool EditorPage::stroke(const std::vector<std::pair<double, double>>& points) const {
  if (!vel_gui_test_settle(GTK_WIDGET(canvas()))) return false;
  int x = 0;
  int y = 0;
  view_to_screen(points.front().first, points.front().second, &x, &y);
  if (!vel_test_x11_pointer_to(x, y) || !vel_test_x11_button(1, true)) return false;
  bool moved = true;
  // Stops moving at the first pointer move that fails.
  for (size_t i = 1; i < points.size() && moved; ++i) {
    view_to_screen(points[i].first, points[i].second, &x, &y);
    moved = vel_test_x11_pointer_to(x, y);
  }
  // Released even after a failed move, so that no button stays down.
  return vel_test_x11_button(1, false) && moved;
}

// The fractions scale the visible width and height, and the result is truncated and shifted by 1
// for the frame. Example: width 400 and from_x 0.25 give x 101.
bool EditorPage::drag_on_picture(double from_x, double from_y, double to_x, double to_y) const {
  ViewCanvas* shown = canvas();
  if (!vel_gui_test_settle(GTK_WIDGET(shown))) return false;
  int width = 0;
  int height = 0;
  view_canvas_get_scale_and_scroll_values(shown, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          &width, &height);
  return vel_test_x11_drag(GTK_WIDGET(shown), 1 + static_cast<int>(width * from_x),
                           1 + static_cast<int>(height * from_y),
                           1 + static_cast<int>(width * to_x), 1 + static_cast<int>(height * to_y),
                           8);
}

// Aims at the rectangle's centre in canvas coordinates; integer halving drops an odd pixel.
// Nothing is settled or waited for here.
void EditorPage::click_on_canvas(const VelRectangle& r) const {
  int x = 0;
  int y = 0;
  vel_test_widget_to_screen(GTK_WIDGET(canvas()), r.x + r.width / 2, r.y + r.height / 2, &x, &y);
  vel_test_x11_click(x, y);
}

// Aims at the middle of the tool's 30-pixel cell past the 2-pixel border, 17 pixels down: tool 3
// is x = 2 + 90 + 15 = 107. Unlike pick_tool, it does not wait for the tool to become active.
void EditorPage::press_tool(int tool) const {
  GtkWidget* bar = tool_bar();
  ASSERT_TRUE(vel_gui_test_settle(bar));
  int x = 0;
  int y = 0;
  vel_test_widget_to_screen(bar, 2 + 30 * tool + 15, 17, &x, &y);
  vel_test_x11_click(x, y);
}

// Clicks the tool's cell and waits until the drawing panel reports that tool active.
bool EditorPage::pick_tool(int tool) const {
  return click_cell(tool_bar(), tool, [&] { return active_tool() == tool; });
}

// Both buttons are looked up first, and the expectation fails if either is missing. It clicks Add
// mark once that button is drawable and waits until Finish mark is drawable before returning the
// view's last mark.
VelMarkAppearance* EditorPage::add_mark() const {
  GtkWidget* add = vel_gui_test_find_button(window_, "Add mark");
  GtkWidget* finish = vel_gui_test_find_button(window_, "Finish mark");
  EXPECT_TRUE(add && finish);
  if (!add || !finish) return nullptr;
  EXPECT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_is_drawable(add); }));
  vel_gui_test_click(add);
  EXPECT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_is_drawable(finish); }));
  return edited_mark();
}

// The returned menu records whether it came up. When no button has the tooltip, it comes back
// untouched and the failed expectation is recorded.
VelGuiTestMenu EditorPage::choose_from_menu(const std::string& tooltip,
                                            const std::string& item) const {
  VelGuiTestMenu menu;
  menu.choose_label = item;
  GtkWidget* button = vel_gui_test_find_button_by_tooltip(window_, tooltip);
  EXPECT_NE(button, nullptr) << tooltip;
  if (button == nullptr) return menu;
  vel_gui_test_click_and_act_on_menu(button, menu);
  EXPECT_TRUE(menu.was_up) << tooltip << ": " << item;
  return menu;
}

// Opens the menu of the report picker's toggle button and chooses the item at position. Returns
// false when there is no picker or the menu never came up.
bool EditorPage::choose_report(int position) const {
  GtkWidget* picker = first_of(window_, VEL_TYPE_REPORT_PICKER);
  if (picker == nullptr) return false;
  VelGuiTestMenu menu;
  menu.choose = position;
  vel_gui_test_click_and_act_on_menu(
      vel_report_picker_get_parts_for_testing(VEL_REPORT_PICKER(picker)).toggle_button, menu);
  return menu.was_up;
}

// The release is sent even when the press failed; the result is true only if both succeeded.
bool EditorPage::press_at(int x, int y) {
  if (!vel_test_x11_pointer_to(x, y)) return false;
  const bool pressed = vel_test_x11_button(1, true);
  return vel_test_x11_button(1, false) && pressed;
}

// Uses the same geometry as press_tool: cell n's centre lies 2 + 30n + 15 pixels from the strip's
// left and 17 from its top. Returns whether taken became true while GTK iterated.
bool EditorPage::click_cell(GtkWidget* strip, int cell, const std::function<bool()>& taken) {
  if (!vel_gui_test_settle(strip)) return false;
  int x = 0;
  int y = 0;
  vel_test_widget_to_screen(strip, 2 + 30 * cell + 15, 17, &x, &y);
  vel_test_x11_click(x, y);
  return vel_gui_test_iterate_until(taken);
}

// Presses the button's centre, waits until dropdown() returns a widget, clicks x, y inside its
// child strip, then waits for it to close and flushes. A failed ASSERT returns from this void
// function at once.
void EditorPage::pick_in_dropdown(GtkWidget* button, const std::function<GtkWidget*()>& dropdown,
                                  int x, int y) {
  ASSERT_TRUE(vel_gui_test_settle(button));
  int bx = 0;
  int by = 0;
  vel_test_widget_to_screen(button, gtk_widget_get_allocated_width(button) / 2,
                            gtk_widget_get_allocated_height(button) / 2, &bx, &by);
  ASSERT_TRUE(press_at(bx, by));
  ASSERT_TRUE(vel_gui_test_iterate_until([&] { return dropdown() != nullptr; }));
  GtkWidget* strip = gtk_bin_get_child(GTK_BIN(dropdown()));
  ASSERT_TRUE(vel_gui_test_settle(strip));
  int sx = 0;
  int sy = 0;
  vel_test_widget_to_screen(strip, x, y, &sx, &sy);
  // Moved over the strip first, as a hand does; the dropdown closes on the
  // press, so only its closing is waited for.
  ASSERT_TRUE(vel_test_x11_pointer_to(sx + 5, sy + 5));
  vel_test_x11_click(sx, sy);
  ASSERT_TRUE(vel_gui_test_iterate_until([&] { return dropdown() == nullptr; }));
  vel_gui_test_flush();
}

// A tab whose label widget is not a GtkLabel appears as "?". gtk_label_get_label returns the text
// with any markup.
std::vector<std::string> page_labels(GtkNotebook* notebook) {
  std::vector<std::string> labels;
  for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i) {
    GtkWidget* tab = gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, i));
    labels.emplace_back(GTK_IS_LABEL(tab) ? gtk_label_get_label(GTK_LABEL(tab)) : "?");
  }
  return labels;
}

}  // namespace vel_test
