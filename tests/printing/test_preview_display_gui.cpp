// The preview display on the screen: real preview pages of a printout at a
// fixed height, probed on the screenshot; scrolling; the scrollable
// properties; and the images it keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/paper.h"
#include "printing/preview_display.h"
#include "printing/printout_painter.h"
#include "printing/printout_transformer.h"
#include "tests/printing/printout_fixtures.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/gui.h"
#include "toolkit/resources.h"

// Last: the X headers define names that the test framework uses.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

// The rich object's report painted on A4 portrait, one pixel per point.
std::unique_ptr<VelPrintoutPreviewImageList> a4_preview() {
  printout_fixtures::RichObject object = printout_fixtures::make_rich_object();
  std::unique_ptr<VelSettings> settings = printout_fixtures::make_settings({"en"});
  VelPrintoutTransformerParams params = printout_fixtures::make_params(object, settings.get());
  VelPrintoutPainterParams painter;
  painter.paper_index = vel_printout_paper_get_for_name("A4");
  painter.orientation = 0;
  painter.result = vel_printout_transformer_run(params);
  EXPECT_NE(painter.result, nullptr) << vel_error_get();
  if (painter.result == nullptr) return nullptr;
  std::unique_ptr<VelPrintoutPreviewImageList> images =
      vel_printout_painter_create_preview_images(painter);
  EXPECT_NE(images, nullptr) << vel_error_get();
  return images;
}

// A plain page of a colour, as large as the painter makes A4.
std::unique_ptr<VelPrintoutPreviewImageList> plain_pages(int count, double r, double g, double b) {
  auto list = vel_printout_preview_image_list_new();
  for (int i = 0; i < count; ++i) {
    VelCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 595, 842));
    VelCairoPtr cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), r, g, b);
    cairo_paint(cr.get());
    vel_printout_preview_image_list_add_image(*list,
                                              vel_printout_preview_image_new(std::move(surface)));
  }
  return list;
}

bool is_grey(guint32 pixel) {
  const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  return std::abs(r - 128) <= 1 && std::abs(g - 128) <= 1 && std::abs(b - 128) <= 1;
}

bool is_white(guint32 pixel) {
  return pixel == 0xFFFFFF;
}

class PreviewDisplayGui : public testing::Test {
 protected:
  // A window whose only child is the display, 1000 x 620.
  void SetUp() override {
    vel_resources_open();  // the built-in stylesheet's logo
    display_widget_ = vel_printing_gui_add_preview_display(window_.get());
    display_ = VEL_PRINTING_GUI_PREVIEW_DISPLAY(display_widget_);
    gtk_widget_set_size_request(display_widget_, 1000, 620);
    gtk_window_set_resizable(GTK_WINDOW(window_.get()), FALSE);
  }

  void scroll_to(double value) {
    GtkAdjustment* h = nullptr;
    g_object_get(display_widget_, "hadjustment", &h, nullptr);
    gtk_adjustment_set_value(h, value);
    g_object_unref(h);
  }

  VelTestWindow window_{"Preview"};
  GtkWidget* display_widget_ = nullptr;
  VelPrintingGuiPreviewDisplay* display_ = nullptr;
};

// A4 pages at 620 pixels: 600 high, tops at 10, 10 pixels apart, on grey.
TEST_F(PreviewDisplayGui, A4PagesAreSixHundredPixelsHighAndTenApart) {
  std::unique_ptr<VelPrintoutPreviewImageList> images = a4_preview();
  ASSERT_NE(images, nullptr);
  ASSERT_GE(images->images.count(), 3);
  vel_printing_gui_preview_display_set_images(display_, images.get());
  VelGObjectPtr<GdkPixbuf> shot = vel_gui_test_screenshot(display_widget_);
  ASSERT_TRUE(shot);
  ASSERT_EQ(gtk_widget_get_allocated_height(display_widget_), 620);
  // The screenshot is of the window, whose border surrounds the display.
  GtkAllocation at;
  gtk_widget_get_allocation(display_widget_, &at);
  auto pixel = [&](int x, int y) { return vel_gui_test_pixel(shot.get(), at.x + x, at.y + y); };

  // Page width 595 * 600 / 842 = 423.99: page 1 spans 10 to 434, page 2
  // 444 to 868. The margins of a printout are white paper.
  const int second = 444;
  for (int x : {5, 438, 439, 440}) EXPECT_TRUE(is_grey(pixel(x, 300))) << x;
  for (int y : {5, 9, 610, 615, 619}) EXPECT_TRUE(is_grey(pixel(20, y))) << y;
  for (int x : {11, 432, second + 1, second + 422}) EXPECT_TRUE(is_white(pixel(x, 12))) << x;
  for (int y : {10, 11, 608, 609}) EXPECT_TRUE(is_white(pixel(15, y))) << y;
  for (int y : {10, 609}) EXPECT_TRUE(is_white(pixel(second + 5, y))) << y;
  EXPECT_TRUE(is_grey(pixel(second + 5, 610)));
  EXPECT_TRUE(is_grey(pixel(second + 430, 300)));

  // Scrolled by one page and its gap, the second page is where the first was.
  scroll_to(434);
  shot = vel_gui_test_screenshot(display_widget_, "-scrolled");
  ASSERT_TRUE(shot);
  for (int x : {5, 438}) EXPECT_TRUE(is_grey(pixel(x, 300))) << x;
  EXPECT_TRUE(is_white(pixel(11, 12)));
}

// The horizontal adjustment follows the content and the allocation; the
// vertical one never scrolls; a property set to null gets a fresh adjustment.
TEST_F(PreviewDisplayGui, AdjustmentsFollowTheImagesAndTheAllocation) {
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  g_object_ref(display_widget_);
  gtk_container_remove(GTK_CONTAINER(window_.get()), display_widget_);
  gtk_container_add(GTK_CONTAINER(scrolled), display_widget_);
  g_object_unref(display_widget_);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_ALWAYS,
                                 GTK_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window_.get()), scrolled);
  gtk_widget_show_all(window_.get());

  std::unique_ptr<VelPrintoutPreviewImageList> pages = plain_pages(5, 1, 1, 1);
  vel_printing_gui_preview_display_set_images(display_, pages.get());
  vel_gui_test_screenshot(display_widget_);
  GtkAdjustment* h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(display_widget_));
  GtkAdjustment* v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(display_widget_));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h, gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled)));
  const int width = gtk_widget_get_allocated_width(display_widget_);
  const int height = gtk_widget_get_allocated_height(display_widget_);
  const double page = 595.0 * (height - 20) / 842.0;
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_upper(h), 10 + 5 * (page + 10));
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_page_size(h), width);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_upper(v), height);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(v), 0);

  // At the end, then fewer images: the value comes back to the new end.
  gtk_adjustment_set_value(h, gtk_adjustment_get_upper(h) - width);
  std::unique_ptr<VelPrintoutPreviewImageList> three = plain_pages(3, 1, 1, 1);
  vel_printing_gui_preview_display_set_images(display_, three.get());
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_upper(h), 10 + 3 * (page + 10));
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(h), std::max(0.0, 10 + 3 * (page + 10) - width));

  // The handler goes with the counter: the display notifies again when the
  // fixture destroys it.
  int notified = 0;
  const gulong handler = g_signal_connect_swapped(display_widget_, "notify::hadjustment",
                                                  G_CALLBACK(+[](int* n) { ++*n; }), &notified);
  g_object_set(display_widget_, "hadjustment", nullptr, nullptr);
  g_signal_handler_disconnect(display_widget_, handler);
  EXPECT_EQ(notified, 1);
  GtkAdjustment* fresh = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(display_widget_));
  EXPECT_NE(fresh, nullptr);
  EXPECT_NE(fresh, h);
  g_object_set(display_widget_, "hscroll-policy", GTK_SCROLL_NATURAL, nullptr);
  EXPECT_EQ(gtk_scrollable_get_hscroll_policy(GTK_SCROLLABLE(display_widget_)), GTK_SCROLL_NATURAL);
}

// The sideways wheel over the display scrolls its scrolled window.
TEST_F(PreviewDisplayGui, WheelScrollsSideways) {
  GtkWidget* scrolled = vel_gui_create_scrolled_window(600, 300, GTK_POLICY_ALWAYS,
                                                       GTK_POLICY_NEVER, GTK_SHADOW_NONE);
  g_object_ref(display_widget_);
  gtk_container_remove(GTK_CONTAINER(window_.get()), display_widget_);
  gtk_widget_set_size_request(display_widget_, -1, -1);
  gtk_container_add(GTK_CONTAINER(scrolled), display_widget_);
  g_object_unref(display_widget_);
  gtk_container_add(GTK_CONTAINER(window_.get()), scrolled);
  std::unique_ptr<VelPrintoutPreviewImageList> pages = plain_pages(10, 1, 1, 1);
  vel_printing_gui_preview_display_set_images(display_, pages.get());
  vel_gui_test_screenshot(display_widget_);
  ASSERT_NE(gtk_widget_get_window(display_widget_),
            gtk_widget_get_window(gtk_widget_get_parent(display_widget_)));
  GtkAdjustment* h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(display_widget_));
  ASSERT_DOUBLE_EQ(gtk_adjustment_get_value(h), 0);

  int x = 0, y = 0;
  vel_test_widget_to_screen(display_widget_, 100, 100, &x, &y);
  vel_test_x11_move_pointer(x, y);
  Display* xdisplay = gdk_x11_display_get_xdisplay(gtk_widget_get_display(display_widget_));
  // The sideways wheel, one notch to the right.
  XTestFakeButtonEvent(xdisplay, 7, True, CurrentTime);
  XTestFakeButtonEvent(xdisplay, 7, False, CurrentTime);
  XSync(xdisplay, False);
  vel_gui_test_iterate_until([&] { return gtk_adjustment_get_value(h) > 0; }, 2000);
  EXPECT_GT(gtk_adjustment_get_value(h), 0);
}

// The display keeps its own references to the pages and gives them back.
TEST_F(PreviewDisplayGui, KeepsACloneAndFreesItWhenDestroyed) {
  std::unique_ptr<VelPrintoutPreviewImageList> pages = plain_pages(2, 1, 0, 0);
  cairo_surface_t* surface = pages->images.first()->surface.get();
  cairo_surface_reference(surface);
  const unsigned before = cairo_surface_get_reference_count(surface);
  EXPECT_FALSE(vel_printing_gui_preview_display_has_images(display_));
  vel_printing_gui_preview_display_set_images(display_, pages.get());
  EXPECT_TRUE(vel_printing_gui_preview_display_has_images(display_));
  EXPECT_EQ(cairo_surface_get_reference_count(surface), before + 1);
  pages.reset();  // the caller's list goes; the display still paints the pages
  VelGObjectPtr<GdkPixbuf> shot = vel_gui_test_screenshot(display_widget_);
  ASSERT_TRUE(shot);
  GtkAllocation at;
  gtk_widget_get_allocation(display_widget_, &at);
  EXPECT_EQ(vel_gui_test_pixel(shot.get(), at.x + 100, at.y + 300), 0xFF0000u);

  vel_printing_gui_preview_display_set_images(display_, nullptr);
  EXPECT_FALSE(vel_printing_gui_preview_display_has_images(display_));
  EXPECT_EQ(cairo_surface_get_reference_count(surface), before - 1);
  std::unique_ptr<VelPrintoutPreviewImageList> again = plain_pages(1, 0, 0, 1);
  vel_printout_preview_image_list_add_image(
      *again, vel_printout_preview_image_new(VelCairoSurfacePtr(cairo_surface_reference(surface))));
  vel_printing_gui_preview_display_set_images(display_, again.get());
  again.reset();
  EXPECT_EQ(cairo_surface_get_reference_count(surface), before);
  gtk_widget_destroy(display_widget_);
  EXPECT_EQ(cairo_surface_get_reference_count(surface), before - 1);
  cairo_surface_destroy(surface);
}

}  // namespace
