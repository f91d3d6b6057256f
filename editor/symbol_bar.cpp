/*
 * A GTK widget that draws the mark symbols as a row or column of 30-pixel cells. A press reports
 * the symbol's index through the signal that chooser_bar_class_init creates. The preferred size,
 * the drawing and the hit test all derive from kCell and the current symbol count, so they agree
 * on where each cell lies. The active symbol only changes how its cell is filled.
 */
#include "editor/symbol_bar.h"

#include "core/raii.h"
#include "editor/chooser_drawing.h"
#include "toolkit/gfx_pattern.h"
#include "toolkit/gui.h"

namespace {

constexpr int kCell = 30;

// The signal id, set in class_init and shared by every bar.
guint picked_signal = 0;

}  // namespace

struct _SymbolBar {
  GtkWidget parent_instance;
  uint32_t vertical;
  int32_t active_symbol;
};

G_DEFINE_TYPE(SymbolBar, symbol_bar, GTK_TYPE_WIDGET)

namespace {

// One cell per symbol plus 4 pixels of margin along the bar; for example, 10 symbols give 304.
int length() {
  return kCell * vel_gfx_symbol_get_count() + 4;
}

void get_preferred_width(GtkWidget* widget, gint* minimum, gint* natural) {
  chooser_strip_get_size(SYMBOL_BAR(widget)->vertical, true, length(), minimum, natural);
}

void get_preferred_height(GtkWidget* widget, gint* minimum, gint* natural) {
  chooser_strip_get_size(SYMBOL_BAR(widget)->vertical, false, length(), minimum, natural);
}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
  SymbolBar* bar = SYMBOL_BAR(widget);
  const int count = vel_gfx_symbol_get_count();
  // The framed length along the bar is one pixel more than the cells' total, and 31 pixels across.
  const double along = kCell * count + 1;
  VelCairoSaveGuard guard(cr);
  if (bar->vertical) {
    chooser_draw_background_and_frame(widget, cr, 31, along);
  } else {
    chooser_draw_background_and_frame(widget, cr, along, 31);
  }
  // Moves the drawing 2 pixels inside the frame before the cells are laid out.
  cairo_translate(cr, 2, 2);
  for (int i = 0; i < count; ++i) {
    const double x = bar->vertical ? 0 : kCell * i;
    const double y = bar->vertical ? kCell * i : 0;
    chooser_fill_cell(cr, x, y, kCell, i == bar->active_symbol);
    VelCairoSaveGuard cell(cr);
    // The symbol path's unit square becomes 20 pixels, inset 5 pixels within its 30-pixel cell.
    cairo_translate(cr, x + 5, y + 5);
    cairo_scale(cr, 20, 20);
    vel_gfx_symbol_create_path(cr, i);
    chooser_set_source_colour(cr, 0x000000);
    cairo_fill(cr);
  }
  return TRUE;
}

gboolean button_press(GtkWidget* widget, GdkEventButton* event) {
  // Only the coordinate along the bar is used; a press that hits no cell emits nothing but is
  // still consumed.
  const int symbol = symbol_bar_symbol_at(SYMBOL_BAR(widget)->vertical ? event->y : event->x);
  if (symbol >= 0) g_signal_emit(widget, picked_signal, 0, symbol);
  return TRUE;
}

}  // namespace

static void symbol_bar_class_init(SymbolBarClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  picked_signal = chooser_bar_class_init(widget_class, get_preferred_width, get_preferred_height,
                                         draw, button_press);
}

static void symbol_bar_init(SymbolBar* bar) {
  // A new bar is horizontal with no active symbol until symbol_bar_new sets the orientation.
  bar->vertical = 0;
  bar->active_symbol = -1;
}

GtkWidget* symbol_bar_new(bool vertical) {
  SymbolBar* bar = SYMBOL_BAR(g_object_new(TYPE_SYMBOL_BAR, nullptr));
  bar->vertical = vertical ? 1 : 0;
  return GTK_WIDGET(bar);
}

void symbol_bar_set_active_symbol(SymbolBar* bar, int symbol) {
  bar->active_symbol = symbol;
  gtk_widget_queue_draw(GTK_WIDGET(bar));
}

int symbol_bar_symbol_at(double along) {
  // Delegates to chooser_cell_at with 30-pixel cells and the current symbol count, so hits follow
  // the same layout that draw uses.
  return chooser_cell_at(along, -27, G_MAXINT, kCell, vel_gfx_symbol_get_count());
}
