// The layout editor's own widgets: the logo display, the length entry (a
// number and its unit) and the logo placement picker. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "core/layout.h"
#include "toolkit/generic_picker.h"
#include "toolkit/gfx_image.h"

G_DECLARE_FINAL_TYPE(ImageDisplay, image_display, LAYOUTS, IMAGE_DISPLAY, GtkWidget)
G_DECLARE_FINAL_TYPE(LengthEntry, length_entry, LAYOUTS, LENGTH_ENTRY, GtkBox)
G_DECLARE_FINAL_TYPE(LogoPlacementPicker, logo_placement_picker, LAYOUTS, LOGO_PLACEMENT_PICKER,
                     VelGenericPicker)

namespace layouts_manager {

GtkWidget* image_display_new();
// Shows a clone of the image (null: none) and redraws; the image it shows
// already changes nothing.
void image_display_set_image(ImageDisplay* display, const VelGfxImage* image);
// What the display shows, or null.
const VelGfxImage* image_display_get_image(ImageDisplay* display);

GtkWidget* length_entry_new(bool activates_default);
void length_entry_clear_number(LengthEntry* entry);
void length_entry_set_number(LengthEntry* entry, double value);
// False for a unit other than the four.
bool length_entry_set_unit(LengthEntry* entry, const std::string& unit);
// See length_value_from_entry.
bool length_entry_get_value(LengthEntry* entry, std::optional<std::string>& value);
// See length_value_to_entry.
bool length_entry_set_value(LengthEntry* entry, const std::string& value);
GtkWidget* length_entry_get_number_entry(LengthEntry* entry);
std::string length_entry_get_unit(LengthEntry* entry);

GtkWidget* logo_placement_picker_new();
void logo_placement_picker_set_current(LogoPlacementPicker* picker, VelLogoPlacement placement);
VelLogoPlacement logo_placement_picker_get_current(LogoPlacementPicker* picker);

}  // namespace layouts_manager
