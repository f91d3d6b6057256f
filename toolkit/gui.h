// The thin layer over GTK 3 that every window is built with, so that all
// windows share one spacing, one margin and the same settings for entries,
// text views, menus and dialogs. GUI thread only.
//
// Every factory shows the new widget and returns it. The families say what
// happens to it: create (only created), add (added to a container), pack
// (packed at the start of a box with no padding, expand and fill equal),
// attach (attached to a table; across expand and fill, down fill, unless said
// otherwise), attach to grid, in alignment (packed inside a new alignment
// whose parameters come last), in frame (a new frame packed, the new widget
// inside with a margin of 8).
//
// Texts are UTF-8 and may be null where a label is optional.
#pragma once

#include <gtk/gtk.h>

#include <string>

inline constexpr int vel_gui_default_margin = 8;
int vel_gui_get_default_margin();

// ---- windows and dialogs ----

enum {
  VEL_GUI_DIALOG_BUTTONS_OK = 1,
  VEL_GUI_DIALOG_BUTTONS_CLOSE = 2,
  VEL_GUI_DIALOG_BUTTONS_NO_YES = 4,
};

// A top-level window with the title (when given) and a margin of 8; not shown.
GtkWidget* vel_gui_create_window(const char* title);
// A modal dialog destroyed with its parent, not shown; buttons as the enum above.
GtkWidget* vel_gui_create_dialog(const char* title, int buttons);
// "document - program 3.2.3", or "program 3.2.3" without a document.
std::string vel_gui_generate_main_window_title(const char* program_name, const char* document_name);
void vel_gui_resize_window_to_minimum_unless_maximized(GtkWidget* window);

// ---- boxes, tables, grids ----

GtkWidget* vel_gui_create_hbox(bool spacing);
GtkWidget* vel_gui_create_vbox(bool spacing);
GtkWidget* vel_gui_add_hbox(GtkWidget* container, bool spacing);
GtkWidget* vel_gui_add_vbox(GtkWidget* container, bool spacing);
GtkWidget* vel_gui_pack_hbox(GtkWidget* box, bool expand, bool spacing);
GtkWidget* vel_gui_pack_vbox(GtkWidget* box, bool expand, bool spacing);
GtkWidget* vel_gui_pack_hbox_in_alignment(GtkWidget* box, bool expand, bool spacing, float x_align,
                                          float y_align, float x_scale, float y_scale);
GtkWidget* vel_gui_pack_vbox_in_alignment(GtkWidget* box, bool expand, bool spacing, float x_align,
                                          float y_align, float x_scale, float y_scale);
// Returns the new box inside the new frame.
GtkWidget* vel_gui_pack_hbox_in_frame(GtkWidget* box, bool expand, const char* frame_label,
                                      bool spacing);
GtkWidget* vel_gui_pack_vbox_in_frame(GtkWidget* box, bool expand, const char* frame_label,
                                      bool spacing);
GtkWidget* vel_gui_pack_hbox_in_frame_with_input_field_label(GtkWidget* box, bool expand,
                                                             const char* label, bool required,
                                                             bool spacing);
GtkWidget* vel_gui_pack_vbox_in_frame_with_input_field_label(GtkWidget* box, bool expand,
                                                             const char* label, bool required,
                                                             bool spacing);
// The box inside a new expander, with a top margin of 8 and no other.
GtkWidget* vel_gui_pack_hbox_in_expander(GtkWidget* box, bool expand, const char* label,
                                         bool spacing);
GtkWidget* vel_gui_attach_hbox(GtkWidget* table, unsigned left, unsigned right, unsigned top,
                               unsigned bottom, bool expand_across, bool expand_down, bool spacing);
GtkWidget* vel_gui_attach_vbox(GtkWidget* table, unsigned left, unsigned right, unsigned top,
                               unsigned bottom, bool expand_across, bool expand_down, bool spacing);
GtkWidget* vel_gui_attach_vbox_to_grid(GtkWidget* grid, int left, int top, int width, int height,
                                       bool spacing);

GtkWidget* vel_gui_create_table(unsigned rows, unsigned columns, bool homogeneous);
GtkWidget* vel_gui_add_table(GtkWidget* container, unsigned rows, unsigned columns,
                             bool homogeneous);
GtkWidget* vel_gui_pack_table(GtkWidget* box, bool expand, unsigned rows, unsigned columns,
                              bool homogeneous);
// Returns the table inside the new frame; the frame never expands.
GtkWidget* vel_gui_pack_table_in_frame(GtkWidget* box, const char* frame_label, unsigned rows,
                                       unsigned columns, bool homogeneous);
GtkWidget* vel_gui_create_grid(bool spacing);

// ---- alignments and spaces ----

GtkWidget* vel_gui_create_alignment(float x_align, float y_align, float x_scale, float y_scale);
GtkWidget* vel_gui_create_alignment_for_widget(GtkWidget* child, float x_align, float y_align,
                                               float x_scale, float y_scale);
GtkWidget* vel_gui_add_alignment(GtkWidget* container, float x_align, float y_align, float x_scale,
                                 float y_scale);
GtkWidget* vel_gui_pack_alignment(GtkWidget* box, bool expand, float x_align, float y_align,
                                  float x_scale, float y_scale);

// An empty alignment of the given size request.
GtkWidget* vel_gui_create_space(int width, int height);
GtkWidget* vel_gui_pack_space(GtkWidget* box, int width, int height);
GtkWidget* vel_gui_pack_default_margin_space(GtkWidget* box);
GtkWidget* vel_gui_attach_space(GtkWidget* table, unsigned left, unsigned right, unsigned top,
                                unsigned bottom, int width, int height);
GtkWidget* vel_gui_attach_space_to_grid(GtkWidget* grid, int left, int top, int columns, int rows,
                                        int width, int height);

// ---- buttons ----

GtkWidget* vel_gui_create_button(const char* label);
GtkWidget* vel_gui_add_button(GtkWidget* container, const char* label);
// Makes the button its window's default button, or does so once it is put
// into a window.
void vel_gui_make_default_button(GtkWidget* button);
// make_default: the button becomes the window's default button.
GtkWidget* vel_gui_pack_button(GtkWidget* box, const char* label, bool make_default);
GtkWidget* vel_gui_pack_button_in_alignment(GtkWidget* box, bool expand, const char* label,
                                            bool make_default, float x_align, float y_align,
                                            float x_scale, float y_scale);
GtkWidget* vel_gui_create_check_button(const char* label, bool active);
GtkWidget* vel_gui_add_check_button(GtkWidget* container, const char* label, bool active);
GtkWidget* vel_gui_pack_check_button(GtkWidget* box, const char* label, bool active);
GtkWidget* vel_gui_pack_check_button_in_alignment(GtkWidget* box, bool expand, const char* label,
                                                  bool active, float x_align, float y_align,
                                                  float x_scale, float y_scale);
// group null starts a new group.
GtkWidget* vel_gui_create_radio_button(GSList* group, const char* label, bool active);
GtkWidget* vel_gui_create_radio_button_from_widget(GtkWidget* group_member, const char* label,
                                                   bool active);
GtkWidget* vel_gui_pack_radio_button(GtkWidget* box, GSList* group, const char* label, bool active);
GtkWidget* vel_gui_pack_radio_button_from_widget(GtkWidget* box, GtkWidget* group_member,
                                                 const char* label, bool active);
GtkWidget* vel_gui_create_switch(bool active);
GtkWidget* vel_gui_pack_switch(GtkWidget* box, bool active);
GtkWidget* vel_gui_create_toggle_button(const char* label, bool active);
GtkWidget* vel_gui_add_toggle_button(GtkWidget* container, const char* label, bool active);
GtkWidget* vel_gui_pack_toggle_button_in_alignment(GtkWidget* box, bool expand, const char* label,
                                                   bool active, float x_align, float y_align,
                                                   float x_scale, float y_scale);

// ---- combo boxes ----

// model may be null.
GtkWidget* vel_gui_create_combo_box(GtkTreeModel* model);
GtkWidget* vel_gui_pack_combo_box(GtkWidget* box, GtkTreeModel* model);
GtkWidget* vel_gui_create_combo_box_text();
GtkWidget* vel_gui_add_combo_box_text(GtkWidget* container);
GtkWidget* vel_gui_pack_combo_box_text(GtkWidget* box, bool expand);
GtkWidget* vel_gui_pack_combo_box_text_in_alignment(GtkWidget* box, bool expand, float x_align,
                                                    float y_align, float x_scale, float y_scale);
GtkWidget* vel_gui_attach_combo_box_text(GtkWidget* table, unsigned left, unsigned right,
                                         unsigned top, unsigned bottom);

// ---- plain containers and areas ----

GtkWidget* vel_gui_create_drawing_area();
GtkWidget* vel_gui_add_drawing_area(GtkWidget* container);
GtkWidget* vel_gui_pack_drawing_area(GtkWidget* box);
GtkWidget* vel_gui_create_event_box();
GtkWidget* vel_gui_add_event_box(GtkWidget* container);
GtkWidget* vel_gui_create_overlay();
GtkWidget* vel_gui_add_overlay(GtkWidget* container);
// Returns the overlay inside the new frame.
GtkWidget* vel_gui_pack_overlay_in_frame(GtkWidget* box, bool expand, const char* frame_label);
GtkWidget* vel_gui_create_stack();
GtkWidget* vel_gui_pack_stack(GtkWidget* box);
// stack may be null.
GtkWidget* vel_gui_create_stack_sidebar(GtkWidget* stack);
GtkWidget* vel_gui_pack_stack_sidebar(GtkWidget* box, GtkWidget* stack);
GtkWidget* vel_gui_create_separator(GtkOrientation orientation);
GtkWidget* vel_gui_pack_separator(GtkWidget* box, GtkOrientation orientation);
GtkWidget* vel_gui_create_expander(const char* label);
GtkWidget* vel_gui_pack_expander(GtkWidget* box, const char* label);

// ---- entries and text views ----

// No emoji icon and no emoji input; Enter activates the window's default
// button with activates_default.
GtkWidget* vel_gui_create_entry(const char* text, bool activates_default);
GtkWidget* vel_gui_pack_entry(GtkWidget* box, bool expand, const char* text,
                              bool activates_default);
GtkWidget* vel_gui_attach_entry(GtkWidget* table, unsigned left, unsigned right, unsigned top,
                                unsigned bottom, const char* text, bool activates_default);
// Word wrapping; editable and the cursor shown per the flag.
GtkWidget* vel_gui_create_text_view(bool editable);
GtkWidget* vel_gui_add_text_view(GtkWidget* container, bool editable);

// ---- labels and frames ----

GtkWidget* vel_gui_create_label(const char* text, float x_align, float y_align);
GtkWidget* vel_gui_create_label_with_markup(const char* markup, float x_align, float y_align);
// Wraps the label's text, breaking inside words where it must and without inserting hyphens
// (an object ID may be 240 characters without a space), at most `most_chars` wide and no wider
// than its longest line. Call again after the text changes.
void vel_gui_wrap_label_anywhere(GtkWidget* label, int most_chars);
// The label text, a colon and, when required, "(Required)" in italics.
GtkWidget* vel_gui_create_label_for_input_field(const char* label, bool required, float x_align,
                                                float y_align);
GtkWidget* vel_gui_add_label(GtkWidget* container, const char* text, float x_align, float y_align);
GtkWidget* vel_gui_pack_label(GtkWidget* box, const char* text, float x_align, float y_align);
GtkWidget* vel_gui_pack_label_with_markup(GtkWidget* box, const char* markup, float x_align,
                                          float y_align);
GtkWidget* vel_gui_pack_label_for_input_field(GtkWidget* box, const char* label, bool required,
                                              float x_align, float y_align);
GtkWidget* vel_gui_attach_label(GtkWidget* table, unsigned left, unsigned right, unsigned top,
                                unsigned bottom, const char* text, float x_align, float y_align);

GtkWidget* vel_gui_create_frame(const char* label);
GtkWidget* vel_gui_create_frame_with_markup_label(const char* markup);
GtkWidget* vel_gui_create_frame_with_input_field_label(const char* label, bool required);
GtkWidget* vel_gui_pack_frame(GtkWidget* box, bool expand, const char* label);
GtkWidget* vel_gui_pack_frame_with_input_field_label(GtkWidget* box, bool expand, const char* label,
                                                     bool required);
GtkWidget* vel_gui_create_sunken_frame(const char* label);
GtkWidget* vel_gui_pack_sunken_frame(GtkWidget* box, const char* label);
GtkWidget* vel_gui_attach_sunken_frame(GtkWidget* table, unsigned left, unsigned right,
                                       unsigned top, unsigned bottom, const char* label);
GtkWidget* vel_gui_attach_sunken_frame_to_grid(GtkWidget* grid, int left, int top, int width,
                                               int height, const char* label);

// ---- notebooks, scrolling, trees, images ----

// Scrollable tabs with the tab pop-up menu.
GtkWidget* vel_gui_create_notebook();
GtkWidget* vel_gui_pack_notebook(GtkWidget* box);
// Overlay scrolling off.
GtkWidget* vel_gui_create_scrolled_window(int width, int height, GtkPolicyType h_policy,
                                          GtkPolicyType v_policy, GtkShadowType shadow);
GtkWidget* vel_gui_add_scrolled_window(GtkWidget* container, int width, int height,
                                       GtkPolicyType h_policy, GtkPolicyType v_policy,
                                       GtkShadowType shadow);
GtkWidget* vel_gui_pack_scrolled_window(GtkWidget* box, int width, int height,
                                        GtkPolicyType h_policy, GtkPolicyType v_policy,
                                        GtkShadowType shadow);
GtkWidget* vel_gui_create_tree_view(bool headers_visible, bool fixed_height_mode,
                                    bool multiple_selection);
GtkWidget* vel_gui_add_tree_view(GtkWidget* container, bool headers_visible, bool fixed_height_mode,
                                 bool multiple_selection);
// adjustment may be null.
GtkWidget* vel_gui_create_hscrollbar(GtkAdjustment* adjustment);
GtkWidget* vel_gui_create_vscrollbar(GtkAdjustment* adjustment);
GtkWidget* vel_gui_pack_vscrollbar(GtkWidget* box, GtkAdjustment* adjustment);
GtkWidget* vel_gui_attach_hscrollbar(GtkWidget* table, unsigned left, unsigned right, unsigned top,
                                     unsigned bottom, GtkAdjustment* adjustment);
GtkWidget* vel_gui_attach_vscrollbar(GtkWidget* table, unsigned left, unsigned right, unsigned top,
                                     unsigned bottom, GtkAdjustment* adjustment);
GtkWidget* vel_gui_create_image_from_icon_name(const char* icon_name, GtkIconSize size);
GtkWidget* vel_gui_add_image_from_icon_name(GtkWidget* container, const char* icon_name,
                                            GtkIconSize size);
GtkWidget* vel_gui_pack_image_from_icon_name(GtkWidget* box, const char* icon_name,
                                             GtkIconSize size);
GtkWidget* vel_gui_pack_image_from_icon_name_in_alignment(GtkWidget* box, bool expand,
                                                          const char* icon_name, GtkIconSize size,
                                                          float x_align, float y_align,
                                                          float x_scale, float y_scale);

// ---- setters and queries ----

// Containers get a border width, other widgets four margins.
void vel_gui_set_surrounding_margin(GtkWidget* widget, int pixels);
void vel_gui_set_default_surrounding_margin(GtkWidget* widget);
void vel_gui_set_margins(GtkWidget* widget, int top, int right, int bottom, int left);
void vel_gui_set_box_spacing(GtkWidget* box, int pixels);
// The label, its widget padded by 8 left and right.
void vel_gui_set_button_label(GtkWidget* button, const char* text);
void vel_gui_set_entry_text(GtkWidget* entry, const char* text);
// The entry's own text.
const char* vel_gui_get_entry_text(GtkWidget* entry);
void vel_gui_set_label_text(GtkWidget* label, const char* text);
void vel_gui_set_label_markup(GtkWidget* label, const char* markup);
void vel_gui_set_frame_label(GtkWidget* frame, const char* text);
// A new label widget centred both ways, or none for null.
void vel_gui_set_frame_label_markup(GtkWidget* frame, const char* markup);
// The label of the nearest frame around the widget; false when there is none.
bool vel_gui_set_widget_frame_label(GtkWidget* widget, const char* text);

// The page's index, or a negative value with the error text set.
int vel_gui_append_notebook_page(GtkWidget* notebook, GtkWidget* page, const char* label,
                                 bool margin);
void vel_gui_set_notebook_label_text(GtkWidget* notebook, GtkWidget* page, const char* text);
void vel_gui_set_notebook_tab_label_text(GtkWidget* notebook, GtkWidget* page, const char* text);
void vel_gui_set_notebook_menu_label_text(GtkWidget* notebook, GtkWidget* page, const char* text);
void vel_gui_set_notebook_label_markup(GtkWidget* notebook, GtkWidget* page, const char* markup);
void vel_gui_set_notebook_tab_label_markup(GtkWidget* notebook, GtkWidget* page,
                                           const char* markup);
void vel_gui_set_notebook_menu_label_markup(GtkWidget* notebook, GtkWidget* page,
                                            const char* markup);

// The sensitivity state: 0 is sensitive (enabled), anything else insensitive.
// Reading gives 0 when the widget is effectively sensitive, parents included.
void vel_gui_set_sensitivity(GtkWidget* widget, int state);
int vel_gui_get_sensitivity(GtkWidget* widget);

// 0xRRGGBB for every widget state; also through a CSS provider of the widget's
// own, so that theme background images do not hide it.
void vel_gui_set_widget_bg(GtkWidget* widget, guint32 colour);
void vel_gui_set_widget_fg(GtkWidget* widget, guint32 colour);

void vel_gui_remove_all_from_combo_box_text(GtkWidget* combo);
// True when a row's first column (a string) equals the text exactly.
bool vel_gui_does_text_exist_in_list_store(GtkListStore* store, const char* text);
void vel_gui_disable_emojis_in_entry(GtkWidget* entry);
void vel_gui_disable_emojis_in_text_view(GtkWidget* view);

enum {
  VEL_GUI_FONT_NORMAL = 0,
  VEL_GUI_FONT_BOLD = 1,
  VEL_GUI_FONT_ITALIC = 2,
  VEL_GUI_FONT_LARGE_BOLD = 3,
};
// A new description (free with pango_font_description_free) of "Sans" at the
// absolute size in pixels; the large bold style is "Arial, Sans" at 1.6 times.
PangoFontDescription* vel_gui_get_font_description(GtkWidget* widget, int style, double size);
// The size times the factor, truncated to whole Pango units, staying absolute
// or not.
void vel_gui_scale_font_description(PangoFontDescription* description, double factor);

// ---- menus ----

// Items are shown, carry the data pointer and take the sensitivity state of
// vel_gui_set_sensitivity (0 enables).
GtkWidget* vel_gui_menu_create_item(const char* label, gpointer data, int state);
GtkWidget* vel_gui_menu_create_item_with_activate_callback(const char* label, gpointer data,
                                                           int state, GCallback callback,
                                                           gpointer user_data);
GtkWidget* vel_gui_menu_append_item(GtkWidget* menu, const char* label, gpointer data, int state);
GtkWidget* vel_gui_menu_append_item_with_activate_callback(GtkWidget* menu, const char* label,
                                                           gpointer data, int state,
                                                           GCallback callback, gpointer user_data);
// The label is Latin-1.
GtkWidget* vel_gui_menu_append_latin1_item(GtkWidget* menu, const char* label, gpointer data,
                                           int state);
GtkWidget* vel_gui_menu_append_latin1_item_with_activate_callback(GtkWidget* menu,
                                                                  const char* label, gpointer data,
                                                                  int state, GCallback callback,
                                                                  gpointer user_data);
GtkWidget* vel_gui_menu_append_check_item(GtkWidget* menu, const char* label, gpointer data,
                                          int state, int active);
GtkWidget* vel_gui_menu_append_check_item_with_toggled_callback(GtkWidget* menu, const char* label,
                                                                gpointer data, int state,
                                                                int active, GCallback callback,
                                                                gpointer user_data);
GtkWidget* vel_gui_menu_create_separator();
GtkWidget* vel_gui_menu_append_separator(GtkWidget* menu);
gpointer vel_gui_menu_get_item_data(GtkWidget* item);
// Pops the menu up (under the widget and at least as wide, or at the pointer
// without one), returns once it closed, chosen item or not, and destroys it.
void vel_gui_menu_run_and_destroy(GtkWidget* menu, GtkWidget* widget);

// ---- CSS ----

GtkCssProvider* vel_css_create_provider(const char* css);
void vel_css_style_widget_with_provider(GtkWidget* widget, GtkCssProvider* provider);
void vel_css_style_widget(GtkWidget* widget, const char* css);
void vel_gui_style_hscale(GtkWidget* scale);
void vel_gui_style_selected_menu_item(GtkWidget* item);
void vel_gui_style_transparent_image(GtkWidget* image);
// For a button that shows an image: the padding of a plain button, so that
// image buttons line up with text buttons. Other buttons are left alone.
void vel_gui_style_normalize_button_padding(GtkWidget* button);
// Releases the shared providers (at shutdown).
void vel_gui_style_clean_up();

// ---- own windows for custom widget classes ----

// Gives the class's widgets a child GDK window of their own with the widget's
// events, the mask and exposure; no_compression turns motion-event compression
// off. Call from class_init.
void vel_gui_widget_attach_window_callbacks(GtkWidgetClass* widget_class, GdkEventMask event_mask,
                                            bool no_compression);
