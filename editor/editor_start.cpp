/*
 * Turns the command line into a start request and carries one editing run through a single window.
 * startup builds a grey placeholder window and runs it. When the window is realized, an idle
 * callback opens the user session. choose_what_to_open then settles the request, asking the user
 * where needed, and prepare_object_file reads or creates the file before the window is handed to
 * the main window GUI. Afterwards the codesets, the file and the session are released and the
 * window is destroyed. The StartRecord on startup's stack is shared with the realize and idle
 * callbacks through its address.
 */
#include "editor/editor_start.h"

#include <cstring>
#include <memory>
#include <string>

#include "core/archive.h"
#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/object_file.h"
#include "editor/codeset_dialog.h"
#include "editor/editor_model.h"
#include "editor/main_window.h"
#include "editor/open_and_save.h"
#include "toolkit/app_frame.h"
#include "toolkit/file_dialog.h"
#include "toolkit/gui.h"
#include "toolkit/message.h"
#include "toolkit/shared_dialogs.h"
#include "toolkit/template_gui.h"
#include "toolkit/toolkit_raii.h"
#include "toolkit/user_session.h"

namespace {

// What the one-shot idle call receives.
struct StartRecord {
  EditorStartRequest request;
  EditorContext* context = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* placeholder = nullptr;
  gulong delete_handler = 0;
};

// Button response codes for vel_message_ask. They start at 1, so none of them can be mistaken for
// GTK's negative response codes such as GTK_RESPONSE_CANCEL, which every question here passes as
// its default answer.
enum : int { kPeek = 1, kCheckOut, kOpen, kCopyToWorkspace, kOpenFromWorkspace };

const VelMessageButton kCancel = {"Cancel", GTK_RESPONSE_CANCEL};

// A relative argument is joined to the current working folder by the path utility. For example,
// "plans/a.obj" started in a folder W gives W's path followed by that entry.
std::string absolute_path(const char* argument) {
  if (g_path_is_absolute(argument)) return argument;
  // g_get_current_dir returns a newly allocated string, which is freed once the path has been
  // built from it.
  char* folder = g_get_current_dir();
  std::string path = vel_fs_utils_create_path_in_folder(folder, argument);
  g_free(folder);
  return path;
}

// "Open from workspace" after a file arrived in the workspace.
bool ask_to_open_from_workspace(const EditorContext& context, const std::string& title) {
  return vel_message_ask(context.window_stack, title.c_str(),
                         "The file is now in your workspace.\n\nWould you like to open it now?",
                         {{"Open from workspace", kOpenFromWorkspace}, kCancel},
                         GTK_RESPONSE_CANCEL) == kOpenFromWorkspace;
}

// Leaves the mode at EDITOR_START_OPEN whenever a check fails or the user cancels; the idle
// callback takes that mode as the end of the run. Only Peek or a completed check-out with consent
// changes the request.
void choose_in_archive(EditorContext& context, EditorStartRequest& request) {
  VelWindowStack* stack = context.window_stack;
  const std::string& path = *request.path;
  const std::string file_name(vel_fs_utils_find_entry_name_in_path(path));
  const char* extension =
      vel_file_type_get_default_file_name_extension_with_period(VEL_FILE_TYPE_OBJECT);
  // The extension is checked first, so the message for a wrongly named file differs from the one
  // for a name that does not hold a valid object id.
  if (!g_str_has_suffix(file_name.c_str(), extension)) {
    vel_message_show_error_utf8_printf(
        stack, "Wrong file name extension for an object file in the archive:\n\n%s", path.c_str());
    return;
  }
  std::optional<std::string> id =
      vel_object_file_extract_object_id_from_fat_safe_file_path(path, VEL_FILE_TYPE_OBJECT);
  if (!id) {
    vel_message_show_error_utf8_printf(stack, "Object file in archive has illegal file name:\n\n%s",
                                       path.c_str());
    return;
  }
  std::unique_ptr<VelArchive> archive = vel_archive_open(context.workspace->settings->archive_path);
  if (!archive) {
    vel_message_show_error(stack, "Accessing the archive failed.");
    return;
  }
  // The Latin-1 id is converted only for the text shown to the user; every archive call below is
  // given the raw id.
  const std::string id_utf8 = vel_convert_latin1_to_utf8(*id);
  const int status = vel_archive_get_object_file_status(*archive, *id);
  // The status is a bit set. Only the present bit decides whether anything is offered; the locked
  // bit just adds a warning paragraph, and both choices remain available.
  if ((status & VEL_ARCHIVE_STATUS_PRESENT) == 0) {
    vel_message_show_error_utf8_printf(stack, "Object file does not exist in the archive:\n\n%s",
                                       id_utf8.c_str());
  } else {
    const std::string title =
        vel_gui_generate_main_window_title("Velmoranth Editor", id_utf8.c_str());
    const std::string text =
        "File in archive: " + id_utf8 + "\n\n" +
        ((status & VEL_ARCHIVE_STATUS_LOCKED) != 0
             ? "This file is locked in the archive. That means that someone has checked it out and "
               "is working on it.\n\n"
             : "") +
        "What would you like to do with this object file?";
    const int answer =
        vel_message_ask(stack, title.c_str(), text.c_str(),
                        {{"Peek", kPeek}, {"Check out", kCheckOut}, kCancel}, GTK_RESPONSE_CANCEL);
    if (answer == kPeek) {
      request.mode = EDITOR_START_PEEK;
      // Peek switches to the archive's own path for this id instead of the path that was given,
      // and opens it read-only through EDITOR_START_PEEK.
      request.path = vel_archive_create_object_file_path(*archive, *id);
    } else if (answer == kCheckOut &&
               vel_archive_gui_check_out_object_file(stack, *context.workspace, *archive, *id) &&
               ask_to_open_from_workspace(context, file_name)) {
      // Cleared before the workspace path is made, so the error shown below holds only what is
      // added from here on.
      vel_error_clear();
      std::optional<std::string> workspace_path =
          vel_workspace_create_object_file_path(*context.workspace, *id);
      if (workspace_path) {
        request.mode = EDITOR_START_EDIT;
        request.path = *workspace_path;
      } else {
        vel_error_append(
            "The object file was checked out, but its path in your workspace could not be made, "
            "so it is not opened. Open it from your workspace instead.");
        vel_message_show_error(stack, vel_error_get());
      }
    }
  }
  // Every path that opened the archive reaches this line, and ownership of the archive passes to
  // vel_archive_close.
  vel_archive_close(archive.release());
}

// For a file outside both the workspace and the archive. Open edits it where it lies. Copy to
// workspace edits the copy, but only if the copy succeeded and the user then agrees. Every other
// answer leaves the mode at EDITOR_START_OPEN, which ends the run.
void choose_elsewhere(EditorContext& context, EditorStartRequest& request) {
  const std::string file_name(vel_fs_utils_find_entry_name_in_path(*request.path));
  const int answer = vel_message_ask(
      context.window_stack, file_name.c_str(), "What would you like to do with this file?",
      {{"Open", kOpen}, {"Copy to workspace", kCopyToWorkspace}, kCancel}, GTK_RESPONSE_CANCEL);
  if (answer == kOpen) {
    request.mode = EDITOR_START_EDIT;
  } else if (answer == kCopyToWorkspace) {
    std::optional<std::string> added =
        vel_workspace_gui_add_file(context.window_stack, *context.workspace, *request.path);
    if (added && ask_to_open_from_workspace(context, file_name)) {
      request.mode = EDITOR_START_EDIT;
      request.path = *added;
    }
  }
}

// Offered only for a newly created file. If no template is applied, the file is given a legacy
// report type holding one new report flagged no_report_yet.
void offer_template(EditorContext& context) {
  VelObjectFile& file = *context.object_file;
  const int applied = vel_template_gui_apply_template_to_object_file_with_custom_gui_text(
      context.window_stack, *context.workspace,
      "You can select an object file template if you want:", "Use template", "No thanks",
      VEL_TEMPLATE_GUI_MODE_WHOLE_TEMPLATE, file, nullptr, nullptr, nullptr);
  // A nonzero result means a template was applied, and the template supplies the file's content.
  if (applied != 0) return;
  std::unique_ptr<VelReportType> type = vel_report_type_new_legacy();
  type->no_report_yet = true;
  vel_report_type_add_report(*type, vel_report_new());
  vel_object_file_add_report_type(file, std::move(type));
}

// Runs once, because every path returns G_SOURCE_REMOVE. It destroys the window on every path,
// including when the session cannot be started.
gboolean idle_callback(gpointer data) {
  auto* record = static_cast<StartRecord*>(data);
  EditorContext& context = *record->context;
  GtkWidget* window = record->window;
  std::unique_ptr<VelWorkspace> workspace = vel_user_session_start(context.window_stack);
  if (!workspace) {
    gtk_widget_destroy(window);
    return G_SOURCE_REMOVE;
  }
  // The context gets a non-owning pointer; the local unique_ptr keeps ownership until
  // vel_user_session_end.
  context.workspace = workspace.get();
  update_main_window_title(context, window);

  // The request is copied, so the choices made below leave the record unchanged.
  EditorStartRequest request = record->request;
  choose_what_to_open(context, request);
  // After the choice, EDITOR_START_NOTHING and EDITOR_START_OPEN both mean that nothing is to be
  // opened. The && stops prepare_object_file from being called for them.
  if (request.mode != EDITOR_START_NOTHING && request.mode != EDITOR_START_OPEN &&
      prepare_object_file(context, request)) {
    // The placeholder and the handler that ignores closing are removed before the main window
    // takes over the same window.
    gtk_widget_destroy(record->placeholder);
    record->placeholder = nullptr;
    g_signal_handler_disconnect(window, record->delete_handler);
    run_main_window_gui(context, window);
  }

  // Teardown goes in this order: the codesets, then the object file, then the workspace pointer is
  // cleared before ownership of the session is handed back to end it.
  free_available_codesets(context);
  context.object_file.reset();
  context.workspace = nullptr;
  vel_user_session_end(std::move(workspace));
  gtk_widget_destroy(window);
  return G_SOURCE_REMOVE;
}

// The start work is deferred to an idle call, so the session dialogs run after the realize signal
// has finished rather than inside it.
void window_realize_callback(GtkWidget*, gpointer data) {
  g_idle_add(idle_callback, data);
}

// The window is destroyed by the run itself, once it has ended; until the
// main window handles closing, asking to close does nothing.
gboolean ignore_delete_event(GtkWidget*, GdkEvent*, gpointer) {
  // Returning TRUE stops GTK's default delete handling, which would destroy the window.
  return TRUE;
}

}  // namespace

// Rules by argument count. With none, the mode is OPEN with no path, so a dialog asks later. With
// one, "-n" means CREATE and anything else is an OPEN path. With two or more, "-e" or "-p" takes
// argv[2], "-n" ignores the rest, and otherwise argv[1] is an OPEN path while the rest is ignored.
// For example, "editor -p a.obj" gives PEEK with a.obj made absolute.
EditorStartRequest parse_editor_command_line(int argc, char** argv) {
  EditorStartRequest request;
  const int count = argc - 1;
  if (count <= 0) {
    request.mode = EDITOR_START_OPEN;
  } else if (count == 1) {
    if (std::strcmp(argv[1], "-n") == 0) {
      request.mode = EDITOR_START_CREATE;
    } else {
      request.mode = EDITOR_START_OPEN;
      request.path = absolute_path(argv[1]);
    }
  } else if (std::strcmp(argv[1], "-e") == 0) {
    request.mode = EDITOR_START_EDIT;
    request.path = absolute_path(argv[2]);
  } else if (std::strcmp(argv[1], "-p") == 0) {
    request.mode = EDITOR_START_PEEK;
    request.path = absolute_path(argv[2]);
  } else if (std::strcmp(argv[1], "-n") == 0) {
    request.mode = EDITOR_START_CREATE;
  } else {
    request.mode = EDITOR_START_OPEN;
    request.path = absolute_path(argv[1]);
  }
  return request;
}

void choose_what_to_open(EditorContext& context, EditorStartRequest& request) {
  // The file dialog is shown only when no path was given and the mode is not CREATE; cancelling it
  // ends the run with EDITOR_START_NOTHING.
  if (!request.path && request.mode != EDITOR_START_CREATE) {
    const VelFileType type = VEL_FILE_TYPE_OBJECT;
    request.path = vel_file_dialog_get_file_path_for_reading_(
        context.window_stack, "Select an object file to open", nullptr, &type, 1);
    if (!request.path) {
      request.mode = EDITOR_START_NOTHING;
      return;
    }
  }
  // Editing in the archive folder would bypass its locks: such a path is
  // treated as one given without a mode, which offers Peek or Check out.
  if (request.mode == EDITOR_START_EDIT && is_path_in_archive_folder(context, *request.path))
    request.mode = EDITOR_START_OPEN;
  // EDIT, PEEK and CREATE requests pass through unchanged from here.
  if (request.mode != EDITOR_START_OPEN) return;
  // A file already in the workspace is opened for editing without asking.
  if (vel_workspace_has_object_file_path(*context.workspace, *request.path)) {
    request.mode = EDITOR_START_EDIT;
  } else if (is_path_in_archive_folder(context, *request.path)) {
    choose_in_archive(context, request);
  } else {
    choose_elsewhere(context, request);
  }
}

// A created file is marked new and changed and is offered a template. An opened file records its
// path and state, and is read-only exactly when the mode is PEEK. In both cases the codesets are
// loaded before they are merged.
bool prepare_object_file(EditorContext& context, const EditorStartRequest& request) {
  if (request.mode == EDITOR_START_CREATE) {
    context.object_file = vel_object_file_gui_create_object_file(context.window_stack,
                                                                 context.workspace->settings.get());
    if (!context.object_file) return false;
    context.is_new = true;
    note_object_file_changed(context);
    offer_template(context);
  } else {
    context.object_file = open_object_file(context, *request.path);
    if (!context.object_file) return false;
    context.path = request.path;
    remember_path_state(context);
    context.read_only = request.mode == EDITOR_START_PEEK;
  }
  load_available_codesets(context);
  merge_codesets(context);
  return true;
}

// The context and the window stack live on this frame, and VelAppRunningContext publishes the
// context for as long as this scope lasts. The record's address is given to the realize handler,
// so the record must stay alive while the window runs.
void startup(int mode, const std::optional<std::string>& path) {
  EditorContext context;
  VelAppRunningContext published(&context);
  VelWindowStackPtr stack = vel_window_stack_new();
  context.window_stack = stack.get();

  StartRecord record;
  record.request.mode = mode;
  record.request.path = path;
  record.context = &context;
  record.window = vel_gui_create_window(nullptr);
  update_main_window_title(context, record.window);
  // The canvas grey, until the main window takes the place.
  record.placeholder = vel_gui_add_vbox(record.window, false);
  vel_gui_set_surrounding_margin(record.window, 0);
  vel_gui_set_widget_bg(record.placeholder, 0x404040);
  // A size request of 750 by 500 pixels for the window.
  gtk_widget_set_size_request(record.window, 750, 500);
  g_signal_connect(record.window, "realize", G_CALLBACK(window_realize_callback), &record);
  record.delete_handler =
      g_signal_connect(record.window, "delete-event", G_CALLBACK(ignore_delete_event), nullptr);
  vel_window_stack_run_window(context.window_stack, record.window, true, nullptr, nullptr, nullptr);

  free_available_codesets(context);
}

void run(int argc, char** argv) {
  const EditorStartRequest request = parse_editor_command_line(argc, argv);
  startup(request.mode, request.path);
}
