// The one window of every component manager: the component files of one type
// in one folder of the workspace, listed with a text per file, and the
// actions that add, clone, edit, save a copy of and delete them. A manager
// gives only a title, a folder, a file type and its callbacks. GUI thread only.
#pragma once

#include <optional>
#include <string>

#include "core/file_types.h"
#include "core/workspace.h"
#include "toolkit/window_stack.h"

// Each callback is given a file's full UTF-8 path and the manager's data.
// The text of the component, or none when the file cannot be read as one.
using VelComponentsTextCallback = std::optional<std::string> (*)(const std::string& path,
                                                                 void* data);
// Runs the manager's editor; the file may not exist yet (it is then created).
using VelComponentsEditCallback = void (*)(const std::string& path, void* data);
// Whether the file may be edited.
using VelComponentsIsEditableCallback = bool (*)(const std::string& path, void* data);

// Runs the window until it is closed. The edit and is-editable callbacks may
// be null: without an editor there is no "Add new", "Clone" or "Edit", and
// without the test every file may be edited.
void vel_components_gui_main_window_run(VelWindowStack* window_stack, VelWorkspace& workspace,
                                        const char* title, const char* folder_name,
                                        VelFileType file_type, bool shipped_components,
                                        VelComponentsTextCallback text_callback,
                                        VelComponentsEditCallback edit_callback,
                                        VelComponentsIsEditableCallback is_editable_callback,
                                        void* data);

// The shipped component the user chose in the selector (its path in the
// install folder), or none.
std::optional<std::string> vel_components_gui_get_bundled_file_path(
    VelWindowStack* window_stack, const VelWorkspace& workspace, const char* folder_name,
    VelFileType file_type, VelComponentsTextCallback text_callback, void* data);
std::optional<std::string> vel_components_gui_bundled_file_selector_run(
    VelWindowStack* window_stack, const char* folder_name, VelFileType file_type,
    VelComponentsTextCallback text_callback, void* data);

// The UTF-8 path of a new file in the component folder that the user named in
// the new file name window, or none when cancelled. The file is not created.
std::optional<std::string> vel_components_gui_get_new_file_path(
    VelWindowStack* window_stack, const VelWorkspace& workspace, const char* folder_name,
    VelFileType file_type, VelComponentsTextCallback text_callback, void* data);
std::optional<std::string> vel_components_gui_new_file_window_run(
    VelWindowStack* window_stack, const VelWorkspace& workspace, const char* folder_name,
    VelFileType file_type, VelComponentsTextCallback text_callback, void* data);

// The new file name window's OK: the path for the typed text (white space
// at both ends dropped) in the component folder, or none with the reason in
// the error text, the checks in this order: at least one character and then
// the extension; only lowercase ASCII letters, digits and underscores before
// it; no file of that name yet.
std::optional<std::string> vel_components_check_new_file_name(
    const VelWorkspace& workspace, const char* folder_name, VelFileType file_type,
    VelComponentsTextCallback text_callback, void* data, const std::string& text);
