/*
 * A GtkButton whose image is an empty 24x24 alignment used only as a place to paint: after the
 * parent class draws the button, the draw handler fills that area, one pixel in from each edge,
 * with the stored colour. Setting the colour stores it and queues a redraw, so the swatch changes
 * on the next draw.
 */
#include "editor/color_button.h"

#include "core/raii.h"
#include "editor/chooser_drawing.h"
#include "toolkit/gui.h"

struct _ColorButton {
  GtkButton parent_instance;
  int32_t active_color;
  GtkWidget* color_area;
};

G_DEFINE_TYPE(ColorButton, color_button, GTK_TYPE_BUTTON)

namespace {

gboolean color_button_draw(GtkWidget* widget, cairo_t* cr) {
  GTK_WIDGET_CLASS(color_button_parent_class)->draw(widget, cr);
  ColorButton* button = COLOR_BUTTON(widget);
  // Before a colour is set (-1), or with any negative colour, the button is drawn plain.
  if (button->color_area == nullptr || button->active_color < 0) return FALSE;
  GtkAllocation b;
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &b);
  gtk_widget_get_allocation(button->color_area, &a);
  VelCairoSaveGuard guard(cr);
  chooser_set_source_colour(cr, static_cast<uint32_t>(button->active_color));
  // Subtracting the button's origin puts the area's allocation into the button's drawing space; a
  // 24x24 area gets a 22x22 fill.
  cairo_rectangle(cr, a.x - b.x + 1, a.y - b.y + 1, a.width - 2, a.height - 2);
  cairo_fill(cr);
  return FALSE;
}

}  // namespace

static void color_button_class_init(ColorButtonClass* klass) {
  GTK_WIDGET_CLASS(klass)->draw = color_button_draw;
}

static void color_button_init(ColorButton* button) {
  button->active_color = -1;
  button->color_area = vel_gui_create_alignment(0.5f, 0.5f, 0, 0);
  gtk_widget_set_size_request(button->color_area, 24, 24);
  gtk_button_set_image(GTK_BUTTON(button), button->color_area);
  gtk_button_set_always_show_image(GTK_BUTTON(button), TRUE);
  vel_gui_style_normalize_button_padding(GTK_WIDGET(button));
}

GtkWidget* color_button_new() {
  return GTK_WIDGET(g_object_new(TYPE_COLOR_BUTTON, nullptr));
}

void color_button_set_active_color(ColorButton* button, int32_t colour) {
  button->active_color = colour;
  gtk_widget_queue_draw(GTK_WIDGET(button));
}
