// Opening the object file with an error message, and the save flow with its
// questions about the workspace, another place and overwriting. Every
// question goes through the message runner and the file dialog runner, so a
// null window stack (the test tool) works. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "core/object_file.h"
#include "editor/editor_context.h"

// The file read under the busy state, or null after the reason was shown.
std::unique_ptr<VelObjectFile> open_object_file(EditorContext& context, const std::string& path);

// 1 when the open file was saved, else 0. A read-only file is never saved;
// a failed save keeps the file, its path and its flags as they were.
int save_object_file(EditorContext& context);

// The steps of the save flow, each 1 on a successful save.
int save(EditorContext& context, const std::string& path);
int save_to_workspace_maybe(EditorContext& context);
int overwrite_file_in_workspace_maybe(EditorContext& context);
int overwrite_inappropriate_file_in_workspace_maybe(EditorContext& context);

// Whether the UTF-8 path lies directly in the archive folder of the settings;
// false when no archive folder is set.
bool is_path_in_archive_folder(const EditorContext& context, const std::string& path);

// Takes the size and modification time of the file at the context's path as
// the state it was read or saved in.
void remember_path_state(EditorContext& context);
