/*
 * Asks for one line of text to place in the view and returns it, or nothing when the user cancels.
 * run_text_dialog keeps a TextDialog on its stack for the OK handler. That handler stores the text
 * and destroys the window, and run_text_dialog returns the stored text once the window has run.
 */
#include "editor/text_dialog.h"

#include <gtk/gtk.h>

#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/message.h"
#include "toolkit/spacifying_entry.h"

namespace {

struct TextDialog {
  EditorContext* context = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* entry = nullptr;
  std::optional<std::string> result;
};

void on_ok(GtkButton*, gpointer data) {
  auto* d = static_cast<TextDialog*>(data);
  std::optional<std::string> text = vel_spacifying_entry_get_text(VEL_SPACIFYING_ENTRY(d->entry));
  // When the entry yields no text, the dialog stays open with no message from this handler; only
  // an empty text gets the error shown below.
  if (!text) return;
  if (text->empty()) {
    vel_message_show_error(d->context->window_stack, "You forgot to enter the text.");
    return;
  }
  // The result is set only on this path, so Cancel leaves it empty.
  d->result = std::move(text);
  gtk_widget_destroy(d->window);
}

void on_cancel(GtkButton*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace

std::optional<std::string> run_text_dialog(EditorContext& context) {
  TextDialog d;
  d.context = &context;
  d.window = vel_gui_create_window("Place text");
  gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(d.window, true);
  vel_gui_pack_label_for_input_field(box, "Text that you wish to place in the view", true, 0, 0.5f);
  d.entry = vel_spacifying_entry_new(true);
  // Enter in the entry activates the window's default widget.
  gtk_entry_set_activates_default(GTK_ENTRY(d.entry), TRUE);
  gtk_box_pack_start(GTK_BOX(box), d.entry, FALSE, FALSE, 0);
  gtk_widget_show(d.entry);
  const VelGuiOkCancelRow row = vel_gui_pack_ok_cancel_row(box);
  GtkWidget* ok = row.ok;
  GtkWidget* cancel = row.cancel;
  g_signal_connect(ok, "clicked", G_CALLBACK(on_ok), &d);
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), d.window);
  vel_window_stack_run_window(context.window_stack, d.window, false, d.entry, nullptr, nullptr);
  return std::move(d.result);
}
