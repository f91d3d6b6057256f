// Messages, warnings, errors and questions: a modal dialog with a fixed
// title, an optional icon and one plain text (never markup), run to the end
// while the caller waits. Each runs on the window stack, so it is transient
// for the window below; a null stack shows it without a parent (start-up,
// the test tools). GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "core/seam.h"
#include "toolkit/window_stack.h"

// Every message and question goes through one process-wide prompter, the
// message runner. The real one shows the dialogs; tests script the answers
// and the test tools print the dialogs and take answers from their command
// line.
enum class VelMessageKind {
  message,           // "Message", no icon, "OK"
  warning,           // "Warning", warning icon, "Close"
  error,             // "Error", error icon, "Close"
  question,          // question icon, the request's buttons
  warning_question,  // warning icon, the request's buttons
};

struct VelMessageButton {
  std::string label;  // as the user reads it, without a mnemonic
  int response;
};

struct VelMessageRequest {
  VelMessageKind kind = VelMessageKind::message;
  std::string title;                      // UTF-8
  std::string text;                       // UTF-8, plain text, never markup
  std::vector<VelMessageButton> buttons;  // in the order shown, left to right
  // What closing the dialog otherwise (Escape, the window's close button) gives.
  int default_response = GTK_RESPONSE_NONE;
  VelWindowStack* window_stack = nullptr;  // the parent; null without one
};

// Returns the response of the button chosen, or the default response.
using VelMessageRunner = std::function<int(const VelMessageRequest& request)>;

// The real runner: a modal dialog on the request's window stack.
int vel_message_run_dialog(const VelMessageRequest& request);
// Installs the runner (null: the real one) and returns the previous one.
VelMessageRunner vel_message_set_runner(VelMessageRunner runner);
using VelMessageRunnerScope = VelSeamScope<vel_message_set_runner>;

// A question with the caller's buttons; a null title means "Question".
int vel_message_ask(VelWindowStack* window_stack, const char* title, const char* text,
                    std::vector<VelMessageButton> buttons, int default_response);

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

// True for Yes, false for No, the default answer when the dialog is closed
// otherwise (Escape or the window's close button).
bool vel_message_ask_yes_no_question(VelWindowStack* window_stack, bool default_answer,
                                     bool warning_icon, const char* text);
bool vel_message_ask_yes_no_question_utf8_printf(VelWindowStack* window_stack, bool default_answer,
                                                 bool warning_icon, const char* format, ...)
    G_GNUC_PRINTF(4, 5);
