// Two drop-down buttons: which report type of an object file, and which
// report of a report type, a window shows. A click pops up the menu of the
// choices below the button; a choice, the current one included, is announced
// by "picked" and never changes the picker: the owner decides and calls
// set-current, which emits nothing. The caller keeps the records alive while
// a picker shows them. Names and report texts are plain text. GUI thread only.
//
// VelReportTypePicker "picked" (VelReportType*).
// VelReportPicker "picked" (VelReportType*, VelReport*).
#pragma once

#include <gtk/gtk.h>

#include "core/object_file.h"
#include "core/settings.h"

#define VEL_TYPE_REPORT_TYPE_PICKER (vel_report_type_picker_get_type())
#define VEL_REPORT_TYPE_PICKER(object) \
  (G_TYPE_CHECK_INSTANCE_CAST((object), VEL_TYPE_REPORT_TYPE_PICKER, VelReportTypePicker))
#define VEL_IS_REPORT_TYPE_PICKER(object) \
  (G_TYPE_CHECK_INSTANCE_TYPE((object), VEL_TYPE_REPORT_TYPE_PICKER))
#define VEL_TYPE_REPORT_PICKER (vel_report_picker_get_type())
#define VEL_REPORT_PICKER(object) \
  (G_TYPE_CHECK_INSTANCE_CAST((object), VEL_TYPE_REPORT_PICKER, VelReportPicker))
#define VEL_IS_REPORT_PICKER(object) (G_TYPE_CHECK_INSTANCE_TYPE((object), VEL_TYPE_REPORT_PICKER))

struct VelReportTypePicker {
  GtkToggleButton parent_instance;
  const VelSettings* settings;       // not owned
  const VelObjectFile* object_file;  // not owned
  VelReportType* report_type;        // the current one, or null; not owned
  GtkWidget* label;                  // a reference is held
};

struct VelReportTypePickerClass {
  GtkToggleButtonClass parent_class;
};

struct VelReportPicker {
  GtkBin parent_instance;
  const VelSettings* settings;  // not owned
  VelReportType* report_type;   // the current ones, or null; not owned
  VelReport* report;
  // References are held to each.
  GtkWidget* toggle_button;
  GtkWidget* label;
  GtkWidget* locked_icon;
  GtkWidget* ongoing_icon;
  gulong clicked_handler;
};

struct VelReportPickerClass {
  GtkBinClass parent_class;
};

GType vel_report_type_picker_get_type();
GType vel_report_picker_get_type();

// No current report type, an empty label.
GtkWidget* vel_report_type_picker_new(const VelSettings* settings,
                                      const VelObjectFile& object_file);
// Shows the name in the preferred language; null empties the label.
void vel_report_type_picker_set_current(VelReportTypePicker* picker, VelReportType* report_type);
// The menu of the object file's report types below the anchor; the chosen one,
// or null when the menu was dismissed.
VelReportType* vel_report_type_list_menu_run(const VelSettings* settings,
                                             const VelObjectFile& object_file,
                                             const VelReportType* current_report_type,
                                             GtkWidget* anchor);

// Shows nothing and cannot be clicked until set-current.
GtkWidget* vel_report_picker_new(const VelSettings* settings);
// Without a report type, or with one that has no report yet, the picker cannot
// be clicked (the latter shows "No reports of this type exist yet" in
// italics). A report shows its text and either the ongoing-report icon (the
// type's ongoing report) or the locked-report icon, never both.
void vel_report_picker_set_current(VelReportPicker* picker, VelReportType* report_type,
                                   VelReport* report);
// The menu of the report type's reports (oldest first) below the anchor; the
// chosen one, or null.
VelReport* vel_report_list_menu_run(const VelSettings* settings, const VelReportType& report_type,
                                    const VelReport* current_report, GtkWidget* anchor);

// The helper layer's members: shown pickers, added to a container, or packed
// into a box inside an alignment.
GtkWidget* vel_gui_create_report_type_picker(const VelSettings* settings,
                                             const VelObjectFile& object_file);
GtkWidget* vel_gui_add_report_type_picker(GtkWidget* container, const VelSettings* settings,
                                          const VelObjectFile& object_file);
GtkWidget* vel_gui_pack_report_type_picker_in_alignment(GtkWidget* box, bool expand,
                                                        const VelSettings* settings,
                                                        const VelObjectFile& object_file,
                                                        float x_align, float y_align, float x_scale,
                                                        float y_scale);
GtkWidget* vel_gui_create_report_picker(const VelSettings* settings);
GtkWidget* vel_gui_add_report_picker(GtkWidget* container, const VelSettings* settings);
GtkWidget* vel_gui_pack_report_picker_in_alignment(GtkWidget* box, bool expand,
                                                   const VelSettings* settings, float x_align,
                                                   float y_align, float x_scale, float y_scale);
