// report OBJFILE OUT --report-type I STEP...
//   runs the steps on report type I (from 0) of OBJFILE and writes the result
//   to OUT. STEP is "start DATE" (a new report, its details window answered
//   OK with DATE, YYYY-MM-DD or "empty", and Cancel once OK is refused),
//   "lock" (the question answered Yes) or "lock-no" (answered No). Prints
//   "started: 0|1" or "locked: 0|1" after each step. Every step is checked
//   before the first runs.
#include "tests/tools/veledit_tool_report.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "editor/editor_context.h"
#include "editor/report_gui.h"
#include "toolkit/message.h"

namespace {

struct Step {
  enum class Kind { start, lock, lock_no } kind;
  VelDate date;  // for a start; empty for "empty"
};

bool parse_number(const std::string& text, long low, long high, long* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high) return false;
  *value = v;
  return true;
}

bool parse_date(const std::string& text, VelDate* date) {
  if (text == "empty") {
    vel_date_init_to_empty(*date);
    return true;
  }
  long year = 0;
  long month = 0;
  long day = 0;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' &&
      parse_number(text.substr(0, 4), 1, 9999, &year) &&
      parse_number(text.substr(5, 2), 1, 12, &month) &&
      parse_number(text.substr(8, 2), 1, 31, &day)) {
    date->year = static_cast<int32_t>(year);
    date->month = static_cast<int32_t>(month);
    date->day = static_cast<int32_t>(day);
    return true;
  }
  vel_error_set("Not a date (YYYY-MM-DD or empty): " + text);
  return false;
}

bool parse_steps(const std::vector<std::string>& p, std::vector<Step>* steps) {
  for (std::size_t i = 2; i < p.size(); ++i) {
    Step step{Step::Kind::lock, {}};
    if (p[i] == "start") {
      if (i + 1 >= p.size()) {
        vel_error_set("The step start takes a date.");
        return false;
      }
      step.kind = Step::Kind::start;
      if (!parse_date(p[++i], &step.date)) return false;
    } else if (p[i] == "lock-no") {
      step.kind = Step::Kind::lock_no;
    } else if (p[i] != "lock") {
      vel_error_set("Unknown step: " + p[i]);
      return false;
    }
    steps->push_back(step);
  }
  return true;
}

}  // namespace

bool run_report(const vel_tool::CommandLine& line) {
  const std::vector<std::string>& p = line.positional;
  if (p.size() < 2) {
    vel_error_set("Usage: veledit-tool report OBJFILE OUT --report-type I STEP...");
    return false;
  }
  long index = 0;
  if (!parse_number(*line.value("report-type"), 0, INT_MAX, &index)) {
    vel_error_set("Not a report type index: " + *line.value("report-type"));
    return false;
  }
  std::vector<Step> steps;
  if (!parse_steps(p, &steps)) return false;

  EditorContext context;
  context.object_file = vel_object_file_io_read(p[0]);
  if (!context.object_file) return false;
  VelReportType* type =
      vel_object_file_get_report_type(*context.object_file, static_cast<int>(index));
  if (type == nullptr) {
    vel_error_set("The object file has no report type " + std::to_string(index) + ".");
    return false;
  }

  // The details window: OK with the step's date, the other fields as they
  // are; Cancel once that is refused.
  const VelDate* start_date = nullptr;
  ReportDetailsWindowRunnerScope details(
      [&start_date](EditorContext& c, VelReport& report, const VelDate* previous) {
        if (start_date == nullptr || !report_details_accept_date(c, previous, *start_date))
          return 0;
        report_details_store(report, *start_date, report.description, report.signature);
        return 1;
      });
  for (const Step& step : steps) {
    // Each step answers only its own question.
    std::vector<std::string> answers;
    if (step.kind == Step::Kind::lock) answers.push_back("Yes");
    if (step.kind == Step::Kind::lock_no) answers.push_back("No");
    vel_tool::Prompter prompter(answers, {});
    VelMessageRunnerScope messages(
        [&prompter](const VelMessageRequest& request) { return prompter.run_message(request); });
    if (step.kind == Step::Kind::start) {
      start_date = &step.date;
      vel_tool::print_field("started", std::to_string(report_gui_start_new(context, *type)));
      start_date = nullptr;
    } else {
      vel_tool::print_field("locked", std::to_string(report_gui_lock(context, *type)));
    }
  }
  return vel_object_file_io_write(*context.object_file, p[1]);
}
