// The four GtkScrollable properties of a widget that scrolls its own
// drawing: the adjustments it holds, their policies, and a redraw whenever a
// value changes. The widget's class overrides the properties with the ids
// below and hands them to these functions. GUI thread only.
#pragma once

#include <gtk/gtk.h>

struct VelScrollableState {
  GtkAdjustment* hadjustment = nullptr;  // a reference is held
  GtkScrollablePolicy hscroll_policy = GTK_SCROLL_MINIMUM;
  GtkAdjustment* vadjustment = nullptr;
  GtkScrollablePolicy vscroll_policy = GTK_SCROLL_MINIMUM;
};

// The property ids, the first ones of the class.
enum : guint {
  VEL_SCROLLABLE_PROP_HADJUSTMENT = 1,
  VEL_SCROLLABLE_PROP_HSCROLL_POLICY,
  VEL_SCROLLABLE_PROP_VADJUSTMENT,
  VEL_SCROLLABLE_PROP_VSCROLL_POLICY,
};

// From class_init.
void vel_scrollable_widget_override_properties(GObjectClass* object_class);

// The class's set_property for the four ids. The same adjustment again
// changes nothing; otherwise the old one is let go, a missing one becomes a
// new zero adjustment, and `update` configures the new one before the
// property is notified. A changed policy queues a resize.
void vel_scrollable_widget_set_property(GtkWidget* widget, VelScrollableState& state, guint id,
                                        const GValue* value, GParamSpec* pspec,
                                        void (*update)(GtkWidget* widget));
void vel_scrollable_widget_get_property(GObject* object, const VelScrollableState& state, guint id,
                                        GValue* value, GParamSpec* pspec);
// Disconnects from both adjustments and releases them (destroy, finalize).
void vel_scrollable_widget_drop_adjustments(GtkWidget* widget, VelScrollableState& state);
