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
//
// Success exits 0. Any failure, a bad command line included, prints the
// error text on standard output and exits 1. Dialogs print "dialog:
// TITLE<TAB>TEXT" and take the --answer values in order; file dialogs print
// "file-dialog: NAME" and take the --file values.
#include <memory>
#include <string>

#include "core/error.h"
#include "core/interface_text.h"
#include "core/object_file_reader.h"
#include "editor/codeset_dialog.h"
#include "editor/editor_context.h"
#include "editor/open_and_save.h"
#include "tests/tools/tool_kit.h"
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
    },
};

}  // namespace

int main(int argc, char** argv) {
  return vel_tool::run(kTool, argc, argv);
}
