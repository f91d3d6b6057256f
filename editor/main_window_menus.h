// The main window's commands beside the pickers and the view: printing the
// shown report, the Settings button, the "Display options" menu and the view
// snapshot. Every message goes through the message runner.
#pragma once

#include <cstdint>
#include <string>

#include "core/view_display_options.h"
#include "editor/editor_context.h"

// What the user is told before printing with display choices other than the
// defaults: one line per choice that reaches the printout, counted the same
// way. Empty for the defaults.
std::string print_display_choices_preamble(const VelViewDisplayOptions& display);

// The display choices of the shown pages: the show-erased-views flag and the
// canvas's modes.
VelViewDisplayOptions main_window_get_display_options(const EditorContext& context);

// The report menu's "Print": checks the disk space, tells about the display
// choices, then runs the print window for the shown report.
void print_shown_report(EditorContext& context);

// Applies what the Settings window changed (VelSettingsGroup bits): the
// handedness, and the pages in the preferred languages.
void apply_changed_settings(EditorContext& context, uint32_t changed_groups);

// Asks for a JPEG file and writes the shown view there under the busy window.
void save_view_snapshot_as_jpeg(EditorContext& context);

// Connects the Settings, "Display options" and snapshot buttons.
void connect_main_window_menus(EditorContext& context);
