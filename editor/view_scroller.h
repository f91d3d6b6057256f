// Scrollbars beside a view canvas. The canvas keeps its own scroll state (a
// stored centre and scale), so the scroller scrolls no child: it mirrors the
// canvas's values into two scrollbars and turns scrollbar moves and wheel
// steps into view_canvas_scroll calls. A 2 x 2 grid: the canvas top left,
// the horizontal scrollbar below it, the vertical one to its right.
#pragma once

#include <gtk/gtk.h>

#include "editor/view_canvas.h"

#define TYPE_VIEW_SCROLLER (view_scroller_get_type())
G_DECLARE_FINAL_TYPE(ViewScroller, view_scroller, VIEW, SCROLLER, GtkGrid)

GtkWidget* view_scroller_new(ViewCanvas* canvas);

// For tests: the scrollbars.
GtkWidget* view_scroller_get_hscrollbar_for_testing(ViewScroller* scroller);
GtkWidget* view_scroller_get_vscrollbar_for_testing(ViewScroller* scroller);
