/*
 * A GtkFrame subclass that shows a list of borrowed image pointers as thumbnails in a drawing area
 * beside a vertical scroll bar, with the layout arithmetic kept as plain functions at the end.
 * Each draw first lets the allocated size reconfigure the scroll bar's adjustment, then paints
 * every thumbnail centred in its cell, shifted up by the scroll offset. A click is hit-tested
 * against the same layout, and a changed selection emits "selection-changed" and redraws. The
 * wheel and the scroll bar both move the adjustment, whose value-changed handler copies the value
 * into the offset. Adding or removing an image forgets the last size so that the next draw
 * recomputes the range.
 */
#include "editor/image_picker.h"

#include "toolkit/gui.h"

namespace {

// Packed as 0xRRGGBB and split into channels by set_source_rgb.
constexpr guint32 kSelectionFrame = 0xE0E0E0;

// Shared by all callbacks of one picker; created in init and deleted in finalize. The image
// pointers are borrowed: nothing here frees them.
struct PickerPrivate {
  std::vector<VelImage*> images;
  VelImage* selected = nullptr;
  // Each held by one reference until "destroy".
  GtkWidget* scrollbar = nullptr;
  GtkWidget* drawing_area = nullptr;
  // Vertical scroll in pixels: content y equals area y plus offset. It follows the adjustment's
  // value, truncated to int.
  int offset = 0;
  // Reset to 0 to make the next drawing set a new scroll range.
  int last_width = 0;
  int last_height = 0;
  // Kept so that destroy can disconnect each handler before dropping its references.
  gulong draw_handler = 0;
  gulong button_press_handler = 0;
  gulong scroll_handler = 0;
  gulong value_changed_handler = 0;
};

guint selection_changed_signal = 0;

}  // namespace

struct _ImageGuiImagePicker {
  GtkFrame parent_instance;
  PickerPrivate* priv;
};

G_DEFINE_TYPE(ImageGuiImagePicker, image_gui_image_picker, GTK_TYPE_FRAME)

namespace {

PickerPrivate& priv_of(ImageGuiImagePicker* picker) {
  return *picker->priv;
}

// Each byte becomes a fraction of 255; for example 0x102030 gives 16/255, 32/255 and 48/255.
void set_source_rgb(cairo_t* cr, guint32 colour) {
  cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                       (colour & 0xFF) / 255.0);
}

GtkAdjustment* adjustment_of(PickerPrivate& p) {
  return gtk_range_get_adjustment(GTK_RANGE(p.scrollbar));
}

// Runs only when the size differs from the last one seen. The offset is read back after
// configuring so that it matches the value the adjustment actually holds.
void update_scroll_range(PickerPrivate& p, int width, int height) {
  if (width == p.last_width && height == p.last_height) return;
  p.last_width = width;
  p.last_height = height;
  const ImagePickerScrollRange range =
      image_picker_scroll_range(static_cast<int>(p.images.size()), width, height, p.offset);
  gtk_adjustment_configure(adjustment_of(p), range.value, 0, range.upper, range.step_increment,
                           range.page_increment, range.page_size);
  p.offset = static_cast<int>(gtk_adjustment_get_value(adjustment_of(p)));
}

// Four 5-pixel bands from 2 to 7 pixels outside the thumbnail. The negative sizes make the right
// and bottom bands extend leftward and upward from x + w + 7 and y + h + 7, and the full-width top
// and bottom bands cover the corners.
void draw_selection_frame(cairo_t* cr, double x, double y, int width, int height) {
  set_source_rgb(cr, kSelectionFrame);
  cairo_rectangle(cr, x - 7, y - 7, width + 14, 5);
  cairo_rectangle(cr, x - 7, y - 2, 5, height + 4);
  cairo_rectangle(cr, x + width + 7, y - 2, -5, height + 4);
  cairo_rectangle(cr, x - 7, y + height + 7, width + 14, -5);
  cairo_fill(cr);
}

// The range is updated before translating, so the offset used here is already clamped for the
// current size.
gboolean draw_callback(GtkWidget* area, cairo_t* cr, gpointer data) {
  PickerPrivate& p = priv_of(IMAGE_GUI_IMAGE_PICKER(data));
  const int width = gtk_widget_get_allocated_width(area);
  const int height = gtk_widget_get_allocated_height(area);
  update_scroll_range(p, width, height);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_translate(cr, 0, -p.offset);
  const std::vector<ImagePickerPoint> cells =
      image_picker_layout_cells(static_cast<int>(p.images.size()), width);
  for (size_t i = 0; i < p.images.size(); ++i) {
    VelImage* image = p.images[i];
    const int w = image->thumbnail_width;
    const int h = image->thumbnail_height;
    // Centred in the 150-pixel square rather than the 160-pixel cell, so the 10-pixel gap lies
    // right and below. A 150 x 100 thumbnail at cell (10, 10) is drawn at (10, 35).
    const int x = cells[i].x + (kImagePickerThumbnail - w) / 2;
    const int y = cells[i].y + (kImagePickerThumbnail - h) / 2;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rectangle(cr, 0, 0, w, h);
    if (image->thumbnail) {
      cairo_set_source(cr, image->thumbnail.get());
    } else {
      // An image without a thumbnail surface is shown as a black rectangle of its thumbnail size.
      cairo_set_source_rgb(cr, 0, 0, 0);
    }
    cairo_fill(cr);
    cairo_restore(cr);
    // Drawn after the restore, so it is still in content coordinates shifted by the offset.
    if (image == p.selected) draw_selection_frame(cr, x, y, w, h);
  }
  return TRUE;
}

void set_selection(ImageGuiImagePicker* picker, VelImage* image) {
  PickerPrivate& p = priv_of(picker);
  // Setting the same image again emits nothing. The null check covers calls made after destroy.
  if (p.selected == image) return;
  p.selected = image;
  g_signal_emit(picker, selection_changed_signal, 0);
  if (p.drawing_area != nullptr) gtk_widget_queue_draw(p.drawing_area);
}

gboolean button_press_callback(GtkWidget* area, GdkEventButton* event, gpointer data) {
  auto* picker = IMAGE_GUI_IMAGE_PICKER(data);
  PickerPrivate& p = priv_of(picker);
  // Double and triple clicks arrive as other event types; returning FALSE lets them propagate.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  const int index =
      image_picker_hit(static_cast<int>(p.images.size()), gtk_widget_get_allocated_width(area),
                       p.offset, event->x, event->y);
  // A click that misses every thumbnail, including in the gaps, clears the selection.
  set_selection(picker, index >= 0 ? p.images[index] : nullptr);
  return TRUE;
}

gboolean scroll_callback(GtkWidget*, GdkEventScroll* event, gpointer data) {
  PickerPrivate& p = priv_of(IMAGE_GUI_IMAGE_PICKER(data));
  double step = 0;
  if (event->direction == GDK_SCROLL_UP) step = -1;
  if (event->direction == GDK_SCROLL_DOWN) step = 1;
  // Smooth and sideways scroll events are not handled and are passed on.
  if (step == 0) return FALSE;
  GtkAdjustment* adjustment = adjustment_of(p);
  const double page = gtk_adjustment_get_page_increment(adjustment);
  // set_value keeps the value inside the range.
  gtk_adjustment_set_value(adjustment, gtk_adjustment_get_value(adjustment) + step * page / 10);
  return TRUE;
}

void value_changed_callback(GtkAdjustment* adjustment, gpointer data) {
  PickerPrivate& p = priv_of(IMAGE_GUI_IMAGE_PICKER(data));
  const int offset = static_cast<int>(gtk_adjustment_get_value(adjustment));
  // Skips redraws when the fractional change truncates to the same offset.
  if (offset == p.offset) return;
  p.offset = offset;
  gtk_widget_queue_draw(p.drawing_area);
}

// The row wraps when the cell after this one would end beyond the width.
ImagePickerPoint next_cell(ImagePickerPoint at, int width) {
  // With a width of 500, cells start at x 10, 170 and 330; from 330 the next cell would end at
  // 650, so the row wraps. A width too small for even one cell still places one cell per row.
  if (at.x + 2 * kImagePickerCell > width) return {kImagePickerMargin, at.y + kImagePickerCell};
  return {at.x + kImagePickerCell, at.y};
}

// Zeroing the remembered size makes the next draw reconfigure the adjustment even if the size is
// unchanged.
void force_new_range(PickerPrivate& p) {
  p.last_width = 0;
  p.last_height = 0;
  if (p.drawing_area != nullptr) gtk_widget_queue_draw(p.drawing_area);
}

// The null check lets destroy run more than once; the parent's destroy runs last.
void image_gui_image_picker_destroy(GtkWidget* widget) {
  PickerPrivate& p = priv_of(IMAGE_GUI_IMAGE_PICKER(widget));
  if (p.drawing_area != nullptr) {
    g_signal_handler_disconnect(p.drawing_area, p.draw_handler);
    g_signal_handler_disconnect(p.drawing_area, p.button_press_handler);
    g_signal_handler_disconnect(p.drawing_area, p.scroll_handler);
    g_signal_handler_disconnect(adjustment_of(p), p.value_changed_handler);
    g_object_unref(p.drawing_area);
    g_object_unref(p.scrollbar);
    p.drawing_area = nullptr;
    p.scrollbar = nullptr;
  }
  p.images.clear();
  p.selected = nullptr;
  GTK_WIDGET_CLASS(image_gui_image_picker_parent_class)->destroy(widget);
}

// Runs after destroy, so no callback can reach priv once it is deleted.
void image_gui_image_picker_finalize(GObject* object) {
  auto* picker = IMAGE_GUI_IMAGE_PICKER(object);
  delete picker->priv;
  G_OBJECT_CLASS(image_gui_image_picker_parent_class)->finalize(object);
}

}  // namespace

static void image_gui_image_picker_class_init(ImageGuiImagePickerClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = image_gui_image_picker_finalize;
  GTK_WIDGET_CLASS(klass)->destroy = image_gui_image_picker_destroy;
  selection_changed_signal =
      g_signal_new("selection-changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 0);
}

static void image_gui_image_picker_init(ImageGuiImagePicker* picker) {
  picker->priv = new PickerPrivate();
}

// The extra references keep the drawing area and scroll bar alive until destroy drops them. With 3
// columns and 2 rows the request is 490 x 330.
GtkWidget* image_gui_image_picker_new(int columns, int rows) {
  auto* picker = IMAGE_GUI_IMAGE_PICKER(
      g_object_new(TYPE_IMAGE_GUI_IMAGE_PICKER, "shadow-type", GTK_SHADOW_IN, nullptr));
  PickerPrivate& p = priv_of(picker);
  GtkWidget* box = vel_gui_add_hbox(GTK_WIDGET(picker), false);
  p.drawing_area = vel_gui_create_drawing_area();
  g_object_ref(p.drawing_area);
  gtk_widget_set_size_request(p.drawing_area, columns * kImagePickerCell + kImagePickerMargin,
                              rows * kImagePickerCell + kImagePickerMargin);
  gtk_widget_add_events(p.drawing_area, GDK_BUTTON_PRESS_MASK | GDK_SCROLL_MASK);
  gtk_box_pack_start(GTK_BOX(box), p.drawing_area, TRUE, TRUE, 0);
  p.scrollbar = vel_gui_pack_vscrollbar(box, nullptr);
  g_object_ref(p.scrollbar);
  p.draw_handler = g_signal_connect(p.drawing_area, "draw", G_CALLBACK(draw_callback), picker);
  p.button_press_handler = g_signal_connect(p.drawing_area, "button-press-event",
                                            G_CALLBACK(button_press_callback), picker);
  p.scroll_handler =
      g_signal_connect(p.drawing_area, "scroll-event", G_CALLBACK(scroll_callback), picker);
  p.value_changed_handler = g_signal_connect(adjustment_of(p), "value-changed",
                                             G_CALLBACK(value_changed_callback), picker);
  gtk_widget_show(GTK_WIDGET(picker));
  return GTK_WIDGET(picker);
}

void image_gui_image_picker_add_image(ImageGuiImagePicker* picker, VelImage* image,
                                      bool select_it) {
  PickerPrivate& p = priv_of(picker);
  // No duplicate check: the same pointer added twice gets two cells, and remove erases every copy.
  p.images.push_back(image);
  if (select_it) set_selection(picker, image);
  force_new_range(p);
}

void image_gui_image_picker_remove_image(ImageGuiImagePicker* picker, VelImage* image) {
  PickerPrivate& p = priv_of(picker);
  // The signal is emitted while the image is still in the list.
  if (p.selected == image) set_selection(picker, nullptr);
  std::erase(p.images, image);
  force_new_range(p);
}

VelImage* image_gui_image_picker_get_selected_image(ImageGuiImagePicker* picker) {
  return priv_of(picker).selected;
}

const std::vector<VelImage*>& image_gui_image_picker_get_images(ImageGuiImagePicker* picker) {
  return priv_of(picker).images;
}

GtkWidget* image_gui_image_picker_get_drawing_area_for_testing(ImageGuiImagePicker* picker) {
  return priv_of(picker).drawing_area;
}

GtkWidget* image_gui_image_picker_get_scrollbar_for_testing(ImageGuiImagePicker* picker) {
  return priv_of(picker).scrollbar;
}

std::vector<ImagePickerPoint> image_picker_layout_cells(int count, int width) {
  std::vector<ImagePickerPoint> cells;
  ImagePickerPoint at{kImagePickerMargin, kImagePickerMargin};
  for (int i = 0; i < count; ++i) {
    cells.push_back(at);
    at = next_cell(at, width);
  }
  return cells;
}

int image_picker_content_height(int count, int width) {
  ImagePickerPoint at{kImagePickerMargin, kImagePickerMargin};
  for (int i = 0; i < count; ++i) at = next_cell(at, width);
  // A partly filled last row adds one cell height. At width 500, three images give 170 and four
  // give 330. The top margin is counted, the bottom one is not.
  return at.x != kImagePickerMargin ? at.y + kImagePickerCell : at.y;
}

ImagePickerScrollRange image_picker_scroll_range(int count, int width, int height, int offset) {
  const int content = image_picker_content_height(count, width);
  // When the content fits, upper equals page_size (10), so there is nothing to scroll.
  if (content <= height) return {0, 10, 10, 10, 10};
  ImagePickerScrollRange range;
  // Clamps the offset to the last full page. With content 330, height 200 and offset 200, the
  // value becomes 130.
  range.value = offset + height < content ? offset : content - height;
  range.upper = content;
  range.step_increment = 10;
  range.page_increment = height;
  range.page_size = height;
  return range;
}

// Tests the full 150-pixel square at each cell corner, so clicking white space around a narrow
// thumbnail still selects it.
int image_picker_hit(int count, int width, int offset, double x, double y) {
  const std::vector<ImagePickerPoint> cells = image_picker_layout_cells(count, width);
  const double content_y = y + offset;
  for (int i = 0; i < count; ++i) {
    if (x >= cells[i].x && x < cells[i].x + kImagePickerThumbnail && content_y >= cells[i].y &&
        content_y < cells[i].y + kImagePickerThumbnail) {
      return i;
    }
  }
  return -1;
}
