// The About window: its sizes with the shipped logo, another logo and none,
// its version line with and without the office suite, and a click closing it.
#include <cairo.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "organiser/about_window.h"
#include "printing/legacy_printout_output.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/resources.h"

namespace {

// First drawing area among the window's descendants, or null; a null means the window shows no
// logo.
GtkWidget* find_drawing_area(GtkWidget* window) {
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (GTK_IS_DRAWING_AREA(w)) return w;
  }
  return nullptr;
}

// First label among the descendants, which the tests read as the version line.
GtkWidget* find_label(GtkWidget* window) {
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (GTK_IS_LABEL(w)) return w;
  }
  return nullptr;
}

// A solid logo of the size in 0xFFCC00 (red 1, green 0.8 × 255 = 204, blue 0), so its pixels
// cannot be mistaken for the blue ground 0x316AC5.
VelGfxImagePtr test_logo(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 0.8, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return vel_gfx_image_new_for_image_surface(surface, cairo_pattern_create_for_surface(surface));
}

// A shown "Main" toplevel pushed on the window stack, for the About window to open over; resources
// are opened first.
class AboutWindow : public testing::Test {
 protected:
  AboutWindow() {
    EXPECT_TRUE(vel_resources_open()) << vel_error_get();
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_), "Main");
    gtk_window_set_default_size(GTK_WINDOW(main_), 800, 500);
    vel_window_stack_push_window(stack_.get(), main_);
    gtk_widget_show_all(main_);
  }
  ~AboutWindow() override {
    // The stack goes first, while the main window it holds is still alive.
    stack_.reset();
    gtk_widget_destroy(main_);
  }

  // Runs the window; `check` sees it, then a click on `target` closes it.
  void run(const std::function<void(GtkWidget* window)>& check,
           const std::function<GtkWidget*(GtkWidget* window)>& target) {
    VelGuiTestDriver driver(stack_.get());
    bool closed_by_click = false;
    // Answers the window titled "Velmoranth": the check runs, a destroy handler records that the
    // window went, then the click on the target is sent.
    driver.answer(VelGuiTestAnswer::window("Velmoranth").inspecting([&](GtkWidget* window) {
      check(window);
      g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         *static_cast<bool*>(data) = true;
                       }),
                       &closed_by_click);
      vel_test_x11_click_widget(target(window));
    }));
    VelGuiTestWatchdog watchdog(stack_.get(), main_);
    vel_about_gui_run(stack_.get());
    // done() shows the answer was used; closed_by_click that the click, not something else, ended
    // the window.
    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(closed_by_click);
  }

  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
  vel_test::TempFolder folder_;
};

// The relative luminance of a 0xRRGGBB colour, as contrast ratios use it.
double relative_luminance(guint32 rgb) {
  // Linearises one sRGB channel; for 0x31 = 49, c = 0.192 is above 0.03928, so ((0.192 + 0.055) /
  // 1.055)^2.4 ≈ 0.031.
  const auto channel = [](guint32 value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  // For the ground 0x316AC5 the channels 49, 106 and 197 give about 0.031, 0.144 and 0.558, so L ≈
  // 0.2126 × 0.031 + 0.7152 × 0.144 + 0.0722 × 0.558 ≈ 0.15.
  return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) +
         0.0722 * channel(rgb & 0xFF);
}

TEST_F(AboutWindow, ShippedLogoAtHalfSizeOnTheBlueGround) {
  // A path with no program behind it, so the version line gets no suffix.
  VelOfficeSuitePathScope office(folder_.file("no office suite"));
  run(
      [](GtkWidget* window) {
        EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window)));
        GtkWidget* area = find_drawing_area(window);
        ASSERT_NE(area, nullptr);
        int width = 0, height = 0;
        gtk_widget_get_size_request(area, &width, &height);
        // Less the margins of 60 and 46 these leave 387 by 62 for the logo, the box the loop below
        // samples from 31, 24.
        EXPECT_EQ(width, 447);
        EXPECT_EQ(height, 108);
        EXPECT_EQ(gtk_widget_get_allocated_width(area), 447);
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(find_label(window))), std::string("Version: 3.2.3"));
        auto pixbuf = vel_gui_test_screenshot(window);
        ASSERT_TRUE(pixbuf);
        // The black frame, the blue ground around the logo, and the logo.
        EXPECT_EQ(vel_gui_test_pixel(pixbuf.get(), 0, 0), 0x000000u);
        EXPECT_EQ(vel_gui_test_pixel(pixbuf.get(), gdk_pixbuf_get_width(pixbuf.get()) - 1,
                                     gdk_pixbuf_get_height(pixbuf.get()) - 1),
                  0x000000u);
        // Inside the frame but before the logo's 30, 23 offset, so ground.
        EXPECT_EQ(vel_gui_test_pixel(pixbuf.get(), 10, 10), 0x316AC5u);
        EXPECT_EQ(vel_gui_test_pixel(pixbuf.get(), gdk_pixbuf_get_width(pixbuf.get()) - 5,
                                     gdk_pixbuf_get_height(pixbuf.get()) - 5),
                  0x316AC5u);
        int logo_pixels = 0;
        double lightest = 0;
        // Every third pixel gives 129 × 21 = 2709 samples, of which more than 50 must differ from
        // the ground.
        for (int x = 31; x < 31 + 387; x += 3) {
          for (int y = 24; y < 24 + 62; y += 3) {
            const guint32 pixel = vel_gui_test_pixel(pixbuf.get(), x, y);
            logo_pixels += pixel != 0x316AC5u;
            lightest = std::max(lightest, relative_luminance(pixel));
          }
        }
        // With the ground at about 0.15, the ratio (lightest + 0.05) / 0.20 ≥ 4.5 needs a logo
        // pixel of luminance 0.85 or more.
        EXPECT_GT(logo_pixels, 50);
        // The logo stands out from the ground as text must (4.5:1).
        EXPECT_GE((lightest + 0.05) / (relative_luminance(0x316AC5u) + 0.05), 4.5);
      },
      find_drawing_area);
}

TEST_F(AboutWindow, AnotherLogoSetsTheSizeAndTheOfficeSuiteTheLine) {
  AboutLogoLoaderScope logo([] { return test_logo(101, 40); });
  // A runnable program as the suite's path gives the line its suffix.
  VelOfficeSuitePathScope office("/bin/true");
  run(
      [](GtkWidget* window) {
        GtkWidget* area = find_drawing_area(window);
        ASSERT_NE(area, nullptr);
        int width = 0, height = 0;
        gtk_widget_get_size_request(area, &width, &height);
        // trunc(101 x 0.5 + 0.5) + 60 by trunc(40 x 0.5 + 0.5) + 46.
        EXPECT_EQ(width, 111);
        EXPECT_EQ(height, 66);
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(find_label(window))),
                  std::string("Version: 3.2.3 with legacy printing engine"));
        // The area is as wide as the line needs: the logo scales uniformly
        // into it, starting 30 and 23 pixels in.
        auto pixbuf = vel_gui_test_screenshot(window);
        ASSERT_TRUE(pixbuf);
        GtkAllocation a;
        gtk_widget_get_allocation(area, &a);
        // The allocation can be wider than requested, so the scale comes from it less the 60 and
        // 46 margins; the smaller ratio keeps the logo uniform.
        const double scale = std::min((a.width - 60.0) / 101, (a.height - 46.0) / 40);
        // One pixel past the logo's start at 30, 23 is yellow, two before it is still ground.
        EXPECT_EQ(vel_gui_test_pixel(pixbuf.get(), a.x + 31, a.y + 24), 0xFFCC00u);
        EXPECT_EQ(vel_gui_test_pixel(pixbuf.get(), a.x + 28, a.y + 24), 0x316AC5u);
        // Two pixels in from the scaled logo's far corner is still yellow, so the logo fills the
        // scaled size.
        EXPECT_EQ(vel_gui_test_pixel(pixbuf.get(), a.x + 30 + int(101 * scale) - 2,
                                     a.y + 23 + int(40 * scale) - 2),
                  0xFFCC00u);
      },
      find_label);
}

TEST_F(AboutWindow, WithoutALogoOnlyTheVersionLineShows) {
  // A loader giving an empty image stands for no logo at all.
  AboutLogoLoaderScope logo([] { return VelGfxImagePtr(); });
  VelOfficeSuitePathScope office(folder_.file("no office suite"));
  run(
      [](GtkWidget* window) {
        // No drawing area at all; the label is the only thing to click.
        EXPECT_EQ(find_drawing_area(window), nullptr);
        EXPECT_EQ(vel_gui_test_label_texts(window), std::vector<std::string>{"Version: 3.2.3"});
        vel_gui_test_screenshot(window);
      },
      find_label);
}

}  // namespace
