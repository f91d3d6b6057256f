// The widgets that show and edit multilingual texts: a read-only display and
// its window, the editor with one row per translation (text field, language
// combo box, delete button) and inline spell checking, a picker over
// multilingual texts, and the modal "Enter multilingual text" window.
// Languages are offered from the settings' preferred languages, in order.
// GUI thread only.
//
// Editor signal "shrunk" (no arguments): the user deleted a row, so the
// window around the editor may shrink.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "core/langstr.h"
#include "core/settings.h"
#include "toolkit/generic_picker.h"
#include "toolkit/window_stack.h"

#define VEL_TYPE_LANGSTR_DISPLAY (vel_langstr_display_get_type())
G_DECLARE_FINAL_TYPE(VelLangstrDisplay, vel_langstr_display, VEL, LANGSTR_DISPLAY,
                     GtkScrolledWindow)
#define VEL_TYPE_LANGSTR_EDITOR (vel_langstr_editor_get_type())
G_DECLARE_FINAL_TYPE(VelLangstrEditor, vel_langstr_editor, VEL, LANGSTR_EDITOR, GtkBox)
#define VEL_TYPE_LANGSTR_PICKER (vel_langstr_picker_get_type())
G_DECLARE_FINAL_TYPE(VelLangstrPicker, vel_langstr_picker, VEL, LANGSTR_PICKER, VelGenericPicker)

// ---- display ----

// A read-only view of every translation, with that size request.
GtkWidget* vel_langstr_display_new(int width, int height);
// Each translation's language in bold, a blank line, its text; false when the
// display has no buffer (after it was destroyed).
bool vel_langstr_display_set_text(VelLangstrDisplay* display, const VelLangstr& langstr);
// The window "Display multilingual text" with the text and, when given, a
// label below it; returns once the user closed it.
void vel_langstr_display_window_run(VelWindowStack* window_stack, const VelLangstr& langstr,
                                    const char* label);

// ---- editor ----

// One row per translation of `langstr` (one empty row when it is empty); rows
// matching `locked_langstr` (may be null) are locked. Neither text is kept.
// Settings (may be null: no preferred languages) must outlive the editor.
// When the locks fit no row the error is shown at once and every later
// vel_langstr_editor_get_text fails.
GtkWidget* vel_langstr_editor_new(VelWindowStack* window_stack, const VelSettings* settings,
                                  bool multi_line, const VelLangstr& langstr,
                                  const VelLangstr* locked_langstr, bool activates_default);
// The rows' text, empty when every row is empty; false with the error text
// (and `out` empty) on failure.
bool vel_langstr_editor_get_text(VelLangstrEditor* editor, VelLangstr& out);
bool vel_langstr_editor_has_locked_texts(VelLangstrEditor* editor);
// Removes every unlocked row; without locked rows one row stays, emptied, with
// the first language chosen.
void vel_langstr_editor_clear(VelLangstrEditor* editor);

// For tests: the number of rows and the widgets of one (null past the end).
int vel_langstr_editor_get_row_count(VelLangstrEditor* editor);
GtkWidget* vel_langstr_editor_get_row_text_widget(VelLangstrEditor* editor, int row);
GtkWidget* vel_langstr_editor_get_row_combo_box(VelLangstrEditor* editor, int row);
GtkWidget* vel_langstr_editor_get_row_delete_button(VelLangstrEditor* editor, int row);
GtkWidget* vel_langstr_editor_get_add_button(VelLangstrEditor* editor);

// ---- picker ----

// Options are shown in the settings' preferred language (settings may be null
// and must outlive the picker).
GtkWidget* vel_langstr_picker_new(const VelSettings* settings);
// Appends a copy.
void vel_langstr_picker_add_option(VelLangstrPicker* picker, const VelLangstr& langstr);
// A copy of the chosen option, nullopt when none is chosen.
std::optional<VelLangstr> vel_langstr_picker_get_current_option(VelLangstrPicker* picker);
void vel_langstr_picker_set_current_option_index(VelLangstrPicker* picker, int index);

// ---- the window ----

// Runs "Enter multilingual text" (or `title`) over the window stack. True when
// it was closed with OK: `langstr_in_out` then holds the entered text (empty
// only with empty_allowed; untouched when read_only). False when cancelled or
// closed. Title, label, note and OK label may be null.
bool vel_langstr_window_run(VelWindowStack* window_stack, const VelSettings* settings,
                            bool multi_line, VelLangstr& langstr_in_out,
                            const VelLangstr* locked_langstr, bool read_only, bool empty_allowed,
                            const char* title, const char* label, const char* note,
                            const char* ok_label);

// ---- the helper layer's members ----

GtkWidget* vel_gui_create_langstr_display(int width, int height);
// Packed to expand and fill.
GtkWidget* vel_gui_pack_langstr_display(GtkWidget* box, int width, int height);
GtkWidget* vel_gui_create_langstr_editor(VelWindowStack* window_stack, const VelSettings* settings,
                                         bool multi_line, const VelLangstr& langstr,
                                         const VelLangstr* locked_langstr, bool activates_default);
GtkWidget* vel_gui_pack_langstr_editor(GtkWidget* box, VelWindowStack* window_stack,
                                       const VelSettings* settings, bool multi_line,
                                       const VelLangstr& langstr, const VelLangstr* locked_langstr,
                                       bool activates_default);
GtkWidget* vel_gui_create_langstr_picker(const VelSettings* settings);
GtkWidget* vel_gui_pack_langstr_picker(GtkWidget* box, const VelSettings* settings);
