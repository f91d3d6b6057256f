// Starting, editing and locking the reports of a report type, and the two
// small menus of the main window's report area. A type without a report
// holds one placeholder report, which the first start takes over; every
// later start appends a report copied from the locked one before it. Each
// question and message goes through the message runner, and the details
// window through its own runner, so every path runs without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/display_list.h"
#include "core/object_file.h"
#include "core/seam.h"
#include "core/uuid.h"
#include "editor/editor_context.h"

// ---- the report menu and the report contents menu ----

// States are 0 for sensitive, else insensitive.
struct ReportMenuState {
  uint32_t no_report_yet = 0;  // chooses the print item's label
  uint32_t new_report = 0;
  uint32_t edit_details = 0;
  uint32_t lock = 0;
};

struct ReportContentsMenuState {
  bool show_erased_views = false;
  uint32_t manage_views = 0;
  // The shown report's pages after the text sheet; may be null.
  const VelViewDisplayList* view_display_list = nullptr;
};

// One entry of these popup menus as they are laid out.
struct ReportMenuEntry {
  enum class Kind { item, separator, check, submenu };
  Kind kind = Kind::item;
  std::string label;    // UTF-8; already escaped where markup is set
  bool markup = false;  // the label is Pango markup
  int result = 0;
  bool sensitive = true;
  bool active = false;  // check items
  std::vector<ReportMenuEntry> submenu;
};

// Results of the report menu.
enum : int {
  REPORT_MENU_PRINT = 1,
  REPORT_MENU_NEW_REPORT = 2,
  REPORT_MENU_EDIT_DETAILS = 3,
  REPORT_MENU_LOCK = 4,
};
// Results of the report contents menu; negative results name pages.
enum : int {
  REPORT_CONTENTS_MENU_MANAGE_VIEWS = 1,
  REPORT_CONTENTS_MENU_SHOW_ERASED_VIEWS = 2,
  REPORT_CONTENTS_MENU_TEXT_SHEET = -1,
};

std::vector<ReportMenuEntry> report_menu_entries(const ReportMenuState& state);
std::vector<ReportMenuEntry> report_contents_menu_entries(const EditorContext& context,
                                                          const ReportContentsMenuState& state);
// The notebook page of a negative contents menu result: 0 the text sheet,
// 1 + k the k-th view.
int report_contents_menu_page(int result);

// What the main window offers for the shown report: a new report only while
// none is ongoing, the details and locking only on the ongoing report, and
// nothing that changes a read-only file.
ReportMenuState main_window_get_report_menu_state(bool read_only, const VelReportType& type,
                                                  const VelReport* shown);
// Managing views is refused while the file is read-only or something is edited.
ReportContentsMenuState main_window_get_report_contents_menu_state(bool read_only, bool editing,
                                                                   bool show_erased_views,
                                                                   const VelViewDisplayList* list);

// Pop the menus up at the pointer and return the chosen result, 0 when
// dismissed. Toggling "Show erased views" either way returns 2.
int run_report_menu(const ReportMenuState& state);
int run_report_contents_menu(EditorContext& context, const ReportContentsMenuState& state);

// ---- the reports ----

// The date of the report before this one; none for the first report and
// for a predecessor without a date, which then sets no lower bound.
const VelDate* report_get_previous_date(const VelReport& report);

// 1 when the type has a new ongoing report: its placeholder when it had no
// report yet, else a new one that carries the latest report's marks and text
// sheet forward. Cancel or a failure leaves the model as it was (0).
int report_gui_start_new(EditorContext& context, VelReportType& report_type);
// Runs the details window on the report; 1 when OK stored its details.
int report_gui_edit_details(EditorContext& context, VelReport& report,
                            const VelDate* previous_date);
// Asks, then locks the type's ongoing report with its own copy of the basic
// data and its remark snapshot; 1 when locked.
int report_gui_lock(EditorContext& context, VelReportType& report_type);

// The question before locking.
inline constexpr const char* kReportLockQuestion =
    "Locking the report makes all your changes permanent. Do you really want to lock the ongoing "
    "report?";
inline constexpr const char* kReportDateRefused = "Date cannot be before the previous report.";

// ---- the "Report details" window ----

// 1 when OK stored the details, 0 after Cancel or closing.
int report_gui_details_window_run(EditorContext& context, VelReport& report,
                                  const VelDate* previous_date);

// Runs in place of the window (null: the real window); tests and the test
// tools answer it with the functions below.
using ReportDetailsWindowRunner =
    std::function<int(EditorContext& context, VelReport& report, const VelDate* previous_date)>;
ReportDetailsWindowRunner report_gui_set_details_window_runner(ReportDetailsWindowRunner runner);
using ReportDetailsWindowRunnerScope = VelSeamScope<report_gui_set_details_window_runner>;

// OK's date check: with a previous date, an empty date or one before it is
// refused with the message.
bool report_details_accept_date(EditorContext& context, const VelDate* previous_date,
                                const VelDate& date);
// OK's storing once everything was read; the signature is Latin-1, stripped
// and spacified, an empty description stands for none.
void report_details_store(VelReport& report, const VelDate& date, const VelLangstr& description,
                          const std::string& signature);

// The UUID generator of new reports (null: the system's).
using ReportUuidGenerator = std::function<bool(VelUuid& out)>;
ReportUuidGenerator report_gui_set_uuid_generator(ReportUuidGenerator generator);
using ReportUuidGeneratorScope = VelSeamScope<report_gui_set_uuid_generator>;
