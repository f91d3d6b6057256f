/*
 * Turns the Display options menu into canvas changes in steps. display_options_menu_state reads
 * the canvas's modes and the view buttons' sensitivities. run_display_options_menu builds the
 * popup from that state and returns the entry number. display_options_action_for_entry maps that
 * number to an action without touching GTK, and carry_out_display_options_action applies it. The
 * canvas exposes its modes only as toggles, so set_canvas_display_choices compares the wanted
 * values with the current ones and toggles just the differences.
 */
#include "editor/display_options.h"

#include <gtk/gtk.h>

#include "editor/view_canvas_zoom.h"
#include "toolkit/gui.h"

// Fields not read here keep the defaults of VelViewDisplayOptions.
VelViewDisplayOptions canvas_display_choices(ViewCanvas* canvas) {
  VelViewDisplayOptions display;
  display.show_erased_marks = view_canvas_is_show_erased_marks_mode_active(canvas);
  display.hide_unchanged_marks = view_canvas_is_hide_unchanged_marks_mode_active(canvas);
  display.hide_all_marks = view_canvas_is_hide_all_marks_mode_active(canvas);
  display.hide_closeups = view_canvas_is_hide_closeups_mode_active(canvas);
  display.background_style = view_canvas_get_background_style(canvas);
  return display;
}

void set_canvas_display_choices(ViewCanvas* canvas, const VelViewDisplayOptions& display) {
  const VelViewDisplayOptions now = canvas_display_choices(canvas);
  // Each mode is a toggle, so it runs only on a difference; passing the current choices changes
  // nothing.
  if (now.hide_all_marks != display.hide_all_marks) view_canvas_toggle_hide_all_marks_mode(canvas);
  if (now.show_erased_marks != display.show_erased_marks) {
    view_canvas_toggle_show_erased_marks_mode(canvas);
  }
  if (now.hide_unchanged_marks != display.hide_unchanged_marks) {
    view_canvas_toggle_hide_unchanged_marks_mode(canvas);
  }
  if (now.hide_closeups != display.hide_closeups) view_canvas_toggle_hide_closeups_mode(canvas);
  if (now.background_style != display.background_style) {
    view_canvas_set_background_style(canvas, display.background_style);
  }
}

DisplayOptionsAction display_options_action_for_entry(const DisplayOptionsMenuState& state,
                                                      int entry) {
  DisplayOptionsAction action;
  const auto set_background = [&](VelBackgroundStyle style) {
    // Choosing the style already in use gives no background change: with Milky current, choosing
    // Milky leaves background_style empty.
    if (state.background_style != style) action.background_style = style;
  };
  switch (entry) {
    case DISPLAY_OPTIONS_ZOOM_IN:
    case DISPLAY_OPTIONS_ZOOM_OUT:
    case DISPLAY_OPTIONS_ZOOM_TO_FIT:
    case DISPLAY_OPTIONS_ZOOM_TO_IMAGE_RESOLUTION:
      // Entries 1 to 4 map to zoom 0 to 3: in, out, fit, image resolution.
      action.zoom = entry - DISPLAY_OPTIONS_ZOOM_IN;
      action.layout = true;
      break;
    case DISPLAY_OPTIONS_TELEPORT:
      action.teleport = true;
      break;
    case DISPLAY_OPTIONS_SHOW_VIEW_SUMMARY:
      action.toggle_summary_mode = true;
      action.layout = true;
      break;
    case DISPLAY_OPTIONS_SHOW_ERASED_MARKS:
      action.toggle_show_erased_marks = true;
      break;
    case DISPLAY_OPTIONS_HIDE_UNCHANGED_MARKS:
      action.toggle_hide_unchanged_marks = true;
      break;
    case DISPLAY_OPTIONS_HIDE_ALL_MARKS:
      action.toggle_hide_all_marks = true;
      break;
    case DISPLAY_OPTIONS_HIDE_CLOSEUPS:
      action.toggle_hide_closeups = true;
      break;
    case DISPLAY_OPTIONS_BACKGROUND_NORMAL:
      set_background(VEL_BACKGROUND_STYLE_NORMAL);
      break;
    case DISPLAY_OPTIONS_BACKGROUND_MILKY:
      set_background(VEL_BACKGROUND_STYLE_MILKY);
      break;
    case DISPLAY_OPTIONS_BACKGROUND_WHITE:
      set_background(VEL_BACKGROUND_STYLE_WHITE);
      break;
    // Each mode that is on gets its toggle set, which turns it off; for example, hide_closeups
    // true gives a toggle and false gives none. Unlike the style entries, the background is set to
    // normal even when it already is.
    case DISPLAY_OPTIONS_RESET:
      // Summary mode is a way of looking, not a display setting: it stays.
      action.toggle_hide_all_marks = state.hide_all_marks;
      action.toggle_show_erased_marks = state.show_erased_marks;
      action.toggle_hide_unchanged_marks = state.hide_unchanged_marks;
      action.toggle_hide_closeups = state.hide_closeups;
      action.background_style = VEL_BACKGROUND_STYLE_NORMAL;
      break;
    // 0 (menu dismissed) and any unknown number give the default action: zoom -1 and nothing else.
    default:
      break;
  }
  return action;
}

DisplayOptionsMenuState display_options_menu_state(ViewCanvas* canvas,
                                                   const DisplayOptionsButtons& buttons) {
  const VelViewDisplayOptions display = canvas_display_choices(canvas);
  DisplayOptionsMenuState state;
  // Summary mode is read on its own, since it is not one of the display choices.
  state.summary_mode = view_canvas_is_view_summary_mode_active(canvas);
  state.show_erased_marks = display.show_erased_marks;
  state.hide_unchanged_marks = display.hide_unchanged_marks;
  state.hide_all_marks = display.hide_all_marks;
  state.hide_closeups = display.hide_closeups;
  state.background_style = display.background_style;
  // Indexed by entry number: slot 0 is unused and the array ends at entry 10, so the background
  // and reset entries have no slot.
  bool* sensitive = state.sensitive;
  sensitive[DISPLAY_OPTIONS_ZOOM_IN] = buttons.zoom_in;
  sensitive[DISPLAY_OPTIONS_ZOOM_OUT] = buttons.zoom_out;
  sensitive[DISPLAY_OPTIONS_ZOOM_TO_FIT] = buttons.zoom_to_fit;
  // 1:1 has no button: the canvas answers.
  sensitive[DISPLAY_OPTIONS_ZOOM_TO_IMAGE_RESOLUTION] =
      view_canvas_can_zoom(canvas, VIEW_CANVAS_ZOOM_ONE_TO_ONE);
  sensitive[DISPLAY_OPTIONS_TELEPORT] = buttons.teleport;
  sensitive[DISPLAY_OPTIONS_SHOW_VIEW_SUMMARY] = buttons.toggle_summary;
  sensitive[DISPLAY_OPTIONS_SHOW_ERASED_MARKS] =
      view_canvas_can_toggle_show_erased_marks_mode(canvas);
  sensitive[DISPLAY_OPTIONS_HIDE_UNCHANGED_MARKS] =
      view_canvas_can_toggle_hide_unchanged_marks_mode(canvas);
  sensitive[DISPLAY_OPTIONS_HIDE_ALL_MARKS] = view_canvas_can_toggle_hide_all_marks_mode(canvas);
  sensitive[DISPLAY_OPTIONS_HIDE_CLOSEUPS] = view_canvas_can_toggle_hide_closeups_mode(canvas);
  return state;
}

namespace {

// data points at the chosen variable of run_display_options_menu; the item's data is the entry
// number given when the item was appended.
void on_entry_activate(GtkMenuItem* item, gpointer data) {
  *static_cast<int*>(data) = GPOINTER_TO_INT(vel_gui_menu_get_item_data(GTK_WIDGET(item)));
}

}  // namespace

int run_display_options_menu(GtkWidget* button, const DisplayOptionsMenuState& state) {
  // Stays 0 unless an entry's activate handler runs before vel_gui_menu_run_and_destroy returns.
  int chosen = 0;
  GtkWidget* menu = gtk_menu_new();
  // Check items report through "activate" as the plain ones do; connected
  // after their marks are set, which activates them too.
  const auto connect = [&](GtkWidget* item) {
    g_signal_connect(item, "activate", G_CALLBACK(on_entry_activate), &chosen);
    return item;
  };
  // Sensitive entries pass 0 to the menu helpers and insensitive ones pass 1; the background and
  // reset entries pass 0 directly.
  const auto state_of = [&](int entry) { return state.sensitive[entry] ? 0 : 1; };
  const auto item = [&](GtkWidget* parent, const char* label, int entry, int sensitivity) {
    connect(vel_gui_menu_append_item(parent, label, GINT_TO_POINTER(entry), sensitivity));
  };
  const auto check = [&](GtkWidget* parent, const char* label, int entry, int sensitivity,
                         bool active) {
    connect(vel_gui_menu_append_check_item(parent, label, GINT_TO_POINTER(entry), sensitivity,
                                           active ? 1 : 0));
  };
  item(menu, "Zoom in", DISPLAY_OPTIONS_ZOOM_IN, state_of(DISPLAY_OPTIONS_ZOOM_IN));
  item(menu, "Zoom out", DISPLAY_OPTIONS_ZOOM_OUT, state_of(DISPLAY_OPTIONS_ZOOM_OUT));
  item(menu, "Zoom to fit window", DISPLAY_OPTIONS_ZOOM_TO_FIT,
       state_of(DISPLAY_OPTIONS_ZOOM_TO_FIT));
  item(menu, "Zoom to image resolution", DISPLAY_OPTIONS_ZOOM_TO_IMAGE_RESOLUTION,
       state_of(DISPLAY_OPTIONS_ZOOM_TO_IMAGE_RESOLUTION));
  item(menu, "Teleport", DISPLAY_OPTIONS_TELEPORT, state_of(DISPLAY_OPTIONS_TELEPORT));
  vel_gui_menu_append_separator(menu);
  check(menu, "Show view summary", DISPLAY_OPTIONS_SHOW_VIEW_SUMMARY,
        state_of(DISPLAY_OPTIONS_SHOW_VIEW_SUMMARY), state.summary_mode);
  vel_gui_menu_append_separator(menu);
  check(menu, "Show erased marks", DISPLAY_OPTIONS_SHOW_ERASED_MARKS,
        state_of(DISPLAY_OPTIONS_SHOW_ERASED_MARKS), state.show_erased_marks);
  check(menu, "Hide unchanged marks", DISPLAY_OPTIONS_HIDE_UNCHANGED_MARKS,
        state_of(DISPLAY_OPTIONS_HIDE_UNCHANGED_MARKS), state.hide_unchanged_marks);
  check(menu, "Hide all marks", DISPLAY_OPTIONS_HIDE_ALL_MARKS,
        state_of(DISPLAY_OPTIONS_HIDE_ALL_MARKS), state.hide_all_marks);
  check(menu, "Hide close-ups", DISPLAY_OPTIONS_HIDE_CLOSEUPS,
        state_of(DISPLAY_OPTIONS_HIDE_CLOSEUPS), state.hide_closeups);
  vel_gui_menu_append_separator(menu);
  // The Background item carries no entry and is not connected, so only its submenu's items report
  // a choice.
  GtkWidget* background = vel_gui_menu_append_item(menu, "Background", nullptr, 0);
  GtkWidget* submenu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(background), submenu);
  check(submenu, "Normal", DISPLAY_OPTIONS_BACKGROUND_NORMAL, 0,
        state.background_style == VEL_BACKGROUND_STYLE_NORMAL);
  check(submenu, "Milky", DISPLAY_OPTIONS_BACKGROUND_MILKY, 0,
        state.background_style == VEL_BACKGROUND_STYLE_MILKY);
  check(submenu, "White", DISPLAY_OPTIONS_BACKGROUND_WHITE, 0,
        state.background_style == VEL_BACKGROUND_STYLE_WHITE);
  vel_gui_menu_append_separator(menu);
  item(menu, "Reset to default display settings", DISPLAY_OPTIONS_RESET, 0);
  vel_gui_menu_run_and_destroy(menu, button);
  return chosen;
}

void carry_out_display_options_action(ViewCanvas* canvas, const DisplayOptionsAction& action) {
  // A zoom of -1 means none; teleport and layout are left to the caller.
  if (action.zoom >= 0) view_canvas_zoom(canvas, action.zoom);
  if (action.toggle_summary_mode) view_canvas_toggle_view_summary_mode(canvas);
  // Read after the zoom and summary steps, so the toggles apply to the modes as they stand at that
  // point.
  VelViewDisplayOptions display = canvas_display_choices(canvas);
  // XOR flips a mode whose toggle is set: with hide_all_marks true and the reset's toggle true,
  // the mode becomes false.
  display.hide_all_marks ^= action.toggle_hide_all_marks;
  display.show_erased_marks ^= action.toggle_show_erased_marks;
  display.hide_unchanged_marks ^= action.toggle_hide_unchanged_marks;
  display.hide_closeups ^= action.toggle_hide_closeups;
  if (action.background_style) display.background_style = *action.background_style;
  // Applies only the differences, hide-all-marks first, then the background.
  set_canvas_display_choices(canvas, display);
}
