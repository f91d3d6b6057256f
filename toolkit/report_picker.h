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
G_DECLARE_FINAL_TYPE(VelReportTypePicker, vel_report_type_picker, VEL, REPORT_TYPE_PICKER,
                     GtkToggleButton)
#define VEL_TYPE_REPORT_PICKER (vel_report_picker_get_type())
G_DECLARE_FINAL_TYPE(VelReportPicker, vel_report_picker, VEL, REPORT_PICKER, GtkBin)

// No current report type, an empty label.
GtkWidget* vel_report_type_picker_new(const VelSettings* settings,
                                      const VelObjectFile& object_file);
// Shows the name in the preferred language; null empties the label.
void vel_report_type_picker_set_current(VelReportTypePicker* picker, VelReportType* report_type);
VelReportType* vel_report_type_picker_get_current(VelReportTypePicker* picker);
GtkWidget* vel_report_type_picker_get_label_for_testing(VelReportTypePicker* picker);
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
VelReportType* vel_report_picker_get_current_report_type(VelReportPicker* picker);
VelReport* vel_report_picker_get_current_report(VelReportPicker* picker);
// The widgets a test looks at.
struct VelReportPickerParts {
  GtkWidget* toggle_button;
  GtkWidget* label;
  GtkWidget* locked_icon;
  GtkWidget* ongoing_icon;
};
VelReportPickerParts vel_report_picker_get_parts_for_testing(VelReportPicker* picker);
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
