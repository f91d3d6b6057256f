/*
 * Runs the main window's mark and close-up editing from a script file without a display, then
 * writes the edited object file. run_edit reads the script, opens the object file and the chosen
 * report type, report and view, and builds a MarkEditing on a headless canvas and panel. Each
 * script line then goes to run_command, which checks that the matching button would be available
 * before it calls the editing callback. Dialog and window answers come from queued "answer" lines.
 * Text, codes and finish comments wait in EditRun until the tool pick or finish window that uses
 * them. The first failing line stops the run with its line number, and a script that ends in the
 * middle of an edit fails instead of writing.
 */
#include "tests/tools/veledit_tool_edit.h"

#include <glib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "editor/editor_context.h"
#include "editor/mark_editing.h"
#include "tests/editor/mark_editing_headless.h"
#include "editor/mark_history.h"
#include "editor/tool_icons.h"
#include "editor/tool_picker.h"
#include "toolkit/message.h"

namespace {

// The run of one script: the file, its editing on the headless canvas and
// panel, and what the next dialogs and windows answer.
struct EditRun {
  std::unique_ptr<VelWorkspace> workspace = std::make_unique<VelWorkspace>();
  EditorContext context;
  HeadlessEditingCanvas canvas;
  HeadlessEditingPanel panel;
  std::unique_ptr<MarkEditing> editing;
  // Labels queued by "answer" lines, taken front first by questions and details windows.
  std::deque<std::string> answers;
  // Set by each finish command from its text, or cleared when it has none; read by the finish
  // windows.
  std::optional<std::string> finish_comment;  // Latin-1
  // Filled by "codes" and moved into the panel by a remark-codes tool pick.
  std::unique_ptr<VelRemarkList> pending_codes;
  // Filled by "text" and used up by a text tool pick.
  std::optional<std::string> pending_text;  // Latin-1

  ~EditRun() {
    // The editing is destroyed before the mark history is stopped; the members would only be
    // destroyed after this body runs.
    editing.reset();
    stop_mark_history();
  }
};

bool fail(const std::string& text) {
  vel_error_set(text);
  return false;
}

bool parse_number(const std::string& text, double* value) {
  char* end = nullptr;
  errno = 0;
  // g_ascii_strtod reads a dot as the decimal point whatever the locale.
  const double v = g_ascii_strtod(text.c_str(), &end);
  // Empty text, trailing characters, overflow, infinities and NaN are all refused.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) {
    return fail("Not a number: " + text);
  }
  *value = v;
  return true;
}

bool parse_int(const std::string& text, long low, long high, long* value) {
  char* end = nullptr;
  errno = 0;
  // Base 0 accepts C prefixes, so "0xFF0000" reads as 16711680 and "010" as 8; both bounds are
  // inclusive.
  const long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high) {
    return fail("Not a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                ": " + text);
  }
  *value = v;
  return true;
}

// The words after the command, split at blanks.
std::vector<std::string> words_of(const std::string& rest) {
  std::istringstream in(rest);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

bool latin1_of(const std::string& utf8, std::string* out) {
  std::optional<std::string> text = vel_convert_utf8_to_latin1(utf8);
  if (!text) return fail("Not a Latin-1 text: " + utf8);
  *out = *text;
  return true;
}

// The question takes the next queued answer; one left unanswered ends the
// run with status 1, as the tools' prompter does.
int run_message(EditRun& run, const VelMessageRequest& request) {
  // The prompter is built from the whole queue on each call, so the queue must drop the answer
  // itself afterwards.
  vel_tool::Prompter prompter(std::vector<std::string>(run.answers.begin(), run.answers.end()), {});
  const int response = prompter.run_message(request);
  const bool question =
      request.kind == VelMessageKind::question || request.kind == VelMessageKind::warning_question;
  // Only question kinds consume an answer, so plain messages leave the queue unchanged.
  if (question) run.answers.pop_front();
  return response;
}

// A details window: printed, and answered by the next queued label. Its
// editing buttons are there only on the ongoing report of a writable file.
bool run_details_window(EditRun& run, VelReportType& type, VelReport& report, const char* title,
                        int32_t number, std::initializer_list<const char*> edit_labels) {
  // The item's ID string is converted from Latin-1 to UTF-8 and escaped before it is printed.
  std::printf("window: %s\t%s\n", title,
              vel_tool::escape(vel_convert_latin1_to_utf8(vel_object_file_get_item_id_string(
                                   *run.context.object_file, number)))
                  .c_str());
  if (run.answers.empty()) {
    std::printf("The window has no answer left.\n");
    // _exit skips stdio buffers, so the flush keeps the lines printed so far.
    std::fflush(nullptr);
    _exit(1);
  }
  const std::string answer = run.answers.front();
  run.answers.pop_front();
  std::printf("answer: %s\n", vel_tool::escape(answer).c_str());
  const bool offered =
      !run.context.read_only && &report == vel_report_type_get_ongoing_report(type);
  // An answer that names an edit button returns true only where the button is offered; any other
  // answer returns false.
  for (const char* label : edit_labels) {
    if (answer != label) continue;
    if (offered) return true;
    std::printf("The window has no button \"%s\" for this report.\n", label);
    std::fflush(nullptr);
    _exit(1);
  }
  return false;
}

VelLangstr comment_of(const std::optional<std::string>& latin1) {
  VelLangstr comment;
  if (latin1 && !latin1->empty()) vel_langstr_set_translation(comment, "", *latin1);
  return comment;
}

MarkEditingWindows scripted_windows(EditRun& run) {
  MarkEditingWindows w;
  // As the finish windows store what they collected.
  w.mark_finish = [&run](VelReportType&, VelReport&, VelViewAppearance&,
                         VelMarkAppearance& appearance) {
    // A mark's comment is kept only while its ID is shown; otherwise it is cleared, whatever the
    // finish line said.
    appearance.comment = appearance.id_shown ? comment_of(run.finish_comment) : VelLangstr();
    return true;
  };
  w.closeup_finish = [&run](VelReportType&, VelReport&, VelViewAppearance&, VelCloseup& closeup) {
    closeup.comment = comment_of(run.finish_comment);
    return true;
  };
  w.mark_info = [&run](VelReportType& type, VelReport& report, VelViewAppearance&,
                       VelMarkAppearance& appearance) {
    // A details window without a mark prints the ID for item number 0.
    const int32_t number = appearance.mark != nullptr ? appearance.mark->number : 0;
    return run_details_window(run, type, report, "Mark details", number, {"Edit mark", "Place ID"});
  };
  w.closeup_info = [&run](VelReportType& type, VelReport& report, VelViewAppearance&,
                          VelCloseup& closeup) {
    return run_details_window(run, type, report, "Close-up details",
                              static_cast<int32_t>(closeup.number), {"Edit close-up"});
  };
  return w;
}

// "codes C1,C2": each remark from the first included codeset that has it,
// else from the active remark list.
bool parse_codes(EditRun& run, const std::string& rest) {
  auto list = std::make_unique<VelRemarkList>();
  std::string codes_latin1;
  if (!latin1_of(rest, &codes_latin1)) return false;
  // A limit of -1 splits at every comma, so "A1,B2" gives the two codes A1 and B2.
  gchar** parts = g_strsplit(codes_latin1.c_str(), ",", -1);
  bool ok = true;
  for (gchar** p = parts; *p != nullptr && ok; ++p) {
    const std::string code = *p;
    const VelRemark* found = nullptr;
    // Included codesets are searched in their order, so a code found in two of them takes the
    // earlier one's remark.
    for (const VelCodeset* codeset : run.context.object_file->codesets) {
      found = vel_remark_list_get_remark_for_code(codeset->remarks, code);
      if (found != nullptr) break;
    }
    if (found == nullptr) {
      found =
          vel_remark_list_get_remark_for_code(run.context.object_file->active_remark_list, code);
    }
    if (found == nullptr) {
      ok = fail("No included codeset or the active remark list has the code " +
                vel_convert_latin1_to_utf8(code) + ".");
    } else {
      vel_remark_list_add_remark_last(*list, vel_remark_clone(*found));
    }
  }
  g_strfreev(parts);
  if (!ok) return false;
  // An empty "codes" line gives no parts at all and is refused here.
  if (list->empty()) return fail("No remark codes given.");
  // Any codes still pending from an earlier "codes" line are replaced.
  run.pending_codes = std::move(list);
  return true;
}

bool pick_tool(EditRun& run, long number) {
  HeadlessEditingPanel& panel = run.panel;
  // The panel's selection is filled before the callback runs, standing for what the remark menu or
  // text dialog would have selected.
  if (number == TOOL_REMARK_CODES) {
    if (!run.pending_codes) return fail("The remark menu has no codes to answer with.");
    panel.selected_text = tool_picker_get_remark_codes_text(*run.pending_codes);
    panel.has_selected_text = true;
    // The codes are moved out, so each remark-codes pick needs its own "codes" line before it.
    panel.selected_remarks = std::move(run.pending_codes);
  } else if (number == TOOL_TEXT) {
    if (!run.pending_text) return fail("The text dialog has no text to answer with.");
    panel.selected_text = *run.pending_text;
    panel.has_selected_text = true;
    run.pending_text.reset();
  }
  tool_picked_callback(*run.editing, static_cast<int>(number));
  return true;
}

bool editing_mark(const EditRun& run) {
  return run.editing->state == MainWindowEditState::mark;
}

bool editing_closeup(const EditRun& run) {
  return run.editing->state == MainWindowEditState::closeup;
}

bool point_of(const std::vector<std::string>& words, double* x, double* y) {
  if (words.size() != 2) return fail("Two numbers are needed: X Y.");
  return parse_number(words[0], x) && parse_number(words[1], y);
}

// One line of the script; false with the reason.
bool run_command(EditRun& run, const std::string& command, const std::string& rest) {
  MarkEditing& e = *run.editing;
  HeadlessEditingPanel& panel = run.panel;
  const std::vector<std::string> words = words_of(rest);
  long n = 0;
  // Commands whose button would not be available fail here with this message, before they reach
  // the editing.
  const auto insensitive = [&] { return fail("The button of \"" + command + "\" is not there."); };
  if (command == "set") {
    if (words.size() != 2 || !parse_int(words[1], 0, 1, &n)) return fail("set NAME 0|1");
    VelSettings& settings = *run.workspace->settings;
    if (words[0] == "auto-place-id") {
      vel_settings_set_automatically_place_id(settings, n != 0);
    } else if (words[0] == "remember-tool") {
      vel_settings_set_remember_tool_choice(settings, n != 0);
    } else {
      return fail("Unknown setting: " + words[0]);
    }
  } else if (command == "geometry") {
    double scale = 0, sx = 0, sy = 0;
    if (words.size() != 3) return fail("geometry SCALE SX SY");
    if (!parse_number(words[0], &scale) || !parse_number(words[1], &sx) ||
        !parse_number(words[2], &sy)) {
      return false;
    }
    if (scale <= 0) return fail("The scale must be above 0.");
    run.canvas.set_geometry(scale, sx, sy);
  } else if (command == "add-mark" || command == "add-closeup") {
    if (!mark_editing_can_add(e)) return insensitive();
    if (command == "add-mark") {
      add_mark_button_clicked_callback(e);
    } else {
      add_closeup_button_clicked_callback(e);
    }
  } else if (command == "tool") {
    if (!editing_mark(run) || !panel.pickers_shown) return insensitive();
    if (words.size() != 1 || !parse_int(words[0], 0, TOOL_COUNT - 1, &n)) return false;
    // The pick's own success or failure is the line's result.
    return pick_tool(run, n);
  } else if (command == "text") {
    std::string text;
    if (rest.empty()) return fail("text TEXT");
    if (!latin1_of(rest, &text)) return false;
    run.pending_text = text;
  } else if (command == "codes") {
    return parse_codes(run, rest);
  } else if (command == "color") {
    if (!editing_mark(run) || !panel.pickers_shown) return insensitive();
    if (words.size() != 1 || !parse_int(words[0], 0, 0xFFFFFF, &n)) return false;
    color_picked_callback(e, static_cast<uint32_t>(n));
  } else if (command == "line-type") {
    if (!editing_mark(run) || !panel.line_type_bar_shown) return insensitive();
    // The accepted range reaches VEL_LINE_TYPE_NONE only when the panel offers the no-line choice.
    const long highest = panel.no_line_offered ? VEL_LINE_TYPE_NONE : VEL_LINE_TYPE_DASHED;
    if (words.size() != 1 || !parse_int(words[0], 0, highest, &n)) return false;
    line_type_picked_callback(e, static_cast<int>(n));
  } else if (command == "pattern") {
    if (!editing_mark(run) || !panel.pattern_picker_shown) return insensitive();
    if (words.size() != 1 || !parse_int(words[0], 0, 255, &n)) return false;
    pattern_picked_callback(e, static_cast<int>(n));
  } else if (command == "symbol") {
    if (!editing_mark(run) || !panel.symbol_bar_shown) return insensitive();
    if (words.size() != 1 || !parse_int(words[0], 0, 255, &n)) return false;
    symbol_picked_callback(e, static_cast<int>(n));
  } else if (command == "down" || command == "move") {
    double x = 0, y = 0;
    if (!point_of(words, &x, &y)) return false;
    if (command == "down") {
      // Labels are hit where a drawing would put them.
      run.canvas.record_hit_rectangles(run.context);
      headless_editing_press(e, run.canvas, x, y);
    } else {
      headless_editing_move(run.canvas, x, y);
    }
  } else if (command == "up") {
    headless_editing_release(e);
  } else if (command == "leave") {
    headless_editing_leave(run.canvas);
  } else if (command == "undo" || command == "redo") {
    if (!editing_mark(run)) return insensitive();
    // Undo and redo also need the panel's sensitivity flags, not only an ongoing mark edit.
    const bool sensitive = command == "undo" ? panel.undo_sensitive : panel.redo_sensitive;
    if (!sensitive) return insensitive();
    if (command == "undo") {
      undo_callback(e);
    } else {
      redo_callback(e);
    }
  } else if (command == "finish" || command == "finish-closeup") {
    const bool closeup = command == "finish-closeup";
    if (closeup ? !editing_closeup(run) || !panel.finish_closeup_sensitive : !editing_mark(run)) {
      return insensitive();
    }
    // Cleared first, so a bare "finish" gives no comment rather than the previous finish's text.
    run.finish_comment.reset();
    if (!rest.empty()) {
      std::string comment;
      if (!latin1_of(rest, &comment)) return false;
      run.finish_comment = comment;
    }
    if (closeup) {
      finish_closeup_button_clicked_callback(e);
    } else {
      finish_mark_callback(e);
    }
  } else if (command == "cancel") {
    if (!editing_mark(run)) return insensitive();
    cancel_mark_callback(e);
  } else if (command == "cancel-closeup") {
    if (!editing_closeup(run)) return insensitive();
    cancel_closeup_button_clicked_callback(e);
  } else if (command == "answer") {
    if (rest.empty()) return fail("answer LABEL");
    // The whole rest of the line is the label, inner blanks included.
    run.answers.push_back(rest);
  } else {
    return fail("Unknown command: " + command);
  }
  return true;
}

bool read_script(const std::string& path, std::vector<std::string>* lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("The script " + path + " cannot be read.");
  for (std::string line; std::getline(in, line);) {
    // Dropping a trailing CR lets scripts with CRLF endings work; blank and comment lines are kept
    // so error line numbers match the file.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(line);
  }
  return true;
}

bool open_contents(EditRun& run, const vel_tool::CommandLine& line) {
  long i = 0, j = 0, k = 0;
  // Each index is range-checked before the cast to int; an index past the file's contents comes
  // back as null and fails below.
  if (!parse_int(*line.value("report-type"), 0, INT32_MAX, &i) ||
      !parse_int(*line.value("report"), 0, INT32_MAX, &j) ||
      !parse_int(*line.value("view"), 0, INT32_MAX, &k)) {
    return false;
  }
  VelObjectFile& file = *run.context.object_file;
  VelReportType* type = vel_object_file_get_report_type(file, static_cast<int>(i));
  if (type == nullptr) return fail("The file has no report type " + std::to_string(i) + ".");
  VelReport* report = vel_report_type_get_report(*type, static_cast<int>(j));
  if (report == nullptr) return fail("The report type has no report " + std::to_string(j) + ".");
  VelViewAppearance* view = vel_report_get_view_appearance(*report, static_cast<int>(k));
  if (view == nullptr) return fail("The report has no view " + std::to_string(k) + ".");
  // The canvas gets its type, report and view before run_edit builds the MarkEditing on it.
  run.canvas.set_contents(type, report, view);
  return true;
}

}  // namespace

bool run_edit(const vel_tool::CommandLine& line) {
  std::vector<std::string> script;
  // The script is read before the object file, so an unreadable script fails before anything is
  // opened.
  if (!read_script(*line.value("script"), &script)) return false;
  EditRun run;
  run.workspace->settings = vel_settings_new("");
  if (!run.workspace->settings) return false;
  run.context.workspace = run.workspace.get();
  run.context.object_file = vel_object_file_io_read(line.positional[0]);
  if (!run.context.object_file || !open_contents(run, line)) return false;
  run.editing =
      std::make_unique<MarkEditing>(run.context, run.canvas, run.panel, scripted_windows(run));
  // The canvas keeps a pointer back to the editing, which can only be set once the editing exists.
  run.canvas.editing = run.editing.get();

  // For as long as run_edit runs, every message request is answered from the script's queue.
  VelMessageRunnerScope messages(
      [&run](const VelMessageRequest& request) { return run_message(run, request); });
  int number = 0;
  for (const std::string& text : script) {
    // Counted before blank and '#' lines are skipped, so the number matches the file's own line.
    ++number;
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos || text[start] == '#') continue;
    const size_t end = text.find_first_of(" \t", start);
    // For "  finish  Two words" the command is "finish" and rest becomes "Two words"; inner and
    // trailing blanks stay in rest.
    const std::string command = text.substr(start, end == std::string::npos ? end : end - start);
    std::string rest;
    if (end != std::string::npos) {
      const size_t from = text.find_first_not_of(" \t", end);
      if (from != std::string::npos) rest = text.substr(from);
    }
    if (!run_command(run, command, rest)) {
      vel_error_set("Line " + std::to_string(number) + " (" + command + "): " + vel_error_get());
      return false;
    }
  }
  // A script that ends in the middle of an edit fails, and the output file is not written.
  if (run.editing->state == MainWindowEditState::mark) {
    return fail("The script ended while a mark was being edited.");
  }
  if (run.editing->state == MainWindowEditState::closeup) {
    return fail("The script ended while a close-up was being edited.");
  }
  // The edited file is written to the second positional argument only once every line has
  // succeeded.
  return vel_object_file_io_write(*run.context.object_file, line.positional[1]);
}
