// The "Display options" popup beside the view: zooms, teleport, summary
// mode, the four mark and close-up modes, the background style and a reset.
// What a chosen entry does is a plain function of the modes shown, tested
// headless; the window only carries it out.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "core/view_display_options.h"
#include "editor/view_canvas.h"

// A canvas's display choices: its four mark and close-up modes and its
// background style. Showing erased views is the main window's choice, so
// it reads false here and is not set.
VelViewDisplayOptions canvas_display_choices(ViewCanvas* canvas);
// Gives the canvas those choices, changing only the ones that differ.
void set_canvas_display_choices(ViewCanvas* canvas, const VelViewDisplayOptions& display);

// The entries' result numbers; 0 when the menu was dismissed.
enum DisplayOptionsEntry : int {
  DISPLAY_OPTIONS_ZOOM_IN = 1,
  DISPLAY_OPTIONS_ZOOM_OUT = 2,
  DISPLAY_OPTIONS_ZOOM_TO_FIT = 3,
  DISPLAY_OPTIONS_ZOOM_TO_IMAGE_RESOLUTION = 4,
  DISPLAY_OPTIONS_TELEPORT = 5,
  DISPLAY_OPTIONS_SHOW_VIEW_SUMMARY = 6,
  DISPLAY_OPTIONS_SHOW_ERASED_MARKS = 7,
  DISPLAY_OPTIONS_HIDE_UNCHANGED_MARKS = 8,
  DISPLAY_OPTIONS_HIDE_ALL_MARKS = 9,
  DISPLAY_OPTIONS_HIDE_CLOSEUPS = 10,
  DISPLAY_OPTIONS_BACKGROUND_NORMAL = 11,
  DISPLAY_OPTIONS_BACKGROUND_MILKY = 12,
  DISPLAY_OPTIONS_BACKGROUND_WHITE = 13,
  DISPLAY_OPTIONS_RESET = 14,
};

// The canvas's modes as the check marks show them, and whether entries 1 to
// 10 are sensitive (index by entry number; the background entries and the
// reset always are).
struct DisplayOptionsMenuState {
  bool summary_mode = false;
  bool show_erased_marks = false;
  bool hide_unchanged_marks = false;
  bool hide_all_marks = false;
  bool hide_closeups = false;
  VelBackgroundStyle background_style = VEL_BACKGROUND_STYLE_NORMAL;
  bool sensitive[DISPLAY_OPTIONS_HIDE_CLOSEUPS + 1] = {};
};

// What a chosen entry asks of the canvas, in this order: a zoom request,
// toggling summary mode, the mode toggles (hide all marks first, so that the
// others may follow), then the background style; teleporting and the layout
// are the main window's.
struct DisplayOptionsAction {
  int zoom = -1;
  bool teleport = false;
  bool toggle_summary_mode = false;
  bool toggle_hide_all_marks = false;
  bool toggle_show_erased_marks = false;
  bool toggle_hide_unchanged_marks = false;
  bool toggle_hide_closeups = false;
  std::optional<VelBackgroundStyle> background_style;
  // Zooms and summary mode change the view column's sensitivities.
  bool layout = false;

  bool operator==(const DisplayOptionsAction&) const = default;
};

DisplayOptionsAction display_options_action_for_entry(const DisplayOptionsMenuState& state,
                                                      int entry);

// The view buttons' sensitivities, as the main window's layout has them.
struct DisplayOptionsButtons {
  bool zoom_in = false;
  bool zoom_out = false;
  bool zoom_to_fit = false;
  bool teleport = false;
  bool toggle_summary = false;
};

// The state of the canvas and of the view buttons.
DisplayOptionsMenuState display_options_menu_state(ViewCanvas* canvas,
                                                   const DisplayOptionsButtons& buttons);
// Pops the menu up under the button; the chosen entry or 0.
int run_display_options_menu(GtkWidget* button, const DisplayOptionsMenuState& state);
// Carries out the canvas's part of the action.
void carry_out_display_options_action(ViewCanvas* canvas, const DisplayOptionsAction& action);
