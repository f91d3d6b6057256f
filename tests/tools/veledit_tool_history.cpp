/*
 * Writes the text of the "Mark history" window for one mark to standard output. It parses
 * --report-type and --mark, reads the object file, takes the report type by index and finds the
 * mark by its number. It then builds the window's text with default settings. The output is the
 * mark's label, a line feed, then that text with each bold range wrapped in "<b>" and "</b>". Each
 * failure sets the error text and returns false before anything is printed.
 */
#include "tests/tools/veledit_tool_history.h"

#include <cstdio>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/object_file_reader.h"
#include "core/settings.h"
#include "core/util.h"
#include "editor/mark_history_window.h"

namespace {

bool parse_option(const vel_tool::CommandLine& line, const char* name, int min, int max,
                  int& value) {
  if (!vel_util_parse_int_in_range(value, *line.value(name), min, max)) {
    vel_error_set_utf8_printf("The value of --%s must be a whole number from %d to %d.", name, min,
                              max);
    return false;
  }
  return true;
}

// Views are searched in order, then the marks within each view, so the first mark carrying the
// number wins; nullptr if no view has it.
const VelMark* find_mark(const VelReportType& type, int number) {
  for (const VelView* view : type.views) {
    for (const VelMark* mark : view->marks) {
      if (mark->number == number) return mark;
    }
  }
  return nullptr;
}

}  // namespace

bool run_history(const vel_tool::CommandLine& line) {
  int type_index = 0;
  int number = 0;
  if (!parse_option(line, "report-type", 0, 1 << 30, type_index) ||
      !parse_option(line, "mark", 1, 1 << 30, number)) {
    return false;
  }
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(line.positional[0]);
  if (file == nullptr) return false;
  const VelReportType* type = vel_object_file_get_report_type(*file, type_index);
  if (type == nullptr) {
    vel_error_set_utf8_printf("The object file has no report type %d.", type_index);
    return false;
  }
  const VelMark* mark = find_mark(*type, number);
  if (mark == nullptr) {
    vel_error_set_utf8_printf("The report type has no mark %d.", number);
    return false;
  }
  std::unique_ptr<VelSettings> settings = vel_settings_new("");
  const MarkHistoryText history = mark_history_build_text(settings.get(), *type, *mark);
  std::string out = mark_history_get_label(*file, *mark) + "\n";
  // at is the end of the text already copied, so the bold ranges must be ascending and disjoint:
  // with text "abcdef" and bold {(1,3)} the output is "a<b>bc</b>def".
  size_t at = 0;
  for (const auto& [start, end] : history.bold) {
    out.append(history.text, at, start - at);
    out += "<b>";
    out.append(history.text, start, end - start);
    out += "</b>";
    at = end;
  }
  // The text after the last bold range, or all of it when there is none.
  out.append(history.text, at, std::string::npos);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return true;
}
