// The Editor's entry into the application frame and the life of one editing
// run: the command line, the choice of what to open or whether to create a
// file, the user session, reading the file and handing it to the main window,
// and freeing everything at the end. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "editor/editor_context.h"

// What the command line asks the run to do.
enum EditorStartMode : int {
  EDITOR_START_NOTHING = 0,
  // Open, asking for a path when there is none, deciding by where it lies.
  EDITOR_START_OPEN = 1,
  EDITOR_START_CREATE = 2,
  EDITOR_START_EDIT = 3,
  EDITOR_START_PEEK = 4,
};

struct EditorStartRequest {
  int mode = EDITOR_START_NOTHING;
  std::optional<std::string> path;  // absolute
};

// The mode and path of the command line; argc counts the program name. A
// relative path is made absolute against the working folder.
EditorStartRequest parse_editor_command_line(int argc, char** argv);

// The frame's `run`: parses the command line and runs the editing run.
void run(int argc, char** argv);
// Creates the run and carries it to its end.
void startup(int mode, const std::optional<std::string>& path);

// The choice of what to open (with the workspace open): asks for a path when
// there is none, and for a path to open decides by where it lies, asking the
// user where that is needed. The request afterwards is the one to carry out;
// modes 0 and 1 end the run.
void choose_what_to_open(EditorContext& context, EditorStartRequest& request);

// Creates or reads the object file of the request into the context, with
// the flags, the template offer for a new file and the codesets; false when
// the run ends here (after the reason was shown, if any).
bool prepare_object_file(EditorContext& context, const EditorStartRequest& request);
