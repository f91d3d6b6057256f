/*
 * Builds and runs the window that edits one remark's code and description. The window's widgets,
 * the remark and the codeset meet in a RemarkWindow held on vel_remark_gui_edit_remark's stack;
 * the OK handler checks every input before it writes anything, so the remark changes only when all
 * checks pass. A result flag set just before the window is destroyed tells the caller whether OK
 * stored the changes.
 */
#include "toolkit/custom_remark_dialog.h"

#include <optional>
#include <string>
#include <utility>

#include "core/error.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/message.h"
#include "toolkit/spacifying_entry.h"

namespace {

struct RemarkWindow {
  VelWindowStack* window_stack;
  GtkWidget* window;
  GtkWidget* code_entry;
  VelLangstrEditor* editor;
  VelRemark* remark;
  const VelCodeset* codeset;
  // Set only by on_ok after the remark has been written; cancelling or closing leaves it false.
  bool result = false;
};

void on_ok(GtkButton*, gpointer data) {
  auto* w = static_cast<RemarkWindow*>(data);
  std::optional<std::string> code =
      vel_spacifying_entry_get_text(VEL_SPACIFYING_ENTRY(w->code_entry));
  // An entry that yields no text keeps the window open with no message of its own.
  if (!code) return;
  if (code->empty()) {
    vel_message_show_error(w->window_stack, "Missing a code.");
    return;
  }
  // Byte for byte, and only for a new code: keeping a remark's own code is no clash.
  if (w->codeset != nullptr && *code != w->remark->code &&
      vel_remark_list_get_remark_for_code(w->codeset->remarks, *code) != nullptr) {
    vel_message_show_error(w->window_stack, "That code is already taken.");
    return;
  }
  VelLangstr description;
  // A failing editor leaves its reason in vel_error_get, which is shown as is.
  if (!vel_langstr_editor_get_text(w->editor, description)) {
    vel_message_show_error(w->window_stack, vel_error_get());
    return;
  }
  if (description.translations.empty()) {
    vel_message_show_error(w->window_stack, "Missing a description.");
    return;
  }
  // Reached only after every check, so a rejected entry never leaves the remark half changed.
  w->remark->code = std::move(*code);
  w->remark->description = std::move(description);
  w->result = true;
  gtk_widget_destroy(w->window);
}

void on_cancel(GtkButton*, gpointer data) {
  gtk_widget_destroy(static_cast<RemarkWindow*>(data)->window);
}

// Connected with g_signal_connect_object, so it stops running once the window object is gone.
void on_shrunk(VelLangstrEditor*, gpointer window) {
  vel_gui_resize_window_to_minimum_unless_maximized(GTK_WIDGET(window));
}

}  // namespace

bool vel_remark_gui_edit_remark(VelWindowStack* window_stack, const VelSettings* settings,
                                VelRemark& remark, const VelCodeset* codeset, const char* title) {
  GtkWidget* window = vel_gui_create_window(title);
  GtkWidget* box = vel_gui_add_vbox(window, true);
  vel_gui_pack_label_for_input_field(box, "Remark code", true, 0, 0.5f);
  GtkWidget* code_entry = vel_spacifying_entry_new(false);
  vel_spacifying_entry_set_text(VEL_SPACIFYING_ENTRY(code_entry), remark.code);
  gtk_entry_set_activates_default(GTK_ENTRY(code_entry), TRUE);
  gtk_widget_show(code_entry);
  gtk_box_pack_start(GTK_BOX(box), code_entry, FALSE, FALSE, 0);
  vel_gui_pack_label_for_input_field(box, "Short description", true, 0, 0.5f);
  GtkWidget* editor = vel_gui_pack_langstr_editor(box, window_stack, settings, false,
                                                  remark.description, nullptr, true);
  g_signal_connect_object(editor, "shrunk", G_CALLBACK(on_shrunk), window, GConnectFlags(0));
  // The button handlers receive this local's address, so the window must be gone before this
  // function returns and the local goes out of scope.
  RemarkWindow state{window_stack, window, code_entry, VEL_LANGSTR_EDITOR(editor),
                     &remark,      codeset};
  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(box);
  GtkWidget* ok = buttons.ok;
  GtkWidget* cancel = buttons.cancel;
  g_signal_connect(ok, "clicked", G_CALLBACK(on_ok), &state);
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), &state);
  vel_window_stack_run_window(window_stack, window, false, code_entry, nullptr, nullptr);
  return state.result;
}
