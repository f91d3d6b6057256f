// "Manage report types": renames, erases and adds report types of the object
// file and reads them from templates. The dialog edits rows; only OK changes
// the file, except for a report type read from a template, which the file
// gets at once. The rows and the commit are plain code, tested headless
// through a stand-in canvas. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/langstr.h"
#include "core/object_file.h"
#include "editor/editor_context.h"
#include "editor/view_canvas.h"

// What the commit needs of the main window's canvas.
class ReportTypeCanvas {
 public:
  virtual ~ReportTypeCanvas() = default;
  virtual VelReportType* shown_report_type() = 0;
  virtual bool has_report() = 0;
  // Shows the report type without a report or view; null empties the canvas.
  virtual void show_report_type(VelReportType* report_type) = 0;
};
// The view canvas behind that; a null canvas shows nothing.
std::unique_ptr<ReportTypeCanvas> report_type_canvas_for(ViewCanvas* canvas);

struct ReportTypeManagerRow {
  // In the object file, or one of the manager's added ones.
  VelReportType* report_type = nullptr;
  VelLangstr name;  // the edited copy
};

// Copies a template's report type into the object file; true when it did.
using ReportTypeTemplateReader = std::function<bool(EditorContext& context)>;

struct ReportTypeManager {
  EditorContext* context = nullptr;
  std::vector<ReportTypeManagerRow> rows;
  // Made in the dialog and linked into the file only by OK.
  std::vector<std::unique_ptr<VelReportType>> added;
  ReportTypeTemplateReader read_template;
};

// One row per report type of the file with a copy of its name; templates are
// read through the template choosers.
ReportTypeManager report_type_manager_new(EditorContext& context);
void report_type_manager_rename(ReportTypeManager& manager, int index, const VelLangstr& name);
inline constexpr const char* kErasePreparedReportTypeQuestion =
    "Marks or texts were already added to this report type. Are you sure that you want to erase "
    "the report type with them?";
// False, after telling the user, while the type has reports. A type of the
// file whose placeholder holds marks or texts goes only when the user says
// so; an added type goes at once.
bool report_type_manager_erase(ReportTypeManager& manager, int index);
// Marks drawn on the views of a type without reports yet, or its text sheet
// fields filled in.
bool report_type_manager_placeholder_has_contents(const VelReportType& report_type);
// A new type without reports yet; returns its row.
int report_type_manager_add(ReportTypeManager& manager, const VelLangstr& name);
// The file keeps a type read from a template whatever the dialog's end, so it
// is marked modified and the main window hears of it at once. Returns the
// new row, or -1 when nothing was read.
int report_type_manager_read_from_template(ReportTypeManager& manager);
// OK: false, after telling the user, for an empty list. Otherwise the file's
// types that are no longer listed go (the canvas emptied first when it shows
// one) and the remark codes only they used leave the active list; the rows'
// names are taken, the added types get their report and join the file in list
// order, a canvas without a report is given the first type, and the file is
// marked modified.
bool report_type_manager_commit(ReportTypeManager& manager, ReportTypeCanvas& canvas);
// The displayed name (UTF-8) of a row.
std::string report_type_manager_row_text(const ReportTypeManager& manager, int index);

// The dialog; true when closed with OK.
bool object_file_gui_report_type_manager_window_run(EditorContext& context, ViewCanvas* canvas);
bool object_file_gui_manage_report_types(EditorContext& context, ViewCanvas* canvas);
