// The main window's fields, shared by its source files.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "core/display_list.h"
#include "core/object_file.h"
#include "core/view.h"
#include "editor/drawing_tools.h"
#include "editor/main_window.h"
#include "editor/mark_editing.h"
#include "editor/view_canvas.h"
#include "editor/view_canvas_tool_host.h"

struct MainWindow {
  // Widgets.
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;
  GtkWidget* veil_box = nullptr;
  GtkWidget* main_box = nullptr;
  GtkWidget* object_file_menu_button = nullptr;
  GtkWidget* report_type_picker = nullptr;
  GtkWidget* report_menu_button = nullptr;
  GtkWidget* report_picker = nullptr;
  GtkWidget* settings_button = nullptr;
  GtkWidget* notebook = nullptr;
  GtkWidget* report_contents_menu_button = nullptr;
  // Owned reference: the grid moves from page to page.
  GtkWidget* page_grid = nullptr;
  ViewCanvas* view_canvas = nullptr;
  GtkWidget* info_row = nullptr;
  GtkWidget* info_label = nullptr;
  GtkWidget* learn_more_button = nullptr;
  GtkWidget* view_contents_row = nullptr;
  GtkWidget* add_mark_button = nullptr;
  GtkWidget* add_closeup_button = nullptr;
  GtkWidget* drawing_panel_row = nullptr;
  GtkWidget* drawing_panel = nullptr;
  GtkWidget* closeup_row = nullptr;
  GtkWidget* finish_closeup_button = nullptr;
  GtkWidget* cancel_closeup_button = nullptr;
  GtkWidget* spacer = nullptr;
  GtkWidget* zoom_column = nullptr;
  GtkWidget* zoom_in_button = nullptr;
  GtkWidget* zoom_out_button = nullptr;
  GtkWidget* zoom_to_fit_button = nullptr;
  GtkWidget* teleport_button = nullptr;
  GtkWidget* toggle_summary_button = nullptr;
  GtkWidget* display_options_button = nullptr;
  GtkWidget* snapshot_button = nullptr;

  bool show_erased_views = false;
  std::unique_ptr<VelViewDisplayList> view_display_list;
  bool rebuilding = false;
  MainWindowKeyFlags key_flags;
  GMainLoop* loop = nullptr;

  // Editing over the canvas and the panel; the hosts before the editing
  // that points at them, so that editing (with its tools) goes first.
  std::unique_ptr<ViewCanvasToolHost> tool_host;
  std::unique_ptr<EditingPanel> panel_host;
  std::unique_ptr<MarkEditing> editing;
};

// Creates the drawing panel in its row, the hosts and the editing with its
// tools, and connects the panel, the canvas's buttons, adding, and the
// close-up row.
void build_drawing_panel(EditorContext& context, MainWindow& mw);

// Connects the report menu, the report contents menu and Teleport.
void connect_report_buttons(EditorContext& context, MainWindow& mw);
