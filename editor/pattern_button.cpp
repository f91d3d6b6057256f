/*
 * Makes a GTK button whose image is an empty, centred 96×24 area. After the button draws itself,
 * draw paints the active pattern as a swatch. The swatch fills a box worked out by
 * pattern_button_get_swatch_box from the button's and the area's allocations. Number 0 draws only
 * a half-transparent outline, and a negative number or level draws nothing over the button.
 * Patterns that fail are reported once collected in the private error report.
 */
#include "editor/pattern_button.h"

#include "core/raii.h"
#include "editor/chooser_drawing.h"
#include "toolkit/gfx_pattern.h"
#include "toolkit/gui.h"

namespace {

struct PatternButtonPrivate {
  ChooserErrorReport error_report;
};

}  // namespace

struct _PatternButton {
  GtkButton parent_instance;
  EditorContext* context;
  int32_t active_number;
  int32_t active_level;
  GtkWidget* pattern_area;
  PatternButtonPrivate* priv;
};

G_DEFINE_TYPE(PatternButton, pattern_button, GTK_TYPE_BUTTON)

namespace {

// This outlines a rectangle with its corners cut by one pixel. The half-pixel offsets put the
// 1-pixel line on pixel centres so it stays sharp.
void swatch_path(cairo_t* cr, double w, double h) {
  cairo_move_to(cr, 1.5, 2.5);
  cairo_line_to(cr, 2.5, 1.5);
  cairo_line_to(cr, w - 2.5, 1.5);
  cairo_line_to(cr, w - 1.5, 2.5);
  cairo_line_to(cr, w - 1.5, h - 2.5);
  cairo_line_to(cr, w - 2.5, h - 1.5);
  cairo_line_to(cr, 2.5, h - 1.5);
  cairo_line_to(cr, 1.5, h - 2.5);
  cairo_close_path(cr);
}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
  // The parent draws first so that the swatch lies over the button's own look. Returning FALSE on
  // every path lets later handlers run.
  GTK_WIDGET_CLASS(pattern_button_parent_class)->draw(widget, cr);
  PatternButton* button = PATTERN_BUTTON(widget);
  if (button->pattern_area == nullptr || button->active_number < 0 || button->active_level < 0)
    return FALSE;
  GtkAllocation b;
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &b);
  gtk_widget_get_allocation(button->pattern_area, &a);
  const GdkRectangle box = pattern_button_get_swatch_box(b, a);
  VelCairoSaveGuard guard(cr);
  cairo_translate(cr, box.x, box.y);
  cairo_set_line_width(cr, 1);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  swatch_path(cr, box.width, box.height);
  if (button->active_number == 0) {
    // An alpha of 127/255 is about half opacity, marking "no fill" without a pattern.
    chooser_set_source_colour(cr, 0x000000, 127.0 / 255.0);
    cairo_stroke(cr);
    return FALSE;
  }
  cairo_pattern_t* pattern =
      vel_gfx_pattern_create(button->active_number, button->active_level, 0x000000, 120, 1);
  if (pattern != nullptr) {
    cairo_set_source(cr, pattern);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(pattern);
  } else {
    button->priv->error_report.collect(button->context->window_stack,
                                       "Error when drawing the pattern button.");
  }
  chooser_set_source_colour(cr, 0x000000);
  cairo_stroke(cr);
  return FALSE;
}

void finalize(GObject* object) {
  delete PATTERN_BUTTON(object)->priv;
  G_OBJECT_CLASS(pattern_button_parent_class)->finalize(object);
}

}  // namespace

static void pattern_button_class_init(PatternButtonClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GTK_WIDGET_CLASS(klass)->draw = draw;
}

static void pattern_button_init(PatternButton* button) {
  button->context = nullptr;
  button->active_number = -1;
  button->active_level = -1;
  button->priv = new PatternButtonPrivate;
  // The alignment is only a placeholder: its allocation tells draw where the image would be.
  // Always showing the image keeps it allocated even where the toolkit settings hide button
  // images.
  button->pattern_area = vel_gui_create_alignment(0.5f, 0.5f, 0, 0);
  gtk_widget_set_size_request(button->pattern_area, 96, 24);
  gtk_button_set_image(GTK_BUTTON(button), button->pattern_area);
  gtk_button_set_always_show_image(GTK_BUTTON(button), TRUE);
  vel_gui_style_normalize_button_padding(GTK_WIDGET(button));
}

GtkWidget* pattern_button_new(EditorContext& context) {
  PatternButton* button = PATTERN_BUTTON(g_object_new(TYPE_PATTERN_BUTTON, nullptr));
  button->context = &context;
  return GTK_WIDGET(button);
}

void pattern_button_set_active_pattern(PatternButton* button, int number, int level) {
  button->active_number = number;
  button->active_level = level;
  gtk_widget_queue_draw(GTK_WIDGET(button));
}

// Traced example: a button of 120×34 at (0,0) and an area of 96×24 at (12,5). The width is 120 −
// (34 − 24) = 110, and x is 12 − (110 − 96) / 2 = 5, giving the box (5, 5, 110, 24).
GdkRectangle pattern_button_get_swatch_box(const GtkAllocation& button, const GtkAllocation& area) {
  const int width = button.width - (button.height - area.height);
  // Integer division truncates towards zero, as the layout asks.
  return GdkRectangle{area.x - button.x - (width - area.width) / 2, area.y - button.y, width,
                      area.height};
}
