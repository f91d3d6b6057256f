/*
 * Tests the icon buttons that the vel_gui pack helpers build, using real GTK windows. They check
 * the size requested for the image placeholder when a button is packed, and how that request is
 * widened after the first allocation. They check that icon-only buttons are squared to the row
 * height once only, that the 16-pixel picture sits inside its placeholder, and that the picture is
 * blended toward the background while the button is insensitive or the window is in backdrop. Each
 * test packs buttons into a row and takes a screenshot, which allocates and draws them, before it
 * reads allocations or pixels.
 */
#include "toolkit/icon_button.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/error.h"
#include "core/file_types.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/gui.h"
#include "toolkit/resources.h"

namespace {

class IconButton : public testing::Test {
 protected:
  void SetUp() override {
    // The resources must be open before any button can load its picture, so a failure stops the
    // test and prints the toolkit's error text.
    ASSERT_TRUE(vel_resources_open()) << vel_error_get();
    // A button under the pointer is drawn lit.
    vel_test_x11_move_pointer(1500, 1100);
  }
};

// The placeholder is whatever widget the button holds as its GtkButton image; a text-only button
// has none and gives null.
GtkWidget* placeholder_of(GtkWidget* button) {
  return gtk_button_get_image(GTK_BUTTON(button));
}

TEST_F(IconButton, PlaceholderSizesAndTheOneShotWideningAndSquaring) {
  VelTestWindow window;
  GtkWidget* row = vel_gui_add_hbox(window.get(), true);
  // A tall neighbour stretches every button in the row; a label of two lines
  // makes its placeholder taller than asked.
  vel_gui_pack_space(row, 4, 70);
  // width and height are the placeholder's size request straight after packing; taller marks the
  // one case whose placeholder is allocated higher than requested, because its two-line label
  // makes the button taller.
  const struct {
    const char* name;
    const char* label;
    const char* image;
    int width, height;  // requested before the first allocation
    bool taller;        // allocated taller than requested
  } cases[] = {
      {"16 high, no label", nullptr, "positive.png", 24, 24, false},
      {"16 high, label", "Add", "positive.png", 20, 24, false},
      {"16 high, label of two lines", "Add\nmark", "positive.png", 20, 24, true},
      {"24 high, no label", nullptr, "zoom_in.png", 24, 24, false},
      {"18 high, no label", nullptr, "menu.png", 18, 18, false},
  };
  std::vector<GtkWidget*> buttons;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GtkWidget* button = vel_gui_pack_icon_button(row, c.label, c.image, false);
    buttons.push_back(button);
    int w = 0;
    int h = 0;
    // Nothing has been allocated yet, so this reads the request the pack helper set on its own.
    gtk_widget_get_size_request(placeholder_of(button), &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
  GtkWidget* plain = vel_gui_pack_icon_button(row, "Text only", nullptr, false);
  EXPECT_EQ(placeholder_of(plain), nullptr);
  // The screenshot is the first allocation; every check in the loop below depends on it.
  ASSERT_TRUE(vel_gui_test_screenshot(row));

  for (size_t i = 0; i < buttons.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    GtkWidget* button = buttons[i];
    GtkWidget* placeholder = placeholder_of(button);
    // excess is how many pixels higher the placeholder was allocated than its original request.
    int excess = gtk_widget_get_allocated_height(placeholder) - c.height;
    EXPECT_EQ(excess > 0, c.taller);
    int w = 0;
    int h = 0;
    gtk_widget_get_size_request(placeholder, &w, &h);
    if (c.taller) {
      // After a taller allocation the request grows by the full excess in height, but in width by
      // only half of it when there is a label. For example, a 20x24 labelled request allocated 30
      // high has an excess of 6 and becomes 23x30; without a label it would become 30x30.
      EXPECT_EQ(w, c.width + (c.label != nullptr ? excess / 2 : excess));
      EXPECT_EQ(h, c.height + excess);
    } else {
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
    }
    // Icon-only buttons are squared to the row's height.
    if (c.label == nullptr) {
      // The 70-pixel spacer stretches the row, so an icon-only button ends up as wide as it is
      // high.
      EXPECT_EQ(gtk_widget_get_allocated_width(button), gtk_widget_get_allocated_height(button));
    }
  }
  // Once only: a taller row later squares nothing again.
  int width_before = gtk_widget_get_allocated_width(buttons[0]);
  vel_gui_pack_space(row, 4, 110);
  vel_gui_test_screenshot(row, "-taller");
  EXPECT_EQ(gtk_widget_get_allocated_width(buttons[0]), width_before);
  // Width unchanged while the height now exceeds it shows the squaring ran on the first allocation
  // only.
  EXPECT_GT(gtk_widget_get_allocated_height(buttons[0]), width_before);
}

TEST_F(IconButton, AtItsOwnHeightThePictureSitsInItsPlaceholder) {
  VelTestWindow window;
  GtkWidget* row = vel_gui_add_hbox(window.get(), true);
  GtkWidget* alone =
      vel_gui_pack_icon_button_in_alignment(row, false, nullptr, "positive.png", true, 0, 0, 0, 0);
  GtkWidget* labelled = vel_gui_pack_icon_button(row, "Add mark", "positive.png", false);
  auto pixbuf = vel_gui_test_screenshot(row);
  ASSERT_TRUE(pixbuf);
  EXPECT_EQ(gtk_widget_get_allocated_width(alone), gtk_widget_get_allocated_height(alone));
  // The alignment-packed button is expected to be the window's default widget after packing.
  EXPECT_TRUE(gtk_widget_has_default(alone));
  for (GtkWidget* button : {alone, labelled}) {
    GtkWidget* placeholder = placeholder_of(button);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(placeholder, button, 0, 0, &x, &y);
    // d is where a 16-pixel picture starts if centred in the button's height, e.g. 28 high gives d
    // = 6. The placeholder must cover d to d + 16 on both axes, here 6 to 22.
    int d = (gtk_widget_get_allocated_height(button) - 16) / 2;
    EXPECT_LE(x, d);
    EXPECT_LE(d + 16, x + gtk_widget_get_allocated_width(placeholder));
    EXPECT_LE(y, d);
    EXPECT_LE(d + 16, y + gtk_widget_get_allocated_height(placeholder));
  }
  // Both show the same picture, the same way.
  int d = (gtk_widget_get_allocated_height(labelled) - 16) / 2;
  int ax = 0;
  int ay = 0;
  int lx = 0;
  int ly = 0;
  // Pixels are looked up in the screenshot by window coordinates, so both squares are translated
  // into the window.
  gtk_widget_translate_coordinates(alone, window.get(), d, d, &ax, &ay);
  gtk_widget_translate_coordinates(labelled, window.get(), d, d, &lx, &ly);
  int differing = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      if (vel_gui_test_pixel(pixbuf.get(), ax + x, ay + y) !=
          vel_gui_test_pixel(pixbuf.get(), lx + x, ly + y))
        ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

// Channel-wise |a - b| at most the tolerance.
bool near_colour(guint32 a, guint32 b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
  }
  return true;
}

// Each channel is interpolated linearly from background to picture and rounded by adding 0.5; the
// top byte of the result stays zero. E.g. picture channel 255, background 0, alpha 0.25 gives
// 63.75 + 0.5, stored as 64.
guint32 blend(guint32 picture, guint32 background, double alpha) {
  guint32 out = 0;
  for (int shift : {16, 8, 0}) {
    double p = (picture >> shift) & 0xff;
    double b = (background >> shift) & 0xff;
    out |= guint32(b + (p - b) * alpha + 0.5) << shift;
  }
  return out;
}

TEST_F(IconButton, ThePictureDimsWhileInsensitiveOrInTheBackdrop) {
  VelTestWindow window;
  GtkWidget* row = vel_gui_add_hbox(window.get(), true);
  GtkWidget* button = vel_gui_pack_icon_button(row, nullptr, "positive.png", false);
  VelGfxImagePtr picture = vel_resources_load_image("positive.png", VEL_FILE_TYPE_PNG, false);
  ASSERT_TRUE(picture);
  // Returns a screenshot of the button and, through the pointers, the window position where the
  // 16-pixel picture starts, d pixels into the button on both axes.
  auto shot = [&](const char* suffix, int* origin_x, int* origin_y) {
    auto pixbuf = vel_gui_test_screenshot(button, suffix);
    int d = (gtk_widget_get_allocated_height(button) - 16) / 2;
    gtk_widget_translate_coordinates(button, window.get(), d, d, origin_x, origin_y);
    return pixbuf;
  };
  // The reference shot must show the picture at full strength, so any backdrop flag on the window
  // is cleared first.
  gtk_widget_unset_state_flags(window.get(), GTK_STATE_FLAG_BACKDROP);
  int x = 0;
  int y = 0;
  auto enabled = shot("-enabled", &x, &y);
  ASSERT_TRUE(enabled);

  // The opaque picture pixel that stands out most from the button.
  cairo_surface_t* surface = picture->surface.get();
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  // The button's own colour is sampled 3 pixels left of the picture, half way down its 16 rows.
  guint32 enabled_background = vel_gui_test_pixel(enabled.get(), x - 3, y + 8);
  int best_x = -1;
  int best_y = -1;
  int best_distance = -1;
  // Only fully opaque pixels are considered, since their premultiplied colour equals the true
  // colour. The one whose on-screen colour differs most from the background, summed over the
  // channels, is kept, so that dimming toward the background can be measured.
  for (int py = 0; py < 16; ++py) {
    for (int px = 0; px < 16; ++px) {
      guint32 argb = *reinterpret_cast<const guint32*>(data + py * stride + px * 4);
      if ((argb >> 24) != 0xff) continue;
      guint32 shown = vel_gui_test_pixel(enabled.get(), x + px, y + py);
      int distance = 0;
      for (int shift : {16, 8, 0})
        distance +=
            std::abs(int((shown >> shift) & 0xff) - int((enabled_background >> shift) & 0xff));
      if (distance > best_distance) {
        best_distance = distance;
        best_x = px;
        best_y = py;
      }
    }
  }
  // A best sum of 60 or less would leave too little contrast for the blend check to mean anything.
  ASSERT_GT(best_distance, 60) << "no picture pixel stands out from the button";
  guint32 full = vel_gui_test_pixel(enabled.get(), x + best_x, y + best_y);

  // The cases run in order and each one changes the state left by the one before; the two cases at
  // alpha 1.0 check that the dimming is undone.
  const struct {
    const char* name;
    bool sensitive;
    bool backdrop;
    double alpha;
  } cases[] = {
      {"insensitive", false, false, 0.25},
      {"enabled again", true, false, 1.0},
      {"backdrop", true, true, 0.25},
      {"focused again", true, false, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gtk_widget_set_sensitive(button, c.sensitive);
    if (c.backdrop) {
      // FALSE adds the backdrop flag and keeps the window's other state flags.
      gtk_widget_set_state_flags(window.get(), GTK_STATE_FLAG_BACKDROP, FALSE);
    } else {
      gtk_widget_unset_state_flags(window.get(), GTK_STATE_FLAG_BACKDROP);
    }
    // The case name becomes a screenshot suffix with dashes for spaces, e.g. "-enabled-again".
    std::string suffix = std::string("-") + c.name;
    for (char& ch : suffix) {
      if (ch == ' ') ch = '-';
    }
    auto pixbuf = shot(suffix.c_str(), &x, &y);
    ASSERT_TRUE(pixbuf);
    // The background is sampled again in each shot, in the row of the chosen pixel, because the
    // button's own colour may also change with its state.
    guint32 background = vel_gui_test_pixel(pixbuf.get(), x - 3, y + best_y);
    guint32 shown = vel_gui_test_pixel(pixbuf.get(), x + best_x, y + best_y);
    // The shown pixel must match the full-strength colour blended toward this shot's background by
    // the case's alpha, within 4 per channel.
    EXPECT_TRUE(near_colour(shown, blend(full, background, c.alpha), 4))
        << std::hex << "shown " << shown << ", full " << full << ", background " << background;
  }
}

}  // namespace
