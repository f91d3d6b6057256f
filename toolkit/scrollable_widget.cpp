/*
 * Shared GtkScrollable support for widgets that draw their own scrolled content. The widget's
 * class overrides the four properties, and its set_property, get_property and destroy forward to
 * these functions together with the widget's VelScrollableState. Each held adjustment has a
 * value-changed handler that queues a redraw of the widget. Replacing an adjustment follows a
 * fixed order: release the old one, sink the new one, connect, let the widget's update callback
 * configure it, then notify.
 */
#include "toolkit/scrollable_widget.h"

namespace {

void value_changed(GtkAdjustment*, gpointer widget) {
  gtk_widget_queue_draw(GTK_WIDGET(widget));
}

// Disconnects only handlers matching both value_changed and this widget, then releases the
// reference; an empty slot is skipped, so repeated calls do nothing.
void drop(GtkWidget* widget, GtkAdjustment** slot) {
  if (*slot == nullptr) return;
  g_signal_handlers_disconnect_by_func(*slot, reinterpret_cast<gpointer>(value_changed), widget);
  g_object_unref(*slot);
  *slot = nullptr;
}

void set_adjustment(GtkWidget* widget, GtkAdjustment** slot, GtkAdjustment* adjustment,
                    GParamSpec* pspec, void (*update)(GtkWidget* widget)) {
  // Only the same non-null adjustment is a no-op; setting null twice replaces the zero adjustment
  // each time and notifies again.
  if (adjustment != nullptr && adjustment == *slot) return;
  drop(widget, slot);
  // A null value becomes a new all-zero adjustment held by this widget.
  if (adjustment == nullptr) adjustment = gtk_adjustment_new(0, 0, 0, 0, 0, 0);
  *slot = GTK_ADJUSTMENT(g_object_ref_sink(adjustment));
  g_signal_connect(*slot, "value-changed", G_CALLBACK(value_changed), widget);
  update(widget);
  g_object_notify_by_pspec(G_OBJECT(widget), pspec);
}

}  // namespace

void vel_scrollable_widget_override_properties(GObjectClass* object_class) {
  g_object_class_override_property(object_class, VEL_SCROLLABLE_PROP_HADJUSTMENT, "hadjustment");
  g_object_class_override_property(object_class, VEL_SCROLLABLE_PROP_HSCROLL_POLICY,
                                   "hscroll-policy");
  g_object_class_override_property(object_class, VEL_SCROLLABLE_PROP_VADJUSTMENT, "vadjustment");
  g_object_class_override_property(object_class, VEL_SCROLLABLE_PROP_VSCROLL_POLICY,
                                   "vscroll-policy");
}

void vel_scrollable_widget_set_property(GtkWidget* widget, VelScrollableState& state, guint id,
                                        const GValue* value, GParamSpec* pspec,
                                        void (*update)(GtkWidget* widget)) {
  switch (id) {
    case VEL_SCROLLABLE_PROP_HADJUSTMENT:
      set_adjustment(widget, &state.hadjustment, GTK_ADJUSTMENT(g_value_get_object(value)), pspec,
                     update);
      break;
    case VEL_SCROLLABLE_PROP_VADJUSTMENT:
      set_adjustment(widget, &state.vadjustment, GTK_ADJUSTMENT(g_value_get_object(value)), pspec,
                     update);
      break;
    case VEL_SCROLLABLE_PROP_HSCROLL_POLICY:
    case VEL_SCROLLABLE_PROP_VSCROLL_POLICY: {
      // Picks the field to change by id, so both policy properties share one path.
      GtkScrollablePolicy& policy =
          id == VEL_SCROLLABLE_PROP_HSCROLL_POLICY ? state.hscroll_policy : state.vscroll_policy;
      const auto new_policy = static_cast<GtkScrollablePolicy>(g_value_get_enum(value));
      // Only a real change queues a resize and notifies.
      if (policy != new_policy) {
        policy = new_policy;
        gtk_widget_queue_resize(widget);
        g_object_notify_by_pspec(G_OBJECT(widget), pspec);
      }
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(widget, id, pspec);
  }
}

void vel_scrollable_widget_get_property(GObject* object, const VelScrollableState& state, guint id,
                                        GValue* value, GParamSpec* pspec) {
  switch (id) {
    case VEL_SCROLLABLE_PROP_HADJUSTMENT:
      g_value_set_object(value, state.hadjustment);
      break;
    case VEL_SCROLLABLE_PROP_VADJUSTMENT:
      g_value_set_object(value, state.vadjustment);
      break;
    case VEL_SCROLLABLE_PROP_HSCROLL_POLICY:
      g_value_set_enum(value, state.hscroll_policy);
      break;
    case VEL_SCROLLABLE_PROP_VSCROLL_POLICY:
      g_value_set_enum(value, state.vscroll_policy);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void vel_scrollable_widget_drop_adjustments(GtkWidget* widget, VelScrollableState& state) {
  drop(widget, &state.hadjustment);
  drop(widget, &state.vadjustment);
}
