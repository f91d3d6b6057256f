// A strip of the thirteen drawing tool icons; a press reports the tool
// number through "picked". GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "editor/editor_context.h"

#define TYPE_TOOL_BAR (tool_bar_get_type())
G_DECLARE_FINAL_TYPE(ToolBar, tool_bar, TOOL, BAR, GtkWidget)

// The orientation is fixed at creation.
GtkWidget* tool_bar_new(EditorContext& context, bool vertical);
// Stores and redraws; emits nothing.
void tool_bar_set_active_tool(ToolBar* bar, int tool);

// The tool for a press at `along` pixels along the bar, or -1.
int tool_bar_tool_at(double along);
