#include "editor/pattern_picker.h"

#include "editor/pattern_bar.h"
#include "editor/pattern_button.h"
#include "toolkit/dropdown_panel.h"

namespace {

guint picked_signal = 0;

}  // namespace

struct _PatternPicker {
  GtkBin parent_instance;
  EditorContext* context;
  GtkWindow* main_window;
  int32_t active_number;
  int32_t active_level;
  GtkWidget* button;
  GtkWidget* dropdown;
  GtkWidget* bar;
  gulong button_clicked_handler;
  gulong dropdown_destroy_handler;
  gulong bar_picked_handler;
};

G_DEFINE_TYPE(PatternPicker, pattern_picker, GTK_TYPE_BIN)

namespace {

void on_dropdown_destroyed(GtkWidget*, gpointer data) {
  PatternPicker* picker = EDITOR_PATTERN_PICKER(data);
  if (picker->bar != nullptr) g_signal_handler_disconnect(picker->bar, picker->bar_picked_handler);
  g_signal_handler_disconnect(picker->dropdown, picker->dropdown_destroy_handler);
  picker->bar_picked_handler = 0;
  picker->dropdown_destroy_handler = 0;
  picker->bar = nullptr;
  picker->dropdown = nullptr;
}

void on_bar_picked(GtkWidget*, int value, gpointer data) {
  PatternPicker* picker = EDITOR_PATTERN_PICKER(data);
  // Destroying the panel disconnects and drops the bar.
  gtk_widget_destroy(picker->dropdown);
  g_signal_emit(picker, picked_signal, 0, value);
}

void on_button_clicked(GtkButton*, gpointer data) {
  PatternPicker* picker = EDITOR_PATTERN_PICKER(data);
  if (picker->dropdown != nullptr) return;
  picker->dropdown =
      vel_dropdown_panel_new(picker->context->window_stack, picker->main_window, false);
  picker->dropdown_destroy_handler =
      g_signal_connect(picker->dropdown, "destroy", G_CALLBACK(on_dropdown_destroyed), picker);
  picker->bar = pattern_bar_new(*picker->context);
  pattern_bar_set_active_pattern(EDITOR_PATTERN_BAR(picker->bar), picker->active_number,
                                 picker->active_level);
  picker->bar_picked_handler =
      g_signal_connect(picker->bar, "picked", G_CALLBACK(on_bar_picked), picker);
  gtk_container_add(GTK_CONTAINER(picker->dropdown), picker->bar);
  gtk_widget_show(picker->bar);
  vel_dropdown_panel_open(picker->dropdown);
}

void destroy(GtkWidget* widget) {
  PatternPicker* picker = EDITOR_PATTERN_PICKER(widget);
  if (picker->dropdown != nullptr) gtk_widget_destroy(picker->dropdown);
  if (picker->button != nullptr) {
    g_signal_handler_disconnect(picker->button, picker->button_clicked_handler);
    picker->button = nullptr;
  }
  GTK_WIDGET_CLASS(pattern_picker_parent_class)->destroy(widget);
}

void size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child != nullptr && gtk_widget_get_visible(child))
    gtk_widget_size_allocate(child, allocation);
}

}  // namespace

static void pattern_picker_class_init(PatternPickerClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->destroy = destroy;
  widget_class->size_allocate = size_allocate;
  picked_signal = g_signal_new("picked", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                               nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_INT);
}

static void pattern_picker_init(PatternPicker* picker) {
  gtk_widget_set_has_window(GTK_WIDGET(picker), FALSE);
  picker->context = nullptr;
  picker->main_window = nullptr;
  picker->active_number = -1;
  picker->active_level = -1;
  picker->button = nullptr;
  picker->dropdown = nullptr;
  picker->bar = nullptr;
  picker->button_clicked_handler = 0;
  picker->dropdown_destroy_handler = 0;
  picker->bar_picked_handler = 0;
}

GtkWidget* pattern_picker_new(EditorContext& context, GtkWindow* parent_window) {
  PatternPicker* picker = EDITOR_PATTERN_PICKER(g_object_new(EDITOR_TYPE_PATTERN_PICKER, nullptr));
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
    pattern_button_set_active_pattern(EDITOR_PATTERN_BUTTON(picker->button), number, level);
}

GtkWidget* pattern_picker_get_button_for_testing(PatternPicker* picker) {
  return picker->button;
}

GtkWidget* pattern_picker_get_dropdown_for_testing(PatternPicker* picker) {
  return picker->dropdown;
}
