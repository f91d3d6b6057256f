// Paints one view of one report for the Editor (background and photo, the
// marks of the mark display list, the close-ups with their veils) and answers
// what lies under the pointer. It keeps nothing between calls: the view
// canvas owns the PainterState and the painter writes only hit rectangles.
//
// Main thread only.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "core/display_list.h"
#include "core/image.h"
#include "core/object_file.h"
#include "core/text_sheet.h"
#include "core/view.h"
#include "core/view_display_options.h"
#include "editor/editor_context.h"
#include "toolkit/gfx_background.h"

// The Editor's screen resolution: mark line geometry follows it.
inline constexpr int kViewPainterResolution = 120;

struct PainterState {
  VelReportType* report_type = nullptr;
  VelReport* report = nullptr;
  VelViewAppearance* view_appearance = nullptr;   // null: nothing to paint
  VelImageDecompressed* decoded_image = nullptr;  // null: no photo
  // The canvas's display modes; erased views do not concern one view.
  VelViewDisplayOptions display;
  uint32_t selected_closeup = 0;  // item number; 0 none
  uint32_t selected_mark = 0;     // item number; 0 none
  VelTextSheetRow* selected_text_sheet_row = nullptr;
  bool view_comment_selected = false;
  bool view_name_selected = false;
  // Set for interactive canvases: the painter then stores hit rectangles.
  bool record_hit_rectangles = false;
  VelRectangle add_segments_rectangle;
  VelRectangle comment_rectangle;
  VelRectangle name_rectangle;
};

// Field by field, so that the canvas can tell whether its cached picture is
// still valid (padding bytes make a byte comparison unreliable).
bool painter_state_is_equal(const PainterState& a, const PainterState& b);

// Paints the view into the area whose top left corner is (area_x, area_y) in
// the context's current coordinates; the scroll offsets say which part of the
// displayed view lies at that corner. The object file gives the item ID texts
// and the view font size. Returns the width of the view's sides band at the
// displayed scale, 0 when there is nothing to paint. A mark that cannot be
// drawn leaves its error text and the others are drawn.
int view_painter_draw_view(EditorContext& context, cairo_t* cr, PainterState& state, int area_x,
                           int area_y, int scroll_x, int scroll_y, int area_width, int area_height,
                           int displayed_width, int displayed_height);

// The marks to draw, in drawing order; null only when memory runs out.
std::unique_ptr<VelMarkDisplayList> get_mark_display_list(const PainterState& state);

// (x, y) is the pointer in pixels of the painted picture, where hit
// rectangles live; (view_x, view_y) the same point in view pixels, where
// distances are measured. On a tie the mark earlier in the display list wins.
VelMarkAppearance* view_painter_pick_mark(const PainterState& state, bool by_label, double scale,
                                          double x, double y, double view_x, double view_y);

// The distance in view pixels of the nearest figure within 10 screen pixels,
// 0 when a tag or the ID label is hit, -1 when nothing is. The results given
// are cleared first and at most one is set.
double view_painter_pick_from_mark(const VelReport* report, VelMarkAppearance& appearance,
                                   VelFigure** figure, VelTexttag** text_tag,
                                   VelRemarktag** remark_tag, VelSymboltag** symbol_tag, bool* id,
                                   double scale, double x, double y, double view_x, double view_y);

// Null while the display options hide close-ups.
VelCloseup* view_painter_pick_closeup(const VelViewAppearance& appearance,
                                      const VelViewDisplayOptions& display, double x, double y);

// Places the ID label of a new mark, just before its first element is added:
// at the centre of the new figure, or near a tag placed at (x, y). Only when
// the user's setting asks for it and the appearance is still empty; records
// the placement in the mark history.
void automatic_mark_id_maybe(EditorContext& context, const VelView& view,
                             VelMarkAppearance& appearance, const VelFigure* new_figure, double x,
                             double y);

// Moves a point in view pixels into the view and out of the corner squares
// of its sides band.
void move_point_inside_view_if_needed(const VelView& view, double& x, double& y);
