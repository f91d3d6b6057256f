// The record of one Organiser run: the session's window stack and workspace,
// and the main window's state while the window runs (the lists, the open
// archive, the widgets, the page, the refresh and splash timers). Owned by
// `run`; every handler of the window receives it.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "core/archive.h"
#include "core/workspace.h"
#include "toolkit/window_stack.h"

struct OrganiserContext {
  // The run's, borrowed: null where the test tool works without a window.
  VelWindowStack* window_stack = nullptr;
  VelWorkspace* workspace = nullptr;

  // None when the archive folder could not be opened.
  std::unique_ptr<VelArchive> archive;
  // Each row's key (its ID, held by the row's handle) and its
  // VelWorkspaceObjectFile (not owned); the columns are in organiser_lists.h.
  GtkListStore* workspace_list_store = nullptr;
  // Each row's key (its ID and the ID case-folded for the search filter,
  // held by the row's handle) and the status icon name, or none.
  GtkListStore* archive_list_store = nullptr;
  GtkTreeModel* archive_filter_model = nullptr;

  GtkWidget* main_window = nullptr;
  GtkWidget* overlay = nullptr;
  GtkWidget* notebook = nullptr;

  struct WorkspacePage {
    GtkWidget* page_box = nullptr;
    GtkWidget* list_view = nullptr;
    GtkWidget* button_box = nullptr;
    GtkWidget* open_button = nullptr;
    GtkWidget* check_in_button = nullptr;
    GtkWidget* delete_button = nullptr;
    GtkWidget* show_details_button = nullptr;
    GtkWidget* print_button = nullptr;
    GtkWidget* copy_to_elsewhere_button = nullptr;
  } workspace_page;

  struct ArchivePage {
    GtkWidget* page_box = nullptr;
    GtkWidget* list_view = nullptr;
    GtkWidget* button_box = nullptr;
    GtkWidget* search_filter_entry = nullptr;
    GtkWidget* check_out_button = nullptr;
    GtkWidget* peek_button = nullptr;
    GtkWidget* unlock_button = nullptr;
    GtkWidget* lock_button = nullptr;
    GtkWidget* show_details_button = nullptr;
    GtkWidget* print_button = nullptr;
  } archive_page;

  GtkWidget* splash_box = nullptr;
  GtkWidget* splash_label = nullptr;
  guint splash_timer = 0;

  // 0 the workspace page, 1 the archive page.
  int current_page = 0;
  // The window stack's clock (monotonic microseconds) after the last list
  // refresh; none before the first, so that the first timer run refreshes.
  std::optional<gint64> last_refresh_time;
  guint refresh_timer = 0;

  // 0 when printing from the workspace page, 1 from the archive page.
  int print_source = 0;
  // The user cancelled a save dialog of Copy to elsewhere.
  bool copy_cancelled = false;

  // The search filter's text, case-folded when it changes; empty shows every row.
  std::string archive_filter_folded;
};
