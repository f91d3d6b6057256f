/*
 * Draws a palette of colour swatches in rows of nine inside the shared chooser frame, and emits
 * "picked" with the colour of a pressed swatch. The active colour, set from outside, gets a black
 * square behind its swatch. Presses map to swatches by the same geometry the drawing uses, offset
 * by the same 2-pixel shift.
 */
#include "editor/color_bar.h"

#include "core/raii.h"
#include "editor/chooser_drawing.h"
#include "toolkit/gui.h"

const uint32_t palette_colors[kPaletteColorCount] = {
    0xFF0000, 0xFF7F00, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0x3F3F3F, 0xDFDFDF,
    0x7F0000, 0x7F3F00, 0x7F7F00, 0x007F00, 0x007F7F, 0x00007F, 0x7F007F, 0x000000, 0x7F7F7F,
};

namespace {

constexpr int kStep = 26;
constexpr int kSwatch = 22;

// Set once in class_init and shared by every instance.
guint picked_signal = 0;

}  // namespace

struct _ColorBar {
  GtkWidget parent_instance;
  uint32_t active_color;
};

G_DEFINE_TYPE(ColorBar, color_bar, GTK_TYPE_WIDGET)

namespace {

void get_preferred_width(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = *natural = 242;
}

void get_preferred_height(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = *natural = 60;
}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
  ColorBar* bar = COLOR_BAR(widget);
  VelCairoSaveGuard guard(cr);
  chooser_draw_background_and_frame(widget, cr, 239, 57);
  chooser_set_source_colour(cr, 0xFFFFFF);
  cairo_rectangle(cr, 2, 2, 238, 56);
  cairo_fill(cr);
  cairo_translate(cr, 2, 2);
  for (int i = 0; i < kPaletteColorCount; ++i) {
    const int row = i / 9;
    const int column = i % 9;
    // The black square is 26 wide and starts 2 pixels before the 22-pixel swatch, so a 2-pixel
    // border shows on each side.
    if (palette_colors[i] == bar->active_color) {
      chooser_set_source_colour(cr, 0x000000);
      cairo_rectangle(cr, kStep * column + 2, kStep * row + 2, 26, 26);
      cairo_fill(cr);
    }
    chooser_set_source_colour(cr, palette_colors[i]);
    cairo_rectangle(cr, kStep * column + 4, kStep * row + 4, kSwatch, kSwatch);
    cairo_fill(cr);
  }
  return TRUE;
}

gboolean button_press(GtkWidget* widget, GdkEventButton* event) {
  const int index = color_bar_index_at(event->x, event->y);
  // The colour fits in 24 bits and is passed as the signal's int.
  if (index >= 0) g_signal_emit(widget, picked_signal, 0, static_cast<int>(palette_colors[index]));
  // Every press is claimed, even one between swatches.
  return TRUE;
}

}  // namespace

static void color_bar_class_init(ColorBarClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  picked_signal = chooser_bar_class_init(widget_class, get_preferred_width, get_preferred_height,
                                         draw, button_press);
}

static void color_bar_init(ColorBar* bar) {
  bar->active_color = kNoColor;
}

GtkWidget* color_bar_new() {
  return GTK_WIDGET(g_object_new(TYPE_COLOR_BAR, nullptr));
}

void color_bar_set_active_color(ColorBar* bar, uint32_t colour) {
  bar->active_color = colour;
  gtk_widget_queue_draw(GTK_WIDGET(bar));
}

int color_bar_index_at(double x, double y) {
  // Example: x 40, y 10 gives px 38, py 8. Column 1 spans 30 to 51 and row 0 spans 4 to 25, so the
  // index is 1; the 4-pixel gaps between swatches give -1.
  const int px = static_cast<int>(x) - 2;
  const int py = static_cast<int>(y) - 2;
  for (int i = 0; i < kPaletteColorCount; ++i) {
    const int left = kStep * (i % 9) + 4;
    const int top = kStep * (i / 9) + 4;
    if (px >= left && px < left + kSwatch && py >= top && py < top + kSwatch) return i;
  }
  return -1;
}
