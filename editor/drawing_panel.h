// The panel of drawing choices shown while a mark is edited: colour, tool,
// symbol, line type and fill pattern, and Undo, Redo, Finish mark and
// Cancel. It stores and shows the choices; the main window connects to the
// children's signals and sets each accepted choice back. Its children are
// internal, so showing the whole window shows none that were hidden.
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/remark.h"
#include "editor/editor_context.h"
#include "editor/view_canvas.h"

#define TYPE_DRAWING_PANEL (drawing_panel_get_type())
G_DECLARE_FINAL_TYPE(DrawingPanel, drawing_panel, DRAWING, PANEL, GtkContainer)

// The nine children, for the main window's connections.
struct DrawingPanelChildren {
  GtkWidget* color_picker;
  GtkWidget* tool_picker;
  GtkWidget* symbol_bar;
  GtkWidget* line_type_bar;
  GtkWidget* pattern_picker;
  GtkWidget* undo_button;
  GtkWidget* redo_button;
  GtkWidget* finish_button;
  GtkWidget* cancel_button;
};

GtkWidget* drawing_panel_new(EditorContext& context, GtkWindow* main_window,
                             ViewCanvas* view_canvas);
DrawingPanelChildren drawing_panel_get_children(DrawingPanel* panel);

// The setters only store and show; none emits a signal.
void drawing_panel_set_active_color(DrawingPanel* panel, uint32_t colour);
uint32_t drawing_panel_get_active_color(DrawingPanel* panel);
// A negative tool also hides the symbol bar, the line type bar and the
// pattern picker.
void drawing_panel_set_active_tool(DrawingPanel* panel, int tool);
int drawing_panel_get_active_tool(DrawingPanel* panel);
void drawing_panel_set_active_symbol(DrawingPanel* panel, int symbol);
int drawing_panel_get_active_symbol(DrawingPanel* panel);
void drawing_panel_set_active_line_type(DrawingPanel* panel, int line_type);
int drawing_panel_get_active_line_type(DrawingPanel* panel);
void drawing_panel_set_has_line_type_none_choice(DrawingPanel* panel, bool flag);
void drawing_panel_set_active_pattern(DrawingPanel* panel, int number, int level);
int drawing_panel_get_active_pattern_nr(DrawingPanel* panel);
int drawing_panel_get_active_pattern_level(DrawingPanel* panel);
// What the tool picker holds for the remark and text tools, or null.
const VelRemarkList* drawing_panel_get_selected_remarks(DrawingPanel* panel);
const std::string* drawing_panel_get_selected_text(DrawingPanel* panel);

// ---- layout, as plain arithmetic on the children's natural sizes ----

// A hidden child counts as 0 x 0.
struct DrawingPanelChildSize {
  int width = 0;
  int height = 0;
};
using DrawingPanelRowOne = std::array<DrawingPanelChildSize, 5>;
using DrawingPanelRowTwo = std::array<DrawingPanelChildSize, 4>;

struct DrawingPanelRows {
  // The choosers, m apart; -m wide when none is shown.
  int one_width = 0;
  int one_height = 0;
  // The four buttons, m apart.
  int two_width = 0;
  int two_height = 0;
};

DrawingPanelRows drawing_panel_measure_rows(const DrawingPanelRowOne& one,
                                            const DrawingPanelRowTwo& two, int margin);
int drawing_panel_get_minimum_width(const DrawingPanelRows& rows);
int drawing_panel_get_natural_width(const DrawingPanelRows& rows, int margin);
// One row when both fit in the width, else two.
int drawing_panel_get_height_for_width(const DrawingPanelRows& rows, int margin, int width);
// Where each child goes, row one first; hidden children get nothing.
std::array<GdkRectangle, 9> drawing_panel_place_children(const DrawingPanelRowOne& one,
                                                         const DrawingPanelRowTwo& two, int margin,
                                                         const GdkRectangle& allocation);
