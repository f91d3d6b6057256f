/*
 * Runs the two radio-button dialogs that set an object file's mark ID style and its view text size
 * method. Both go through run_radio_dialog, where the value of each choice is the index of its
 * button in the vector the build callback returns. The button for the stored value starts active,
 * and OK reports the index of the active button. The file field changes only after OK, and each
 * public function reports with its bool whether it did.
 */
#include "editor/object_file_visuals.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/object_file.h"
#include "toolkit/gui.h"
#include "toolkit/window_stack.h"
#include "toolkit/gui_ok_cancel_row.h"

namespace {

struct RadioDialog {
  GtkWidget* window = nullptr;
  std::vector<GtkWidget*> radios;
  // Empty until OK; Cancel, Escape or closing the window leave it so.
  std::optional<uint32_t> chosen;
};

void on_ok(GtkButton*, gpointer data) {
  auto* d = static_cast<RadioDialog*>(data);
  // Scans every button and keeps the last active index; within one radio group only one is active.
  for (size_t i = 0; i < d->radios.size(); ++i) {
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(d->radios[i]))) {
      d->chosen = static_cast<uint32_t>(i);
    }
  }
  gtk_widget_destroy(d->window);
}

void on_cancel(GtkButton*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

// The radio button of each value in value order, packed by `build` into the
// dialog's box; OK and Cancel below, kept apart by a label of blanks. The
// value chosen with OK, or none.
std::optional<uint32_t> run_radio_dialog(
    EditorContext& context, const char* title,
    const std::function<std::vector<GtkWidget*>(GtkWidget* box)>& build, uint32_t current) {
  RadioDialog d;
  d.window = vel_gui_create_window(title);
  gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_resizable(GTK_WINDOW(d.window), FALSE);
  GtkWidget* box = vel_gui_add_vbox(d.window, true);
  d.radios = build(box);
  // A stored value with no button, such as 3 with three buttons, activates none here and leaves
  // the group as GTK built it.
  if (current < d.radios.size()) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d.radios[current]), TRUE);
  }
  GtkWidget* buttons = vel_gui_pack_hbox(box, false, true);
  GtkWidget* ok = vel_gui_pack_button(buttons, "OK", true);
  // A label of blanks spaces OK apart from Cancel.
  vel_gui_pack_label(buttons, "                    ", 0.5f, 0.5f);
  GtkWidget* cancel = vel_gui_pack_button(buttons, "Cancel", false);
  g_signal_connect(ok, "clicked", G_CALLBACK(on_ok), &d);
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), d.window);
  // Escape clicks Cancel, so it too returns none.
  vel_gui_click_on_escape(cancel);
  vel_window_stack_run_window(context.window_stack, d.window, false, ok, nullptr, nullptr);
  // The index of the button that was active at OK, or none.
  return d.chosen;
}

std::vector<GtkWidget*> pack_radios(GtkWidget* box, std::initializer_list<const char*> labels) {
  std::vector<GtkWidget*> radios;
  for (const char* label : labels) {
    // The first button starts a group and every later one joins the first's, so choosing one
    // clears the others.
    radios.push_back(
        radios.empty() ? vel_gui_pack_radio_button(box, nullptr, label, false)
                       : vel_gui_pack_radio_button_from_widget(box, radios.front(), label, false));
  }
  return radios;
}

}  // namespace

bool run_mark_id_style_dialog(EditorContext& context) {
  VelObjectFile& file = *context.object_file;
  const std::optional<uint32_t> style = run_radio_dialog(
      context, "Mark ID style",
      [](GtkWidget* box) {
        GtkWidget* frame_box = vel_gui_pack_vbox_in_frame(box, false, "Mark ID style", false);
        // Button order gives the stored values: 0 for letters, 1 for M-numbers, 2 for #-numbers.
        return pack_radios(frame_box, {"A, B, C... AA, AB...", "M1, M2, M3... M10, M11...",
                                       "#1, #2, #3... #10, #11..."});
      },
      file.mark_id_style);
  if (!style) return false;
  // Stored on OK even when unchanged; the callers then mark the file modified and redraw.
  file.mark_id_style = *style;
  return true;
}

bool run_view_text_size_dialog(EditorContext& context) {
  VelObjectFile& file = *context.object_file;
  const std::optional<uint32_t> method = run_radio_dialog(
      context, "View text size method",
      [](GtkWidget* box) {
        vel_gui_pack_label(box,
                           "Select how the software calculates the size of all text elements\nin "
                           "the views for this object file.",
                           0.0f, 0.5f);
        vel_gui_pack_label(box, "The new method is the recommended choice:", 0.0f, 0.5f);
        // New method is button 0 and Old method button 1, so those are the stored values.
        std::vector<GtkWidget*> radios = pack_radios(box, {"New method"});
        vel_gui_pack_label(box,
                           "The old method exists for compatibility with reports made\nwith old "
                           "versions of Velmoranth:",
                           0.0f, 0.5f);
        // Joins the first button's group even though a label lies between them.
        radios.push_back(
            vel_gui_pack_radio_button_from_widget(box, radios.front(), "Old method", false));
        return radios;
      },
      file.view_text_size_method);
  if (!method) return false;
  // Returns true on any OK, like the mark ID style dialog.
  file.view_text_size_method = *method;
  return true;
}
