// What the drawing panel's strips of choices share: their frame, their
// cells, the press arithmetic along a strip, and the one report of a
// drawing failure after the draw. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "toolkit/window_stack.h"

void chooser_set_source_colour(cairo_t* cr, uint32_t rgb, double alpha = 1);

// The theme's background over the whole widget, then the dark frame around
// the rectangle at (1.5, 1.5).
void chooser_draw_background_and_frame(GtkWidget* widget, cairo_t* cr, double frame_width,
                                       double frame_height);

// A cell: grey when it holds the active choice, else white.
void chooser_fill_cell(cairo_t* cr, double x, double y, double size, bool active);

// The cell of a strip of cells `cell_size` apart that starts 2 pixels into
// the widget, for a press at `along` (in widget pixels along the strip), or
// -1. Presses from `first_valid` to `last_valid` count; the cell is
// (truncated along - 2) / cell size, truncated towards zero, so the
// border before the first cell belongs to it.
int chooser_cell_at(double along, int first_valid, int last_valid, int cell_size, int cell_count);

// A chooser's "picked" signal with one int.
guint chooser_picked_signal_new(GType type);
// Gives a strip class its size, drawing and press handlers, its own window
// for button presses and a "picked" signal with one int, which it returns.
// Call from class_init.
using ChooserSizeFunction = void (*)(GtkWidget* widget, gint* minimum, gint* natural);
guint chooser_bar_class_init(GtkWidgetClass* widget_class, ChooserSizeFunction width,
                             ChooserSizeFunction height,
                             gboolean (*draw)(GtkWidget* widget, cairo_t* cr),
                             gboolean (*press)(GtkWidget* widget, GdkEventButton* event));
// A strip's size: `along` on its length, 34 across.
void chooser_strip_get_size(bool vertical, bool width, int along, gint* minimum, gint* natural);

// A picker's size: its one child gets the whole allocation.
void chooser_bin_size_allocate(GtkWidget* widget, GtkAllocation* allocation);

// The dropdown that a picker's button opens: one bar in a dropdown panel at
// the pointer. A pick closes it and the owner emits its own "picked" with
// the bar's value; however the panel goes, the bar and panel are dropped.
// Lives zero-filled inside the picker's instance.
struct ChooserDropdown {
  GtkWidget* owner;
  guint owner_picked_signal;
  GtkWidget* panel;
  GtkWidget* bar;
  gulong panel_destroy_handler;
  gulong bar_picked_handler;
};
// Opens the bar unless a dropdown is open (the bar is then destroyed).
void chooser_dropdown_open(ChooserDropdown& dropdown, VelWindowStack* window_stack,
                           GtkWindow* parent_window, GtkWidget* bar);
// A picker's destroy: closes an open dropdown and lets go of the button.
void chooser_dropdown_release(ChooserDropdown& dropdown, GtkWidget*& button,
                              gulong button_clicked_handler);

// A drawing failure is not shown from inside "draw": a dialog's main loop
// there would run on every expose. The failure is collected while drawing
// and shown once from an idle call; the same failure is not shown again.
class ChooserErrorReport {
 public:
  ChooserErrorReport() = default;
  ~ChooserErrorReport();
  ChooserErrorReport(const ChooserErrorReport&) = delete;
  ChooserErrorReport& operator=(const ChooserErrorReport&) = delete;

  // Keeps the first failure of a draw (the current error text with `text`,
  // when given, put in front) and shows it on the stack after the draw.
  void collect(VelWindowStack* window_stack, const char* text);
  // Drops a pending report: the widget is going.
  void cancel();

 private:
  static gboolean show(gpointer data);
  VelWindowStack* window_stack_ = nullptr;
  std::string pending_;
  std::string shown_;
  guint idle_ = 0;
};
