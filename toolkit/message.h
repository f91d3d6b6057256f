// Messages, warnings, errors and yes/no questions: a modal dialog with a fixed
// title, an optional icon and one plain text (never markup), run to the end
// while the caller waits. Each runs on the window stack, so it is transient
// for the window below; a null stack shows it without a parent (start-up).
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "toolkit/window_stack.h"

void vel_message_show(VelWindowStack* window_stack, const char* text);
void vel_message_show_utf8_printf(VelWindowStack* window_stack, const char* format, ...)
    G_GNUC_PRINTF(2, 3);
void vel_message_show_error(VelWindowStack* window_stack, const char* text);
void vel_message_show_error_utf8_printf(VelWindowStack* window_stack, const char* format, ...)
    G_GNUC_PRINTF(2, 3);
// "An unknown program error has occured."
void vel_message_show_unknown_error(VelWindowStack* window_stack);
void vel_message_show_warning(VelWindowStack* window_stack, const char* text);
void vel_message_show_warning_utf8_printf(VelWindowStack* window_stack, const char* format, ...)
    G_GNUC_PRINTF(2, 3);

// TRUE for Yes, FALSE for No, the default answer when the dialog is closed
// otherwise (Escape or the window's close button).
gboolean vel_message_ask_yes_no_question(VelWindowStack* window_stack, gboolean default_answer,
                                         gboolean warning_icon, const char* text);
gboolean vel_message_ask_yes_no_question_utf8_printf(VelWindowStack* window_stack,
                                                     gboolean default_answer, gboolean warning_icon,
                                                     const char* format, ...) G_GNUC_PRINTF(4, 5);

// A dialog with the question icon and no buttons, not run; a null title means
// "Question". The caller adds its buttons and responses.
GtkWidget* vel_message_create_question_dialog(const char* title, const char* text);
GtkWidget* vel_message_create_question_dialog_utf8_printf(const char* title, const char* format,
                                                          ...) G_GNUC_PRINTF(2, 3);
// Runs the dialog on the stack until a response, destroys it and returns the response.
int vel_message_run_and_destroy_dialog(VelWindowStack* window_stack, GtkWidget* dialog);
