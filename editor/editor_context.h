// The record of one editing run, passed to everything the Editor's main
// window does. Only what the view painter reads is declared so far; the
// Editor's start-up adds the rest of the run's state.
#pragma once

#include <memory>

#include "core/object_file.h"
#include "core/workspace.h"

struct EditorContext {
  // Set by the user session; holds the settings. Null while there is none.
  VelWorkspace* workspace = nullptr;
  // The open object file, owned.
  std::unique_ptr<VelObjectFile> object_file;
};
