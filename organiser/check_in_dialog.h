// The dialog that asks, per selected file, whether to keep a local copy and
// whether to write an export file. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "organiser/check_in.h"
#include "organiser/organiser_context.h"
#include "toolkit/window_stack.h"

// The state of one run of the dialog.
struct CheckInDialog {
  VelWindowStack* window_stack = nullptr;
  std::vector<CheckInChoice>* choices = nullptr;
  // Object ID (UTF-8), keep, export; the new files and the existing ones.
  GtkListStore* new_list_store = nullptr;
  GtkListStore* existing_list_store = nullptr;
  int new_count = 0;
  int existing_count = 0;
  GtkWidget* window = nullptr;
  GtkWidget* new_list = nullptr;
  GtkWidget* existing_list = nullptr;
  GtkWidget* keep_all = nullptr;
  GtkWidget* export_all = nullptr;  // none without an export folder
  // Set while the check buttons are set from code.
  bool guard = false;
  int result = 0;
};

enum {
  CHECK_IN_COLUMN_ID = 0,
  CHECK_IN_COLUMN_KEEP,
  CHECK_IN_COLUMN_EXPORT,
  CHECK_IN_COLUMN_COUNT
};

// Runs the dialog over the records; with_export adds the Export column and
// "Export all". True when the user pressed "Proceed" and every choice was
// stored in the records.
bool run_check_in_window(VelWindowStack* window_stack, std::vector<CheckInChoice>& choices,
                         bool with_export);

// The "clicked" handler of the workspace page's "Check in" button.
void check_in_callback(GtkButton* button, gpointer data);
