// The Editor's main window: the object file menu, the report type and report
// pickers, a notebook with the text sheet page and one page per view of the
// shown report, and the rows and view buttons around the view. The decisions
// of what is shown and sensitive are plain functions, tested headless.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/object_file.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "editor/editor_model.h"
#include "editor/view_canvas.h"

// The program name and version, after the object ID while a file is open.
void update_main_window_title(const EditorContext& context, GtkWidget* window);

// Runs the main window inside `window` until the object file is closed.
void run_main_window_gui(EditorContext& context, GtkWidget* window);

// Asks whether to save a modified file first (never for a read-only one) and
// closes the main window unless the user cancels or the save fails. True
// when the file closes.
bool try_to_close_object_file(EditorContext& context);

// Brings sensitivity, visibility and the info text up to date.
void layout_gui(EditorContext& context);
// The view column goes to the side of the hand that holds the mouse.
void make_left_or_right_handed(const EditorContext& context);
// Rebuilds the notebook's pages for the report and shows it.
void update_notebook_pages_and_layout_gui(EditorContext& context, VelReportType* report_type,
                                          VelReport* report);

// "Manage views" on the shown report, then the pages rebuilt.
void manage_views(EditorContext& context);

// Notifications from the configuration windows. The object ID is Latin-1.
void change_object_id(EditorContext& context, const std::string& id);
void mark_id_style_has_changed(EditorContext& context);
void view_font_size_method_has_changed(EditorContext& context);
// Rebuilds the pages when the shown report is gone.
void report_types_have_changed(EditorContext& context);

// Opens the overview dropdown over a veil, unless no view is shown or the
// canvas shows the view's summary.
void teleport(EditorContext& context);

// The window's view canvas.
ViewCanvas* main_window_get_view_canvas(const EditorContext& context);

// What the info row says about the shown report; not shown when the report
// can be changed (or the file is read-only).
struct MainWindowInfo {
  bool shown = false;
  std::string text;  // UTF-8, plain
  bool learn_more = false;

  bool operator==(const MainWindowInfo&) const = default;
};
MainWindowInfo main_window_get_info(bool read_only, const VelReportType* report_type,
                                    const VelReport* report);

// What the window shows and what it is editing, as layout_gui reads them.
struct MainWindowLayoutInput {
  bool read_only = false;
  MainWindowEditState edit_state = MainWindowEditState::none;
  const VelReportType* report_type = nullptr;
  const VelReport* report = nullptr;
  bool view_shown = false;
  // editing_is_available for what the canvas shows
  bool editing_available = false;
  // The canvas's answers.
  bool can_zoom_in = false;
  bool can_zoom_out = false;
  bool can_zoom_to_fit = false;
  bool summary_mode = false;
  bool can_scroll = false;
  bool can_toggle_summary_mode = false;
};

// What is visible and sensitive in the main window; the window only applies
// it. The add buttons, the drawing panel row and the close-up row are shown
// only beside a view that may change, the pickers and menus are blocked
// while something is edited.
struct MainWindowLayout {
  bool object_file_menu_sensitive = false;
  // The report type and report pickers, the report menu and the report
  // contents menu.
  bool report_choice_sensitive = false;
  // The spacer and the view column.
  bool view_column_shown = false;
  MainWindowInfo info;
  bool view_contents_row_shown = false;
  bool add_buttons_sensitive = false;
  bool drawing_panel_row_shown = false;
  bool closeup_row_shown = false;
  bool zoom_in_sensitive = false;
  bool zoom_out_sensitive = false;
  bool zoom_to_fit_sensitive = false;
  bool teleport_sensitive = false;
  bool toggle_summary_sensitive = false;

  bool operator==(const MainWindowLayout&) const = default;
};
MainWindowLayout main_window_layout(const MainWindowLayoutInput& input);
// The input of the running main window.
MainWindowLayoutInput main_window_layout_input(const EditorContext& context);
// What the running main window is editing.
MainWindowEditState main_window_get_edit_state(const EditorContext& context);

// The four zoom keys: "+" in, "-" out, "1" 1:1, "0" fit. A key acts once until
// it is released; a press of one of them is consumed even when it does not
// act. `zoom` gets the view_canvas_zoom level to run, or -1.
struct MainWindowKeyFlags {
  bool held[4] = {false, false, false, false};
};
bool main_window_handle_key(MainWindowKeyFlags& flags, guint keyval, bool press, int* zoom);

// For tests: the notebook, the page grid and the held zoom keys.
GtkWidget* main_window_get_notebook_for_testing(const EditorContext& context);
GtkWidget* main_window_get_page_grid_for_testing(const EditorContext& context);
const MainWindowKeyFlags& main_window_get_key_flags_for_testing(const EditorContext& context);

// Undo and Redo follow the mark history and the tool's own steps.
void main_window_update_history_buttons(EditorContext& context);
