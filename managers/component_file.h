// How the component editors (codesets, templates, layouts) write their file:
// a file that was not there when the editor opened it is created without
// replacing one that another manager made meanwhile, and a file changed on
// disk since it was opened or saved here is overwritten only after asking.
// GUI thread only.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "core/folder_index.h"
#include "toolkit/window_stack.h"

// What the editor knows of its file on disk.
struct VelComponentFileState {
  bool existed = false;  // a file was there when opened or last saved
  VelFileStamp stamp;    // its identity and state then
};

// The state of the file at the UTF-8 path as the editor opens it.
VelComponentFileState vel_component_file_take_state(const std::string& path);

// Writes the bytes into the stream; false with the error text.
using VelComponentFileWrite = std::function<bool(FILE* file)>;

// Saves through the safe writer. A new file is linked in without replacing;
// where the name was taken meanwhile, the user is told and asked whether to
// overwrite that file. A file changed since the state was taken is
// overwritten only after asking. False after showing a failure or when the
// user declined; true once saved, the state then the saved file's.
bool vel_component_file_save(VelWindowStack* window_stack, const std::string& path,
                             VelComponentFileState& state, const VelComponentFileWrite& write);
