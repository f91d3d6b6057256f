/*
 * Draws a pattern picker grid as a GTK widget. There is one column for no fill plus one per
 * pattern, each column three levels tall, in 65-pixel cells placed 4 pixels inside a white frame.
 * A press is mapped through pattern_bar_value_at and emitted on the "picked" signal that
 * chooser_bar_class_init registers, and that value is all the bar reports. The active cell comes
 * from pattern_bar_set_active_pattern. Patterns that fail to draw are collected in the private
 * error report, shown on the context's window stack.
 */
#include "editor/pattern_bar.h"

#include "core/raii.h"
#include "editor/chooser_drawing.h"
#include "toolkit/gfx_pattern.h"
#include "toolkit/gui.h"

namespace {

// Each cell holds a 58-pixel swatch inset 3.5 pixels. The three levels take 195 pixels, which with
// the 4-pixel offset reach the frame's bottom strip at 199.
constexpr int kCell = 65;
constexpr int kLevels = 3;

struct PatternBarPrivate {
  ChooserErrorReport error_report;
};

guint picked_signal = 0;

}  // namespace

struct _PatternBar {
  GtkWidget parent_instance;
  EditorContext* context;
  int32_t active_number;
  int32_t active_level;
  PatternBarPrivate* priv;
};

G_DEFINE_TYPE(PatternBar, pattern_bar, GTK_TYPE_WIDGET)

namespace {

int bar_width() {
  // Column 0 plus n pattern columns, with 4 pixels on each side, gives 65(n+1) + 8. For example, 4
  // patterns make 333 pixels. The height of 203 is 3 × 65 + 8 in the same way.
  return kCell * vel_gfx_pattern_get_count() + 73;
}

void get_preferred_width(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = *natural = bar_width();
}

void get_preferred_height(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = *natural = 203;
}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
  PatternBar* bar = PATTERN_BAR(widget);
  const int n = vel_gfx_pattern_get_count();
  VelCairoSaveGuard guard(cr);
  chooser_draw_background_and_frame(widget, cr, kCell * n + 70, 200);
  chooser_set_source_colour(cr, 0xFFFFFF);
  cairo_rectangle(cr, 2, 2, kCell * n + 69, 2);
  cairo_rectangle(cr, 2, 4, 2, 195);
  cairo_rectangle(cr, kCell * n + 69, 4, 2, 195);
  cairo_rectangle(cr, 2, 199, kCell * n + 69, 2);
  cairo_fill(cr);

  cairo_translate(cr, 4, 4);
  cairo_set_line_width(cr, 1);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  for (int c = 0; c <= n; ++c) {
    for (int l = 0; l < kLevels; ++l) {
      // Column 0 has no levels, so when it is active all three of its cells highlight. Other
      // columns highlight only the active level's cell.
      const bool active = c == bar->active_number && (c == 0 || l == bar->active_level);
      chooser_fill_cell(cr, kCell * c, kCell * l, kCell, active);
      // Column 0 cells get no swatch. A single tall outline drawn after the loop, 3 × 65 − 7 = 188
      // pixels high, spans them.
      if (c == 0) continue;
      cairo_rectangle(cr, kCell * c + 3.5, kCell * l + 3.5, 58, 58);
      // A fresh pattern is made for every cell on every draw and destroyed after the fill.
      // fill_preserve keeps the path so that the black outline is stroked even when the pattern
      // fails.
      cairo_pattern_t* pattern = vel_gfx_pattern_create(c, l, 0x000000, 120, 1);
      if (pattern != nullptr) {
        cairo_set_source(cr, pattern);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(pattern);
      } else {
        bar->priv->error_report.collect(bar->context->window_stack,
                                        "Error when drawing the pattern bar.");
      }
      chooser_set_source_colour(cr, 0x000000);
      cairo_stroke(cr);
    }
  }
  chooser_set_source_colour(cr, 0x000000);
  cairo_rectangle(cr, 3.5, 3.5, 58, 188);
  cairo_stroke(cr);
  return TRUE;
}

gboolean button_press(GtkWidget* widget, GdkEventButton* event) {
  const int value = pattern_bar_value_at(event->x, event->y, vel_gfx_pattern_get_count());
  // A press outside the grid gives -1 and emits nothing. TRUE is returned either way, so the press
  // stops here.
  if (value >= 0) g_signal_emit(widget, picked_signal, 0, value);
  return TRUE;
}

void finalize(GObject* object) {
  PatternBar* bar = PATTERN_BAR(object);
  delete bar->priv;
  G_OBJECT_CLASS(pattern_bar_parent_class)->finalize(object);
}

}  // namespace

static void pattern_bar_class_init(PatternBarClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  G_OBJECT_CLASS(klass)->finalize = finalize;
  picked_signal = chooser_bar_class_init(widget_class, get_preferred_width, get_preferred_height,
                                         draw, button_press);
}

static void pattern_bar_init(PatternBar* bar) {
  bar->context = nullptr;
  // -1 matches no column, so nothing is highlighted until a pattern is set.
  bar->active_number = -1;
  bar->active_level = -1;
  bar->priv = new PatternBarPrivate;
}

GtkWidget* pattern_bar_new(EditorContext& context) {
  PatternBar* bar = PATTERN_BAR(g_object_new(TYPE_PATTERN_BAR, nullptr));
  bar->context = &context;
  return GTK_WIDGET(bar);
}

void pattern_bar_set_active_pattern(PatternBar* bar, int number, int level) {
  bar->active_number = number;
  bar->active_level = level;
  gtk_widget_queue_draw(GTK_WIDGET(bar));
}

// Traced example: x = 140, y = 80 gives column (140 − 4) / 65 = 2 and level 76 / 65 = 1, so the
// value is 2 × 4 + 1 = 9. Any y in the range 4 to 194 gives a level from 0 to 2.
int pattern_bar_value_at(double x, double y, int count) {
  if (x < 4 || x >= kCell * count + kCell || y < 4 || y >= 195) return -1;
  const int column = (static_cast<int>(x) - 4) / kCell;
  const int level = (static_cast<int>(y) - 4) / kCell;
  return column * 4 + level;
}
