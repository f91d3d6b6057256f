// The print settings panel: what a printout shows and how it looks, in three
// uses (one object file with a live preview, bulk printing of many object
// files, and the default printout settings). It starts from the default
// printout settings and gives the user's choices as one record
// (printing/printout_choices.h). Also the legend filter level picker.
//
// The preview is made only while its page is visible: a change clears it and,
// when the page shows, schedules one rebuild at idle; changes that come
// before that rebuild runs, or while it runs, lead to one more rebuild, not
// one each. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/layout.h"
#include "core/object_file.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "core/view_display_options.h"
#include "printing/printout_choices.h"
#include "toolkit/generic_picker.h"
#include "toolkit/window_stack.h"

// ---- the panel ----

#define VEL_TYPE_PRINTING_GUI_SETTINGS_PANEL (vel_printing_gui_settings_panel_get_type())
G_DECLARE_FINAL_TYPE(VelPrintingGuiSettingsPanel, vel_printing_gui_settings_panel, VEL,
                     PRINTING_GUI_SETTINGS_PANEL, GtkFrame)

// The panel does not own the window stack, the workspace, the object file, the
// report type or the report; they must outlive it. The workspace's settings
// give the initial values. The layout picker is populated under the busy
// window.
GtkWidget* vel_printing_gui_settings_panel_new_for_single_file_printing(
    VelWindowStack* window_stack, VelWorkspace* workspace, VelObjectFile* object_file,
    VelReportType* report_type, VelReport* report, const VelViewDisplayOptions& display);
// The same panel without an object file and without a preview, with the
// generic identifier choices.
GtkWidget* vel_printing_gui_settings_panel_new_for_bulk_printing(VelWindowStack* window_stack,
                                                                 VelWorkspace* workspace);
GtkWidget* vel_printing_gui_settings_panel_new_for_default_settings(VelWindowStack* window_stack,
                                                                    VelWorkspace* workspace);

// The helper layer's members: create (and show), pack (create, show and pack
// at the start of the box with expand and fill).
GtkWidget* vel_printing_gui_create_settings_panel_for_single_file_printing(
    VelWindowStack* window_stack, VelWorkspace* workspace, VelObjectFile* object_file,
    VelReportType* report_type, VelReport* report, const VelViewDisplayOptions& display);
GtkWidget* vel_printing_gui_create_settings_panel_for_bulk_printing(VelWindowStack* window_stack,
                                                                    VelWorkspace* workspace);
GtkWidget* vel_printing_gui_create_settings_panel_for_default_settings(VelWindowStack* window_stack,
                                                                       VelWorkspace* workspace);
GtkWidget* vel_printing_gui_pack_settings_panel_for_single_file_printing(
    GtkWidget* box, VelWindowStack* window_stack, VelWorkspace* workspace,
    VelObjectFile* object_file, VelReportType* report_type, VelReport* report,
    const VelViewDisplayOptions& display);
GtkWidget* vel_printing_gui_pack_settings_panel_for_bulk_printing(GtkWidget* box,
                                                                  VelWindowStack* window_stack,
                                                                  VelWorkspace* workspace);
GtkWidget* vel_printing_gui_pack_settings_panel_for_default_settings(GtkWidget* box,
                                                                     VelWindowStack* window_stack,
                                                                     VelWorkspace* workspace);

// ---- the choices ----

// What the panel shows now. Single-file use: the chosen identifier text, or
// none for "None". The other uses: the chosen generic identifier setting and
// no text. The layout is the picker's (the panel keeps it), null for the
// built-in layout.
VelPrintoutChoices vel_printing_gui_settings_panel_get_choices(VelPrintingGuiSettingsPanel* panel);

// Makes the panel print another report of its object file and updates the
// preview. Not owned.
void vel_printing_gui_settings_panel_set_report(VelPrintingGuiSettingsPanel* panel,
                                                VelReportType* report_type, VelReport* report);

// ---- the preview (single-file use) ----

// True when the panel has a preview display (single-file use).
bool vel_printing_gui_settings_panel_has_preview(VelPrintingGuiSettingsPanel* panel);
// The preview display widget, or null in the other uses.
GtkWidget* vel_printing_gui_settings_panel_get_preview_display(VelPrintingGuiSettingsPanel* panel);
// Test hook: how many preview rebuilds ran since the panel was made, and
// whether one is scheduled or running now.
int vel_printing_gui_settings_panel_get_preview_rebuild_count(VelPrintingGuiSettingsPanel* panel);
bool vel_printing_gui_settings_panel_is_preview_rebuild_pending(VelPrintingGuiSettingsPanel* panel);
bool vel_printing_gui_settings_panel_is_preview_rebuild_running(VelPrintingGuiSettingsPanel* panel);

// ---- the legend filter level picker ----

#define VEL_TYPE_PRINTING_GUI_LEGEND_FILTER_LEVEL_PICKER \
  (vel_printing_gui_legend_filter_level_picker_get_type())
G_DECLARE_FINAL_TYPE(VelPrintingGuiLegendFilterLevelPicker,
                     vel_printing_gui_legend_filter_level_picker, VEL,
                     PRINTING_GUI_LEGEND_FILTER_LEVEL_PICKER, VelGenericPicker)

// Options are filter levels in the order of
// vel_printing_gui_legend_filter_levels; the settings' matching level is
// current. The settings must outlive the picker.
GtkWidget* vel_printing_gui_legend_filter_level_picker_new(const VelSettings* settings,
                                                           bool view_page, bool marks);
// The chosen level, or the settings' level while nothing is chosen.
uint32_t vel_printing_gui_legend_filter_level_picker_get_current(
    VelPrintingGuiLegendFilterLevelPicker* picker);
// Selects the option of the level; false with nothing changed when no option
// has it.
bool vel_printing_gui_legend_filter_level_picker_set_current(
    VelPrintingGuiLegendFilterLevelPicker* picker, uint32_t level);
GtkWidget* vel_printing_gui_create_legend_filter_level_picker(const VelSettings* settings,
                                                              bool view_page, bool marks);
// Packed without expand or fill.
GtkWidget* vel_printing_gui_pack_legend_filter_level_picker(GtkWidget* box,
                                                            const VelSettings* settings,
                                                            bool view_page, bool marks);

// ---- the rules, without a display ----

// The levels a legend filter level picker offers, in order: 3, then 2 (for
// codesets always, for marks only on view pages), then 1.
std::vector<uint32_t> vel_printing_gui_legend_filter_levels(bool view_page, bool marks);
// The option text of a level ("No marks", "All codesets", ...); empty for a
// level that is not 1 to 3.
std::string vel_printing_gui_legend_filter_level_text(uint32_t level, bool marks);
// The settings' level for the picker: text or view page, codesets or marks.
uint32_t vel_printing_gui_legend_filter_level_from_settings(const VelSettings& settings,
                                                            bool view_page, bool marks);

// The "Object identifier:" choices and the one preselected.
struct VelPrintingGuiIdentifierChoices {
  std::vector<std::string> texts_utf8;
  int preselected = 0;
};
// Single-file use (an object file): "None", the object ID, then every
// inventory ID in order; preselected is the first inventory ID when there is
// one and the setting has the inventory-ID bit, else the object ID when it
// has the object-ID bit, else "None". Without an object file, the four
// generic choices with the setting itself preselected (0 for a setting out of
// range).
VelPrintingGuiIdentifierChoices vel_printing_gui_make_identifier_choices(
    const VelObjectFile* object_file, uint32_t identifier_setting);

// The text a failed preview shows: the error text (the out-of-memory advice
// when memory ran out) under the sentence. Clears the error text.
std::string vel_printing_gui_take_preview_failure_text(const char* sentence);

// The coupled comment check buttons: comments always appear somewhere, so
// unticking one of them ticks the other.
struct VelPrintingGuiCommentFlags {
  bool on_text_page = false;
  bool on_view_pages = false;
};
// The flags after the user set the text-page button (text_page_toggled) or
// the view-page button to the value now in `flags`.
VelPrintingGuiCommentFlags vel_printing_gui_couple_comment_flags(VelPrintingGuiCommentFlags flags,
                                                                 bool text_page_toggled);
