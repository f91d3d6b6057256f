// The components window's state and the actions of its buttons, which tests
// run without the window.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "managers/components_window.h"

struct ComponentsWindow {
  // Borrowed.
  VelWindowStack* window_stack = nullptr;
  VelWorkspace* workspace = nullptr;

  std::string title;        // UTF-8
  std::string folder_name;  // "templates", ...
  VelFileType file_type = VEL_FILE_TYPE_CODESET;
  bool shipped_components = false;

  VelComponentsTextCallback text_callback = nullptr;
  VelComponentsEditCallback edit_callback = nullptr;
  VelComponentsIsEditableCallback is_editable_callback = nullptr;
  void* data = nullptr;

  std::string folder_path;  // the workspace folder joined with the folder name
  // Item text (null for a file that cannot be read) and file name. Null while
  // the actions run without the window.
  GtkListStore* list_store = nullptr;

  // Widgets; Clone and Edit only with an edit callback.
  GtkWidget* window = nullptr;
  GtkWidget* incompatible_files_label = nullptr;
  GtkWidget* list_view = nullptr;
  GtkWidget* file_name_entry = nullptr;
  GtkWidget* clone_button = nullptr;
  GtkWidget* edit_button = nullptr;
  GtkWidget* save_copy_button = nullptr;
  GtkWidget* delete_button = nullptr;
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

// Taking the focus selects the list's first row; once the list is on the
// screen, an idle call clears the selection again.
void components_clear_selection_once_shown(GtkWidget* list_view);

// The list again from the folder (nothing without the window).
void components_refresh_list(ComponentsWindow& w);

// The buttons' actions; each ends with the list refreshed. `file_name` is the
// selected row's.
void components_add_file(ComponentsWindow& w, const std::string& source_path);
void components_add_from_file(ComponentsWindow& w);
void components_add_bundled(ComponentsWindow& w);
void components_add_new(ComponentsWindow& w);
void components_clone(ComponentsWindow& w, const std::string& file_name);
// Clone's copy of the selected file to the new path, made without replacing:
// a file created there after the name was checked is kept, and the user told.
void components_clone_to(ComponentsWindow& w, const std::string& file_name,
                         const std::string& path);
void components_edit(ComponentsWindow& w, const std::string& file_name);
void components_save_copy(ComponentsWindow& w, const std::string& file_name);
void components_delete(ComponentsWindow& w, const std::string& file_name,
                       const std::optional<std::string>& item_text);
