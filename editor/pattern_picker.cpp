/*
 * Wraps a pattern button in a GtkBin. Clicking the button opens a new pattern bar inside a
 * ChooserDropdown relative to the main window. The dropdown is given the picker as its owner and
 * the picker's "picked" signal, so the chooser code passes a pick on from the picker itself. The
 * picker keeps the active number and level, pushes them to the button and seeds each new bar with
 * them.
 */
#include "editor/pattern_picker.h"

#include "editor/chooser_drawing.h"
#include "editor/pattern_bar.h"
#include "editor/pattern_button.h"

namespace {

// Set in class_init, which GObject runs before any instance init. This lets pattern_picker_init
// copy it into each dropdown.
guint picked_signal = 0;

}  // namespace

struct _PatternPicker {
  GtkBin parent_instance;
  EditorContext* context;
  GtkWindow* main_window;
  int32_t active_number;
  int32_t active_level;
  GtkWidget* button;
  ChooserDropdown dropdown;
  gulong button_clicked_handler;
};

G_DEFINE_TYPE(PatternPicker, pattern_picker, GTK_TYPE_BIN)

namespace {

void on_button_clicked(GtkButton*, gpointer data) {
  PatternPicker* picker = PATTERN_PICKER(data);
  // A click while the panel is open does nothing, so at most one bar is open at a time.
  if (picker->dropdown.panel != nullptr) return;
  GtkWidget* bar = pattern_bar_new(*picker->context);
  // The bar is seeded with the current pattern so that its active cell is highlighted.
  pattern_bar_set_active_pattern(PATTERN_BAR(bar), picker->active_number, picker->active_level);
  chooser_dropdown_open(picker->dropdown, picker->context->window_stack, picker->main_window, bar);
}

void destroy(GtkWidget* widget) {
  PatternPicker* picker = PATTERN_PICKER(widget);
  // The dropdown is released with the button and its handler ID before the parent's destroy tears
  // the children down.
  chooser_dropdown_release(picker->dropdown, picker->button, picker->button_clicked_handler);
  GTK_WIDGET_CLASS(pattern_picker_parent_class)->destroy(widget);
}

}  // namespace

static void pattern_picker_class_init(PatternPickerClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->destroy = destroy;
  widget_class->size_allocate = chooser_bin_size_allocate;
  picked_signal = chooser_picked_signal_new(G_TYPE_FROM_CLASS(klass));
}

static void pattern_picker_init(PatternPicker* picker) {
  // The picker has no window of its own. chooser_bin_size_allocate, set in class_init, places the
  // button.
  gtk_widget_set_has_window(GTK_WIDGET(picker), FALSE);
  picker->active_number = -1;
  picker->active_level = -1;
  picker->dropdown.owner = GTK_WIDGET(picker);
  picker->dropdown.owner_picked_signal = picked_signal;
}

GtkWidget* pattern_picker_new(EditorContext& context, GtkWindow* parent_window) {
  PatternPicker* picker = PATTERN_PICKER(g_object_new(TYPE_PATTERN_PICKER, nullptr));
  picker->context = &context;
  picker->main_window = parent_window;
  picker->button = pattern_button_new(context);
  picker->button_clicked_handler =
      g_signal_connect(picker->button, "clicked", G_CALLBACK(on_button_clicked), picker);
  gtk_container_add(GTK_CONTAINER(picker), picker->button);
  gtk_widget_show(picker->button);
  return GTK_WIDGET(picker);
}

void pattern_picker_set_active_pattern(PatternPicker* picker, int number, int level) {
  picker->active_number = number;
  picker->active_level = level;
  if (picker->button != nullptr)
    pattern_button_set_active_pattern(PATTERN_BUTTON(picker->button), number, level);
}

GtkWidget* pattern_picker_get_button_for_testing(PatternPicker* picker) {
  return picker->button;
}

GtkWidget* pattern_picker_get_dropdown_for_testing(PatternPicker* picker) {
  return picker->dropdown.panel;
}
