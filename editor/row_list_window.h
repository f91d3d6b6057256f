// The shape of the object file's list dialogs: a framed one-column list in a
// scrolled area of 300 x 200 pixels beside a column of buttons, OK and Cancel
// below. The rows mirror texts the dialog keeps; the buttons that act on a
// row are sensitive only while one is selected. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "core/raii.h"
#include "toolkit/window_stack.h"

struct RowListWindow {
  GtkWidget* window = nullptr;
  GtkWidget* tree = nullptr;
  GtkWidget* buttons = nullptr;  // the column beside the list
  GtkWidget* ok = nullptr;
  VelGObjectPtr<GtkListStore> store;
  std::vector<GtkWidget*> row_buttons;
};

// Builds the window, not shown; `column_title` heads the list when visible.
void row_list_window_build(RowListWindow& w, const char* title, const char* frame_label,
                           const char* column_title, bool headers_visible);
// A button of the column; with needs_row, sensitive only while a row is selected.
GtkWidget* row_list_window_add_button(RowListWindow& w, const char* label, bool needs_row,
                                      GCallback clicked, gpointer data);
// The selected row's index, or -1.
int row_list_window_get_selected(const RowListWindow& w);
// The rows (UTF-8, plain), the one at `select` selected (-1: none).
void row_list_window_set_rows(RowListWindow& w, const std::vector<std::string>& rows, int select);
// Runs the window until OK's handler or Cancel destroys it.
void row_list_window_run(RowListWindow& w, VelWindowStack* window_stack, GCallback ok_clicked,
                         gpointer data);
