// The four windows; what the details windows show and do is in
// mark_windows_details.cpp.
#include "editor/mark_windows.h"

#include "core/error.h"
#include "editor/cropped_view_display.h"
#include "editor/mark_history_window.h"
#include "toolkit/gfx_mark.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/message.h"
#include "toolkit/window_stack.h"

namespace {

// The largest size of the mark or close-up picture in the finish and details windows.
constexpr int kDisplayMaxWidth = 500;
constexpr int kDisplayMaxHeight = 400;

void set_shown(GtkWidget* widget, bool shown) {
  gtk_widget_set_visible(widget, shown ? TRUE : FALSE);
}

void shrink(GtkWidget* window) {
  // Shrinking is skipped while the window is maximized.
  vel_gui_resize_window_to_minimum_unless_maximized(window);
}

// ---- the finish windows ----

struct FinishWindow {
  EditorContext* context = nullptr;
  // One of the two.
  VelCloseup* closeup = nullptr;
  VelMarkAppearance* appearance = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* label = nullptr;
  GtkWidget* editor = nullptr;
  GtkWidget* add_button = nullptr;
  GtkWidget* erase_button = nullptr;
  // True only after Finish stored the comment. Cancel and closing the window leave it false.
  bool result = false;
};

void show_comment(FinishWindow& w, bool shown) {
  // The add button and the comment widgets are never shown together.
  set_shown(w.add_button, !shown);
  set_shown(w.label, shown);
  set_shown(w.editor, shown);
  set_shown(w.erase_button, shown);
}

void on_finish_add_comment(GtkButton*, gpointer data) {
  auto& w = *static_cast<FinishWindow*>(data);
  // Only a mark needs its ID shown first. A close-up window has a null appearance and is not
  // checked.
  if (w.appearance != nullptr && !w.appearance->id_shown) {
    vel_message_show_error(w.context->window_stack,
                           "You need to place the mark ID in the view first before you can add a "
                           "mark comment.\n\nClick the [Cancel] button to go back to editing the "
                           "mark.");
    return;
  }
  // The window grows about its centre, as far as its monitor lets it.
  vel_window_stack_keep_window_centre(w.window);
  show_comment(w, true);
  // The editor gets the focus, so typing goes straight into the new comment.
  gtk_widget_grab_focus(w.editor);
}

void on_finish_erase_comment(GtkButton*, gpointer data) {
  auto& w = *static_cast<FinishWindow*>(data);
  vel_window_stack_keep_window_centre(w.window);
  // Only the editor is cleared. The model is changed only by Finish, so Cancel keeps the old
  // comment.
  show_comment(w, false);
  vel_langstr_editor_clear(VEL_LANGSTR_EDITOR(w.editor));
  shrink(w.window);
}

void on_finish_shrunk(VelLangstrEditor*, gpointer window) {
  shrink(GTK_WIDGET(window));
}

void on_finish(GtkButton*, gpointer data) {
  auto& w = *static_cast<FinishWindow*>(data);
  VelLangstr text;
  // If the editor's text cannot be read, an error is shown and the window stays open.
  if (!vel_langstr_editor_get_text(VEL_LANGSTR_EDITOR(w.editor), text)) {
    vel_message_show_error(w.context->window_stack, vel_error_get());
    return;
  }
  if (w.closeup != nullptr) {
    // A close-up's comment is replaced even when the text is empty, which is how an erased comment
    // is stored.
    w.closeup->comment = std::move(text);
  } else if (w.appearance->id_shown) {
    w.appearance->comment = std::move(text);
  } else {
    // A comment lives beside the ID label; without one it has nowhere to be.
    vel_langstr_free(w.appearance->comment);
  }
  // The window is destroyed only after the result is set, because the caller reads the result once
  // the window is gone.
  w.result = true;
  gtk_widget_destroy(w.window);
}

void on_destroy_button(GtkButton*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

struct FinishTexts {
  const char* label;
  const char* add;
  const char* erase;
};

// The display is packed by the caller into the box it is given first.
bool run_finish_window(FinishWindow& w, const FinishTexts& texts, const VelLangstr& comment,
                       bool comment_shown, GtkWidget* box) {
  // `w` lives on the caller's stack and the callbacks get its address. This depends on
  // vel_window_stack_run_window returning only after the window has closed, as the read of
  // w.result at the end shows.
  EditorContext& context = *w.context;
  w.label = vel_gui_pack_label_for_input_field(box, texts.label, false, 0, 0.5f);
  w.editor = vel_gui_pack_langstr_editor(box, context.window_stack, settings_of(context), false,
                                         comment, nullptr, true);
  // Connected with g_signal_connect_object, so the handler is tied to the window's lifetime.
  g_signal_connect_object(w.editor, "shrunk", G_CALLBACK(on_finish_shrunk), w.window,
                          GConnectFlags(0));
  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(box, "Finish");
  GtkWidget* group = vel_gui_create_hbox(true);
  // The add and erase buttons are packed at the end of the OK/Cancel row.
  gtk_box_pack_end(GTK_BOX(buttons.row), group, FALSE, FALSE, 0);
  w.add_button = vel_gui_pack_button(group, texts.add, false);
  w.erase_button = vel_gui_pack_button(group, texts.erase, false);
  // The starting state is set before the window runs, so the window opens showing either the
  // comment or the add button.
  show_comment(w, comment_shown);

  g_signal_connect(buttons.ok, "clicked", G_CALLBACK(on_finish), &w);
  g_signal_connect(buttons.cancel, "clicked", G_CALLBACK(on_destroy_button), w.window);
  g_signal_connect(w.add_button, "clicked", G_CALLBACK(on_finish_add_comment), &w);
  g_signal_connect(w.erase_button, "clicked", G_CALLBACK(on_finish_erase_comment), &w);
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER_ON_PARENT);
  // Without the comment row the keys go to Finish: Return finishes.
  vel_window_stack_run_window(context.window_stack, w.window, false,
                              comment_shown ? w.editor : buttons.ok, nullptr, nullptr);
  return w.result;
}

// ---- the details windows ----

struct DetailsWindow {
  EditorContext* context = nullptr;
  VelReportType* report_type = nullptr;
  VelReport* report = nullptr;
  VelViewAppearance* view_appearance = nullptr;
  // One of the two; the mark's appearance changes when it is erased.
  VelCloseup* closeup = nullptr;
  VelMarkAppearance* appearance = nullptr;
  ViewCanvas* canvas = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* id_value = nullptr;
  GtkWidget* created_value = nullptr;
  // The third row stays hidden while its caption is empty.
  GtkWidget* third_caption = nullptr;
  GtkWidget* third_value = nullptr;
  // Caption, scrolled window and text view of each text.
  struct Text {
    GtkWidget* caption = nullptr;
    GtkWidget* scrolled = nullptr;
    GtkWidget* view = nullptr;
  };
  Text remark_codes;
  Text comment;
  Text removal_comment;
  GtkWidget* action_row = nullptr;
  GtkWidget* erase_button = nullptr;
  GtkWidget* edit_button = nullptr;
  GtkWidget* comment_button = nullptr;
  GtkWidget* removal_comment_button = nullptr;
  GtkWidget* info_label = nullptr;
  // True tells the caller to go on and edit the close-up or mark. Erasing closes the window with
  // false.
  bool result = false;
};

GtkWidget* attach_label(GtkWidget* grid, int column, int row, const char* text) {
  GtkWidget* label = vel_gui_create_label(text, 0, 0.5f);
  gtk_grid_attach(GTK_GRID(grid), label, column, row, 1, 1);
  return label;
}

DetailsWindow::Text pack_text(GtkWidget* box, const char* caption, int width) {
  DetailsWindow::Text t;
  t.caption = vel_gui_pack_label(box, caption, 0, 0.5f);
  // Each text box is 75 pixels high. The width is given per text.
  t.scrolled = vel_gui_pack_scrolled_window(box, width, 75, GTK_POLICY_AUTOMATIC,
                                            GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  t.view = vel_gui_add_text_view(t.scrolled, false);
  return t;
}

void set_text(const DetailsWindow::Text& t, const std::optional<std::string>& text) {
  // An absent text hides both caption and box. A present but empty string shows an empty box.
  set_shown(t.caption, text.has_value());
  set_shown(t.scrolled, text.has_value());
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(t.view));
  // The temporary empty string is bound to a const reference and lives until the end of the
  // function.
  const std::string& value = text ? *text : std::string();
  gtk_text_buffer_set_text(buffer, value.c_str(), static_cast<int>(value.size()));
}

void set_third_row(DetailsWindow& w, const DetailsRow& row) {
  set_shown(w.third_caption, !row.caption.empty());
  set_shown(w.third_value, !row.caption.empty());
  gtk_label_set_text(GTK_LABEL(w.third_caption), row.caption.c_str());
  gtk_label_set_text(GTK_LABEL(w.third_value), row.value.c_str());
}

void set_button(GtkWidget* button, const std::string& label) {
  // The close-up window has no removal comment button, so a null button is ignored.
  if (button == nullptr) return;
  // An empty label hides the button, and any other label is set on it.
  set_shown(button, !label.empty());
  if (!label.empty()) vel_gui_set_button_label(button, label.c_str());
}

void set_actions(DetailsWindow& w, const DetailsActions& a) {
  set_shown(w.action_row, a.row_shown);
  set_shown(w.erase_button, a.erase);
  set_button(w.edit_button, a.edit);
  set_button(w.comment_button, a.comment);
  set_button(w.removal_comment_button, a.removal_comment);
  set_shown(w.info_label, !a.info.empty());
  gtk_label_set_text(GTK_LABEL(w.info_label), a.info.c_str());
}

void update_closeup_window(DetailsWindow& w) {
  // Everything the window shows comes from closeup_gui_get_details. The window then shrinks to fit
  // rows that were hidden.
  const CloseupDetails d =
      closeup_gui_get_details(*w.context, *w.report_type, *w.report, *w.closeup);
  gtk_label_set_text(GTK_LABEL(w.id_value), d.id.c_str());
  gtk_label_set_text(GTK_LABEL(w.created_value), d.created.c_str());
  set_third_row(w, d.third);
  set_text(w.comment, d.comment);
  set_actions(w, d.actions);
  shrink(w.window);
}

void update_mark_window(DetailsWindow& w) {
  // Same as the close-up update, plus the remark code and removal comment texts.
  const MarkDetails d = mark_gui_get_details(*w.context, *w.report_type, *w.report,
                                             *w.view_appearance, *w.appearance);
  gtk_label_set_text(GTK_LABEL(w.id_value), d.id.c_str());
  gtk_label_set_text(GTK_LABEL(w.created_value), d.created.c_str());
  set_third_row(w, d.third);
  set_text(w.remark_codes, d.remark_codes);
  set_text(w.comment, d.comment);
  set_text(w.removal_comment, d.removal_comment);
  set_actions(w, d.actions);
  shrink(w.window);
}

// After an action changed what the window shows.
void refresh(DetailsWindow& w, void (*notify)(ViewCanvas*)) {
  if (w.closeup != nullptr) {
    update_closeup_window(w);
  } else {
    update_mark_window(w);
  }
  // The caller chooses the notification: a text change for comment edits, a contents change for
  // erasures.
  if (w.canvas != nullptr) notify(w.canvas);
}

void close_with(DetailsWindow& w, bool result) {
  w.result = result;
  // Destroying the window ends the run, and the run function then returns w.result.
  gtk_widget_destroy(w.window);
}

void on_erase_closeup(GtkButton*, gpointer data) {
  auto& w = *static_cast<DetailsWindow*>(data);
  // If the erasure is refused, the window stays open unchanged.
  if (!closeup_gui_erase_closeup(*w.context, *w.report_type, *w.report, *w.closeup)) return;
  if (w.canvas != nullptr) view_canvas_notify_view_contents_changed(w.canvas);
  close_with(w, false);
}

void on_edit_closeup(GtkButton*, gpointer data) {
  auto& w = *static_cast<DetailsWindow*>(data);
  // Only closes when editing is allowed. Otherwise the window stays open.
  if (closeup_gui_can_edit_closeup(*w.context, *w.report_type, *w.report, *w.closeup)) {
    close_with(w, true);
  }
}

void on_closeup_comment(GtkButton*, gpointer data) {
  auto& w = *static_cast<DetailsWindow*>(data);
  if (closeup_gui_edit_comment(*w.context, *w.report_type, *w.report, *w.closeup)) {
    refresh(w, view_canvas_notify_closeup_comment_changed);
  }
}

void on_show_history(GtkButton*, gpointer data) {
  auto& w = *static_cast<DetailsWindow*>(data);
  // Opens the history window on top of this one. The details window stays as it is.
  vel_mark_gui_show_history(w.context->window_stack, settings_of(*w.context),
                            *w.context->object_file, *w.report_type, *w.appearance->mark);
}

void on_erase_mark(GtkButton*, gpointer data) {
  auto& w = *static_cast<DetailsWindow*>(data);
  // Three outcomes: nothing happened, the whole mark is gone and the window closes, or only this
  // appearance was erased and the window refreshes.
  switch (mark_gui_erase_mark(*w.context, *w.report_type, *w.report, w.appearance)) {
    case MarkEraseOutcome::nothing:
      break;
    case MarkEraseOutcome::mark_destroyed:
      if (w.canvas != nullptr) view_canvas_notify_view_contents_changed(w.canvas);
      close_with(w, false);
      break;
    case MarkEraseOutcome::appearance_erased:
      // Refreshing reads w.appearance again to rebuild what the window shows.
      refresh(w, view_canvas_notify_view_contents_changed);
      break;
  }
}

void on_edit_mark(GtkButton*, gpointer data) {
  auto& w = *static_cast<DetailsWindow*>(data);
  // Permission is checked on the mark, not on this appearance.
  if (mark_gui_can_edit_mark(*w.context, *w.report_type, *w.report, *w.appearance->mark)) {
    close_with(w, true);
  }
}

void on_mark_comment(GtkButton*, gpointer data) {
  auto& w = *static_cast<DetailsWindow*>(data);
  if (mark_gui_edit_comment(*w.context, *w.report_type, *w.report, *w.appearance)) {
    refresh(w, view_canvas_notify_mark_text_changed);
  }
}

void on_removal_comment(GtkButton*, gpointer data) {
  auto& w = *static_cast<DetailsWindow*>(data);
  // The removal comment belongs to the mark, so the mark is passed rather than the appearance.
  if (mark_gui_edit_removal_comment(*w.context, *w.report_type, *w.report, *w.appearance->mark)) {
    refresh(w, view_canvas_notify_mark_text_changed);
  }
}

// The ID, created and third rows; returns the grid.
GtkWidget* pack_id_rows(DetailsWindow& w, GtkWidget* box, const char* id_caption) {
  // Labels in column 0 and values in column 1. The third row stays empty until set_third_row fills
  // it.
  GtkWidget* grid = vel_gui_create_grid(true);
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
  attach_label(grid, 0, 0, id_caption);
  w.id_value = attach_label(grid, 1, 0, "");
  attach_label(grid, 0, 1, "Created for report:");
  w.created_value = attach_label(grid, 1, 1, "");
  w.third_caption = attach_label(grid, 0, 2, "");
  w.third_value = attach_label(grid, 1, 2, "");
  gtk_widget_show(grid);
  return grid;
}

GtkWidget* pack_action_row(DetailsWindow& w, GtkWidget* box, const char* erase, const char* edit) {
  w.action_row = vel_gui_pack_hbox(box, false, true);
  w.erase_button = vel_gui_pack_button(w.action_row, erase, false);
  w.edit_button = vel_gui_pack_button(w.action_row, edit, false);
  // "Add comment" is only a starting label. set_actions replaces or hides it.
  w.comment_button = vel_gui_pack_button(w.action_row, "Add comment", false);
  return w.action_row;
}

void pack_info_label(DetailsWindow& w) {
  // The info label goes into the action row after everything packed there, so it must be called
  // after pack_action_row and after any extra buttons.
  w.info_label = vel_gui_pack_label(w.action_row, "", 0, 0.5f);
}

}  // namespace

// ---- pictures ----

GtkWidget* closeup_gui_create_display(EditorContext& context, VelReportType& report_type,
                                      VelReport& report, VelViewAppearance& view_appearance,
                                      const VelCloseup& closeup, int max_width, int max_height) {
  VelRectangle r;
  // The close-up's own rectangle is the area that the picture crops.
  r.x = closeup.x;
  r.y = closeup.y;
  r.width = closeup.width;
  r.height = closeup.height;
  GtkWidget* display = cropped_view_display_new(context, &report_type, &report, &view_appearance, 0,
                                                r, max_width, max_height);
  gtk_widget_show(display);
  return display;
}

GtkWidget* closeup_gui_pack_display(GtkWidget* box, EditorContext& context,
                                    VelReportType& report_type, VelReport& report,
                                    VelViewAppearance& view_appearance, const VelCloseup& closeup,
                                    int max_width, int max_height) {
  GtkWidget* display = closeup_gui_create_display(context, report_type, report, view_appearance,
                                                  closeup, max_width, max_height);
  gtk_box_pack_start(GTK_BOX(box), display, TRUE, TRUE, 0);
  return display;
}

GtkWidget* mark_gui_create_display(EditorContext& context, VelReportType& report_type,
                                   VelReport& report, VelViewAppearance& view_appearance,
                                   VelMarkAppearance& mark_appearance, int max_width,
                                   int max_height) {
  const VelView& view = *view_appearance.view;
  VelDoubleRectangle extents;
  // Returns null when the mark's extents or a display rectangle cannot be found. Callers then show
  // no picture.
  if (!vel_gfx_get_approximate_mark_extents(*context.object_file, view, mark_appearance, false,
                                            extents)) {
    return nullptr;
  }
  const std::optional<VelRectangle> r = mark_gui_get_display_rectangle(view, extents);
  if (!r) return nullptr;
  GtkWidget* display = cropped_view_display_new(context, &report_type, &report, &view_appearance,
                                                static_cast<uint32_t>(mark_appearance.mark->number),
                                                *r, max_width, max_height);
  gtk_widget_show(display);
  return display;
}

GtkWidget* mark_gui_pack_display(GtkWidget* box, EditorContext& context, VelReportType& report_type,
                                 VelReport& report, VelViewAppearance& view_appearance,
                                 VelMarkAppearance& mark_appearance, int max_width,
                                 int max_height) {
  GtkWidget* display = mark_gui_create_display(context, report_type, report, view_appearance,
                                               mark_appearance, max_width, max_height);
  // A missing picture is not packed, and null is returned to the caller.
  if (display != nullptr) gtk_box_pack_start(GTK_BOX(box), display, TRUE, TRUE, 0);
  return display;
}

// ---- the four windows ----

bool closeup_gui_finish(EditorContext& context, VelReportType& report_type, VelReport& report,
                        VelViewAppearance& view_appearance, VelCloseup& closeup) {
  return closeup_gui_finish_window_run(context, report_type, report, view_appearance, closeup);
}

bool mark_gui_finish(EditorContext& context, VelReportType& report_type, VelReport& report,
                     VelViewAppearance& view_appearance, VelMarkAppearance& mark_appearance) {
  return mark_gui_finish_window_run(context, report_type, report, view_appearance, mark_appearance);
}

bool closeup_gui_info(EditorContext& context, VelReportType& report_type, VelReport& report,
                      VelViewAppearance& view_appearance, VelCloseup& closeup,
                      ViewCanvas* view_canvas) {
  return closeup_gui_info_window_run(context, report_type, report, view_appearance, closeup,
                                     view_canvas);
}

bool mark_gui_info(EditorContext& context, VelReportType& report_type, VelReport& report,
                   VelViewAppearance& view_appearance, VelMarkAppearance& mark_appearance,
                   ViewCanvas* view_canvas) {
  return mark_gui_info_window_run(context, report_type, report, view_appearance, mark_appearance,
                                  view_canvas);
}

bool closeup_gui_finish_window_run(EditorContext& context, VelReportType& report_type,
                                   VelReport& report, VelViewAppearance& view_appearance,
                                   VelCloseup& closeup) {
  // w.appearance stays null, which tells the finish callbacks that this is a close-up.
  FinishWindow w;
  w.context = &context;
  w.closeup = &closeup;
  w.window = vel_gui_create_window("Finish close-up");
  GtkWidget* box = vel_gui_add_vbox(w.window, true);
  closeup_gui_pack_display(box, context, report_type, report, view_appearance, closeup,
                           kDisplayMaxWidth, kDisplayMaxHeight);
  // The editor starts visible only when the close-up already has a comment.
  const bool has_comment = !closeup.comment.translations.empty();
  return run_finish_window(w,
                           {"Close-up comment", "Add close-up comment", "Erase close-up comment"},
                           closeup.comment, has_comment, box);
}

bool mark_gui_finish_window_run(EditorContext& context, VelReportType& report_type,
                                VelReport& report, VelViewAppearance& view_appearance,
                                VelMarkAppearance& mark_appearance) {
  FinishWindow w;
  w.context = &context;
  w.appearance = &mark_appearance;
  w.window = vel_gui_create_window("Finish mark");
  GtkWidget* box = vel_gui_add_vbox(w.window, true);
  mark_gui_pack_display(box, context, report_type, report, view_appearance, mark_appearance,
                        kDisplayMaxWidth, kDisplayMaxHeight);
  // With the ID hidden, the editor starts empty and hidden, because a mark comment is kept only
  // beside a shown ID.
  const bool id_shown = mark_appearance.id_shown;
  // An empty langstr is used as the editor's starting text when the ID is hidden.
  const VelLangstr none;
  const VelLangstr& comment = id_shown ? mark_appearance.comment : none;
  return run_finish_window(w, {"Mark comment", "Add mark comment", "Erase mark comment"}, comment,
                           id_shown && !comment.translations.empty(), box);
}

bool closeup_gui_info_window_run(EditorContext& context, VelReportType& report_type,
                                 VelReport& report, VelViewAppearance& view_appearance,
                                 VelCloseup& closeup, ViewCanvas* view_canvas) {
  DetailsWindow w;
  w.context = &context;
  w.report_type = &report_type;
  w.report = &report;
  w.view_appearance = &view_appearance;
  w.closeup = &closeup;
  w.canvas = view_canvas;
  w.window = vel_gui_create_window("Close-up details");
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(w.window, true);
  closeup_gui_pack_display(box, context, report_type, report, view_appearance, closeup,
                           kDisplayMaxWidth, kDisplayMaxHeight);
  pack_id_rows(w, box, "Close-up ID:");
  w.comment = pack_text(box, "Comment:", 400);
  pack_action_row(w, box, "Erase close-up", "Edit close-up");
  pack_info_label(w);
  // The buttons are connected before the first update sets which of them are visible.
  g_signal_connect(w.erase_button, "clicked", G_CALLBACK(on_erase_closeup), &w);
  g_signal_connect(w.edit_button, "clicked", G_CALLBACK(on_edit_closeup), &w);
  g_signal_connect(w.comment_button, "clicked", G_CALLBACK(on_closeup_comment), &w);
  // The first fill happens before the window runs, so it opens with its final rows and size.
  update_closeup_window(w);
  vel_window_stack_run_window(context.window_stack, w.window, false, nullptr, nullptr, nullptr);
  return w.result;
}

bool mark_gui_info_window_run(EditorContext& context, VelReportType& report_type, VelReport& report,
                              VelViewAppearance& view_appearance,
                              VelMarkAppearance& mark_appearance, ViewCanvas* view_canvas) {
  DetailsWindow w;
  w.context = &context;
  w.report_type = &report_type;
  w.report = &report;
  w.view_appearance = &view_appearance;
  w.appearance = &mark_appearance;
  w.canvas = view_canvas;
  w.window = vel_gui_create_window("Mark details");
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(w.window, true);
  pack_id_rows(w, box, "Mark ID:");
  // Only the mark window has the history button, and it always stays visible.
  GtkWidget* history = vel_gui_pack_button_in_alignment(
      box, false, "Show complete history for mark", false, 0, 0.5f, 0, 0);
  w.remark_codes = pack_text(box, "Remark codes:", 300);
  w.comment = pack_text(box, "Comment:", 400);
  w.removal_comment = pack_text(box, "Removal comment:", 400);
  pack_action_row(w, box, "Erase mark", "Edit mark");
  // Packed after the three standard buttons and before the info label, so the info text stays last
  // in the row.
  w.removal_comment_button = vel_gui_pack_button(w.action_row, "Add removal comment", false);
  pack_info_label(w);
  g_signal_connect(history, "clicked", G_CALLBACK(on_show_history), &w);
  g_signal_connect(w.erase_button, "clicked", G_CALLBACK(on_erase_mark), &w);
  g_signal_connect(w.edit_button, "clicked", G_CALLBACK(on_edit_mark), &w);
  g_signal_connect(w.comment_button, "clicked", G_CALLBACK(on_mark_comment), &w);
  g_signal_connect(w.removal_comment_button, "clicked", G_CALLBACK(on_removal_comment), &w);
  update_mark_window(w);
  vel_window_stack_run_window(context.window_stack, w.window, false, nullptr, nullptr, nullptr);
  // Returns true only when Edit mark closed the window.
  return w.result;
}
