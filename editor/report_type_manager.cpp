/*
 * Lets the user edit the object file's list of report types in a dialog and then apply the edits.
 * A ReportTypeManager holds one row per listed type, each pointing at a type of the file or at one
 * it owns in `added`, with an edited copy of the name. Rename, erase and add change only the rows
 * and `added`; reading from a template is the exception and links a type into the file at once.
 * report_type_manager_commit then makes the file match the rows. ManagerDialog wires a
 * RowListWindow's buttons to these functions, refilling the list after each change, and its OK
 * handler commits and closes the window.
 */
#include "editor/report_type_manager.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/interface_text.h"
#include "editor/editor_model.h"
#include "editor/main_window.h"
#include "editor/row_list_window.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/message.h"
#include "toolkit/template_gui.h"

namespace {

// Adapts a ViewCanvas to ReportTypeCanvas; with a null canvas every call does nothing or answers
// null or false.
class ViewCanvasReportTypes : public ReportTypeCanvas {
 public:
  explicit ViewCanvasReportTypes(ViewCanvas* canvas) : canvas_(canvas) {}
  VelReportType* shown_report_type() override {
    return canvas_ != nullptr ? view_canvas_get_report_type(canvas_) : nullptr;
  }
  bool has_report() override { return canvas_ != nullptr && view_canvas_has_report(canvas_); }
  void show_report_type(VelReportType* report_type) override {
    // Null report and view, so the canvas shows the type alone, or nothing for a null type.
    if (canvas_ != nullptr) view_canvas_set_contents(canvas_, report_type, nullptr, nullptr);
  }

 private:
  ViewCanvas* canvas_;
};

// False without a workspace; otherwise true only when the template GUI returns exactly 1.
bool read_template_through_choosers(EditorContext& context) {
  if (context.workspace == nullptr) return false;
  return vel_template_gui_apply_template_to_object_file(
             context.window_stack, *context.workspace, VEL_TEMPLATE_GUI_MODE_REPORT_TYPE,
             *context.object_file, nullptr, nullptr, nullptr) == 1;
}

// Matches by pointer, not by name: a file type stays while some row still points at it.
bool is_listed(const ReportTypeManager& manager, const VelReportType* type) {
  return std::any_of(manager.rows.begin(), manager.rows.end(),
                     [type](const ReportTypeManagerRow& row) { return row.report_type == type; });
}

// True when any translation has non-empty text; an empty translation list gives false.
bool has_text(const VelLangstr& text) {
  return std::any_of(text.translations.begin(), text.translations.end(),
                     [](const auto& translation) { return !translation.text.empty(); });
}

bool segment_is_filled_in(const VelTextSheetSegment& segment) {
  for (const VelTextSheetBlock* block : segment.blocks) {
    for (const VelTextSheetRow* row : block->rows) {
      for (const VelTextSheetField* field : row->fields) {
        // A checkbox counts when it is selected; any other field counts when its text is non-empty
        // in at least one translation.
        if (field->type == VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX ? field->selected
                                                              : has_text(field->text)) {
          return true;
        }
      }
    }
  }
  return false;
}

bool is_added(const ReportTypeManager& manager, const VelReportType* type) {
  return std::any_of(
      manager.added.begin(), manager.added.end(),
      [type](const std::unique_ptr<VelReportType>& added) { return added.get() == type; });
}

// Hands ownership of an added type back to the caller and drops its slot. Types of the file give
// null, so this can be called on any row's type.
std::unique_ptr<VelReportType> take_added(ReportTypeManager& manager, const VelReportType* type) {
  for (auto it = manager.added.begin(); it != manager.added.end(); ++it) {
    if (it->get() != type) continue;
    std::unique_ptr<VelReportType> owned = std::move(*it);
    manager.added.erase(it);
    return owned;
  }
  return nullptr;
}

// ---- the window ----

struct ManagerDialog {
  ReportTypeManager manager;
  ViewCanvas* canvas = nullptr;
  RowListWindow list;
  bool result = false;
};

// Rebuilds every list text from the rows in order and passes `select` on unchanged; callers pass
// -1 after an erase and for the first fill.
void refill(ManagerDialog& d, int select) {
  std::vector<std::string> texts;
  for (int i = 0; i < static_cast<int>(d.manager.rows.size()); ++i)
    texts.push_back(report_type_manager_row_text(d.manager, i));
  row_list_window_set_rows(d.list, texts, select);
}

// Edits `name` in place; true when the user confirms.
bool run_name_window(ManagerDialog& d, const char* title, VelLangstr& name) {
  EditorContext& context = *d.manager.context;
  return vel_langstr_window_run(context.window_stack, settings_of(context), false, name, nullptr,
                                false, false, title, "Report type", nullptr, nullptr);
}

void on_rename(GtkButton*, gpointer data) {
  auto* d = static_cast<ManagerDialog*>(data);
  const int index = row_list_window_get_selected(d->list);
  if (index < 0) return;
  // A copy is edited, so cancelling the name window leaves the row as it was.
  VelLangstr name = d->manager.rows[static_cast<size_t>(index)].name;
  if (!run_name_window(*d, "Rename the report type", name)) return;
  report_type_manager_rename(d->manager, index, name);
  refill(*d, index);
}

void on_erase(GtkButton*, gpointer data) {
  auto* d = static_cast<ManagerDialog*>(data);
  const int index = row_list_window_get_selected(d->list);
  // The erased row's index no longer names the same type, so nothing stays selected.
  if (index >= 0 && report_type_manager_erase(d->manager, index)) refill(*d, -1);
}

void on_add(GtkButton*, gpointer data) {
  auto* d = static_cast<ManagerDialog*>(data);
  VelLangstr name;
  if (!run_name_window(*d, "Name the new report type", name)) return;
  // If the add fails it returns -1, and the refill then selects nothing.
  refill(*d, report_type_manager_add(d->manager, name));
}

void on_read_from_template(GtkButton*, gpointer data) {
  auto* d = static_cast<ManagerDialog*>(data);
  const int index = report_type_manager_read_from_template(d->manager);
  if (index >= 0) refill(*d, index);
}

void on_ok(GtkButton*, gpointer data) {
  auto* d = static_cast<ManagerDialog*>(data);
  // Built on each click; a null d->canvas gives an adapter that does nothing.
  std::unique_ptr<ReportTypeCanvas> canvas = report_type_canvas_for(d->canvas);
  // On failure, for example an empty list, the dialog stays open so the user can still add a type.
  if (!report_type_manager_commit(d->manager, *canvas)) return;
  d->result = true;
  gtk_widget_destroy(d->list.window);
}

}  // namespace

std::unique_ptr<ReportTypeCanvas> report_type_canvas_for(ViewCanvas* canvas) {
  return std::make_unique<ViewCanvasReportTypes>(canvas);
}

ReportTypeManager report_type_manager_new(EditorContext& context) {
  ReportTypeManager manager;
  manager.context = &context;
  // A std::function, so another reader can be put in place of the template choosers.
  manager.read_template = read_template_through_choosers;
  for (VelReportType* type : context.object_file->report_types) {
    // Rows start in the file's order, each holding a copy of the type's name.
    manager.rows.push_back({type, type->name});
  }
  return manager;
}

std::string report_type_manager_row_text(const ReportTypeManager& manager, int index) {
  // The name string is Latin-1 and is converted to UTF-8 for the GTK list.
  const char* latin1 = vel_util_get_langstr_string(settings_of(*manager.context),
                                                   manager.rows[static_cast<size_t>(index)].name);
  return vel_convert_latin1_to_utf8(latin1);
}

void report_type_manager_rename(ReportTypeManager& manager, int index, const VelLangstr& name) {
  manager.rows[static_cast<size_t>(index)].name = name;
}

bool report_type_manager_erase(ReportTypeManager& manager, int index) {
  // `index` must be a valid row; it is not checked here.
  const auto row = manager.rows.begin() + index;
  if (!row->report_type->no_report_yet) {
    vel_message_show_error(manager.context->window_stack,
                           "There are reports of this type, so it cannot be erased.");
    return false;
  }
  VelReportType* type = row->report_type;
  // The question is asked only for a type already in the file, never for one in `added`.
  if (!is_added(manager, type) && report_type_manager_placeholder_has_contents(*type) &&
      !vel_message_ask_yes_no_question(manager.context->window_stack, false, true,
                                       kErasePreparedReportTypeQuestion)) {
    return false;
  }
  manager.rows.erase(row);
  // For an added type the returned unique_ptr is dropped here, which frees the type. A file type
  // gives null and stays in the file until commit destroys it.
  take_added(manager, type);
  return true;
}

bool report_type_manager_placeholder_has_contents(const VelReportType& report_type) {
  for (const VelReport* report : report_type.reports) {
    for (const VelViewAppearance* view : report->view_appearances) {
      if (!view->mark_appearances.empty()) return true;
    }
    if (report->text_sheet == nullptr) continue;
    for (const VelTextSheetSegment* segment : report->text_sheet->segments) {
      if (segment_is_filled_in(*segment)) return true;
    }
  }
  return false;
}

int report_type_manager_add(ReportTypeManager& manager, const VelLangstr& name) {
  std::unique_ptr<VelReportType> type = vel_report_type_new(name);
  if (!type) {
    vel_message_show_unknown_error(manager.context->window_stack);
    return -1;
  }
  type->no_report_yet = true;
  manager.rows.push_back({type.get(), name});
  manager.added.push_back(std::move(type));
  return static_cast<int>(manager.rows.size()) - 1;
}

int report_type_manager_read_from_template(ReportTypeManager& manager) {
  EditorContext& context = *manager.context;
  VelObjectFile& file = *context.object_file;
  // The previous last type is remembered, so a new type shows up as a change of the last pointer.
  const VelReportType* last = file.report_types.last();
  if (!manager.read_template(context)) return -1;
  VelReportType* read = file.report_types.last();
  // The chooser may end having added nothing.
  if (read == nullptr || read == last) return -1;
  // The type is already in the file, so the file is marked changed and the main window is told
  // now; cancelling the dialog does not undo this.
  note_object_file_changed(context);
  report_types_have_changed(context);
  manager.rows.push_back({read, read->name});
  return static_cast<int>(manager.rows.size()) - 1;
}

bool report_type_manager_commit(ReportTypeManager& manager, ReportTypeCanvas& canvas) {
  EditorContext& context = *manager.context;
  if (manager.rows.empty()) {
    vel_message_show_error(context.window_stack,
                           "The object file must have at least one report type.");
    return false;
  }
  VelObjectFile& file = *context.object_file;
  bool erased = false;
  VelReportType* type = file.report_types.first();
  while (type != nullptr) {
    // `next` is read before the destroy so the walk never touches a freed type.
    VelReportType* next = type->next_record();
    if (!is_listed(manager, type)) {
      // The canvas is emptied first so it never holds a destroyed type.
      if (canvas.shown_report_type() == type) canvas.show_report_type(nullptr);
      vel_report_type_destroy(type);
      erased = true;
    }
    type = next;
  }
  // Codes that only the erased placeholders used leave the active list.
  if (erased) remove_unused_remarks_from_active_remark_list(context);
  // Every row's edited name is copied over. Added types then get one new report each and are
  // appended in row order, while file types keep their places.
  for (ReportTypeManagerRow& row : manager.rows) {
    row.report_type->name = row.name;
    std::unique_ptr<VelReportType> added = take_added(manager, row.report_type);
    if (!added) continue;
    vel_report_type_add_report(*added, vel_report_new());
    vel_object_file_add_report_type(file, std::move(added));
  }
  // A canvas with no report left, for example after its type was erased, is given the file's first
  // type.
  if (!canvas.has_report()) canvas.show_report_type(file.report_types.first());
  note_object_file_changed(context);
  return true;
}

bool object_file_gui_report_type_manager_window_run(EditorContext& context, ViewCanvas* canvas) {
  ManagerDialog d;
  d.manager = report_type_manager_new(context);
  d.canvas = canvas;
  row_list_window_build(d.list, "Manage report types", "Report types", "Name", true);
  row_list_window_add_button(d.list, "Rename", true, G_CALLBACK(on_rename), &d);
  row_list_window_add_button(d.list, "Erase", true, G_CALLBACK(on_erase), &d);
  row_list_window_add_button(d.list, "Add", false, G_CALLBACK(on_add), &d);
  row_list_window_add_button(d.list, "Read from template", false, G_CALLBACK(on_read_from_template),
                             &d);
  refill(d, -1);
  // The buttons hold &d, a local, so they are valid only while this call runs.
  row_list_window_run(d.list, context.window_stack, G_CALLBACK(on_ok), &d);
  // Types added in the dialog and never committed go with the manager.
  return d.result;
}

bool object_file_gui_manage_report_types(EditorContext& context, ViewCanvas* canvas) {
  return object_file_gui_report_type_manager_window_run(context, canvas);
}
