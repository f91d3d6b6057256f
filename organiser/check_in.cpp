/*
 * Builds the per-file check-in records and then carries them out. make_check_in_choices reads each
 * ID's archive decision, or its status when the decision cannot be read, before the dialog shows
 * the files. check_in_object_files then walks the records under the busy window, and check_in_one
 * handles one file. It rechecks the workspace copy and refuses an unreadable file, a mismatched ID
 * or a saved decision error. It then checks the file in, reports the outcome, exports and deletes
 * the local copy unless it was kept. The shared error state is cleared or set before each message
 * so that the message shows only its own cause.
 */
#include "organiser/check_in.h"

#include <memory>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/progress.h"
#include "organiser/object_file_export.h"
#include "toolkit/message.h"
#include "toolkit/shared_dialogs.h"

namespace {

// Step by step as the user would want it: the local copy goes only once the
// archive holds it, and a file that was checked in is never reported as not.
void check_in_one(VelWindowStack* stack, const VelWorkspace& workspace, VelArchive& archive,
                  const std::string& export_folder, const CheckInChoice& choice) {
  const std::string id = vel_convert_latin1_to_utf8(choice.object_id);
  const std::optional<std::string> path =
      vel_workspace_create_object_file_path(workspace, choice.object_id);
  // Both the path and the status are rechecked here, because the file may have gone since the
  // records were made.
  if (!path || vel_workspace_get_object_file_status(workspace, choice.object_id) == 0) {
    vel_message_show_error_utf8_printf(
        stack,
        "The object file for %s is no longer in your workspace. Perhaps someone has removed it?",
        id.c_str());
    return;
  }
  std::unique_ptr<VelObjectFileSummary> summary = vel_object_file_io_read_summary(*path);
  if (summary == nullptr) {
    vel_error_append_utf8_printf("Couldn't read the object file for %s.", id.c_str());
    vel_message_show_error(stack, vel_error_get());
    return;
  }
  // A file whose stored ID differs from the ID it is filed under is refused before the archive is
  // touched.
  if (summary->object_id != choice.object_id) {
    vel_message_show_error_utf8_printf(
        stack,
        "The object ID in the file for %s is inconsistent. Aborting check in. Click the [Show "
        "details] button for more information.",
        id.c_str());
    return;
  }
  // The error saved when the records were made is restored so that the message shows that cause.
  if (choice.decision_error) {
    vel_error_set(*choice.decision_error);
    vel_error_append_utf8_printf("An error occurred when checking in the object file for %s.",
                                 id.c_str());
    vel_message_show_error(stack, vel_error_get());
    return;
  }
  vel_error_clear();
  // A peer's commit of the object is waited for with the window answering;
  // the user's Abort there ends the check-in with nothing changed.
  bool aborted = false;
  const VelProgress waiting = vel_archive_gui_waiting_progress(stack, id, &aborted);
  // With a decision, the archive works from the lock and file the user was shown; without one, it
  // reads them now.
  const VelArchiveCheckInResult result =
      choice.decision ? vel_archive_check_in_object_file_as_decided(archive, *path, !choice.keep,
                                                                    *choice.decision, {}, waiting)
                      : vel_archive_check_in_object_file(archive, *path, !choice.keep, {}, waiting);
  switch (result.outcome) {
    // The error state here holds only what the archive call left, since it was cleared just before
    // the call.
    case VelArchiveCheckInOutcome::not_checked_in:
      if (aborted) return;
      vel_error_append_utf8_printf("An error occurred when checking in the object file for %s.",
                                   id.c_str());
      vel_message_show_error(stack, vel_error_get());
      return;
    case VelArchiveCheckInOutcome::checked_in:
      break;
    case VelArchiveCheckInOutcome::checked_in_not_locked:
      // In each partial case the archive's warning replaces the error state so that the appended
      // line follows it; the file still counts as checked in.
      vel_error_set(result.warning);
      vel_error_append_utf8_printf(
          "The object file for %s was checked in, but it could not be locked in the archive.",
          id.c_str());
      vel_message_show_warning(stack, vel_error_get());
      break;
    case VelArchiveCheckInOutcome::checked_in_not_unlocked:
      vel_error_set(result.warning);
      vel_error_append_utf8_printf(
          "The object file for %s was checked in, but it could not be unlocked in the archive.",
          id.c_str());
      vel_message_show_warning(stack, vel_error_get());
      break;
    case VelArchiveCheckInOutcome::checked_in_not_synced:
      vel_error_set(result.warning);
      vel_error_append_utf8_printf(
          "The object file for %s was checked in, but the archive could not make it durable, so "
          "the local file was kept and the object file stays checked out.",
          id.c_str());
      vel_message_show_warning(stack, vel_error_get());
      break;
  }
  // The export is written from the path the result names; this runs after every outcome except
  // not_checked_in, which returned above.
  if (choice.export_file && !vel_object_file_export_write(export_folder, result.path)) {
    vel_error_append_utf8_printf(
        "The object file for %s was checked in, but an error occurred when creating the export "
        "file.",
        id.c_str());
    vel_message_show_error(stack, vel_error_get());
  }
  // A version the archive may still lose is not the only copy.
  if (choice.keep || result.outcome == VelArchiveCheckInOutcome::checked_in_not_synced) return;
  // Only the file that was copied goes: one saved over it meanwhile holds
  // work the archive does not have.
  vel_error_clear();
  // result.source is compared with the local file: if they match, the file is deleted; if it
  // differs, it is kept with a warning.
  switch (vel_fs_utils_delete_file_if_same(*path, result.source)) {
    case VelDeleteIfSameOutcome::deleted:
      break;
    case VelDeleteIfSameOutcome::changed:
      vel_message_show_warning_utf8_printf(
          stack,
          "The object file for %s was checked in, but the local file changed during the check-in, "
          "so it was kept. The archive holds the earlier version.",
          id.c_str());
      break;
    case VelDeleteIfSameOutcome::failed:
      vel_error_append_utf8_printf(
          "The object file for %s was checked in, but the local file could not be deleted.",
          id.c_str());
      vel_message_show_warning(stack, vel_error_get());
      break;
  }
}

}  // namespace

std::optional<std::vector<CheckInChoice>> make_check_in_choices(
    VelWindowStack* window_stack, const VelArchive& archive,
    const std::vector<std::string>& ids_utf8) {
  std::vector<CheckInChoice> choices;
  for (const std::string& id_utf8 : ids_utf8) {
    // One ID that does not convert ends the whole call with no records, so the dialog never opens.
    std::optional<std::string> id = vel_convert_utf8_to_latin1(id_utf8);
    if (!id) {
      vel_message_show_error(window_stack, "Invalid object ID.");
      return std::nullopt;
    }
    CheckInChoice choice;
    // The status as the decision read it: on a share every look is a round
    // trip.
    VelArchiveCheckInDecision decision;
    // If the decision is read, in_archive comes from whether it holds an archived file. Otherwise
    // the error is saved so that check_in_one can refuse with it, and the status bit sets
    // in_archive so the dialog can still place the file.
    if (vel_archive_read_check_in_decision(archive, *id, decision)) {
      choice.in_archive = decision.archived.has_value();
      choice.decision = decision;
    } else {
      choice.decision_error = vel_error_get();
      choice.in_archive =
          (vel_archive_get_object_file_status(archive, *id) & VEL_ARCHIVE_STATUS_PRESENT) != 0;
    }
    // Cleared after both branches so that the next ID starts with an empty error state.
    vel_error_clear();
    choice.object_id = std::move(*id);
    choices.push_back(std::move(choice));
  }
  return choices;
}

void check_in_object_files(VelWindowStack* window_stack, const VelWorkspace& workspace,
                           VelArchive& archive, const std::string& export_folder,
                           const std::vector<CheckInChoice>& choices) {
  const int total = static_cast<int>(choices.size());
  vel_window_stack_show_abort_button(window_stack);
  for (int i = 0; i < total; ++i) {
    // i + 1 makes the count start at 1, for example "File 1 of 3" for the first record.
    vel_window_stack_set_busy_window_message_utf8_printf(window_stack, "File %d of %d", i + 1,
                                                         total);
    // Pending events are handled first so that an Abort clicked during the previous file is seen
    // before the next file starts.
    vel_progress_let_events_through();
    if (vel_window_stack_is_abort_requested(window_stack)) break;
    check_in_one(window_stack, workspace, archive, export_folder, choices[static_cast<size_t>(i)]);
  }
  vel_window_stack_hide_abort_button(window_stack);
}
