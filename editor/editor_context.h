// The record of one editing run, passed to everything the Editor's main
// window does. One Editor process edits exactly one object file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/folder_index.h"
#include "core/list.h"
#include "core/object_file.h"
#include "core/remark.h"
#include "core/workspace.h"

struct MainWindow;
struct VelWindowStack;

struct EditorContext {
  // The process's window stack; null where the test tools run Editor code.
  VelWindowStack* window_stack = nullptr;
  // Set by the user session; holds the settings. Null while there is none.
  VelWorkspace* workspace = nullptr;
  // The codesets of the workspace's codesets folder, read when the file is
  // opened and compared with the file's own.
  VelList<VelCodeset> available_codesets;
  // The open object file, owned.
  std::unique_ptr<VelObjectFile> object_file;
  // UTF-8; where the file was read from or last saved. None for a new file or
  // after its object ID changed.
  std::optional<std::string> path;
  // Created by this process and never saved.
  bool is_new = false;
  // There are unsaved changes.
  bool modified = false;
  // Opened for peeking; saving is refused.
  bool read_only = false;
  // Set while the main window runs.
  MainWindow* main_window = nullptr;
  // Installed by the running main window: shows the changed file (title and
  // layout). Reached only through note_object_file_changed.
  void (*show_object_file_changed)(EditorContext& context) = nullptr;
  // Exists while a mark is edited.
  VelRemarkList* edited_mark_remark_list = nullptr;
  // The size and modification time of the file at `path` when it was read or
  // last saved (zero when it was not there), so that a save notices another
  // program, or a second Editor, having written it since. Two Editors may
  // hold one file: the program is not unique.
  VelFolderIndexEntry path_state;
};

// The workspace's settings, or null while there is no workspace.
inline VelSettings* settings_of(const EditorContext& context) {
  return context.workspace != nullptr ? context.workspace->settings.get() : nullptr;
}
