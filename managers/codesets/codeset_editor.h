// The codeset editor's window state and the decisions its buttons carry out,
// which tests run without the window.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "core/remark.h"
#include "managers/codesets/codesets_manager.h"
#include "managers/component_file.h"

namespace codesets_manager {

struct CodesetEditor {
  ManagerRecord* record = nullptr;   // borrowed
  std::string path;                  // UTF-8
  VelComponentFileState file_state;  // taken before reading
  std::unique_ptr<VelCodeset> codeset;
  // Display text and the remark (borrowed from the codeset).
  GtkListStore* list_store = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* name_editor = nullptr;
  GtkWidget* author_editor = nullptr;
  GtkWidget* version_entry = nullptr;
  GtkWidget* list_view = nullptr;
  GtkWidget* description_display = nullptr;
  GtkWidget* edit_button = nullptr;
  GtkWidget* delete_button = nullptr;
  int result = 0;
};

// "%s. %s": the code and its description in the first preferred language, UTF-8.
std::string remark_list_text(const VelSettings* settings, const VelRemark& remark);

// The codeset's name, author and version from the window's fields, checked
// in the order of "Save codeset", then the file written (a new one without
// replacing, a changed one after asking); false after showing the first
// failure or when the user declined.
bool save_codeset(CodesetEditor& editor);

}  // namespace codesets_manager
