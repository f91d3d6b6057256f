// The window that edits one template file: its name, author, version and
// codeset file names, and a notebook with the basic data on page 0 and one
// page per report type, each with its tab menu.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "core/template.h"
#include "managers/component_file.h"
#include "managers/templates/templates_manager.h"

namespace templates_manager {

struct TemplateEditor {
  ManagerRecord* record = nullptr;   // borrowed
  std::string path;                  // UTF-8
  VelComponentFileState file_state;  // taken before reading
  std::unique_ptr<VelTemplate> templ;
  GtkWidget* window = nullptr;
  GtkWidget* name_editor = nullptr;
  GtkWidget* author_editor = nullptr;
  GtkWidget* version_entry = nullptr;
  GtkWidget* notebook = nullptr;
  GtkWidget* codesets_entry = nullptr;
  bool saved = false;
};

// Appends the basic-data page (no report type) or the report type's page;
// 0 with the error text when the notebook refused it.
int add_notebook_page(TemplateEditor& editor, VelTemplateReportType* template_report_type);

// The tab menu of a report type's page, at the pointer; the chosen item is
// carried out once the menu has closed.
void run_report_type_menu(TemplateEditor& editor, GtkWidget* tab_label, GtkWidget* page,
                          VelTemplateReportType& template_report_type);

// What the tab menu offers, carried out without the menu. Moves keep page 0
// for the basic data; Erase asks first and frees the report type with its
// page.
void rename_report_type(TemplateEditor& editor, GtkWidget* tab_label, GtkWidget* page,
                        VelTemplateReportType& template_report_type);
void move_report_type_page(TemplateEditor& editor, GtkWidget* page, int step);
void erase_report_type(TemplateEditor& editor, GtkWidget* page,
                       VelTemplateReportType& template_report_type);

// "Save template" without closing: false after showing the error.
bool save_template(TemplateEditor& editor);

// Builds the editor for the path without running it: null after showing the
// error when the file cannot be read or the window not built.
std::unique_ptr<TemplateEditor> open_editor(ManagerRecord& record, const std::string& path);

// Edits the template at the path, a new one where no file exists; true once saved.
bool run_editing_window(ManagerRecord& record, const std::string& path);

}  // namespace templates_manager
