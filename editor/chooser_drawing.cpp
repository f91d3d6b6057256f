/*
 * Provides the pieces the strip widgets share: cell colours and frame drawing, press-to-cell
 * arithmetic, the int "picked" signal, and a dropdown panel that hosts one strip. Handlers reach
 * the dropdown's state through a pointer to its ChooserDropdown record. The panel's destroy
 * handler undoes what opening connected, so every way the panel goes passes through it.
 * ChooserErrorReport defers a failure message to an idle call and remembers the last text shown.
 */
#include "editor/chooser_drawing.h"

#include "core/error.h"
#include "core/raii.h"
#include "toolkit/dropdown_panel.h"
#include "toolkit/gui.h"
#include "toolkit/message.h"

namespace {

void on_dropdown_destroyed(GtkWidget*, gpointer data) {
  auto* d = static_cast<ChooserDropdown*>(data);
  if (d->bar != nullptr) g_signal_handler_disconnect(d->bar, d->bar_picked_handler);
  g_signal_handler_disconnect(d->panel, d->panel_destroy_handler);
  d->bar_picked_handler = 0;
  d->panel_destroy_handler = 0;
  d->bar = nullptr;
  d->panel = nullptr;
}

void on_bar_picked(GtkWidget*, int value, gpointer data) {
  auto* d = static_cast<ChooserDropdown*>(data);
  GtkWidget* owner = d->owner;
  const guint signal = d->owner_picked_signal;
  // Destroying the panel disconnects and drops the bar.
  gtk_widget_destroy(d->panel);
  // The emit comes after the panel is gone, so a handler of the owner's signal finds the dropdown
  // closed and can open another.
  g_signal_emit(owner, signal, 0, value);
}

}  // namespace

void chooser_bin_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child != nullptr && gtk_widget_get_visible(child))
    gtk_widget_size_allocate(child, allocation);
}

void chooser_dropdown_open(ChooserDropdown& d, VelWindowStack* window_stack,
                           GtkWindow* parent_window, GtkWidget* bar) {
  if (d.panel != nullptr) {
    // The caller handed the bar over, so it is destroyed here rather than left unowned.
    gtk_widget_destroy(bar);
    return;
  }
  d.panel = vel_dropdown_panel_new(window_stack, parent_window, false);
  // The handlers get the record's address, so the record must stay in place while the panel lives.
  d.panel_destroy_handler =
      g_signal_connect(d.panel, "destroy", G_CALLBACK(on_dropdown_destroyed), &d);
  d.bar = bar;
  d.bar_picked_handler = g_signal_connect(bar, "picked", G_CALLBACK(on_bar_picked), &d);
  gtk_container_add(GTK_CONTAINER(d.panel), bar);
  gtk_widget_show(bar);
  vel_dropdown_panel_open(d.panel);
}

void chooser_dropdown_release(ChooserDropdown& d, GtkWidget*& button,
                              gulong button_clicked_handler) {
  if (d.panel != nullptr) gtk_widget_destroy(d.panel);
  if (button == nullptr) return;
  g_signal_handler_disconnect(button, button_clicked_handler);
  button = nullptr;
}

guint chooser_bar_class_init(GtkWidgetClass* widget_class, ChooserSizeFunction width,
                             ChooserSizeFunction height,
                             gboolean (*draw)(GtkWidget* widget, cairo_t* cr),
                             gboolean (*press)(GtkWidget* widget, GdkEventButton* event)) {
  widget_class->get_preferred_width = width;
  widget_class->get_preferred_height = height;
  widget_class->draw = draw;
  widget_class->button_press_event = press;
  vel_gui_widget_attach_window_callbacks(widget_class, GDK_BUTTON_PRESS_MASK, false);
  return chooser_picked_signal_new(G_TYPE_FROM_CLASS(widget_class));
}

guint chooser_picked_signal_new(GType type) {
  return g_signal_new("picked", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE,
                      1, G_TYPE_INT);
}

// Example: a vertical strip asked for its width gives 34 and for its height gives along; a
// horizontal strip is the reverse.
void chooser_strip_get_size(bool vertical, bool width, int along, gint* minimum, gint* natural) {
  *minimum = *natural = vertical == width ? 34 : along;
}

void chooser_set_source_colour(cairo_t* cr, uint32_t rgb, double alpha) {
  // rgb holds 8 bits per channel with red in the high byte; 0x3A3A3A gives 58/255, about 0.23, on
  // each channel.
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                        (rgb & 0xFF) / 255.0, alpha);
}

void chooser_draw_background_and_frame(GtkWidget* widget, cairo_t* cr, double frame_width,
                                       double frame_height) {
  VelCairoSaveGuard guard(cr);
  gtk_render_background(gtk_widget_get_style_context(widget), cr, 0, 0,
                        gtk_widget_get_allocated_width(widget),
                        gtk_widget_get_allocated_height(widget));
  chooser_set_source_colour(cr, 0x3A3A3A);
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_rectangle(cr, 1.5, 1.5, frame_width, frame_height);
  cairo_stroke(cr);
}

void chooser_fill_cell(cairo_t* cr, double x, double y, double size, bool active) {
  chooser_set_source_colour(cr, active ? 0xE0E0E0 : 0xFFFFFF);
  cairo_rectangle(cr, x, y, size, size);
  cairo_fill(cr);
}

int chooser_cell_at(double along, int first_valid, int last_valid, int cell_size, int cell_count) {
  // Example: with cell_size 26, first_valid 2 and last_valid 100, along 30.7 gives 30 and (30 - 2)
  // / 26 = 1, so cell 1. Along 1.9 gives 1, below first_valid, so -1; a cell at or past cell_count
  // is -1 too.
  const int value = static_cast<int>(along);
  if (value < first_valid || value > last_valid) return -1;
  const int cell = (value - 2) / cell_size;
  return cell < cell_count ? cell : -1;
}

ChooserErrorReport::~ChooserErrorReport() {
  // A pending idle call holds this object's address, so it is removed before the object goes.
  cancel();
}

void ChooserErrorReport::collect(VelWindowStack* window_stack, const char* text) {
  if (text != nullptr) vel_error_append(text);
  // The text still joins the error text while a report is pending, but pending_ keeps the first
  // failure.
  if (idle_ != 0) return;
  window_stack_ = window_stack;
  pending_ = vel_error_get();
  // Text equal to the one last shown queues nothing, so a failure that repeats on every redraw is
  // shown once.
  if (pending_ == shown_) return;
  idle_ = g_idle_add(show, this);
}

void ChooserErrorReport::cancel() {
  if (idle_ != 0) g_source_remove(idle_);
  idle_ = 0;
}

gboolean ChooserErrorReport::show(gpointer data) {
  auto* report = static_cast<ChooserErrorReport*>(data);
  // idle_ is cleared and shown_ is set before the message runs. A redraw during the message that
  // fails the same way then queues nothing, while a new failure can queue again.
  report->idle_ = 0;
  report->shown_ = report->pending_;
  vel_message_show_error(report->window_stack_, report->shown_.c_str());
  return G_SOURCE_REMOVE;
}
