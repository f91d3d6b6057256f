// Test tool that runs the Editor's file operations without a display, for
// checks that run on object files they make themselves.
//
//   veledit-tool save OBJFILE --workspace WS [--path P] [--new] [--read-only]
//                [--answer LABEL]... [--file PATH]...
//       saves OBJFILE's object as the Editor would after a change: P is where
//       it was read from (none without it; the file found there counts as the
//       one read), the flags as given. Prints "result: 0|1", "path: PATH|none",
//       "new: 0|1" and "modified: 0|1" afterwards.
//   veledit-tool codesets OBJFILE --workspace WS
//       reads the workspace's codesets and compares them with OBJFILE's as
//       the Editor does when it opens a file; prints "included: TEXT" per
//       codeset of the file and "available: TEXT" per available one.
//   veledit-tool zoom --allocation A B --view W H STEP...
//       runs the view canvas's zoom and scroll rules for a view of W x H in
//       an allocation of A x B, from where showing a new view leaves them.
//       STEP is in, out, fit, one, "scroll X Y" or "alloc A B". Prints
//       "STEP changed=C level=L scale=S displayed=DWxDH visible=VWxVH
//       scroll=SX,SY" for the start ("start") and after each step; C is 1 or
//       0 for zoom steps and "-" otherwise, L the level or "fit", S with six
//       decimals.
//   veledit-tool import IN OUT.jpg [OPTIONS]
//       the image import without its window (tests/tools/veledit_tool_import.h).
//
//   veledit-tool edit OBJFILE OUT --report-type I --report J --view K --script FILE
//       runs the main window's editing on a script (tests/tools/veledit_tool_edit.h).
//
//   veledit-tool history OBJFILE --report-type I --mark N
//       prints the mark history window's label and text (see
//       veledit_tool_history.h).
//
//   veledit-tool report OBJFILE OUT --report-type I STEP...
//       starts and locks reports of report type I; see
//       tests/tools/veledit_tool_report.cpp.
//
// Success exits 0. Any failure, a bad command line included, prints the
// error text on standard output and exits 1. Dialogs print "dialog:
// TITLE<TAB>TEXT" and take the --answer values in order; file dialogs print
// "file-dialog: NAME" and take the --file values.
#include <glib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/interface_text.h"
#include "core/object_file_reader.h"
#include "editor/codeset_dialog.h"
#include "editor/editor_context.h"
#include "editor/open_and_save.h"
#include "editor/view_canvas_zoom.h"
#include "tests/tools/tool_kit.h"
#include "tests/tools/veledit_tool_edit.h"
#include "tests/tools/veledit_tool_history.h"
#include "tests/tools/veledit_tool_import.h"
#include "tests/tools/veledit_tool_report.h"
#include "toolkit/file_dialog.h"
#include "toolkit/message.h"

namespace {

using vel_tool::CommandLine;

// The workspace and the object file of a command, owned for its run.
struct ToolRun {
  std::unique_ptr<VelWorkspace> workspace;
  EditorContext context;

  ~ToolRun() {
    free_available_codesets(context);
    vel_workspace_close(workspace.release());
  }
};

bool open_run(const CommandLine& line, ToolRun& run) {
  run.workspace = vel_tool::open_workspace(*line.value("workspace"));
  if (!run.workspace) return false;
  run.context.workspace = run.workspace.get();
  run.context.object_file = vel_object_file_io_read(line.positional[0]);
  return run.context.object_file != nullptr;
}

bool run_save(const CommandLine& line) {
  ToolRun run;
  if (!open_run(line, run)) return false;
  EditorContext& context = run.context;
  context.path = line.value("path");
  remember_path_state(context);
  context.is_new = line.has("new");
  context.read_only = line.has("read-only");
  context.modified = true;

  vel_tool::Prompter prompter(line);
  VelMessageRunnerScope messages(
      [&prompter](const VelMessageRequest& request) { return prompter.run_message(request); });
  VelFileDialogRunnerScope files([&prompter](const VelFileDialogRequest& request) {
    return prompter.run_file_dialog(request);
  });
  const int result = save_object_file(context);
  vel_tool::print_field("result", std::to_string(result));
  vel_tool::print_field("path", context.path ? *context.path : "none");
  vel_tool::print_field("new", context.is_new ? "1" : "0");
  vel_tool::print_field("modified", context.modified ? "1" : "0");
  return true;
}

bool run_codesets(const CommandLine& line) {
  ToolRun run;
  if (!open_run(line, run)) return false;
  EditorContext& context = run.context;
  load_available_codesets(context);
  merge_codesets(context);
  const VelSettings* settings = run.workspace->settings.get();
  for (const VelCodeset* codeset : context.object_file->codesets)
    vel_tool::print_field("included", vel_util_get_codeset_string(settings, *codeset));
  for (const VelCodeset* codeset : context.available_codesets)
    vel_tool::print_field("available", vel_util_get_codeset_string(settings, *codeset));
  return true;
}

// A whole number of the command line, or an error.
bool parse_int(const std::string& text, int* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX) {
    vel_error_set("Not a whole number: " + text);
    return false;
  }
  *value = static_cast<int>(v);
  return true;
}

void print_zoom_line(const std::string& step, const char* changed, const ViewCanvasZoomState& state,
                     const ViewCanvasShown& shown) {
  const ViewCanvasScaleAndScroll v = view_canvas_compute_scale_and_scroll(state, shown);
  char scale[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(scale, sizeof scale, "%.6f", v.scale);
  const std::string level =
      state.zoom_level == kViewCanvasZoomFit ? "fit" : std::to_string(state.zoom_level);
  std::printf("%s changed=%s level=%s scale=%s displayed=%dx%d visible=%dx%d scroll=%d,%d\n",
              step.c_str(), changed, level.c_str(), scale, v.displayed_width, v.displayed_height,
              v.visible_width, v.visible_height, v.scroll_x, v.scroll_y);
}

bool run_zoom(const CommandLine& line) {
  const std::vector<std::string> allocation = line.values("allocation");
  const std::vector<std::string> size = line.values("view");
  ViewCanvasShown shown;
  shown.has_report = true;
  shown.has_view = true;
  if (!parse_int(allocation[0], &shown.allocation_width) ||
      !parse_int(allocation[1], &shown.allocation_height) ||
      !parse_int(size[0], &shown.view_width) || !parse_int(size[1], &shown.view_height)) {
    return false;
  }
  // Every step is checked before anything is printed.
  struct Step {
    std::string name;
    int request = -1;
    int x = 0, y = 0;
  };
  std::vector<Step> steps;
  const std::vector<std::string>& p = line.positional;
  for (std::size_t i = 0; i < p.size(); ++i) {
    Step step;
    step.name = p[i];
    if (p[i] == "in") {
      step.request = VIEW_CANVAS_ZOOM_IN;
    } else if (p[i] == "out") {
      step.request = VIEW_CANVAS_ZOOM_OUT;
    } else if (p[i] == "fit") {
      step.request = VIEW_CANVAS_ZOOM_FIT;
    } else if (p[i] == "one") {
      step.request = VIEW_CANVAS_ZOOM_ONE_TO_ONE;
    } else if (p[i] == "scroll" || p[i] == "alloc") {
      if (i + 2 >= p.size()) {
        vel_error_set("The step " + p[i] + " takes two numbers.");
        return false;
      }
      if (!parse_int(p[i + 1], &step.x) || !parse_int(p[i + 2], &step.y)) return false;
      step.request = p[i] == "scroll" ? -1 : -2;
      step.name = p[i] + " " + p[i + 1] + " " + p[i + 2];
      i += 2;
    } else {
      vel_error_set("Unknown step: " + p[i]);
      return false;
    }
    steps.push_back(step);
  }
  ViewCanvasZoomState state;
  view_canvas_start_new_view(state, shown);
  print_zoom_line("start", "-", state, shown);
  for (const Step& step : steps) {
    const char* changed = "-";
    if (step.request >= 0) {
      changed = view_canvas_attempt_zoom(state, shown, step.request, false) ? "1" : "0";
    } else if (step.request == -1) {
      view_canvas_store_scroll(state, shown, step.x, step.y);
    } else {
      shown.allocation_width = step.x;
      shown.allocation_height = step.y;
    }
    print_zoom_line(step.name, changed, state, shown);
  }
  return true;
}

const vel_tool::OptionSpec kWorkspace{"workspace", true, true};

const vel_tool::Tool kTool = {
    "veledit-tool",
    {
        {"save",
         1,
         {kWorkspace,
          {"path", true},
          {"new", false},
          {"read-only", false},
          vel_tool::kAnswerOption,
          vel_tool::kFileOption},
         "save OBJFILE --workspace WS [--path P] [--new] [--read-only] [--answer LABEL]... "
         "[--file PATH]...",
         run_save},
        {"codesets", 1, {kWorkspace}, "codesets OBJFILE --workspace WS", run_codesets},
        {"import",
         2,
         {{"edit", false},
          {"scale", true},
          {"quality", true},
          {"brightness", true},
          {"contrast", true},
          {"red", true},
          {"green", true},
          {"blue", true},
          {"angle", true},
          {"crop", true},
          {"pixels", true}},
         "import IN OUT.jpg [--edit] [--scale S] [--quality Q] [--brightness B] [--contrast C] "
         "[--red R] [--green G] [--blue B] [--angle RADIANS] [--crop X,Y,W,H] [--pixels OUT.png]",
         run_import},
        {"zoom",
         -1,
         {{"allocation", true, true, false, 2}, {"view", true, true, false, 2}},
         "zoom --allocation A B --view W H STEP...",
         run_zoom},
        {"edit",
         2,
         {{"report-type", true, true},
          {"report", true, true},
          {"view", true, true},
          {"script", true, true}},
         "edit OBJFILE OUT --report-type I --report J --view K --script FILE",
         run_edit},
        {"history",
         1,
         {{"report-type", true, true}, {"mark", true, true}},
         "history OBJFILE --report-type I --mark N",
         run_history},
        {"report",
         -1,
         {{"report-type", true, true}},
         "report OBJFILE OUT --report-type I STEP...",
         run_report},
    },
};

}  // namespace

int main(int argc, char** argv) {
  return vel_tool::run(kTool, argc, argv);
}
