// The Editor's main window as the journey and the end-to-end tests work it:
// its parts found in the window, points of the shown view aimed on the
// screen, and a user's input through the X server, each waiting until GTK
// has had it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/object_file.h"
#include "editor/drawing_panel.h"
#include "editor/editor_context.h"
#include "editor/view_canvas.h"
#include "tests/toolkit/gui_test_driver.h"

namespace vel_test {

class EditorPage {
 public:
  explicit EditorPage(GtkWidget* window) : window_(window) {}

  GtkWidget* window() const { return window_; }
  ViewCanvas* canvas() const;
  EditorContext& context() const;
  GtkNotebook* notebook() const;
  DrawingPanel* drawing_panel() const;
  DrawingPanelChildren panel() const;
  // The drawing panel's strip of tool cells.
  GtkWidget* tool_bar() const;
  int active_tool() const;
  VelReportType* shown_type() const;
  // The mark being edited: the last of the shown view.
  VelMarkAppearance* edited_mark() const;

  // No window above the main one: what a dialog it opened changed is done.
  bool on_top() const;
  // Whether the window is settled and its canvas holds: the pages are
  // rebuilt under the busy state, which lets events, and so answers, through.
  bool settled_and(const std::function<bool(ViewCanvas*)>& holds) const;

  // The screen position of a point of the shown view on the canvas.
  void view_to_screen(double view_x, double view_y, int* x, int* y) const;
  // Button 1 pressed and released at a point of the view, once the canvas
  // has settled.
  bool click_view_point(double view_x, double view_y) const;
  // Button 1 pressed at the first point of the view, moved through the
  // others and released at the last.
  bool stroke(const std::vector<std::pair<double, double>>& points) const;
  // A drag between two places of the canvas's visible picture, as fractions
  // of its size.
  bool drag_on_picture(double from_x, double from_y, double to_x, double to_y) const;
  // Clicks the middle of a rectangle the canvas drew.
  void click_on_canvas(const VelRectangle& r) const;

  // A tool picked on the panel's tool bar as a user does; the text and
  // remark code tools ask before they are picked, so `press_tool` only
  // presses.
  void press_tool(int tool) const;
  bool pick_tool(int tool) const;
  // "Add mark", waiting for the drawing panel; the new mark.
  VelMarkAppearance* add_mark() const;

  // Clicks the button of the tooltip and acts on the menu it opens.
  VelGuiTestMenu choose_from_menu(const std::string& tooltip, const std::string& item) const;
  // Chooses the report at this position (oldest first) in the report picker.
  bool choose_report(int position) const;

  // Button 1 pressed and released at x, y of the screen; each waits until
  // GTK has had it, a window or menu opened by the press included.
  static bool press_at(int x, int y);
  // A cell of a strip of 30-pixel cells inside a border of 2, aimed once the
  // strip has settled (a chooser shown or hidden moves the others), until the
  // choice is taken. The strips ask for presses only, so the release is not
  // waited for.
  static bool click_cell(GtkWidget* strip, int cell, const std::function<bool()>& taken);
  // Opens the dropdown of a chooser's button and clicks x, y of the strip in it.
  static void pick_in_dropdown(GtkWidget* button, const std::function<GtkWidget*()>& dropdown,
                               int x, int y);

 private:
  GtkWidget* window_;
};

// The tab labels as markup, the main window's pages in order.
std::vector<std::string> page_labels(GtkNotebook* notebook);

}  // namespace vel_test
