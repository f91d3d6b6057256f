#include "managers/manager_session.h"

#include "toolkit/message.h"
#include "toolkit/user_session.h"

void vel_manager_run_session(void (*run_main_window)(VelManagerRecord& record)) {
  VelWindowStackPtr stack = vel_window_stack_new();
  std::unique_ptr<VelWorkspace> workspace = vel_user_session_start(stack.get());
  if (workspace) {
    VelManagerRecord record{stack.get(), workspace.get()};
    run_main_window(record);
  }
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
  g_signal_connect(close_button, "clicked", G_CALLBACK(on_close_clicked), q);
}
