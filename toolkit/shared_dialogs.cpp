/*
 * Carries out the shared dialogs: adding an object file to the workspace, checking one out of the
 * archive, asking for a new object file's ID, telling of codeset translation gains and checking
 * disk space before printing. Failures follow one pattern: the failing core call leaves its reason
 * in the error text, and a sentence is put in front of it before it is shown. Long copies run
 * inside a VelWindowStackBusyScope, and their progress callbacks are chained so that a test's
 * progress runs before the busy window's. The new object file dialog keeps its state in a struct
 * that lives on the caller's stack for as long as the window runs.
 */
#include "toolkit/shared_dialogs.h"

#include <cstdarg>
#include <utility>

#include "core/encoding.h"
#include "core/error.h"
#include "core/interface_text.h"
#include "core/object_file_copy.h"
#include "core/object_id_file_name.h"
#include "core/object_file_reader.h"
#include "core/platform.h"
#include "core/template_fill.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/message.h"
#include "toolkit/spacifying_entry.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

// Empty unless a test sets it; only the copy in vel_workspace_gui_add_file uses it, and a false
// from it stops that copy.
VelProgress g_copy_progress_for_testing;

// G_GNUC_PRINTF lets the compiler check the arguments against the format.
std::string format_utf8(const char* format, ...) G_GNUC_PRINTF(1, 2);
std::string format_utf8(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vel_utf8_vprintf(format, args);
  va_end(args);
  return text;
}

// Shows the error text with the sentence in front of the reason.
void show_error_with_reason(VelWindowStack* stack, const std::string& sentence) {
  // This relies on the failing call having left its reason in the error text, which is why callers
  // clear that text before the step that may fail.
  vel_error_append(sentence);
  vel_message_show_error(stack, vel_error_get());
}

// The progress of a long copy under the busy state (which keeps input away
// from the windows below), with the test's own progress in front.
VelProgress busy_copy_progress(VelWindowStack* stack, const char* what, VelProgress extra) {
  VelProgress busy = vel_window_stack_busy_progress(stack, what);
  // Without a test progress, the busy window's progress is used alone.
  if (!extra) return busy;
  return [busy, extra](uint64_t done, uint64_t total) {
    // The test's progress runs first; because of the short-circuit, the busy progress is not
    // called on a step the test has already stopped.
    return extra(done, total) && busy(done, total);
  };
}

// ---- new object file dialog ----

struct NewObjectFileDialog {
  // OK and Cancel handlers reach this struct through its address; result stays null unless OK
  // created a file, so Cancel or closing the window yields null.
  GtkWidget* window = nullptr;
  GtkWidget* entry = nullptr;
  const VelSettings* settings = nullptr;
  VelWindowStack* stack = nullptr;
  std::unique_ptr<VelObjectFile> result;
};

void on_new_object_file_ok(GtkButton*, gpointer data) {
  auto* d = static_cast<NewObjectFileDialog*>(data);
  // An entry that cannot give its text counts as an unknown error; like every failure below, it
  // keeps the dialog open for another try.
  std::optional<std::string> id = vel_spacifying_entry_get_text(VEL_SPACIFYING_ENTRY(d->entry));
  if (!id) {
    vel_message_show_unknown_error(d->stack);
    return;
  }
  if (id->empty()) {
    vel_message_show_error(d->stack, "You forgot to enter an ID.");
    return;
  }
  // The length check leaves its own reason in the error text.
  if (!vel_object_id_check_file_name_length(*id)) {
    vel_message_show_error(d->stack, vel_error_get());
    return;
  }
  d->result = vel_util_create_object_file(*id, d->settings);
  if (!d->result) {
    vel_message_show_error(d->stack, vel_error_get());
    return;
  }
  // Destroying the window only after a file was created is what ends the dialog's run with a
  // result.
  gtk_widget_destroy(d->window);
}

// Cancel gets the window itself as its user data.
void on_destroy_window(GtkButton*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace

VelProgress vel_workspace_gui_set_copy_progress_for_testing(VelProgress progress) {
  // The previous function is returned so that a VelSeamScope can put it back.
  return std::exchange(g_copy_progress_for_testing, std::move(progress));
}

std::optional<std::string> vel_workspace_gui_add_file(VelWindowStack* stack,
                                                      const VelWorkspace& workspace,
                                                      const std::string& path) {
  std::unique_ptr<VelObjectFileSummary> summary = vel_object_file_io_read_summary(path);
  if (!summary) {
    vel_error_append_utf8_printf("Couldn't read the file:\n\n%s", path.c_str());
    vel_message_show_error(stack, vel_error_get());
    return std::nullopt;
  }
  const std::string id_utf8 = vel_convert_latin1_to_utf8(summary->object_id);
  // Status 1 is refused before any target path is made or anything is copied.
  if (vel_workspace_get_object_file_status(workspace, summary->object_id) == 1) {
    vel_message_show_error_utf8_printf(
        stack, "You already have an object file for %s in your workspace.", id_utf8.c_str());
    return std::nullopt;
  }
  // Cleared so that the error text shown after the copy holds only this attempt's reason; a failed
  // target path ends in the same message, because copied stays false.
  vel_error_clear();
  std::optional<std::string> target =
      vel_workspace_create_object_file_path(workspace, summary->object_id);
  bool copied = false;
  if (target) {
    // The busy state covers only the copy and has ended before any error message is shown.
    VelWindowStackBusyScope busy(stack, false);
    copied = vel_object_file_copy_without_replacing(
        path, *target, &summary->object_id,
        busy_copy_progress(stack, "Copying the object file", g_copy_progress_for_testing));
  }
  if (!copied) {
    show_error_with_reason(
        stack, format_utf8("An error occured when copying the file for %s to your workspace.",
                           id_utf8.c_str()));
    return std::nullopt;
  }
  return target;
}

VelProgress vel_archive_gui_waiting_progress(VelWindowStack* stack, const std::string& id_utf8,
                                             bool* aborted) {
  VelProgress waiting = vel_window_stack_busy_waiting_progress(
      stack, "Waiting for another user's check-in of " + id_utf8 + "\u2026");
  // Without an aborted flag the plain waiting progress is returned unchanged.
  if (aborted == nullptr) return waiting;
  *aborted = false;
  return [waiting = std::move(waiting), aborted](uint64_t done, uint64_t total) {
    // True keeps waiting; the first false is taken as the user's Abort, so the flag is set and
    // false is passed on to stop the operation.
    if (waiting(done, total)) return true;
    *aborted = true;
    return false;
  };
}

bool vel_archive_gui_check_out_object_file(VelWindowStack* stack, const VelWorkspace& workspace,
                                           VelArchive& archive, const std::string& object_id) {
  const std::string id_utf8 = vel_convert_latin1_to_utf8(object_id);
  const int status = vel_archive_get_object_file_status(archive, object_id);
  if ((status & VEL_ARCHIVE_STATUS_PRESENT) == 0) {
    vel_message_show_warning_utf8_printf(
        stack,
        "The object file for %s could not be checked out, because it is no longer present in "
        "the archive.",
        id_utf8.c_str());
    return false;
  }
  if (vel_workspace_get_object_file_status(workspace, object_id) == 1) {
    vel_message_show_error_utf8_printf(
        stack, "You already have an object file for %s in your workspace.", id_utf8.c_str());
    return false;
  }
  const std::string failed =
      format_utf8("An error occurred when checking out the object file for %s.", id_utf8.c_str());
  // The lock the user is asked about is the only one a forced check-out may
  // replace.
  std::optional<VelFileIdentity> asked;
  // The lock is read only when the status says locked; if reading it fails, the check-out stops
  // with the reason shown.
  if ((status & VEL_ARCHIVE_STATUS_LOCKED) != 0 &&
      !vel_archive_get_lock(archive, object_id, asked)) {
    show_error_with_reason(stack, failed);
    return false;
  }
  // A lock read successfully but left empty leads to a normal check-out without asking.
  if (asked) {
    if (!vel_message_ask_yes_no_question_utf8_printf(
            stack, false, true,
            "The object file for %s is locked.\n\nIt has already been checked out by "
            "someone.\n\nYou can force this check out, but that is generally not recommended. Do "
            "you want to check out the file in spite of it being locked in the archive?",
            id_utf8.c_str())) {
      // Declining ends the check-out silently, with nothing changed.
      return false;
    }
  }
  vel_error_clear();
  bool checked_out;
  // The waiting progress keeps a pointer to this flag; it lives until the function returns, which
  // outlasts the progress made in the block below.
  bool aborted = false;
  {
    VelWindowStackBusyScope busy(stack, false);
    VelProgress progress = busy_copy_progress(stack, "Checking out the object file", {});
    // A peer's commit of the object is waited for with the window answering;
    // the user's Abort there ends the check-out with nothing changed.
    VelProgress waiting = vel_archive_gui_waiting_progress(stack, id_utf8, &aborted);
    // The forced check-out receives the identity of the lock the user saw, so a lock taken
    // meanwhile by someone else is not the one replaced.
    checked_out =
        asked ? vel_archive_force_check_out_object_file(archive, workspace.documents_folder_path,
                                                        object_id, *asked, progress, waiting)
              : vel_archive_check_out_object_file(archive, workspace.documents_folder_path,
                                                  object_id, progress, waiting);
  }
  if (!checked_out) {
    // After Abort no message is shown, since the user chose to end the wait.
    if (!aborted) show_error_with_reason(stack, failed);
    return false;
  }
  return true;
}

std::unique_ptr<VelObjectFile> vel_object_file_gui_create_object_file(VelWindowStack* stack,
                                                                      const VelSettings* settings) {
  NewObjectFileDialog d;
  d.settings = settings;
  d.stack = stack;
  d.window = vel_gui_create_window("Create a new object file");
  gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_resizable(GTK_WINDOW(d.window), FALSE);
  GtkWidget* box = vel_gui_add_vbox(d.window, true);
  vel_gui_pack_label(box,
                     "Please enter the object ID. This is the unique identifier for this\n"
                     "object, and should ideally be written exactly like the ID used in\n"
                     "any existing database.",
                     0, 0);
  vel_gui_pack_label(box,
                     "If the object does not have an ID from before, then you can\n"
                     "make something up. It can be changed later if needed.",
                     0, 0);
  vel_gui_pack_separator(box, GTK_ORIENTATION_HORIZONTAL);
  vel_gui_pack_label_for_input_field(box, "Object ID", true, 0, 0.5);
  d.entry = vel_spacifying_entry_new(true);
  // Pressing Enter in the entry activates the window's default button.
  gtk_entry_set_activates_default(GTK_ENTRY(d.entry), TRUE);
  gtk_widget_show(d.entry);
  gtk_box_pack_start(GTK_BOX(box), d.entry, FALSE, FALSE, 0);
  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(box);
  g_signal_connect(buttons.ok, "clicked", G_CALLBACK(on_new_object_file_ok), &d);
  g_signal_connect(buttons.cancel, "clicked", G_CALLBACK(on_destroy_window), d.window);
  vel_window_stack_run_window(stack, d.window, false, d.entry, nullptr, nullptr);
  // Null unless the OK handler stored a file before destroying the window.
  return std::move(d.result);
}

std::vector<std::string> vel_util_format_codeset_translation_messages(
    const VelSettings* settings, const std::vector<VelCodesetTranslationGain>& gains) {
  std::vector<std::string> messages;
  for (const VelCodesetTranslationGain& gain : gains) {
    // Gains without a codeset, or without any codes, produce no message.
    if (gain.codeset == nullptr || gain.codes.empty()) continue;
    std::string codes;
    for (const std::string& code : gain.codes) {
      // The codes are joined with ", "; for example, codes A and B give "A, B".
      if (!codes.empty()) codes += ", ";
      codes += vel_convert_latin1_to_utf8(code);
    }
    // The chosen name is ISO-8859-1 and is converted before being formatted in.
    const char* name = vel_util_get_langstr_string(settings, gain.codeset->name);
    messages.push_back(format_utf8(
        "The following remark codes have had translations into new languages added from the "
        "remark codeset \"%s\":\n\n%s",
        vel_convert_latin1_to_utf8(name).c_str(), codes.c_str()));
  }
  return messages;
}

bool vel_util_update_active_remark_list_with_codeset_translations(VelWindowStack* stack,
                                                                  const VelSettings* settings,
                                                                  VelObjectFile& file) {
  // With no stack, nothing is shown, so no gains are collected and the merge runs quietly.
  if (stack == nullptr) {
    return vel_util_update_active_remark_list_with_codeset_translations(file, nullptr);
  }
  std::vector<VelCodesetTranslationGain> gains;
  const bool merged = vel_util_update_active_remark_list_with_codeset_translations(file, &gains);
  // One message per codeset that gained languages, each shown in turn after the merge, whether or
  // not it succeeded.
  for (const std::string& message : vel_util_format_codeset_translation_messages(settings, gains)) {
    vel_message_show(stack, message.c_str());
  }
  return merged;
}

bool vel_util_assert_enough_disk_space_for_printing(VelWindowStack* stack) {
  if (vel_platform_has_enough_disk_space_for_printing("")) return true;
  // The reason comes from the error text left by the disk-space check.
  vel_message_show_error(stack, vel_error_get());
  return false;
}
