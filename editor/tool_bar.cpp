/*
 * Draws the tool icons in a row or column of square cells and turns a button press on a cell into
 * a "picked" emission that carries the tool number. The chooser helpers supply the sizing, frame,
 * cell fill, hit test and signal creation; this widget supplies the orientation, the cell size and
 * the icon painter. tool_bar_new must set `vertical` before the widget is sized or drawn, because
 * the size, draw and press handlers all read it. The highlighted cell changes only through
 * tool_bar_set_active_tool, never through a press.
 */
#include "editor/tool_bar.h"

#include "core/raii.h"
#include "editor/chooser_drawing.h"
#include "editor/tool_icons.h"
#include "toolkit/gui.h"

namespace {

constexpr int kCell = 30;
constexpr int kLength = 394;

// Created once in class_init and shared by every instance; button_press emits it by this id.
guint picked_signal = 0;

}  // namespace

struct _ToolBar {
  GtkWidget parent_instance;
  EditorContext* context;
  uint32_t vertical;
  // -1 matches no tool number, so a new bar draws no highlighted cell.
  int32_t active_tool;
};

G_DEFINE_TYPE(ToolBar, tool_bar, GTK_TYPE_WIDGET)

namespace {

void get_preferred_width(GtkWidget* widget, gint* minimum, gint* natural) {
  chooser_strip_get_size(TOOL_BAR(widget)->vertical, true, kLength, minimum, natural);
}

void get_preferred_height(GtkWidget* widget, gint* minimum, gint* natural) {
  chooser_strip_get_size(TOOL_BAR(widget)->vertical, false, kLength, minimum, natural);
}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
  ToolBar* bar = TOOL_BAR(widget);
  VelCairoSaveGuard guard(cr);
  if (bar->vertical) {
    chooser_draw_background_and_frame(widget, cr, 31, 391);
  } else {
    chooser_draw_background_and_frame(widget, cr, 391, 31);
  }
  // Cells start 2 pixels inside the frame. Each icon sits 3 pixels inside its 30-pixel cell and is
  // scaled by 24, so the unit square of draw_tool_icon covers 24 pixels (3 + 24 + 3 = 30).
  cairo_translate(cr, 2, 2);
  for (int tool = 0; tool < TOOL_COUNT; ++tool) {
    // Only one coordinate advances with the tool. For example, a vertical bar puts tool 4 at x 0,
    // y 120.
    const double x = bar->vertical ? 0 : kCell * tool;
    const double y = bar->vertical ? kCell * tool : 0;
    chooser_fill_cell(cr, x, y, kCell, tool == bar->active_tool);
    // The guard is declared inside the loop body and restores at the end of each pass, so the
    // icon's translate and scale do not add up across cells.
    VelCairoSaveGuard cell(cr);
    cairo_translate(cr, x + 3, y + 3);
    cairo_scale(cr, 24, 24);
    draw_tool_icon(cr, tool);
  }
  return TRUE;
}

gboolean button_press(GtkWidget* widget, GdkEventButton* event) {
  // Only the coordinate along the strip decides the cell. Any button counts, and the press is
  // consumed even when it lands off the cells.
  const int tool = tool_bar_tool_at(TOOL_BAR(widget)->vertical ? event->y : event->x);
  if (tool >= 0) g_signal_emit(widget, picked_signal, 0, tool);
  return TRUE;
}

}  // namespace

static void tool_bar_class_init(ToolBarClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  // The returned signal id is kept in picked_signal for button_press to emit.
  picked_signal = chooser_bar_class_init(widget_class, get_preferred_width, get_preferred_height,
                                         draw, button_press);
}

static void tool_bar_init(ToolBar* bar) {
  bar->context = nullptr;
  bar->vertical = 0;
  bar->active_tool = -1;
}

GtkWidget* tool_bar_new(EditorContext& context, bool vertical) {
  ToolBar* bar = TOOL_BAR(g_object_new(TYPE_TOOL_BAR, nullptr));
  bar->context = &context;
  // Stored as 0 or 1 in the unsigned field that the sizing and draw calls read.
  bar->vertical = vertical ? 1 : 0;
  return GTK_WIDGET(bar);
}

void tool_bar_set_active_tool(ToolBar* bar, int tool) {
  bar->active_tool = tool;
  gtk_widget_queue_draw(GTK_WIDGET(bar));
}

int tool_bar_tool_at(double along) {
  return chooser_cell_at(along, -27, 391, kCell, TOOL_COUNT);
}
