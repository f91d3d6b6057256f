// What every program loads at start-up before any window exists: FreeType,
// the three icons of the text sheets and the view label font. None of it
// needs a GtkApplication, so headless drawing tests and test tools load the
// same assets the same way the frame does.
#pragma once

#include <cairo.h>

#include "toolkit/gfx_image.h"

// Each loader returns false with the error text; what it made so far is
// released. Loading again replaces what was loaded.
bool vel_app_assets_init_freetype();
// Needs the built-in resources open.
bool vel_app_assets_load_icons();
// LiberationSans-Bold.ttf from the fonts folder of the install folder; needs
// FreeType.
bool vel_app_assets_load_view_font();
// FreeType, the built-in resources, the icons and the view font, for callers
// without the frame; the resources failure has "Couldn't load resources." in
// front.
bool vel_app_assets_load_for_drawing();
// Destroys the icons and the font face and closes FreeType; accepts what was
// never loaded. FreeType closes only once cairo has let go of the last face
// made from it, which cairo's font caches may delay.
void vel_app_assets_clean_up();

// Valid from loading to clean-up; null before and after.
const VelGfxImage* vel_get_checkbox_icon_image(bool on);
const VelGfxImage* vel_get_text_tab_menu_icon_image();
cairo_font_face_t* vel_get_view_font_face();
