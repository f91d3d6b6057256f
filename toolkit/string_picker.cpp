/*
 * Specializes the generic picker for string options. Each option is a g_strdup copy owned by the
 * generic picker, which frees it through the destroy callback and shows it through the text
 * callback exactly as stored. The helper layer creates the picker already shown and packs it into
 * a box without expanding or filling.
 */
#include "toolkit/string_picker.h"

struct _VelStringPicker {
  VelGenericPicker parent_instance;
};

G_DEFINE_TYPE(VelStringPicker, vel_string_picker, VEL_TYPE_GENERIC_PICKER)

namespace {

void free_option(gpointer option) {
  g_free(option);
}

std::string option_text(int, gpointer option, gpointer) {
  return static_cast<const char*>(option);
}

VelGenericPicker* generic(VelStringPicker* picker) {
  return VEL_GENERIC_PICKER(picker);
}

}  // namespace

static void vel_string_picker_init(VelStringPicker* picker) {
  // Set in init, before any option can be added, so each copy made in add_option is released by
  // the generic picker.
  vel_generic_picker_set_option_destroy_callback(generic(picker), free_option);
  vel_generic_picker_set_option_text_callback(generic(picker), option_text, nullptr);
}

static void vel_string_picker_class_init(VelStringPickerClass*) {}

GtkWidget* vel_string_picker_new() {
  return GTK_WIDGET(g_object_new(VEL_TYPE_STRING_PICKER, nullptr));
}

int vel_string_picker_add_option(VelStringPicker* picker, const char* text) {
  // A null text is stored as an empty string, so option_text and the getter never see null.
  return vel_generic_picker_add_option(generic(picker), g_strdup(text != nullptr ? text : ""));
}

std::optional<std::string> vel_string_picker_get_option_at_index(VelStringPicker* picker,
                                                                 int index) {
  gpointer option = vel_generic_picker_get_option_at_index(generic(picker), index);
  // A null option from the generic picker becomes nullopt; otherwise the stored string is copied
  // out, so the caller owns nothing of the picker's.
  if (option == nullptr) return std::nullopt;
  return std::string(static_cast<const char*>(option));
}

int vel_string_picker_get_current_option_index(VelStringPicker* picker) {
  return vel_generic_picker_get_current_option_index(generic(picker));
}

void vel_string_picker_set_current_option_index(VelStringPicker* picker, int index) {
  vel_generic_picker_set_current_option_index(generic(picker), index);
}

GtkWidget* vel_gui_create_string_picker() {
  GtkWidget* picker = vel_string_picker_new();
  gtk_widget_show(picker);
  return picker;
}

GtkWidget* vel_gui_pack_string_picker(GtkWidget* box) {
  GtkWidget* picker = vel_gui_create_string_picker();
  gtk_box_pack_start(GTK_BOX(box), picker, FALSE, FALSE, 0);
  return picker;
}
