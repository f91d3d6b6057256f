// The main window's drawing panel and editing: the panel and the rows around
// it carry out what editing decides, and the panel's picks, the canvas's
// buttons, the adding buttons and the close-up row go to editing.
#include <gtk/gtk.h>

#include "editor/drawing_panel.h"
#include "editor/drawing_tools.h"
#include "editor/main_window.h"
#include "editor/main_window_private.h"
#include "editor/mark_editing.h"
#include "editor/mark_history.h"
#include "editor/mark_windows.h"
#include "editor/view_canvas.h"
#include "editor/view_canvas_tool_host.h"

namespace {

// The drawing panel's active colour, set once in build_drawing_panel before the editing is
// created, so that the editing's first reading of the panel's colour returns it.
constexpr uint32_t kStartColour = 0xFF0000;

// Dereferences context.main_window without a check, so callers must run only while the main window
// exists.
MainWindow& window_of(const EditorContext& context) {
  return *context.main_window;
}

// Signal handlers get the EditorContext pointer as user data, as passed by the g_signal_connect
// calls in build_drawing_panel, and reach the window's MarkEditing through it. The editing must
// already exist, which build_drawing_panel ensures by connecting the signals only after creating
// it.
MarkEditing& editing_of(gpointer data) {
  return *window_of(*static_cast<EditorContext*>(data)).editing;
}

// The EditingPanel that MarkEditing drives. Each getter and setter forwards to the drawing panel
// widget, and the show and sensitivity methods toggle the panel's children directly. The finish
// close-up button is not part of the panel; it sits in the main window's close-up row and is
// reached through the MainWindow.
class DrawingPanelHost : public EditingPanel {
 public:
  DrawingPanelHost(EditorContext& context, MainWindow& mw) : context_(context), mw_(mw) {}

  uint32_t get_active_color() override { return drawing_panel_get_active_color(panel()); }
  void set_active_color(uint32_t colour) override {
    drawing_panel_set_active_color(panel(), colour);
  }
  int get_active_tool() override { return drawing_panel_get_active_tool(panel()); }
  void set_active_tool(int tool) override { drawing_panel_set_active_tool(panel(), tool); }
  int get_active_symbol() override { return drawing_panel_get_active_symbol(panel()); }
  void set_active_symbol(int symbol) override { drawing_panel_set_active_symbol(panel(), symbol); }
  int get_active_line_type() override { return drawing_panel_get_active_line_type(panel()); }
  void set_active_line_type(int line_type) override {
    drawing_panel_set_active_line_type(panel(), line_type);
  }
  int get_active_pattern_nr() override { return drawing_panel_get_active_pattern_nr(panel()); }
  int get_active_pattern_level() override {
    return drawing_panel_get_active_pattern_level(panel());
  }
  void set_active_pattern(int number, int level) override {
    drawing_panel_set_active_pattern(panel(), number, level);
  }
  void set_has_line_type_none_choice(bool flag) override {
    drawing_panel_set_has_line_type_none_choice(panel(), flag);
  }
  // Each chooser's visibility is set on its own, so any combination of the three can be shown. The
  // children are fetched again on every call.
  void show_choosers(bool symbol_bar, bool line_type_bar, bool pattern_picker) override {
    const DrawingPanelChildren children = drawing_panel_get_children(panel());
    gtk_widget_set_visible(children.symbol_bar, symbol_bar);
    gtk_widget_set_visible(children.line_type_bar, line_type_bar);
    gtk_widget_set_visible(children.pattern_picker, pattern_picker);
  }
  // The tool picker and the colour picker are always shown or hidden together.
  void show_tool_and_color_pickers(bool shown) override {
    const DrawingPanelChildren children = drawing_panel_get_children(panel());
    gtk_widget_set_visible(children.tool_picker, shown);
    gtk_widget_set_visible(children.color_picker, shown);
  }
  const VelRemarkList* get_selected_remarks() override {
    return drawing_panel_get_selected_remarks(panel());
  }
  const std::string* get_selected_text() override {
    return drawing_panel_get_selected_text(panel());
  }
  void set_history_buttons_sensitive(bool undo, bool redo) override {
    const DrawingPanelChildren children = drawing_panel_get_children(panel());
    gtk_widget_set_sensitive(children.undo_button, undo);
    gtk_widget_set_sensitive(children.redo_button, redo);
  }
  // This button is the main window's own widget, not one of the panel's children.
  void set_finish_closeup_sensitive(bool sensitive) override {
    gtk_widget_set_sensitive(mw_.finish_closeup_button, sensitive);
  }
  // Lets editing request a full recomputation of the window's visibility and sensitivity through
  // layout_gui.
  void layout() override { layout_gui(context_); }

 private:
  // Valid only once build_drawing_panel has set mw_.drawing_panel, which it does before creating
  // this host.
  DrawingPanel* panel() const { return DRAWING_PANEL(mw_.drawing_panel); }

  // The host holds references, so the context and the MainWindow must outlive it; the MainWindow
  // owns the host through panel_host.
  EditorContext& context_;
  MainWindow& mw_;
};

// The finish and details windows of marks and close-ups, over the main
// window's canvas.
MarkEditingWindows main_window_editing_windows(EditorContext& context) {
  // Starts from the text sheet's windows and replaces only the four mark and close-up callbacks,
  // keeping every other member. The lambdas capture the context pointer by value, so they remain
  // usable after this function returns and are stored in MarkEditing.
  MarkEditingWindows windows = mark_editing_windows_for_text_sheet(context);
  EditorContext* c = &context;
  windows.mark_finish = [c](VelReportType& type, VelReport& report, VelViewAppearance& shown,
                            VelMarkAppearance& appearance) {
    return mark_gui_finish(*c, type, report, shown, appearance);
  };
  windows.closeup_finish = [c](VelReportType& type, VelReport& report, VelViewAppearance& shown,
                               VelCloseup& closeup) {
    return closeup_gui_finish(*c, type, report, shown, closeup);
  };
  windows.mark_info = [c](VelReportType& type, VelReport& report, VelViewAppearance& shown,
                          VelMarkAppearance& appearance) {
    // The view canvas is read from the main window when the info window opens, not when the
    // callback is built.
    return mark_gui_info(*c, type, report, shown, appearance, window_of(*c).view_canvas);
  };
  windows.closeup_info = [c](VelReportType& type, VelReport& report, VelViewAppearance& shown,
                             VelCloseup& closeup) {
    return closeup_gui_info(*c, type, report, shown, closeup, window_of(*c).view_canvas);
  };
  return windows;
}

// The pickers' "picked" handlers each pass the picked number unchanged to the matching editing
// callback.
void on_tool_picked(GtkWidget*, int number, gpointer data) {
  tool_picked_callback(editing_of(data), number);
}

void on_symbol_picked(GtkWidget*, int symbol, gpointer data) {
  symbol_picked_callback(editing_of(data), symbol);
}

void on_line_type_picked(GtkWidget*, int line_type, gpointer data) {
  line_type_picked_callback(editing_of(data), line_type);
}

void on_pattern_picked(GtkWidget*, int value, gpointer data) {
  pattern_picked_callback(editing_of(data), value);
}

// The signal delivers the colour as an int; it is reinterpreted as the uint32_t colour value that
// editing uses.
void on_color_picked(GtkWidget*, int colour, gpointer data) {
  color_picked_callback(editing_of(data), static_cast<uint32_t>(colour));
}

void on_undo(GtkButton*, gpointer data) {
  undo_callback(editing_of(data));
}

void on_redo(GtkButton*, gpointer data) {
  redo_callback(editing_of(data));
}

void on_finish_mark(GtkButton*, gpointer data) {
  finish_mark_callback(editing_of(data));
}

void on_cancel_mark(GtkButton*, gpointer data) {
  cancel_mark_callback(editing_of(data));
}

void on_add_mark(GtkButton*, gpointer data) {
  add_mark_button_clicked_callback(editing_of(data));
}

void on_add_closeup(GtkButton*, gpointer data) {
  add_closeup_button_clicked_callback(editing_of(data));
}

void on_finish_closeup(GtkButton*, gpointer data) {
  finish_closeup_button_clicked_callback(editing_of(data));
}

void on_cancel_closeup(GtkButton*, gpointer data) {
  cancel_closeup_button_clicked_callback(editing_of(data));
}

// The canvas signal delivers in_corner before the coordinates, but the editing callback takes it
// first. Comparing with FALSE turns any non-zero gboolean into true.
void on_canvas_mouse_down(ViewCanvas*, double x, double y, double view_x, double view_y,
                          gboolean in_corner, gpointer data) {
  view_canvas_mouse_down_callback(editing_of(data), in_corner != FALSE, x, y, view_x, view_y);
}

void on_canvas_mouse_up(ViewCanvas*, gpointer data) {
  view_canvas_mouse_up_callback(editing_of(data));
}

}  // namespace

// Does nothing when there is no main window or its editing is not built yet. This covers the tool
// host's history callback, which is set up before the editing exists.
void main_window_update_history_buttons(EditorContext& context) {
  if (context.main_window == nullptr || !window_of(context).editing) return;
  update_history_buttons(*window_of(context).editing);
}

// The order of steps matters here. The panel widget comes first, because DrawingPanelHost casts
// it. Both hosts come before MarkEditing, which keeps references to them. The start colour is set
// before the editing reads it. The signals are connected last, because their handlers dereference
// the editing.
void build_drawing_panel(EditorContext& context, MainWindow& mw) {
  mw.drawing_panel = drawing_panel_new(context, GTK_WINDOW(mw.window), mw.view_canvas);
  gtk_box_pack_start(GTK_BOX(mw.drawing_panel_row), mw.drawing_panel, TRUE, TRUE, 0);
  gtk_widget_show(mw.drawing_panel);
  // The lambda captures the context by reference, so the context must outlive the tool host.
  mw.tool_host = std::make_unique<ViewCanvasToolHost>(
      mw.view_canvas, [&context] { main_window_update_history_buttons(context); });
  mw.panel_host = std::make_unique<DrawingPanelHost>(context, mw);
  drawing_panel_set_active_color(DRAWING_PANEL(mw.drawing_panel), kStartColour);
  mw.editing = std::make_unique<MarkEditing>(context, *mw.tool_host, *mw.panel_host,
                                             main_window_editing_windows(context));

  // The add buttons and the close-up row belong to the main window rather than the panel, but they
  // are connected here with the same context pointer.
  const DrawingPanelChildren children = drawing_panel_get_children(DRAWING_PANEL(mw.drawing_panel));
  g_signal_connect(children.tool_picker, "picked", G_CALLBACK(on_tool_picked), &context);
  g_signal_connect(children.symbol_bar, "picked", G_CALLBACK(on_symbol_picked), &context);
  g_signal_connect(children.line_type_bar, "picked", G_CALLBACK(on_line_type_picked), &context);
  g_signal_connect(children.pattern_picker, "picked", G_CALLBACK(on_pattern_picked), &context);
  g_signal_connect(children.color_picker, "picked", G_CALLBACK(on_color_picked), &context);
  g_signal_connect(children.undo_button, "clicked", G_CALLBACK(on_undo), &context);
  g_signal_connect(children.redo_button, "clicked", G_CALLBACK(on_redo), &context);
  g_signal_connect(children.finish_button, "clicked", G_CALLBACK(on_finish_mark), &context);
  g_signal_connect(children.cancel_button, "clicked", G_CALLBACK(on_cancel_mark), &context);
  g_signal_connect(mw.add_mark_button, "clicked", G_CALLBACK(on_add_mark), &context);
  g_signal_connect(mw.add_closeup_button, "clicked", G_CALLBACK(on_add_closeup), &context);
  g_signal_connect(mw.finish_closeup_button, "clicked", G_CALLBACK(on_finish_closeup), &context);
  g_signal_connect(mw.cancel_closeup_button, "clicked", G_CALLBACK(on_cancel_closeup), &context);
  g_signal_connect(mw.view_canvas, "mouse-down", G_CALLBACK(on_canvas_mouse_down), &context);
  g_signal_connect(mw.view_canvas, "mouse-up", G_CALLBACK(on_canvas_mouse_up), &context);
}
