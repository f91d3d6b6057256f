/*
 * Implements two GTK drop-down pickers: a toggle-button subclass that picks a report type of an
 * object file, and a bin around its own toggle button that picks a report of a report type. A
 * click that turns the toggle on pops up a menu built by the list-menu-run functions. When an item
 * is activated, the picker emits "picked" with the chosen record, then turns the toggle off again.
 * The pickers only store what set-current is given and redraw their label and icons from it. They
 * hold references to their child widgets and drop them in destroy; the create, add and pack
 * helpers at the end wrap the two constructors.
 */
#include "toolkit/report_picker.h"

#include <string>

#include "core/encoding.h"
#include "core/interface_text.h"
#include "core/raii.h"
#include "toolkit/gui.h"

struct _VelReportTypePicker {
  GtkToggleButton parent_instance;
  const VelSettings* settings;       // not owned
  const VelObjectFile* object_file;  // not owned
  // Changed only by set-current; a menu choice leaves it as it was, so the owner must call
  // set-current after "picked" for the label to follow.
  VelReportType* report_type;        // the current one, or null; not owned
  GtkWidget* label;                  // a reference is held
};

// Provides vel_report_type_picker_parent_class, through which clicked and destroy chain up to
// GtkToggleButton.
G_DEFINE_TYPE(VelReportTypePicker, vel_report_type_picker, GTK_TYPE_TOGGLE_BUTTON)

struct _VelReportPicker {
  GtkBin parent_instance;
  const VelSettings* settings;  // not owned
  VelReportType* report_type;   // the current ones, or null; not owned
  // Null in a fresh picker and set only together with report_type by set-current.
  VelReport* report;
  // References are held to each.
  GtkWidget* toggle_button;
  GtkWidget* label;
  GtkWidget* locked_icon;
  GtkWidget* ongoing_icon;
  // The id of the child button's "clicked" connection, kept so destroy can disconnect it before
  // dropping the button.
  gulong clicked_handler;
};

// Provides vel_report_picker_parent_class for destroy's chain-up; clicks come from the child
// toggle button's signal, not from a class handler.
G_DEFINE_TYPE(VelReportPicker, vel_report_picker, GTK_TYPE_BIN)

namespace {

// Signal ids filled in by the two class_init functions; both signals are named "picked" but belong
// to different types, and their pointer arguments carry the records with no reference taken.
guint report_type_picked_signal = 0;
guint report_picked_signal = 0;

// Set with gtk_label_set_markup, so Pango reads the italics tags instead of showing them.
const char* const kNoReportsYetMarkup = "<i>No reports of this type exist yet</i>";

// The label at the start of a picker's box, as plain text.
GtkWidget* pack_picker_label(GtkWidget* box) {
  // ref_sink gives the picker its own reference to the label, which destroy releases; xalign 0
  // starts the text at the left edge.
  GtkWidget* label = GTK_WIDGET(g_object_ref_sink(gtk_label_new(nullptr)));
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_yalign(GTK_LABEL(label), 0.5f);
  gtk_widget_set_margin_start(label, 3);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_widget_show(label);
  return label;
}

GtkWidget* pack_status_icon(GtkWidget* box, const char* icon_name) {
  // Packed hidden and with its own reference; only vel_report_picker_set_current shows or hides
  // it.
  GtkWidget* icon =
      GTK_WIDGET(g_object_ref_sink(gtk_image_new_from_icon_name(icon_name, GTK_ICON_SIZE_BUTTON)));
  gtk_widget_set_valign(icon, GTK_ALIGN_CENTER);
  vel_gui_style_transparent_image(icon);
  gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
  return icon;
}

// The down arrow at the right edge.
void pack_arrow(GtkWidget* box) {
  vel_gui_pack_image_from_icon_name_in_alignment(box, true, "pan-down-symbolic",
                                                 GTK_ICON_SIZE_BUTTON, 1, 0.5f, 0, 0);
}

std::string report_type_name_utf8(const VelSettings* settings, const VelReportType& type) {
  // Looks the name up through the settings' language strings and converts the Latin-1 result to
  // UTF-8, the encoding GTK labels take.
  return vel_convert_latin1_to_utf8(vel_util_get_langstr_string(settings, type.name));
}

// The menus: each item carries its record; the activated one is the result.
const char* const kRecordKey = "velmoranth-report-picker-record";

// Activate handler of every item: copies the record stored under kRecordKey into the caller's
// result slot.
void on_item_activate(GtkWidget* item, gpointer result) {
  *static_cast<gpointer*>(result) = g_object_get_data(G_OBJECT(item), kRecordKey);
}

// Appends one item whose activation writes record into *result, so result must stay valid until
// the menu is gone, which the list-menu-run functions ensure by keeping it on their stack. current
// only styles the item; it can still be chosen.
GtkWidget* append_item(GtkWidget* menu, const std::string& text, gpointer record, bool current,
                       gpointer* result) {
  GtkWidget* item = vel_gui_menu_append_item_with_activate_callback(
      menu, text.c_str(), record, 0, G_CALLBACK(on_item_activate), result);
  g_object_set_data(G_OBJECT(item), kRecordKey, record);
  if (current) vel_gui_style_selected_menu_item(item);
  return item;
}

// ---- report type picker ----

void report_type_picker_clicked(GtkButton* button) {
  // The parent handler runs first, so the toggle has already flipped; acting only when it became
  // active stops the reset at the end, which flips it back and emits clicked again, from opening
  // the menu a second time.
  GTK_BUTTON_CLASS(vel_report_type_picker_parent_class)->clicked(button);
  auto* picker = VEL_REPORT_TYPE_PICKER(button);
  if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) return;
  // A "picked" handler may destroy the picker.
  auto keep = VelGObjectPtr<VelReportTypePicker>::ref(picker);
  // The menu reads the stored settings and object file, so both must still be alive; the current
  // type only marks its item.
  VelReportType* chosen = vel_report_type_list_menu_run(picker->settings, *picker->object_file,
                                                        picker->report_type, GTK_WIDGET(picker));
  // Emitted also when the chosen type is already the current one; nothing here updates
  // report_type.
  if (chosen != nullptr) g_signal_emit(picker, report_type_picked_signal, 0, chosen);
  // Turned off whether or not a type was chosen; the reference in keep holds the widget valid here
  // even if a handler destroyed it.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), FALSE);
}

void report_type_picker_destroy(GtkWidget* widget) {
  auto* picker = VEL_REPORT_TYPE_PICKER(widget);
  // Drops the label and forgets the type; a later set-current then only stores its argument and
  // touches no widget.
  g_clear_object(&picker->label);
  picker->report_type = nullptr;
  GTK_WIDGET_CLASS(vel_report_type_picker_parent_class)->destroy(widget);
}

// ---- report picker ----

void report_picker_clicked(GtkWidget* button, gpointer data) {
  // Connected to the child toggle button's clicked with this picker as data; it fires after the
  // button has toggled.
  auto* picker = VEL_REPORT_PICKER(data);
  // Without a report type nothing happens; set-current keeps the button insensitive in that case.
  if (picker->report_type == nullptr) return;
  // The reset at the end re-emits clicked with the button inactive, and this return ends that
  // second call.
  if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) return;
  // Both the picker and its button are held, since a "picked" handler may destroy the picker and
  // with it the button, which is still used below.
  auto keep_picker = VelGObjectPtr<VelReportPicker>::ref(picker);
  auto keep_button = VelGObjectPtr<GtkWidget>::ref(button);
  VelReportType* type = picker->report_type;
  VelReport* chosen =
      vel_report_list_menu_run(picker->settings, *type, picker->report, picker->toggle_button);
  // Carries the type the menu was built from and the chosen report; the picker itself stays
  // unchanged until set-current.
  if (chosen != nullptr) g_signal_emit(picker, report_picked_signal, 0, type, chosen);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), FALSE);
}

void report_picker_destroy(GtkWidget* widget) {
  auto* picker = VEL_REPORT_PICKER(widget);
  if (picker->toggle_button != nullptr) {
    // Disconnected before the reference is dropped, so that no later click on the button reaches
    // this picker.
    g_signal_handler_disconnect(picker->toggle_button, picker->clicked_handler);
    picker->clicked_handler = 0;
  }
  // Leaves toggle_button null, which set_current tests to skip all widget work after destroy.
  g_clear_object(&picker->toggle_button);
  g_clear_object(&picker->label);
  g_clear_object(&picker->locked_icon);
  g_clear_object(&picker->ongoing_icon);
  picker->report_type = nullptr;
  picker->report = nullptr;
  GTK_WIDGET_CLASS(vel_report_picker_parent_class)->destroy(widget);
}

// Shows the widget and passes it through, so the helper constructors return visible pickers.
GtkWidget* shown(GtkWidget* widget) {
  gtk_widget_show(widget);
  return widget;
}

}  // namespace

static void vel_report_type_picker_init(VelReportTypePicker* picker) {
  picker->settings = nullptr;
  picker->object_file = nullptr;
  picker->report_type = nullptr;
  // This picker is itself the toggle button, so the box with the label and arrow goes straight
  // into it.
  GtkWidget* box = vel_gui_add_hbox(GTK_WIDGET(picker), true);
  picker->label = pack_picker_label(box);
  pack_arrow(box);
}

static void vel_report_type_picker_class_init(VelReportTypePickerClass* klass) {
  // Overriding the class handler rather than connecting to the signal makes the menu logic part of
  // every click; "picked" carries one pointer, the chosen type.
  GTK_BUTTON_CLASS(klass)->clicked = report_type_picker_clicked;
  GTK_WIDGET_CLASS(klass)->destroy = report_type_picker_destroy;
  report_type_picked_signal =
      g_signal_new("picked", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 1, G_TYPE_POINTER);
}

GtkWidget* vel_report_type_picker_new(const VelSettings* settings,
                                      const VelObjectFile& object_file) {
  // settings and object_file are stored as given and must outlive the picker; the label stays
  // empty until set-current.
  auto* picker = VEL_REPORT_TYPE_PICKER(g_object_new(VEL_TYPE_REPORT_TYPE_PICKER, nullptr));
  picker->settings = settings;
  picker->object_file = &object_file;
  return GTK_WIDGET(picker);
}

void vel_report_type_picker_set_current(VelReportTypePicker* picker, VelReportType* report_type) {
  picker->report_type = report_type;
  // After destroy the label is null: the type is still stored but nothing is drawn.
  if (picker->label == nullptr) return;
  std::string text =
      report_type != nullptr ? report_type_name_utf8(picker->settings, *report_type) : "";
  gtk_label_set_text(GTK_LABEL(picker->label), text.c_str());
}

VelReportType* vel_report_type_list_menu_run(const VelSettings* settings,
                                             const VelObjectFile& object_file,
                                             const VelReportType* current_report_type,
                                             GtkWidget* anchor) {
  // Stays null unless an item's activate handler wrote into it before vel_gui_menu_run_and_destroy
  // returned, which is how a dismissed menu yields null.
  gpointer result = nullptr;
  GtkWidget* menu = gtk_menu_new();
  // One item per report type in the object file's order; an object file with no types gives an
  // empty menu and a null result.
  for (VelReportType* type : object_file.report_types) {
    append_item(menu, report_type_name_utf8(settings, *type), type, type == current_report_type,
                &result);
  }
  vel_gui_menu_run_and_destroy(menu, anchor);
  return static_cast<VelReportType*>(result);
}

static void vel_report_picker_init(VelReportPicker* picker) {
  picker->settings = nullptr;
  picker->report_type = nullptr;
  picker->report = nullptr;
  // Unlike the type picker, this one is a bin around its own toggle button, holding a sunk
  // reference that destroy releases.
  picker->toggle_button = GTK_WIDGET(g_object_ref_sink(gtk_toggle_button_new()));
  gtk_container_add(GTK_CONTAINER(picker), picker->toggle_button);
  gtk_widget_show(picker->toggle_button);
  GtkWidget* box = vel_gui_add_hbox(picker->toggle_button, true);
  picker->label = pack_picker_label(box);
  picker->locked_icon = pack_status_icon(box, "changes-prevent-symbolic");
  picker->ongoing_icon = pack_status_icon(box, "changes-allow-symbolic");
  pack_arrow(box);
  // Puts the fresh picker in its empty state: button insensitive, label empty, both icons hidden.
  // Settings are still null here, which a null type never reads.
  vel_report_picker_set_current(picker, nullptr, nullptr);
  // The handler id is kept for destroy; the picker passed as data is not referenced.
  picker->clicked_handler =
      g_signal_connect(picker->toggle_button, "clicked", G_CALLBACK(report_picker_clicked), picker);
}

static void vel_report_picker_class_init(VelReportPickerClass* klass) {
  GTK_WIDGET_CLASS(klass)->destroy = report_picker_destroy;
  // Only destroy is overridden; "picked" carries two pointers, the type and then the report.
  report_picked_signal =
      g_signal_new("picked", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 2, G_TYPE_POINTER, G_TYPE_POINTER);
}

GtkWidget* vel_report_picker_new(const VelSettings* settings) {
  // Init has already built the children; settings is stored for the report texts and must outlive
  // the picker.
  auto* picker = VEL_REPORT_PICKER(g_object_new(VEL_TYPE_REPORT_PICKER, nullptr));
  picker->settings = settings;
  return GTK_WIDGET(picker);
}

void vel_report_picker_set_current(VelReportPicker* picker, VelReportType* report_type,
                                   VelReport* report) {
  picker->report_type = report_type;
  picker->report = report;
  // After destroy only the pointers are stored.
  if (picker->toggle_button == nullptr) return;
  GtkLabel* label = GTK_LABEL(picker->label);
  bool ongoing = false;
  bool locked = false;
  // Three cases decide sensitivity and label: no type, a type with no report yet, or a usable type
  // whose label shows the report's text or nothing.
  if (report_type == nullptr) {
    gtk_widget_set_sensitive(picker->toggle_button, FALSE);
    gtk_label_set_text(label, "");
  } else if (report_type->no_report_yet) {
    gtk_widget_set_sensitive(picker->toggle_button, FALSE);
    gtk_label_set_markup(label, kNoReportsYetMarkup);
  } else {
    gtk_widget_set_sensitive(picker->toggle_button, TRUE);
    if (report != nullptr) {
      gtk_label_set_text(label, vel_util_get_report_string(picker->settings, *report).c_str());
      // Only a non-null report gets an icon, and exactly one: with reports R1 and R2 where R2 is
      // ongoing, R2 gets the ongoing icon and R1 the locked one.
      ongoing = report == vel_report_type_get_ongoing_report(*report_type);
      locked = !ongoing;
    } else {
      gtk_label_set_text(label, "");
    }
  }
  // Set after all branches so that each case, the insensitive ones included, hides whichever icon
  // it did not choose.
  gtk_widget_set_visible(picker->ongoing_icon, ongoing);
  gtk_widget_set_visible(picker->locked_icon, locked);
}

VelReport* vel_report_list_menu_run(const VelSettings* settings, const VelReportType& report_type,
                                    const VelReport* current_report, GtkWidget* anchor) {
  gpointer result = nullptr;
  GtkWidget* menu = gtk_menu_new();
  // Every report of the type, in the type's own order; the current report only gets the selected
  // styling.
  for (VelReport* report : report_type.reports) {
    append_item(menu, vel_util_get_report_string(settings, *report), report,
                report == current_report, &result);
  }
  vel_gui_menu_run_and_destroy(menu, anchor);
  return static_cast<VelReport*>(result);
}

// Helper layer: each variant returns the picker already shown; the add and pack variants first put
// it into a container or a packed alignment.
GtkWidget* vel_gui_create_report_type_picker(const VelSettings* settings,
                                             const VelObjectFile& object_file) {
  return shown(vel_report_type_picker_new(settings, object_file));
}

GtkWidget* vel_gui_add_report_type_picker(GtkWidget* container, const VelSettings* settings,
                                          const VelObjectFile& object_file) {
  GtkWidget* picker = vel_gui_create_report_type_picker(settings, object_file);
  gtk_container_add(GTK_CONTAINER(container), picker);
  return picker;
}

GtkWidget* vel_gui_pack_report_type_picker_in_alignment(GtkWidget* box, bool expand,
                                                        const VelSettings* settings,
                                                        const VelObjectFile& object_file,
                                                        float x_align, float y_align, float x_scale,
                                                        float y_scale) {
  // The alignment is packed into the box with the given expand, alignment and scale, and the
  // picker is then added to it.
  GtkWidget* alignment = vel_gui_pack_alignment(box, expand, x_align, y_align, x_scale, y_scale);
  return vel_gui_add_report_type_picker(alignment, settings, object_file);
}

GtkWidget* vel_gui_create_report_picker(const VelSettings* settings) {
  return shown(vel_report_picker_new(settings));
}

GtkWidget* vel_gui_add_report_picker(GtkWidget* container, const VelSettings* settings) {
  GtkWidget* picker = vel_gui_create_report_picker(settings);
  gtk_container_add(GTK_CONTAINER(container), picker);
  return picker;
}

GtkWidget* vel_gui_pack_report_picker_in_alignment(GtkWidget* box, bool expand,
                                                   const VelSettings* settings, float x_align,
                                                   float y_align, float x_scale, float y_scale) {
  GtkWidget* alignment = vel_gui_pack_alignment(box, expand, x_align, y_align, x_scale, y_scale);
  return vel_gui_add_report_picker(alignment, settings);
}

// Returns what set-current last stored, not what a menu last offered.
VelReportType* vel_report_type_picker_get_current(VelReportTypePicker* picker) {
  return picker->report_type;
}

GtkWidget* vel_report_type_picker_get_label_for_testing(VelReportTypePicker* picker) {
  return picker->label;
}

VelReportType* vel_report_picker_get_current_report_type(VelReportPicker* picker) {
  return picker->report_type;
}

VelReport* vel_report_picker_get_current_report(VelReportPicker* picker) {
  return picker->report;
}

// Exposes the internal widgets for tests; all four are null after destroy.
VelReportPickerParts vel_report_picker_get_parts_for_testing(VelReportPicker* picker) {
  return {picker->toggle_button, picker->label, picker->locked_icon, picker->ongoing_icon};
}
