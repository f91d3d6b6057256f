// The "CSV import" window: the table beside the template chooser, the list of
// problems and the button that creates the object files. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/workspace.h"
#include "organiser/csv_import.h"
#include "toolkit/window_stack.h"

struct CsvImportWindow {
  VelWindowStack* window_stack = nullptr;
  CsvImport* import = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* chooser_box = nullptr;
  GtkWidget* chooser = nullptr;
  GtkWidget* error_box = nullptr;
  GtkTextBuffer* error_buffer = nullptr;
  GtkWidget* button_box = nullptr;
  GtkWidget* button = nullptr;
  // 1 once "Create object files" has run.
  int result = 0;
};

// Runs the window over the CSV file (UTF-8 path); 1 when the user ran
// "Create object files", whatever became of the single records, else 0.
int run_csv_import_window(VelWindowStack* window_stack, const VelWorkspace& workspace,
                          const std::string& path);

// Validates again and shows what the validation found.
void update_gui(CsvImportWindow& w);

// Replaces the buffer's text with the error text and its tags.
void insert_csv_import_error_text(GtkTextBuffer* buffer,
                                  const std::vector<CsvImportHeading>& headings);

// The "clicked" handler of the workspace page's "Import CSV file" button.
void import_csv_callback(GtkButton* button, gpointer data);
