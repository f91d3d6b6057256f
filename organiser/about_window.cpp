/*
 * Shows the about window: an undecorated, fixed-size window with a black one-pixel frame, the logo
 * drawn on the ground colour and the version text below it, closed by any button press. The logo
 * comes from a loader that tests can install, otherwise from the shipped resource; without a logo
 * only the version row is shown. The logo area is sized for half the logo, and draw_logo scales
 * the logo to the area minus the margins.
 */
#include "organiser/about_window.h"

#include <algorithm>
#include <utility>

#include "printing/print_window.h"
#include "toolkit/gui.h"
#include "toolkit/resources.h"
#include "toolkit/version.h"

namespace {

// Packed as 0xRRGGBB; draw_logo splits it into three channels for cairo.
constexpr guint32 kGroundColour = 0x316AC5;
constexpr int kLogoMarginX = 30;
constexpr int kLogoMarginY = 23;

// A function-local static, so the loader exists on first use and keeps what
// about_set_logo_loader_for_testing installs.
AboutLogoLoader& installed_logo_loader() {
  static AboutLogoLoader loader;
  return loader;
}

VelGfxImagePtr load_logo() {
  const AboutLogoLoader& loader = installed_logo_loader();
  if (loader) return loader();
  return vel_resources_load_image("start_window_logo.png", VEL_FILE_TYPE_PNG, false);
}

gboolean draw_logo(GtkWidget* area, cairo_t* cr, gpointer data) {
  const auto* logo = static_cast<const VelGfxImage*>(data);
  cairo_set_source_rgb(cr, ((kGroundColour >> 16) & 0xFF) / 255.0,
                       ((kGroundColour >> 8) & 0xFF) / 255.0, (kGroundColour & 0xFF) / 255.0);
  cairo_paint(cr);
  GtkAllocation allocation;
  gtk_widget_get_allocation(area, &allocation);
  // The ground is painted first, so an empty allocation still shows the colour, and the logo is
  // never scaled to a negative size.
  if (allocation.width <= 0 || allocation.height <= 0) return TRUE;
  // For a 400x200 logo the area is 260x146, so scale = min((260-60)/400, (146-46)/200) = 0.5.
  const double scale = std::min((allocation.width - 2.0 * kLogoMarginX) / logo->width,
                                (allocation.height - 2.0 * kLogoMarginY) / logo->height);
  vel_gfx_image_draw_scaled(*logo, cr, kLogoMarginX, kLogoMarginY, scale, scale);
  return TRUE;
}

gboolean close_on_press(GtkWidget* window, GdkEventButton*, gpointer) {
  gtk_widget_destroy(window);
  return TRUE;
}

}  // namespace

std::string about_version_text(bool legacy_printing_engine_installed) {
  // String literal concatenation, so VEL_VERSION_STRING must expand to a string literal.
  std::string text = "Version: " VEL_VERSION_STRING;
  if (legacy_printing_engine_installed) text += " with legacy printing engine";
  return text;
}

int about_logo_area_width(double logo_width) {
  // Half the width, rounded to nearest, plus the left and right margins.
  return static_cast<int>(logo_width * 0.5 + 0.5) + 2 * kLogoMarginX;
}

int about_logo_area_height(double logo_height) {
  return static_cast<int>(logo_height * 0.5 + 0.5) + 2 * kLogoMarginY;
}

AboutLogoLoader about_set_logo_loader_for_testing(AboutLogoLoader loader) {
  // Returns the loader it replaces, so that a test can put it back.
  return std::exchange(installed_logo_loader(), std::move(loader));
}

void vel_about_gui_run(VelWindowStack* window_stack) {
  VelGfxImagePtr logo = load_logo();

  GtkWidget* window = vel_gui_create_window("Velmoranth");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  // The 1-pixel margin on black is the frame around the blue content.
  vel_gui_set_surrounding_margin(window, 1);
  vel_gui_set_widget_bg(window, 0x000000);
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window, "button-press-event", G_CALLBACK(close_on_press), nullptr);

  GtkWidget* ground = vel_gui_add_event_box(window);
  vel_gui_set_widget_bg(ground, kGroundColour);
  GtkWidget* vbox = vel_gui_add_vbox(ground, false);

  if (logo) {
    GtkWidget* area = vel_gui_pack_drawing_area(vbox);
    gtk_widget_set_size_request(area, about_logo_area_width(logo->width),
                                about_logo_area_height(logo->height));
    g_signal_connect(area, "draw", G_CALLBACK(draw_logo), logo.get());
  }

  GtkWidget* row = vel_gui_pack_hbox(vbox, false, false);
  vel_gui_pack_space(row, kLogoMarginX, 1);
  const std::string version =
      about_version_text(vel_printing_gui_is_legacy_printing_engine_installed());
  GtkWidget* label = vel_gui_pack_label(row, version.c_str(), 0.0f, 0.0f);
  vel_gui_set_widget_fg(label, 0xFFFFFF);
  vel_gui_pack_space(row, kLogoMarginX, 1);
  vel_gui_pack_space(vbox, 1, kLogoMarginY);

  vel_window_stack_run_window(window_stack, window, false, nullptr, nullptr, nullptr);
}
