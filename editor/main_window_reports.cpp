// The main window's report menu, report contents menu and Teleport.
#include <gtk/gtk.h>

#include "editor/main_window.h"
#include "editor/main_window_menus.h"
#include "editor/main_window_private.h"
#include "editor/report_gui.h"
#include "editor/teleporter.h"
#include "editor/view_canvas.h"

namespace {

// Runs the report menu for the report type and report the canvas shows. With no report type, it
// returns before the menu opens. Each choice redraws only when its dialog returns non-zero, so a
// cancelled dialog leaves the layout untouched.
void report_menu_button_clicked_callback(GtkButton*, gpointer data) {
  auto* context = static_cast<EditorContext*>(data);
  MainWindow& mw = *context->main_window;
  VelReportType* type = view_canvas_get_report_type(mw.view_canvas);
  VelReport* report = view_canvas_get_report(mw.view_canvas);
  if (type == nullptr) return;
  switch (run_report_menu(main_window_get_report_menu_state(context->read_only, *type, report))) {
    case REPORT_MENU_NEW_REPORT:
      if (report_gui_start_new(*context, *type) != 0) {
        // The new report is taken as the last entry of the type's report list, so
        // report_gui_start_new must have appended it there.
        update_notebook_pages_and_layout_gui(*context, type, type->reports.last());
        view_canvas_notify_report_started(mw.view_canvas);
      }
      break;
    case REPORT_MENU_EDIT_DETAILS:
      if (report != nullptr &&
          report_gui_edit_details(*context, *report, report_get_previous_date(*report)) != 0) {
        layout_gui(*context);
      }
      break;
    case REPORT_MENU_LOCK:
      if (report_gui_lock(*context, *type) != 0) {
        layout_gui(*context);
        view_canvas_notify_report_locked(mw.view_canvas);
      }
      break;
    case REPORT_MENU_PRINT:
      print_shown_report(*context);
      break;
    default:
      break;
  }
}

void report_contents_menu_button_pressed_callback(GtkButton*, gpointer data) {
  auto* context = static_cast<EditorContext*>(data);
  MainWindow& mw = *context->main_window;
  const ReportContentsMenuState state = main_window_get_report_contents_menu_state(
      context->read_only, main_window_get_edit_state(*context) != MainWindowEditState::none,
      mw.show_erased_views, mw.view_display_list.get());
  // A negative result names a notebook page, which report_contents_menu_page turns into the page
  // index to show.
  const int result = run_report_contents_menu(*context, state);
  if (result == REPORT_CONTENTS_MENU_MANAGE_VIEWS) {
    manage_views(*context);
  } else if (result < 0) {
    gtk_notebook_set_current_page(GTK_NOTEBOOK(mw.notebook), report_contents_menu_page(result));
  } else if (result == REPORT_CONTENTS_MENU_SHOW_ERASED_VIEWS) {
    // Showing or hiding erased views changes which pages exist, so the pages are rebuilt for the
    // same report type and report.
    mw.show_erased_views = !mw.show_erased_views;
    update_notebook_pages_and_layout_gui(*context, view_canvas_get_report_type(mw.view_canvas),
                                         view_canvas_get_report(mw.view_canvas));
  }
}

void teleport_button_clicked_callback(GtkButton*, gpointer data) {
  teleport(*static_cast<EditorContext*>(data));
}

}  // namespace

// Teleport does nothing without a main window, without a view on the canvas, or while view summary
// mode is active. The veil box is shown only for as long as the teleporter dropdown runs, and it
// is hidden again once the dropdown returns.
void teleport(EditorContext& context) {
  if (context.main_window == nullptr) return;
  MainWindow& mw = *context.main_window;
  if (!view_canvas_has_view(mw.view_canvas) ||
      view_canvas_is_view_summary_mode_active(mw.view_canvas)) {
    return;
  }
  gtk_widget_show(mw.veil_box);
  teleporter_dropdown_run(context, mw.window, mw.view_canvas);
  gtk_widget_hide(mw.veil_box);
}

// Each handler gets the context's address as its data, so the context must outlive these
// connections.
void connect_report_buttons(EditorContext& context, MainWindow& mw) {
  g_signal_connect(mw.report_menu_button, "clicked",
                   G_CALLBACK(report_menu_button_clicked_callback), &context);
  g_signal_connect(mw.report_contents_menu_button, "pressed",
                   G_CALLBACK(report_contents_menu_button_pressed_callback), &context);
  g_signal_connect(mw.teleport_button, "clicked", G_CALLBACK(teleport_button_clicked_callback),
                   &context);
}
