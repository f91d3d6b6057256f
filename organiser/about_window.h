// The About window: the program's logo on a blue ground with the version line
// below it, borderless with a thin black frame; any click closes it. GUI
// thread only.
#pragma once

#include <functional>
#include <string>

#include "core/seam.h"
#include "toolkit/gfx_image.h"
#include "toolkit/window_stack.h"

// Builds the window, runs it on the stack until it closes and frees the logo.
void vel_about_gui_run(VelWindowStack* window_stack);

// The line under the logo: "Version: 3.2.3", and " with legacy printing
// engine" when that engine is installed.
std::string about_version_text(bool legacy_printing_engine_installed);

// The logo's area: half the logo's size, rounded, with 30 pixels left and
// right and 23 above and below.
int about_logo_area_width(double logo_width);
int about_logo_area_height(double logo_height);

// Where the logo comes from; tests install their own (one returning null
// shows the window without a logo). An empty loader restores the built-in
// resource. Returns the previous one.
using AboutLogoLoader = std::function<VelGfxImagePtr()>;
AboutLogoLoader about_set_logo_loader_for_testing(AboutLogoLoader loader);
using AboutLogoLoaderScope = VelSeamScope<about_set_logo_loader_for_testing>;
