// Draws a template's basic data or the segments of one of its report types
// as a text sheet, scrolls it vertically, and opens the text sheet menu for
// the clicked segment, block or row. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "core/template.h"
#include "managers/templates/templates_manager.h"

G_DECLARE_FINAL_TYPE(TextSheetEditor, text_sheet_editor, TEMPLATES, TEXT_SHEET_EDITOR, GtkWidget)

namespace templates_manager {

// The editor refers to the template and report type and never frees them;
// the record must outlive it.
GtkWidget* text_sheet_editor_new_for_report_type(ManagerRecord& data, VelTemplate& templ,
                                                 VelTemplateReportType& template_report_type);
GtkWidget* text_sheet_editor_new_for_basic_data(ManagerRecord& data, VelTemplate& templ);
// The report type shown, or null for the basic data.
VelTemplateReportType* text_sheet_editor_get_report_type(TextSheetEditor* editor);

// The height of the last drawing's content, and the row highlighted while
// its menu is open (null when none).
int text_sheet_editor_get_content_height_for_testing(TextSheetEditor* editor);
const VelTextSheetRow* text_sheet_editor_get_selected_row_for_testing(TextSheetEditor* editor);
// Where the "Add segments" hint was last drawn.
VelRectangle text_sheet_editor_get_add_segments_rectangle_for_testing(TextSheetEditor* editor);
// Lays every segment out anew at the next drawing, as after a change.
void text_sheet_editor_forget_layout_for_testing(TextSheetEditor* editor);

}  // namespace templates_manager
