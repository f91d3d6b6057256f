/*
 * Builds and configures GTK 3 widgets with one set of house defaults. Each created widget is shown
 * at once and spacings are 8 pixels. The add, pack and attach variants put the new widget into a
 * container, the start of a box, a legacy table or a grid, and return the widget they made.
 * Deprecated calls go through the vel_gtk wrappers. Colours and styles go through CSS providers;
 * five are shared, made on first use and dropped by vel_gui_style_clean_up. Menus run in a nested
 * main loop until deactivated, and custom widget classes can get their own GDK window.
 */
#include "toolkit/gui.h"

#include "core/encoding.h"
#include "core/error.h"
#include "core/raii.h"
#include "core/util.h"
#include "toolkit/gtk_deprecated.h"
#include "toolkit/version.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Pixels between the children of boxes, tables and grids that ask for spacing. It is also the
// default surrounding margin, the padding beside button labels and the top margin inside
// expanders.
constexpr int kSpacing = 8;
// The object-data key under which each menu item keeps the caller's pointer.
// vel_gui_menu_get_item_data reads it back.
const char* const kMenuItemDataKey = "velmoranth_menu_item_data";
// Sets GtkDialog's action-area and content-area borders to 0px, so the widgets placed inside the
// dialog decide its margins.
const char* const kDialogCss =
    "dialog { -GtkDialog-action-area-border: 0px; -GtkDialog-content-area-border: 0px }";

// True gives kSpacing (8), false gives 0.
int spacing_of(bool spacing) {
  return spacing ? kSpacing : 0;
}

// Shows the widget and returns it, so creation and showing fit into one expression.
GtkWidget* shown(GtkWidget* widget) {
  gtk_widget_show(widget);
  return widget;
}

// Packing at the start of a box, no padding, expand and fill equal.
GtkWidget* pack(GtkWidget* box, GtkWidget* widget, bool expand) {
  // Expand and fill always take the same flag, and the padding is 0. kFixed and kFull below name
  // the two choices.
  gtk_box_pack_start(GTK_BOX(box), widget, expand, expand, 0);
  return widget;
}
// Packs without taking extra space.
constexpr bool kFixed = false;
// Takes and fills the box's extra space.
constexpr bool kFull = true;

GtkWidget* add(GtkWidget* container, GtkWidget* widget) {
  // Returns the child, not the container, so callers can chain on the new widget.
  gtk_container_add(GTK_CONTAINER(container), widget);
  return widget;
}

// The table default across: take extra space and fill it.
constexpr auto kExpandFill = static_cast<GtkAttachOptions>(GTK_EXPAND | GTK_FILL);
// The table default down: fill the cell but take no extra space.
constexpr auto kFill = GTK_FILL;

GtkWidget* attach(GtkWidget* table, GtkWidget* widget, unsigned left, unsigned right, unsigned top,
                  unsigned bottom, GtkAttachOptions x_options = kExpandFill,
                  GtkAttachOptions y_options = kFill) {
  vel_gtk_table_attach(table, widget, left, right, top, bottom, x_options, y_options);
  return widget;
}

GtkWidget* attach_to_grid(GtkWidget* grid, GtkWidget* widget, int left, int top, int width,
                          int height) {
  // Grid positions and spans are in cells. Unlike table attach, this sets no expand flags.
  gtk_grid_attach(GTK_GRID(grid), widget, left, top, width, height);
  return widget;
}

// The alignment packed with the flag, the widget inside it.
GtkWidget* pack_in_alignment(GtkWidget* box, GtkWidget* widget, bool expand, float x_align,
                             float y_align, float x_scale, float y_scale) {
  // The alignment is packed with the flag and the widget becomes its only child. The widget is
  // returned, not the alignment.
  GtkWidget* alignment = vel_gui_pack_alignment(box, expand, x_align, y_align, x_scale, y_scale);
  return add(alignment, widget);
}

// The frame packed with the flag, the widget inside it with the default margin.
GtkWidget* pack_in_frame(GtkWidget* box, GtkWidget* frame, GtkWidget* widget, bool expand) {
  // The frame is packed with the flag. The 8-pixel margin goes on the inner widget so its contents
  // sit inside the frame's edge. The inner widget is returned.
  pack(box, frame, expand);
  vel_gui_set_default_surrounding_margin(widget);
  return add(frame, widget);
}

GtkWidget* new_box(GtkOrientation orientation, bool spacing) {
  // Homogeneous is always off; only the spacing varies between boxes.
  int pixels = spacing_of(spacing);
  return shown(orientation == GTK_ORIENTATION_HORIZONTAL ? vel_gtk_hbox_new(FALSE, pixels)
                                                         : vel_gtk_vbox_new(FALSE, pixels));
}

GtkWidget* new_markup_label(const char* markup, float x_align, float y_align) {
  // Created empty and then given markup, so the text is parsed as Pango markup instead of being
  // shown literally.
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  gtk_label_set_xalign(GTK_LABEL(label), x_align);
  gtk_label_set_yalign(GTK_LABEL(label), y_align);
  return shown(label);
}

std::string input_field_markup(const char* label, bool required) {
  // A null label is formatted as an empty string.
  return vel_util_format_input_field_label_markup(label != nullptr ? label : "", required);
}

void make_default_now(GtkWidget* button) {
  // The topmost ancestor is only a window once the button is inside one, and only then can the
  // button grab the default.
  GtkWidget* toplevel = gtk_widget_get_toplevel(button);
  if (gtk_widget_is_toplevel(toplevel)) gtk_widget_grab_default(button);
}

// A button packed before its box is in a window becomes the default once it is.
void on_default_button_hierarchy_changed(GtkWidget* button, GtkWidget*, gpointer) {
  // Reached on every hierarchy change. Until the topmost ancestor is a window, it leaves the
  // handler connected and waits.
  GtkWidget* toplevel = gtk_widget_get_toplevel(button);
  if (!gtk_widget_is_toplevel(toplevel)) return;
  // Disconnects itself before grabbing, so later moves between windows do not grab again. The
  // match uses the function and null data, the pair given at connect.
  g_signal_handlers_disconnect_by_func(
      button, reinterpret_cast<gpointer>(on_default_button_hierarchy_changed), nullptr);
  gtk_widget_grab_default(button);
}

void set_default_button(GtkWidget* button, bool make_default) {
  if (!make_default) return;
  // The button must be allowed to be the default before grab_default has any effect. This is done
  // in both branches.
  gtk_widget_set_can_default(button, TRUE);
  if (gtk_widget_is_toplevel(gtk_widget_get_toplevel(button))) {
    make_default_now(button);
  } else {
    // Not yet in a window: the grab waits for the hierarchy change that puts the button into one.
    g_signal_connect(button, "hierarchy-changed", G_CALLBACK(on_default_button_hierarchy_changed),
                     nullptr);
  }
}

}  // namespace

void vel_gui_make_default_button(GtkWidget* button) {
  set_default_button(button, true);
}

namespace {

GtkWidget* labelled_button(GtkWidget* button, const char* label) {
  // A null label leaves the button without a label; labelled_button shows it either way.
  if (label != nullptr) vel_gui_set_button_label(button, label);
  return shown(button);
}

GtkWidget* new_sunken_frame(const char* label) {
  GtkWidget* frame = vel_gui_create_frame(label);
  // The frame is drawn sunken. The label comes from vel_gui_create_frame.
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
  return frame;
}

GtkWidget* new_scrollbar(GtkOrientation orientation, GtkAdjustment* adjustment) {
  return shown(gtk_scrollbar_new(orientation, adjustment));
}

}  // namespace

int vel_gui_get_default_margin() {
  // Returns the global vel_gui_default_margin, not kSpacing.
  return vel_gui_default_margin;
}

// ---- windows and dialogs ----

GtkWidget* vel_gui_create_window(const char* title) {
  // A plain top-level window. A null title leaves the title unset.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (title != nullptr) gtk_window_set_title(GTK_WINDOW(window), title);
  // A window is a container, so this sets an 8-pixel border width inside it.
  vel_gui_set_default_surrounding_margin(window);
  return window;
}

GtkWidget* vel_gui_create_dialog(const char* title, int buttons) {
  GtkWidget* dialog = gtk_dialog_new();
  // Every dialog made here is modal and is destroyed together with the window it belongs to,
  // whatever its buttons.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (title != nullptr) gtk_window_set_title(GTK_WINDOW(dialog), title);
  GtkDialog* d = GTK_DIALOG(dialog);
  // An unknown buttons value adds no button, and the dialog still gets its layout and CSS.
  switch (buttons) {
    case VEL_GUI_DIALOG_BUTTONS_OK:
      gtk_dialog_add_button(d, "OK", GTK_RESPONSE_OK);
      break;
    case VEL_GUI_DIALOG_BUTTONS_CLOSE:
      gtk_dialog_add_button(d, "Close", GTK_RESPONSE_CLOSE);
      break;
    case VEL_GUI_DIALOG_BUTTONS_NO_YES: {
      gtk_dialog_add_button(d, "No", GTK_RESPONSE_NO);
      gtk_dialog_add_button(d, "Yes", GTK_RESPONSE_YES);
      // Under the alternative order, Yes comes before No. The -1 ends the list for the wrapper's
      // count.
      static const int order[] = {GTK_RESPONSE_YES, GTK_RESPONSE_NO, -1};
      vel_gtk_dialog_set_alternative_button_order(d, order);
      break;
    }
    default:
      break;
  }
  // With the expand layout, the action-area buttons share its whole width.
  gtk_button_box_set_layout(GTK_BUTTON_BOX(vel_gtk_dialog_get_action_area(d)),
                            GTK_BUTTONBOX_EXPAND);
  vel_css_style_widget(dialog, kDialogCss);
  return dialog;
}

std::string vel_gui_generate_main_window_title(const char* program_name,
                                               const char* document_name) {
  // "Plan" and "Editor" give "Plan - Editor " followed by the version string. Without a document,
  // the title starts with the program name. A null program name adds nothing but the space and the
  // version.
  std::string title;
  if (document_name != nullptr) {
    title += document_name;
    title += " - ";
  }
  title += program_name != nullptr ? program_name : "";
  title += " " VEL_VERSION_STRING;
  return title;
}

void vel_gui_resize_window_to_minimum_unless_maximized(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  // A window that is not realized has no GDK window and no state to check, so nothing changes.
  if (!gtk_widget_get_realized(window) || gdk_window == nullptr) return;
  GdkWindowState state = gdk_window_get_state(gdk_window);
  // A maximized or fullscreen window keeps its size.
  if ((state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0) return;
  // GTK never makes a window smaller than its content's minimum, so asking for 1 by 1 shrinks it
  // to that minimum.
  gtk_window_resize(GTK_WINDOW(window), 1, 1);
}

// ---- boxes, tables, grids ----

GtkWidget* vel_gui_create_hbox(bool spacing) {
  // Each create variant returns a shown box; the add, pack and attach variants below place one and
  // return it.
  return new_box(GTK_ORIENTATION_HORIZONTAL, spacing);
}
GtkWidget* vel_gui_create_vbox(bool spacing) {
  return new_box(GTK_ORIENTATION_VERTICAL, spacing);
}
GtkWidget* vel_gui_add_hbox(GtkWidget* container, bool spacing) {
  return add(container, vel_gui_create_hbox(spacing));
}
GtkWidget* vel_gui_add_vbox(GtkWidget* container, bool spacing) {
  return add(container, vel_gui_create_vbox(spacing));
}
GtkWidget* vel_gui_pack_hbox(GtkWidget* box, bool expand, bool spacing) {
  return pack(box, vel_gui_create_hbox(spacing), expand);
}
GtkWidget* vel_gui_pack_vbox(GtkWidget* box, bool expand, bool spacing) {
  return pack(box, vel_gui_create_vbox(spacing), expand);
}
GtkWidget* vel_gui_pack_hbox_in_alignment(GtkWidget* box, bool expand, bool spacing, float x_align,
                                          float y_align, float x_scale, float y_scale) {
  return pack_in_alignment(box, vel_gui_create_hbox(spacing), expand, x_align, y_align, x_scale,
                           y_scale);
}
GtkWidget* vel_gui_pack_vbox_in_alignment(GtkWidget* box, bool expand, bool spacing, float x_align,
                                          float y_align, float x_scale, float y_scale) {
  return pack_in_alignment(box, vel_gui_create_vbox(spacing), expand, x_align, y_align, x_scale,
                           y_scale);
}
GtkWidget* vel_gui_pack_hbox_in_frame(GtkWidget* box, bool expand, const char* frame_label,
                                      bool spacing) {
  return pack_in_frame(box, vel_gui_create_frame(frame_label), vel_gui_create_hbox(spacing),
                       expand);
}
GtkWidget* vel_gui_pack_vbox_in_frame(GtkWidget* box, bool expand, const char* frame_label,
                                      bool spacing) {
  return pack_in_frame(box, vel_gui_create_frame(frame_label), vel_gui_create_vbox(spacing),
                       expand);
}
GtkWidget* vel_gui_pack_hbox_in_frame_with_input_field_label(GtkWidget* box, bool expand,
                                                             const char* label, bool required,
                                                             bool spacing) {
  return pack_in_frame(box, vel_gui_create_frame_with_input_field_label(label, required),
                       vel_gui_create_hbox(spacing), expand);
}
GtkWidget* vel_gui_pack_vbox_in_frame_with_input_field_label(GtkWidget* box, bool expand,
                                                             const char* label, bool required,
                                                             bool spacing) {
  return pack_in_frame(box, vel_gui_create_frame_with_input_field_label(label, required),
                       vel_gui_create_vbox(spacing), expand);
}
GtkWidget* vel_gui_pack_hbox_in_expander(GtkWidget* box, bool expand, const char* label,
                                         bool spacing) {
  // The expander is packed with the flag. The box inside it gets an 8-pixel top margin (margins
  // run top, right, bottom, left), so its contents sit below the expander's label.
  GtkWidget* expander = pack(box, vel_gui_create_expander(label), expand);
  GtkWidget* inner = vel_gui_create_hbox(spacing);
  vel_gui_set_margins(inner, kSpacing, 0, 0, 0);
  return add(expander, inner);
}
GtkWidget* vel_gui_attach_hbox(GtkWidget* table, unsigned left, unsigned right, unsigned top,
                               unsigned bottom, bool expand_across, bool expand_down,
                               bool spacing) {
  // expand_across and expand_down choose between expand-and-fill and fill only for each axis. With
  // fill only, the box fills its cells but its rows or columns take no share of extra space.
  return attach(table, vel_gui_create_hbox(spacing), left, right, top, bottom,
                expand_across ? kExpandFill : kFill, expand_down ? kExpandFill : kFill);
}
GtkWidget* vel_gui_attach_vbox(GtkWidget* table, unsigned left, unsigned right, unsigned top,
                               unsigned bottom, bool expand_across, bool expand_down,
                               bool spacing) {
  return attach(table, vel_gui_create_vbox(spacing), left, right, top, bottom,
                expand_across ? kExpandFill : kFill, expand_down ? kExpandFill : kFill);
}
GtkWidget* vel_gui_attach_vbox_to_grid(GtkWidget* grid, int left, int top, int width, int height,
                                       bool spacing) {
  return attach_to_grid(grid, vel_gui_create_vbox(spacing), left, top, width, height);
}

GtkWidget* vel_gui_create_table(unsigned rows, unsigned columns, bool homogeneous) {
  GtkWidget* table = vel_gtk_table_new(rows, columns, homogeneous);
  // Rows and columns both get kSpacing, whatever the caller asks.
  vel_gtk_table_set_spacings(table, kSpacing);
  return shown(table);
}
GtkWidget* vel_gui_add_table(GtkWidget* container, unsigned rows, unsigned columns,
                             bool homogeneous) {
  return add(container, vel_gui_create_table(rows, columns, homogeneous));
}
GtkWidget* vel_gui_pack_table(GtkWidget* box, bool expand, unsigned rows, unsigned columns,
                              bool homogeneous) {
  return pack(box, vel_gui_create_table(rows, columns, homogeneous), expand);
}
GtkWidget* vel_gui_pack_table_in_frame(GtkWidget* box, const char* frame_label, unsigned rows,
                                       unsigned columns, bool homogeneous) {
  // A table in a frame is always packed fixed.
  return pack_in_frame(box, vel_gui_create_frame(frame_label),
                       vel_gui_create_table(rows, columns, homogeneous), kFixed);
}
GtkWidget* vel_gui_create_grid(bool spacing) {
  GtkWidget* grid = gtk_grid_new();
  // Row and column spacing are either both 8 or both 0.
  gtk_grid_set_row_spacing(GTK_GRID(grid), spacing_of(spacing));
  gtk_grid_set_column_spacing(GTK_GRID(grid), spacing_of(spacing));
  return shown(grid);
}

// ---- alignments and spaces ----

GtkWidget* vel_gui_create_alignment(float x_align, float y_align, float x_scale, float y_scale) {
  // The legacy alignment widget, reached through the wrapper and shown.
  return shown(vel_gtk_alignment_new(x_align, y_align, x_scale, y_scale));
}
GtkWidget* vel_gui_create_alignment_for_widget(GtkWidget* child, float x_align, float y_align,
                                               float x_scale, float y_scale) {
  GtkWidget* alignment = vel_gui_create_alignment(x_align, y_align, x_scale, y_scale);
  // The child is added and the alignment, not the child, is returned.
  add(alignment, child);
  return alignment;
}
GtkWidget* vel_gui_add_alignment(GtkWidget* container, float x_align, float y_align, float x_scale,
                                 float y_scale) {
  return add(container, vel_gui_create_alignment(x_align, y_align, x_scale, y_scale));
}
GtkWidget* vel_gui_pack_alignment(GtkWidget* box, bool expand, float x_align, float y_align,
                                  float x_scale, float y_scale) {
  return pack(box, vel_gui_create_alignment(x_align, y_align, x_scale, y_scale), expand);
}

GtkWidget* vel_gui_create_space(int width, int height) {
  // An alignment with zero scale and no child, so only its size request takes space.
  GtkWidget* space = vel_gui_create_alignment(0, 0, 0, 0);
  gtk_widget_set_size_request(space, width, height);
  return space;
}
GtkWidget* vel_gui_pack_space(GtkWidget* box, int width, int height) {
  return pack(box, vel_gui_create_space(width, height), kFixed);
}
GtkWidget* vel_gui_pack_default_margin_space(GtkWidget* box) {
  // An 8 by 8 gap packed fixed.
  return vel_gui_pack_space(box, kSpacing, kSpacing);
}
GtkWidget* vel_gui_attach_space(GtkWidget* table, unsigned left, unsigned right, unsigned top,
                                unsigned bottom, int width, int height) {
  // A space fills its cells but never expands, so its rows and columns grow only to its size
  // request.
  return attach(table, vel_gui_create_space(width, height), left, right, top, bottom, kFill, kFill);
}
GtkWidget* vel_gui_attach_space_to_grid(GtkWidget* grid, int left, int top, int columns, int rows,
                                        int width, int height) {
  return attach_to_grid(grid, vel_gui_create_space(width, height), left, top, columns, rows);
}

// ---- buttons ----

GtkWidget* vel_gui_create_button(const char* label) {
  return labelled_button(gtk_button_new(), label);
}
GtkWidget* vel_gui_add_button(GtkWidget* container, const char* label) {
  return add(container, vel_gui_create_button(label));
}
GtkWidget* vel_gui_pack_button(GtkWidget* box, const char* label, bool make_default) {
  // The button is packed fixed first and the default handled after, so the toplevel check sees the
  // button inside the box.
  GtkWidget* button = pack(box, vel_gui_create_button(label), kFixed);
  set_default_button(button, make_default);
  return button;
}
GtkWidget* vel_gui_pack_button_in_alignment(GtkWidget* box, bool expand, const char* label,
                                            bool make_default, float x_align, float y_align,
                                            float x_scale, float y_scale) {
  GtkWidget* button = pack_in_alignment(box, vel_gui_create_button(label), expand, x_align, y_align,
                                        x_scale, y_scale);
  // The default goes to the button itself, not to the alignment around it.
  set_default_button(button, make_default);
  return button;
}

GtkWidget* vel_gui_create_check_button(const char* label, bool active) {
  GtkWidget* button = labelled_button(gtk_check_button_new(), label);
  // Set after the label, on a shown button. Setting it may emit toggled before any handler is
  // connected.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), active);
  return button;
}
GtkWidget* vel_gui_add_check_button(GtkWidget* container, const char* label, bool active) {
  return add(container, vel_gui_create_check_button(label, active));
}
GtkWidget* vel_gui_pack_check_button(GtkWidget* box, const char* label, bool active) {
  return pack(box, vel_gui_create_check_button(label, active), kFixed);
}
GtkWidget* vel_gui_pack_check_button_in_alignment(GtkWidget* box, bool expand, const char* label,
                                                  bool active, float x_align, float y_align,
                                                  float x_scale, float y_scale) {
  return pack_in_alignment(box, vel_gui_create_check_button(label, active), expand, x_align,
                           y_align, x_scale, y_scale);
}

GtkWidget* vel_gui_create_radio_button(GSList* group, const char* label, bool active) {
  // A null group starts a new radio group. The from-widget variant below joins the group of an
  // existing member instead.
  GtkWidget* button = labelled_button(gtk_radio_button_new(group), label);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), active);
  return button;
}
GtkWidget* vel_gui_create_radio_button_from_widget(GtkWidget* group_member, const char* label,
                                                   bool active) {
  GtkWidget* button =
      labelled_button(gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(group_member)), label);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), active);
  return button;
}
GtkWidget* vel_gui_pack_radio_button(GtkWidget* box, GSList* group, const char* label,
                                     bool active) {
  return pack(box, vel_gui_create_radio_button(group, label, active), kFixed);
}
GtkWidget* vel_gui_pack_radio_button_from_widget(GtkWidget* box, GtkWidget* group_member,
                                                 const char* label, bool active) {
  return pack(box, vel_gui_create_radio_button_from_widget(group_member, label, active), kFixed);
}

GtkWidget* vel_gui_create_switch(bool active) {
  GtkWidget* widget = gtk_switch_new();
  gtk_switch_set_active(GTK_SWITCH(widget), active);
  return shown(widget);
}
GtkWidget* vel_gui_pack_switch(GtkWidget* box, bool active) {
  return pack(box, vel_gui_create_switch(active), kFixed);
}

GtkWidget* vel_gui_create_toggle_button(const char* label, bool active) {
  GtkWidget* button = labelled_button(gtk_toggle_button_new(), label);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), active);
  return button;
}
GtkWidget* vel_gui_add_toggle_button(GtkWidget* container, const char* label, bool active) {
  return add(container, vel_gui_create_toggle_button(label, active));
}
GtkWidget* vel_gui_pack_toggle_button_in_alignment(GtkWidget* box, bool expand, const char* label,
                                                   bool active, float x_align, float y_align,
                                                   float x_scale, float y_scale) {
  return pack_in_alignment(box, vel_gui_create_toggle_button(label, active), expand, x_align,
                           y_align, x_scale, y_scale);
}

// ---- combo boxes ----

GtkWidget* vel_gui_create_combo_box(GtkTreeModel* model) {
  // A null model gives a combo box without a model.
  return shown(model != nullptr ? gtk_combo_box_new_with_model(model) : gtk_combo_box_new());
}
GtkWidget* vel_gui_pack_combo_box(GtkWidget* box, GtkTreeModel* model) {
  return pack(box, vel_gui_create_combo_box(model), kFixed);
}
GtkWidget* vel_gui_create_combo_box_text() {
  return shown(gtk_combo_box_text_new());
}
GtkWidget* vel_gui_add_combo_box_text(GtkWidget* container) {
  return add(container, vel_gui_create_combo_box_text());
}
GtkWidget* vel_gui_pack_combo_box_text(GtkWidget* box, bool expand) {
  return pack(box, vel_gui_create_combo_box_text(), expand);
}
GtkWidget* vel_gui_pack_combo_box_text_in_alignment(GtkWidget* box, bool expand, float x_align,
                                                    float y_align, float x_scale, float y_scale) {
  return pack_in_alignment(box, vel_gui_create_combo_box_text(), expand, x_align, y_align, x_scale,
                           y_scale);
}
GtkWidget* vel_gui_attach_combo_box_text(GtkWidget* table, unsigned left, unsigned right,
                                         unsigned top, unsigned bottom) {
  return attach(table, vel_gui_create_combo_box_text(), left, right, top, bottom);
}

// ---- plain containers and areas ----

GtkWidget* vel_gui_create_drawing_area() {
  // Drawing areas are packed full by the pack variant below.
  return shown(gtk_drawing_area_new());
}
GtkWidget* vel_gui_add_drawing_area(GtkWidget* container) {
  return add(container, vel_gui_create_drawing_area());
}
GtkWidget* vel_gui_pack_drawing_area(GtkWidget* box) {
  return pack(box, vel_gui_create_drawing_area(), kFull);
}
GtkWidget* vel_gui_create_event_box() {
  return shown(gtk_event_box_new());
}
GtkWidget* vel_gui_add_event_box(GtkWidget* container) {
  return add(container, vel_gui_create_event_box());
}
GtkWidget* vel_gui_create_overlay() {
  return shown(gtk_overlay_new());
}
GtkWidget* vel_gui_add_overlay(GtkWidget* container) {
  return add(container, vel_gui_create_overlay());
}
GtkWidget* vel_gui_pack_overlay_in_frame(GtkWidget* box, bool expand, const char* frame_label) {
  return pack_in_frame(box, vel_gui_create_frame(frame_label), vel_gui_create_overlay(), expand);
}
GtkWidget* vel_gui_create_stack() {
  return shown(gtk_stack_new());
}
GtkWidget* vel_gui_pack_stack(GtkWidget* box) {
  return pack(box, vel_gui_create_stack(), kFull);
}
GtkWidget* vel_gui_create_stack_sidebar(GtkWidget* stack) {
  GtkWidget* sidebar = gtk_stack_sidebar_new();
  // A null stack leaves the sidebar unbound.
  if (stack != nullptr) gtk_stack_sidebar_set_stack(GTK_STACK_SIDEBAR(sidebar), GTK_STACK(stack));
  return shown(sidebar);
}
GtkWidget* vel_gui_pack_stack_sidebar(GtkWidget* box, GtkWidget* stack) {
  return pack(box, vel_gui_create_stack_sidebar(stack), kFixed);
}
GtkWidget* vel_gui_create_separator(GtkOrientation orientation) {
  return shown(gtk_separator_new(orientation));
}
GtkWidget* vel_gui_pack_separator(GtkWidget* box, GtkOrientation orientation) {
  return pack(box, vel_gui_create_separator(orientation), kFixed);
}
GtkWidget* vel_gui_create_expander(const char* label) {
  return shown(gtk_expander_new(label));
}
GtkWidget* vel_gui_pack_expander(GtkWidget* box, const char* label) {
  return pack(box, vel_gui_create_expander(label), kFixed);
}

// ---- entries and text views ----

GtkWidget* vel_gui_create_entry(const char* text, bool activates_default) {
  GtkWidget* entry = gtk_entry_new();
  // Emoji input is turned off for every entry made here.
  vel_gui_disable_emojis_in_entry(entry);
  if (text != nullptr) gtk_entry_set_text(GTK_ENTRY(entry), text);
  // With activates_default, Enter in the entry activates the window's default button, such as one
  // packed with make_default.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), activates_default);
  return shown(entry);
}
GtkWidget* vel_gui_pack_entry(GtkWidget* box, bool expand, const char* text,
                              bool activates_default) {
  return pack(box, vel_gui_create_entry(text, activates_default), expand);
}
GtkWidget* vel_gui_attach_entry(GtkWidget* table, unsigned left, unsigned right, unsigned top,
                                unsigned bottom, const char* text, bool activates_default) {
  // Attached with the table defaults: expand and fill across, fill down.
  return attach(table, vel_gui_create_entry(text, activates_default), left, right, top, bottom);
}

constexpr int kReadOnlyTextMargin = 6;

GtkWidget* vel_gui_create_text_view(bool editable) {
  GtkWidget* view = gtk_text_view_new();
  // Read-only views and editable views alike wrap at word boundaries.
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), editable);
  // The cursor shows only where the text can be edited.
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), editable);
  if (!editable) {
    // Text to read keeps off the frame around it.
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), kReadOnlyTextMargin);
    // The same 6-pixel margin on all four sides.
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), kReadOnlyTextMargin);
    gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), kReadOnlyTextMargin);
    gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(view), kReadOnlyTextMargin);
  }
  return shown(view);
}
GtkWidget* vel_gui_add_text_view(GtkWidget* container, bool editable) {
  GtkWidget* view = vel_gui_create_text_view(editable);
  // Emoji input is turned off on the view before it is added.
  vel_gui_disable_emojis_in_text_view(view);
  return add(container, view);
}

// ---- labels and frames ----

GtkWidget* vel_gui_create_label(const char* text, float x_align, float y_align) {
  // gtk_label_new copies the text; null gives an empty label.
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), x_align);
  gtk_label_set_yalign(GTK_LABEL(label), y_align);
  return shown(label);
}
GtkWidget* vel_gui_create_label_with_markup(const char* markup, float x_align, float y_align) {
  return new_markup_label(markup, x_align, y_align);
}
void vel_gui_wrap_label_anywhere(GtkWidget* label, int most_chars) {
  GtkLabel* gtk_label = GTK_LABEL(label);
  // Wraps at word boundaries and, where one word is too long for the line, between characters.
  gtk_label_set_line_wrap(gtk_label, TRUE);
  gtk_label_set_line_wrap_mode(gtk_label, PANGO_WRAP_WORD_CHAR);
  // A hyphen at a break would read as part of the ID.
  PangoAttrList* attributes = pango_attr_list_new();
  // The label keeps its own reference to the list, so this function's reference is dropped right
  // away.
  pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
  gtk_label_set_attributes(gtk_label, attributes);
  pango_attr_list_unref(attributes);
  // As wide as its longest line up to the most: a wrapping label's least
  // width is one word, and it would ask for the height of that narrow form.
  const char* text = gtk_label_get_text(gtk_label);
  // Scans the label's text line by line. strchr finds each newline, and the last line runs to the
  // terminator (a length of -1).
  long longest = 0;
  for (const char* line = text; line != nullptr;) {
    const char* end = strchr(line, '\n');
    // Lengths are counted in characters, not bytes. With "AB\nCDEF" and most_chars 3, the longest
    // is 4, so the width is 3 and the maximum is 3.
    longest = std::max(longest, g_utf8_strlen(line, end != nullptr ? end - line : -1));
    line = end != nullptr ? end + 1 : nullptr;
  }
  gtk_label_set_width_chars(gtk_label, static_cast<int>(std::min<long>(longest, most_chars)));
  gtk_label_set_max_width_chars(gtk_label, most_chars);
}
GtkWidget* vel_gui_create_label_for_input_field(const char* label, bool required, float x_align,
                                                float y_align) {
  // The markup is a temporary string that lives until the call returns.
  return new_markup_label(input_field_markup(label, required).c_str(), x_align, y_align);
}
GtkWidget* vel_gui_add_label(GtkWidget* container, const char* text, float x_align, float y_align) {
  return add(container, vel_gui_create_label(text, x_align, y_align));
}
GtkWidget* vel_gui_pack_label(GtkWidget* box, const char* text, float x_align, float y_align) {
  return pack(box, vel_gui_create_label(text, x_align, y_align), kFixed);
}
GtkWidget* vel_gui_pack_label_with_markup(GtkWidget* box, const char* markup, float x_align,
                                          float y_align) {
  return pack(box, vel_gui_create_label_with_markup(markup, x_align, y_align), kFixed);
}
GtkWidget* vel_gui_pack_label_for_input_field(GtkWidget* box, const char* label, bool required,
                                              float x_align, float y_align) {
  return pack(box, vel_gui_create_label_for_input_field(label, required, x_align, y_align), kFixed);
}
GtkWidget* vel_gui_attach_label(GtkWidget* table, unsigned left, unsigned right, unsigned top,
                                unsigned bottom, const char* text, float x_align, float y_align) {
  // Attached labels expand and fill in both directions.
  return attach(table, vel_gui_create_label(text, x_align, y_align), left, right, top, bottom,
                kExpandFill, kExpandFill);
}

GtkWidget* vel_gui_create_frame(const char* label) {
  return shown(gtk_frame_new(label));
}
GtkWidget* vel_gui_create_frame_with_markup_label(const char* markup) {
  GtkWidget* frame = vel_gui_create_frame(nullptr);
  // The frame is made without a plain label and then given a markup label widget.
  vel_gui_set_frame_label_markup(frame, markup);
  return frame;
}
GtkWidget* vel_gui_create_frame_with_input_field_label(const char* label, bool required) {
  return vel_gui_create_frame_with_markup_label(input_field_markup(label, required).c_str());
}
GtkWidget* vel_gui_pack_frame(GtkWidget* box, bool expand, const char* label) {
  return pack(box, vel_gui_create_frame(label), expand);
}
GtkWidget* vel_gui_pack_frame_with_input_field_label(GtkWidget* box, bool expand, const char* label,
                                                     bool required) {
  return pack(box, vel_gui_create_frame_with_input_field_label(label, required), expand);
}
GtkWidget* vel_gui_create_sunken_frame(const char* label) {
  return new_sunken_frame(label);
}
GtkWidget* vel_gui_pack_sunken_frame(GtkWidget* box, const char* label) {
  return pack(box, new_sunken_frame(label), kFull);
}
GtkWidget* vel_gui_attach_sunken_frame(GtkWidget* table, unsigned left, unsigned right,
                                       unsigned top, unsigned bottom, const char* label) {
  // Sunken frames in a table expand and fill both ways.
  return attach(table, new_sunken_frame(label), left, right, top, bottom, kExpandFill, kExpandFill);
}
GtkWidget* vel_gui_attach_sunken_frame_to_grid(GtkWidget* grid, int left, int top, int width,
                                               int height, const char* label) {
  GtkWidget* frame = new_sunken_frame(label);
  // Grid children do not expand by default, so the frame is made to take extra space both ways.
  gtk_widget_set_hexpand(frame, TRUE);
  gtk_widget_set_vexpand(frame, TRUE);
  return attach_to_grid(grid, frame, left, top, width, height);
}

// ---- notebooks, scrolling, trees, images ----

GtkWidget* vel_gui_create_notebook() {
  GtkWidget* notebook = gtk_notebook_new();
  // Tabs scroll when there are too many, and a right click gives a menu of pages built from the
  // menu labels set below.
  gtk_notebook_set_scrollable(GTK_NOTEBOOK(notebook), TRUE);
  gtk_notebook_popup_enable(GTK_NOTEBOOK(notebook));
  return shown(notebook);
}
GtkWidget* vel_gui_pack_notebook(GtkWidget* box) {
  return pack(box, vel_gui_create_notebook(), kFull);
}

GtkWidget* vel_gui_create_scrolled_window(int width, int height, GtkPolicyType h_policy,
                                          GtkPolicyType v_policy, GtkShadowType shadow) {
  GtkWidget* window = gtk_scrolled_window_new(nullptr, nullptr);
  // A size request, not a fixed size; -1 leaves that axis to the content.
  gtk_widget_set_size_request(window, width, height);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(window), h_policy, v_policy);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(window), shadow);
  // With overlay scrolling off, the scrollbars take their own space instead of floating over the
  // content.
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(window), FALSE);
  return shown(window);
}
GtkWidget* vel_gui_add_scrolled_window(GtkWidget* container, int width, int height,
                                       GtkPolicyType h_policy, GtkPolicyType v_policy,
                                       GtkShadowType shadow) {
  return add(container, vel_gui_create_scrolled_window(width, height, h_policy, v_policy, shadow));
}
GtkWidget* vel_gui_pack_scrolled_window(GtkWidget* box, int width, int height,
                                        GtkPolicyType h_policy, GtkPolicyType v_policy,
                                        GtkShadowType shadow) {
  return pack(box, vel_gui_create_scrolled_window(width, height, h_policy, v_policy, shadow),
              kFull);
}

GtkWidget* vel_gui_create_tree_view(bool headers_visible, bool fixed_height_mode,
                                    bool multiple_selection) {
  GtkWidget* view = gtk_tree_view_new();
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), headers_visible);
  gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(view), fixed_height_mode);
  // Otherwise the tree view keeps GTK's default selection mode.
  if (multiple_selection) {
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                                GTK_SELECTION_MULTIPLE);
  }
  return shown(view);
}
GtkWidget* vel_gui_add_tree_view(GtkWidget* container, bool headers_visible, bool fixed_height_mode,
                                 bool multiple_selection) {
  return add(container,
             vel_gui_create_tree_view(headers_visible, fixed_height_mode, multiple_selection));
}

GtkWidget* vel_gui_create_hscrollbar(GtkAdjustment* adjustment) {
  return new_scrollbar(GTK_ORIENTATION_HORIZONTAL, adjustment);
}
GtkWidget* vel_gui_create_vscrollbar(GtkAdjustment* adjustment) {
  return new_scrollbar(GTK_ORIENTATION_VERTICAL, adjustment);
}
GtkWidget* vel_gui_pack_vscrollbar(GtkWidget* box, GtkAdjustment* adjustment) {
  return pack(box, vel_gui_create_vscrollbar(adjustment), kFixed);
}
GtkWidget* vel_gui_attach_hscrollbar(GtkWidget* table, unsigned left, unsigned right, unsigned top,
                                     unsigned bottom, GtkAdjustment* adjustment) {
  // A horizontal scrollbar expands across only; the vertical one below expands down only.
  return attach(table, vel_gui_create_hscrollbar(adjustment), left, right, top, bottom, kExpandFill,
                kFill);
}
GtkWidget* vel_gui_attach_vscrollbar(GtkWidget* table, unsigned left, unsigned right, unsigned top,
                                     unsigned bottom, GtkAdjustment* adjustment) {
  return attach(table, vel_gui_create_vscrollbar(adjustment), left, right, top, bottom, kFill,
                kExpandFill);
}

GtkWidget* vel_gui_create_image_from_icon_name(const char* icon_name, GtkIconSize size) {
  return shown(gtk_image_new_from_icon_name(icon_name, size));
}
GtkWidget* vel_gui_add_image_from_icon_name(GtkWidget* container, const char* icon_name,
                                            GtkIconSize size) {
  return add(container, vel_gui_create_image_from_icon_name(icon_name, size));
}
GtkWidget* vel_gui_pack_image_from_icon_name(GtkWidget* box, const char* icon_name,
                                             GtkIconSize size) {
  return pack(box, vel_gui_create_image_from_icon_name(icon_name, size), kFixed);
}
GtkWidget* vel_gui_pack_image_from_icon_name_in_alignment(GtkWidget* box, bool expand,
                                                          const char* icon_name, GtkIconSize size,
                                                          float x_align, float y_align,
                                                          float x_scale, float y_scale) {
  return pack_in_alignment(box, vel_gui_create_image_from_icon_name(icon_name, size), expand,
                           x_align, y_align, x_scale, y_scale);
}

// ---- setters and queries ----

void vel_gui_set_surrounding_margin(GtkWidget* widget, int pixels) {
  // A container gets a border width, which GTK applies inside it. Any other widget gets the same
  // value as four margins.
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_set_border_width(GTK_CONTAINER(widget), pixels);
  } else {
    vel_gui_set_margins(widget, pixels, pixels, pixels, pixels);
  }
}
void vel_gui_set_default_surrounding_margin(GtkWidget* widget) {
  vel_gui_set_surrounding_margin(widget, kSpacing);
}
void vel_gui_set_margins(GtkWidget* widget, int top, int right, int bottom, int left) {
  // Right and left are set as end and start, so they swap sides in right-to-left layouts.
  gtk_widget_set_margin_top(widget, top);
  gtk_widget_set_margin_end(widget, right);
  gtk_widget_set_margin_bottom(widget, bottom);
  gtk_widget_set_margin_start(widget, left);
}
void vel_gui_set_box_spacing(GtkWidget* box, int pixels) {
  gtk_box_set_spacing(GTK_BOX(box), pixels);
}
void vel_gui_set_button_label(GtkWidget* button, const char* text) {
  gtk_button_set_label(GTK_BUTTON(button), text);
  // Read after the label is set, because setting the label can create or replace the button's
  // child.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
  // With an image the child is a box holding the label; pad the label itself.
  if (child != nullptr && !GTK_IS_LABEL(child) && GTK_IS_CONTAINER(child)) {
    // With an image, the child is a container. The search keeps the last label among its children,
    // or null when it has none.
    GtkWidget* found = nullptr;
    gtk_container_forall(
        GTK_CONTAINER(child),
        [](GtkWidget* w, gpointer out) {
          if (GTK_IS_LABEL(w)) *static_cast<GtkWidget**>(out) = w;
        },
        &found);
    child = found;
  }
  if (child != nullptr && GTK_IS_LABEL(child)) {
    // Only a label is padded: 8 pixels at the start and at the end, apart from the button's own
    // padding.
    gtk_widget_set_margin_start(child, kSpacing);
    gtk_widget_set_margin_end(child, kSpacing);
  }
}
void vel_gui_set_entry_text(GtkWidget* entry, const char* text) {
  // Null clears the text instead of reaching GTK.
  gtk_entry_set_text(GTK_ENTRY(entry), text != nullptr ? text : "");
}
const char* vel_gui_get_entry_text(GtkWidget* entry) {
  return gtk_entry_get_text(GTK_ENTRY(entry));
}
void vel_gui_set_label_text(GtkWidget* label, const char* text) {
  // Null clears the label, the same as for entries.
  gtk_label_set_text(GTK_LABEL(label), text != nullptr ? text : "");
}
void vel_gui_set_label_markup(GtkWidget* label, const char* markup) {
  gtk_label_set_markup(GTK_LABEL(label), markup != nullptr ? markup : "");
}
void vel_gui_set_frame_label(GtkWidget* frame, const char* text) {
  gtk_frame_set_label(GTK_FRAME(frame), text);
}
void vel_gui_set_frame_label_markup(GtkWidget* frame, const char* markup) {
  // Null markup removes the label widget. Otherwise a centred markup label replaces the old one.
  gtk_frame_set_label_widget(GTK_FRAME(frame),
                             markup != nullptr ? new_markup_label(markup, 0.5f, 0.5f) : nullptr);
}
bool vel_gui_set_widget_frame_label(GtkWidget* widget, const char* text) {
  // Uses the first frame found upward from the widget. With no frame, it returns false and changes
  // nothing.
  GtkWidget* frame = gtk_widget_get_ancestor(widget, GTK_TYPE_FRAME);
  if (frame == nullptr) return false;
  vel_gui_set_frame_label(frame, text);
  return true;
}

int vel_gui_append_notebook_page(GtkWidget* notebook, GtkWidget* page, const char* label,
                                 bool margin) {
  // Appended without a tab label; the text, when given, is then set on both the tab and the page
  // menu.
  int index = gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, nullptr);
  // A negative index means failure. The error text is set and the index is returned unchanged.
  if (index < 0) {
    vel_error_set("Error when adding notebook page.");
    return index;
  }
  if (label != nullptr) vel_gui_set_notebook_label_text(notebook, page, label);
  // The page gets the default 8-pixel margin only when asked.
  if (margin) vel_gui_set_default_surrounding_margin(page);
  return index;
}
void vel_gui_set_notebook_label_text(GtkWidget* notebook, GtkWidget* page, const char* text) {
  vel_gui_set_notebook_tab_label_text(notebook, page, text);
  vel_gui_set_notebook_menu_label_text(notebook, page, text);
}
void vel_gui_set_notebook_tab_label_text(GtkWidget* notebook, GtkWidget* page, const char* text) {
  gtk_notebook_set_tab_label_text(GTK_NOTEBOOK(notebook), page, text);
}
void vel_gui_set_notebook_menu_label_text(GtkWidget* notebook, GtkWidget* page, const char* text) {
  gtk_notebook_set_menu_label_text(GTK_NOTEBOOK(notebook), page, text);
}
void vel_gui_set_notebook_label_markup(GtkWidget* notebook, GtkWidget* page, const char* markup) {
  vel_gui_set_notebook_tab_label_markup(notebook, page, markup);
  vel_gui_set_notebook_menu_label_markup(notebook, page, markup);
}
void vel_gui_set_notebook_tab_label_markup(GtkWidget* notebook, GtkWidget* page,
                                           const char* markup) {
  // A new left-aligned, vertically centred markup label on each call. The tab and the menu each
  // get their own widget.
  gtk_notebook_set_tab_label(GTK_NOTEBOOK(notebook), page, new_markup_label(markup, 0.0f, 0.5f));
}
void vel_gui_set_notebook_menu_label_markup(GtkWidget* notebook, GtkWidget* page,
                                            const char* markup) {
  gtk_notebook_set_menu_label(GTK_NOTEBOOK(notebook), page, new_markup_label(markup, 0.0f, 0.5f));
}

void vel_gui_set_sensitivity(GtkWidget* widget, int state) {
  // The convention is inverted: state 0 makes the widget sensitive, and any other value makes it
  // insensitive.
  gtk_widget_set_sensitive(widget, state == 0);
}
int vel_gui_get_sensitivity(GtkWidget* widget) {
  // Returns 0 when the widget is sensitive and 1 otherwise, matching the setter.
  // gtk_widget_is_sensitive also counts the parents, so a widget inside an insensitive parent
  // reads 1.
  return gtk_widget_is_sensitive(widget) ? 0 : 1;
}

namespace {

// The five states that each modify-colour call covers.
constexpr GtkStateType kAllStates[] = {GTK_STATE_NORMAL, GTK_STATE_ACTIVE, GTK_STATE_PRELIGHT,
                                       GTK_STATE_SELECTED, GTK_STATE_INSENSITIVE};

GdkColor gdk_colour_of(guint32 colour) {
  GdkColor c = {};
  // Multiplying by 257 widens 8 bits to 16 while keeping full scale full: 0xff gives 0xffff and
  // 0x80 gives 0x8080.
  c.red = static_cast<guint16>(((colour >> 16) & 0xff) * 257);
  c.green = static_cast<guint16>(((colour >> 8) & 0xff) * 257);
  c.blue = static_cast<guint16>((colour & 0xff) * 257);
  return c;
}

// One provider per widget and property, replaced on each call, so that
// setting a colour again does not pile up providers.
void set_widget_colour_css(GtkWidget* widget, const char* key, const std::string& css) {
  // One key per property, so the background and foreground providers are replaced independently.
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  auto* old = static_cast<GtkStyleProvider*>(g_object_get_data(G_OBJECT(widget), key));
  // The old provider is taken off the context first, while the widget's data still keeps it alive.
  if (old != nullptr) gtk_style_context_remove_provider(context, old);
  GtkCssProvider* provider = vel_css_create_provider(css.c_str());
  vel_css_style_widget_with_provider(widget, provider);
  // The widget's data is the only reference this function keeps to the new provider. Storing it
  // drops the old provider through g_object_unref, and it is dropped in turn when replaced again
  // or when the widget is finalized.
  g_object_set_data_full(G_OBJECT(widget), key, provider, g_object_unref);
}

std::string css_colour(guint32 colour) {
  char hex[8];
  // Masked to 24 bits, so there are at most six hex digits and '#', six digits and the terminator
  // fit the 8 bytes. 0x1a2b3c gives "#1a2b3c".
  g_snprintf(hex, sizeof hex, "#%06x", colour & 0xffffffu);
  return hex;
}

}  // namespace

void vel_gui_set_widget_bg(GtkWidget* widget, guint32 colour) {
  GdkColor c = gdk_colour_of(colour);
  // The colour is set two ways: per state through the deprecated modify call, and as CSS through a
  // provider at application priority.
  for (GtkStateType state : kAllStates) vel_gtk_widget_modify_bg(widget, state, &c);
  // The theme's background image would cover the colour.
  set_widget_colour_css(
      widget, "velmoranth-bg-provider",
      "* { background-color: " + css_colour(colour) + "; background-image: none; }");
}

void vel_gui_set_widget_fg(GtkWidget* widget, guint32 colour) {
  GdkColor c = gdk_colour_of(colour);
  // The foreground gets the same two routes as the background, under its own provider key.
  for (GtkStateType state : kAllStates) vel_gtk_widget_modify_fg(widget, state, &c);
  set_widget_colour_css(widget, "velmoranth-fg-provider",
                        "* { color: " + css_colour(colour) + "; }");
}

void vel_gui_remove_all_from_combo_box_text(GtkWidget* combo) {
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(combo));
}

bool vel_gui_does_text_exist_in_list_store(GtkListStore* store, const char* text) {
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  GtkTreeIter iter;
  // Walks every row from the first until the iterator runs out.
  for (gboolean valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    char* value = nullptr;
    // Column 0 is read as a string. GTK returns a copy, which VelGPtr frees on each pass and on
    // the early return.
    gtk_tree_model_get(model, &iter, 0, &value, -1);
    VelGPtr<char> owned(value);
    // The comparison is exact. A null text never matches, so it returns false.
    if (value != nullptr && text != nullptr && g_strcmp0(value, text) == 0) return true;
  }
  return false;
}

namespace {
GtkInputHints without_emoji(GtkInputHints hints) {
  // Clears both emoji hints and then sets NO_EMOJI. The other hints are kept, and a widget that
  // asked for emoji ends up without it.
  return static_cast<GtkInputHints>((hints & ~(GTK_INPUT_HINT_EMOJI | GTK_INPUT_HINT_NO_EMOJI)) |
                                    GTK_INPUT_HINT_NO_EMOJI);
}
}  // namespace

void vel_gui_disable_emojis_in_entry(GtkWidget* entry) {
  // Also hides the entry's emoji icon, apart from the input hint.
  g_object_set(entry, "show-emoji-icon", FALSE, nullptr);
  gtk_entry_set_input_hints(GTK_ENTRY(entry),
                            without_emoji(gtk_entry_get_input_hints(GTK_ENTRY(entry))));
}

void vel_gui_disable_emojis_in_text_view(GtkWidget* view) {
  gtk_text_view_set_input_hints(GTK_TEXT_VIEW(view),
                                without_emoji(gtk_text_view_get_input_hints(GTK_TEXT_VIEW(view))));
}

// The widget argument is not used. The caller owns the returned description.
PangoFontDescription* vel_gui_get_font_description(GtkWidget*, int style, double size) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, "Sans");
  // An unknown style keeps a regular weight and an upright style in Sans.
  switch (style) {
    case VEL_GUI_FONT_BOLD:
      pango_font_description_set_weight(description, PANGO_WEIGHT_BOLD);
      break;
    case VEL_GUI_FONT_ITALIC:
      pango_font_description_set_style(description, PANGO_STYLE_ITALIC);
      break;
    case VEL_GUI_FONT_LARGE_BOLD:
      pango_font_description_set_family(description, "Arial, Sans");
      pango_font_description_set_weight(description, PANGO_WEIGHT_BOLD);
      // The large bold style scales the size: 10 becomes 16.
      size *= 1.6;
      break;
    default:
      break;
  }
  // Absolute size is in device units times PANGO_SCALE, so `size` is taken in device units.
  pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
  return description;
}

void vel_gui_scale_font_description(PangoFontDescription* description, double factor) {
  // Sizes are in Pango units and the product truncates: 10240 * 1.5 = 15360. The description stays
  // absolute or relative as it was.
  int size = static_cast<int>(pango_font_description_get_size(description) * factor);
  if (pango_font_description_get_size_is_absolute(description)) {
    pango_font_description_set_absolute_size(description, size);
  } else {
    pango_font_description_set_size(description, size);
  }
}

// ---- menus ----

namespace {

GtkWidget* finish_item(GtkWidget* item, gpointer data, int state) {
  // The pointer is stored without a destroy function, so nothing frees it when the item goes.
  g_object_set_data(G_OBJECT(item), kMenuItemDataKey, data);
  // Uses the inverted convention: 0 makes the item sensitive.
  vel_gui_set_sensitivity(item, state);
  return shown(item);
}

GtkWidget* append(GtkWidget* menu, GtkWidget* item) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

std::string utf8_of_latin1(const char* label) {
  // A null label becomes empty. The converted string is a temporary that lives until the enclosing
  // call has returned.
  return vel_convert_latin1_to_utf8(label != nullptr ? label : "");
}

}  // namespace

GtkWidget* vel_gui_menu_create_item(const char* label, gpointer data, int state) {
  // A null label becomes an empty item label.
  return finish_item(gtk_menu_item_new_with_label(label != nullptr ? label : ""), data, state);
}
GtkWidget* vel_gui_menu_create_item_with_activate_callback(const char* label, gpointer data,
                                                           int state, GCallback callback,
                                                           gpointer user_data) {
  GtkWidget* item = vel_gui_menu_create_item(label, data, state);
  // Connected after the item is made, so every activation after this reaches the callback.
  g_signal_connect(item, "activate", callback, user_data);
  return item;
}
GtkWidget* vel_gui_menu_append_item(GtkWidget* menu, const char* label, gpointer data, int state) {
  return append(menu, vel_gui_menu_create_item(label, data, state));
}
GtkWidget* vel_gui_menu_append_item_with_activate_callback(GtkWidget* menu, const char* label,
                                                           gpointer data, int state,
                                                           GCallback callback, gpointer user_data) {
  return append(menu, vel_gui_menu_create_item_with_activate_callback(label, data, state, callback,
                                                                      user_data));
}
GtkWidget* vel_gui_menu_append_latin1_item(GtkWidget* menu, const char* label, gpointer data,
                                           int state) {
  return vel_gui_menu_append_item(menu, utf8_of_latin1(label).c_str(), data, state);
}
GtkWidget* vel_gui_menu_append_latin1_item_with_activate_callback(GtkWidget* menu,
                                                                  const char* label, gpointer data,
                                                                  int state, GCallback callback,
                                                                  gpointer user_data) {
  return vel_gui_menu_append_item_with_activate_callback(menu, utf8_of_latin1(label).c_str(), data,
                                                         state, callback, user_data);
}
GtkWidget* vel_gui_menu_append_check_item(GtkWidget* menu, const char* label, gpointer data,
                                          int state, int active) {
  GtkWidget* item = gtk_check_menu_item_new_with_label(label != nullptr ? label : "");
  // A nonzero active checks the item.
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), active != 0);
  return append(menu, finish_item(item, data, state));
}
GtkWidget* vel_gui_menu_append_check_item_with_toggled_callback(GtkWidget* menu, const char* label,
                                                                gpointer data, int state,
                                                                int active, GCallback callback,
                                                                gpointer user_data) {
  // The callback is connected after the initial state is set, so setting it does not emit toggled
  // to this callback.
  GtkWidget* item = vel_gui_menu_append_check_item(menu, label, data, state, active);
  g_signal_connect(item, "toggled", callback, user_data);
  return item;
}
GtkWidget* vel_gui_menu_create_separator() {
  return shown(gtk_separator_menu_item_new());
}
GtkWidget* vel_gui_menu_append_separator(GtkWidget* menu) {
  return append(menu, vel_gui_menu_create_separator());
}
gpointer vel_gui_menu_get_item_data(GtkWidget* item) {
  return g_object_get_data(G_OBJECT(item), kMenuItemDataKey);
}

// Pops the menu up, either under the widget or at the pointer, and blocks in a nested loop until
// the menu deactivates, then destroys it. The menu is ref-sunk first, so it stays valid through
// the loop even if a handler destroys it.
void vel_gui_menu_run_and_destroy(GtkWidget* menu, GtkWidget* widget) {
  // Kept alive across the loop whatever the handlers do to it.
  auto keep = VelGObjectPtr<GtkWidget>::ref_sink(menu);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // A swapped connection: deactivate calls g_main_loop_quit with the loop as its argument.
  gulong handler = g_signal_connect_swapped(menu, "deactivate", G_CALLBACK(g_main_loop_quit), loop);
  if (widget != nullptr) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    // The menu is at least as wide as the widget and drops below it, its top left at the widget's
    // bottom left.
    gtk_widget_set_size_request(menu, allocation.width, -1);
    gtk_menu_popup_at_widget(GTK_MENU(menu), widget, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST,
                             nullptr);
  } else {
    GdkEvent* event = gtk_get_current_event();
    // Popping up at the pointer needs an event that carries a window.
    if (event != nullptr && gdk_event_get_window(event) != nullptr) {
      gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
    } else {
      // No event to take the pointer from (a call from an idle or a
      // shortcut): ask the pointer device where it is.
      GdkDisplay* display = gtk_widget_get_display(menu);
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(menu));
      int x = 0;
      int y = 0;
      // The pointer position in root-window coordinates.
      gdk_window_get_device_position(root, pointer, &x, &y, nullptr);
      // A 1 by 1 rectangle at the pointer, with the menu's top left placed on it.
      GdkRectangle at = {x, y, 1, 1};
      gtk_menu_popup_at_rect(GTK_MENU(menu), root, &at, GDK_GRAVITY_NORTH_WEST,
                             GDK_GRAVITY_NORTH_WEST, nullptr);
    }
    // gtk_get_current_event returns a copy, which is freed here.
    if (event != nullptr) gdk_event_free(event);
  }
  // A menu that could not pop up (no grab) never deactivates.
  if (gtk_widget_get_visible(menu)) g_main_loop_run(loop);
  // The handler goes before the loop is unreferenced, so a late deactivate never reaches a freed
  // loop.
  g_signal_handler_disconnect(menu, handler);
  g_main_loop_unref(loop);
  // The sunk reference is dropped when the function returns, after the destroy.
  gtk_widget_destroy(menu);
}

// ---- CSS ----

GtkCssProvider* vel_css_create_provider(const char* css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  GError* error = nullptr;
  // A length of -1 means the CSS is read up to its terminator.
  if (!gtk_css_provider_load_from_data(provider, css, -1, &error)) {
    // On bad CSS, only a warning is logged and the provider is still returned with whatever was
    // parsed. The caller owns the returned reference.
    g_warning("CSS not loaded: %s", error->message);
    g_error_free(error);
  }
  return provider;
}

void vel_css_style_widget_with_provider(GtkWidget* widget, GtkCssProvider* provider) {
  // Application priority puts these rules above the theme's.
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void vel_css_style_widget(GtkWidget* widget, const char* css) {
  // The local reference is dropped when the function returns; the style context keeps its own.
  auto provider = VelGObjectPtr<GtkCssProvider>::adopt(vel_css_create_provider(css));
  vel_css_style_widget_with_provider(widget, provider.get());
}

namespace {

struct SharedProviders {
  GtkCssProvider* hscale = nullptr;
  GtkCssProvider* selected_menu_item = nullptr;
  GtkCssProvider* transparent_image = nullptr;
  GtkCssProvider* image_and_label_button = nullptr;
  // Made together with image_margin, the first time a button with an image is normalized.
  GtkCssProvider* image_only_button = nullptr;
  // Between the image and the label of a button, besides the theme's spacing.
  int image_margin = 0;
};
// One instance serves all widgets. Each provider is made at first use and released by
// vel_gui_style_clean_up.
SharedProviders shared;

void style_with_shared(GtkWidget* widget, GtkCssProvider*& provider, const char* css) {
  // The slot is passed by reference, so the first call fills it and later calls reuse the same
  // provider.
  if (provider == nullptr) provider = vel_css_create_provider(css);
  vel_css_style_widget_with_provider(widget, provider);
}

void make_button_padding_providers() {
  // Sunk so that this function holds it. It is queried and then destroyed before the providers are
  // made.
  auto dummy = VelGObjectPtr<GtkWidget>::ref_sink(gtk_button_new_with_label("Dummy"));
  GtkStyleContext* context = gtk_widget_get_style_context(dummy.get());
  GtkBorder padding = {};
  // The padding in the dummy button's current state.
  gtk_style_context_get_padding(context, gtk_style_context_get_state(context), &padding);
  int theme_spacing = 0;
  gtk_widget_style_get(dummy.get(), "image-spacing", &theme_spacing, nullptr);
  gtk_widget_destroy(dummy.get());
  int t = padding.top;
  // The image margin uses the left padding and the theme's image spacing. Left padding 8 and
  // spacing 2 give 8 - 3 - 2 = 3, and negative results become 0.
  int l = padding.left;
  // GTK warns at every start about the image spacing style property; the
  // image's own margin adds what the spacing lacks instead.
  shared.image_margin = std::max(0, l - 3 - theme_spacing);
  // CSS order is top, right, bottom, left: the right gets the left padding and the other sides get
  // the top padding. Top 4 and left 8 give "4px 8px 4px 4px".
  VelGPtr<char> with_label(g_strdup_printf(
      ".velmoranth-image-and-label-button { padding: %dpx %dpx %dpx %dpx; }", t, l, t, t));
  // A button with only an image gets the top padding on all sides.
  VelGPtr<char> image_only(g_strdup_printf(".velmoranth-image-only-button { padding: %dpx; }", t));
  shared.image_and_label_button = vel_css_create_provider(with_label.get());
  shared.image_only_button = vel_css_create_provider(image_only.get());
}

void clear_provider(GtkCssProvider*& provider) {
  g_clear_object(&provider);
}

}  // namespace

void vel_gui_style_hscale(GtkWidget* scale) {
  style_with_shared(scale, shared.hscale,
                    "scale { padding: 0px 8px 0px 5px; } contents { padding: 0px 0px 0px 10px; }");
}

void vel_gui_style_selected_menu_item(GtkWidget* item) {
  style_with_shared(item, shared.selected_menu_item,
                    "menuitem { background-color: #808080; color: #ffffff; }");
}

void vel_gui_style_transparent_image(GtkWidget* image) {
  style_with_shared(image, shared.transparent_image, "image { opacity: 0.5; }");
}

void vel_gui_style_normalize_button_padding(GtkWidget* button) {
  // A button without an image is left alone, so this must be called after the image is set.
  if (gtk_button_get_image(GTK_BUTTON(button)) == nullptr) return;
  // Both button providers are made together, so checking one stands for both.
  if (shared.image_and_label_button == nullptr) make_button_padding_providers();
  GtkStyleContext* context = gtk_widget_get_style_context(button);
  const char* label = gtk_button_get_label(GTK_BUTTON(button));
  // A null or empty label counts as image only.
  if (label != nullptr && *label != '\0') {
    vel_css_style_widget_with_provider(button, shared.image_and_label_button);
    gtk_style_context_add_class(context, "velmoranth-image-and-label-button");
    GtkWidget* image = gtk_button_get_image(GTK_BUTTON(button));
    // The margin goes on the side of the image that faces the label. An image at the left gets an
    // end margin, and so on.
    switch (gtk_button_get_image_position(GTK_BUTTON(button))) {
      case GTK_POS_LEFT:
        gtk_widget_set_margin_end(image, shared.image_margin);
        break;
      case GTK_POS_RIGHT:
        gtk_widget_set_margin_start(image, shared.image_margin);
        break;
      case GTK_POS_TOP:
        gtk_widget_set_margin_bottom(image, shared.image_margin);
        break;
      case GTK_POS_BOTTOM:
        gtk_widget_set_margin_top(image, shared.image_margin);
        break;
    }
  } else {
    vel_css_style_widget_with_provider(button, shared.image_only_button);
    gtk_style_context_add_class(context, "velmoranth-image-only-button");
  }
}

void vel_gui_style_clean_up() {
  // Each slot is unreferenced and set to null, so a later styling call makes its provider again.
  clear_provider(shared.hscale);
  clear_provider(shared.selected_menu_item);
  clear_provider(shared.transparent_image);
  clear_provider(shared.image_and_label_button);
  clear_provider(shared.image_only_button);
}

// ---- own windows for custom widget classes ----

namespace {

// Static quark names, so every call returns the same quark.
GQuark events_quark() {
  return g_quark_from_static_string("velmoranth-editor-widget-window-events");
}
GQuark compression_quark() {
  return g_quark_from_static_string("velmoranth-editor-widget-window-event-compression");
}
// The unrealize handler the class had before, which unregisters and destroys
// a widget's own window and finishes GTK's own bookkeeping.
GQuark parent_unrealize_quark() {
  // The key under which the class's previous unrealize is stored.
  return g_quark_from_static_string("velmoranth-editor-widget-window-parent-unrealize");
}

// The nearest type in the widget's ancestry that asked for its own window.
GType own_window_type(GtkWidget* widget) {
  // Walks from the instance's type up through its parents and returns the first type that has a
  // mask stored, or 0 when none has. A subclass therefore uses its parent's settings.
  for (GType type = G_TYPE_FROM_INSTANCE(widget); type != 0; type = g_type_parent(type)) {
    if (g_type_get_qdata(type, events_quark()) != nullptr) return type;
  }
  return 0;
}

void own_window_realize(GtkWidget* widget) {
  GType type = own_window_type(widget);
  // The stored mask always has the exposure bit, so it is never null once set.
  auto mask = static_cast<GdkEventMask>(GPOINTER_TO_UINT(g_type_get_qdata(type, events_quark())));
  // Stored as 1 or as null.
  bool no_compression = g_type_get_qdata(type, compression_quark()) != nullptr;

  // The widget is marked as having a window and as realized before the window is made and set on
  // it.
  gtk_widget_set_has_window(widget, TRUE);
  gtk_widget_set_realized(widget, TRUE);
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  GdkWindowAttr attributes = {};
  attributes.window_type = GDK_WINDOW_CHILD;
  // Placed at the widget's allocation within the parent's GDK window.
  attributes.x = allocation.x;
  attributes.y = allocation.y;
  attributes.width = allocation.width;
  attributes.height = allocation.height;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.visual = gtk_widget_get_visual(widget);
  // The window receives the widget's own events, the class mask and exposure.
  attributes.event_mask = gtk_widget_get_events(widget) | mask | GDK_EXPOSURE_MASK;
  // The flags tell gdk_window_new which optional attributes are filled in: position and visual.
  GdkWindow* window = gdk_window_new(gtk_widget_get_parent_window(widget), &attributes,
                                     GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  // Registered so GTK delivers this window's events to the widget. The stored unrealize later
  // undoes this.
  gtk_widget_register_window(widget, window);
  gtk_widget_set_window(widget, window);
  // With compression off, every motion event arrives on its own instead of being merged.
  if (no_compression) gdk_window_set_event_compression(window, FALSE);
}

void own_window_unrealize(GtkWidget* widget) {
  auto parent = reinterpret_cast<void (*)(GtkWidget*)>(
      g_type_get_qdata(own_window_type(widget), parent_unrealize_quark()));
  // The class's previous unrealize does all the teardown.
  parent(widget);
}

void own_window_map(GtkWidget* widget) {
  gtk_widget_set_mapped(widget, TRUE);
  // Mapping shows the widget's own GDK window too.
  gdk_window_show(gtk_widget_get_window(widget));
}

void own_window_unmap(GtkWidget* widget) {
  gtk_widget_set_mapped(widget, FALSE);
  gdk_window_hide(gtk_widget_get_window(widget));
}

void own_window_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  // Before realization, only the allocation is stored, and realize places the window there later.
  if (gtk_widget_get_realized(widget)) {
    gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y,
                           allocation->width, allocation->height);
  }
}

}  // namespace

void vel_gui_widget_attach_window_callbacks(GtkWidgetClass* widget_class, GdkEventMask event_mask,
                                            bool no_compression) {
  // The mask is stored with the exposure bit set. A mask of 0 is stored as the exposure bit alone,
  // so own_window_type still finds the type.
  GType type = G_TYPE_FROM_CLASS(widget_class);
  // The mask is stored with a bit that keeps it non-null, even when empty.
  g_type_set_qdata(type, events_quark(), GUINT_TO_POINTER(event_mask | GDK_EXPOSURE_MASK));
  // Only a true no_compression stores a value; false stores null.
  g_type_set_qdata(type, compression_quark(), no_compression ? GINT_TO_POINTER(1) : nullptr);
  // The class's unrealize is saved before it is overwritten below. Saving it after would make
  // own_window_unrealize call itself.
  g_type_set_qdata(type, parent_unrealize_quark(),
                   reinterpret_cast<gpointer>(widget_class->unrealize));
  // These replace the class's handlers, and subclasses inherit them.
  widget_class->realize = own_window_realize;
  widget_class->unrealize = own_window_unrealize;
  widget_class->map = own_window_map;
  widget_class->unmap = own_window_unmap;
  widget_class->size_allocate = own_window_size_allocate;
}
