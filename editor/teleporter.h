// The overview dropdown behind "Teleport": the whole view in at most
// 500 x 500 pixels in a dropdown panel. Around the pointer stays clear what
// the main canvas would show when centred there, the rest is darkened, and a
// click scrolls the main canvas there and closes the popup. The arithmetic
// and the overlay are plain functions, tested without a display.
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>

#include <memory>

#include "editor/drawing_tools.h"
#include "editor/editor_context.h"
#include "editor/view_canvas.h"
#include "editor/view_canvas_zoom.h"

// The overview's size limit on either side.
inline constexpr int kTeleporterMaxSide = 500;

// Runs the popup over the main window until a click or a press outside
// closes it.
void teleporter_dropdown_run(EditorContext& context, GtkWidget* main_window,
                             ViewCanvas* main_canvas);

using TeleporterDone = void (*)(gpointer data);
std::unique_ptr<ToolRecord> teleporter_tool_new(EditorContext& context, ViewCanvas* overview_canvas,
                                                ViewCanvas* main_canvas, TeleporterDone done,
                                                gpointer done_data);
void teleporter_tool_destroy(ToolRecord* tool);

// The top left corner (displayed pixels) that centres the main canvas on the
// view point as far as the view reaches.
void teleporter_compute_scroll(const ViewCanvasScaleAndScroll& main, double view_x, double view_y,
                               int* left, int* top);

// The overlay on the overview, whose drawing has the origin at the view's
// top left corner at the overview's scale: black at alpha 0.35 over all of
// it without a pointer (pointer_x < 0), else around the part the main canvas
// would show, which is outlined.
struct TeleporterOverlay {
  ViewCanvasScaleAndScroll main;
  int view_width = 0;
  int view_height = 0;
  double pointer_x = -1;  // view pixels
  double pointer_y = -1;
  double overview_scale = 1.0;
};
void teleporter_draw_overlay(cairo_t* cr, const TeleporterOverlay& overlay);
