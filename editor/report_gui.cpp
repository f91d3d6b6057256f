/*
 * Implements the report menus' models and the start, edit and lock operations on report types.
 * Menu states hold plain flags, where 0 means sensitive, and become ReportMenuEntry trees; the
 * contents menu encodes pages as negative results. report_gui_start_new takes over the type's
 * placeholder report or makes a new one and runs the details window through a replaceable runner.
 * It then generates a UUID and copies the previous report inside a busy scope, rolling back on
 * Cancel or failure. report_gui_lock snapshots the remark list and basic data into the ongoing
 * report. The runner and UUID generator are function-local statics swapped by setters that return
 * the previous value, so a scope can restore it.
 */
#include "editor/report_gui.h"

#include <glib.h>

#include <memory>
#include <utility>

#include "core/encoding.h"
#include "core/error.h"
#include "core/interface_text.h"
#include "editor/editor_model.h"
#include "editor/report_details_window.h"
#include "toolkit/message.h"
#include "toolkit/window_stack.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

// Empty means report_gui_details_window_run shows the real window.
ReportDetailsWindowRunner& details_window_runner() {
  static ReportDetailsWindowRunner runner;
  return runner;
}

ReportUuidGenerator& uuid_generator() {
  static ReportUuidGenerator generator;
  return generator;
}

bool generate_uuid(VelUuid& out) {
  const ReportUuidGenerator& generator = uuid_generator();
  // An empty generator falls back to vel_uuid_generate.
  return generator ? generator(out) : vel_uuid_generate(out);
}

// Any nonzero state greys the item out; for example, state.lock 1 makes "Finish and lock report"
// insensitive.
ReportMenuEntry item(const char* label, int result, uint32_t state) {
  ReportMenuEntry entry;
  entry.label = label;
  entry.result = result;
  entry.sensitive = state == 0;
  return entry;
}

ReportMenuEntry separator() {
  ReportMenuEntry entry;
  entry.kind = ReportMenuEntry::Kind::separator;
  return entry;
}

// What a start changes, so that Cancel or a failure can put it back.
struct StartRollBack {
  // Null when start made a new report; that report is then simply discarded, and roll_back has
  // nothing to restore.
  VelReport* placeholder = nullptr;
  VelLangstr description;
  std::string signature;
};

void roll_back(const StartRollBack& saved) {
  VelReport* report = saved.placeholder;
  if (report == nullptr) return;
  // The date is cleared and the UUID set to nil, whatever they held before the start.
  vel_date_init_to_empty(report->date);
  vel_uuid_set_nil(report->identifier);
  // The details window may have stored these before the UUID failed.
  report->description = saved.description;
  report->signature = saved.signature;
}

// A new report's copies of the report before it: the text sheet's segments
// without the basic data, and every view appearance with its marks and
// close-ups. The remark list stays empty until the report is locked.
bool copy_from_previous(VelReport& report, const VelReport& previous) {
  // The view appearances are copied only after the segments were copied.
  return vel_text_sheet_copy_segments(*report.text_sheet, *previous.text_sheet) &&
         vel_report_copy_view_appearances(report, previous);
}

}  // namespace

// ---- menus ----

std::vector<ReportMenuEntry> report_menu_entries(const ReportMenuState& state) {
  // Print is always sensitive; only its label depends on no_report_yet.
  return {
      item(state.no_report_yet != 0 ? "Print" : "Print report", REPORT_MENU_PRINT, 0),
      separator(),
      item("New report", REPORT_MENU_NEW_REPORT, state.new_report),
      item("Edit report details", REPORT_MENU_EDIT_DETAILS, state.edit_details),
      item("Finish and lock report", REPORT_MENU_LOCK, state.lock),
  };
}

std::vector<ReportMenuEntry> report_contents_menu_entries(const EditorContext& context,
                                                          const ReportContentsMenuState& state) {
  std::vector<ReportMenuEntry> entries = {
      item("Manage views", REPORT_CONTENTS_MENU_MANAGE_VIEWS, state.manage_views),
      separator(),
      item("Go to text sheet", REPORT_CONTENTS_MENU_TEXT_SHEET, 0),
  };
  // "Go to view" appears only when there is at least one view page.
  if (state.view_display_list != nullptr && !state.view_display_list->items.empty()) {
    ReportMenuEntry views = item("Go to view", 0, 0);
    views.kind = ReportMenuEntry::Kind::submenu;
    // Views count down from -2, so the first view is -2 and the second -3;
    // report_contents_menu_page turns -2 into page 1, and the text sheet's -1 into page 0.
    int result = REPORT_CONTENTS_MENU_TEXT_SHEET - 1;
    for (const VelViewDisplayListItem* view : state.view_display_list->items) {
      const std::string name = vel_convert_latin1_to_utf8(
          vel_util_get_langstr_string(settings_of(context), view->view_appearance->name));
      ReportMenuEntry entry = item("", result--, 0);
      // Views from earlier reports are struck through.
      if (view->from_earlier_report) {
        // Names come from the file: escaped, as on the tabs.
        char* markup = g_markup_printf_escaped("<s>%s</s>", name.c_str());
        entry.label = markup;
        g_free(markup);
        entry.markup = true;
      } else {
        entry.label = name;
      }
      views.submenu.push_back(std::move(entry));
    }
    entries.push_back(std::move(views));
  }
  ReportMenuEntry erased = item("Show erased views", REPORT_CONTENTS_MENU_SHOW_ERASED_VIEWS, 0);
  // Toggling returns REPORT_CONTENTS_MENU_SHOW_ERASED_VIEWS in either direction; the caller flips
  // its own flag.
  erased.kind = ReportMenuEntry::Kind::check;
  erased.active = state.show_erased_views;
  entries.push_back(std::move(erased));
  return entries;
}

int report_contents_menu_page(int result) {
  // For example, -1 gives 0 and -3 gives 2.
  return -result - 1;
}

ReportMenuState main_window_get_report_menu_state(bool read_only, const VelReportType& type,
                                                  const VelReport* shown) {
  const VelReport* ongoing = vel_report_type_get_ongoing_report(type);
  // Details and locking are allowed only on a writable file whose shown report is the ongoing one.
  const bool changeable = !read_only && shown != nullptr && shown == ongoing;
  ReportMenuState state;
  state.no_report_yet = type.no_report_yet ? 1 : 0;
  // Refused while a report is ongoing or the file is read-only.
  state.new_report = ongoing != nullptr || read_only ? 1 : 0;
  state.edit_details = changeable ? 0 : 1;
  state.lock = changeable ? 0 : 1;
  return state;
}

ReportContentsMenuState main_window_get_report_contents_menu_state(bool read_only, bool editing,
                                                                   bool show_erased_views,
                                                                   const VelViewDisplayList* list) {
  ReportContentsMenuState state;
  state.show_erased_views = show_erased_views;
  state.manage_views = read_only || editing ? 1 : 0;
  state.view_display_list = list;
  return state;
}

// ---- reports ----

const VelDate* report_get_previous_date(const VelReport& report) {
  const VelReport* previous = report.prev_record();
  // A predecessor without a date gives no lower bound, the same as no predecessor.
  if (previous == nullptr || vel_date_is_empty(previous->date)) return nullptr;
  return &previous->date;
}

int report_gui_start_new(EditorContext& context, VelReportType& report_type) {
  VelReport* report = nullptr;
  std::unique_ptr<VelReport> made;
  const VelDate* previous_date = nullptr;
  StartRollBack saved;
  // The placeholder is the type's last report; its description and signature are saved because the
  // details window may overwrite them. No previous date applies in this branch.
  if (report_type.no_report_yet) {
    report = report_type.reports.last();
    if (report == nullptr) return 0;
    saved.placeholder = report;
    saved.description = report->description;
    saved.signature = report->signature;
  } else {
    made = vel_report_new();
    if (!made) {
      vel_message_show_error(context.window_stack, vel_error_get());
      return 0;
    }
    report = made.get();
    const VelReport* latest = report_type.reports.last();
    // The latest report's date becomes the lower bound only when it has one.
    if (latest != nullptr && !vel_date_is_empty(latest->date)) previous_date = &latest->date;
  }
  // Set before the window opens so that today is offered; roll_back clears it again.
  vel_date_init_to_today(report->date);

  if (report_gui_details_window_run(context, *report, previous_date) != 1) {
    roll_back(saved);
    return 0;
  }
  // The copy reads reports.last() while made has not yet been appended, so it still copies the
  // report before the new one.
  const bool copied = vel_window_stack_while_busy(context.window_stack, true, [&] {
    return generate_uuid(report->identifier) &&
           (made == nullptr || copy_from_previous(*report, *report_type.reports.last()));
  });
  // A made report is dropped with its unique_ptr; the placeholder gets its saved fields back.
  if (!copied) {
    vel_message_show_error(context.window_stack, vel_error_get());
    roll_back(saved);
    return 0;
  }

  // The model changes only after every step succeeded, so a failure earlier leaves the type as it
  // was.
  report_type.ongoing = true;
  if (report_type.no_report_yet) {
    report_type.no_report_yet = false;
  } else {
    vel_report_type_add_report(report_type, std::move(made));
  }
  note_object_file_changed(context);
  return 1;
}

int report_gui_edit_details(EditorContext& context, VelReport& report,
                            const VelDate* previous_date) {
  // The caller supplies previous_date, for example from report_get_previous_date.
  if (report_gui_details_window_run(context, report, previous_date) != 1) return 0;
  note_object_file_changed(context);
  return 1;
}

int report_gui_lock(EditorContext& context, VelReportType& report_type) {
  VelReport* report = vel_report_type_get_ongoing_report(report_type);
  // Returns without asking when there is no ongoing report or no object file.
  if (report == nullptr || !context.object_file) return 0;
  if (!vel_message_ask_yes_no_question(context.window_stack, false, false, kReportLockQuestion)) {
    return 0;
  }
  VelObjectFile& file = *context.object_file;
  const bool copied = vel_window_stack_while_busy(context.window_stack, true, [&] {
    // Both read the report while it is still live, before the flag goes.
    std::unique_ptr<VelRemarkList> remarks =
        vel_object_file_get_remark_list_for_report(file, report_type, *report, true);
    // On failure the lambda returns before the flag changes, so the report stays ongoing.
    if (!remarks || !vel_text_sheet_segment_copy_contents(*report->text_sheet->leading_segment,
                                                          *file.basic_data))
      return false;
    report->remark_list = std::move(*remarks);
    // Cleared last, after the snapshot has been stored.
    report_type.ongoing = false;
    return true;
  });
  if (!copied) {
    vel_message_show_error(context.window_stack, vel_error_get());
    return 0;
  }
  note_object_file_changed(context);
  return 1;
}

// ---- the details window's OK ----

bool report_details_accept_date(EditorContext& context, const VelDate* previous_date,
                                const VelDate& date) {
  // Without a previous date, any date passes, even an empty one.
  if (previous_date == nullptr) return true;
  // Only an earlier date is refused, so a date equal to the previous one passes.
  if (vel_date_is_empty(date) || vel_date_compare(date, *previous_date) < 0) {
    vel_message_show_error(context.window_stack, kReportDateRefused);
    return false;
  }
  return true;
}

void report_details_store(VelReport& report, const VelDate& date, const VelLangstr& description,
                          const std::string& signature) {
  vel_report_set_description(report, description);
  vel_report_set_signature(report, signature);
  report.date = date;
}

ReportDetailsWindowRunner report_gui_set_details_window_runner(ReportDetailsWindowRunner runner) {
  // Returns the runner it replaces so that ReportDetailsWindowRunnerScope can restore it.
  return std::exchange(details_window_runner(), std::move(runner));
}

ReportUuidGenerator report_gui_set_uuid_generator(ReportUuidGenerator generator) {
  // Returns the generator it replaces so that ReportUuidGeneratorScope can restore it.
  return std::exchange(uuid_generator(), std::move(generator));
}

int report_gui_details_window_run(EditorContext& context, VelReport& report,
                                  const VelDate* previous_date) {
  const ReportDetailsWindowRunner& runner = details_window_runner();
  // An installed runner replaces the window entirely, so tests run without a display.
  if (runner) return runner(context, report, previous_date);
  return run_report_details_window(context, report, previous_date);
}
