#include "toolkit/message.h"

#include <gtk/gtk.h>

void vel_message_show_error(VelWindowStack*, const char* text) {
  // The text is shown as it is, never as markup.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", text != nullptr ? text : "");
  gtk_window_set_title(GTK_WINDOW(dialog), "Error");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}
