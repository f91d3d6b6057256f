/*
 * Defines the three widget types the layout editor packs. ImageDisplay owns a copy of the logo
 * image and caches one scaled surface, rendered again only when the fitted size changes and
 * dropped whenever the image is replaced or the widget destroyed. LengthEntry pairs a number entry
 * with a unit picker whose option indices follow length_units, converting through the document's
 * length functions. LogoPlacementPicker is a generic picker whose option index is read as the
 * placement value.
 */
#include "managers/layouts/layout_widgets.h"

#include <cmath>

#include "core/util.h"
#include "managers/layouts/layout_document.h"
#include "toolkit/gui.h"
#include "toolkit/string_picker.h"

// The display keeps the image scaled to its current fit: drawing a large logo
// from the full image on every redraw would stall the editor.
struct _ImageDisplay {
  GtkWidget parent_instance;
  // Owned copy made by image_display_set_image; null shows only the grey background.
  VelGfxImage* image;
  // Cached rendering of size scaled_width by scaled_height; null when nothing is cached.
  cairo_surface_t* scaled;
  int scaled_width;
  int scaled_height;
};

G_DEFINE_TYPE(ImageDisplay, image_display, GTK_TYPE_WIDGET)

namespace {

// The cache is keyed on size alone, so it must be dropped whenever the image changes.
void drop_scaled(ImageDisplay* display) {
  if (display->scaled != nullptr) cairo_surface_destroy(display->scaled);
  display->scaled = nullptr;
  display->scaled_width = 0;
  display->scaled_height = 0;
}

// Reuses the cache only at exactly this size, else renders into a new ARGB surface; the display
// keeps ownership, so callers must not destroy the result.
cairo_surface_t* scaled_image(ImageDisplay* display, int width, int height) {
  if (display->scaled != nullptr && display->scaled_width == width &&
      display->scaled_height == height) {
    return display->scaled;
  }
  drop_scaled(display);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  vel_gfx_image_draw_resized(*display->image, cr, 0, 0, width, height);
  cairo_destroy(cr);
  display->scaled = surface;
  display->scaled_width = width;
  display->scaled_height = height;
  return surface;
}

gboolean image_display_draw(GtkWidget* widget, cairo_t* cr) {
  ImageDisplay* display = LAYOUTS_IMAGE_DISPLAY(widget);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
  cairo_paint(cr);
  if (display->image == nullptr) return FALSE;
  const layouts_manager::ImageFit fit = layouts_manager::image_display_fit(
      width, height, display->image->width, display->image->height);
  const int w = static_cast<int>(std::lround(fit.width));
  const int h = static_cast<int>(std::lround(fit.height));
  if (w <= 0 || h <= 0) return FALSE;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, fit.x, fit.y, w, h);
  cairo_fill(cr);
  cairo_set_source_surface(cr, scaled_image(display, w, h), fit.x, fit.y);
  cairo_paint(cr);
  return FALSE;
}

// A fixed 100 by 100 request; the display grows only with the space its box gives it.
void image_display_preferred_size(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 100;
  *natural = 100;
}

// Frees the cache and the image before chaining up, clearing the pointer so a later call does not
// see the freed image.
void image_display_destroy(GtkWidget* widget) {
  ImageDisplay* display = LAYOUTS_IMAGE_DISPLAY(widget);
  drop_scaled(display);
  vel_gfx_image_destroy(display->image);
  display->image = nullptr;
  GTK_WIDGET_CLASS(image_display_parent_class)->destroy(widget);
}

}  // namespace

static void image_display_class_init(ImageDisplayClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->draw = image_display_draw;
  widget_class->destroy = image_display_destroy;
  widget_class->get_preferred_width = image_display_preferred_size;
  widget_class->get_preferred_height = image_display_preferred_size;
}

static void image_display_init(ImageDisplay* display) {
  // Draws into the parent's window, having none of its own.
  gtk_widget_set_has_window(GTK_WIDGET(display), FALSE);
  display->image = nullptr;
  display->scaled = nullptr;
  display->scaled_width = 0;
  display->scaled_height = 0;
}

struct _LengthEntry {
  GtkBox parent_instance;
  GtkWidget* number;
  GtkWidget* unit;
};

G_DEFINE_TYPE(LengthEntry, length_entry, GTK_TYPE_BOX)

static void length_entry_class_init(LengthEntryClass*) {}

static void length_entry_init(LengthEntry* entry) {
  gtk_orientable_set_orientation(GTK_ORIENTABLE(entry), GTK_ORIENTATION_HORIZONTAL);
  gtk_box_set_spacing(GTK_BOX(entry), vel_gui_get_default_margin());
  entry->number = nullptr;
  entry->unit = nullptr;
}

struct _LogoPlacementPicker {
  VelGenericPicker parent_instance;
};

G_DEFINE_TYPE(LogoPlacementPicker, logo_placement_picker, VEL_TYPE_GENERIC_PICKER)

static void logo_placement_picker_class_init(LogoPlacementPickerClass*) {}
static void logo_placement_picker_init(LogoPlacementPicker*) {}

namespace layouts_manager {

GtkWidget* image_display_new() {
  return GTK_WIDGET(g_object_new(image_display_get_type(), nullptr));
}

// Passing the image already held returns early; otherwise the display would destroy its own image
// and then clone the freed one. A non-null image is cloned, so the caller keeps ownership of its
// own.
void image_display_set_image(ImageDisplay* display, const VelGfxImage* image) {
  if (image == display->image) return;
  drop_scaled(display);
  vel_gfx_image_destroy(display->image);
  display->image = nullptr;
  if (image != nullptr) display->image = vel_gfx_image_clone(*image).release();
  gtk_widget_queue_draw(GTK_WIDGET(display));
}

const VelGfxImage* image_display_get_image(ImageDisplay* display) {
  return display->image;
}

// Options are added in length_units order, so a picker index is an index into that array; the unit
// starts as pt.
GtkWidget* length_entry_new(bool activates_default) {
  auto* entry = LAYOUTS_LENGTH_ENTRY(g_object_new(length_entry_get_type(), nullptr));
  entry->number = vel_gui_pack_entry(GTK_WIDGET(entry), true, "", activates_default);
  entry->unit = vel_gui_pack_string_picker(GTK_WIDGET(entry));
  for (const char* unit : length_units) {
    vel_string_picker_add_option(VEL_STRING_PICKER(entry->unit), unit);
  }
  length_entry_set_unit(entry, default_length_unit);
  return GTK_WIDGET(entry);
}

void length_entry_clear_number(LengthEntry* entry) {
  gtk_entry_set_text(GTK_ENTRY(entry->number), "");
}

void length_entry_set_number(LengthEntry* entry, double value) {
  gtk_entry_set_text(GTK_ENTRY(entry->number), vel_util_format_double_for_locale(value).c_str());
}

// An unknown unit returns false and leaves the picker unchanged.
bool length_entry_set_unit(LengthEntry* entry, const std::string& unit) {
  for (size_t i = 0; i < length_units.size(); ++i) {
    if (unit == length_units[i]) {
      vel_string_picker_set_current_option_index(VEL_STRING_PICKER(entry->unit),
                                                 static_cast<int>(i));
      return true;
    }
  }
  return false;
}

std::string length_entry_get_unit(LengthEntry* entry) {
  const int index = vel_string_picker_get_current_option_index(VEL_STRING_PICKER(entry->unit));
  // An index outside the list, such as the negative one of no selection, reads as pt.
  return index >= 0 && index < static_cast<int>(length_units.size()) ? length_units[index]
                                                                     : default_length_unit;
}

bool length_entry_get_value(LengthEntry* entry, std::optional<std::string>& value) {
  return length_value_from_entry(value, gtk_entry_get_text(GTK_ENTRY(entry->number)),
                                 length_entry_get_unit(entry));
}

bool length_entry_set_value(LengthEntry* entry, const std::string& value) {
  std::string number_text;
  std::string unit;
  // The conversion runs first, so an unsupported unit leaves both the number and the unit
  // untouched.
  if (!length_value_to_entry(number_text, unit, value)) return false;
  length_entry_set_unit(entry, unit);
  gtk_entry_set_text(GTK_ENTRY(entry->number), number_text.c_str());
  return true;
}

GtkWidget* length_entry_get_number_entry(LengthEntry* entry) {
  return entry->number;
}

GtkWidget* logo_placement_picker_new() {
  auto* picker = VEL_GENERIC_PICKER(g_object_new(logo_placement_picker_get_type(), nullptr));
  vel_generic_picker_set_option_text_callback(
      picker,
      [](int, gpointer option, gpointer) -> std::string {
        // Subtracts the one added to each stored option to get the placement back.
        return vel_layout_logo_placement_get_name(
            static_cast<VelLogoPlacement>(GPOINTER_TO_INT(option) - 1));
      },
      nullptr);
  // Options are pointers; placement 0 would be null, so each is one above it.
  for (int placement = VEL_LOGO_PLACEMENT_ALIGN_LEFT; placement <= VEL_LOGO_PLACEMENT_FLOAT_RIGHT;
       ++placement) {
    vel_generic_picker_add_option(picker, GINT_TO_POINTER(placement + 1));
  }
  vel_generic_picker_set_current_option_index(picker, 0);
  return GTK_WIDGET(picker);
}

void logo_placement_picker_set_current(LogoPlacementPicker* picker, VelLogoPlacement placement) {
  // The placement is used directly as the option index; logo_placement_picker_get_current reverses
  // this.
  vel_generic_picker_set_current_option_index(VEL_GENERIC_PICKER(picker), placement);
}

VelLogoPlacement logo_placement_picker_get_current(LogoPlacementPicker* picker) {
  const int index = vel_generic_picker_get_current_option_index(VEL_GENERIC_PICKER(picker));
  // With no option selected the index is negative and reads as placement 0.
  return static_cast<VelLogoPlacement>(index < 0 ? 0 : index);
}

}  // namespace layouts_manager
