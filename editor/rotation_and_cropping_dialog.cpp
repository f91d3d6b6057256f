/*
 * Provides a custom GTK widget that shows an image with a rotatable crop frame, plus a modal
 * dialog built around it. Each widget owns a DisplayState holding the caller's pixels, a
 * RotationGeometry that turns pointer presses, drags and releases into an angle and a crop
 * rectangle, and a scaled-down preview pattern built at realize. Draw paints the turned preview,
 * darkens the area outside the crop and draws the handles. A motion that changes the geometry
 * redraws the widget and emits "changed". The dialog listens for that signal to keep its labels
 * and its own copy of the values current, and copies them to the caller's out-parameters only on
 * OK.
 */
#include "editor/rotation_and_cropping_dialog.h"

#include <new>
#include <string>

#include "core/cairo_helpers.h"
#include "core/error.h"
#include "core/raii.h"
#include "editor/chooser_drawing.h"
#include "toolkit/gfx_mark.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"

namespace {

// The "changed" signal id, set once in class_init.
guint changed_signal = 0;
// The own window's handlers, which ours extend.
void (*own_window_realize)(GtkWidget*) = nullptr;
// Filled in class_init from what vel_gui_widget_attach_window_callbacks installs; the overrides
// below call these first.
void (*own_window_size_allocate)(GtkWidget*, GtkAllocation*) = nullptr;

// Per-widget state kept on the heap: the instance holds only a pointer, new in init and deleted in
// finalize.
struct DisplayState {
  EditorContext* context = nullptr;
  // Not owned; it is read again only when the preview is built at realize.
  const uint32_t* pixels = nullptr;
  RotationGeometry geometry;
  int32_t preview_width = 0;
  int32_t preview_height = 0;
  // Null until realize builds it, and still null if building failed; draw then paints plain white.
  VelCairoPatternPtr preview;
  ChooserErrorReport error_report;
};

}  // namespace

struct _RotationAndCroppingDisplay {
  GtkWidget parent_instance;
  DisplayState* state;
};

G_DEFINE_TYPE(RotationAndCroppingDisplay, rotation_and_cropping_display, GTK_TYPE_WIDGET)

namespace {

DisplayState& state_of(GtkWidget* widget) {
  return *ROTATION_AND_CROPPING_DISPLAY(widget)->state;
}

// The image halved to about the screen's size, so that each redraw while
// turning reads only that.
bool make_preview(DisplayState& s, int scale_factor) {
  const RotationGeometry& g = s.geometry;
  // The preview size comes from the image size and the screen scale factor; any failing step below
  // returns false.
  rotation_preview_size(g.image_width, g.image_height, scale_factor, &s.preview_width,
                        &s.preview_height);
  VelCairoSurfacePtr surface(
      vel_gfx_create_image_surface(CAIRO_FORMAT_RGB24, s.preview_width, s.preview_height));
  if (!surface) return false;
  VelCairoPtr cr(vel_gfx_create_drawing_context(surface.get()));
  if (!cr) return false;
  if (!vel_gfx_draw_image(cr.get(), s.pixels, g.image_width, g.image_height, 0, 0, s.preview_width,
                          s.preview_height, 0, 0, g.image_width, g.image_height, 1.0)) {
    return false;
  }
  // The drawing context is released and the surface flushed before it is wrapped as a pattern, so
  // all drawing has landed.
  cr.reset();
  cairo_surface_flush(surface.get());
  s.preview.reset(vel_gfx_create_pattern_for_surface(surface.get()));
  return static_cast<bool>(s.preview);
}

void realize(GtkWidget* widget) {
  // The parent's realize runs first so the widget's window exists.
  own_window_realize(widget);
  DisplayState& s = state_of(widget);
  // A later realize, for example after an unrealize, reuses the preview already built.
  if (s.preview) return;
  if (!make_preview(s, gtk_widget_get_scale_factor(widget))) {
    // Zeroed on failure so the sizes never describe a preview that does not exist.
    s.preview_width = 0;
    s.preview_height = 0;
    // Not from inside realize: the dialog's own main loop would run there.
    s.error_report.collect(s.context->window_stack, nullptr);
  }
}

// Used for both width and height, so the widget asks for 450 by 450.
void get_preferred_size(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = *natural = 450;
}

void size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  // The geometry needs the allocation to place the image and crop frame on screen.
  own_window_size_allocate(widget, allocation);
  rotation_geometry_set_allocation(state_of(widget).geometry, allocation->width,
                                   allocation->height);
}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
  DisplayState& s = state_of(widget);
  const RotationGeometry& g = s.geometry;
  // The guard restores the caller's cairo state on every return.
  VelCairoSaveGuard guard(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (!s.preview) return TRUE;
  // The geometry's matrix sets where the preview lands, and how it is turned and scaled, for this
  // allocation.
  cairo_matrix_t matrix = rotation_geometry_pattern_matrix(g, s.preview_width, s.preview_height);
  cairo_pattern_set_matrix(s.preview.get(), &matrix);
  cairo_set_source(cr, s.preview.get());
  cairo_paint(cr);

  const double W = g.allocation_width;
  const double H = g.allocation_height;
  const double x = g.screen_x;
  const double y = g.screen_y;
  const double w = g.screen_width;
  const double h = g.screen_height;
  // Darkens four bands around the crop: top and bottom at full width, left and right at crop
  // height. For example, with W=H=450, x=100, y=50, w=200 and h=300, the bands are 450×50,
  // 100×300, 150×300 and 450×100.
  cairo_set_source_rgba(cr, 0, 0, 0, 0.75);
  cairo_rectangle(cr, 0, 0, W, y);
  cairo_rectangle(cr, 0, y, x, h);
  cairo_rectangle(cr, x + w, y, W - (x + w), h);
  cairo_rectangle(cr, 0, y + h, W, H - (y + h));
  cairo_fill(cr);

  RotationKnob knobs[8];
  rotation_geometry_knobs(g, knobs);
  for (const RotationKnob& knob : knobs) {
    // A handle is highlighted only while a drag is going on (drag_mode not 0) and its own mode
    // matches it.
    vel_gfx_draw_knob(cr, g.drag_mode != 0 && knob.drag_mode == g.drag_mode, knob.x, knob.y);
  }
  return TRUE;
}

gboolean button_press(GtkWidget* widget, GdkEventButton* event) {
  // Pointer coordinates are truncated to whole pixels.
  rotation_geometry_press(state_of(widget).geometry, static_cast<int>(event->x),
                          static_cast<int>(event->y));
  gtk_widget_queue_draw(widget);
  return TRUE;
}

gboolean motion_notify(GtkWidget* widget, GdkEventMotion* event) {
  // Only a motion that changes the geometry redraws and emits "changed", so plain hovering is
  // silent.
  if (rotation_geometry_motion(state_of(widget).geometry, static_cast<int>(event->x),
                               static_cast<int>(event->y))) {
    gtk_widget_queue_draw(widget);
    g_signal_emit(widget, changed_signal, 0);
  }
  return TRUE;
}

gboolean button_release(GtkWidget* widget, GdkEventButton*) {
  // The release ends any drag, and the redraw removes the handle highlight.
  rotation_geometry_release(state_of(widget).geometry);
  gtk_widget_queue_draw(widget);
  return TRUE;
}

void destroy(GtkWidget* widget) {
  DisplayState& s = state_of(widget);
  // Frees the preview and cancels any pending error report; the state itself lives until finalize.
  s.preview.reset();
  s.error_report.cancel();
  GTK_WIDGET_CLASS(rotation_and_cropping_display_parent_class)->destroy(widget);
}

void finalize(GObject* object) {
  delete ROTATION_AND_CROPPING_DISPLAY(object)->state;
  G_OBJECT_CLASS(rotation_and_cropping_display_parent_class)->finalize(object);
}

}  // namespace

static void rotation_and_cropping_display_class_init(RotationAndCroppingDisplayClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  G_OBJECT_CLASS(klass)->finalize = finalize;
  widget_class->get_preferred_width = get_preferred_size;
  widget_class->get_preferred_height = get_preferred_size;
  widget_class->draw = draw;
  widget_class->button_press_event = button_press;
  widget_class->button_release_event = button_release;
  widget_class->motion_notify_event = motion_notify;
  widget_class->destroy = destroy;
  vel_gui_widget_attach_window_callbacks(
      widget_class,
      GdkEventMask(GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK),
      false);
  // The handlers that attach installed are saved here, then replaced by wrappers that call them.
  own_window_realize = widget_class->realize;
  own_window_size_allocate = widget_class->size_allocate;
  widget_class->realize = realize;
  widget_class->size_allocate = size_allocate;
  // No class handler and no parameters; listeners read the new values through the getters.
  changed_signal = g_signal_new("changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                                nullptr, nullptr, G_TYPE_NONE, 0);
}

static void rotation_and_cropping_display_init(RotationAndCroppingDisplay* display) {
  display->state = new DisplayState;
}

GtkWidget* rotation_and_cropping_display_new(EditorContext& context, const uint32_t* pixels,
                                             int32_t width, int32_t height, int32_t x, int32_t y,
                                             int32_t crop_width, int32_t crop_height,
                                             double angle) {
  // The instance init has already allocated the state, so it can be filled in at once.
  GtkWidget* widget = GTK_WIDGET(g_object_new(TYPE_ROTATION_AND_CROPPING_DISPLAY, nullptr));
  DisplayState& s = state_of(widget);
  s.context = &context;
  s.pixels = pixels;
  // The geometry starts at the caller's angle and crop.
  s.geometry = rotation_geometry_new(width, height, angle, x, y, crop_width, crop_height);
  gtk_widget_show(widget);
  return widget;
}

double rotation_and_cropping_display_get_angle(RotationAndCroppingDisplay* display) {
  return display->state->geometry.angle;
}
int32_t rotation_and_cropping_display_get_x(RotationAndCroppingDisplay* display) {
  return display->state->geometry.x;
}
int32_t rotation_and_cropping_display_get_y(RotationAndCroppingDisplay* display) {
  return display->state->geometry.y;
}
int32_t rotation_and_cropping_display_get_width(RotationAndCroppingDisplay* display) {
  return display->state->geometry.width;
}
int32_t rotation_and_cropping_display_get_height(RotationAndCroppingDisplay* display) {
  return display->state->geometry.height;
}

void rotation_and_cropping_display_reset(RotationAndCroppingDisplay* display) {
  rotation_geometry_reset(display->state->geometry);
  gtk_widget_queue_draw(GTK_WIDGET(display));
  g_signal_emit(display, changed_signal, 0);
}

// Reports 0×0 while there is no preview.
void rotation_and_cropping_display_get_preview_size_for_testing(RotationAndCroppingDisplay* display,
                                                                int32_t* width, int32_t* height) {
  *width = display->state->preview ? display->state->preview_width : 0;
  *height = display->state->preview ? display->state->preview_height : 0;
}

const RotationGeometry& rotation_and_cropping_display_get_geometry_for_testing(
    RotationAndCroppingDisplay* display) {
  return display->state->geometry;
}

namespace {

struct RotationDialog {
  EditorContext* context = nullptr;
  double angle = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  GtkWidget* window = nullptr;
  GtkWidget* display = nullptr;
  GtkWidget* angle_label = nullptr;
  GtkWidget* width_label = nullptr;
  GtkWidget* height_label = nullptr;
  bool ok = false;
};

// Formats, for example, 320 as "320 pixels".
std::string pixels_text(int32_t value) {
  VelGPtr<char> text(g_strdup_printf("%d pixels", value));
  return text.get();
}

void update_size_labels(RotationDialog& d) {
  gtk_label_set_text(GTK_LABEL(d.width_label), pixels_text(d.width).c_str());
  gtk_label_set_text(GTK_LABEL(d.height_label), pixels_text(d.height).c_str());
}

// The labels are set only when their values change; x and y are always copied, since no label
// shows them.
void on_changed(GtkWidget* widget, gpointer data) {
  auto& d = *static_cast<RotationDialog*>(data);
  auto* display = ROTATION_AND_CROPPING_DISPLAY(widget);
  const double angle = rotation_and_cropping_display_get_angle(display);
  if (angle != d.angle) {
    d.angle = angle;
    gtk_label_set_text(GTK_LABEL(d.angle_label), rotation_angle_label(angle).c_str());
  }
  d.x = rotation_and_cropping_display_get_x(display);
  d.y = rotation_and_cropping_display_get_y(display);
  const int32_t width = rotation_and_cropping_display_get_width(display);
  const int32_t height = rotation_and_cropping_display_get_height(display);
  if (width != d.width || height != d.height) {
    d.width = width;
    d.height = height;
    update_size_labels(d);
  }
}

// Resetting emits "changed", so the labels follow through on_changed.
void on_reset(GtkButton*, gpointer display) {
  rotation_and_cropping_display_reset(ROTATION_AND_CROPPING_DISPLAY(display));
}

// `ok` is set before the destroy so the caller sees it once the window run returns.
void on_ok(GtkButton*, gpointer data) {
  auto& d = *static_cast<RotationDialog*>(data);
  d.ok = true;
  gtk_widget_destroy(d.window);
}

void on_cancel(GtkButton*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

// The name goes in column 0 and the value in column 1 of `row`; the value label is returned so it
// can be updated later.
GtkWidget* attach_detail(GtkWidget* table, unsigned row, const char* name,
                         const std::string& value) {
  vel_gui_attach_label(table, 0, 1, row, row + 1, name, 0, 0.5f);
  return vel_gui_attach_label(table, 1, 2, row, row + 1, value.c_str(), 0, 0.5f);
}

}  // namespace

int run_rotation_and_cropping_dialog(EditorContext& context, const uint32_t* pixels, int32_t width,
                                     int32_t height, double* angle, int32_t* x, int32_t* y,
                                     int32_t* crop_width, int32_t* crop_height) {
  RotationDialog d;
  d.context = &context;
  d.angle = *angle;
  d.x = *x;
  d.y = *y;
  d.width = *crop_width;
  d.height = *crop_height;

  d.window = vel_gui_create_window("Rotation and cropping");
  GtkWidget* row = vel_gui_add_hbox(d.window, true);
  GtkWidget* frame = vel_gui_pack_sunken_frame(row, nullptr);
  gtk_box_set_child_packing(GTK_BOX(row), frame, TRUE, TRUE, 0, GTK_PACK_START);
  // The display starts from the caller's angle and crop.
  d.display = rotation_and_cropping_display_new(context, pixels, width, height, d.x, d.y, d.width,
                                                d.height, d.angle);
  gtk_container_add(GTK_CONTAINER(frame), d.display);

  GtkWidget* side = vel_gui_pack_vbox(row, false, true);
  GtkWidget* instructions = vel_gui_pack_vbox_in_frame(side, false, "Instructions", true);
  vel_gui_pack_label(instructions,
                     "You can grab the image anywhere\nwith your mouse or pen and rotate\nit by "
                     "dragging.",
                     0, 0.5f);
  vel_gui_pack_label(instructions, "Adjust the cropping by dragging the\nsmall white handles.", 0,
                     0.5f);
  GtkWidget* details = vel_gui_pack_table_in_frame(side, "Details", 3, 2, false);
  d.angle_label = attach_detail(details, 0, "Angle:", rotation_angle_label(d.angle));
  d.width_label = attach_detail(details, 1, "Width:", pixels_text(d.width));
  d.height_label = attach_detail(details, 2, "Height:", pixels_text(d.height));
  GtkWidget* reset = vel_gui_pack_button(side, "Reset values to default", false);
  gtk_box_set_child_packing(GTK_BOX(side), reset, FALSE, FALSE, 0, GTK_PACK_START);
  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(side);
  // Kept at the foot of the side column, below the free space.
  gtk_box_set_child_packing(GTK_BOX(side), buttons.row, FALSE, FALSE, 0, GTK_PACK_END);

  // The handlers get &d, a local, so they must not outlive this call.
  g_signal_connect(d.display, "changed", G_CALLBACK(on_changed), &d);
  g_signal_connect(reset, "clicked", G_CALLBACK(on_reset), d.display);
  g_signal_connect(buttons.ok, "clicked", G_CALLBACK(on_ok), &d);
  g_signal_connect(buttons.cancel, "clicked", G_CALLBACK(on_cancel), d.window);
  vel_window_stack_run_window(context.window_stack, d.window, true, buttons.ok, nullptr, nullptr);
  // Cancel or closing the window leaves every out-parameter untouched and returns 0.
  if (!d.ok) return 0;
  *angle = d.angle;
  *x = d.x;
  *y = d.y;
  *crop_width = d.width;
  *crop_height = d.height;
  return 1;
}
