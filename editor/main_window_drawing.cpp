// The main window's drawing panel and tools: the panel's choices reach the
// tools through the window's `DrawingChoices`, its picks are set back into
// the panel, and the canvas's button releases go to the tool in use.
#include <gtk/gtk.h>

#include "editor/drawing_panel.h"
#include "editor/drawing_tools.h"
#include "editor/main_window.h"
#include "editor/main_window_private.h"
#include "editor/mark_history.h"
#include "editor/view_canvas.h"
#include "editor/view_canvas_tool_host.h"

namespace {

constexpr int kNoLine = VEL_LINE_TYPE_NONE;
constexpr uint32_t kStartColour = 0xFF0000;

MainWindow& window_of(const EditorContext& context) {
  return *context.main_window;
}

DrawingPanel* panel_of(const MainWindow& mw) {
  return DRAWING_PANEL(mw.drawing_panel);
}

ToolRecord* tool_numbered(MainWindow& mw, int number) {
  return number >= 0 && number < kDrawingToolCount ? mw.tools.tools[number].get() : nullptr;
}

ToolRecord* active_tool(MainWindow& mw) {
  return tool_numbered(mw, drawing_panel_get_active_tool(panel_of(mw)));
}

// The tools read the panel only through this copy.
void sync_drawing_choices(MainWindow& mw) {
  DrawingPanel* panel = panel_of(mw);
  DrawingChoices& c = mw.drawing_choices;
  const int line_type = drawing_panel_get_active_line_type(panel);
  const int pattern = drawing_panel_get_active_pattern_nr(panel);
  const int density = drawing_panel_get_active_pattern_level(panel);
  c.line_type = static_cast<uint32_t>(line_type < 0 ? 0 : line_type);
  c.pattern = static_cast<uint32_t>(pattern < 0 ? 0 : pattern);
  c.density = static_cast<uint32_t>(density < 0 ? 0 : density);
  c.symbol =
      drawing_panel_get_active_symbol(panel) < 0 ? 0 : drawing_panel_get_active_symbol(panel);
  c.selected_remarks = drawing_panel_get_selected_remarks(panel);
  c.selected_text = drawing_panel_get_selected_text(panel);
}

// The choosers the tool uses, and whether it offers the no-line cell.
void show_choosers_of(MainWindow& mw, const ToolRecord& tool) {
  DrawingPanel* panel = panel_of(mw);
  const DrawingPanelChildren children = drawing_panel_get_children(panel);
  drawing_panel_set_has_line_type_none_choice(panel, tool.allows_no_line != 0);
  gtk_widget_set_visible(children.symbol_bar, tool.uses_symbols != 0);
  gtk_widget_set_visible(children.line_type_bar, tool.uses_line_type != 0);
  gtk_widget_set_visible(children.pattern_picker, tool.allows_no_line != 0);
}

void run_line_type_changed(MainWindow& mw) {
  ToolRecord* tool = active_tool(mw);
  if (tool != nullptr && tool->line_type_changed != nullptr) tool->line_type_changed(*tool);
}

void tool_picked_callback(GtkWidget*, int number, gpointer data) {
  auto* context = static_cast<EditorContext*>(data);
  MainWindow& mw = window_of(*context);
  DrawingPanel* panel = panel_of(mw);
  if (ToolRecord* old = active_tool(mw); old != nullptr && old->end != nullptr) old->end(*old);
  drawing_panel_set_active_tool(panel, -1);
  view_canvas_set_tool(mw.view_canvas, nullptr);
  if (ToolRecord* tool = tool_numbered(mw, number)) {
    if (drawing_panel_get_active_line_type(panel) == kNoLine && tool->uses_line_type != 0 &&
        tool->allows_no_line == 0) {
      drawing_panel_set_active_line_type(panel, VEL_LINE_TYPE_SOLID);
    }
    drawing_panel_set_active_tool(panel, number);
    show_choosers_of(mw, *tool);
    sync_drawing_choices(mw);
    view_canvas_set_tool(mw.view_canvas, tool);
  }
  layout_gui(*context);
}

void symbol_picked_callback(GtkWidget*, int symbol, gpointer data) {
  MainWindow& mw = window_of(*static_cast<EditorContext*>(data));
  drawing_panel_set_active_symbol(panel_of(mw), symbol);
  sync_drawing_choices(mw);
}

void line_type_picked_callback(GtkWidget*, int line_type, gpointer data) {
  MainWindow& mw = window_of(*static_cast<EditorContext*>(data));
  DrawingPanel* panel = panel_of(mw);
  drawing_panel_set_active_line_type(panel, line_type);
  // A figure without a line needs a fill to be seen.
  if (line_type == kNoLine && drawing_panel_get_active_pattern_nr(panel) <= 0) {
    drawing_panel_set_active_pattern(panel, 1, 1);
  }
  sync_drawing_choices(mw);
  run_line_type_changed(mw);
}

void pattern_picked_callback(GtkWidget*, int value, gpointer data) {
  MainWindow& mw = window_of(*static_cast<EditorContext*>(data));
  DrawingPanel* panel = panel_of(mw);
  drawing_panel_set_active_pattern(panel, value / 4, value % 4);
  const bool line_needed = value / 4 == 0 && drawing_panel_get_active_line_type(panel) == kNoLine;
  if (line_needed) drawing_panel_set_active_line_type(panel, VEL_LINE_TYPE_SOLID);
  sync_drawing_choices(mw);
  if (line_needed) run_line_type_changed(mw);
}

void color_picked_callback(GtkWidget*, int colour, gpointer data) {
  MainWindow& mw = window_of(*static_cast<EditorContext*>(data));
  const auto rgb = static_cast<uint32_t>(colour);
  drawing_panel_set_active_color(panel_of(mw), rgb);
  VelMarkAppearance* appearance = view_canvas_get_edited_mark_appearance(mw.view_canvas);
  if (appearance == nullptr || appearance->colour == rgb) return;
  did_change_color(appearance->colour);
  appearance->colour = rgb;
  view_canvas_notify_view_contents_changed(mw.view_canvas);
}

// After a history step the panel shows the mark's colour again.
void history_step_done(MainWindow& mw) {
  if (VelMarkAppearance* appearance = view_canvas_get_edited_mark_appearance(mw.view_canvas)) {
    drawing_panel_set_active_color(panel_of(mw), appearance->colour);
  }
  view_canvas_notify_view_contents_changed(mw.view_canvas);
}

bool tool_says(ToolRecord* tool, ToolPredicate ToolRecord::*question, ToolAction ToolRecord::*act) {
  return tool != nullptr && tool->*question != nullptr && (tool->*act) != nullptr &&
         (tool->*question)(*tool);
}

void undo_callback(GtkButton*, gpointer data) {
  MainWindow& mw = window_of(*static_cast<EditorContext*>(data));
  ToolRecord* tool = active_tool(mw);
  if (tool_says(tool, &ToolRecord::can_undo, &ToolRecord::undo)) {
    tool->undo(*tool);
  } else if (can_undo()) {
    if (tool != nullptr && tool->drop_focus != nullptr) tool->drop_focus(*tool);
    undo();
    history_step_done(mw);
  }
  main_window_update_history_buttons(*static_cast<EditorContext*>(data));
}

void redo_callback(GtkButton*, gpointer data) {
  MainWindow& mw = window_of(*static_cast<EditorContext*>(data));
  ToolRecord* tool = active_tool(mw);
  if (can_redo()) {
    if (tool != nullptr && tool->drop_focus != nullptr) tool->drop_focus(*tool);
    redo();
    history_step_done(mw);
  } else if (tool_says(tool, &ToolRecord::can_redo, &ToolRecord::redo)) {
    tool->redo(*tool);
  }
  main_window_update_history_buttons(*static_cast<EditorContext*>(data));
}

void view_canvas_mouse_up_callback(ViewCanvas*, gpointer data) {
  MainWindow& mw = window_of(*static_cast<EditorContext*>(data));
  ToolRecord* tool = nullptr;
  if (mw.edit_state == MainWindowEditState::kCloseup) {
    tool = mw.tools.closeup.get();
  } else if (mw.edit_state == MainWindowEditState::kMark) {
    tool = active_tool(mw);
  }
  if (tool != nullptr && tool->mouse_up != nullptr) tool->mouse_up(*tool);
}

}  // namespace

void main_window_update_history_buttons(EditorContext& context) {
  if (context.main_window == nullptr) return;
  MainWindow& mw = window_of(context);
  const bool mark = view_canvas_is_editing_mark(mw.view_canvas);
  ToolRecord* tool = mark ? active_tool(mw) : nullptr;
  const DrawingPanelChildren children = drawing_panel_get_children(panel_of(mw));
  gtk_widget_set_sensitive(
      children.undo_button,
      can_undo() || (tool != nullptr && tool->can_undo != nullptr && tool->can_undo(*tool)));
  gtk_widget_set_sensitive(
      children.redo_button,
      can_redo() || (tool != nullptr && tool->can_redo != nullptr && tool->can_redo(*tool)));
}

void build_drawing_panel(EditorContext& context, MainWindow& mw) {
  mw.drawing_panel = drawing_panel_new(context, GTK_WINDOW(mw.window), mw.view_canvas);
  gtk_box_pack_start(GTK_BOX(mw.drawing_panel_row), mw.drawing_panel, TRUE, TRUE, 0);
  gtk_widget_show(mw.drawing_panel);
  mw.tool_host = std::make_unique<ViewCanvasToolHost>(
      mw.view_canvas, [&context] { main_window_update_history_buttons(context); });
  mw.tools = create_drawing_tools(context, mw.drawing_choices, *mw.tool_host);
  drawing_panel_set_active_color(panel_of(mw), kStartColour);
  sync_drawing_choices(mw);

  const DrawingPanelChildren children = drawing_panel_get_children(panel_of(mw));
  g_signal_connect(children.tool_picker, "picked", G_CALLBACK(tool_picked_callback), &context);
  g_signal_connect(children.symbol_bar, "picked", G_CALLBACK(symbol_picked_callback), &context);
  g_signal_connect(children.line_type_bar, "picked", G_CALLBACK(line_type_picked_callback),
                   &context);
  g_signal_connect(children.pattern_picker, "picked", G_CALLBACK(pattern_picked_callback),
                   &context);
  g_signal_connect(children.color_picker, "picked", G_CALLBACK(color_picked_callback), &context);
  g_signal_connect(children.undo_button, "clicked", G_CALLBACK(undo_callback), &context);
  g_signal_connect(children.redo_button, "clicked", G_CALLBACK(redo_callback), &context);
  // Finishing and cancelling come with the editing of marks.
  gtk_widget_set_sensitive(children.finish_button, FALSE);
  gtk_widget_set_sensitive(children.cancel_button, FALSE);
  g_signal_connect(mw.view_canvas, "mouse-up", G_CALLBACK(view_canvas_mouse_up_callback), &context);
}

void main_window_start_drawing_mark_for_testing(EditorContext& context,
                                                VelMarkAppearance* appearance) {
  MainWindow& mw = window_of(context);
  DrawingPanel* panel = panel_of(mw);
  mw.edit_state = MainWindowEditState::kMark;
  mw.edited_view_appearance = view_canvas_get_view_appearance(mw.view_canvas);
  drawing_panel_set_active_tool(panel, 0);
  drawing_panel_set_active_symbol(panel, 0);
  drawing_panel_set_active_line_type(panel, VEL_LINE_TYPE_SOLID);
  drawing_panel_set_active_pattern(panel, 0, 0);
  show_choosers_of(mw, *mw.tools.tools[0]);
  sync_drawing_choices(mw);
  view_canvas_start_editing_mark(mw.view_canvas, appearance);
  view_canvas_set_tool(mw.view_canvas, mw.tools.tools[0].get());
  start_mark_history(*appearance);
  main_window_update_history_buttons(context);
  layout_gui(context);
}
