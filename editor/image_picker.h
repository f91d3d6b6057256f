// The thumbnail strip of the images and views window: the images in cells of
// 160 x 160 pixels, wrapped to the width, scrolled by a scroll bar of its
// own, the selected one framed. The picker does not own its images.
//
// Signal "selection-changed" (no arguments). GUI thread only, except the
// layout functions, which are plain arithmetic.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "core/image.h"

#define TYPE_IMAGE_GUI_IMAGE_PICKER (image_gui_image_picker_get_type())
G_DECLARE_FINAL_TYPE(ImageGuiImagePicker, image_gui_image_picker, IMAGE_GUI, IMAGE_PICKER, GtkFrame)

// The drawing area asks for columns x 160 + 10 by rows x 160 + 10 pixels.
GtkWidget* image_gui_image_picker_new(int columns, int rows);
// Appends; with select, the image becomes the selection ("selection-changed").
void image_gui_image_picker_add_image(ImageGuiImagePicker* picker, VelImage* image, bool select);
// Clears the selection first when it is the image ("selection-changed").
void image_gui_image_picker_remove_image(ImageGuiImagePicker* picker, VelImage* image);
VelImage* image_gui_image_picker_get_selected_image(ImageGuiImagePicker* picker);
// The images in display order.
const std::vector<VelImage*>& image_gui_image_picker_get_images(ImageGuiImagePicker* picker);

// For tests: the drawing area and the scroll bar.
GtkWidget* image_gui_image_picker_get_drawing_area_for_testing(ImageGuiImagePicker* picker);
GtkWidget* image_gui_image_picker_get_scrollbar_for_testing(ImageGuiImagePicker* picker);

// ---- layout ----

inline constexpr int kImagePickerCell = 160;
inline constexpr int kImagePickerThumbnail = 150;
inline constexpr int kImagePickerMargin = 10;

struct ImagePickerPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ImagePickerPoint&) const = default;
};

// The top left corners of `count` cells in an area `width` pixels wide; the
// row wraps when the next cell would end beyond the width.
std::vector<ImagePickerPoint> image_picker_layout_cells(int count, int width);
// The y of the row after the last image, plus a cell when the last row
// holds images.
int image_picker_content_height(int count, int width);

// The scroll bar's settings for an area of width x height scrolled by
// `offset`: a range that scrolls nothing when the content fits.
struct ImagePickerScrollRange {
  double value = 0;
  double upper = 0;
  double step_increment = 0;
  double page_increment = 0;
  double page_size = 0;
  bool operator==(const ImagePickerScrollRange&) const = default;
};
ImagePickerScrollRange image_picker_scroll_range(int count, int width, int height, int offset);

// The index of the first image whose 150 x 150 square holds the point of the
// area (scrolled by `offset`), or -1.
int image_picker_hit(int count, int width, int offset, double x, double y);
