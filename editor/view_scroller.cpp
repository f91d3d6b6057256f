/*
 * Puts a view canvas in a grid with a horizontal scrollbar below it and a vertical one to its
 * right, and keeps the scrollbars and the canvas's scroll position in step both ways. When the
 * canvas emits "scroll-values-changed", the two adjustments are reconfigured from its size, scroll
 * and visible values while the updating flag is set. When the user drags a scrollbar or turns the
 * wheel over the canvas, the new value goes to the canvas through a silent scroll, so no signal
 * comes back. The scroller holds a reference to the canvas and to both scrollbars from creation
 * until destroy.
 */
#include "editor/view_scroller.h"

#include <algorithm>

#include "editor/view_canvas_zoom.h"

struct _ViewScroller {
  GtkGrid parent_instance;
  ViewCanvas* canvas;
  GtkWidget* hscrollbar;
  GtkWidget* vscrollbar;
  // Handler IDs, kept so that destroy can disconnect them.
  gulong scroll_values_handler;
  gulong scroll_event_handler;
  gulong hchange_handler;
  gulong vchange_handler;
  // Set while the scrollbars follow the canvas, so that their moves are not
  // sent back to it.
  gboolean updating;
};

G_DEFINE_TYPE(ViewScroller, view_scroller, GTK_TYPE_GRID)

namespace {

GtkAdjustment* adjustment_of(GtkWidget* scrollbar) {
  return gtk_range_get_adjustment(GTK_RANGE(scrollbar));
}

// Rounded by adding 0.5 and truncating; silent, so that the canvas does not
// echo "scroll-values-changed" back.
void scroll_view_canvas(ViewScroller* scroller, GtkWidget* moved, double value) {
  // Only the moved scrollbar gives the new value; the other axis keeps its current value. Example:
  // 12.5 becomes 13.
  const double x = moved == scroller->hscrollbar
                       ? value
                       : gtk_adjustment_get_value(adjustment_of(scroller->hscrollbar));
  const double y = moved == scroller->vscrollbar
                       ? value
                       : gtk_adjustment_get_value(adjustment_of(scroller->vscrollbar));
  view_canvas_scroll(scroller->canvas, static_cast<int>(x + 0.5), static_cast<int>(y + 0.5), true);
}

void canvas_scroll_values_changed_callback(ViewCanvas* canvas, gpointer data) {
  auto* scroller = static_cast<ViewScroller*>(data);
  ViewCanvasScaleAndScroll v;
  view_canvas_get_scale_and_scroll_values(canvas, nullptr, &v.displayed_width, &v.displayed_height,
                                          &v.scroll_x, &v.scroll_y, &v.visible_width,
                                          &v.visible_height);
  // Step is 5% of the smaller visible side. Example: visible 400 by 300 gives 15.
  const double step = 0.05 * std::min(v.visible_width, v.visible_height);
  scroller->updating = TRUE;
  // Range 0 to the displayed size, with the visible size as both page size and page increment, so
  // the value runs from 0 to the displayed size minus the visible size.
  gtk_adjustment_configure(adjustment_of(scroller->hscrollbar), v.scroll_x, 0, v.displayed_width,
                           step, v.visible_width, v.visible_width);
  gtk_adjustment_configure(adjustment_of(scroller->vscrollbar), v.scroll_y, 0, v.displayed_height,
                           step, v.visible_height, v.visible_height);
  scroller->updating = FALSE;
}

gboolean scrollbar_change_value_callback(GtkRange* range, GtkScrollType, double value,
                                         gpointer data) {
  auto* scroller = static_cast<ViewScroller*>(data);
  // Changes made while the scrollbars follow the canvas are not sent back.
  if (scroller->updating) return FALSE;
  // The adjustment keeps the value inside its range; the canvas gets that one.
  GtkAdjustment* adjustment = gtk_range_get_adjustment(range);
  // Example: upper 1000, page 400 clamps to 0..600. The max keeps the range valid when the page is
  // larger than upper.
  const double high =
      gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
  value = std::clamp(value, gtk_adjustment_get_lower(adjustment),
                     std::max(gtk_adjustment_get_lower(adjustment), high));
  scroll_view_canvas(scroller, GTK_WIDGET(range), value);
  // FALSE lets the scrollbar also handle the change itself.
  return FALSE;
}

// Only discrete wheel steps count: X11 delivers them so.
gboolean canvas_scroll_event_callback(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto* scroller = static_cast<ViewScroller*>(data);
  GtkWidget* scrollbar = nullptr;
  double sign = 1;
  // Smooth and other directions return FALSE, so the event passes on.
  switch (event->direction) {
    case GDK_SCROLL_UP:
      sign = -1;
      scrollbar = scroller->vscrollbar;
      break;
    case GDK_SCROLL_DOWN:
      scrollbar = scroller->vscrollbar;
      break;
    case GDK_SCROLL_LEFT:
      sign = -1;
      scrollbar = scroller->hscrollbar;
      break;
    case GDK_SCROLL_RIGHT:
      scrollbar = scroller->hscrollbar;
      break;
    default:
      return FALSE;
  }
  GtkAdjustment* adjustment = adjustment_of(scrollbar);
  scroller->updating = TRUE;
  // gtk_adjustment_set_value keeps the value between lower and upper minus the page size. The
  // canvas then gets the clamped value.
  gtk_adjustment_set_value(adjustment, gtk_adjustment_get_value(adjustment) +
                                           sign * gtk_adjustment_get_step_increment(adjustment));
  scroller->updating = FALSE;
  scroll_view_canvas(scroller, scrollbar, gtk_adjustment_get_value(adjustment));
  // TRUE stops further handling of the wheel event.
  return TRUE;
}

void view_scroller_destroy(GtkWidget* widget) {
  ViewScroller* scroller = VIEW_SCROLLER(widget);
  // The null check lets destroy run more than once. Handlers are disconnected before the children
  // go, and each reference taken in view_scroller_new is dropped after removal.
  if (scroller->canvas != nullptr) {
    g_signal_handler_disconnect(scroller->canvas, scroller->scroll_values_handler);
    g_signal_handler_disconnect(scroller->canvas, scroller->scroll_event_handler);
    g_signal_handler_disconnect(scroller->hscrollbar, scroller->hchange_handler);
    g_signal_handler_disconnect(scroller->vscrollbar, scroller->vchange_handler);
    for (GtkWidget* child :
         {GTK_WIDGET(scroller->canvas), scroller->hscrollbar, scroller->vscrollbar}) {
      gtk_container_remove(GTK_CONTAINER(scroller), child);
      g_object_unref(child);
    }
    scroller->canvas = nullptr;
    scroller->hscrollbar = nullptr;
    scroller->vscrollbar = nullptr;
  }
  GTK_WIDGET_CLASS(view_scroller_parent_class)->destroy(widget);
}

}  // namespace

static void view_scroller_class_init(ViewScrollerClass* klass) {
  GTK_WIDGET_CLASS(klass)->destroy = view_scroller_destroy;
}

static void view_scroller_init(ViewScroller*) {}

GtkWidget* view_scroller_new(ViewCanvas* canvas) {
  auto* scroller = VIEW_SCROLLER(g_object_new(TYPE_VIEW_SCROLLER, nullptr));
  // Sinks or adds a reference to the canvas, which the scroller then holds.
  scroller->canvas = VIEW_CANVAS(g_object_ref_sink(canvas));
  scroller->hscrollbar =
      GTK_WIDGET(g_object_ref_sink(gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, nullptr)));
  scroller->vscrollbar =
      GTK_WIDGET(g_object_ref_sink(gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr)));
  gtk_widget_set_hexpand(GTK_WIDGET(canvas), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(canvas), TRUE);
  GtkGrid* grid = GTK_GRID(scroller);
  gtk_grid_attach(grid, GTK_WIDGET(canvas), 0, 0, 1, 1);
  gtk_grid_attach(grid, scroller->hscrollbar, 0, 1, 1, 1);
  gtk_grid_attach(grid, scroller->vscrollbar, 1, 0, 1, 1);
  scroller->scroll_values_handler = g_signal_connect(
      canvas, "scroll-values-changed", G_CALLBACK(canvas_scroll_values_changed_callback), scroller);
  scroller->scroll_event_handler =
      g_signal_connect(canvas, "scroll-event", G_CALLBACK(canvas_scroll_event_callback), scroller);
  scroller->hchange_handler = g_signal_connect(
      scroller->hscrollbar, "change-value", G_CALLBACK(scrollbar_change_value_callback), scroller);
  scroller->vchange_handler = g_signal_connect(
      scroller->vscrollbar, "change-value", G_CALLBACK(scrollbar_change_value_callback), scroller);
  // First sync, so the scrollbars match the canvas before it emits anything.
  canvas_scroll_values_changed_callback(canvas, scroller);
  return GTK_WIDGET(scroller);
}

GtkWidget* view_scroller_get_hscrollbar_for_testing(ViewScroller* scroller) {
  return scroller->hscrollbar;
}

GtkWidget* view_scroller_get_vscrollbar_for_testing(ViewScroller* scroller) {
  return scroller->vscrollbar;
}
