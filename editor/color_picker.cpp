/*
 * A GtkBin around a ColorButton. A click builds a fresh ColorBar marked with the stored colour and
 * opens it in the picker's ChooserDropdown; init sets the dropdown's owner and signal id so that
 * picks come back through the picker's "picked". Setting the colour updates the stored value and
 * the swatch but emits nothing. On destroy, the dropdown is released together with the button's
 * click handler, and only then does the parent class's destroy run.
 */
#include "editor/color_picker.h"

#include "editor/chooser_drawing.h"
#include "editor/color_bar.h"
#include "editor/color_button.h"

namespace {

// Registered in class_init, which GObject runs before any instance init copies the id into that
// instance's dropdown.
guint picked_signal = 0;

}  // namespace

struct _ColorPicker {
  GtkBin parent_instance;
  EditorContext* context;
  GtkWindow* main_window;
  int32_t active_color;
  GtkWidget* button;
  ChooserDropdown dropdown;
  gulong button_clicked_handler;
};

G_DEFINE_TYPE(ColorPicker, color_picker, GTK_TYPE_BIN)

namespace {

void on_button_clicked(GtkButton*, gpointer data) {
  ColorPicker* picker = COLOR_PICKER(data);
  // A click while a panel is open does nothing, so at most one dropdown exists at a time.
  if (picker->dropdown.panel != nullptr) return;
  GtkWidget* bar = color_bar_new();
  // The initial -1 casts to 0xFFFFFFFF, which is kNoColor, so the bar then marks no colour.
  color_bar_set_active_color(COLOR_BAR(bar), static_cast<uint32_t>(picker->active_color));
  chooser_dropdown_open(picker->dropdown, picker->context->window_stack, picker->main_window, bar);
}

void color_picker_destroy(GtkWidget* widget) {
  ColorPicker* picker = COLOR_PICKER(widget);
  chooser_dropdown_release(picker->dropdown, picker->button, picker->button_clicked_handler);
  GTK_WIDGET_CLASS(color_picker_parent_class)->destroy(widget);
}

}  // namespace

static void color_picker_class_init(ColorPickerClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->destroy = color_picker_destroy;
  widget_class->size_allocate = chooser_bin_size_allocate;
  picked_signal = chooser_picked_signal_new(G_TYPE_FROM_CLASS(klass));
}

static void color_picker_init(ColorPicker* picker) {
  gtk_widget_set_has_window(GTK_WIDGET(picker), FALSE);
  picker->active_color = -1;
  picker->dropdown.owner = GTK_WIDGET(picker);
  picker->dropdown.owner_picked_signal = picked_signal;
}

GtkWidget* color_picker_new(EditorContext& context, GtkWindow* parent_window) {
  ColorPicker* picker = COLOR_PICKER(g_object_new(TYPE_COLOR_PICKER, nullptr));
  picker->context = &context;
  picker->main_window = parent_window;
  picker->button = color_button_new();
  picker->button_clicked_handler =
      g_signal_connect(picker->button, "clicked", G_CALLBACK(on_button_clicked), picker);
  gtk_container_add(GTK_CONTAINER(picker), picker->button);
  gtk_widget_show(picker->button);
  return GTK_WIDGET(picker);
}

void color_picker_set_active_color(ColorPicker* picker, int32_t colour) {
  picker->active_color = colour;
  // The button exists only after color_picker_new, so a picker made by g_object_new alone keeps
  // just the value.
  if (picker->button != nullptr)
    color_button_set_active_color(COLOR_BUTTON(picker->button), colour);
}

GtkWidget* color_picker_get_button_for_testing(ColorPicker* picker) {
  return picker->button;
}

GtkWidget* color_picker_get_dropdown_for_testing(ColorPicker* picker) {
  return picker->dropdown.panel;
}
