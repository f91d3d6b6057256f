/*
 * Runs the two dialogs that change a view appearance. Framing has three sliders for the sides,
 * frame and mount widths. Configure view has name, comment and printout choices, plus an optional
 * way into framing. Each dialog works on a clone of the appearance and of its view, which the
 * dialog's own ViewCanvas previews, so a change shows at once and the caller's appearance is
 * untouched until OK. OK copies only the chosen values back; Cancel discards the clone. Errors
 * from cloning or from reading the editors come through vel_error_get and are shown on the window
 * stack.
 */
#include "editor/view_configure_windows.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

#include "core/error.h"
#include "editor/hscale.h"
#include "editor/view_canvas.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/message.h"

namespace {

// The caller's appearance cloned, showing a clone of its view; both owned.
struct WorkingCopy {
  std::unique_ptr<VelViewAppearance> appearance;
  std::unique_ptr<VelView> view;
};

// Gives nullopt when either clone fails, leaving the error for vel_error_get. The appearance must
// show a view, since its view is read through. The cloned appearance is pointed at the cloned
// view, so edits to the copy never reach the caller's view.
std::optional<WorkingCopy> make_working_copy(const VelViewAppearance& view_appearance) {
  WorkingCopy copy;
  copy.appearance = vel_view_appearance_clone(view_appearance);
  if (!copy.appearance) return std::nullopt;
  copy.view = vel_view_clone(*view_appearance.view);
  if (!copy.view) return std::nullopt;
  copy.appearance->view = copy.view.get();
  return copy;
}

// Only these three framing widths move between views; everything else in the target stays as it
// was.
void copy_widths(VelView& target, const VelView& source) {
  target.sides_size = source.sides_size;
  target.frame_size = source.frame_size;
  target.mount_size = source.mount_size;
}

void pack_ok_and_cancel(GtkWidget* box, GtkWidget* window, GCallback on_ok, gpointer data) {
  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(box);
  GtkWidget* ok = buttons.ok;
  GtkWidget* cancel = buttons.cancel;
  // Cancel destroys the window without touching the dialog's ok flag, so cancelling makes the run
  // return false.
  g_signal_connect(ok, "clicked", on_ok, data);
  g_signal_connect_swapped(cancel, "clicked", G_CALLBACK(gtk_widget_destroy), window);
}

// ---- "View framing" ----

struct FramingWindow {
  // Lives on the running function's stack, and the handlers are given its address, so it must
  // outlast the window. ok is set only by the OK handler.
  EditorContext* context = nullptr;
  VelView* working_view = nullptr;
  GtkWidget* window = nullptr;
  ViewCanvas* canvas = nullptr;
  bool ok = false;
};

void framing_value_changed(GtkRange* scale, gpointer data) {
  auto* w = static_cast<FramingWindow*>(data);
  // Each scale carries a pointer to the width field it edits, so one handler serves all three; the
  // slider's value is truncated to a whole width.
  auto* width = static_cast<int32_t*>(g_object_get_data(G_OBJECT(scale), "framing-width"));
  *width = static_cast<int32_t>(gtk_range_get_value(scale));
  // The preview shows the working view, so telling the canvas that its size changed redraws the
  // new framing at once.
  view_canvas_notify_view_size_changed(w->canvas);
}

void framing_ok(GtkButton*, gpointer data) {
  auto* w = static_cast<FramingWindow*>(data);
  // Set before the window is destroyed, because the caller reads it once the window is gone.
  w->ok = true;
  gtk_widget_destroy(w->window);
}

void attach_framing_scale(FramingWindow& w, GtkWidget* grid, int row, const char* label,
                          int32_t* width, int upper) {
  GtkWidget* text = vel_gui_create_label(label, 0.0f, 0.5f);
  gtk_grid_attach(GTK_GRID(grid), text, 0, row, 1, 1);
  GtkWidget* scale = gui_create_hscale(true, 150, 0, upper, 1, *width, 1);
  gtk_widget_show(scale);
  gtk_grid_attach(GTK_GRID(grid), scale, 1, row, 1, 1);
  // The field belongs to the working view, which must therefore live as long as the window.
  g_object_set_data(G_OBJECT(scale), "framing-width", width);
  g_signal_connect(scale, "value-changed", G_CALLBACK(framing_value_changed), &w);
}

bool run_view_gui_framing_window(EditorContext& context, VelReportType* report_type,
                                 VelReport* report, VelViewAppearance& view_appearance) {
  // When cloning fails, the error is shown and nothing changes.
  std::optional<WorkingCopy> copy = make_working_copy(view_appearance);
  if (!copy) {
    vel_message_show_error(context.window_stack, vel_error_get());
    return false;
  }
  FramingWindow w;
  w.context = &context;
  w.working_view = copy->view.get();
  w.window = vel_gui_create_window("View framing");
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(w.window, true);
  w.canvas = VIEW_CANVAS(view_canvas_new(context, false, false));
  gtk_widget_set_size_request(GTK_WIDGET(w.canvas), 500, 400);
  gtk_widget_show(GTK_WIDGET(w.canvas));
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(w.canvas), TRUE, TRUE, 0);
  // The preview shows the cloned appearance, whose view is the one the sliders edit.
  view_canvas_set_contents(w.canvas, report_type, report, copy->appearance.get());

  GtkWidget* frame_box = vel_gui_pack_vbox_in_frame(box, false, "Framing", true);
  GtkWidget* grid = vel_gui_create_grid(true);
  gtk_box_pack_start(GTK_BOX(frame_box), grid, FALSE, FALSE, 0);
  const VelImage* image = copy->view->image;
  // Each width can go up to the image's longer side; with no image the top of the range is 0.
  const int upper = image != nullptr ? std::max(image->width, image->height) : 0;
  attach_framing_scale(w, grid, 0, "Sides size:", &copy->view->sides_size, upper);
  attach_framing_scale(w, grid, 1, "Frame size:", &copy->view->frame_size, upper);
  attach_framing_scale(w, grid, 2, "Mount size:", &copy->view->mount_size, upper);
  gtk_widget_show_all(grid);
  pack_ok_and_cancel(box, w.window, G_CALLBACK(framing_ok), &w);
  vel_window_stack_run_window(context.window_stack, w.window, false, nullptr, nullptr, nullptr);
  // Only the three widths go back on OK; the clones are freed when copy leaves scope, whichever
  // button was pressed.
  if (w.ok) copy_widths(*view_appearance.view, *copy->view);
  return w.ok;
}

// ---- "Configure view" ----

struct ConfigureWindow {
  EditorContext* context = nullptr;
  VelReportType* report_type = nullptr;
  VelReport* report = nullptr;
  VelViewAppearance* working = nullptr;
  GtkWidget* window = nullptr;
  ViewCanvas* canvas = nullptr;
  GtkWidget* name_editor = nullptr;
  GtkWidget* comment_editor = nullptr;
  GtkWidget* include_name = nullptr;
  GtkWidget* include_legend = nullptr;
  GtkWidget* extra_copy = nullptr;  // only for an appearance with close-ups
  bool ok = false;
};

void edit_framing_clicked(GtkButton*, gpointer data) {
  auto* w = static_cast<ConfigureWindow*>(data);
  // Framing runs on the working copy and clones it again. Its widths reach the working view on OK,
  // and they reach the caller only if this dialog is accepted as well.
  if (view_gui_configure_framing(*w->context, w->report_type, w->report, *w->working)) {
    view_canvas_notify_view_size_changed(w->canvas);
  }
}

void shrunk(GtkWidget*, gpointer window) {
  // The text editors send this when they shrink, so the window does not keep its larger size.
  vel_gui_resize_window_to_minimum_unless_maximized(GTK_WIDGET(window));
}

bool is_active(GtkWidget* check_button) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check_button)) != FALSE;
}

void configure_ok(GtkButton*, gpointer data) {
  auto* w = static_cast<ConfigureWindow*>(data);
  VelWindowStack* stack = w->context->window_stack;
  VelLangstr name;
  VelLangstr comment;
  // On failure the window stays open with the error shown, so OK can be pressed again after a
  // correction.
  if (!vel_langstr_editor_get_text(VEL_LANGSTR_EDITOR(w->name_editor), name) ||
      !vel_langstr_editor_get_text(VEL_LANGSTR_EDITOR(w->comment_editor), comment)) {
    vel_message_show_error(stack, vel_error_get());
    return;
  }
  // Left empty when there is no check button, so an appearance without close-ups keeps its flag.
  std::optional<bool> extra_copy;
  if (w->extra_copy != nullptr) extra_copy = is_active(w->extra_copy);
  if (!view_gui_configure_take_choices(*w->working, name, comment, is_active(w->include_name),
                                       is_active(w->include_legend), extra_copy)) {
    vel_message_show_error(stack, vel_error_get());
    return;
  }
  w->ok = true;
  gtk_widget_destroy(w->window);
}

GtkWidget* pack_frame(GtkWidget* box, bool expand, const char* label, bool required) {
  return vel_gui_pack_vbox_in_frame_with_input_field_label(box, expand, label, required, true);
}

bool view_gui_configure_window_run(EditorContext& context, VelReportType* report_type,
                                   VelReport* report, VelViewAppearance& view_appearance,
                                   bool framing_editable) {
  std::optional<WorkingCopy> copy = make_working_copy(view_appearance);
  if (!copy) {
    vel_message_show_error(context.window_stack, vel_error_get());
    return false;
  }
  VelViewAppearance& working = *copy->appearance;
  const VelSettings* settings = settings_of(context);
  ConfigureWindow w;
  w.context = &context;
  w.report_type = report_type;
  w.report = report;
  w.working = &working;
  w.window = vel_gui_create_window("Configure view");
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(w.window, true);

  GtkWidget* appearance = pack_frame(box, true, "Appearance", false);
  w.canvas = VIEW_CANVAS(view_canvas_new(context, true, false));
  // Shorter when the Edit framing button shares the frame with the preview.
  gtk_widget_set_size_request(GTK_WIDGET(w.canvas), 200, framing_editable ? 150 : 200);
  gtk_widget_show(GTK_WIDGET(w.canvas));
  gtk_box_pack_start(GTK_BOX(appearance), GTK_WIDGET(w.canvas), TRUE, TRUE, 0);
  view_canvas_set_contents(w.canvas, report_type, report, &working);
  if (framing_editable) {
    GtkWidget* edit = vel_gui_pack_button_in_alignment(appearance, false, "Edit framing", false,
                                                       0.5f, 0.5f, 0.0f, 0.0f);
    g_signal_connect(edit, "clicked", G_CALLBACK(edit_framing_clicked), &w);
  }

  GtkWidget* name_box = pack_frame(box, false, "Name", true);
  w.name_editor = vel_gui_pack_langstr_editor(name_box, context.window_stack, settings, false,
                                              working.name, nullptr, true);

  GtkWidget* printout = pack_frame(box, false, "Printout settings", false);
  // The check buttons ask what to include, while the appearance stores what to hide, hence the
  // negation on the way in and on the way out.
  w.include_name = vel_gui_pack_check_button(printout, "Include name", !working.hide_name);
  w.include_legend = vel_gui_pack_check_button(printout, "Include legend (remark descriptions)",
                                               !working.hide_legend);
  // The extra copy leaves out close-ups, so the choice is offered only when there are some.
  if (!working.closeups.empty()) {
    w.extra_copy = vel_gui_pack_check_button(printout, "Extra copy without the close-ups",
                                             working.extra_copy_without_closeups);
  }

  GtkWidget* comment_box = pack_frame(box, false, "Comment", false);
  w.comment_editor = vel_gui_pack_langstr_editor(comment_box, context.window_stack, settings, false,
                                                 working.comment, nullptr, true);
  g_signal_connect(w.name_editor, "shrunk", G_CALLBACK(shrunk), w.window);
  g_signal_connect(w.comment_editor, "shrunk", G_CALLBACK(shrunk), w.window);

  pack_ok_and_cancel(box, w.window, G_CALLBACK(configure_ok), &w);
  vel_window_stack_run_window(context.window_stack, w.window, false, w.name_editor, nullptr,
                              nullptr);
  // Copied back only on OK; the working copy is freed on return either way.
  if (w.ok) view_gui_configure_copy_back(view_appearance, working, framing_editable);
  return w.ok;
}

}  // namespace

bool view_gui_configure_take_choices(VelViewAppearance& working, const VelLangstr& name,
                                     const VelLangstr& comment, bool include_name,
                                     bool include_legend, std::optional<bool> extra_copy) {
  // Checked before anything is set, so a refused name leaves working unchanged; a name with no
  // translations counts as missing.
  if (name.translations.empty()) {
    vel_error_set("The view must have a name.");
    return false;
  }
  vel_view_appearance_set_name(working, name);
  vel_view_appearance_set_comment(working, comment);
  working.hide_name = !include_name;
  working.hide_legend = !include_legend;
  // When extra_copy is unset, the stored flag is kept.
  if (extra_copy) working.extra_copy_without_closeups = *extra_copy;
  return true;
}

void view_gui_configure_copy_back(VelViewAppearance& view_appearance,
                                  const VelViewAppearance& working, bool framing_editable) {
  // The widths go back only when framing could be edited here; otherwise the caller's framing
  // stays as it was even if the copy differs.
  if (framing_editable) copy_widths(*view_appearance.view, *working.view);
  vel_view_appearance_set_name(view_appearance, working.name);
  vel_view_appearance_set_comment(view_appearance, working.comment);
  view_appearance.hide_name = working.hide_name;
  view_appearance.hide_legend = working.hide_legend;
  view_appearance.extra_copy_without_closeups = working.extra_copy_without_closeups;
}

// The two public entry points each run one of the dialogs, which stay private to this file.
bool view_gui_configure(EditorContext& context, VelReportType* report_type, VelReport* report,
                        VelViewAppearance& view_appearance, bool framing_editable) {
  return view_gui_configure_window_run(context, report_type, report, view_appearance,
                                       framing_editable);
}

// Configure view's Edit framing button calls this too, so framing can run nested on that dialog's
// working copy.
bool view_gui_configure_framing(EditorContext& context, VelReportType* report_type,
                                VelReport* report, VelViewAppearance& view_appearance) {
  return run_view_gui_framing_window(context, report_type, report, view_appearance);
}
