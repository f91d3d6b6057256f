// The Editor's main window. For now a plain window that names the open
// object file and offers Save and Close; the full window with its views
// takes its place.
#pragma once

#include <gtk/gtk.h>

#include "editor/editor_context.h"

// The program name and version, after the object ID while a file is open.
void update_main_window_title(const EditorContext& context, GtkWidget* window);

// Runs the main window inside `window` until the object file is closed.
void run_main_window_gui(EditorContext& context, GtkWidget* window);

// Asks whether to save a modified file first (never for a read-only one) and
// closes the main window unless the user cancels or the save fails. True
// when the file closes.
bool try_to_close_object_file(EditorContext& context);
