/*
 * Shows a report on a widget in one of three ways: a white page when there is no report, a summary
 * or text sheet painted straight onto the widget, or the view's picture at the current zoom inside
 * a one-pixel frame. The picture is painted into an off-screen surface, which is kept together
 * with the painter state and geometry it was painted with. It is repainted only when these differ
 * or when cache_invalid is set. Scale and scroll are recomputed on every call from the zoom state,
 * the allocation and the view size, so mutators store zoom or scroll and queue a redraw. Pointer
 * events are converted into picture pixels and passed to the tool and the "mouse-down" and
 * "mouse-up" signals. "scroll-values-changed" goes out from the draw handler once
 * emit_scroll_values has been raised.
 */
#include "editor/view_canvas.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/raii.h"
#include "editor/drawing_tools.h"
#include "editor/hit_rectangle.h"
#include "editor/view_canvas_input.h"
#include "editor/view_canvas_zoom.h"
#include "editor/view_sheets.h"
#include "toolkit/gui.h"
#include "toolkit/message.h"
#include "toolkit/window_stack.h"

namespace {

// Indexes into signals[]; kSignalCount sizes the array.
enum { kMouseDown, kMouseUp, kScrollValuesChanged, kSignalCount };
guint signals[kSignalCount];

// Pointer motion, button press and release, enter, leave and scroll.
constexpr auto kEventMask = static_cast<GdkEventMask>(
    GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
    GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK);
static_assert(kEventMask == 0x203304);

// The grey beside and below the picture, and the sides band's background.
constexpr double kGrey = 0.251;
// Rows painted and written at a time by the JPEG export.
constexpr int kExportBandRows = 64;

// What the cached picture was painted with.
struct CachedGeometry {
  // sides is the sides-band size that paint_view returned, so it is known only after a paint.
  int scroll_x = 0;
  int scroll_y = 0;
  int width = 0;
  int height = 0;
  int displayed_width = 0;
  int displayed_height = 0;
  int sides = 0;
  // The defaulted comparison lets draw_picture compare all seven fields in one step.
  bool operator==(const CachedGeometry&) const = default;
};

struct ViewCanvasPrivate {
  EditorContext* context = nullptr;
  bool overview = false;
  VelCairoSurfacePtr cached_picture;
  // Set by invalidate_and_redraw for content changes and cleared only after the cache is repainted
  // successfully.
  bool cache_invalid = false;
  // A copy of state taken at the last successful cache paint, and compared with state on each
  // draw.
  PainterState cached_state;
  CachedGeometry cached_geometry;
  PainterState state;
  // Not owned; null means no tool overlay, no crosshair and no tool callbacks.
  ToolRecord* tool = nullptr;
  bool tool_cursor_disabled = false;
  bool pointer_inside = false;
  double pointer_x = 0;
  double pointer_y = 0;
  ViewCanvasZoomState zoom;
  // A deferred request: the next draw emits "scroll-values-changed" and clears it.
  bool emit_scroll_values = false;
  // The height returned by the last sheet draw. shown_of passes it on, so the scroll range follows
  // the sheet.
  int last_sheet_height = 0;
  int last_visible_height = 0;
  VelCloseup* edited_closeup = nullptr;
  VelMarkAppearance* edited_mark_appearance = nullptr;
  // Counts calls to paint_view, so tests can tell a cache hit from a repaint.
  int view_paint_count = 0;
};

}  // namespace

struct _ViewCanvas {
  GtkWidget parent_instance;
  ViewCanvasPrivate* priv;
};

G_DEFINE_TYPE(ViewCanvas, view_canvas, GTK_TYPE_WIDGET)

namespace {

// Captured in class_init before size_allocate is overridden, so the override can chain to it.
void (*parent_size_allocate)(GtkWidget*, GtkAllocation*) = nullptr;

ViewCanvasPrivate& priv_of(ViewCanvas* canvas) {
  return *canvas->priv;
}

bool has_report(const ViewCanvasPrivate& p) {
  return p.state.report != nullptr;
}

bool has_view(const ViewCanvasPrivate& p) {
  return view_canvas_shows_view(p.state);
}

bool in_summary_mode(const ViewCanvasPrivate& p) {
  return p.zoom.zoom_level == kViewCanvasZoomSummary;
}

// A view shown as a picture, not as its summary sheet.
bool shows_picture(const ViewCanvasPrivate& p) {
  // False both in summary mode and when no view is shown.
  return view_canvas_shown_picture(p.state, in_summary_mode(p)) != nullptr;
}

ViewCanvasShown shown_of(ViewCanvas* canvas) {
  const ViewCanvasPrivate& p = priv_of(canvas);
  ViewCanvasShown shown;
  shown.has_report = has_report(p);
  shown.has_view = has_view(p);
  // Without a view, the view sizes keep their default values.
  if (shown.has_view) {
    shown.view_width = vel_view_get_width(*p.state.view_appearance->view);
    shown.view_height = vel_view_get_height(*p.state.view_appearance->view);
  }
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(canvas), &allocation);
  shown.allocation_width = allocation.width;
  shown.allocation_height = allocation.height;
  shown.last_sheet_height = p.last_sheet_height;
  return shown;
}

ViewCanvasScaleAndScroll values_of(ViewCanvas* canvas) {
  return view_canvas_compute_scale_and_scroll(priv_of(canvas).zoom, shown_of(canvas));
}

void redraw(ViewCanvas* canvas) {
  gtk_widget_queue_draw(GTK_WIDGET(canvas));
}

void invalidate_and_redraw(ViewCanvas* canvas) {
  // Forces the next draw to repaint the cache even when state and geometry match.
  priv_of(canvas).cache_invalid = true;
  redraw(canvas);
}

void release_photo(ViewCanvasPrivate& p) {
  // The pointer is cleared after the unref, so a second call does nothing.
  if (p.state.decoded_image != nullptr) vel_image_decompressed_unref(p.state.decoded_image);
  p.state.decoded_image = nullptr;
}

// A photo that cannot be decoded leaves the view painted without it.
void decode_photo(ViewCanvasPrivate& p) {
  // Requires has_view, since view_appearance is dereferenced. When decoding fails, decoded_image
  // stays null and an error message is shown.
  VelView* view = p.state.view_appearance->view;
  if (view->image == nullptr) return;
  p.state.decoded_image = vel_image_get_decompressed(*view->image);
  if (p.state.decoded_image != nullptr) return;
  vel_error_make_more_informative_if_out_of_memory();
  vel_error_append("The view image can not be displayed.");
  vel_message_show_error(p.context->window_stack, vel_error_get());
}

// Leaving the summary sheet shows the view from its centre.
void store_view_centre(ViewCanvas* canvas) {
  // Uses a copy of the zoom state at fit level, so only the three stored fields change. The
  // fit-level displayed size goes into the double_centre fields and the fit scale into
  // stored_scale.
  ViewCanvasPrivate& p = priv_of(canvas);
  ViewCanvasShown shown = shown_of(canvas);
  ViewCanvasZoomState fit = p.zoom;
  fit.zoom_level = kViewCanvasZoomFit;
  const ViewCanvasScaleAndScroll v = view_canvas_compute_scale_and_scroll(fit, shown);
  p.zoom.double_centre_x = v.displayed_width;
  p.zoom.double_centre_y = v.displayed_height;
  p.zoom.stored_scale = v.scale;
}

void scroll_to_top_left(ViewCanvas* canvas) {
  view_canvas_store_scroll(priv_of(canvas).zoom, shown_of(canvas), 0, 0);
}

void leave_summary_mode(ViewCanvas* canvas) {
  ViewCanvasPrivate& p = priv_of(canvas);
  if (!in_summary_mode(p)) return;
  // Leaving the summary always returns to fit level before the centre is stored.
  p.zoom.zoom_level = kViewCanvasZoomFit;
  store_view_centre(canvas);
  p.emit_scroll_values = true;
  invalidate_and_redraw(canvas);
}

ViewCanvasFrame frame_of(ViewCanvas* canvas) {
  const ViewCanvasPrivate& p = priv_of(canvas);
  const ViewCanvasScaleAndScroll v = values_of(canvas);
  ViewCanvasFrame frame;
  frame.picture = view_canvas_shown_picture(p.state, in_summary_mode(p));
  frame.scale = v.scale;
  frame.scroll_x = v.scroll_x;
  frame.scroll_y = v.scroll_y;
  frame.visible_width = v.visible_width;
  frame.visible_height = v.visible_height;
  return frame;
}

void fill(cairo_t* cr, double x, double y, double width, double height) {
  // Empty or negative sizes are skipped, so callers can pass differences that shrink to zero or
  // below.
  if (width <= 0 || height <= 0) return;
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
}

// Lines and strips around the picture of the main canvas.
void draw_main_frame(cairo_t* cr, int a, int b, const ViewCanvasScaleAndScroll& v, int s) {
  // a and b are the allocation; the picture sits at (1, 1). For example, with a = 500 and a
  // visible width of 400, grey fills x from 401 to 498, which is 98 = 500 - 2 - 400 pixels wide.
  // The black border then covers the outer pixel ring.
  cairo_set_source_rgb(cr, kGrey, kGrey, kGrey);
  if (v.visible_width < a - 2)
    fill(cr, v.visible_width + 1, 1, a - 2 - v.visible_width, v.visible_height);
  if (v.visible_height < b - 2) fill(cr, 1, v.visible_height + 1, a - 2, b - 2 - v.visible_height);
  cairo_set_source_rgb(cr, 0, 0, 0);
  fill(cr, 0, 0, a, 1);
  fill(cr, 0, b - 1, a, 1);
  fill(cr, 0, 0, 1, b);
  fill(cr, a - 1, 0, 1, b);
  // Both leave out the corner squares of the sides band.
  if (v.visible_width < a - 2) {
    // The black line along the picture's right edge starts s pixels below the displayed top, moved
    // by the scroll. It is displayed_height - 2s + 2 long, so it runs between the band's corner
    // squares.
    fill(cr, v.visible_width + 1, s - v.scroll_y, 1, v.displayed_height - 2 * s + 2);
  }
  if (v.visible_height < b - 2) {
    fill(cr, s - v.scroll_x, v.visible_height + 1, v.displayed_width - 2 * s + 2, 1);
  }
}

// A line on each side of the overview's picture, broken at the corner
// squares of the sides band where they are in sight.
void draw_overview_frame(cairo_t* cr, const ViewCanvasScaleAndScroll& v, int s) {
  // The lines sit at 0 and at visible width + 1 (or height + 1), next to the picture, which is
  // drawn at offset 1.
  const int sx = v.scroll_x;
  const int sy = v.scroll_y;
  const int vw = v.visible_width;
  const int vh = v.visible_height;
  const int dw = v.displayed_width;
  const int dh = v.displayed_height;
  cairo_set_source_rgb(cr, 0, 0, 0);
  const auto horizontal = [&](int y, bool band_in_sight) {
    if (band_in_sight) {
      // For example, with s = 10, sx = 0 and dw = 300, the line runs from x 10 and is 282 pixels
      // wide.
      fill(cr, s - sx, y, dw - 2 * s + 2, 1);
    } else {
      fill(cr, 0, y, vw + 2, 1);
    }
  };
  const auto vertical = [&](int x, bool band_in_sight) {
    if (band_in_sight) {
      fill(cr, x, s - sy, 1, dh - 2 * s + 2);
    } else {
      fill(cr, x, 1, 1, vh);
    }
  };
  horizontal(0, sy < s);
  vertical(0, sx < s);
  // The right corner squares start at dw - s in the picture, which is dw - s - sx on screen; they
  // are in sight when that is less than the visible width.
  vertical(vw + 1, dw - s - sx < vw);
  horizontal(vh + 1, dh - s - sy < vh);
}

// The tool's overlay inside the frame; a clipping tool stays on the
// displayed view, off the corner squares of its sides band.
void draw_tool_overlay(ViewCanvasPrivate& p, cairo_t* cr, const ViewCanvasScaleAndScroll& v,
                       int sides) {
  // Both clips are in frame coordinates that start at (1, 1), so the overlay cannot paint over the
  // frame lines.
  cairo_save(cr);
  cairo_translate(cr, 1, 1);
  cairo_rectangle(cr, 0, 0, v.visible_width, v.visible_height);
  cairo_clip(cr);
  if (p.tool->clip != 0) {
    const double left = -v.scroll_x;
    const double top = -v.scroll_y;
    const double right = left + v.displayed_width;
    const double bottom = top + v.displayed_height;
    // Under even-odd the four corner squares are enclosed twice, which cuts them out of the
    // displayed rectangle.
    cairo_rectangle(cr, left, top, v.displayed_width, v.displayed_height);
    if (sides > 0) {
      cairo_rectangle(cr, left, top, sides, sides);
      cairo_rectangle(cr, right - sides, top, sides, sides);
      cairo_rectangle(cr, left, bottom - sides, sides, sides);
      cairo_rectangle(cr, right - sides, bottom - sides, sides, sides);
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    // The clip has already taken the even-odd shape. Winding is restored so that fills made by the
    // tool's draw behave normally.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  }
  const double font_size = vel_object_file_get_view_font_size(
      *p.context->object_file, v.displayed_width, v.displayed_height);
  p.tool->draw(*p.tool, cr, v.scroll_x, v.scroll_y, v.scale, font_size);
  cairo_restore(cr);
}

int paint_view(ViewCanvasPrivate& p, cairo_t* cr, const ViewCanvasScaleAndScroll& v) {
  // The count rises for each paint, whether into the cache or straight onto the widget.
  ++p.view_paint_count;
  return view_painter_draw_view(*p.context, cr, p.state, 0, 0, v.scroll_x, v.scroll_y,
                                v.visible_width, v.visible_height, v.displayed_width,
                                v.displayed_height);
}

// Fills the sides band's background first where the view has one.
void clear_for_view(const ViewCanvasPrivate& p, cairo_t* cr, int width, int height) {
  // Without a sides band nothing is cleared first. The overview clears to transparent, and the
  // main canvas uses grey.
  if (p.state.view_appearance->view->sides_size <= 0) return;
  cairo_save(cr);
  if (p.overview) {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  } else {
    cairo_set_source_rgb(cr, kGrey, kGrey, kGrey);
  }
  fill(cr, 0, 0, width, height);
  cairo_restore(cr);
}

void draw_picture(ViewCanvas* canvas, cairo_t* cr, int a, int b) {
  ViewCanvasPrivate& p = priv_of(canvas);
  const ViewCanvasScaleAndScroll v = values_of(canvas);
  // The sides value is copied from the cache before the comparison, so sides, which is only known
  // after a paint, never makes the cache stale.
  CachedGeometry geometry{
      v.scroll_x,         v.scroll_y, v.visible_width, v.visible_height, v.displayed_width,
      v.displayed_height, 0};
  geometry.sides = p.cached_geometry.sides;
  const bool stale = !p.cached_picture || p.cache_invalid ||
                     !painter_state_is_equal(p.state, p.cached_state) ||
                     !(geometry == p.cached_geometry);
  int sides = p.cached_geometry.sides;
  // A zero visible size paints nothing. If an old cache is still kept, its fill below covers no
  // area.
  if (stale && v.visible_width > 0 && v.visible_height > 0) {
    // The old surface is dropped before the new one is allocated, so the two are never held at
    // once.
    p.cached_picture.reset();
    // An alpha surface is needed only where the overview clears its sides band to transparent.
    const bool alpha = p.overview && p.state.view_appearance->view->sides_size > 0;
    VelCairoSurfacePtr surface(cairo_surface_create_similar(
        cairo_get_target(cr), alpha ? CAIRO_CONTENT_COLOR_ALPHA : CAIRO_CONTENT_COLOR,
        v.visible_width, v.visible_height));
    if (cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS) {
      VelCairoPtr picture(cairo_create(surface.get()));
      clear_for_view(p, picture.get(), v.visible_width, v.visible_height);
      sides = paint_view(p, picture.get(), v);
      p.cached_picture = std::move(surface);
      // State, geometry and the invalid flag are updated only after a successful paint, so a
      // failed allocation leaves the cache empty and the next draw tries again.
      p.cached_state = p.state;
      geometry.sides = sides;
      p.cached_geometry = geometry;
      p.cache_invalid = false;
    } else {
      // No cache: the view is painted straight onto the widget.
      cairo_save(cr);
      cairo_translate(cr, 1, 1);
      cairo_rectangle(cr, 0, 0, v.visible_width, v.visible_height);
      cairo_clip(cr);
      clear_for_view(p, cr, v.visible_width, v.visible_height);
      sides = paint_view(p, cr, v);
      cairo_restore(cr);
    }
  }
  if (p.cached_picture) {
    cairo_set_source_surface(cr, p.cached_picture.get(), 1, 1);
    fill(cr, 1, 1, v.visible_width, v.visible_height);
  }
  if (p.overview) {
    draw_overview_frame(cr, v, sides);
  } else {
    draw_main_frame(cr, a, b, v, sides);
  }
  // The overlay uses the sides value from this paint, or from the cache when nothing was
  // repainted.
  if (p.tool != nullptr && p.tool->draw != nullptr) draw_tool_overlay(p, cr, v, sides);
}

gboolean view_canvas_draw(GtkWidget* widget, cairo_t* cr) {
  ViewCanvas* canvas = VIEW_CANVAS(widget);
  ViewCanvasPrivate& p = priv_of(canvas);
  const int a = gtk_widget_get_allocated_width(widget);
  const int b = gtk_widget_get_allocated_height(widget);
  // Without a report the widget is plain white, with no frame and no tool.
  if (!has_report(p)) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  } else if (!shows_picture(p)) {
    const ViewCanvasScaleAndScroll v = values_of(canvas);
    const int height =
        has_view(p) ? view_painter_draw_view_summary(*p.context, widget, cr, p.state, v.scroll_y, a)
                    : view_painter_draw_text_sheet(*p.context, widget, cr, p.state, v.scroll_y, a);
    // The height the sheet returns, or a change in the visible height, changes the scroll range;
    // the flag delays the signal to the end of this handler.
    if (height != p.last_sheet_height || v.visible_height != p.last_visible_height) {
      p.last_sheet_height = height;
      p.last_visible_height = v.visible_height;
      p.emit_scroll_values = true;
    }
  } else {
    draw_picture(canvas, cr, a, b);
  }
  if (p.emit_scroll_values) {
    // The flag is cleared before the emission, so a handler that scrolls again can raise it for
    // the next draw.
    p.emit_scroll_values = false;
    g_signal_emit(canvas, signals[kScrollValuesChanged], 0);
  }
  return TRUE;
}

void view_canvas_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  parent_size_allocate(widget, allocation);
  ViewCanvasPrivate& p = priv_of(VIEW_CANVAS(widget));
  // Only the picture's scroll range depends on the allocation; the sheets raise the flag from
  // their own height check in draw.
  if (shows_picture(p)) p.emit_scroll_values = true;
}

void update_cursor(ViewCanvas* canvas) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(canvas));
  // There is no window before realize, so view_canvas_realize calls this again once one exists.
  if (window == nullptr) return;
  const ViewCanvasPrivate& p = priv_of(canvas);
  // A crosshair is shown only for a tool whose cursor_kind is 1 and only while the tool cursor is
  // not disabled; anything else resets to the default cursor.
  const bool crosshair = p.tool != nullptr && p.tool->cursor_kind == 1 && !p.tool_cursor_disabled;
  if (!crosshair) {
    gdk_window_set_cursor(window, nullptr);
    return;
  }
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), "crosshair");
  gdk_window_set_cursor(window, cursor);
  // The window keeps its own reference, so the local one is released.
  if (cursor != nullptr) g_object_unref(cursor);
}

gboolean view_canvas_button_press(GtkWidget* widget, GdkEventButton* event) {
  // Only a single press of button 1 is handled; double-click events and other buttons go on to
  // other handlers.
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
  ViewCanvas* canvas = VIEW_CANVAS(widget);
  const ViewCanvasFrame frame = frame_of(canvas);
  const bool inside = view_canvas_press(
      frame, priv_of(canvas).tool, view_canvas_pixel_of_widget_pixel(frame.picture, event->x),
      view_canvas_pixel_of_widget_pixel(frame.picture, event->y),
      [canvas](const ViewCanvasPointer& place) {
        g_signal_emit(canvas, signals[kMouseDown], 0, place.x, place.y, place.view_x, place.view_y,
                      place.in_corner ? TRUE : FALSE);
      });
  // The press is consumed only when view_canvas_press reports it inside, so presses elsewhere
  // propagate.
  return inside ? TRUE : FALSE;
}

gboolean view_canvas_button_release(GtkWidget* widget, GdkEventButton* event) {
  if (event->button != 1) return FALSE;
  // The release carries no position and is emitted for button 1 whatever the pointer's place.
  g_signal_emit(widget, signals[kMouseUp], 0);
  return TRUE;
}

// (x, y) in canvas pixels inside the frame.
void tool_mouse_move(ViewCanvas* canvas, double x, double y) {
  view_canvas_move(frame_of(canvas), priv_of(canvas).tool, x, y);
}

void store_pointer(ViewCanvas* canvas, double x, double y) {
  ViewCanvasPrivate& p = priv_of(canvas);
  const ViewCanvasFrame frame = frame_of(canvas);
  // Kept in picture pixels so that view_canvas_zoom can replay the move at the new scale.
  p.pointer_x = view_canvas_pixel_of_widget_pixel(frame.picture, x);
  p.pointer_y = view_canvas_pixel_of_widget_pixel(frame.picture, y);
  p.pointer_inside = true;
  tool_mouse_move(canvas, p.pointer_x, p.pointer_y);
}

gboolean view_canvas_motion_notify(GtkWidget* widget, GdkEventMotion* event) {
  store_pointer(VIEW_CANVAS(widget), event->x, event->y);
  return FALSE;
}

gboolean view_canvas_enter_notify(GtkWidget* widget, GdkEventCrossing* event) {
  store_pointer(VIEW_CANVAS(widget), event->x, event->y);
  return FALSE;
}

gboolean view_canvas_leave_notify(GtkWidget* widget, GdkEventCrossing*) {
  ViewCanvasPrivate& p = priv_of(VIEW_CANVAS(widget));
  p.pointer_inside = false;
  // mouse_leave is optional in a tool record.
  if (p.tool != nullptr && p.tool->mouse_leave != nullptr) p.tool->mouse_leave(*p.tool);
  return FALSE;
}

void view_canvas_realize(GtkWidget* widget);
void (*parent_realize)(GtkWidget*) = nullptr;

void view_canvas_realize(GtkWidget* widget) {
  parent_realize(widget);
  update_cursor(VIEW_CANVAS(widget));
}

void view_canvas_finalize(GObject* object) {
  ViewCanvas* canvas = VIEW_CANVAS(object);
  // The decoded photo reference is released before the struct that holds it is deleted.
  release_photo(priv_of(canvas));
  delete canvas->priv;
  G_OBJECT_CLASS(view_canvas_parent_class)->finalize(object);
}

bool attempt_zoom(ViewCanvas* canvas, int request, bool test_only) {
  // Without a view no zoom is possible, and the zoom state is not consulted.
  if (!has_view(priv_of(canvas))) return false;
  return view_canvas_attempt_zoom(priv_of(canvas).zoom, shown_of(canvas), request, test_only);
}

}  // namespace

static void view_canvas_class_init(ViewCanvasClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  object_class->finalize = view_canvas_finalize;
  vel_gui_widget_attach_window_callbacks(widget_class, kEventMask, false);
  // The parent handlers are saved before they are replaced, so the overrides can chain to them.
  parent_size_allocate = widget_class->size_allocate;
  widget_class->size_allocate = view_canvas_size_allocate;
  parent_realize = widget_class->realize;
  widget_class->realize = view_canvas_realize;
  widget_class->draw = view_canvas_draw;
  widget_class->button_press_event = view_canvas_button_press;
  widget_class->button_release_event = view_canvas_button_release;
  widget_class->motion_notify_event = view_canvas_motion_notify;
  widget_class->enter_notify_event = view_canvas_enter_notify;
  widget_class->leave_notify_event = view_canvas_leave_notify;
  // Arguments: the press in canvas pixels, the same point in view coordinates, and whether it fell
  // in a corner square.
  signals[kMouseDown] = g_signal_new("mouse-down", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0,
                                     nullptr, nullptr, nullptr, G_TYPE_NONE, 5, G_TYPE_DOUBLE,
                                     G_TYPE_DOUBLE, G_TYPE_DOUBLE, G_TYPE_DOUBLE, G_TYPE_BOOLEAN);
  signals[kMouseUp] = g_signal_new("mouse-up", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0,
                                   nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  signals[kScrollValuesChanged] =
      g_signal_new("scroll-values-changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0,
                   nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
}

static void view_canvas_init(ViewCanvas* canvas) {
  // Deleted in view_canvas_finalize.
  canvas->priv = new ViewCanvasPrivate;
  gtk_widget_set_can_focus(GTK_WIDGET(canvas), FALSE);
}

GtkWidget* view_canvas_new(EditorContext& context, bool overview, bool record_hit_rectangles) {
  auto* canvas = VIEW_CANVAS(g_object_new(TYPE_VIEW_CANVAS, nullptr));
  ViewCanvasPrivate& p = priv_of(canvas);
  p.context = &context;
  p.overview = overview;
  // The overview flag and hit-rectangle recording are fixed at creation.
  p.state.record_hit_rectangles = record_hit_rectangles;
  return GTK_WIDGET(canvas);
}

void view_canvas_set_contents(ViewCanvas* canvas, VelReportType* report_type, VelReport* report,
                              VelViewAppearance* view_appearance) {
  ViewCanvasPrivate& p = priv_of(canvas);
  // The same triple changes nothing and emits no signal.
  if (p.state.report_type == report_type && p.state.report == report &&
      p.state.view_appearance == view_appearance) {
    return;
  }
  const VelViewAppearance* old = p.state.view_appearance;
  // The same view under a new appearance keeps the decoded photo, the cache and the zoom; the
  // state comparison in draw decides whether to repaint.
  const bool same_view = old != nullptr && view_appearance != nullptr &&
                         old->view == view_appearance->view && view_appearance->view != nullptr;
  p.state.report_type = report_type;
  p.state.report = report;
  p.state.view_appearance = view_appearance;
  if (same_view) {
    // In summary mode the new appearance's sheet starts from the top.
    if (in_summary_mode(p)) scroll_to_top_left(canvas);
  } else {
    release_photo(p);
    // A different view drops its photo and cache before the new photo is decoded.
    p.cached_picture.reset();
    if (has_view(p)) decode_photo(p);
    if (has_view(p) && !in_summary_mode(p)) {
      view_canvas_start_new_view(p.zoom, shown_of(canvas));
    } else {
      scroll_to_top_left(canvas);
    }
  }
  p.emit_scroll_values = true;
  redraw(canvas);
}

VelReportType* view_canvas_get_report_type(ViewCanvas* canvas) {
  return priv_of(canvas).state.report_type;
}

VelReport* view_canvas_get_report(ViewCanvas* canvas) {
  return priv_of(canvas).state.report;
}

VelViewAppearance* view_canvas_get_view_appearance(ViewCanvas* canvas) {
  return priv_of(canvas).state.view_appearance;
}

bool view_canvas_has_report(ViewCanvas* canvas) {
  return has_report(priv_of(canvas));
}

bool view_canvas_has_view(ViewCanvas* canvas) {
  return has_view(priv_of(canvas));
}

bool view_canvas_has_text_sheet(ViewCanvas* canvas) {
  return has_report(priv_of(canvas)) && !has_view(priv_of(canvas));
}

bool view_canvas_can_zoom(ViewCanvas* canvas, int request) {
  return attempt_zoom(canvas, request, true);
}

bool view_canvas_zoom(ViewCanvas* canvas, int request) {
  ViewCanvasPrivate& p = priv_of(canvas);
  const bool was_summary = in_summary_mode(p);
  // was_summary is read before the attempt, because a successful zoom can change the zoom level.
  if (!attempt_zoom(canvas, request, false)) return false;
  // 1:1 and fit leave the summary sheet for the view, seen from its centre.
  if (was_summary) store_view_centre(canvas);
  // Zooming emits at once instead of waiting for the next draw.
  g_signal_emit(canvas, signals[kScrollValuesChanged], 0);
  redraw(canvas);
  // Rubber-band feedback follows the new scale.
  if (p.pointer_inside) tool_mouse_move(canvas, p.pointer_x, p.pointer_y);
  return true;
}

void view_canvas_scroll(ViewCanvas* canvas, int x, int y, bool silent) {
  ViewCanvasPrivate& p = priv_of(canvas);
  view_canvas_store_scroll(p.zoom, shown_of(canvas), x, y);
  // A silent scroll stores the offsets and redraws without raising the scroll signal.
  if (!silent) p.emit_scroll_values = true;
  redraw(canvas);
}

bool view_canvas_can_scroll(ViewCanvas* canvas) {
  const ViewCanvasScaleAndScroll v = values_of(canvas);
  // True when the displayed picture is larger than the visible area in either direction.
  return v.visible_width < v.displayed_width || v.visible_height < v.displayed_height;
}

void view_canvas_get_scale_and_scroll_values(ViewCanvas* canvas, double* scale,
                                             int* displayed_width, int* displayed_height,
                                             int* scroll_x, int* scroll_y, int* visible_width,
                                             int* visible_height) {
  const ViewCanvasScaleAndScroll v = values_of(canvas);
  if (scale != nullptr) *scale = v.scale;
  if (displayed_width != nullptr) *displayed_width = v.displayed_width;
  if (displayed_height != nullptr) *displayed_height = v.displayed_height;
  if (scroll_x != nullptr) *scroll_x = v.scroll_x;
  if (scroll_y != nullptr) *scroll_y = v.scroll_y;
  if (visible_width != nullptr) *visible_width = v.visible_width;
  if (visible_height != nullptr) *visible_height = v.visible_height;
}

void view_canvas_fit_in_rectangle(ViewCanvas* canvas, int width, int height, int* fitted_width,
                                  int* fitted_height) {
  ViewCanvasShown shown = shown_of(canvas);
  shown.allocation_width = width;
  shown.allocation_height = height;
  ViewCanvasZoomState fit;
  fit.zoom_level = kViewCanvasZoomFit;
  const ViewCanvasScaleAndScroll v = view_canvas_compute_scale_and_scroll(fit, shown);
  // The two frame pixels are added, so a 398-by-298 fitted picture reports 400 by 300.
  if (fitted_width != nullptr) *fitted_width = v.displayed_width + 2;
  if (fitted_height != nullptr) *fitted_height = v.displayed_height + 2;
}

bool view_canvas_is_view_summary_mode_active(ViewCanvas* canvas) {
  return in_summary_mode(priv_of(canvas));
}

bool view_canvas_can_toggle_view_summary_mode(ViewCanvas* canvas) {
  return has_view(priv_of(canvas)) && !view_canvas_is_editing_anything(canvas);
}

void view_canvas_toggle_view_summary_mode(ViewCanvas* canvas) {
  ViewCanvasPrivate& p = priv_of(canvas);
  if (in_summary_mode(p)) {
    leave_summary_mode(canvas);
    return;
  }
  p.zoom.zoom_level = kViewCanvasZoomSummary;
  // Entering the summary always starts at the top-left of the sheet.
  scroll_to_top_left(canvas);
  p.emit_scroll_values = true;
  redraw(canvas);
}

bool view_canvas_is_show_erased_marks_mode_active(ViewCanvas* canvas) {
  return priv_of(canvas).state.display.show_erased_marks;
}

bool view_canvas_can_toggle_show_erased_marks_mode(ViewCanvas* canvas) {
  return !priv_of(canvas).state.display.hide_all_marks;
}

namespace {

void toggle(ViewCanvas* canvas, bool& flag) {
  flag = !flag;
  // The flag changes even without a view, but a redraw is queued only when a view is shown.
  if (has_view(priv_of(canvas))) redraw(canvas);
}

}  // namespace

void view_canvas_toggle_show_erased_marks_mode(ViewCanvas* canvas) {
  toggle(canvas, priv_of(canvas).state.display.show_erased_marks);
}

bool view_canvas_is_hide_unchanged_marks_mode_active(ViewCanvas* canvas) {
  return priv_of(canvas).state.display.hide_unchanged_marks;
}

bool view_canvas_can_toggle_hide_unchanged_marks_mode(ViewCanvas* canvas) {
  const ViewCanvasPrivate& p = priv_of(canvas);
  // Cannot be toggled while all marks are hidden or while a mark is being edited.
  return !p.state.display.hide_all_marks && p.edited_mark_appearance == nullptr;
}

void view_canvas_toggle_hide_unchanged_marks_mode(ViewCanvas* canvas) {
  toggle(canvas, priv_of(canvas).state.display.hide_unchanged_marks);
}

bool view_canvas_is_hide_all_marks_mode_active(ViewCanvas* canvas) {
  return priv_of(canvas).state.display.hide_all_marks;
}

bool view_canvas_can_toggle_hide_all_marks_mode(ViewCanvas* canvas) {
  return priv_of(canvas).edited_mark_appearance == nullptr;
}

void view_canvas_toggle_hide_all_marks_mode(ViewCanvas* canvas) {
  toggle(canvas, priv_of(canvas).state.display.hide_all_marks);
}

bool view_canvas_is_hide_closeups_mode_active(ViewCanvas* canvas) {
  return priv_of(canvas).state.display.hide_closeups;
}

bool view_canvas_can_toggle_hide_closeups_mode(ViewCanvas* canvas) {
  return !view_canvas_is_editing_anything(canvas);
}

void view_canvas_toggle_hide_closeups_mode(ViewCanvas* canvas) {
  toggle(canvas, priv_of(canvas).state.display.hide_closeups);
}

VelBackgroundStyle view_canvas_get_background_style(ViewCanvas* canvas) {
  return priv_of(canvas).state.display.background_style;
}

void view_canvas_set_background_style(ViewCanvas* canvas, VelBackgroundStyle style) {
  ViewCanvasPrivate& p = priv_of(canvas);
  p.state.display.background_style = style;
  // The summary sheet does not use the background style, so no redraw is queued there.
  if (!in_summary_mode(p)) redraw(canvas);
}

void view_canvas_start_editing_mark(ViewCanvas* canvas, VelMarkAppearance* appearance) {
  ViewCanvasPrivate& p = priv_of(canvas);
  // Editing shows the picture, so the summary is left first.
  leave_summary_mode(canvas);
  p.edited_mark_appearance = appearance;
  view_canvas_show_mark_edit(p.state, appearance);
  redraw(canvas);
}

void view_canvas_stop_editing_mark(ViewCanvas* canvas) {
  ViewCanvasPrivate& p = priv_of(canvas);
  view_canvas_stop_mark_edit(p.state, p.edited_mark_appearance);
  redraw(canvas);
}

VelMarkAppearance* view_canvas_get_edited_mark_appearance(ViewCanvas* canvas) {
  return priv_of(canvas).edited_mark_appearance;
}

bool view_canvas_is_editing_mark(ViewCanvas* canvas) {
  return priv_of(canvas).edited_mark_appearance != nullptr;
}

void view_canvas_start_editing_closeup(ViewCanvas* canvas, VelCloseup* closeup) {
  ViewCanvasPrivate& p = priv_of(canvas);
  leave_summary_mode(canvas);
  p.edited_closeup = closeup;
  view_canvas_show_closeup_edit(p.state, closeup);
  redraw(canvas);
}

void view_canvas_stop_editing_closeup(ViewCanvas* canvas) {
  ViewCanvasPrivate& p = priv_of(canvas);
  view_canvas_stop_closeup_edit(p.state, p.edited_closeup);
  redraw(canvas);
}

VelCloseup* view_canvas_get_edited_closeup(ViewCanvas* canvas) {
  return priv_of(canvas).edited_closeup;
}

bool view_canvas_is_editing_closeup(ViewCanvas* canvas) {
  return priv_of(canvas).edited_closeup != nullptr;
}

bool view_canvas_is_editing_anything(ViewCanvas* canvas) {
  return view_canvas_is_editing_mark(canvas) || view_canvas_is_editing_closeup(canvas);
}

void view_canvas_set_selected_mark_id(ViewCanvas* canvas, uint32_t number) {
  ViewCanvasPrivate& p = priv_of(canvas);
  // The selection is worked out against the mark being edited, if any.
  p.state.selected_mark = view_canvas_mark_selection(number, p.edited_mark_appearance);
  redraw(canvas);
}

void view_canvas_set_selected_closeup_id(ViewCanvas* canvas, uint32_t number) {
  ViewCanvasPrivate& p = priv_of(canvas);
  p.state.selected_closeup = view_canvas_closeup_selection(number, p.edited_closeup);
  redraw(canvas);
}

void view_canvas_set_selected_text_sheet_row(ViewCanvas* canvas, VelTextSheetRow* row) {
  priv_of(canvas).state.selected_text_sheet_row = row;
  redraw(canvas);
}

void view_canvas_set_view_comment_selected(ViewCanvas* canvas, bool selected) {
  priv_of(canvas).state.view_comment_selected = selected;
  redraw(canvas);
}

void view_canvas_set_view_name_selected(ViewCanvas* canvas, bool selected) {
  priv_of(canvas).state.view_name_selected = selected;
  redraw(canvas);
}

void view_canvas_set_tool(ViewCanvas* canvas, ToolRecord* tool) {
  priv_of(canvas).tool = tool;
  // The cursor changes now when the window exists, and otherwise at realize.
  update_cursor(canvas);
  redraw(canvas);
}

void view_canvas_set_tool_mouse_cursor_disabled(ViewCanvas* canvas, bool disabled) {
  priv_of(canvas).tool_cursor_disabled = disabled;
  update_cursor(canvas);
}

void view_canvas_tool_needs_redrawing(ViewCanvas* canvas) {
  redraw(canvas);
}

VelMarkAppearance* view_canvas_pick_mark(ViewCanvas* canvas, double x, double y, double view_x,
                                         double view_y) {
  const ViewCanvasPrivate& p = priv_of(canvas);
  return view_canvas_mark_at(p.state, in_summary_mode(p), values_of(canvas).scale, x, y, view_x,
                             view_y);
}

VelCloseup* view_canvas_pick_closeup(ViewCanvas* canvas, double view_x, double view_y) {
  return view_canvas_closeup_at(priv_of(canvas).state, frame_of(canvas), view_x, view_y);
}

bool view_canvas_pick_in_edited_mark(ViewCanvas* canvas, VelFigure** figure, VelTexttag** text_tag,
                                     VelRemarktag** remark_tag, VelSymboltag** symbol_tag, bool* id,
                                     double x, double y, double view_x, double view_y) {
  ViewCanvasPrivate& p = priv_of(canvas);
  if (p.edited_mark_appearance == nullptr) return false;
  const ViewCanvasScaleAndScroll v = values_of(canvas);
  // A non-negative result from the painter counts as a hit.
  return view_painter_pick_from_mark(p.state.report, *p.edited_mark_appearance, figure, text_tag,
                                     remark_tag, symbol_tag, id, v.scale, x, y, view_x,
                                     view_y) >= 0;
}

VelPoint* view_canvas_pick_point_in_figure(ViewCanvas* canvas, VelFigure* figure, double x,
                                           double y) {
  if (figure == nullptr) return nullptr;
  const ViewCanvasScaleAndScroll v = values_of(canvas);
  return view_canvas_pick_point(*figure, v.scale, v.scroll_x, v.scroll_y, x, y);
}

bool view_canvas_is_click_in_add_segments(ViewCanvas* canvas, double x, double y) {
  return is_in_hit_rectangle(priv_of(canvas).state.add_segments_rectangle, x, y);
}

bool view_canvas_is_click_in_view_comment(ViewCanvas* canvas, double x, double y) {
  return is_in_hit_rectangle(priv_of(canvas).state.comment_rectangle, x, y);
}

bool view_canvas_is_click_in_view_name(ViewCanvas* canvas, double x, double y) {
  return is_in_hit_rectangle(priv_of(canvas).state.name_rectangle, x, y);
}

void view_canvas_notify_view_contents_changed(ViewCanvas* canvas) {
  // Only the view's picture is cached, so a text sheet needs no invalidation.
  if (has_view(priv_of(canvas))) invalidate_and_redraw(canvas);
}

void view_canvas_notify_mark_id_style_changed(ViewCanvas* canvas) {
  view_canvas_notify_view_contents_changed(canvas);
}

void view_canvas_notify_font_size_method_changed(ViewCanvas* canvas) {
  view_canvas_notify_view_contents_changed(canvas);
}

void view_canvas_notify_view_size_changed(ViewCanvas* canvas) {
  ViewCanvasPrivate& p = priv_of(canvas);
  if (!shows_picture(p)) return;
  // The cache is dropped and the scroll range is announced again, since the displayed size
  // changes.
  p.cached_picture.reset();
  p.emit_scroll_values = true;
  redraw(canvas);
}

void view_canvas_notify_closeup_comment_changed(ViewCanvas* canvas) {
  // Redraws only while a view is shown in summary mode.
  if (has_view(priv_of(canvas)) && in_summary_mode(priv_of(canvas))) redraw(canvas);
}

void view_canvas_notify_mark_text_changed(ViewCanvas* canvas) {
  view_canvas_notify_closeup_comment_changed(canvas);
}

void view_canvas_notify_object_id_changed(ViewCanvas* canvas) {
  if (view_canvas_has_text_sheet(canvas)) redraw(canvas);
}

void view_canvas_notify_text_sheet_contents_changed(ViewCanvas* canvas) {
  view_canvas_notify_object_id_changed(canvas);
}

void view_canvas_notify_report_locked(ViewCanvas* canvas) {
  view_canvas_notify_object_id_changed(canvas);
}

void view_canvas_notify_report_started(ViewCanvas* canvas) {
  view_canvas_notify_object_id_changed(canvas);
}

void view_canvas_notify_preferred_languages_changed(ViewCanvas* canvas) {
  view_canvas_notify_object_id_changed(canvas);
  view_canvas_notify_closeup_comment_changed(canvas);
}

bool view_canvas_export_to_jpeg(ViewCanvas* canvas, const char* path) {
  ViewCanvasPrivate& p = priv_of(canvas);
  if (!has_view(p)) {
    vel_error_set("No view is selected.");
    return false;
  }
  // The summary sheet exports the view at 1:1.
  ViewCanvasZoomState zoom = p.zoom;
  if (in_summary_mode(p)) zoom.zoom_level = 0;
  // The computation uses a copy of the zoom state, so the screen's zoom is not changed.
  ViewCanvasScaleAndScroll v = view_canvas_compute_scale_and_scroll(zoom, shown_of(canvas));
  const int width = v.displayed_width;
  const int height = v.displayed_height;
  if (width <= 0 || height <= 0) {
    vel_error_set("No view is selected.");
    return false;
  }
  // For example, a height of 150 gives bands with tops 0, 64 and 128, of 64, 64 and 22 rows; the
  // last band uses only the first 22 rows of the surface.
  const int band_rows = std::min(kExportBandRows, height);
  VelPixelBuf band = vel_pixelbuf_try_alloc(width, band_rows);
  if (!band) return false;
  VelCairoSurfacePtr surface(
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(band.get()),
                                          CAIRO_FORMAT_RGB24, width, band_rows, width * 4));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(cairo_surface_status(surface.get()));
    return false;
  }
  VelJpegBandWriterPtr writer = vel_jpeg_band_writer_begin(
      path, width, height, 100,
      vel_window_stack_busy_progress(p.context->window_stack, "Writing the JPEG file"));
  if (!writer) return false;
  // The export paints with its own scroll: the screen's cached picture and
  // the painter's hit rectangles stay as they are.
  PainterState state = p.state;
  state.record_hit_rectangles = false;
  const bool sides = state.view_appearance->view->sides_size > 0;
  for (int top = 0; top < height; top += band_rows) {
    const int rows = std::min(band_rows, height - top);
    {
      // A new context for each band starts with the identity transform and no clip.
      VelCairoPtr cr(cairo_create(surface.get()));
      if (sides) {
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
      }
      // Each band is painted at scroll (0, top) with the full displayed size, so the view's layout
      // stays the same across bands.
      view_painter_draw_view(*p.context, cr.get(), state, 0, 0, 0, top, width, rows, width, height);
    }
    // Flushed so that all drawing reaches the buffer before the writer reads it.
    cairo_surface_flush(surface.get());
    if (!vel_jpeg_band_writer_write_rows(*writer, band.get(), rows)) return false;
  }
  return vel_jpeg_band_writer_finish(*writer);
}

int view_canvas_get_view_paint_count_for_testing(ViewCanvas* canvas) {
  // Read by tests to tell whether a draw repainted the view.
  return priv_of(canvas).view_paint_count;
}

EditorContext& view_canvas_get_context_for_testing(ViewCanvas* canvas) {
  return *priv_of(canvas).context;
}
