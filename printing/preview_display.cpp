/*
 * Draws a printout preview's page images side by side as a GtkScrollable widget, and computes the
 * geometry it needs as plain functions over page sizes. set_images clones the image list, borrows
 * each image's cairo surface and records its pixel size. update_adjustments then feeds those sizes
 * to the geometry functions to configure the adjustments, and display_draw asks
 * vel_preview_display_visible_pages where each page lands for the current horizontal value. The
 * adjustments are configured again on every size allocation, on every new image list and when the
 * scrollable properties change.
 */
#include "printing/preview_display.h"

#include <algorithm>
#include <memory>

#include "core/raii.h"
#include "toolkit/gui.h"
#include "toolkit/scrollable_widget.h"

// ---- geometry ----

namespace {

// A page's scale fits its height into the allocation minus the top and bottom margins: an image
// 1000 pixels high in a 520-pixel allocation gets (520 - 20) / 1000 = 0.5. A non-positive height
// gives 0, which makes the page zero wide.
double page_scale(const VelPreviewDisplayPageSize& page, int allocation_height) {
  if (page.height <= 0) return 0;
  return (allocation_height - 2 * VEL_PREVIEW_DISPLAY_MARGIN) / page.height;
}

}  // namespace

// Pages are laid out left to right, so the loop stops at the first page whose left edge is past
// the allocation. Example: three 800 x 1000 images, allocation 600 x 520, hvalue 0: scale 0.5,
// width 400, so page 0 starts at 10 and page 1 at 420, both listed, and page 2 at 830 ends the
// loop.
std::vector<VelPreviewDisplayPage> vel_preview_display_visible_pages(
    const std::vector<VelPreviewDisplayPageSize>& pages, int allocation_width,
    int allocation_height, double hvalue) {
  std::vector<VelPreviewDisplayPage> visible;
  double x = VEL_PREVIEW_DISPLAY_MARGIN - hvalue;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (x >= allocation_width) break;
    const double scale = page_scale(pages[i], allocation_height);
    const double width = pages[i].width * scale;
    // A page wholly left of the view, or one with no width, is skipped, but x still advances past
    // it so later pages keep their places.
    if (x + width > 0 && width > 0) {
      VelPreviewDisplayPage page;
      page.index = static_cast<int>(i);
      page.rect = {x, VEL_PREVIEW_DISPLAY_MARGIN, width, pages[i].height * scale};
      page.scale = scale;
      visible.push_back(page);
    }
    x += width + VEL_PREVIEW_DISPLAY_MARGIN;
  }
  return visible;
}

// Example: two 800 x 1000 images at height 520 give 10 + (400 + 10) * 2 = 830.
double vel_preview_display_content_width(const std::vector<VelPreviewDisplayPageSize>& pages,
                                         int allocation_height) {
  double width = VEL_PREVIEW_DISPLAY_MARGIN;
  for (const VelPreviewDisplayPageSize& page : pages) {
    width += page.width * page_scale(page, allocation_height) + VEL_PREVIEW_DISPLAY_MARGIN;
  }
  return width;
}

// Clamping the kept value keeps the view inside the content after a resize or a shorter image
// list. Example: content 830, width 600: upper 830, a value of 300 becomes 230, step 60, page 540.
VelPreviewDisplayAdjustmentValues vel_preview_display_horizontal_adjustment(
    const std::vector<VelPreviewDisplayPageSize>& pages, int allocation_width,
    int allocation_height, double current_value) {
  VelPreviewDisplayAdjustmentValues values;
  values.upper = std::max(vel_preview_display_content_width(pages, allocation_height),
                          static_cast<double>(allocation_width));
  values.value = std::max(0.0, std::min(current_value, values.upper - allocation_width));
  values.step_increment = 0.1 * allocation_width;
  values.page_increment = 0.9 * allocation_width;
  values.page_size = allocation_width;
  return values;
}

// Page size equals upper, so the vertical adjustment never has room to move.
VelPreviewDisplayAdjustmentValues vel_preview_display_vertical_adjustment(int allocation_height) {
  VelPreviewDisplayAdjustmentValues values;
  values.upper = allocation_height;
  values.step_increment = 0.1 * allocation_height;
  values.page_increment = 0.9 * allocation_height;
  values.page_size = allocation_height;
  return values;
}

// ---- the widget ----

struct VelPrintingGuiPreviewDisplayPrivate {
  // Holds the adjustments that the shared scrollable helper sets and drops.
  VelScrollableState scrollable;
  std::unique_ptr<VelPrintoutPreviewImageList> images;
  // The images' sizes in page order, kept beside them for the geometry.
  std::vector<VelPreviewDisplayPageSize> sizes;
  // surfaces and sizes hold one entry per image in page order, so a visible page's index also
  // indexes surfaces in display_draw.
  std::vector<cairo_surface_t*> surfaces;  // borrowed from `images`
};

struct _VelPrintingGuiPreviewDisplay {
  GtkWidget parent_instance;
  VelPrintingGuiPreviewDisplayPrivate* priv;
};

G_DEFINE_TYPE_WITH_CODE(VelPrintingGuiPreviewDisplay, vel_printing_gui_preview_display,
                        GTK_TYPE_WIDGET, G_IMPLEMENT_INTERFACE(GTK_TYPE_SCROLLABLE, nullptr))

namespace {

// Reads the current horizontal value so that a resize or new images keep the scroll position
// wherever the clamp allows; either adjustment may be null until a parent supplies it.
void update_adjustments(VelPrintingGuiPreviewDisplay* display) {
  VelPrintingGuiPreviewDisplayPrivate* p = display->priv;
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(display), &allocation);
  if (p->scrollable.hadjustment != nullptr) {
    const VelPreviewDisplayAdjustmentValues h = vel_preview_display_horizontal_adjustment(
        p->sizes, allocation.width, allocation.height,
        gtk_adjustment_get_value(p->scrollable.hadjustment));
    gtk_adjustment_configure(p->scrollable.hadjustment, h.value, h.lower, h.upper, h.step_increment,
                             h.page_increment, h.page_size);
  }
  if (p->scrollable.vadjustment != nullptr) {
    const VelPreviewDisplayAdjustmentValues v =
        vel_preview_display_vertical_adjustment(allocation.height);
    gtk_adjustment_configure(p->scrollable.vadjustment, v.value, v.lower, v.upper, v.step_increment,
                             v.page_increment, v.page_size);
  }
}

void update(GtkWidget* widget) {
  update_adjustments(VEL_PRINTING_GUI_PREVIEW_DISPLAY(widget));
}

// update is handed to the shared scrollable helper as the callback that reconfigures the
// adjustments from this display's geometry.
void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  vel_scrollable_widget_set_property(GTK_WIDGET(object),
                                     VEL_PRINTING_GUI_PREVIEW_DISPLAY(object)->priv->scrollable, id,
                                     value, pspec, update);
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  vel_scrollable_widget_get_property(
      object, VEL_PRINTING_GUI_PREVIEW_DISPLAY(object)->priv->scrollable, id, value, pspec);
}

// The borrowed surfaces are cleared before the image list that owns them is released, so no
// dangling pointers remain.
void display_destroy(GtkWidget* widget) {
  VelPrintingGuiPreviewDisplay* display = VEL_PRINTING_GUI_PREVIEW_DISPLAY(widget);
  VelPrintingGuiPreviewDisplayPrivate* p = display->priv;
  vel_scrollable_widget_drop_adjustments(GTK_WIDGET(display), p->scrollable);
  p->surfaces.clear();
  p->sizes.clear();
  p->images.reset();
  GTK_WIDGET_CLASS(vel_printing_gui_preview_display_parent_class)->destroy(widget);
}

// priv is deleted here rather than in destroy, since a destroyed widget can still be referenced;
// the pointer is nulled afterwards.
void display_finalize(GObject* object) {
  VelPrintingGuiPreviewDisplay* display = VEL_PRINTING_GUI_PREVIEW_DISPLAY(object);
  vel_scrollable_widget_drop_adjustments(GTK_WIDGET(display), display->priv->scrollable);
  delete display->priv;
  display->priv = nullptr;
  G_OBJECT_CLASS(vel_printing_gui_preview_display_parent_class)->finalize(object);
}

// The own-window allocation of the GUI layer, which this one extends.
void (*own_window_size_allocate)(GtkWidget*, GtkAllocation*) = nullptr;

// Chains to the handler saved in class_init first, so the new allocation is stored before
// update_adjustments reads it.
void display_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  own_window_size_allocate(widget, allocation);
  update_adjustments(VEL_PRINTING_GUI_PREVIEW_DISPLAY(widget));
}

void display_get_preferred_size(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 100;
  *natural = 100;
}

// The whole area is painted mid-grey first; the pages then cover it, leaving grey margins. Without
// a horizontal adjustment the view is drawn unscrolled.
gboolean display_draw(GtkWidget* widget, cairo_t* cr) {
  VelPrintingGuiPreviewDisplayPrivate* p = VEL_PRINTING_GUI_PREVIEW_DISPLAY(widget)->priv;
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  VelCairoSaveGuard guard(cr);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  const double hvalue = p->scrollable.hadjustment != nullptr
                            ? gtk_adjustment_get_value(p->scrollable.hadjustment)
                            : 0;
  for (const VelPreviewDisplayPage& page :
       vel_preview_display_visible_pages(p->sizes, width, height, hvalue)) {
    // Each page gets its own save guard so its clip, translation and scale do not carry over to
    // the next page; the scale maps image pixels into the page rectangle, with image pixel (0, 0)
    // at its corner.
    VelCairoSaveGuard page_guard(cr);
    cairo_rectangle(cr, page.rect.x, page.rect.y, page.rect.width, page.rect.height);
    cairo_clip(cr);
    cairo_translate(cr, page.rect.x, page.rect.y);
    cairo_scale(cr, page.scale, page.scale);
    cairo_set_source_surface(cr, p->surfaces[page.index], 0, 0);
    cairo_paint(cr);
  }
  // Returning FALSE lets the draw signal go on to other handlers.
  return FALSE;
}

}  // namespace

static void vel_printing_gui_preview_display_class_init(VelPrintingGuiPreviewDisplayClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = display_finalize;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->destroy = display_destroy;
  // Its own GDK window receives the scroll events.
  vel_gui_widget_attach_window_callbacks(
      widget_class, static_cast<GdkEventMask>(GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK), false);
  // Saved after vel_gui_widget_attach_window_callbacks, so the handler kept is whatever that call
  // left in place, and display_size_allocate chains to it.
  own_window_size_allocate = widget_class->size_allocate;
  widget_class->size_allocate = display_size_allocate;
  widget_class->get_preferred_width = display_get_preferred_size;
  widget_class->get_preferred_height = display_get_preferred_size;
  widget_class->draw = display_draw;
  vel_scrollable_widget_override_properties(object_class);
}

static void vel_printing_gui_preview_display_init(VelPrintingGuiPreviewDisplay* display) {
  display->priv = new VelPrintingGuiPreviewDisplayPrivate();
  gtk_widget_set_has_window(GTK_WIDGET(display), TRUE);
}

GtkWidget* vel_printing_gui_preview_display_new() {
  // Setting both scrollable properties at construction runs set_property for each before any
  // scrolled window hands in real adjustments.
  return GTK_WIDGET(g_object_new(VEL_TYPE_PRINTING_GUI_PREVIEW_DISPLAY, "hadjustment", nullptr,
                                 "vadjustment", nullptr, nullptr));
}

// sizes is empty both after a null list and after an empty one.
bool vel_printing_gui_preview_display_has_images(VelPrintingGuiPreviewDisplay* display) {
  return !display->priv->sizes.empty();
}

// The clone is taken before the old list is released, so a list the display already holds can be
// passed back in. Both vectors are rebuilt from scratch to stay parallel with the new list.
void vel_printing_gui_preview_display_set_images(VelPrintingGuiPreviewDisplay* display,
                                                 const VelPrintoutPreviewImageList* list) {
  VelPrintingGuiPreviewDisplayPrivate* p = display->priv;
  std::unique_ptr<VelPrintoutPreviewImageList> copy;
  if (list != nullptr) copy = vel_printout_preview_image_list_clone(*list);
  p->surfaces.clear();
  p->sizes.clear();
  p->images = std::move(copy);
  if (p->images != nullptr) {
    for (VelPrintoutPreviewImage* image : p->images->images) {
      cairo_surface_t* surface = image->surface.get();
      p->surfaces.push_back(surface);
      p->sizes.push_back(
          {cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)});
    }
  }
  update_adjustments(display);
  gtk_widget_queue_draw(GTK_WIDGET(display));
}

int vel_printing_gui_preview_display_get_image_count(VelPrintingGuiPreviewDisplay* display) {
  return static_cast<int>(display->priv->sizes.size());
}

GtkWidget* vel_printing_gui_create_preview_display() {
  GtkWidget* display = vel_printing_gui_preview_display_new();
  gtk_widget_show(display);
  return display;
}

// The container takes the shown display.
GtkWidget* vel_printing_gui_add_preview_display(GtkWidget* container) {
  GtkWidget* display = vel_printing_gui_create_preview_display();
  gtk_container_add(GTK_CONTAINER(container), display);
  return display;
}
