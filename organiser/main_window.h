// The Organiser's main window: the workspace and archive pages with their
// lists and buttons, the bar that starts the other programs, the splash, and
// the refreshes that keep both lists current. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "organiser/organiser_context.h"

// Builds the window over the context's stack and workspace, runs it
// maximised until it is closed and tears everything of it down again.
void run_main_window(OrganiserContext& context);

// The two halves of run_main_window, around the run: false (after the error
// was shown) when there is no window to run.
bool build_main_window(OrganiserContext& context);
void tear_down_main_window(OrganiserContext& context);

// Which buttons of the two columns take clicks: every action works on the
// selected rows of its page; check-in needs an open archive besides.
struct OrganiserButtonSensitivity {
  bool workspace_actions = false;  // Open, Delete, Show details, Print, Copy to elsewhere
  bool check_in = false;
  bool archive_actions = false;  // Check out, Peek, Unlock, Lock, Show details, Print
};
OrganiserButtonSensitivity organiser_button_sensitivity(int workspace_selected_rows,
                                                        int archive_selected_rows,
                                                        bool archive_open);

// The archive list view's columns, status and ID, on rows declared all one
// line of text high: the status column as wide as its heading or its icon,
// the ID column taking the rest.
void set_up_archive_columns(GtkTreeView* view);

// The workspace list view's columns, ID and latest report, on rows declared
// all one line of text high: the ID column as wide as the widest ID
// (fit_workspace_id_column), the report column taking the rest.
void set_up_workspace_columns(GtkTreeView* view, OrganiserContext& context);

// Sensitivity of the two button columns by the selection.
void update_workspace_buttons(OrganiserContext& context);
void update_archive_buttons(OrganiserContext& context);

// Opens the archive folder of the settings and shows the Archive page, or
// hides it when the folder cannot be opened.
void open_archive(OrganiserContext& context);

// The refresh timer's run: refreshes the current list when it is due and
// arms its successor (see refresh_rules.h).
gboolean refresh_timeout_func(gpointer data);
// Removes an armed refresh timer and arms one after the delay in
// milliseconds (under a second) or whole seconds.
void arm_refresh_timer_ms(OrganiserContext& context, guint milliseconds);
void arm_refresh_timer_seconds(OrganiserContext& context, guint seconds);

// The page-switch step: the page becomes current, its list is refreshed in a
// busy state, and a stopped refresh timer starts again.
void switch_to_page(OrganiserContext& context, int page);
void switch_page_callback(GtkNotebook* notebook, GtkWidget* page, guint page_num, gpointer data);
// The window stack's report of the program's return.
void window_stack_focus_callback(int seconds_away, gpointer data);

// Shows the splash label with the text for 15 seconds, or until the window
// loses the focus or the program regains it.
void show_exe_splash(OrganiserContext& context, const char* text);
void hide_exe_splash(OrganiserContext& context);

// What the buttons do (main_window_commands.cpp).
void refresh_list_callback(GtkButton* button, gpointer data);
void settings_callback(GtkButton* button, gpointer data);
void about_callback(GtkButton* button, gpointer data);
void fonts_manager_callback(GtkButton* button, gpointer data);
void layouts_manager_callback(GtkButton* button, gpointer data);
void remark_codesets_manager_callback(GtkButton* button, gpointer data);
void templates_manager_callback(GtkButton* button, gpointer data);
// Reacts to the settings groups the Settings window changed.
void apply_changed_settings(OrganiserContext& context, uint32_t changed_groups);
// Puts both button columns before their lists (left-handed) or after them.
void place_button_columns(OrganiserContext& context, bool left_handed);
