/*
 * A window-less GtkWidget that paints one rectangle of a view, scaled to fit its allocation.
 * cropped_view_display_new stores the rectangle and the painter state, takes a decoded photo, and
 * fixes the preferred size once from the rectangle and the maxima. Layout runs in height-for-width
 * mode, so an allocation wider than preferred can grow the height up to the maximum. Each draw
 * paints the background, works out the inner picture size and a centred origin, then draws the
 * black frame, the grey sides if any, and the view clipped to the inner area.
 */
#include "editor/cropped_view_display.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/image.h"
#include "core/raii.h"
#include "editor/view_painter.h"

namespace {

// Grey level painted under the picture when the view's sides_size is nonzero.
constexpr double kSidesGrey = 0.251;

// Held by pointer: created in init and deleted in finalize.
struct CroppedViewDisplayPrivate {
  EditorContext* context = nullptr;
  VelRectangle rectangle;
  PainterState state;
  int preferred_width = 0;
  int preferred_height = 0;
  int max_height = 0;
};

}  // namespace

struct _CroppedViewDisplay {
  GtkWidget parent_instance;
  CroppedViewDisplayPrivate* priv;
};

G_DEFINE_TYPE(CroppedViewDisplay, cropped_view_display, GTK_TYPE_WIDGET)

namespace {

CroppedViewDisplayPrivate& priv_of(GtkWidget* widget) {
  return *CROPPED_VIEW_DISPLAY(widget)->priv;
}

// Nulls the pointer after the unref, so destroy and finalize can both call it without a second
// unref.
void release_photo(CroppedViewDisplayPrivate& p) {
  if (p.state.decoded_image != nullptr) vel_image_decompressed_unref(p.state.decoded_image);
  p.state.decoded_image = nullptr;
}

void cropped_view_display_destroy(GtkWidget* widget) {
  release_photo(priv_of(widget));
  GTK_WIDGET_CLASS(cropped_view_display_parent_class)->destroy(widget);
}

void cropped_view_display_finalize(GObject* object) {
  CroppedViewDisplay* display = CROPPED_VIEW_DISPLAY(object);
  release_photo(*display->priv);
  delete display->priv;
  display->priv = nullptr;
  G_OBJECT_CLASS(cropped_view_display_parent_class)->finalize(object);
}

void get_preferred_width(GtkWidget* widget, int* minimum, int* natural) {
  *minimum = *natural = priv_of(widget).preferred_width;
}

void get_preferred_height(GtkWidget* widget, int* minimum, int* natural) {
  *minimum = *natural = priv_of(widget).preferred_height;
}

GtkSizeRequestMode get_request_mode(GtkWidget*) {
  return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

void get_preferred_height_for_width(GtkWidget* widget, int width, int* minimum, int* natural) {
  const CroppedViewDisplayPrivate& p = priv_of(widget);
  *minimum = *natural = cropped_view_display_compute_height_for_width(
      p.rectangle.width, p.rectangle.height, width, {p.preferred_width, p.preferred_height},
      p.max_height);
}

void fill(cairo_t* cr, int x, int y, int width, int height) {
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
}

gboolean cropped_view_display_draw(GtkWidget* widget, cairo_t* cr) {
  CroppedViewDisplayPrivate& p = priv_of(widget);
  const int a = gtk_widget_get_allocated_width(widget);
  const int b = gtk_widget_get_allocated_height(widget);
  gtk_render_background(gtk_widget_get_style_context(widget), cr, 0, 0, a, b);
  const VelRectangle& r = p.rectangle;
  // A rectangle without area, or no appearance to paint, leaves just the background.
  if (r.width <= 0 || r.height <= 0 || p.state.view_appearance == nullptr) return FALSE;
  const CroppedViewDisplaySize inner =
      cropped_view_display_compute_inner_size(r.width, r.height, a, b);
  const int iw = inner.width;
  const int ih = inner.height;
  if (iw <= 0 || ih <= 0) return FALSE;

  VelCairoSaveGuard guard(cr);
  const CroppedViewDisplayOrigin origin = cropped_view_display_compute_origin(inner, a, b);
  cairo_translate(cr, origin.x, origin.y);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // The frame is the top row iw + 2 wide, the two side columns and the bottom row; the picture
  // itself starts at (1, 1).
  fill(cr, 0, 0, iw + 2, 1);
  fill(cr, 0, 1, 1, ih);
  fill(cr, iw + 1, 1, 1, ih);
  fill(cr, 0, ih + 1, iw + 2, 1);
  const VelView& view = *p.state.view_appearance->view;
  if (view.sides_size != 0) {
    cairo_set_source_rgb(cr, kSidesGrey, kSidesGrey, kSidesGrey);
    fill(cr, 1, 1, iw, ih);
  }
  // 64-bit products: a large view times the inner size can pass 2^31.
  const auto scaled = [](int64_t value, int64_t numerator, int64_t denominator) {
    return static_cast<int>(value * numerator / denominator);
  };
  cairo_rectangle(cr, 1, 1, iw, ih);
  cairo_clip(cr);
  // The rectangle's origin and the view's size are scaled by the inner-to-rectangle ratio. For
  // example, a rectangle at x 100 and 400 wide, shown in a picture 200 wide, on a view 2000 wide,
  // gives an offset of 50 and a view width of 1000. The casts truncate toward zero.
  view_painter_draw_view(*p.context, cr, p.state, 1, 1, scaled(r.x, iw, r.width),
                         scaled(r.y, ih, r.height), iw, ih,
                         scaled(vel_view_get_width(view), iw, r.width),
                         scaled(vel_view_get_height(view), ih, r.height));
  return FALSE;
}

}  // namespace

static void cropped_view_display_class_init(CroppedViewDisplayClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = cropped_view_display_finalize;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->destroy = cropped_view_display_destroy;
  widget_class->draw = cropped_view_display_draw;
  widget_class->get_preferred_width = get_preferred_width;
  widget_class->get_preferred_height = get_preferred_height;
  widget_class->get_request_mode = get_request_mode;
  widget_class->get_preferred_height_for_width = get_preferred_height_for_width;
}

static void cropped_view_display_init(CroppedViewDisplay* display) {
  display->priv = new CroppedViewDisplayPrivate;
  gtk_widget_set_has_window(GTK_WIDGET(display), FALSE);
}

CroppedViewDisplaySize cropped_view_display_compute_size(int w, int h, int max_width,
                                                         int max_height) {
  if (w <= 0 || h <= 0) return {2, 2};
  // This is the width at full height, frame included. For example, 400x200 within 600x300 gives
  // 298*400/200+2 = 598, which fits. With a maximum width of 500 it does not fit, so the height
  // follows the width instead: 498*200/400+2 = 251, giving 500x251.
  const int64_t width = int64_t{max_height - 2} * w / h + 2;
  if (width > max_width) {
    return {max_width, static_cast<int>(int64_t{max_width - 2} * h / w + 2)};
  }
  return {static_cast<int>(width), max_height};
}

CroppedViewDisplaySize cropped_view_display_compute_inner_size(int w, int h, int allocated_width,
                                                               int allocated_height) {
  if (w <= 0 || h <= 0) return {0, 0};
  // The width is tried as the limit first: 400x200 in 300x300 gives 298 wide and 149 high. If that
  // height overflows, the height becomes the limit: in 600x100, 299 exceeds 98, so the result is
  // 98 high and 400*98/200 = 196 wide.
  int iw = allocated_width - 2;
  int ih = static_cast<int>(int64_t{h} * iw / w);
  if (ih > allocated_height - 2) {
    iw = static_cast<int>(int64_t{w} * (allocated_height - 2) / h);
    ih = allocated_height - 2;
  }
  return {iw, ih};
}

int cropped_view_display_compute_height_for_width(int w, int h, int width,
                                                  const CroppedViewDisplaySize& preferred,
                                                  int max_height) {
  // A width no larger than the preferred one keeps the preferred height, and so does a rectangle
  // without area.
  if (w <= 0 || h <= 0 || width <= preferred.width) return preferred.height;
  const int64_t filled = int64_t{width - 2} * h / w + 2;
  // For example, 400x200 with a preferred size of 500x251 and a maximum height of 300: at width
  // 560 the fill is 558*200/400+2 = 281; at 700 it would be 351 and is clamped to 300. The max
  // keeps the upper bound at or above the lower one, as std::clamp requires.
  return static_cast<int>(
      std::clamp<int64_t>(filled, preferred.height, std::max(max_height, preferred.height)));
}

CroppedViewDisplayOrigin cropped_view_display_compute_origin(const CroppedViewDisplaySize& inner,
                                                             int allocated_width,
                                                             int allocated_height) {
  // Halves what is left after the picture and the frame's two pixels; an allocation smaller than
  // the picture gives 0, pinning it to the top left rather than going negative.
  return {std::max(0, (allocated_width - inner.width - 2) / 2),
          std::max(0, (allocated_height - inner.height - 2) / 2)};
}

std::optional<VelRectangle> mark_gui_get_display_rectangle(const VelView& view,
                                                           const VelDoubleRectangle& extents) {
  // Negated tests also reject NaN extents.
  if (!(extents.width > 0) || !(extents.height > 0)) return std::nullopt;
  const int view_width = vel_view_get_width(view);
  const int view_height = vel_view_get_height(view);
  const int larger = std::max(view_width, view_height);
  // For example, a 3000x2000 view gets a margin of 60, and a 1000x800 view gets 50.
  const int margin = larger >= 2500 ? larger / 50 : 50;
  // Doubles until clipped: extents far off the view stay representable.
  const double x0 = std::max(0.0, std::trunc(extents.x) - margin);
  const double y0 = std::max(0.0, std::trunc(extents.y) - margin);
  // trunc and ceil widen the extents to whole pixels: x 10.7 with width 20 gives x0 = max(0, 10 -
  // 50) = 0 and x1 = 31 + 50 = 81, unless the view is narrower.
  const double x1 =
      std::min(std::ceil(extents.x + extents.width) + margin, static_cast<double>(view_width));
  const double y1 =
      std::min(std::ceil(extents.y + extents.height) + margin, static_cast<double>(view_height));
  // A mark lying wholly outside the view (points dragged out, the framing
  // changed) leaves nothing to show.
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  VelRectangle r;
  r.x = static_cast<int32_t>(x0);
  r.y = static_cast<int32_t>(y0);
  r.width = static_cast<int32_t>(x1 - x0);
  r.height = static_cast<int32_t>(y1 - y0);
  return r;
}

GtkWidget* cropped_view_display_new(EditorContext& context, VelReportType* report_type,
                                    VelReport* report, VelViewAppearance* view_appearance,
                                    uint32_t selected_mark, const VelRectangle& rectangle,
                                    int max_width, int max_height) {
  GtkWidget* widget = GTK_WIDGET(g_object_new(TYPE_CROPPED_VIEW_DISPLAY, nullptr));
  CroppedViewDisplayPrivate& p = priv_of(widget);
  p.context = &context;
  p.rectangle = rectangle;
  p.state.report_type = report_type;
  p.state.report = report;
  p.state.view_appearance = view_appearance;
  p.state.display.hide_closeups = true;
  p.state.selected_mark = selected_mark;
  // The photo is decoded only when the appearance has an image; release_photo drops that
  // reference.
  if (view_appearance != nullptr && view_appearance->view->image != nullptr) {
    p.state.decoded_image = vel_image_get_decompressed(*view_appearance->view->image);
  }
  const CroppedViewDisplaySize size =
      cropped_view_display_compute_size(rectangle.width, rectangle.height, max_width, max_height);
  p.preferred_width = size.width;
  p.preferred_height = size.height;
  // Kept for height-for-width, which may grow the picture past the preferred height up to this
  // value.
  p.max_height = max_height;
  return widget;
}
