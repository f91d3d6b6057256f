// A button that shows the current choice among opaque options and pops up a
// menu of all of them. Subclasses only say how an option is named and freed.
// Option texts are plain text, never markup or mnemonics. GUI thread only.
//
// Signal "picked" (int index): the user chose an option from the menu, the
// current one included. The setters never emit it.
#pragma once

#include <gtk/gtk.h>

#include <string>

#define VEL_TYPE_GENERIC_PICKER (vel_generic_picker_get_type())
G_DECLARE_DERIVABLE_TYPE(VelGenericPicker, vel_generic_picker, VEL, GENERIC_PICKER, GtkBin)

struct _VelGenericPickerClass {
  GtkBinClass parent_class;
};

// Called with each option that is not a separator or null when the picker is
// destroyed.
using VelGenericPickerOptionDestroyCallback = void (*)(gpointer option);
// The option's label and menu text (UTF-8).
using VelGenericPickerOptionTextCallback = std::string (*)(int index, gpointer option,
                                                           gpointer user_data);

// An empty picker: insensitive, current index -1.
GtkWidget* vel_generic_picker_new();
// Shown while there are no options; ignored once there is one.
void vel_generic_picker_set_no_options_text(VelGenericPicker* picker, const char* text);
void vel_generic_picker_set_option_destroy_callback(VelGenericPicker* picker,
                                                    VelGenericPickerOptionDestroyCallback callback);
void vel_generic_picker_set_option_text_callback(VelGenericPicker* picker,
                                                 VelGenericPickerOptionTextCallback callback,
                                                 gpointer user_data);
// Appends the pointer (the picker owns it from now on); the new index.
int vel_generic_picker_add_option(VelGenericPicker* picker, gpointer option);
// A separator takes an index of its own.
int vel_generic_picker_add_separator(VelGenericPicker* picker);
// Null for a separator or an index out of range.
gpointer vel_generic_picker_get_option_at_index(VelGenericPicker* picker, int index);
// Makes the first option equal to the pointer current; false with nothing
// changed when it is not among the options.
bool vel_generic_picker_set_current_option(VelGenericPicker* picker, gpointer option);
// -1 or a valid index; the label shows the option's text, or nothing for -1
// and separators.
void vel_generic_picker_set_current_option_index(VelGenericPicker* picker, int index);
int vel_generic_picker_get_current_option_index(VelGenericPicker* picker);
