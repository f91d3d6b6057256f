/*
 * Prints the finished printout document or converts it to PDF, OpenDocument or Word by running the
 * office suite headless, each run with a private profile folder created in the temp folder and
 * removed when the session ends. The busy window and its Abort button sit in front of every
 * command, and the wait allows more time the more views the printout has. The printout window
 * built at the end lists the printers and offers the save buttons. Each click starts its own
 * session, does one piece of work in it, then ends it and reports any failure. The test setters
 * swap in another suite path or timeout and return the previous one so it can be restored.
 */
#include "printing/legacy_printout_output.h"

#include <ftw.h>
#include <glib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/platform.h"
#include "core/raii.h"
#include "core/util.h"
#include "toolkit/file_dialog.h"
#include "toolkit/gui.h"
#include "toolkit/message.h"
#include "toolkit/printer.h"
#include "toolkit/shared_dialogs.h"
#include "toolkit/window_stack_busy_scope.h"

#ifndef VEL_OFFICE_SUITE_EXE
// The suite path used when the build defines no other.
#define VEL_OFFICE_SUITE_EXE "/usr/lib/libreoffice/program/soffice"
#endif

// Each kind holds the name used in messages, the filter name that goes after "out:" in the
// conversion command, and the file type handed to the save dialog.
const VelLegacyPrintoutOutputKind vel_legacy_printout_output_pdf = {"PDF", "writer_pdf_Export",
                                                                    VEL_FILE_TYPE_PDF};
const VelLegacyPrintoutOutputKind vel_legacy_printout_output_opendocument = {
    "OpenDocument", "writer8", VEL_FILE_TYPE_ODT};
const VelLegacyPrintoutOutputKind vel_legacy_printout_output_msword = {"MS Word", "MS Word 97",
                                                                       VEL_FILE_TYPE_MS_WORD};

namespace {

// Called by nftw for each entry; a failed remove is ignored, and returning 0 keeps the walk going.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

void remove_tree(const std::string& path) {
  // FTW_DEPTH visits a folder's contents before the folder, so each folder is already empty when
  // remove reaches it. FTW_PHYS removes symbolic links themselves without following them. The
  // empty check keeps nftw from being called on an empty path.
  if (!path.empty()) nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// When set, replaces the built-in suite path for both the expected path and the installed check.
std::optional<std::string> g_office_suite_for_testing;

std::optional<int> g_timeout_for_testing;

// 20 seconds for each view plus 20 for the rest: 3 views give 20 * 4 = 80 s, and a negative count
// is treated as 0, giving 20 s. The test override is returned as it is.
int timeout_for(int view_count) {
  if (g_timeout_for_testing) return *g_timeout_for_testing;
  return 20 * ((view_count > 0 ? view_count : 0) + 1);
}

// Shows the message in the busy window and keeps it there while the wait
// polls for Abort; no stack, no busy window.
VelProgress busy_progress(VelWindowStack* stack, std::string message) {
  // A default progress is returned without a stack, so the wait then has no Abort to poll.
  if (stack == nullptr) return {};
  vel_window_stack_set_busy_window_message(stack, message.c_str());
  return vel_window_stack_busy_progress(stack, std::move(message));
}

}  // namespace

// Only the path; whether it exists is not checked here.
std::string vel_legacy_printout_openoffice_session_get_expected_exe_path() {
  return g_office_suite_for_testing.value_or(VEL_OFFICE_SUITE_EXE);
}

std::optional<std::string> vel_legacy_printout_openoffice_session_set_exe_path_for_testing(
    std::optional<std::string> path) {
  return std::exchange(g_office_suite_for_testing, std::move(path));
}

std::optional<int> vel_legacy_printout_output_set_timeout_for_testing(std::optional<int> seconds) {
  return std::exchange(g_timeout_for_testing, seconds);
}

// Only the execute permission is tested with access; on success the error text is left untouched.
std::optional<std::string> vel_legacy_printout_openoffice_session_get_exe_path() {
  std::string path = vel_legacy_printout_openoffice_session_get_expected_exe_path();
  if (access(path.c_str(), X_OK) == 0) return path;
  vel_error_set_utf8_printf(
      "The office suite that prints and converts legacy printouts is not installed:\n\n%s",
      path.c_str());
  return std::nullopt;
}

std::unique_ptr<VelLegacyPrintoutOpenofficeSession> vel_legacy_printout_openoffice_session_start() {
  std::optional<std::string> exe = vel_legacy_printout_openoffice_session_get_exe_path();
  if (!exe) return nullptr;
  std::optional<std::string> temp_folder = vel_platform_get_temp_files_folder_path();
  if (!temp_folder) return nullptr;
  // mkdtemp rewrites the XXXXXX in place inside the string's buffer, so the pattern then holds the
  // real folder path.
  std::string pattern = *temp_folder + "/office-profile-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    vel_error_set_from_errno();
    vel_error_append("Couldn't create the office suite's profile folder.");
    return nullptr;
  }
  GError* error = nullptr;
  // The profile is passed to the suite as a file URI. If the conversion fails, the folder is
  // removed here, because no session owns it yet.
  VelGPtr<char> uri(g_filename_to_uri(pattern.c_str(), nullptr, &error));
  if (!uri) {
    remove_tree(pattern);
    vel_error_set_from_gerror_and_free(error);
    return nullptr;
  }
  return vel_error_guard([&]() -> std::unique_ptr<VelLegacyPrintoutOpenofficeSession> {
    auto session = std::make_unique<VelLegacyPrintoutOpenofficeSession>();
    // From here the session owns the folder, and session end removes it.
    session->profile_folder = pattern;
    // A private profile: no first-start dialogs, no lock on a profile the
    // user's own office suite may have open.
    session->base_argv = {*exe,
                          "--headless",
                          "--norestore",
                          "--nofirststartwizard",
                          "--nolockcheck",
                          std::string("-env:UserInstallation=") + uri.get()};
    return session;
  });
}

// A null session is ignored. The folder is removed before the session is freed, because its path
// lives in the session.
void vel_legacy_printout_openoffice_session_end(VelLegacyPrintoutOpenofficeSession* session) {
  if (session == nullptr) return;
  remove_tree(session->profile_folder);
  delete session;
}

bool vel_legacy_printout_output_to_printer(VelWindowStack* window_stack,
                                           VelLegacyPrintoutOpenofficeSession& session,
                                           const std::string& document_path,
                                           const std::string& printer_name,
                                           const std::string& object_id_latin1, int view_count) {
  VelProgress progress = busy_progress(
      window_stack, "Sending the printout for " + vel_convert_latin1_to_utf8(object_id_latin1) +
                        " to the printer");
  // The base arguments are copied for each command, so one session can serve several runs.
  std::vector<std::string> argv = session.base_argv;
  argv.insert(argv.end(), {"--pt", printer_name, document_path});
  return vel_platform_run_command_line_and_wait(argv, timeout_for(view_count), progress);
}

namespace {

// Copies the converted file into a new file beside the target and renames it
// over the target: across file systems too, and never with a half-written target.
bool place_result(const std::string& result_path, const std::string& target_path,
                  const VelLegacyPrintoutOutputKind& kind) {
  // Opening the target is what can set the writer's error text, to which the message is appended;
  // a failure reading the input replaces the error text instead.
  VelFilePtr in(std::fopen(result_path.c_str(), "rb"));
  if (!in) {
    vel_error_set_utf8_printf("Something went wrong when creating the %s file.", kind.name);
    return false;
  }
  VelSafeFileWriter writer;
  if (!writer.open(target_path)) {
    vel_error_append_utf8_printf("Could not create the %s file.", kind.name);
    return false;
  }
  // Copied in chunks of 64 KiB through a buffer on the stack.
  char buffer[64 * 1024];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
    if (!writer.write(buffer, n)) {
      // Aborting discards the partial file, so the target keeps its earlier contents.
      writer.abort();
      vel_error_append_utf8_printf("Something went wrong when writing the %s file.", kind.name);
      return false;
    }
  }
  // fread returns 0 both at the end of the file and on an error, and ferror tells the two apart.
  if (std::ferror(in.get()) != 0) {
    writer.abort();
    vel_error_set_utf8_printf("Something went wrong when writing the %s file.", kind.name);
    return false;
  }
  if (!writer.commit()) {
    vel_error_append_utf8_printf("Something went wrong when writing the %s file.", kind.name);
    return false;
  }
  return true;
}

}  // namespace

bool vel_legacy_printout_output_to_file(VelWindowStack* window_stack,
                                        VelLegacyPrintoutOpenofficeSession& session,
                                        const std::string& document_path,
                                        const std::string& target_path,
                                        const VelLegacyPrintoutOutputKind& kind,
                                        const std::string& object_id_latin1, int view_count) {
  const size_t size = document_path.size();
  // The suffix must be ".odt" in any case, because the result path is made by changing its
  // letters.
  if (size < 4 || g_ascii_strcasecmp(document_path.c_str() + size - 4, ".odt") != 0) {
    vel_error_set("Unsupported temp file name.");
    return false;
  }
  // The suite writes "<name>.out" beside the document; one left from an
  // earlier run must not pass for this run's result.
  std::string result_path = document_path;
  // Only the 'd' of ".odt" changes: "/tmp/p.odt" becomes "/tmp/p.out", and "P.ODT" becomes
  // "P.OUT", keeping the case.
  result_path[size - 2] = document_path[size - 2] == 'D' ? 'U' : 'u';
  if (!vel_fs_utils_delete_file_if_exists(result_path)) {
    vel_error_append_utf8_printf("Could not create the %s file.", kind.name);
    return false;
  }
  VelProgress progress = busy_progress(
      window_stack, "Converting the printout for " + vel_convert_latin1_to_utf8(object_id_latin1) +
                        " to " + kind.name + " format");
  // The output folder is the document's own folder, so the suite's result lands at the result path
  // worked out above.
  VelGPtr<char> folder(g_path_get_dirname(document_path.c_str()));
  std::vector<std::string> argv = session.base_argv;
  argv.insert(argv.end(), {"--convert-to", std::string("out:") + kind.filter, "--outdir",
                           folder.get(), document_path});
  const bool ran = vel_platform_run_command_line_and_wait(argv, timeout_for(view_count), progress);
  bool ok = false;
  if (ran) {
    struct stat info {};
    // A run that finished can still have failed: a missing result file or an empty one counts as a
    // failed conversion.
    if (stat(result_path.c_str(), &info) != 0) {
      vel_error_set_utf8_printf("Something went wrong when creating the %s file.", kind.name);
    } else if (info.st_size <= 0) {
      vel_error_set_utf8_printf("Something went wrong when writing the %s file.", kind.name);
    } else {
      ok = place_result(result_path, target_path, kind);
    }
  }
  // The result is removed whatever happened, whether the run succeeded, failed or was aborted,
  // since only the copy at the target is kept.
  unlink(result_path.c_str());
  return ok;
}

namespace {

// The signal handlers receive this object's address as their data.
struct OutputWindow {
  VelWindowStack* stack = nullptr;
  std::string document_path;
  const VelObjectFile* object_file = nullptr;
  int view_count = 0;
  GtkWidget* window = nullptr;
  GtkWidget* printers = nullptr;  // the combo box, or null without printers
};

// The session around one piece of output work, under the busy window; the
// work's failure is shown there.
template <class Work>
void with_session(OutputWindow* w, Work work) {
  // The busy scope closes before any error message, so the message is not shown under the busy
  // window.
  bool ok = false;
  bool aborted = false;
  std::string error;
  {
    VelWindowStackBusyScope busy(w->stack, true);
    vel_window_stack_show_abort_button(w->stack);
    vel_window_stack_set_busy_window_message(w->stack, "Initialising the printing backend");
    // Ownership passes from the unique pointer to the raw pointer, and session end deletes it.
    VelLegacyPrintoutOpenofficeSession* session =
        vel_legacy_printout_openoffice_session_start().release();
    if (session == nullptr) {
      error = "An error occured when initialising the printing backend.";
    } else {
      ok = work(*session);
      // Abort is the user's own choice, not a failure to report.
      aborted = vel_window_stack_is_abort_requested(w->stack);
      // The error text is copied at once, before the shutdown calls that follow run.
      if (!ok) error = vel_error_get();
      vel_window_stack_hide_abort_button(w->stack);
      vel_window_stack_set_busy_window_message(w->stack, "Shutting down the printing backend");
      vel_legacy_printout_openoffice_session_end(session);
    }
  }
  if (!ok && !aborted) vel_message_show_error(w->stack, error.c_str());
}

void on_print(GtkWidget*, gpointer data) {
  auto* w = static_cast<OutputWindow*>(data);
  // Checked before the printer or the target path is even asked for.
  if (!vel_util_assert_enough_disk_space_for_printing(w->stack)) return;
  // Without the combo box, or without an active item, the text is null and printing stops with a
  // message.
  VelGPtr<char> printer(w->printers != nullptr
                            ? gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(w->printers))
                            : nullptr);
  if (!printer) {
    vel_message_show_error(w->stack, "No printer selected.");
    return;
  }
  with_session(w, [&](VelLegacyPrintoutOpenofficeSession& session) {
    return vel_legacy_printout_output_to_printer(w->stack, session, w->document_path, printer.get(),
                                                 w->object_file->object_id, w->view_count);
  });
}

void save_as(OutputWindow* w, const VelLegacyPrintoutOutputKind& kind) {
  if (!vel_util_assert_enough_disk_space_for_printing(w->stack)) return;
  std::optional<std::string> target = vel_file_dialog_get_printout_file_path(
      w->stack, w->object_file->object_id, static_cast<VelFileType>(kind.file_type));
  if (!target) return;
  // with_session returns nothing, so the work's result is kept here; only a file that was written
  // leads to the offer to open it.
  bool written = false;
  with_session(w, [&](VelLegacyPrintoutOpenofficeSession& session) {
    written = vel_legacy_printout_output_to_file(w->stack, session, w->document_path, *target, kind,
                                                 w->object_file->object_id, w->view_count);
    return written;
  });
  // The question is asked only after a successful write, and a failure to open the file shows its
  // path.
  if (written &&
      vel_message_ask_yes_no_question_utf8_printf(
          w->stack, true, false,
          "The file was written successfully. Would you like to open it now using the default %s "
          "application?",
          kind.name) &&
      !vel_platform_open_file_with_default_app(*target)) {
    vel_message_show_error_utf8_printf(
        w->stack, "Something went wrong when opening the file.\n\n%s", target->c_str());
  }
}

void on_save_opendocument(GtkWidget*, gpointer data) {
  save_as(static_cast<OutputWindow*>(data), vel_legacy_printout_output_opendocument);
}
void on_save_pdf(GtkWidget*, gpointer data) {
  save_as(static_cast<OutputWindow*>(data), vel_legacy_printout_output_pdf);
}
void on_save_msword(GtkWidget*, gpointer data) {
  save_as(static_cast<OutputWindow*>(data), vel_legacy_printout_output_msword);
}

}  // namespace

void vel_legacy_printout_output_gui_run(VelWindowStack* window_stack,
                                        const std::string& document_path,
                                        const VelObjectFile& object_file, int view_count) {
  OutputWindow w;
  w.stack = window_stack;
  w.document_path = document_path;
  w.object_file = &object_file;
  w.view_count = view_count;
  w.window = vel_gui_create_window("Printout");
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(w.window, true);

  GtkWidget* printing = vel_gui_pack_hbox_in_frame(box, false, "Send printout to printer", true);
  // The default printer is selected in the list; the index counts the appended items, so it
  // matches the printer's position in the combo box.
  std::unique_ptr<VelPrinterList> printers = vel_printer_get_available_printers();
  if (printers->empty()) {
    vel_gui_pack_label(printing, "No available printers found", 0, 0.5f);
  } else {
    w.printers = vel_gui_pack_combo_box_text(printing, true);
    const VelPrinter* current = vel_printer_list_find_default(*printers);
    int index = 0;
    for (const VelPrinter* printer : *printers) {
      // Names come from the print server: plain text in the combo box.
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.printers), printer->name.c_str());
      if (printer == current) gtk_combo_box_set_active(GTK_COMBO_BOX(w.printers), index);
      ++index;
    }
    // The Print button exists only when there is at least one printer.
    GtkWidget* print = vel_gui_pack_button(printing, "Print", false);
    g_signal_connect(print, "clicked", G_CALLBACK(on_print), &w);
  }

  GtkWidget* saving = vel_gui_pack_hbox_in_frame(box, false, "Save printout as a file", true);
  g_signal_connect(vel_gui_pack_button(saving, "Save OpenDocument file", false), "clicked",
                   G_CALLBACK(on_save_opendocument), &w);
  g_signal_connect(vel_gui_pack_button(saving, "Save PDF file", false), "clicked",
                   G_CALLBACK(on_save_pdf), &w);
  g_signal_connect(vel_gui_pack_button(saving, "Save MS Word file", false), "clicked",
                   G_CALLBACK(on_save_msword), &w);
  // The three save buttons are always offered, with or without printers.
  vel_window_stack_run_window(window_stack, w.window, false, nullptr, nullptr, nullptr);
}
