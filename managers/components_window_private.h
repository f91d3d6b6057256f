// The components window's state, and the step its selector of shipped
// components shares with it.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "managers/components_actions.h"
#include "managers/components_window.h"

struct ComponentsWindow {
  // Borrowed.
  VelWindowStack* window_stack = nullptr;
  VelWorkspace* workspace = nullptr;

  std::string title;  // UTF-8
  // The folder and its files' texts, as the actions get them.
  ComponentsFolder folder;
  bool shipped_components = false;

  VelComponentsEditCallback edit_callback = nullptr;
  VelComponentsIsEditableCallback is_editable_callback = nullptr;

  // Item text (null for a file that cannot be read) and file name.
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

// Taking the focus selects the list's first row; once the list is on the
// screen, an idle call clears the selection again.
void components_clear_selection_once_shown(GtkWidget* list_view);
