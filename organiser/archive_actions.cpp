/*
 * Carries out the Archive page's buttons. Each callback copies the selected IDs (ISO-8859-1) from
 * the archive list, holds a busy scope on the window stack, passes the IDs to a public function
 * that loops over them, and then refreshes the current list. The loops call the per-file helpers
 * in the anonymous namespace. Those helpers convert the ID to UTF-8 only for their messages and
 * report their own failures, so one bad file does not stop the rest. Lock waits and check-out can
 * show GUI while a loop is running.
 */
#include "organiser/archive_actions.h"

#include <memory>

#include "core/encoding.h"
#include "core/error.h"
#include "core/object_file_reader.h"
#include "core/platform.h"
#include "core/progress.h"
#include "organiser/main_window.h"
#include "organiser/object_file_details_window.h"
#include "organiser/organiser_context.h"
#include "organiser/organiser_lists.h"
#include "organiser/workspace_actions.h"
#include "toolkit/message.h"
#include "toolkit/shared_dialogs.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

// The data each callback receives must be the OrganiserContext it was connected with; nothing
// checks this.
OrganiserContext& context_of(gpointer data) {
  return *static_cast<OrganiserContext*>(data);
}

std::vector<std::string> selected_archive_ids(OrganiserContext& context) {
  return selected_object_ids_latin1(context.archive_page.list_view);
}

// Only the present bit of the status mask counts; any other bits set alongside it are ignored.
bool is_in_archive(const VelArchive& archive, const std::string& object_id) {
  return (vel_archive_get_object_file_status(archive, object_id) & VEL_ARCHIVE_STATUS_PRESENT) != 0;
}

void show_not_in_archive(VelWindowStack* stack, const std::string& id_utf8) {
  vel_message_show_error_utf8_printf(
      stack, "The object file for %s is not in the archive. Perhaps someone has removed it?",
      id_utf8.c_str());
}

// True when an Editor was started.
bool peek_func(VelWindowStack* stack, VelArchive& archive, const std::string& object_id) {
  // The archive calls take the ISO-8859-1 ID; the converted copy is used only in messages.
  const std::string id = vel_convert_latin1_to_utf8(object_id);
  // This is checked first so that a removed file gets its own message rather than the generic open
  // error below.
  if (!is_in_archive(archive, object_id)) {
    show_not_in_archive(stack, id);
    return false;
  }
  if (!vel_exe_peek_at_object_file(vel_archive_create_object_file_path(archive, object_id))) {
    vel_message_show_error_utf8_printf(
        stack, "An error occured when trying to open the file for %s from the archive.",
        id.c_str());
    return false;
  }
  return true;
}

void unlock_func(VelWindowStack* stack, VelArchive& archive, const std::string& object_id) {
  if (!vel_archive_unlock_object_file(archive, object_id)) {
    vel_message_show_error_utf8_printf(stack,
                                       "An error occured when unlocking the object file for %s.",
                                       vel_convert_latin1_to_utf8(object_id).c_str());
  }
}

void lock_func(VelWindowStack* stack, VelArchive& archive, const std::string& object_id) {
  const std::string id = vel_convert_latin1_to_utf8(object_id);
  // Cleared so that the message appended on failure carries only what this lock attempt left in
  // the error state.
  vel_error_clear();
  // A peer's commit of the object is waited for with the window answering;
  // the user's Abort there leaves the lock as it was, as asked.
  bool aborted = false;
  // The waiting progress sets aborted; when it is set, the false result was the user's choice and
  // is not reported.
  if (!vel_archive_lock_object_file(archive, object_id,
                                    vel_archive_gui_waiting_progress(stack, id, &aborted)) &&
      !aborted) {
    vel_error_append_utf8_printf("An error occured when locking the object file for %s.",
                                 id.c_str());
    vel_message_show_error(stack, vel_error_get());
  }
}

void show_details_archive_func(VelWindowStack* stack, const VelSettings* settings,
                               VelArchive& archive, const std::string& object_id) {
  const std::string id = vel_convert_latin1_to_utf8(object_id);
  if (!is_in_archive(archive, object_id)) {
    show_not_in_archive(stack, id);
    return;
  }
  std::unique_ptr<VelObjectFileSummary> summary =
      vel_object_file_io_read_summary(vel_archive_create_object_file_path(archive, object_id));
  // A null summary means the file is present but could not be read; the reader's error text is
  // kept and this line is appended to it.
  if (summary == nullptr) {
    vel_error_append_utf8_printf("Couldn't read the object file for %s.", id.c_str());
    vel_message_show_error(stack, vel_error_get());
    return;
  }
  run_object_file_details_window(stack, settings, object_id, *summary);
}

}  // namespace

void check_out_object_files(VelWindowStack* window_stack, const VelWorkspace& workspace,
                            VelArchive& archive, const std::vector<std::string>& object_ids) {
  for (const std::string& object_id : object_ids)
    vel_archive_gui_check_out_object_file(window_stack, workspace, archive, object_id);
}

int peek_at_object_files(VelWindowStack* window_stack, VelArchive& archive,
                         const std::vector<std::string>& object_ids) {
  // If the user declines the confirmation, nothing starts and 0 is returned, so the caller shows
  // no splash.
  if (!confirm_several_object_files(window_stack, "peek at", object_ids.size())) return 0;
  int started = 0;
  for (size_t i = 0; i < object_ids.size(); ++i) {
    // Each start takes a moment; the windows keep drawing between them.
    if (i > 0) vel_progress_let_events_through();
    if (peek_func(window_stack, archive, object_ids[i])) ++started;
  }
  return started;
}

void unlock_object_files(VelWindowStack* window_stack, VelArchive& archive,
                         const std::vector<std::string>& object_ids) {
  for (const std::string& object_id : object_ids) unlock_func(window_stack, archive, object_id);
}

void lock_object_files(VelWindowStack* window_stack, VelArchive& archive,
                       const std::vector<std::string>& object_ids) {
  for (const std::string& object_id : object_ids) {
    // An Abort of a wait for a peer stops the rows after it too.
    if (vel_window_stack_is_abort_requested(window_stack)) break;
    lock_func(window_stack, archive, object_id);
  }
}

void show_details_archive(VelWindowStack* window_stack, const VelSettings* settings,
                          VelArchive& archive, const std::vector<std::string>& object_ids) {
  // An empty selection is ignored without a message; more than one ID is refused because the
  // details window shows a single file.
  if (object_ids.empty()) return;
  if (object_ids.size() > 1) {
    vel_message_show_error(window_stack,
                           "Please select only one object file when viewing details.");
    return;
  }
  show_details_archive_func(window_stack, settings, archive, object_ids.front());
}

void check_out_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = context_of(data);
  const std::vector<std::string> ids = selected_archive_ids(context);
  VelWindowStackBusyScope busy(context.window_stack, true);
  check_out_object_files(context.window_stack, *context.workspace, *context.archive, ids);
  refresh_current_list(context);
}

void peek_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = context_of(data);
  const std::vector<std::string> ids = selected_archive_ids(context);
  VelWindowStackBusyScope busy(context.window_stack, true);
  // The splash appears only when at least one Editor started; the count is 0 when the user
  // declined or every file failed.
  if (peek_at_object_files(context.window_stack, *context.archive, ids) > 0)
    show_exe_splash(context, "Loading the editor");
  refresh_current_list(context);
}

void unlock_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = context_of(data);
  const std::vector<std::string> ids = selected_archive_ids(context);
  VelWindowStackBusyScope busy(context.window_stack, false);
  unlock_object_files(context.window_stack, *context.archive, ids);
  refresh_current_list(context);
}

void lock_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = context_of(data);
  const std::vector<std::string> ids = selected_archive_ids(context);
  VelWindowStackBusyScope busy(context.window_stack, false);
  lock_object_files(context.window_stack, *context.archive, ids);
  refresh_current_list(context);
}

// Unlike the other callbacks, this one takes no busy scope and does not refresh the list.
void show_details_archive_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = context_of(data);
  show_details_archive(context.window_stack, context.workspace->settings.get(), *context.archive,
                       selected_archive_ids(context));
}
