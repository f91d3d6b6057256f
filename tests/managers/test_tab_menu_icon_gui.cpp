// The report type tab's menu icon: its bars (pixel probes) and which button
// releases click it.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>

#include "managers/templates/tab_menu_icon.h"

namespace {

// The icon drawn at 11 x height in an offscreen window: 1 where a pixel has
// the foreground's darkness, per row of column 5.
std::string bar_rows(int height) {
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* icon = templates_manager::tab_menu_icon_new();
  gtk_widget_set_size_request(icon, 11, height);
  gtk_container_add(GTK_CONTAINER(window), icon);
  gtk_widget_show_all(window);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 11, height);
  cairo_t* cr = cairo_create(surface);
  // The theme gives a plain widget no background of its own.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  gtk_widget_draw(icon, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::string rows;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    uint32_t pixel = reinterpret_cast<const uint32_t*>(data + y * stride)[5];
    rows += (pixel & 0xff) < 0x80 ? '1' : '0';
  }
  cairo_surface_destroy(surface);
  gtk_widget_destroy(window);
  return rows;
}

TEST(TabMenuIconGui, DrawsThreeBarsCentredFromTheTop) {
  EXPECT_EQ(bar_rows(9), "100010001");
  // y0 = (15 - 9) / 2 = 3.
  EXPECT_EQ(bar_rows(15), "000100010001000");
  // An odd remainder rounds down: (14 - 9) / 2 = 2.
  EXPECT_EQ(bar_rows(14), "00100010001000");
}

TEST(TabMenuIconGui, PrefersElevenByNineAndClicksOnReleaseOfButtonOne) {
  GtkWidget* icon = g_object_ref_sink(templates_manager::tab_menu_icon_new());
  // Hidden widgets ask for no room.
  gtk_widget_show(icon);
  gint minimum = 0;
  gint natural = 0;
  gtk_widget_get_preferred_width(icon, &minimum, &natural);
  EXPECT_EQ(minimum, 11);
  EXPECT_EQ(natural, 11);
  gtk_widget_get_preferred_height(icon, &minimum, &natural);
  EXPECT_EQ(minimum, 9);
  EXPECT_EQ(natural, 9);
  int clicks = 0;
  g_signal_connect(icon, "clicked", G_CALLBACK(+[](GtkWidget*, int* n) { ++*n; }), &clicks);
  for (guint button : {1u, 2u, 3u, 1u}) {
    GdkEventButton event{};
    event.type = GDK_BUTTON_RELEASE;
    event.button = button;
    gboolean stopped = TRUE;
    g_signal_emit_by_name(icon, "button-release-event", &event, &stopped);
    EXPECT_FALSE(stopped);
  }
  // A press is not a click.
  GdkEventButton press{};
  press.type = GDK_BUTTON_PRESS;
  press.button = 1;
  gboolean stopped = TRUE;
  g_signal_emit_by_name(icon, "button-press-event", &press, &stopped);
  EXPECT_EQ(clicks, 2);
  gtk_widget_destroy(icon);
  g_object_unref(icon);
}

}  // namespace
