// The two radio dialogs of the configuration window's "Visuals": how mark IDs
// are shown and how the size of text in views is computed. GUI thread only.
#pragma once

#include "editor/editor_context.h"

// Each stores the chosen value in the object file; true when closed with OK.
bool run_mark_id_style_dialog(EditorContext& context);
bool run_view_text_size_dialog(EditorContext& context);
