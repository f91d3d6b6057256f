// What the components window's buttons decide and do to the component folder,
// on paths only and without widgets: each action gets everything it uses as
// arguments, asks and tells the user only through the message runner, and
// says what came of it. The window runs the file dialogs and the name
// windows, hands their answers to these, and lists the folder again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_types.h"
#include "managers/components_window.h"
#include "toolkit/window_stack.h"

// The component folder of one manager and how its files are described.
struct ComponentsFolder {
  std::string folder_name;  // "templates", ...
  std::string folder_path;  // the workspace folder joined with the folder name, UTF-8
  VelFileType file_type = VEL_FILE_TYPE_CODESET;
  VelComponentsTextCallback text_callback = nullptr;
  void* data = nullptr;
};

enum class ComponentsOutcome {
  done,      // added, cloned, copied or deleted; for Edit: go on to the editor
  declined,  // the user answered No (or closed the question)
  failed,    // a refusal or failure was shown
};

struct ComponentsResult {
  ComponentsOutcome outcome = ComponentsOutcome::failed;
  // The file the action is about: the target of an add, the clone, the copy,
  // the file deleted or to edit. Empty when the action stopped before one.
  std::string path;

  bool operator==(const ComponentsResult&) const = default;
};

// A component file of the folder as the list shows it.
struct ComponentsItem {
  std::optional<std::string> text;  // none: incompatible, shown in red
  std::string file_name;            // UTF-8
};

// The files of the folder whose names end in the type's extension (ASCII
// letters in any case), in listing order, with their texts; regular files
// only when asked. Names that do not convert to UTF-8 are passed over. Empty
// when the folder cannot be listed.
std::vector<ComponentsItem> components_list_folder(const std::string& folder_path,
                                                   VelFileType file_type,
                                                   VelComponentsTextCallback text_callback,
                                                   void* data, bool regular_files_only);
// Whether the file name ends in the type's default extension, ASCII case aside.
bool components_has_extension(std::string_view file_name, VelFileType file_type);

// "Add from file" and "Add bundled" once the source is chosen: the source's
// extension checked, the folder made when missing, and an existing file of
// that name replaced only after asking.
ComponentsResult components_add_file(VelWindowStack* window_stack, const ComponentsFolder& folder,
                                     const std::string& source_path);

// Clone's copy of the folder's file to the new path, made without replacing:
// a file created there after the name was checked is kept, and the user told.
ComponentsResult components_clone_to(VelWindowStack* window_stack, const ComponentsFolder& folder,
                                     const std::string& file_name, const std::string& path);

// Whether "Edit" goes on to the editor with the folder's file: a file still
// identical to the one shipped in the install folder (none: not known) only
// after asking.
ComponentsResult components_check_edit(VelWindowStack* window_stack, const ComponentsFolder& folder,
                                       const std::optional<std::string>& install_folder_path,
                                       const std::string& file_name);

// "Save a copy" once the destination is chosen.
ComponentsResult components_save_copy(VelWindowStack* window_stack, const ComponentsFolder& folder,
                                      const std::string& file_name, const std::string& destination);

// "Delete" after asking, the file named by its item text (none: its file
// name); a file already gone counts as deleted.
ComponentsResult components_delete(VelWindowStack* window_stack, const ComponentsFolder& folder,
                                   const std::string& file_name,
                                   const std::optional<std::string>& item_text);
