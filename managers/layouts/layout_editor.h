// The window that edits one simple layout package.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/layout.h"
#include "core/raii.h"
#include "managers/component_file.h"
#include "managers/layouts/layouts_manager.h"

namespace layouts_manager {

struct LayoutEditor {
  ManagerRecord* record = nullptr;
  std::string path;
  VelComponentFileState file_state;  // taken before reading
  std::unique_ptr<VelLayoutSummary> summary;
  VelGPtr<uint8_t> logo;  // the logo file's bytes, or none
  size_t logo_length = 0;
  GtkWidget* window = nullptr;
  GtkWidget* name_editor = nullptr;
  GtkWidget* author_editor = nullptr;
  GtkWidget* version_entry = nullptr;
  GtkWidget* footer_editor = nullptr;
  GtkWidget* image_display = nullptr;
  GtkWidget* erase_logo_button = nullptr;
  GtkWidget* logo_settings = nullptr;
  GtkWidget* placement_picker = nullptr;
  GtkWidget* width_entry = nullptr;
  GtkWidget* height_entry = nullptr;
  bool saved = false;
};

// Shows the logo bytes (null: none) in the editor and names the summary's
// logo entry; false with the error text and nothing changed.
bool show_logo(LayoutEditor& e, const uint8_t* bytes, size_t length);
// "Load image file" for a chosen file; false with the error text, the old logo kept.
bool load_logo_file(LayoutEditor& e, const std::string& path);
void erase_logo(LayoutEditor& e);
// "Save layout" without closing: false after showing the error.
bool save_layout(LayoutEditor& e);

// Builds the editor for the path without running it: null after showing the
// error when the file cannot be opened as a simple layout.
std::unique_ptr<LayoutEditor> open_editor(ManagerRecord& record, const std::string& path);

// Edits the simple layout at the path, a new one where no file exists; 1 once saved.
int run_editing_window(ManagerRecord& record, const std::string& path);

}  // namespace layouts_manager
