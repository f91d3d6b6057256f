// The "Image import" and "Rotation and cropping" windows under Xvfb: a JPEG
// taken over byte for byte or encoded again, a PNG reduced by a keyboard step
// and cropped by dragging a handle, a panorama without a result, a preview
// that cannot be drawn, a TIFF scrolled by the wheel and cancelled, and the
// rotation dialog's preview, turning by dragging, Cancel and Reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image.h"
#include "core/util.h"
#include "editor/editor_context.h"
#include "editor/image_import.h"
#include "editor/image_import_pipeline.h"
#include "editor/rotation_and_cropping_dialog.h"
#include "editor/rotation_geometry.h"
#include "tests/editor/image_import_test_support.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/window_stack.h"

namespace {

// Finds the first check button whose label matches exactly. g_strcmp0 also accepts a button that
// has no label.
GtkWidget* check_button(GtkWidget* root, const char* label) {
  return vel_gui_test_find_widget(root, [&](GtkWidget* w) {
    return GTK_IS_CHECK_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), label) == 0;
  });
}

// Reads an unsigned child property, such as "top-attach", through the widget's parent container.
guint child_property(GtkWidget* child, const char* name) {
  guint value = 0;
  gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(child)), child, name, &value,
                          nullptr);
  return value;
}

// The other widget in the table row of the label with this text.
GtkWidget* right_of(GtkWidget* root, const std::string& name) {
  // Finds the label whose text equals name, or returns null if there is none.
  GtkWidget* label = vel_gui_test_find_widget(root, [&](GtkWidget* w) {
    return GTK_IS_LABEL(w) && name == gtk_label_get_text(GTK_LABEL(w));
  });
  if (label == nullptr) return nullptr;
  GtkWidget* table = gtk_widget_get_parent(label);
  const guint row = child_property(label, "top-attach");
  // Returns the first other direct child of the same parent that shares the label's top-attach
  // row. That is the value shown next to the label.
  return vel_gui_test_find_widget(table, [&](GtkWidget* w) {
    return w != label && gtk_widget_get_parent(w) == table &&
           child_property(w, "top-attach") == row;
  });
}

// When there is no row or its value is not a label, it returns a placeholder naming the label. A
// failing EXPECT_EQ then shows which row was missing instead of dereferencing null.
std::string value_after(GtkWidget* root, const std::string& name) {
  GtkWidget* value = right_of(root, name);
  return value != nullptr && GTK_IS_LABEL(value) ? gtk_label_get_text(GTK_LABEL(value))
                                                 : "(no value for " + name + ")";
}

// Rewinds first, so all the bytes are read whatever position the file was left at. It reads in
// 4096-byte pieces until fread returns 0.
std::string file_bytes(FILE* file) {
  std::string bytes;
  std::rewind(file);
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  return bytes;
}

// Drags a knob of the display by (dx, dy) through the X server.
void drag_knob(GtkWidget* display, int knob, int dx, int dy) {
  // Knob positions come from the display's current geometry, which holds eight knobs. Each is
  // floored to a whole pixel, and the drag then goes through the X server like a real pointer.
  const RotationGeometry& g = rotation_and_cropping_display_get_geometry_for_testing(
      ROTATION_AND_CROPPING_DISPLAY(display));
  RotationKnob knobs[8];
  rotation_geometry_knobs(g, knobs);
  const int x = static_cast<int>(std::floor(knobs[knob].x));
  const int y = static_cast<int>(std::floor(knobs[knob].y));
  // An ASSERT failure here returns only from this helper, not from the test that called it.
  ASSERT_TRUE(vel_test_x11_drag(display, x, y, x + dx, y + dy));
}

// One wheel step as GDK hands it to the widget's window.
void scroll(GtkWidget* widget, GdkScrollDirection direction) {
  // A synthetic wheel step is handed straight to GTK instead of going through the X server. The
  // window reference taken here is the one gdk_event_free releases.
  GdkEvent* event = gdk_event_new(GDK_SCROLL);
  event->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->scroll.direction = direction;
  // (50, 50) is a position inside the widget's window.
  event->scroll.x = 50;
  event->scroll.y = 50;
  event->scroll.time = GDK_CURRENT_TIME;
  // The event is given the seat's pointer as its device, as events that come from X carry one.
  gdk_event_set_device(
      event, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget))));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

GtkWidget* rotation_display(GtkWidget* window) {
  return vel_gui_test_find_widget(window,
                                  [](GtkWidget* w) { return ROTATION_AND_CROPPING_IS_DISPLAY(w); });
}

// The main window is pushed on the window stack before any dialog runs, and the watchdog is made
// once that window is shown.
class ImageImportGui : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_), "Main");
    gtk_window_set_default_size(GTK_WINDOW(main_), 400, 300);
    vel_window_stack_push_window(stack_.get(), main_);
    gtk_widget_show_all(main_);
    watchdog_ = std::make_unique<VelGuiTestWatchdog>(stack_.get(), main_);
    context_.window_stack = stack_.get();
  }
  // Teardown runs in reverse order of setup. The context drops its pointer to the stack before the
  // stack is freed.
  void TearDown() override {
    watchdog_.reset();
    context_.window_stack = nullptr;
    stack_.reset();
    gtk_widget_destroy(main_);
  }

  // Declared first, so the stack exists when SetUp pushes the main window onto it.
  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
  std::unique_ptr<VelGuiTestWatchdog> watchdog_;
  EditorContext context_;
};

TEST_F(ImageImportGui, JpegIsTakenOverByteForByteUnlessUnchecked) {
  ASSERT_TRUE(vel_test::write_gradient_jpeg(path("photo.jpg"), 300, 200));
  VelGuiTestDriver driver(stack_.get());
  // The driver answers the next window with this title: it runs the inspection and then clicks OK.
  driver.answer(VelGuiTestAnswer::window("Image import")
                    .inspecting([](GtkWidget* window) {
                      GtkWidget* keep = check_button(window, "Make no changes to the image");
                      ASSERT_NE(keep, nullptr);
                      // A JPEG offers to be kept unchanged and starts out checked. While it is
                      // checked, the rotation and cropping button is insensitive.
                      EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(keep)));
                      EXPECT_TRUE(gtk_widget_is_sensitive(keep));
                      EXPECT_FALSE(gtk_widget_is_sensitive(
                          vel_gui_test_find_button(window, "Rotation and cropping")));
                      EXPECT_EQ(value_after(window, "Size:"), "300 x 200 pixels");
                      EXPECT_EQ(value_after(window, "A4 portrait / landscape:"), "36 dpi / 26 dpi");
                    })
                    .click("OK"));
  std::unique_ptr<VelImage> image = run_image_import_dialog(context_, path("photo.jpg"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 300);
  EXPECT_EQ(image->height, 200);
  gchar* contents = nullptr;
  gsize length = 0;
  ASSERT_TRUE(g_file_get_contents(path("photo.jpg").c_str(), &contents, &length, nullptr));
  const std::string original(contents, length);
  g_free(contents);
  // Kept unchanged, the result has the same size and the same bytes as the file on disk.
  EXPECT_EQ(image->size, original.size());
  EXPECT_TRUE(file_bytes(image->file.get()) == original);

  // Unchecked, the adjustments open and the photo is encoded again.
  driver.answer(
      VelGuiTestAnswer::window("Image import")
          .inspecting([](GtkWidget* window) {
            // The click unchecks the box, which makes the rotation and cropping button sensitive.
            gtk_button_clicked(GTK_BUTTON(check_button(window, "Make no changes to the image")));
            EXPECT_TRUE(
                gtk_widget_is_sensitive(vel_gui_test_find_button(window, "Rotation and cropping")));
          })
          .click("OK"));
  image = run_image_import_dialog(context_, path("photo.jpg"));
  ASSERT_NE(image, nullptr);
  const std::string encoded = file_bytes(image->file.get());
  // This time the bytes differ from the original but still decode as a 300 x 200 JPEG.
  EXPECT_NE(encoded, original);
  int w = 0;
  int h = 0;
  EXPECT_TRUE(vel_jpeg_decompress_from_memory(encoded.data(), encoded.size(), &w, &h));
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
}

TEST_F(ImageImportGui, PngReducedByAKeyStepAndCroppedByAHandle) {
  ASSERT_TRUE(vel_test::write_gradient_png(path("scan.png"), 400, 300));
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Image import")
                    .inspecting([](GtkWidget* window) {
                      GtkWidget* keep = check_button(window, "Make no changes to the image");
                      // A PNG cannot be kept as it is, so the box is unchecked and insensitive,
                      // while OK is still available.
                      EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(keep)));
                      EXPECT_FALSE(gtk_widget_is_sensitive(keep));
                      EXPECT_TRUE(gtk_widget_is_sensitive(vel_gui_test_find_button(window, "OK")));
                      EXPECT_EQ(value_after(window, "Size:"), "400 x 300 pixels");
                      // One keyboard step down the resolution scale recomputes.
                      GtkWidget* scale = right_of(window, "Resolution scale:");
                      ASSERT_TRUE(scale != nullptr && GTK_IS_SCALE(scale));
                      // One step left brings the scale down to 99, and the size becomes 400 x 300
                      // at 99%, which is 396 x 297.
                      g_signal_emit_by_name(scale, "move-slider", GTK_SCROLL_STEP_LEFT);
                      EXPECT_EQ(value_after(window, "Size:"), "396 x 297 pixels");
                    })
                    .click("Rotation and cropping"));
  int32_t crop_width = 0;
  int32_t crop_height = 0;
  driver.answer(VelGuiTestAnswer::window("Rotation and cropping")
                    .inspecting([&](GtkWidget* window) {
                      GtkWidget* display = rotation_display(window);
                      ASSERT_NE(display, nullptr);
                      drag_knob(display, 7, -60, -40);  // bottom-right, up and left
                      auto* d = ROTATION_AND_CROPPING_DISPLAY(display);
                      crop_width = rotation_and_cropping_display_get_width(d);
                      crop_height = rotation_and_cropping_display_get_height(d);
                      // Dragging the bottom-right knob inward must shrink both sides of the crop.
                      EXPECT_LT(crop_width, 400);
                      EXPECT_LT(crop_height, 300);
                      EXPECT_EQ(value_after(window, "Width:"),
                                std::to_string(crop_width) + " pixels");
                      EXPECT_EQ(value_after(window, "Angle:"), "0.0 degrees");
                      vel_gui_test_screenshot(window, "-cropped");
                    })
                    .click("OK"));
  // After OK in the rotation window, the import window comes back and is answered a second time.
  std::string size_after_crop;
  driver.answer(VelGuiTestAnswer::window("Image import")
                    .inspecting([&](GtkWidget* window) {
                      size_after_crop = value_after(window, "Size:");
                      GtkWidget* zoom = check_button(window, "Zoom out preview display");
                      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(zoom), TRUE);
                      vel_gui_test_screenshot(window, "-zoomed-out");
                    })
                    .click("OK"));
  std::unique_ptr<VelImage> image = run_image_import_dialog(context_, path("scan.png"));
  ASSERT_NE(image, nullptr);
  // Scale 99 of the crop rectangle.
  const int32_t tw = (crop_width * 99 + 50) / 100;
  const int32_t th = (99 * crop_height + 50) / 100;
  EXPECT_EQ(size_after_crop, std::to_string(tw) + " x " + std::to_string(th) + " pixels");
  EXPECT_EQ(image->width, tw);
  EXPECT_EQ(image->height, th);
  int w = 0;
  int h = 0;
  std::string bytes = file_bytes(image->file.get());
  EXPECT_TRUE(vel_jpeg_decompress_from_memory(bytes.data(), bytes.size(), &w, &h));
  EXPECT_EQ(w, tw);
}

// Builds the "W x H pixels" text the Size row shows.
std::string pixels_text(int32_t width, int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// The wheel and the Home key move a scale without a button held: each change
// is applied at once, and OK stores the image at the scale's value.
TEST_F(ImageImportGui, WheelAndHomeKeyApplyTheScale) {
  ASSERT_TRUE(vel_test::write_gradient_png(path("scan.png"), 400, 300));
  int32_t final_value = 0;
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Image import")
                    .inspecting([&](GtkWidget* window) {
                      GtkWidget* scale = right_of(window, "Resolution scale:");
                      ASSERT_TRUE(scale != nullptr && GTK_IS_SCALE(scale));
                      // The scale needs focus so the Home key reaches it.
                      gtk_widget_grab_focus(scale);
                      vel_gui_test_press_key(window, GDK_KEY_Home);
                      vel_gui_test_release_key(window, GDK_KEY_Home);
                      vel_gui_test_flush();
                      EXPECT_EQ(gtk_range_get_value(GTK_RANGE(scale)), 1);
                      // Home takes the scale to its lowest value, 1, and the size shown is
                      // recomputed straight away.
                      EXPECT_EQ(value_after(window, "Size:"), "133 x 100 pixels");
                      // The wheel's direction along a scale is GTK's: one of
                      // the two moves it up from the bottom.
                      const int x = gtk_widget_get_allocated_width(scale) * 3 / 4;
                      const int y = gtk_widget_get_allocated_height(scale) / 2;
                      // Each direction is tried in turn, and the loop stops once the value has
                      // left 1. At the bottom, one of the two directions cannot move the scale.
                      for (GdkScrollDirection direction : {GDK_SCROLL_UP, GDK_SCROLL_DOWN}) {
                        ASSERT_TRUE(vel_test_x11_wheel(scale, x, y, direction));
                        vel_gui_test_flush();
                        if (gtk_range_get_value(GTK_RANGE(scale)) != 1) break;
                      }
                      final_value = static_cast<int32_t>(gtk_range_get_value(GTK_RANGE(scale)));
                      ASSERT_GT(final_value, 1);
                      int32_t tw = 0;
                      int32_t th = 0;
                      // The expected size comes from the same size computation the pipeline
                      // exposes, applied to the value the wheel left.
                      image_import_target_size(400, 300, final_value, &tw, &th);
                      EXPECT_EQ(value_after(window, "Size:"), pixels_text(tw, th));

                      vel_gui_test_expect_ok_cancel_row(window);
                      vel_gui_test_screenshot(window, "-applied");
                    })
                    .click("OK"));
  std::unique_ptr<VelImage> image = run_image_import_dialog(context_, path("scan.png"));
  ASSERT_NE(image, nullptr);
  int32_t tw = 0;
  int32_t th = 0;
  // The stored image must match the size worked out for the final scale value.
  image_import_target_size(400, 300, final_value, &tw, &th);
  EXPECT_EQ(image->width, tw);
  EXPECT_EQ(image->height, th);
}

// A slow recomputation offers Abort; Abort keeps the result shown before and
// puts the scale back to its value, and OK stores that result.
TEST_F(ImageImportGui, AbortKeepsThePreviousResult) {
  // A 6000 x 4000 image is large enough that recomputing it is slow and the Abort prompt appears.
  ASSERT_TRUE(vel_test::write_gradient_png(path("large.png"), 6000, 4000));
  std::string weight;
  GtkWidget* contrast = nullptr;
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Image import").inspecting([&](GtkWidget* window) {
    // The weight shown before the change is recorded, so it can be compared after Abort and
    // against the stored file.
    weight = value_after(window, "Weight:");
    contrast = right_of(window, "Contrast:");
    ASSERT_TRUE(contrast != nullptr && GTK_IS_SCALE(contrast));
    gtk_widget_grab_focus(contrast);
    // The key comes once the driver has let go, as the user's would.
    g_idle_add_once(
        [](gpointer data) {
          GtkWidget* w = GTK_WIDGET(data);
          vel_gui_test_press_key(w, GDK_KEY_Right);
          vel_gui_test_release_key(w, GDK_KEY_Right);
        },
        window);
  }));
  // The next window that has an Abort button is answered by clicking Abort.
  driver.answer(VelGuiTestAnswer::window().having("Abort").click("Abort"));
  driver.answer(VelGuiTestAnswer::window("Image import")
                    .inspecting([&](GtkWidget* window) {
                      // After Abort the contrast scale is back at 0, and the size and weight are
                      // those of the earlier result.
                      EXPECT_EQ(gtk_range_get_value(GTK_RANGE(contrast)), 0);
                      EXPECT_EQ(value_after(window, "Size:"), "6000 x 4000 pixels");
                      EXPECT_EQ(value_after(window, "Weight:"), weight);
                    })
                    .click("OK"));
  std::unique_ptr<VelImage> image = run_image_import_dialog(context_, path("large.png"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 6000);
  // The stored file's size, in the same formatting, equals the weight that was shown, so OK stored
  // the earlier result.
  EXPECT_EQ(vel_util_get_memory_string(file_bytes(image->file.get()).size()), weight);
}

TEST_F(ImageImportGui, OkStaysInsensitiveWhileThereIsNoResult) {
  // JPEG takes at most 65500 pixels a side: this PNG cannot be encoded.
  ASSERT_TRUE(vel_test::write_grey_png(path("panorama.png"), 70000, 100));
  VelGuiTestDriver driver(stack_.get());
  // The Error window appears before the import window can be inspected, so it is answered first.
  driver.answer(VelGuiTestAnswer::window("Error").click("Close"));
  driver.answer(VelGuiTestAnswer::window("Image import")
                    .inspecting([](GtkWidget* window) {
                      EXPECT_FALSE(gtk_widget_is_sensitive(vel_gui_test_find_button(window, "OK")));
                      // With no result, the weight reads 0.0 KB and OK stays insensitive.
                      EXPECT_EQ(value_after(window, "Weight:"), "0.0 KB");
                    })
                    .click("Cancel"));
  // Cancel returns no image.
  EXPECT_EQ(run_image_import_dialog(context_, path("panorama.png")), nullptr);
}

TEST_F(ImageImportGui, PreviewFailureIsShownOnceAfterItsDraw) {
  // Zoomed out, the whole panorama is drawn, and it is wider than cairo draws.
  ASSERT_TRUE(vel_test::write_grey_png(path("panorama.png"), 40000, 200));
  VelGuiTestDriver driver(stack_.get());
  // Clicking the zoom-out box makes the preview draw the whole panorama, which raises the Error
  // answered next.
  driver.answer(VelGuiTestAnswer::window("Image import").click("Zoom out preview display"));
  driver.answer(VelGuiTestAnswer::window("Error").click("Close"));
  driver.answer(VelGuiTestAnswer::window("Image import")
                    .inspecting([](GtkWidget* window) {
                      GtkWidget* display = vel_gui_test_find_widget(
                          window, [](GtkWidget* w) { return IMAGE_IMPORT_IS_DISPLAY(w); });
                      // Three further redraws must not open another Error, because the failure is
                      // reported only once.
                      for (int i = 0; i < 3; ++i) {
                        gtk_widget_queue_draw(display);
                        vel_gui_test_flush();
                      }
                      EXPECT_EQ(vel_test_find_dialog("Error"), nullptr);
                    })
                    .click("OK"));
  std::unique_ptr<VelImage> image = run_image_import_dialog(context_, path("panorama.png"));
  ASSERT_NE(image, nullptr);
  // The preview failed, but the import still succeeds at the full width of 40000, which is within
  // JPEG's limit.
  EXPECT_EQ(image->width, 40000);
}

TEST_F(ImageImportGui, TiffScrolledByTheWheelThenCancelled) {
  ASSERT_TRUE(vel_test::write_gradient_tiff(path("scan.tif"), 600, 1500));
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Image import")
                    .inspecting([](GtkWidget* window) {
                      EXPECT_EQ(value_after(window, "Size:"), "600 x 1500 pixels");
                      GtkWidget* display = vel_gui_test_find_widget(
                          window, [](GtkWidget* w) { return IMAGE_IMPORT_IS_DISPLAY(w); });
                      GtkWidget* vertical = vel_gui_test_find_widget(window, [](GtkWidget* w) {
                        return GTK_IS_SCROLLBAR(w) &&
                               gtk_orientable_get_orientation(GTK_ORIENTABLE(w)) ==
                                   GTK_ORIENTATION_VERTICAL;
                      });
                      ASSERT_TRUE(display && vertical);
                      GtkAdjustment* adjustment = gtk_range_get_adjustment(GTK_RANGE(vertical));
                      // The vertical range covers the image's 1500 rows, and one page is the
                      // display's height.
                      EXPECT_EQ(gtk_adjustment_get_upper(adjustment), 1500);
                      EXPECT_EQ(gtk_adjustment_get_page_size(adjustment),
                                gtk_widget_get_allocated_height(display));
                      // One step is a twentieth of the preview's shorter side.
                      const double step = std::min(gtk_widget_get_allocated_width(display),
                                                   gtk_widget_get_allocated_height(display)) *
                                          0.05;
                      EXPECT_DOUBLE_EQ(gtk_adjustment_get_step_increment(adjustment), step);
                      // Two steps down and one back up leave the scrollbar one step from the top.
                      scroll(display, GDK_SCROLL_DOWN);
                      scroll(display, GDK_SCROLL_DOWN);
                      EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(vertical)), 2 * step);
                      scroll(display, GDK_SCROLL_UP);
                      EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(vertical)), step);
                      vel_gui_test_screenshot(window, "-scrolled");
                    })
                    .click("Cancel"));
  EXPECT_EQ(run_image_import_dialog(context_, path("scan.tif")), nullptr);
}

TEST_F(ImageImportGui, RotationDialogTurnsByDraggingAndCancelKeepsValues) {
  const int w = 1200;
  const int h = 1100;
  // A 1200 x 1100 gradient, for which the preview is expected at a quarter of each side: 300 x
  // 275.
  std::vector<uint32_t> pixels = vel_test::gradient_pixels(w, h);
  double angle = 0;
  int32_t x = 0, y = 0, cw = w, ch = h;
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Rotation and cropping")
                    .inspecting([&](GtkWidget* window) {
                      GtkWidget* display = rotation_display(window);
                      auto* d = ROTATION_AND_CROPPING_DISPLAY(display);
                      int32_t pw = 0, ph = 0;
                      rotation_and_cropping_display_get_preview_size_for_testing(d, &pw, &ph);
                      EXPECT_EQ(pw, 300);
                      EXPECT_EQ(ph, 275);
                      // From below the centre to its right: a quarter turn.
                      const int cx = gtk_widget_get_allocated_width(display) / 2;
                      const int cy = gtk_widget_get_allocated_height(display) / 2;
                      // The drag runs from 100 pixels below the centre to 100 pixels right of it,
                      // a quarter turn of π/2 shown as 90.0 degrees.
                      ASSERT_TRUE(vel_test_x11_drag(display, cx, cy + 100, cx + 100, cy));
                      EXPECT_NEAR(rotation_and_cropping_display_get_angle(d), M_PI / 2, 1e-9);
                      EXPECT_EQ(value_after(window, "Angle:"), "90.0 degrees");
                      vel_gui_test_screenshot(window, "-turned");
                    })
                    .click("Cancel"));
  // Cancel returns 0 and leaves every out value as it was passed in.
  EXPECT_EQ(
      run_rotation_and_cropping_dialog(context_, pixels.data(), w, h, &angle, &x, &y, &cw, &ch), 0);
  EXPECT_EQ(angle, 0);
  EXPECT_EQ(cw, w);

  // Reset brings back the whole image; OK writes the values back.
  angle = 0.5;
  x = 10;
  cw = 500;
  driver.answer(VelGuiTestAnswer::window("Rotation and cropping")
                    .inspecting([](GtkWidget* window) {
                      EXPECT_EQ(value_after(window, "Angle:"), "28.6 degrees");
                      EXPECT_EQ(value_after(window, "Width:"), "500 pixels");
                      vel_gui_test_expect_ok_cancel_row(window);
                      vel_gui_test_screenshot(window, "-buttons");
                      // Reset brings back angle 0 and the whole 1200-pixel width while the dialog
                      // is still open.
                      gtk_button_clicked(
                          GTK_BUTTON(vel_gui_test_find_button(window, "Reset values to default")));
                      EXPECT_EQ(value_after(window, "Angle:"), "0.0 degrees");
                      EXPECT_EQ(value_after(window, "Width:"), "1200 pixels");
                    })
                    .click("OK"));
  // OK returns 1 and writes back the reset values: angle 0, origin 0 and the full width and
  // height.
  EXPECT_EQ(
      run_rotation_and_cropping_dialog(context_, pixels.data(), w, h, &angle, &x, &y, &cw, &ch), 1);
  EXPECT_EQ(angle, 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(cw, w);
  EXPECT_EQ(ch, h);
}

}  // namespace
