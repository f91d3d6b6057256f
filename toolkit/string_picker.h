// The generic picker over plain UTF-8 strings, shown as they are (no markup,
// no mnemonics). GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "toolkit/generic_picker.h"

#define VEL_TYPE_STRING_PICKER (vel_string_picker_get_type())
G_DECLARE_FINAL_TYPE(VelStringPicker, vel_string_picker, VEL, STRING_PICKER, VelGenericPicker)

GtkWidget* vel_string_picker_new();
// Adds a copy of the text; its index.
int vel_string_picker_add_option(VelStringPicker* picker, const char* text);
// A copy; nullopt for a separator or an index out of range.
std::optional<std::string> vel_string_picker_get_option_at_index(VelStringPicker* picker,
                                                                 int index);
int vel_string_picker_get_current_option_index(VelStringPicker* picker);
void vel_string_picker_set_current_option_index(VelStringPicker* picker, int index);

// The helper layer's members.
GtkWidget* vel_gui_create_string_picker();
GtkWidget* vel_gui_pack_string_picker(GtkWidget* box);
