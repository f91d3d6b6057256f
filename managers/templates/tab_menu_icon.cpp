/*
 * A plain GtkWidget subclass that draws three horizontal bars in the style's foreground colour. It
 * emits a "clicked" signal without parameters when mouse button 1 is released over it. Class init
 * installs the drawing, a fixed 11 by 9 preferred size, the button event masks and the signal,
 * whose id is kept file-wide for the release handler.
 */
#include "managers/templates/tab_menu_icon.h"

#include "toolkit/gui.h"

struct _TabMenuIcon {
  GtkWidget parent_instance;
};

G_DEFINE_TYPE(TabMenuIcon, tab_menu_icon, GTK_TYPE_WIDGET)

namespace {

guint clicked_signal = 0;

gboolean tab_menu_icon_draw(GtkWidget* widget, cairo_t* cr) {
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  gtk_render_background(style, cr, 0, 0, width, height);
  GdkRGBA colour;
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &colour);
  gdk_cairo_set_source_rgba(cr, &colour);
  // The bars are 11 wide, 1 high and 4 apart, so they fill rows 0, 4 and 8 of a 9-row block that
  // is centred vertically; at a height of 15, top is 3 and the bars sit at rows 3, 7 and 11.
  const int top = (height - 9) / 2;
  for (int bar = 0; bar < 3; ++bar) cairo_rectangle(cr, 0, top + 4 * bar, 11, 1);
  cairo_fill(cr);
  return FALSE;
}

gboolean tab_menu_icon_button_release(GtkWidget* widget, GdkEventButton* event) {
  if (event->button == 1) g_signal_emit(widget, clicked_signal, 0);
  return FALSE;
}

void preferred_width(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = *natural = 11;
}

void preferred_height(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = *natural = 9;
}

}  // namespace

static void tab_menu_icon_class_init(TabMenuIconClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->draw = tab_menu_icon_draw;
  widget_class->button_release_event = tab_menu_icon_button_release;
  widget_class->get_preferred_width = preferred_width;
  widget_class->get_preferred_height = preferred_height;
  vel_gui_widget_attach_window_callbacks(
      widget_class, static_cast<GdkEventMask>(GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK),
      true);
  clicked_signal = g_signal_new("clicked", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr,
                                nullptr, nullptr, G_TYPE_NONE, 0);
}

static void tab_menu_icon_init(TabMenuIcon*) {}

namespace templates_manager {

GtkWidget* tab_menu_icon_new() {
  return GTK_WIDGET(g_object_new(tab_menu_icon_get_type(), nullptr));
}

}  // namespace templates_manager
