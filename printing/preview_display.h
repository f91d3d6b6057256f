// The preview display: the pages of a printout preview side by side on grey,
// scaled to the height of the widget, scrolled horizontally. A GtkScrollable
// with its own GDK window that receives scroll events; it never scrolls
// vertically. Main thread only, except the geometry functions, which are
// plain.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "printing/printout_view_renderer.h"
#include "toolkit/gfx_mark.h"

#define VEL_TYPE_PRINTING_GUI_PREVIEW_DISPLAY (vel_printing_gui_preview_display_get_type())
G_DECLARE_FINAL_TYPE(VelPrintingGuiPreviewDisplay, vel_printing_gui_preview_display, VEL,
                     PRINTING_GUI_PREVIEW_DISPLAY, GtkWidget)

// Empty; minimum and natural size 100 x 100 pixels.
GtkWidget* vel_printing_gui_preview_display_new();
bool vel_printing_gui_preview_display_has_images(VelPrintingGuiPreviewDisplay* display);
// Keeps a clone of the list (the caller keeps its own); null empties it.
void vel_printing_gui_preview_display_set_images(VelPrintingGuiPreviewDisplay* display,
                                                 const VelPrintoutPreviewImageList* list);
// The number of pages shown; for tests.
int vel_printing_gui_preview_display_get_image_count(VelPrintingGuiPreviewDisplay* display);

// The helper layer's members.
GtkWidget* vel_printing_gui_create_preview_display();
GtkWidget* vel_printing_gui_add_preview_display(GtkWidget* container);

// ---- the geometry, without a display ----

inline constexpr double VEL_PREVIEW_DISPLAY_MARGIN = 10;  // around and between pages

struct VelPreviewDisplayPageSize {
  int width = 0;  // image pixels
  int height = 0;
};

struct VelPreviewDisplayPage {
  int index = 0;              // in the image list
  VelDoubleRectangle rect{};  // in widget pixels
  double scale = 1;           // widget pixels per image pixel
};

// The pages that overlap the allocation's width, in order: each image scaled
// by (height - 20) / its height, tops at 10, the first page's left edge at
// 10 - hvalue, 10 pixels between pages.
std::vector<VelPreviewDisplayPage> vel_preview_display_visible_pages(
    const std::vector<VelPreviewDisplayPageSize>& pages, int allocation_width,
    int allocation_height, double hvalue);
// 10 + the sum over pages of (scaled width + 10).
double vel_preview_display_content_width(const std::vector<VelPreviewDisplayPageSize>& pages,
                                         int allocation_height);

struct VelPreviewDisplayAdjustmentValues {
  double value = 0;
  double lower = 0;
  double upper = 0;
  double step_increment = 0;
  double page_increment = 0;
  double page_size = 0;
};

// Upper is the larger of the content width and the allocation's width; the
// value is kept unless it passes upper - width, then it becomes that (never
// below 0); increments 0.1 and 0.9 of the width, page size the width.
VelPreviewDisplayAdjustmentValues vel_preview_display_horizontal_adjustment(
    const std::vector<VelPreviewDisplayPageSize>& pages, int allocation_width,
    int allocation_height, double current_value);
// Value 0, upper and page size the height, increments 0.1 and 0.9 of it.
VelPreviewDisplayAdjustmentValues vel_preview_display_vertical_adjustment(int allocation_height);
