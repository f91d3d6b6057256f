/*
 * Builds a three-page GTK assistant (introduction, a location entry with a Browse button,
 * summary), runs it as a window of the stack, and reports whether a workspace was created. The run
 * function keeps an Assistant on its own frame and gives every handler a pointer to it. This works
 * because the nested loop in vel_window_stack_run_window returns only once the window is
 * destroyed. Leaving the confirmation page runs on_apply, whose outcome is stored in created.
 * next_page then reads created to choose the summary or the introduction. Cancel and Close both
 * destroy the window, which ends the loop.
 */
#include "toolkit/workspace_assistant.h"

#include <optional>
#include <string>

#include "core/error.h"
#include "core/file_system.h"
#include "core/workspace.h"
#include "toolkit/file_dialog.h"
#include "toolkit/gui.h"
#include "toolkit/message.h"

namespace {

// kWindowTitle is the title keep_window_title holds the window to; kFolderName goes into the
// introduction text and is the folder name Browse proposes inside the chosen parent.
constexpr const char* kWindowTitle = "Velmoranth";
constexpr const char* kPageTitle = "Velmoranth Workspace Setup";
constexpr const char* kFolderName = "Velmoranth Workspace";

// These indexes follow the order of the add_page calls in the run function, and next_page returns
// them, so reordering the pages means changing these too.
enum { kIntroductionPage = 0, kConfirmationPage = 1, kSummaryPage = 2 };

// Shared by all handlers through a pointer; created is written by on_apply, read by next_page and
// is the run function's result.
struct Assistant {
  VelWindowStack* stack = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* entry = nullptr;
  bool created = false;
};

GtkWidget* add_page(Assistant& a, GtkAssistantPageType type) {
  GtkWidget* page = vel_gui_create_vbox(true);
  vel_gui_set_default_surrounding_margin(page);
  gtk_assistant_append_page(GTK_ASSISTANT(a.window), page);
  gtk_assistant_set_page_type(GTK_ASSISTANT(a.window), page, type);
  gtk_assistant_set_page_title(GTK_ASSISTANT(a.window), page, kPageTitle);
  // Every page is marked complete so Next and Apply are always enabled; the location is checked
  // only in create_workspace.
  gtk_assistant_set_page_complete(GTK_ASSISTANT(a.window), page, TRUE);
  return page;
}

// The entry's path without surrounding white space and trailing delimiters.
std::string chosen_path(const Assistant& a) {
  std::string path = vel_gui_get_entry_text(a.entry);
  const char* space = " \t\n\r\f\v";
  size_t first = path.find_first_not_of(space);
  if (first == std::string::npos) return {};
  // Keeps the span from the first to the last non-space character: for "  /home/u/ws/ " first is 2
  // and the last is 12, so 11 characters "/home/u/ws/" remain, and the trailing "/" is stripped
  // next. Text of white space only returns empty at the line above, which create_workspace
  // refuses.
  path = path.substr(first, path.find_last_not_of(space) - first + 1);
  vel_fs_utils_strip_ending_path_delimiters(path);
  return path;
}

// The checks on leaving the confirmation page; true when the workspace was made.
bool create_workspace(Assistant& a) {
  const std::string path = chosen_path(a);
  // A relative path would put the workspace wherever the program happened
  // to be started.
  if (path.empty() || !g_path_is_absolute(path.c_str())) {
    vel_message_show_error(a.stack,
                           "Please enter the full path of the workspace folder, starting with "
                           "\"/\".");
    return false;
  }
  // Cleared so the message shown holds only this attempt's reason, with the appended sentence
  // after it.
  vel_error_clear();
  VelFsInfo info;
  if (!vel_fs_utils_get_info(path, info)) {
    vel_error_append("Cannot access the specified location.");
    vel_message_show_error(a.stack, vel_error_get());
    return false;
  }
  // An existing file or folder of that name is refused, so a workspace is only ever made at a new
  // path.
  if (info.exists) {
    vel_message_show_error(
        a.stack,
        "There is already a folder or a file with that name.\n\nPlease choose a new location.");
    return false;
  }
  if (!vel_workspace_create(path)) {
    vel_error_append("Creating a workspace at the chosen location failed.");
    vel_message_show_error(a.stack, vel_error_get());
    return false;
  }
  return true;
}

// Apply comes before the assistant asks where to go next.
void on_apply(GtkAssistant*, gpointer data) {
  auto* a = static_cast<Assistant*>(data);
  a->created = create_workspace(*a);
}

gint next_page(gint current, gpointer data) {
  const auto* a = static_cast<const Assistant*>(data);
  switch (current) {
    case kIntroductionPage:
      return kConfirmationPage;
    case kConfirmationPage:
      // A failed apply returns to the introduction after create_workspace has shown its error; -1
      // below means there is no page after the summary.
      return a->created ? kSummaryPage : kIntroductionPage;
    default:
      return -1;
  }
}

void on_browse(GtkButton*, gpointer data) {
  auto* a = static_cast<Assistant*>(data);
  std::optional<std::string> folder =
      vel_file_dialog_get_folder_path(a->stack, "Select a parent folder for your workspace");
  if (!folder) return;
  // A cancelled dialog leaves the entry as it was; otherwise the entry gets kFolderName inside the
  // chosen folder, e.g. "/home/u" gives a path ending in "/Velmoranth Workspace".
  vel_gui_set_entry_text(a->entry,
                         vel_fs_utils_create_path_in_folder(*folder, kFolderName).c_str());
}

// GTK titles an assistant after its current page; the window keeps the
// program's name, the pages show theirs in the assistant itself.
void keep_window_title(GObject* window, GParamSpec*, gpointer) {
  const char* title = gtk_window_get_title(GTK_WINDOW(window));
  // Setting the title emits notify::title again, which re-enters this handler; the comparison
  // makes that second call do nothing, so the handler does not loop.
  if (title == nullptr || std::string(title) != kWindowTitle) {
    gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
  }
}

void on_finish(GtkAssistant* assistant, gpointer) {
  // Destroying the assistant ends the nested loop of vel_window_stack_run_window, so the run
  // function then returns.
  gtk_widget_destroy(GTK_WIDGET(assistant));
}

}  // namespace

bool vel_workspace_gui_new_workspace_assistant_run(VelWindowStack* stack) {
  Assistant a;
  a.stack = stack;
  a.window = gtk_assistant_new();
  gtk_window_set_title(GTK_WINDOW(a.window), kWindowTitle);
  g_signal_connect(a.window, "notify::title", G_CALLBACK(keep_window_title), nullptr);

  GtkWidget* page = add_page(a, GTK_ASSISTANT_PAGE_INTRO);
  std::string introduction =
      "Before you can start using Velmoranth we need to create a workspace for you. This is a "
      "personal\nfolder on the computer where the following things are stored:\n\n- The object "
      "files you are working with\n- Your remark codesets\n- Your object file templates\n- Your "
      "print layouts\n- Your personal program settings\n\nThe typical place for the workspace is "
      "in a folder named \"";
  introduction += kFolderName;
  introduction +=
      "\" in \"My Documents\",\nbut this guide will let you choose a different location should "
      "you want to.\n\nClick [Next] to continue.";
  vel_gui_pack_label(page, introduction.c_str(), 0, 0);

  page = add_page(a, GTK_ASSISTANT_PAGE_CONFIRM);
  vel_gui_pack_label_for_input_field(page, "Workspace location", true, 0, 0.5);
  GtkWidget* row = vel_gui_pack_hbox(page, false, true);
  // With no default folder the entry starts empty and the user must type or browse.
  std::optional<std::string> folder = vel_workspace_get_default_folder_path();
  a.entry = vel_gui_pack_entry(row, true, folder ? folder->c_str() : "", false);
  GtkWidget* browse = vel_gui_pack_button(row, "Browse...", false);
  // Passing &a is only valid because the handlers can run only inside vel_window_stack_run_window
  // below, while a is still alive.
  g_signal_connect(browse, "clicked", G_CALLBACK(on_browse), &a);
  vel_gui_pack_label(page,
                     "Please make sure that the workspace is located in a folder which can always "
                     "be reached from\nthis computer. For instance, if this is a portable computer "
                     "then you should not put it on a server on\nthe network. This is because when "
                     "you bring your computer with you into the field, you will want\nto also "
                     "bring the material you are working with.\n\nClick [Apply] to create your "
                     "workspace.",
                     0, 0);

  page = add_page(a, GTK_ASSISTANT_PAGE_SUMMARY);
  vel_gui_pack_label(page,
                     "Your workspace was successfully created, and you can now start using "
                     "Velmoranth.\n\nClick [Close] to continue.",
                     0, 0);

  // No destroy notify is given, since a belongs to this frame and needs no freeing.
  gtk_assistant_set_forward_page_func(GTK_ASSISTANT(a.window), next_page, &a, nullptr);
  g_signal_connect(a.window, "apply", G_CALLBACK(on_apply), &a);
  g_signal_connect(a.window, "cancel", G_CALLBACK(on_finish), nullptr);
  g_signal_connect(a.window, "close", G_CALLBACK(on_finish), nullptr);
  vel_window_stack_run_window(stack, a.window, false, nullptr, nullptr, nullptr);
  // False when the user cancelled before any apply succeeded.
  return a.created;
}

bool vel_workspace_gui_create_workspace(VelWindowStack* stack) {
  return vel_workspace_gui_new_workspace_assistant_run(stack);
}
