#include "editor/main_window.h"

#include <string>

#include "core/encoding.h"
#include "editor/open_and_save.h"
#include "toolkit/gui.h"
#include "toolkit/message.h"

struct MainWindow {
  GtkWidget* window = nullptr;
  GMainLoop* loop = nullptr;
};

namespace {

enum : int { kSave = 1, kCloseWithoutSaving };

void on_save(GtkButton*, gpointer data) {
  save_object_file(*static_cast<EditorContext*>(data));
}

void on_close(GtkButton*, gpointer data) {
  try_to_close_object_file(*static_cast<EditorContext*>(data));
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* context = static_cast<EditorContext*>(data);
  // A dialog or long work still uses the file.
  if (!vel_window_stack_is_busy(context->window_stack)) try_to_close_object_file(*context);
  return TRUE;
}

}  // namespace

void update_main_window_title(const EditorContext& context, GtkWidget* window) {
  std::string id;
  if (context.object_file) id = vel_convert_latin1_to_utf8(context.object_file->object_id);
  const std::string title = vel_gui_generate_main_window_title(
      "Velmoranth Editor", context.object_file ? id.c_str() : nullptr);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
}

bool try_to_close_object_file(EditorContext& context) {
  if (!context.read_only && context.modified) {
    const bool is_new = context.is_new;
    const int answer =
        vel_message_ask(context.window_stack, "Save before closing?",
                        is_new ? "Do you want to save your new object file before closing it?"
                               : "Do you want to save your changes before closing the object file?",
                        {{is_new ? "Save" : "Save changes", kSave},
                         {"Close without saving", kCloseWithoutSaving},
                         {"Cancel", GTK_RESPONSE_CANCEL}},
                        GTK_RESPONSE_CANCEL);
    if (answer == kSave) {
      if (save_object_file(context) == 0) return false;
    } else if (answer != kCloseWithoutSaving) {
      return false;
    }
  }
  if (context.main_window != nullptr) g_main_loop_quit(context.main_window->loop);
  return true;
}

void run_main_window_gui(EditorContext& context, GtkWidget* window) {
  MainWindow main_window;
  main_window.window = window;
  main_window.loop = g_main_loop_new(nullptr, FALSE);
  context.main_window = &main_window;
  update_main_window_title(context, window);

  GtkWidget* box = vel_gui_add_vbox(window, true);
  // The window itself has no margin: the placeholder fills it.
  vel_gui_set_default_surrounding_margin(box);
  const std::string id = vel_convert_latin1_to_utf8(context.object_file->object_id);
  GtkWidget* label = vel_gui_pack_label(box, ("Object ID: " + id).c_str(), 0.5f, 0.5f);
  gtk_box_set_child_packing(GTK_BOX(box), label, TRUE, TRUE, 0, GTK_PACK_START);
  GtkWidget* buttons = vel_gui_pack_hbox(box, false, true);
  GtkWidget* save = vel_gui_pack_button(buttons, "Save", false);
  GtkWidget* close = vel_gui_create_button("Close");
  gtk_box_pack_end(GTK_BOX(buttons), close, FALSE, FALSE, 0);
  g_signal_connect(save, "clicked", G_CALLBACK(on_save), &context);
  g_signal_connect(close, "clicked", G_CALLBACK(on_close), &context);
  const gulong delete_handler =
      g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &context);
  gtk_widget_show_all(box);

  g_main_loop_run(main_window.loop);

  g_signal_handler_disconnect(window, delete_handler);
  gtk_widget_destroy(box);
  context.main_window = nullptr;
  g_main_loop_unref(main_window.loop);
}
