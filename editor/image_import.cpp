/*
 * Runs the image import dialog and its preview widget. ImageImportDisplay keeps only pointers into
 * the dialog's ImageImport, so each draw reads whatever result and scroll offsets are current, and
 * a redraw only needs to be queued. run_image_import_dialog reads the source while busy, builds
 * the window, computes a first result and runs the window. Every control handler receives the
 * ImageImport's address, writes into its settings and calls update_resulting_jpeg. That function
 * recomputes under a busy scope with Abort, goes back to the last shown settings when aborted,
 * then refreshes the scroll bars, preview, labels and OK button.
 */
#include "editor/image_import.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/cairo_helpers.h"
#include "core/error.h"
#include "editor/chooser_drawing.h"
#include "editor/image_import_pipeline.h"
#include "editor/rotation_and_cropping_dialog.h"
#include "toolkit/gtk_deprecated.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/message.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

// Pointers to fields owned by whoever calls image_import_display_new; they are read on every draw
// and must outlive the widget. The widget owns only this struct, created in init and deleted in
// finalize.
struct DisplayState {
  EditorContext* context = nullptr;
  // A pointer to the pointer, so that when a recompute puts a new buffer in the result, the next
  // draw uses it without the widget being told.
  const uint32_t* const* pixels = nullptr;
  const int32_t* width = nullptr;
  const int32_t* height = nullptr;
  const int32_t* scroll_x = nullptr;
  const int32_t* scroll_y = nullptr;
  const bool* zoomed_out = nullptr;
  // Holds draw failures until they are shown; destroy cancels it so nothing is reported for a
  // widget that is going away.
  ChooserErrorReport error_report;
};

}  // namespace

// Instance struct: state is allocated in image_import_display_init, filled in
// image_import_display_new and deleted in display_finalize.
struct _ImageImportDisplay {
  GtkWidget parent_instance;
  DisplayState* state;
};

G_DEFINE_TYPE(ImageImportDisplay, image_import_display, GTK_TYPE_WIDGET)

namespace {

// Serves both width and height: a minimum of 1 lets the window shrink the preview freely, and 400
// is asked for on each axis.
void display_preferred_size(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 1;
  *natural = 400;
}

// Draws in device pixels, so that a HiDPI screen shows the photo's pixels 1:1.
class DevicePixelScope {
 public:
  // Saves the matrix and the surface's device scale. When either scale is 2 or more, the surface
  // scale drops to 1 and the translation is multiplied by the old scale, so the origin stays at
  // the same device position while one user unit becomes one device pixel. Example: scale 2 and x0
  // = 10 give x0 = 20.
  explicit DevicePixelScope(cairo_t* cr) : cr_(cr), target_(cairo_get_target(cr)) {
    cairo_get_matrix(cr, &saved_);
    cairo_surface_get_device_scale(target_, &sx_, &sy_);
    // A scale under 2 on both axes leaves the surface and matrix as they are; the destructor then
    // restores the same values.
    if (sx_ >= 2 || sy_ >= 2) {
      cairo_surface_set_device_scale(target_, 1, 1);
      cairo_matrix_t device = saved_;
      device.x0 *= sx_;
      device.y0 *= sy_;
      cairo_set_matrix(cr, &device);
    }
  }
  // Runs before the VelCairoSaveGuard in display_draw, because it is declared after it, so the
  // device scale is back before the saved cairo state is restored.
  ~DevicePixelScope() {
    cairo_surface_set_device_scale(target_, sx_, sy_);
    cairo_set_matrix(cr_, &saved_);
  }
  // Not copyable, so the restore in the destructor happens exactly once.
  DevicePixelScope(const DevicePixelScope&) = delete;
  DevicePixelScope& operator=(const DevicePixelScope&) = delete;

 private:
  cairo_t* cr_;
  cairo_surface_t* target_;
  cairo_matrix_t saved_;
  double sx_ = 1;
  double sy_ = 1;
};

// Paints the preview: a grey border around the image, which is centred, either fitted whole or
// shown 1:1 from the scroll offsets. Returns TRUE in every case, so no later draw handler runs.
gboolean display_draw(GtkWidget* widget, cairo_t* cr) {
  DisplayState& s = *IMAGE_IMPORT_DISPLAY(widget)->state;
  int A = 0;
  int B = 0;
  int scale = 1;
  // A and B receive the allocation in device pixels, the logical size times the scale factor.
  image_import_display_get_size(IMAGE_IMPORT_DISPLAY(widget), &A, &B, &scale);
  const int64_t w = *s.width;
  const int64_t h = *s.height;
  // An empty allocation or image draws nothing; this also keeps the divisions by w and h below
  // from dividing by zero.
  if (A <= 0 || B <= 0 || w <= 0 || h <= 0) return TRUE;
  VelCairoSaveGuard guard(cr);
  DevicePixelScope device(cr);
  int64_t shown_width = 0;
  int64_t shown_height = 0;
  double source_x = 0;
  double source_y = 0;
  double source_width = static_cast<double>(w);
  double source_height = static_cast<double>(h);
  // Zoomed out: fit the whole image, keeping its aspect. Example: a 4000 x 3000 image in 800 x 500
  // gives a height of 3000*800/4000 = 600, which is over 500, so 4000*500/3000 = 666 x 500. The
  // products are in 64 bits.
  if (*s.zoomed_out) {
    shown_width = A;
    shown_height = h * A / w;
    if (shown_height > B) {
      shown_width = w * B / h;
      shown_height = B;
    }
  } else {
    // At 1:1 the shown part is the image clipped to the allocation, read from the scroll offsets
    // at the same size.
    shown_width = std::min<int64_t>(w, A);
    shown_height = std::min<int64_t>(h, B);
    source_x = *s.scroll_x;
    source_y = *s.scroll_y;
    source_width = static_cast<double>(shown_width);
    source_height = static_cast<double>(shown_height);
  }
  // Integer halving centres the image: 800 wide with 666 shown gives x = 67.
  const double x = static_cast<double>((A - shown_width) / 2);
  const double y = static_cast<double>((B - shown_height) / 2);
  // The four rectangles cover only the border around the image, so the image area is drawn once.
  cairo_set_source_rgb(cr, 0.251, 0.251, 0.251);
  cairo_rectangle(cr, 0, 0, A, y);
  cairo_rectangle(cr, 0, y + shown_height, A, B - (y + shown_height));
  cairo_rectangle(cr, 0, y, x, shown_height);
  cairo_rectangle(cr, x + shown_width, y, A - (x + shown_width), shown_height);
  cairo_fill(cr);
  // Scales the source rectangle into the shown rectangle; a false return queues the error instead
  // of stopping the draw.
  if (!vel_gfx_draw_image(cr, *s.pixels, static_cast<int>(w), static_cast<int>(h), x, y,
                          static_cast<double>(shown_width), static_cast<double>(shown_height),
                          source_x, source_y, source_width, source_height, 1.0)) {
    // Shown once, after the draw.
    s.error_report.collect(s.context->window_stack, nullptr);
  }
  return TRUE;
}

// Cancels a pending error report before the parent class tears the widget down.
void display_destroy(GtkWidget* widget) {
  IMAGE_IMPORT_DISPLAY(widget)->state->error_report.cancel();
  GTK_WIDGET_CLASS(image_import_display_parent_class)->destroy(widget);
}

// Frees the DisplayState made in init; the fields it points to belong to the caller and are not
// touched.
void display_finalize(GObject* object) {
  delete IMAGE_IMPORT_DISPLAY(object)->state;
  G_OBJECT_CLASS(image_import_display_parent_class)->finalize(object);
}

}  // namespace

// Both preferred sizes use display_preferred_size, and draw and destroy are replaced by the
// functions above.
static void image_import_display_class_init(ImageImportDisplayClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  G_OBJECT_CLASS(klass)->finalize = display_finalize;
  widget_class->get_preferred_width = display_preferred_size;
  widget_class->get_preferred_height = display_preferred_size;
  widget_class->draw = display_draw;
  widget_class->destroy = display_destroy;
  // Asks for GDK_SCROLL_MASK, the event mask the scroll-event handler connected in build_window
  // needs.
  vel_gui_widget_attach_window_callbacks(widget_class, GDK_SCROLL_MASK, false);
}

static void image_import_display_init(ImageImportDisplay* display) {
  display->state = new DisplayState;
}

// The pointers are stored as given and read at each draw, so every pointee must live as long as
// the widget. The widget is shown before it is returned.
GtkWidget* image_import_display_new(EditorContext& context, const uint32_t* const* pixels,
                                    const int32_t* width, const int32_t* height,
                                    const int32_t* scroll_x, const int32_t* scroll_y,
                                    const bool* zoomed_out) {
  GtkWidget* widget = GTK_WIDGET(g_object_new(TYPE_IMAGE_IMPORT_DISPLAY, nullptr));
  DisplayState& s = *IMAGE_IMPORT_DISPLAY(widget)->state;
  s.context = &context;
  s.pixels = pixels;
  s.width = width;
  s.height = height;
  s.scroll_x = scroll_x;
  s.scroll_y = scroll_y;
  s.zoomed_out = zoomed_out;
  gtk_widget_show(widget);
  return widget;
}

// Device pixels: an allocation of 400 x 300 at scale factor 2 gives 800 x 600 and scale 2.
void image_import_display_get_size(ImageImportDisplay* display, int* width, int* height,
                                   int* scale) {
  GtkWidget* widget = GTK_WIDGET(display);
  const int factor = gtk_widget_get_scale_factor(widget);
  *width = gtk_widget_get_allocated_width(widget) * factor;
  *height = gtk_widget_get_allocated_height(widget) * factor;
  *scale = factor;
}

// Only queues a redraw; display_draw then reads the current values through the stored pointers.
void image_import_display_update(ImageImportDisplay* display) {
  gtk_widget_queue_draw(GTK_WIDGET(display));
}

namespace {

// Order matters: the groups in build_window take indices 0-1, 2-3 and 4-6, and each scale stores
// its index.
constexpr int kScaleCount = 7;

struct ScaleSpec {
  const char* label;
  int minimum;
  int maximum;
  // The settings field the scale reads and writes, used through .* for whichever index a signal
  // reports.
  int32_t ImageImportSettings::*field;
};

// Indices into this table are stored on each scale under "vel-scale-index" and used to find its
// settings field.
const ScaleSpec kScales[kScaleCount] = {
    {"Resolution scale:", 1, 100, &ImageImportSettings::scale},
    {"JPEG quality:", 0, 100, &ImageImportSettings::quality},
    {"Brightness:", -50, 50, &ImageImportSettings::brightness},
    {"Contrast:", -50, 50, &ImageImportSettings::contrast},
    {"Red (less cyan):", -50, 50, &ImageImportSettings::red},
    {"Green (less magenta):", -50, 50, &ImageImportSettings::green},
    {"Blue (less yellow):", -50, 50, &ImageImportSettings::blue},
};

// The dialog's whole state, a local of run_image_import_dialog; every signal handler receives its
// address, and the preview holds pointers into result, scroll_x, scroll_y and zoomed_out.
struct ImageImport {
  EditorContext* context = nullptr;
  std::string path;
  ImageImportSource source;
  ImageImportSettings settings;
  // Replaced only when a recompute completes or falls back; the preview reads its pixels, width
  // and height through pointers.
  ImageImportResult result;

  GtkWidget* window = nullptr;
  GtkWidget* display = nullptr;
  GtkWidget* hscrollbar = nullptr;
  GtkWidget* vscrollbar = nullptr;
  GtkWidget* make_no_changes = nullptr;
  GtkWidget* adjustments = nullptr;
  GtkWidget* rotation_button = nullptr;
  GtkWidget* scales[kScaleCount] = {};
  GtkWidget* size_label = nullptr;
  GtkWidget* weight_label = nullptr;
  GtkWidget* a4_label = nullptr;
  GtkWidget* a3_label = nullptr;
  GtkWidget* zoom_out = nullptr;
  GtkWidget* ok_button = nullptr;

  // Offsets into the result in its own pixels; used only at 1:1 and kept unchanged while zoomed
  // out.
  int32_t scroll_x = 0;
  int32_t scroll_y = 0;
  bool zoomed_out = false;
  // Set only by on_ok; any other way of closing the window leaves it false and the dialog returns
  // null.
  bool ok = false;
  // Set on each size allocation and cleared at the next draw, which rebuilds the scroll bars for
  // the new size.
  bool scroll_bars_need_update = false;
  // The settings of the result shown; Abort goes back to them.
  ImageImportSettings shown_settings;
  // Set while the controls are put back: their signals change nothing.
  bool restoring = false;
  // Replacing an adjustment reports a value of its own.
  bool setting_scroll_bars = false;
};

// Gives both bars new adjustments for the current allocation and result, clamping the stored
// offsets when the result or window has changed.
void update_scroll_bars(ImageImport& im) {
  int A = 0;
  int B = 0;
  int scale = 1;
  image_import_display_get_size(IMAGE_IMPORT_DISPLAY(im.display), &A, &B, &scale);
  // The step increment is 5% of the smaller side: an allocation of 800 x 600 steps by 30 pixels.
  const double m = std::min(A, B);
  struct Axis {
    GtkWidget* bar;
    int32_t* offset;
    int32_t total;
    int page;
  } axes[2] = {
      {im.hscrollbar, &im.scroll_x, im.zoomed_out ? A : im.result.width, A},
      {im.vscrollbar, &im.scroll_y, im.zoomed_out ? B : im.result.height, B},
  };
  // Replacing an adjustment emits value-changed; this flag makes on_scroll_value_changed ignore it
  // so the stored offsets are not overwritten.
  im.setting_scroll_bars = true;
  for (Axis& a : axes) {
    int32_t value = *a.offset;
    // Pulls an offset back when the page would run past the end. Example: total 1000, page 800 and
    // offset 500 become 200. A result smaller than the page gives 0. Zero needs no check. Zoomed
    // out, the stored offset stays as it was for the return to 1:1.
    if (value != 0 && int64_t{value} + a.page > a.total) {
      value = std::max(0, a.total - a.page);
      if (!im.zoomed_out) *a.offset = value;
    }
    // Value, lower 0, upper the total, step, page increment and page size; the page increment
    // equals the page, so a click in the trough moves one screenful.
    GtkAdjustment* adjustment = gtk_adjustment_new(value, 0, a.total, m * 0.05, a.page, a.page);
    gtk_range_set_adjustment(GTK_RANGE(a.bar), adjustment);
  }
  im.setting_scroll_bars = false;
}

// The size and weight come from the result's dimensions and byte length, and the print resolutions
// from its dimensions.
void update_labels(ImageImport& im) {
  ImageImportLabels labels =
      image_import_labels(im.result.width, im.result.height, im.result.length);
  gtk_label_set_text(GTK_LABEL(im.size_label), labels.size.c_str());
  gtk_label_set_text(GTK_LABEL(im.weight_label), labels.weight.c_str());
  gtk_label_set_text(GTK_LABEL(im.a4_label), labels.a4.c_str());
  gtk_label_set_text(GTK_LABEL(im.a3_label), labels.a3.c_str());
}

// After Abort the controls go back to the values of the result still shown.
void show_settings(ImageImport& im) {
  // The flag makes on_make_no_changes_toggled return early. gtk_range_set_value does not emit
  // change-value, so the scales need no guard.
  im.restoring = true;
  for (int i = 0; i < kScaleCount; ++i) {
    gtk_range_set_value(GTK_RANGE(im.scales[i]), im.settings.*kScales[i].field);
  }
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(im.make_no_changes), im.settings.make_no_changes);
  // The adjustment controls are unusable while the image is kept unchanged.
  gtk_widget_set_sensitive(im.adjustments, !im.settings.make_no_changes);
  im.restoring = false;
}

// False when Abort kept the previous result.
bool update_resulting_jpeg(ImageImport& im) {
  // The busy scope below and the error messages use the same window stack.
  VelWindowStack* stack = im.context->window_stack;
  // Errors are collected during the recompute and shown only after the busy scope closes.
  std::vector<std::string> errors;
  bool done = false;
  {
    const char* message = "Applying the changes to the image";
    // The same message is passed to the progress below, so the busy display and its progress refer
    // to one operation.
    VelWindowStackBusyScope busy(stack, true, message);
    vel_window_stack_show_abort_button(stack);
    // The progress returns false once Abort is pressed, which makes the pipeline stop and keep the
    // previous result.
    done = image_import_recompute(
        im.source, im.settings, im.result, [&](const char* text) { errors.emplace_back(text); },
        nullptr, vel_window_stack_busy_progress(stack, message));
    // A finished recompute, fallback included, becomes the new shown state; an aborted one puts
    // the settings and controls back to that state.
    if (done) {
      im.shown_settings = im.settings;
    } else {
      im.settings = im.shown_settings;
      show_settings(im);
    }
    // Run after either outcome, since a failure replaces the result with the source and changes
    // its size.
    update_scroll_bars(im);
    image_import_display_update(IMAGE_IMPORT_DISPLAY(im.display));
    update_labels(im);
    // A PNG or TIFF whose encoding failed has nothing to store yet.
    gtk_widget_set_sensitive(im.ok_button, im.result.bytes != nullptr);
  }
  // After the busy scope has ended, so the error windows are not shown while the window stack is
  // busy.
  for (const std::string& text : errors) vel_message_show_error(stack, text.c_str());
  return done;
}

// Every handler but on_cancel is connected with the ImageImport's address as its data.
ImageImport& import_of(gpointer data) {
  return *static_cast<ImageImport*>(data);
}

// The index attach_scale stored; it selects both the scale's table entry and its settings field.
int scale_index(GtkRange* range) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(range), "vel-scale-index"));
}

// Whether the change comes from a mouse button pressed on the scale: a click
// in the trough or a drag of the slider, whose release recomputes.
bool button_held() {
  // A copy of the event being handled, or null when none is; it is freed before returning.
  GdkEvent* event = gtk_get_current_event();
  if (event == nullptr) return false;
  bool held = false;
  // A press or release of any button counts as held; a motion counts only with button 1, 2 or 3
  // down.
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      held = true;
      break;
    case GDK_MOTION_NOTIFY:
      held = (event->motion.state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
      break;
    default:
      break;
  }
  gdk_event_free(event);
  return held;
}

// Returns FALSE to let the scale take the new value; returns TRUE when the recompute was aborted,
// so the scale keeps the value show_settings put back.
gboolean on_scale_change_value(GtkRange* range, GtkScrollType, gdouble value, gpointer data) {
  // Only the release of a held button recomputes, so that dragging does not
  // recompute while the pointer moves; the wheel and every key (Home and End
  // among them) have no release and apply at once.
  if (button_held()) return FALSE;
  ImageImport& im = import_of(data);
  // The value is truncated to a whole number and written into the scale's settings field.
  im.settings.*kScales[scale_index(range)].field = static_cast<int32_t>(value);
  // After Abort the scale keeps the value it was put back to.
  return update_resulting_jpeg(im) ? FALSE : TRUE;
}

// Applies the value the scale ended on after a click or drag, and recomputes even when that value
// did not change. FALSE lets the scale finish its own release handling.
gboolean on_scale_button_release(GtkWidget* widget, GdkEventButton*, gpointer data) {
  ImageImport& im = import_of(data);
  GtkRange* range = GTK_RANGE(widget);
  im.settings.*kScales[scale_index(range)].field = static_cast<int32_t>(gtk_range_get_value(range));
  update_resulting_jpeg(im);
  return FALSE;
}

// The restoring check keeps show_settings from starting a recompute while it puts the check button
// back.
void on_make_no_changes_toggled(GtkToggleButton* button, gpointer data) {
  ImageImport& im = import_of(data);
  if (im.restoring) return;
  im.settings.make_no_changes = gtk_toggle_button_get_active(button);
  gtk_widget_set_sensitive(im.adjustments, !im.settings.make_no_changes);
  update_resulting_jpeg(im);
}

// The rotation dialog writes the angle and crop directly into the settings; only a return of 1
// recomputes.
void on_rotation_clicked(GtkButton*, gpointer data) {
  ImageImport& im = import_of(data);
  ImageImportSettings& s = im.settings;
  if (run_rotation_and_cropping_dialog(*im.context, im.source.pixels.get(), im.source.width,
                                       im.source.height, &s.angle, &s.crop_x, &s.crop_y,
                                       &s.crop_width, &s.crop_height) == 1) {
    update_resulting_jpeg(im);
  }
}

// Only the view changes: the scroll bars are rebuilt and the preview redrawn, without recomputing.
void on_zoom_out_toggled(GtkToggleButton* button, gpointer data) {
  ImageImport& im = import_of(data);
  im.zoomed_out = gtk_toggle_button_get_active(button);
  update_scroll_bars(im);
  image_import_display_update(IMAGE_IMPORT_DISPLAY(im.display));
}

// Zoomed out, the bars span the whole view and the offsets must keep their 1:1 values; replaced
// adjustments are ignored too. Both bars are read each time, whichever one changed.
void on_scroll_value_changed(GtkRange*, gpointer data) {
  ImageImport& im = import_of(data);
  if (im.zoomed_out || im.setting_scroll_bars) return;
  im.scroll_x = static_cast<int32_t>(gtk_range_get_value(GTK_RANGE(im.hscrollbar)));
  im.scroll_y = static_cast<int32_t>(gtk_range_get_value(GTK_RANGE(im.vscrollbar)));
  image_import_display_update(IMAGE_IMPORT_DISPLAY(im.display));
}

// The wheel moves the matching bar by its step increment; up and left go back. The bar's
// value-changed then updates the offsets. Other directions return FALSE so the event goes on.
gboolean on_display_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  ImageImport& im = import_of(data);
  GtkWidget* bar = nullptr;
  double direction = 1;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      direction = -1;
      [[fallthrough]];
    case GDK_SCROLL_DOWN:
      bar = im.vscrollbar;
      break;
    case GDK_SCROLL_LEFT:
      direction = -1;
      [[fallthrough]];
    case GDK_SCROLL_RIGHT:
      bar = im.hscrollbar;
      break;
    default:
      return FALSE;
  }
  GtkAdjustment* adjustment = gtk_range_get_adjustment(GTK_RANGE(bar));
  // The adjustment keeps the value within its range, so scrolling past an end stops there.
  gtk_adjustment_set_value(adjustment,
                           gtk_adjustment_get_value(adjustment) +
                               direction * gtk_adjustment_get_step_increment(adjustment));
  return TRUE;
}

// Only marks the bars as stale; they are rebuilt at the next draw.
void on_display_size_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
  import_of(data).scroll_bars_need_update = true;
}

// Connected with g_signal_connect, this runs before the widget's own draw; FALSE lets that draw
// proceed, and a further draw is queued after a rebuild.
gboolean on_display_draw(GtkWidget*, cairo_t*, gpointer data) {
  ImageImport& im = import_of(data);
  if (im.scroll_bars_need_update) {
    im.scroll_bars_need_update = false;
    update_scroll_bars(im);
    image_import_display_update(IMAGE_IMPORT_DISPLAY(im.display));
  }
  return FALSE;
}

// The flag is set before the destroy, so run_image_import_dialog sees it once the window is gone.
void on_ok(GtkButton*, gpointer data) {
  ImageImport& im = import_of(data);
  im.ok = true;
  gtk_widget_destroy(im.window);
}

// Receives the window rather than the ImageImport, so ok stays false.
void on_cancel(GtkButton*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

// Puts the name in column 0 and an empty label in column 1, returning the empty one for
// update_labels.
GtkWidget* attach_value(GtkWidget* table, unsigned row, const char* name) {
  vel_gui_attach_label(table, 0, 1, row, row + 1, name, 0, 0.5f);
  return vel_gui_attach_label(table, 1, 2, row, row + 1, "", 0, 0.5f);
}

// Builds the scale for kScales[index] at the given row, starting from the current setting, and
// connects its two signals.
GtkWidget* attach_scale(ImageImport& im, GtkWidget* table, unsigned row, int index) {
  const ScaleSpec& spec = kScales[index];
  vel_gui_attach_label(table, 0, 1, row, row + 1, spec.label, 0, 0.5f);
  GtkWidget* scale =
      gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, spec.minimum, spec.maximum, 1);
  // Both increments are 1, so keys and page keys move one unit at a time.
  gtk_range_set_increments(GTK_RANGE(scale), 1, 1);
  gtk_scale_set_digits(GTK_SCALE(scale), 0);
  gtk_scale_set_value_pos(GTK_SCALE(scale), GTK_POS_LEFT);
  gtk_range_set_value(GTK_RANGE(scale), im.settings.*spec.field);
  gtk_widget_set_size_request(scale, 150, -1);
  vel_gtk_table_attach(table, scale, 1, 2, row, row + 1, GTK_FILL, GTK_FILL);
  gtk_widget_show(scale);
  // Read back by scale_index in both handlers.
  g_object_set_data(G_OBJECT(scale), "vel-scale-index", GINT_TO_POINTER(index));
  // change-value applies wheel and key changes at once; button-release-event applies the end of a
  // click or drag.
  g_signal_connect(scale, "change-value", G_CALLBACK(on_scale_change_value), &im);
  g_signal_connect(scale, "button-release-event", G_CALLBACK(on_scale_button_release), &im);
  return scale;
}

// Lays out the preview with its scroll bars on the left and the controls on the right, then
// connects the signals last, after every widget they use exists.
void build_window(ImageImport& im) {
  im.window = vel_gui_create_window("Image import");
  GtkWidget* row = vel_gui_add_hbox(im.window, true);

  GtkWidget* table = vel_gui_create_grid(false);
  gtk_box_pack_start(GTK_BOX(row), table, TRUE, TRUE, 0);
  GtkWidget* frame = vel_gui_attach_sunken_frame_to_grid(table, 0, 0, 1, 1, nullptr);
  gtk_widget_set_hexpand(frame, TRUE);
  gtk_widget_set_vexpand(frame, TRUE);
  // The preview reads these fields of im directly, so im must outlive the window.
  im.display =
      image_import_display_new(*im.context, &im.result.pixels, &im.result.width, &im.result.height,
                               &im.scroll_x, &im.scroll_y, &im.zoomed_out);
  gtk_container_add(GTK_CONTAINER(frame), im.display);
  im.hscrollbar = vel_gui_create_hscrollbar(nullptr);
  gtk_grid_attach(GTK_GRID(table), im.hscrollbar, 0, 1, 1, 1);
  im.vscrollbar = vel_gui_create_vscrollbar(nullptr);
  gtk_grid_attach(GTK_GRID(table), im.vscrollbar, 1, 0, 1, 1);

  GtkWidget* side = vel_gui_pack_vbox(row, false, true);
  im.make_no_changes =
      vel_gui_pack_check_button(side, "Make no changes to the image", im.settings.make_no_changes);
  // Only a source with its file bytes (the JPEG path) can be kept unchanged.
  gtk_widget_set_sensitive(im.make_no_changes, static_cast<bool>(im.source.file_bytes));
  im.adjustments = vel_gui_pack_vbox(side, false, true);
  gtk_widget_set_sensitive(im.adjustments, !im.settings.make_no_changes);
  GtkWidget* rotation_box = vel_gui_pack_vbox_in_frame(im.adjustments, false, nullptr, true);
  im.rotation_button = vel_gui_pack_button(rotation_box, "Rotation and cropping", false);

  const struct {
    const char* frame;
    int first;
    int count;
  } groups[] = {{"Compression", 0, 2}, {"Exposure", 2, 2}, {"Colour balance", 4, 3}};
  for (const auto& group : groups) {
    GtkWidget* grid = vel_gui_pack_table_in_frame(im.adjustments, group.frame,
                                                  static_cast<unsigned>(group.count), 2, false);
    for (int i = 0; i < group.count; ++i) {
      const int index = group.first + i;
      // The row is counted within each group's own grid.
      im.scales[index] = attach_scale(im, grid, static_cast<unsigned>(i), index);
    }
  }

  // Packed at the end of the side box, so the details and buttons sit at its bottom.
  GtkWidget* bottom = vel_gui_create_vbox(true);
  gtk_box_pack_end(GTK_BOX(side), bottom, FALSE, FALSE, 0);
  gtk_widget_show(bottom);
  GtkWidget* details = vel_gui_pack_table_in_frame(bottom, "Details", 2, 2, false);
  im.size_label = attach_value(details, 0, "Size:");
  im.weight_label = attach_value(details, 1, "Weight:");
  GtkWidget* resolutions =
      vel_gui_pack_table_in_frame(bottom, "Approximate print resolutions", 2, 2, false);
  im.a4_label = attach_value(resolutions, 0, "A4 portrait / landscape:");
  im.a3_label = attach_value(resolutions, 1, "A3 portrait / landscape:");
  im.zoom_out = vel_gui_pack_check_button(bottom, "Zoom out preview display", false);
  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(bottom);
  im.ok_button = buttons.ok;

  g_signal_connect(im.make_no_changes, "toggled", G_CALLBACK(on_make_no_changes_toggled), &im);
  g_signal_connect(im.rotation_button, "clicked", G_CALLBACK(on_rotation_clicked), &im);
  g_signal_connect(im.zoom_out, "toggled", G_CALLBACK(on_zoom_out_toggled), &im);
  g_signal_connect(im.hscrollbar, "value-changed", G_CALLBACK(on_scroll_value_changed), &im);
  g_signal_connect(im.vscrollbar, "value-changed", G_CALLBACK(on_scroll_value_changed), &im);
  g_signal_connect(im.display, "scroll-event", G_CALLBACK(on_display_scroll), &im);
  g_signal_connect(im.display, "size-allocate", G_CALLBACK(on_display_size_allocate), &im);
  g_signal_connect(im.display, "draw", G_CALLBACK(on_display_draw), &im);
  g_signal_connect(im.ok_button, "clicked", G_CALLBACK(on_ok), &im);
  // Cancel gets the window, not im, because it only destroys it.
  g_signal_connect(buttons.cancel, "clicked", G_CALLBACK(on_cancel), im.window);
}

}  // namespace

// Returns null when the source cannot be read, the window is cancelled or the image cannot be
// made; every failure has been shown.
std::unique_ptr<VelImage> run_image_import_dialog(EditorContext& context, const std::string& path) {
  ImageImport im;
  im.context = &context;
  im.path = path;
  VelWindowStack* stack = context.window_stack;
  // The read runs while the window stack is busy; its error is shown here.
  const bool read = vel_window_stack_while_busy(
      stack, true, [&] { return image_import_read_source(path, im.source); });
  if (!read) {
    vel_message_show_error(stack, vel_error_get());
    return nullptr;
  }
  // Makes no changes by default when the source's file bytes exist, with the crop set to the whole
  // image.
  im.settings = image_import_initial_settings(im.source);
  // Equal to the settings, so an abort of the first recompute has settings to go back to.
  im.shown_settings = im.settings;

  build_window(im);
  // Fills the result, preview, labels and OK state before the window runs.
  update_resulting_jpeg(im);
  vel_window_stack_run_window(stack, im.window, true, im.ok_button, nullptr, nullptr);
  // Any close other than OK leaves ok false.
  if (!im.ok) return nullptr;
  std::unique_ptr<VelImage> image = image_import_make_image(im.result);
  // A failure is shown, and the null image is still returned.
  if (!image) vel_message_show_error(stack, vel_error_get());
  return image;
}
