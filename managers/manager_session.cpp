/*
 * Runs a component kind's components window inside a user session, and wires the close question
 * that the kind's editors ask. run_component_manager creates the window stack and starts the
 * session. Only when there is a workspace does it hand a record to run_components_window, which
 * bundles record and kind so that the window's callbacks reach the kind's text, edit and
 * is_editable functions. The close question is shared by the delete event and the Close button
 * through one heap object, which is freed with the window's delete-event handler.
 */
#include "managers/manager_session.h"

#include <memory>
#include <utility>

#include "managers/components_window.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/message.h"
#include "toolkit/user_session.h"

namespace {

// What the components window's callbacks are handed.
struct ComponentManagerRun {
  // A copy of the caller's record; the struct lives on run_components_window's stack for the whole
  // window run.
  VelManagerRecord record;
  const VelComponentKind* kind;
};

std::optional<std::string> run_text(const std::string& path, void* data) {
  const auto* run = static_cast<const ComponentManagerRun*>(data);
  return run->kind->text(run->record.workspace->settings.get(), path);
}

void run_edit(const std::string& path, void* data) {
  auto* run = static_cast<ComponentManagerRun*>(data);
  run->kind->edit(run->record, path);
}

bool run_is_editable(const std::string& path, void* data) {
  return static_cast<const ComponentManagerRun*>(data)->kind->is_editable(path);
}

}  // namespace

void run_components_window(VelManagerRecord& record, const VelComponentKind& kind) {
  ComponentManagerRun run{record, &kind};
  // A kind without edit or is_editable gets a null callback instead of a wrapper that would call
  // through a null pointer.
  vel_components_gui_main_window_run(record.window_stack, *record.workspace, kind.title,
                                     kind.folder_name, kind.file_type, kind.shipped_components,
                                     run_text, kind.edit != nullptr ? run_edit : nullptr,
                                     kind.is_editable != nullptr ? run_is_editable : nullptr, &run);
}

void run_component_manager(const VelComponentKind& kind) {
  VelWindowStackPtr stack = vel_window_stack_new();
  std::unique_ptr<VelWorkspace> workspace = vel_user_session_start(stack.get());
  if (workspace) {
    VelManagerRecord record{stack.get(), workspace.get()};
    run_components_window(record, kind);
  }
  // Called whether or not a workspace was started; a null pointer is moved in when there was none.
  vel_user_session_end(std::move(workspace));
}

bool vel_manager_confirm_close(VelWindowStack* window_stack, const char* text) {
  return vel_message_ask(window_stack, "Really close?", text,
                         {{"gtk-close", GTK_RESPONSE_CLOSE}, {"gtk-cancel", GTK_RESPONSE_CANCEL}},
                         GTK_RESPONSE_CANCEL) == GTK_RESPONSE_CLOSE;
}

namespace {

struct CloseQuestion {
  VelWindowStack* window_stack;
  const char* text;
  GtkWidget* window;
};

void on_close_clicked(GtkWidget*, gpointer data) {
  auto* q = static_cast<CloseQuestion*>(data);
  if (vel_manager_confirm_close(q->window_stack, q->text)) gtk_widget_destroy(q->window);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* q = static_cast<CloseQuestion*>(data);
  // Propagating lets the default delete handling close the window; stopping keeps it open after a
  // "no".
  return vel_manager_confirm_close(q->window_stack, q->text) ? GDK_EVENT_PROPAGATE : GDK_EVENT_STOP;
}

}  // namespace

void vel_manager_connect_close_question(GtkWidget* window, GtkWidget* close_button,
                                        VelWindowStack* window_stack, const char* text) {
  auto* q = new CloseQuestion{window_stack, text, window};
  // Freed with the window's handler; the button goes with the window.
  g_signal_connect_data(
      window, "delete-event", G_CALLBACK(on_delete_event), q,
      [](gpointer data, GClosure*) { delete static_cast<CloseQuestion*>(data); }, GConnectFlags(0));
  // The button shares the same object, which only the delete-event closure frees.
  g_signal_connect(close_button, "clicked", G_CALLBACK(on_close_clicked), q);
  vel_gui_click_on_escape(close_button);
}
