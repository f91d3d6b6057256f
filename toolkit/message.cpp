/*
 * Builds every message, warning, error and question as a VelMessageRequest and hands it to one
 * process-wide runner. When no runner is installed, the request goes to vel_message_run_dialog,
 * which builds a modal GTK dialog, runs it on the request's window stack and destroys it. The show
 * helpers fix the title, the kind and a single button, while the question functions take the
 * caller's buttons and default response. The printf variants format with vel_utf8_vprintf and then
 * forward the text. vel_message_set_runner swaps the runner and returns the one it replaced.
 */
#include "toolkit/message.h"

#include <cstdarg>
#include <string>
#include <utility>

#include "core/error.h"
#include "toolkit/gtk_deprecated.h"
#include "toolkit/gui.h"

namespace {

// About as wide as a line of a book: wider text is hard to follow.
constexpr int kMessageWidthChars = 70;

// A function-local static is built on first use, so the runner exists before any message is shown.
// An empty std::function stands for the real dialog.
VelMessageRunner& installed_runner() {
  static VelMessageRunner runner;
  return runner;
}

// The installed runner is called when it holds a callable, else the real dialog; the result is
// whatever response that one returns.
int run(const VelMessageRequest& request) {
  const VelMessageRunner& runner = installed_runner();
  return runner ? runner(request) : vel_message_run_dialog(request);
}

// Gives the icon name shown beside the text, or null for plain messages, which build_dialog then
// lays out without an icon column. Both warning kinds share the warning icon. The trailing return
// only covers values outside the enumerators.
const char* icon_of(VelMessageKind kind) {
  switch (kind) {
    case VelMessageKind::message:
      return nullptr;
    case VelMessageKind::warning:
    case VelMessageKind::warning_question:
      return "dialog-warning";
    case VelMessageKind::error:
      return "dialog-error";
    case VelMessageKind::question:
      return "dialog-question";
  }
  return nullptr;
}

// A message with its one button, which is also what closing it gives.
void show(VelWindowStack* window_stack, VelMessageKind kind, const char* title,
          VelMessageButton button, const char* text) {
  VelMessageRequest request;
  request.kind = kind;
  request.title = title;
  // A null text becomes an empty string, because constructing a std::string from a null pointer is
  // undefined.
  request.text = text != nullptr ? text : "";
  // The response must be read before the next line moves the button into the vector.
  request.default_response = button.response;
  request.buttons.push_back(std::move(button));
  request.window_stack = window_stack;
  // The response is dropped, since these messages have only one outcome.
  run(request);
}

void show_message(VelWindowStack* window_stack, const char* text) {
  show(window_stack, VelMessageKind::message, "Message", {"OK", GTK_RESPONSE_OK}, text);
}
void show_error(VelWindowStack* window_stack, const char* text) {
  show(window_stack, VelMessageKind::error, "Error", {"Close", GTK_RESPONSE_CLOSE}, text);
}
void show_warning(VelWindowStack* window_stack, const char* text) {
  show(window_stack, VelMessageKind::warning, "Warning", {"Close", GTK_RESPONSE_CLOSE}, text);
}

GtkWidget* build_dialog(const VelMessageRequest& request) {
  GtkWidget* dialog = vel_gui_create_dialog(request.title.c_str(), 0);
  GtkDialog* d = GTK_DIALOG(dialog);
  // Labels are shown as given: no mnemonic is taken from an underscore. A
  // stock identifier ("gtk-close") gives the stock button.
  std::vector<int> alternative_order;
  for (const VelMessageButton& button : request.buttons) {
    // A label that names no stock item gives null, and the label is then used as plain button
    // text.
    GtkWidget* widget = vel_gtk_stock_button_new(button.label.c_str());
    if (widget == nullptr) widget = gtk_button_new_with_label(button.label.c_str());
    gtk_widget_set_can_default(widget, TRUE);
    gtk_widget_show(widget);
    // The response registered here is what gtk_dialog_run returns when this button is pressed.
    gtk_dialog_add_action_widget(d, widget, button.response);
    // Inserting at the front builds the reversed order: the buttons No, Yes give {Yes, No}.
    alternative_order.insert(alternative_order.begin(), button.response);
  }
  // Where the desktop puts the affirmative button first, the order turns round.
  if (alternative_order.size() > 1) {
    // The -1 ends the list, since the call takes only the array. A single button has no order to
    // turn, so the whole step is skipped for it.
    alternative_order.push_back(-1);
    vel_gtk_dialog_set_alternative_button_order(d, alternative_order.data());
  }
  GtkWidget* content = gtk_dialog_get_content_area(d);
  GtkWidget* hbox = vel_gui_pack_hbox(content, true, false);
  // With an icon, the spacing is 20 and the last margin is 20; without one, both are 25.
  if (const char* icon = icon_of(request.kind)) {
    GtkWidget* icon_box = vel_gui_pack_vbox(hbox, false, false);
    vel_gui_pack_image_from_icon_name(icon_box, icon, GTK_ICON_SIZE_DIALOG);
    vel_gui_set_box_spacing(hbox, 20);
    vel_gui_set_margins(hbox, 20, 25, 20, 20);
  } else {
    vel_gui_set_box_spacing(hbox, 25);
    vel_gui_set_margins(hbox, 20, 25, 20, 25);
  }
  // Plain text: messages carry file names and error texts that may hold '<'.
  // Long ones wrap at a readable width, an object ID or a path within its
  // characters and without a hyphen that would read as part of it.
  GtkWidget* label = vel_gui_pack_label(hbox, request.text.c_str(), 0, 0);
  vel_gui_wrap_label_anywhere(label, kMessageWidthChars);
  return dialog;
}

}  // namespace

// The dialog is pushed before running, so it is transient for the window below. The stack is
// popped only after the dialog is destroyed.
int vel_message_run_dialog(const VelMessageRequest& request) {
  VelWindowStack* stack = request.window_stack;
  GtkWidget* dialog = build_dialog(request);
  if (stack != nullptr) vel_window_stack_push_window(stack, dialog);
  // This blocks in a nested main loop until some response arrives. Escape or the window's close
  // button gives a response that no button has.
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  if (stack != nullptr) vel_window_stack_pop_window(stack);
  // Any response matching no button maps to default_response. For example, closing a yes/no
  // question whose default is No yields GTK_RESPONSE_NO.
  for (const VelMessageButton& button : request.buttons) {
    if (button.response == response) return response;
  }
  return request.default_response;
}

// std::exchange stores the new runner and hands back the old one. Passing an empty runner brings
// back the real dialog.
VelMessageRunner vel_message_set_runner(VelMessageRunner runner) {
  return std::exchange(installed_runner(), std::move(runner));
}

int vel_message_ask(VelWindowStack* window_stack, const char* title, const char* text,
                    std::vector<VelMessageButton> buttons, int default_response) {
  VelMessageRequest request;
  request.kind = VelMessageKind::question;
  // The caller's button vector is moved in and so consumed.
  request.title = title != nullptr ? title : "Question";
  request.text = text != nullptr ? text : "";
  request.buttons = std::move(buttons);
  request.default_response = default_response;
  request.window_stack = window_stack;
  return run(request);
}

void vel_message_show(VelWindowStack* window_stack, const char* text) {
  show_message(window_stack, text);
}

void vel_message_show_utf8_printf(VelWindowStack* window_stack, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vel_utf8_vprintf(format, args);
  va_end(args);
  show_message(window_stack, text.c_str());
}

void vel_message_show_error(VelWindowStack* window_stack, const char* text) {
  show_error(window_stack, text);
}

void vel_message_show_error_utf8_printf(VelWindowStack* window_stack, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vel_utf8_vprintf(format, args);
  va_end(args);
  show_error(window_stack, text.c_str());
}

void vel_message_show_unknown_error(VelWindowStack* window_stack) {
  show_error(window_stack, vel_error_message_unknown);
}

void vel_message_show_warning(VelWindowStack* window_stack, const char* text) {
  show_warning(window_stack, text);
}

void vel_message_show_warning_utf8_printf(VelWindowStack* window_stack, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vel_utf8_vprintf(format, args);
  va_end(args);
  show_warning(window_stack, text.c_str());
}

bool vel_message_ask_yes_no_question(VelWindowStack* window_stack, bool default_answer,
                                     bool warning_icon, const char* text) {
  VelMessageRequest request;
  request.kind = warning_icon ? VelMessageKind::warning_question : VelMessageKind::question;
  request.title = "Question";
  request.text = text != nullptr ? text : "";
  // No is listed first, left to right. build_dialog reverses the pair where the desktop puts the
  // affirmative button first.
  request.buttons = {{"No", GTK_RESPONSE_NO}, {"Yes", GTK_RESPONSE_YES}};
  request.default_response = default_answer ? GTK_RESPONSE_YES : GTK_RESPONSE_NO;
  request.window_stack = window_stack;
  // Only Yes, chosen or given as the default, returns true. Any other response a runner returns
  // counts as No.
  return run(request) == GTK_RESPONSE_YES;
}

bool vel_message_ask_yes_no_question_utf8_printf(VelWindowStack* window_stack, bool default_answer,
                                                 bool warning_icon, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vel_utf8_vprintf(format, args);
  va_end(args);
  return vel_message_ask_yes_no_question(window_stack, default_answer, warning_icon, text.c_str());
}
