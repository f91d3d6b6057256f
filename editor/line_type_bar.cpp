/*
 * Draws a strip of 30-pixel line type cells, each filled as chosen or not and, except for the
 * no-line cell, showing a squiggle stroked in its line type, and turns a press into the line type
 * under it. Which of the two cell orders applies is picked by has_none_cell, and both the drawing
 * and line_type_bar_line_type_at index that same array, so a cell's position maps to the type
 * drawn there. Sizing, background, cell fill and hit testing go through the shared chooser
 * helpers. The class hooks and the "picked" signal id come from chooser_bar_class_init.
 */
#include "editor/line_type_bar.h"

#include "core/raii.h"
#include "core/view.h"
#include "editor/chooser_drawing.h"
#include "editor/view_painter.h"
#include "toolkit/gfx_mark.h"
#include "toolkit/gui.h"

namespace {

// Side of one square cell in pixels; with 2 pixels of margin on each side the bar is 64 pixels
// long with two cells and 94 with three.
constexpr int kCell = 30;
// The cells in their order along the bar, with and without the no-line cell.
constexpr int kWithNone[] = {VEL_LINE_TYPE_NONE, VEL_LINE_TYPE_SOLID, VEL_LINE_TYPE_DASHED};
constexpr int kWithoutNone[] = {VEL_LINE_TYPE_SOLID, VEL_LINE_TYPE_DASHED};

// Signal id returned by chooser_bar_class_init; button_press emits it with the picked line type.
guint picked_signal = 0;

}  // namespace

struct _LineTypeBar {
  GtkWidget parent_instance;
  EditorContext* context;
  // 0 or 1; decides whether the cells run along y or along x.
  uint32_t vertical;
  // Starts at -1, the value line_type_bar_line_type_at returns for no cell; draw highlights the
  // cell whose type equals it.
  int32_t active_line_type;
  uint32_t has_none_cell;
};

G_DEFINE_TYPE(LineTypeBar, line_type_bar, GTK_TYPE_WIDGET)

namespace {

int cell_count(const LineTypeBar* bar) {
  return bar->has_none_cell ? 3 : 2;
}

int length(const LineTypeBar* bar) {
  return kCell * cell_count(bar) + 4;
}

void get_preferred_width(GtkWidget* widget, gint* minimum, gint* natural) {
  LineTypeBar* bar = LINE_TYPE_BAR(widget);
  chooser_strip_get_size(bar->vertical, true, length(bar), minimum, natural);
}

void get_preferred_height(GtkWidget* widget, gint* minimum, gint* natural) {
  LineTypeBar* bar = LINE_TYPE_BAR(widget);
  chooser_strip_get_size(bar->vertical, false, length(bar), minimum, natural);
}

void squiggle(cairo_t* cr) {
  cairo_move_to(cr, 0, 0.15);
  cairo_rel_curve_to(cr, 0.2, -0.15, 0.8, -0.15, 1.0, 0.0);
  cairo_rel_curve_to(cr, 0.2, 0.7, -1.0, 0.0, -1.0, 0.4);
  cairo_rel_curve_to(cr, 0.0, 0.2, 0.2, 0.4, 0.4, 0.4);
  cairo_rel_curve_to(cr, 0.2, 0.0, 0.6, -0.1, 0.6, -0.3);
}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
  LineTypeBar* bar = LINE_TYPE_BAR(widget);
  const int count = cell_count(bar);
  // The frame is one pixel longer than the cells, for example 61 for two cells, and 31 across.
  const double along = kCell * count + 1;
  VelCairoSaveGuard guard(cr);
  if (bar->vertical) {
    chooser_draw_background_and_frame(widget, cr, 31, along);
  } else {
    chooser_draw_background_and_frame(widget, cr, along, 31);
  }
  // Skips the 2-pixel margin that length adds on each side.
  cairo_translate(cr, 2, 2);
  const int* types = bar->has_none_cell ? kWithNone : kWithoutNone;
  for (int i = 0; i < count; ++i) {
    const double x = bar->vertical ? 0 : kCell * i;
    const double y = bar->vertical ? kCell * i : 0;
    chooser_fill_cell(cr, x, y, kCell, types[i] == bar->active_line_type);
    // The no-line cell gets its fill but no squiggle.
    if (types[i] == VEL_LINE_TYPE_NONE) continue;
    VelCairoSaveGuard cell(cr);
    {
      // The path in the box's units, the stroke in pixels.
      VelCairoSaveGuard box(cr);
      cairo_translate(cr, x + 5, y + 5);
      cairo_scale(cr, 20, 20);
      squiggle(cr);
    }
    // Cairo keeps the built path in device space after the restore, so the width and dashes set
    // here are in pixels.
    vel_gfx_setup_line(cr, static_cast<uint32_t>(types[i]), kViewPainterResolution);
    chooser_set_source_colour(cr, 0x000000);
    cairo_stroke(cr);
  }
  return TRUE;
}

gboolean button_press(GtkWidget* widget, GdkEventButton* event) {
  LineTypeBar* bar = LINE_TYPE_BAR(widget);
  const int type =
      line_type_bar_line_type_at(bar->vertical ? event->y : event->x, bar->has_none_cell != 0);
  // Presses off the cells are still consumed but emit nothing.
  if (type >= 0) g_signal_emit(widget, picked_signal, 0, type);
  return TRUE;
}

}  // namespace

static void line_type_bar_class_init(LineTypeBarClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  picked_signal = chooser_bar_class_init(widget_class, get_preferred_width, get_preferred_height,
                                         draw, button_press);
}

static void line_type_bar_init(LineTypeBar* bar) {
  bar->active_line_type = -1;
}

GtkWidget* line_type_bar_new(EditorContext& context, bool vertical) {
  LineTypeBar* bar = LINE_TYPE_BAR(g_object_new(TYPE_LINE_TYPE_BAR, nullptr));
  bar->context = &context;
  bar->vertical = vertical ? 1 : 0;
  return GTK_WIDGET(bar);
}

void line_type_bar_set_active_line_type(LineTypeBar* bar, int line_type) {
  bar->active_line_type = line_type;
  gtk_widget_queue_draw(GTK_WIDGET(bar));
}

void line_type_bar_set_has_line_type_none_choice(LineTypeBar* bar, bool flag) {
  // An unchanged flag returns early and queues nothing; a change alters the bar's length, hence a
  // resize rather than a redraw.
  if ((bar->has_none_cell != 0) == flag) return;
  bar->has_none_cell = flag ? 1 : 0;
  gtk_widget_queue_resize(GTK_WIDGET(bar));
}

int line_type_bar_line_type_at(double along, bool has_none_cell) {
  const int cell = chooser_cell_at(along, -27, G_MAXINT, kCell, has_none_cell ? 3 : 2);
  if (cell < 0) return -1;
  return has_none_cell ? kWithNone[cell] : kWithoutNone[cell];
}
