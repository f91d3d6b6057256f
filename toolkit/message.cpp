#include "toolkit/message.h"

#include <cstdarg>

#include "core/error.h"
#include "core/raii.h"
#include "toolkit/gui.h"

namespace {

struct MessageKind {
  const char* title;
  const char* icon;  // null: none
  int buttons;
};

constexpr MessageKind kError{"Error", "dialog-error", VEL_GUI_DIALOG_BUTTONS_CLOSE};
constexpr MessageKind kMessage{"Message", nullptr, VEL_GUI_DIALOG_BUTTONS_OK};
constexpr MessageKind kQuestion{"Question", "dialog-question", 0};
constexpr MessageKind kWarning{"Warning", "dialog-warning", VEL_GUI_DIALOG_BUTTONS_CLOSE};

GtkWidget* build_dialog(const char* title, const char* icon, int buttons, const char* text) {
  GtkWidget* dialog = vel_gui_create_dialog(title, buttons);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  GtkWidget* hbox = vel_gui_pack_hbox(content, true, false);
  if (icon != nullptr) {
    GtkWidget* icon_box = vel_gui_pack_vbox(hbox, false, false);
    vel_gui_pack_image_from_icon_name(icon_box, icon, GTK_ICON_SIZE_DIALOG);
    vel_gui_set_box_spacing(hbox, 20);
    vel_gui_set_margins(hbox, 20, 25, 20, 20);
  } else {
    vel_gui_set_box_spacing(hbox, 25);
    vel_gui_set_margins(hbox, 20, 25, 20, 25);
  }
  // Plain text: messages carry file names and error texts that may hold '<'.
  vel_gui_pack_label(hbox, text != nullptr ? text : "", 0, 0);
  return dialog;
}

int show(VelWindowStack* window_stack, const MessageKind& kind, const char* text) {
  return vel_message_run_and_destroy_dialog(
      window_stack, build_dialog(kind.title, kind.icon, kind.buttons, text));
}

}  // namespace

int vel_message_run_and_destroy_dialog(VelWindowStack* window_stack, GtkWidget* dialog) {
  if (window_stack != nullptr) vel_window_stack_push_window(window_stack, dialog);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  if (window_stack != nullptr) vel_window_stack_pop_window(window_stack);
  return response;
}

void vel_message_show(VelWindowStack* window_stack, const char* text) {
  show(window_stack, kMessage, text);
}

void vel_message_show_utf8_printf(VelWindowStack* window_stack, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vel_utf8_vprintf(format, args);
  va_end(args);
  vel_message_show(window_stack, text.c_str());
}

void vel_message_show_error(VelWindowStack* window_stack, const char* text) {
  show(window_stack, kError, text);
}

void vel_message_show_error_utf8_printf(VelWindowStack* window_stack, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vel_utf8_vprintf(format, args);
  va_end(args);
  vel_message_show_error(window_stack, text.c_str());
}

void vel_message_show_unknown_error(VelWindowStack* window_stack) {
  vel_message_show_error(window_stack, vel_error_message_unknown);
}

void vel_message_show_warning(VelWindowStack* window_stack, const char* text) {
  show(window_stack, kWarning, text);
}

void vel_message_show_warning_utf8_printf(VelWindowStack* window_stack, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vel_utf8_vprintf(format, args);
  va_end(args);
  vel_message_show_warning(window_stack, text.c_str());
}

gboolean vel_message_ask_yes_no_question(VelWindowStack* window_stack, gboolean default_answer,
                                         gboolean warning_icon, const char* text) {
  int response = show(window_stack,
                      MessageKind{kQuestion.title, warning_icon ? kWarning.icon : kQuestion.icon,
                                  VEL_GUI_DIALOG_BUTTONS_NO_YES},
                      text);
  if (response == GTK_RESPONSE_YES) return TRUE;
  if (response == GTK_RESPONSE_NO) return FALSE;
  return default_answer;
}

gboolean vel_message_ask_yes_no_question_utf8_printf(VelWindowStack* window_stack,
                                                     gboolean default_answer, gboolean warning_icon,
                                                     const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vel_utf8_vprintf(format, args);
  va_end(args);
  return vel_message_ask_yes_no_question(window_stack, default_answer, warning_icon, text.c_str());
}

GtkWidget* vel_message_create_question_dialog(const char* title, const char* text) {
  return build_dialog(title != nullptr ? title : kQuestion.title, kQuestion.icon, 0, text);
}

GtkWidget* vel_message_create_question_dialog_utf8_printf(const char* title, const char* format,
                                                          ...) {
  va_list args;
  va_start(args, format);
  std::string text = vel_utf8_vprintf(format, args);
  va_end(args);
  return vel_message_create_question_dialog(title, text.c_str());
}
