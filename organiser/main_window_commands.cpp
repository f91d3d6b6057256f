// What the main window's buttons do; the handlers only call these.
#include <cstdint>

#include "core/platform.h"
#include "core/settings.h"
#include "organiser/about_window.h"
#include "organiser/main_window.h"
#include "organiser/organiser_lists.h"
#include "printing/default_printout_settings_dialog.h"
#include "toolkit/message.h"
#include "toolkit/settings_gui.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

// Every handler in this file reads its data as a pointer to the OrganiserContext, which must
// outlive the handler.
OrganiserContext& context_of(gpointer data) {
  return *static_cast<OrganiserContext*>(data);
}

// A program launcher with the splash text shown when it starts and the error text shown when it
// does not.
struct ManagerStart {
  bool (*start)();
  const char* splash_text;
  const char* error_text;
};

// Only a successful start shows the splash. A failed start shows the error over the window stack
// and no splash.
void start_manager(OrganiserContext& context, const ManagerStart& manager) {
  if (manager.start()) {
    show_exe_splash(context, manager.splash_text);
  } else {
    vel_message_show_error(context.window_stack, manager.error_text);
  }
}

}  // namespace

void refresh_list_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = context_of(data);
  // The list is busy for the whole refresh: the scope ends when the function returns.
  VelWindowStackBusyScope busy(context.window_stack, true);
  refresh_current_list(context);
}

void fonts_manager_callback(GtkButton*, gpointer data) {
  start_manager(context_of(data), {vel_exe_launch_fonts_manager, "Loading the fonts manager",
                                   "An error occured when trying to start the fonts manager."});
}

void layouts_manager_callback(GtkButton*, gpointer data) {
  start_manager(context_of(data), {vel_exe_launch_layouts_manager, "Loading the layouts manager",
                                   "An error occured when trying to start the layouts manager."});
}

void remark_codesets_manager_callback(GtkButton*, gpointer data) {
  start_manager(context_of(data),
                {vel_exe_launch_remark_codesets_manager, "Loading the remark codesets manager",
                 "An error occured when trying to start the remark codesets manager."});
}

void templates_manager_callback(GtkButton*, gpointer data) {
  start_manager(context_of(data),
                {vel_exe_launch_templates_manager, "Loading the templates manager",
                 "An error occured when trying to start the templates manager."});
}

void settings_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = context_of(data);
  // Runs the Settings window with the Organiser's sections. The lambda lets it open the default
  // printout settings dialog. Its result is the set of settings groups that changed, which
  // apply_changed_settings acts on.
  const uint32_t changed = vel_settings_gui_run(
      context.window_stack, *context.workspace, VEL_SETTINGS_GUI_ORGANISER_SECTIONS,
      [](VelWindowStack* stack, VelWorkspace* workspace) {
        vel_settings_gui_default_printout_settings_run(stack, workspace);
      });
  apply_changed_settings(context, changed);
}

// For a new archive folder: close the old archive, empty its list inside a bulk change, then
// reopen. Only when the Archive page is current and the archive did open does switch_to_page
// refresh it; a failed open leaves the page hidden.
void apply_changed_settings(OrganiserContext& context, uint32_t changed_groups) {
  if ((changed_groups & VEL_SETTINGS_GROUP_ARCHIVE) != 0) {
    close_archive(context);
    begin_archive_bulk_change(context);
    gtk_list_store_clear(context.archive_list_store);
    end_archive_bulk_change(context);
    open_archive(context);
    if (context.current_page == 1 && context.archive) switch_to_page(context, 1);
  }
  if ((changed_groups & VEL_SETTINGS_GROUP_LEFT_HANDED) != 0)
    place_button_columns(context, context.workspace->settings->left_handed != 0);
  // Only the workspace list is redrawn. Signalling every row as changed makes the view render each
  // report again in the new language. Returning FALSE lets the foreach visit all rows.
  if ((changed_groups & VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES) != 0 && context.current_page == 0) {
    GtkTreeModel* model = GTK_TREE_MODEL(context.workspace_list_store);
    gtk_tree_model_foreach(
        model,
        [](GtkTreeModel* m, GtkTreePath* path, GtkTreeIter* iter, gpointer) -> gboolean {
          gtk_tree_model_row_changed(m, path, iter);
          return FALSE;
        },
        nullptr);
  }
}

void about_callback(GtkButton*, gpointer data) {
  vel_about_gui_run(context_of(data).window_stack);
}
