// The drawing panel's tool chooser: the tool strip, which asks for the
// remark codes or the text before it reports the remark or text tool, and
// keeps them for the tool to place. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/remark.h"
#include "editor/editor_context.h"
#include "editor/view_canvas.h"

#define TYPE_TOOL_PICKER (tool_picker_get_type())
G_DECLARE_FINAL_TYPE(ToolPicker, tool_picker, TOOL, PICKER, GtkBin)

// With a horizontal tool strip; the view canvas is kept for the tools.
GtkWidget* tool_picker_new(EditorContext& context, ViewCanvas* view_canvas);
// Stores the tool and passes it to the strip; emits nothing.
void tool_picker_set_active_tool(ToolPicker* picker, int tool);
// Still owned by the picker; null while none was chosen.
const VelRemarkList* tool_picker_get_selected_remarks(ToolPicker* picker);
// Latin-1, still owned by the picker; null while none was chosen.
const std::string* tool_picker_get_selected_text(ToolPicker* picker);

// What a remark tag of the remarks reads: the codes in list order joined by
// "," without blanks, or "X" for none.
std::string tool_picker_get_remark_codes_text(const VelRemarkList& remarks);

// For tests: the strip.
GtkWidget* tool_picker_get_tool_bar_for_testing(ToolPicker* picker);
