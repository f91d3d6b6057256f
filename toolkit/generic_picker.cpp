/*
 * Implements a GtkBin that holds a toggle button whose label shows the current option's text; each
 * press builds a fresh GtkMenu from the option list. Options are opaque pointers kept in a vector,
 * and separators are stored in it as one shared marker pointer, so indices count separators too.
 * Text is asked of the text callback each time the label or the menu is built, and the options are
 * handed to the destroy callback when the widget is destroyed. The private C++ state is built with
 * placement new in _init and destructed in finalize.
 */
#include "toolkit/generic_picker.h"

#include <new>
#include <vector>

#include "core/raii.h"
#include "toolkit/gui.h"

struct VelGenericPickerPrivate {
  VelGenericPickerOptionDestroyCallback option_destroy = nullptr;
  VelGenericPickerOptionTextCallback option_text = nullptr;
  gpointer text_user_data = nullptr;
  std::vector<gpointer> options;
  // -1 means no current option; otherwise an index into options, which may be a separator's.
  int current_index = -1;
  // The picker holds its own sunk references to the button and the label, released in destroy.
  GtkWidget* toggle_button = nullptr;
  GtkWidget* label = nullptr;
  gulong clicked_handler = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(VelGenericPicker, vel_generic_picker, GTK_TYPE_BIN)

// GLib zero-fills the private area; the C++ state is built in it in _init and
// destroyed in _finalize.
static VelGenericPickerPrivate* picker_private(VelGenericPicker* picker) {
  return static_cast<VelGenericPickerPrivate*>(vel_generic_picker_get_instance_private(picker));
}

namespace {

// All separators share this marker: its address is never an option's.
char separator_marker;
gpointer const kSeparator = &separator_marker;

guint picked_signal = 0;
// Every menu item carries its option index as object data under this key, which on_item_activate
// reads back.
const char* const kIndexKey = "velmoranth-picker-index";

bool valid_index(const VelGenericPickerPrivate* p, int index) {
  return index >= 0 && static_cast<size_t>(index) < p->options.size();
}

// Gives an empty string for an index out of range (-1 included), for a separator, or when no text
// callback is set.
std::string option_text(VelGenericPicker* picker, int index) {
  VelGenericPickerPrivate* p = picker_private(picker);
  if (!valid_index(p, index) || p->options[index] == kSeparator || p->option_text == nullptr)
    return {};
  return p->option_text(index, p->options[index], p->text_user_data);
}

void update_label(VelGenericPicker* picker) {
  if (picker_private(picker)->label == nullptr) return;
  std::string text = option_text(picker, picker_private(picker)->current_index);
  gtk_label_set_text(GTK_LABEL(picker_private(picker)->label), text.c_str());
}

// Makes the item's option current, refreshes the label and then emits "picked", even when the
// option was already current.
void on_item_activate(GtkWidget* item, gpointer data) {
  VelGenericPicker* picker = VEL_GENERIC_PICKER(data);
  int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kIndexKey));
  picker_private(picker)->current_index = index;
  update_label(picker);
  g_signal_emit(picker, picked_signal, 0, index);
}

// Acts only on the press that turns the button on. The set_active(FALSE) at the end emits
// "clicked" again, and that call returns at the first line.
void on_clicked(GtkWidget* button, gpointer data) {
  if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) return;
  VelGenericPicker* picker = VEL_GENERIC_PICKER(data);
  // A "picked" handler may destroy the picker while its menu runs.
  auto keep_picker = VelGObjectPtr<VelGenericPicker>::ref(picker);
  auto keep_button = VelGObjectPtr<GtkWidget>::ref(button);
  VelGenericPickerPrivate* p = picker_private(picker);
  GtkWidget* menu = gtk_menu_new();
  for (size_t i = 0; i < p->options.size(); ++i) {
    int index = static_cast<int>(i);
    if (p->options[i] == kSeparator) {
      vel_gui_menu_append_separator(menu);
      continue;
    }
    // A plain label: an underscore in an option's text stays visible.
    std::string text = option_text(picker, index);
    GtkWidget* item = vel_gui_menu_append_item_with_activate_callback(
        menu, p->option_text != nullptr ? text.c_str() : nullptr, nullptr, 0,
        G_CALLBACK(on_item_activate), picker);
    g_object_set_data(G_OBJECT(item), kIndexKey, GINT_TO_POINTER(index));
    // Marks the current option's item; with current_index -1 no item is marked.
    if (index == p->current_index) vel_gui_style_selected_menu_item(item);
  }
  vel_gui_menu_run_and_destroy(menu, button);
  // Lets the button spring back so that the next press opens the menu again.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), FALSE);
}

// destroy can run more than once. The null button check and the emptied option list make a second
// run do nothing further. The options are moved out before any destroy callback runs, so each
// option reaches the callback at most once.
void destroy(GtkWidget* widget) {
  VelGenericPicker* picker = VEL_GENERIC_PICKER(widget);
  VelGenericPickerPrivate* p = picker_private(picker);
  if (p->toggle_button != nullptr) {
    g_signal_handler_disconnect(p->toggle_button, p->clicked_handler);
    g_clear_object(&p->toggle_button);
    g_clear_object(&p->label);
  }
  std::vector<gpointer> options;
  options.swap(p->options);
  p->current_index = -1;
  for (gpointer option : options) {
    if (option != kSeparator && option != nullptr && p->option_destroy != nullptr)
      p->option_destroy(option);
  }
  GTK_WIDGET_CLASS(vel_generic_picker_parent_class)->destroy(widget);
}

void finalize(GObject* object) {
  // Pairs with the placement new in _init; GLib frees the memory itself afterwards.
  picker_private(VEL_GENERIC_PICKER(object))->~VelGenericPickerPrivate();
  G_OBJECT_CLASS(vel_generic_picker_parent_class)->finalize(object);
}

}  // namespace

// The button starts insensitive until the first option is added. The box holds a left-aligned
// label that fills the width and a down-arrow icon packed at the end.
static void vel_generic_picker_init(VelGenericPicker* picker) {
  VelGenericPickerPrivate* p =
      new (vel_generic_picker_get_instance_private(picker)) VelGenericPickerPrivate;
  p->toggle_button = GTK_WIDGET(g_object_ref_sink(gtk_toggle_button_new()));
  gtk_widget_set_sensitive(p->toggle_button, FALSE);
  GtkWidget* box = vel_gui_add_hbox(p->toggle_button, false);
  p->label = GTK_WIDGET(g_object_ref_sink(gtk_label_new(nullptr)));
  gtk_label_set_xalign(GTK_LABEL(p->label), 0);
  gtk_label_set_yalign(GTK_LABEL(p->label), 0.5f);
  gtk_widget_set_margin_start(p->label, 3);
  gtk_box_pack_start(GTK_BOX(box), p->label, TRUE, TRUE, 0);
  gtk_widget_show(p->label);
  GtkWidget* icon = gtk_image_new_from_icon_name("pan-down-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_halign(icon, GTK_ALIGN_END);
  gtk_widget_set_valign(icon, GTK_ALIGN_CENTER);
  gtk_box_pack_end(GTK_BOX(box), icon, FALSE, FALSE, 0);
  gtk_widget_show(icon);
  gtk_container_add(GTK_CONTAINER(picker), p->toggle_button);
  gtk_widget_show(p->toggle_button);
  p->clicked_handler =
      g_signal_connect(p->toggle_button, "clicked", G_CALLBACK(on_clicked), picker);
}

static void vel_generic_picker_class_init(VelGenericPickerClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GTK_WIDGET_CLASS(klass)->destroy = destroy;
  // "picked" carries one int, the chosen option's index.
  picked_signal = g_signal_new("picked", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr,
                               nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_INT);
}

GtkWidget* vel_generic_picker_new() {
  return GTK_WIDGET(g_object_new(VEL_TYPE_GENERIC_PICKER, nullptr));
}

// Once any option or separator has been added this does nothing, and the label keeps showing the
// current option's text.
void vel_generic_picker_set_no_options_text(VelGenericPicker* picker, const char* text) {
  VelGenericPickerPrivate* p = picker_private(picker);
  if (!p->options.empty() || p->label == nullptr) return;
  gtk_label_set_text(GTK_LABEL(p->label), text != nullptr ? text : "");
}

void vel_generic_picker_set_option_destroy_callback(
    VelGenericPicker* picker, VelGenericPickerOptionDestroyCallback callback) {
  picker_private(picker)->option_destroy = callback;
}

void vel_generic_picker_set_option_text_callback(VelGenericPicker* picker,
                                                 VelGenericPickerOptionTextCallback callback,
                                                 gpointer user_data) {
  picker_private(picker)->option_text = callback;
  picker_private(picker)->text_user_data = user_data;
}

namespace {

// Makes the button sensitive and returns the new index. On the first entry the label is rebuilt
// from current_index, which replaces the no-options text. Example: a new picker given one option
// returns 0, and since the current index is still -1 its label becomes empty.
int append(VelGenericPicker* picker, gpointer option) {
  VelGenericPickerPrivate* p = picker_private(picker);
  p->options.push_back(option);
  if (p->toggle_button != nullptr) gtk_widget_set_sensitive(p->toggle_button, TRUE);
  // The no-options text goes with the first option.
  if (p->options.size() == 1) update_label(picker);
  return static_cast<int>(p->options.size()) - 1;
}

}  // namespace

int vel_generic_picker_add_option(VelGenericPicker* picker, gpointer option) {
  return append(picker, option);
}

int vel_generic_picker_add_separator(VelGenericPicker* picker) {
  return append(picker, kSeparator);
}

gpointer vel_generic_picker_get_option_at_index(VelGenericPicker* picker, int index) {
  VelGenericPickerPrivate* p = picker_private(picker);
  if (!valid_index(p, index) || p->options[index] == kSeparator) return nullptr;
  return p->options[index];
}

// A linear search where the first equal pointer wins; separators never match. Neither this setter
// nor the next one emits "picked".
bool vel_generic_picker_set_current_option(VelGenericPicker* picker, gpointer option) {
  VelGenericPickerPrivate* p = picker_private(picker);
  for (size_t i = 0; i < p->options.size(); ++i) {
    if (p->options[i] != kSeparator && p->options[i] == option) {
      p->current_index = static_cast<int>(i);
      update_label(picker);
      return true;
    }
  }
  return false;
}

void vel_generic_picker_set_current_option_index(VelGenericPicker* picker, int index) {
  // An index out of range other than -1 logs a critical warning and changes nothing. A separator's
  // index is accepted and leaves the label empty.
  g_return_if_fail(index == -1 || valid_index(picker_private(picker), index));
  picker_private(picker)->current_index = index;
  update_label(picker);
}

int vel_generic_picker_get_current_option_index(VelGenericPicker* picker) {
  return picker_private(picker)->current_index;
}
