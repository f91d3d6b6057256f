/*
 * Builds the Settings window and its section dialogs over a VelSettings. The Settings window shows
 * one frame per section enabled in the mask, and its buttons open section dialogs, each run in a
 * nested loop on the window stack. Each dialog builds its controls on the run function's stack and
 * sets an apply function that reads them through the public apply functions; OK applies, saves the
 * dialog's groups and closes. The changed groups are OR-ed up into the mask each run function
 * returns, and the apply functions report only groups whose values they changed, apart from the
 * languages one.
 */
#include "toolkit/settings_gui.h"

#include <functional>
#include <optional>
#include <utility>

#include "core/error.h"
#include "core/languages.h"
#include "core/raii.h"
#include "toolkit/file_dialog.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/list_control_panel.h"
#include "toolkit/message.h"

namespace {

// Strips ASCII whitespace from both ends; an empty or all-blank text becomes the empty string, and
// "  /data " gives "/data".
std::string trim(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kWhiteSpace);
  return std::string(text.substr(first, last - first + 1));
}

// ---- the frame every section dialog shares ----

struct SectionDialog {
  // A dialog's state lives on its run function's stack and reaches the handlers by pointer, which
  // holds because run_section_dialog returns only after the window is gone.
  VelWindowStack* stack = nullptr;
  VelSettings* settings = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  // The groups OK saves, whether their values changed or not.
  uint32_t saved_groups = 0;
  // Reads the controls into the settings; the groups whose values changed.
  std::function<uint32_t()> apply;
  // Gathered over every OK, so that a failed save still reports the change.
  uint32_t result = 0;
};

void on_section_dialog_ok(GtkButton*, gpointer data) {
  auto* d = static_cast<SectionDialog*>(data);
  // Collected before saving, so a change already made in memory is reported even when saving
  // fails.
  d->result |= d->apply();
  // Clears earlier errors so the message shows only this save's failure.
  vel_error_clear();
  // Saves every group of the dialog, whether or not apply changed it.
  if (!vel_settings_save(*d->settings, d->saved_groups)) {
    // The values stay in memory; the user may try again or cancel.
    vel_error_make_more_informative_if_out_of_memory();
    vel_error_append_utf8_printf("The settings could not be saved to %s.",
                                 d->settings->file_path.c_str());
    vel_message_show_error(d->stack, vel_error_get());
    return;
  }
  // Destroying the window ends the nested loop in run_section_dialog.
  gtk_widget_destroy(d->window);
}

void on_destroy_window(GtkButton*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

void begin_section_dialog(SectionDialog& d, VelWindowStack* stack, VelSettings& settings,
                          const char* title, uint32_t saved_groups) {
  d.stack = stack;
  d.settings = &settings;
  d.saved_groups = saved_groups;
  d.window = vel_gui_create_window(title);
  gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER_ON_PARENT);
  d.box = vel_gui_add_vbox(d.window, true);
}

// The button row under the content, then the nested loop until the window
// goes. middle_label, when given, sits between OK and Cancel.
uint32_t run_section_dialog(SectionDialog& d, GtkWidget* focus,
                            const char* middle_label = nullptr) {
  // Packed after the content, so the buttons sit under it.
  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(d.box);
  GtkWidget* ok = buttons.ok;
  GtkWidget* cancel = buttons.cancel;
  if (middle_label != nullptr) vel_gui_pack_label(buttons.row, middle_label, 0, 0.5f);
  g_signal_connect(ok, "clicked", G_CALLBACK(on_section_dialog_ok), &d);
  // Cancel only closes; values applied by an earlier failed OK stay in memory and in result.
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_destroy_window), d.window);
  // Blocks until the window is destroyed, by OK, Cancel or otherwise; focus may be null.
  vel_window_stack_run_window(d.stack, d.window, false, focus, nullptr, nullptr);
  return d.result;
}

// ---- folder rows ----

struct FolderRow {
  VelWindowStack* stack = nullptr;
  GtkWidget* entry = nullptr;
  const char* question = nullptr;
};

void on_browse_folder(GtkButton*, gpointer data) {
  auto* row = static_cast<FolderRow*>(data);
  // A cancelled folder dialog gives nothing and leaves the entry as it was.
  std::optional<std::string> folder = vel_file_dialog_get_folder_path(row->stack, row->question);
  if (folder) vel_gui_set_entry_text(row->entry, folder->c_str());
}

// An input-field label, an entry 70 characters wide and "Browse...".
GtkWidget* pack_folder_row(GtkWidget* box, FolderRow& row, VelWindowStack* stack, const char* label,
                           const std::string& path, bool enter_activates_ok, const char* question) {
  GtkWidget* hbox = vel_gui_pack_hbox(box, false, true);
  vel_gui_pack_label_for_input_field(hbox, label, false, 0, 0.5f);
  row.stack = stack;
  row.question = question;
  // The entry starts with the stored path as is; trimming happens only on apply.
  row.entry = vel_gui_pack_entry(hbox, true, path.c_str(), enter_activates_ok);
  gtk_entry_set_width_chars(GTK_ENTRY(row.entry), 70);
  GtkWidget* browse = vel_gui_pack_button(hbox, "Browse...", false);
  g_signal_connect(browse, "clicked", G_CALLBACK(on_browse_folder), &row);
  return row.entry;
}

// ---- the languages dialog ----

struct LanguagesDialog {
  GtkListStore* store = nullptr;
  GtkWidget* tree = nullptr;
  GtkWidget* combo = nullptr;
  GtkWidget* add = nullptr;
};

void on_language_chosen(GtkComboBox* combo, gpointer data) {
  auto* l = static_cast<LanguagesDialog*>(data);
  // Add follows whether the combo box has an active item; the value for no item is the one Add
  // starts with.
  vel_gui_set_sensitivity(l->add, gtk_combo_box_get_active(combo) >= 0 ? 0 : 1);
}

void on_add_language(GtkButton*, gpointer data) {
  auto* l = static_cast<LanguagesDialog*>(data);
  gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(l->combo));
  // Nothing chosen yet means nothing to add.
  if (text == nullptr) return;
  GtkTreeIter iter;
  // Appended at the end with no duplicate check, so the same language can be listed twice; apply
  // keeps every row in order.
  gtk_list_store_append(l->store, &iter);
  gtk_list_store_set(l->store, &iter, 0, text, -1);
  g_free(text);
  // The new row is selected and scrolled into view.
  gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(l->tree)), &iter);
  GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(l->store), &iter);
  gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(l->tree), path, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(path);
}

// Reads column 0 of every row in list order; a null string becomes an empty row.
std::vector<std::string> list_rows(GtkListStore* store) {
  std::vector<std::string> rows;
  GtkTreeIter iter;
  for (gboolean valid = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &iter); valid;
       valid = gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &iter)) {
    gchar* text = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, 0, &text, -1);
    rows.emplace_back(text != nullptr ? text : "");
    g_free(text);
  }
  return rows;
}

// ---- the Settings window ----

struct Section {
  // One frame of the Settings window; bit is both the mask bit that enables it and the id stored
  // on its button.
  uint32_t bit;
  const char* frame;
  const char* explanation;  // null: the workspace folder's path
  const char* button;       // null: no button
};

// Frames appear in this order; the workspace location frame shows the folder path and has no
// button.
constexpr Section kSections[] = {
    {VEL_SETTINGS_GUI_SECTION_ARCHIVE, "Archive",
     "Click this button to specify the folder used for storing the archive contents.",
     "Archive folder"},
    {VEL_SETTINGS_GUI_SECTION_PRINTING, "Printing", "Set your personal defaults for printouts.",
     "Default printout settings"},
    {VEL_SETTINGS_GUI_SECTION_INTEGRATIONS, "Integrations",
     "Click this button to edit integration settings.", "Integration settings"},
    {VEL_SETTINGS_GUI_SECTION_OBJECT_FILE_DEFAULTS, "Object file defaults",
     "Click this button to set defaults for when creating new object files.",
     "Object file defaults"},
    {VEL_SETTINGS_GUI_SECTION_EDITING, "Editing",
     "These settings control the behaviour of program functions related to\nthe editing of "
     "marks.",
     "Editing settings"},
    {VEL_SETTINGS_GUI_SECTION_USER_INTERFACE, "User interface", "Left-handed?",
     "User interface settings"},
    {VEL_SETTINGS_GUI_SECTION_LANGUAGES, "Languages",
     "Click this button to select in which languages you would prefer to\nhave object file "
     "contents presented.",
     "Preferred languages"},
    {VEL_SETTINGS_GUI_SECTION_WORKSPACE_LOCATION, "Workspace location", nullptr, nullptr},
};

// Shared by all section buttons; result collects the changed groups of every dialog opened from
// this window.
struct SettingsWindow {
  VelWindowStack* stack = nullptr;
  VelWorkspace* workspace = nullptr;
  const VelSettingsGuiPrintingSection* printing_section = nullptr;
  uint32_t result = 0;
};

constexpr char kSectionKey[] = "velmoranth-settings-section";

void on_section_clicked(GtkButton* button, gpointer data) {
  auto* w = static_cast<SettingsWindow*>(data);
  const uint32_t section = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(button), kSectionKey));
  // Printing goes through the caller's callback and adds nothing to result; it runs even when the
  // workspace has no settings.
  if (section == VEL_SETTINGS_GUI_SECTION_PRINTING) {
    (*w->printing_section)(w->stack, w->workspace);
    return;
  }
  // Without loaded settings the other sections' buttons do nothing.
  if (!w->workspace->settings) return;
  VelSettings& settings = *w->workspace->settings;
  switch (section) {
    case VEL_SETTINGS_GUI_SECTION_ARCHIVE:
      w->result |= vel_settings_gui_archive_run(w->stack, settings);
      break;
    case VEL_SETTINGS_GUI_SECTION_INTEGRATIONS:
      w->result |= vel_settings_gui_integrations_run(w->stack, settings);
      break;
    case VEL_SETTINGS_GUI_SECTION_OBJECT_FILE_DEFAULTS:
      w->result |= vel_settings_gui_object_file_defaults_run(w->stack, settings);
      break;
    case VEL_SETTINGS_GUI_SECTION_EDITING:
      w->result |= vel_settings_gui_editing_run(w->stack, settings);
      break;
    case VEL_SETTINGS_GUI_SECTION_USER_INTERFACE:
      w->result |= vel_settings_gui_user_interface_run(w->stack, settings);
      break;
    case VEL_SETTINGS_GUI_SECTION_LANGUAGES:
      w->result |= vel_settings_gui_languages_run(w->stack, settings);
      break;
    default:
      break;
  }
}

}  // namespace

uint32_t vel_settings_gui_apply_archive_path(VelSettings& settings, std::string_view entry_text) {
  return vel_error_guard([&]() -> uint32_t {
    // Whitespace-only differences count as no change: " /a " against a stored "/a" returns 0 and
    // leaves the settings untouched.
    std::string path = trim(entry_text);
    if (path == settings.archive_path) return 0;
    vel_settings_set_archive_path(settings, path);
    return VEL_SETTINGS_GROUP_ARCHIVE;
  });
}

uint32_t vel_settings_gui_apply_export_folder_path(VelSettings& settings,
                                                   std::string_view entry_text) {
  return vel_error_guard([&]() -> uint32_t {
    std::string path = trim(entry_text);
    if (path == settings.export_folder_path) return 0;
    vel_settings_set_export_folder_path(settings, path);
    return VEL_SETTINGS_GROUP_EXPORT;
  });
}

uint32_t vel_settings_gui_apply_default_mark_id_style(VelSettings& settings, uint32_t style) {
  if (style == settings.default_mark_id_style) return 0;
  vel_settings_set_default_mark_id_style(settings, style);
  // Re-read after the setter: if the value did not take, no change is reported. From style 0 to 2,
  // the group bit comes back only when the setter stored 2.
  if (settings.default_mark_id_style != style) return 0;
  return VEL_SETTINGS_GROUP_DEFAULT_MARK_ID_STYLE;
}

uint32_t vel_settings_gui_apply_editing(VelSettings& settings, bool automatically_place_id,
                                        bool remember_tool_choice) {
  uint32_t changed = 0;
  // The stored flags are integers, so they are normalized with != 0 before comparing with the
  // bools.
  if ((settings.automatically_place_id != 0) != automatically_place_id) {
    vel_settings_set_automatically_place_id(settings, automatically_place_id);
    changed |= VEL_SETTINGS_GROUP_AUTOMATICALLY_PLACE_ID;
  }
  if ((settings.remember_tool_choice != 0) != remember_tool_choice) {
    vel_settings_set_remember_tool_choice(settings, remember_tool_choice);
    changed |= VEL_SETTINGS_GROUP_REMEMBER_TOOL_CHOICE;
  }
  return changed;
}

uint32_t vel_settings_gui_apply_left_handed(VelSettings& settings, bool left_handed) {
  if ((settings.left_handed != 0) == left_handed) return 0;
  vel_settings_set_left_handed(settings, left_handed);
  return VEL_SETTINGS_GROUP_LEFT_HANDED;
}

uint32_t vel_settings_gui_apply_preferred_languages(VelSettings& settings,
                                                    const std::vector<std::string>& rows) {
  return vel_error_guard([&]() -> uint32_t {
    // The list is rebuilt from scratch, and the group is reported even when the rows are the same
    // as before.
    vel_settings_destroy_preferred_languages(settings);
    for (const std::string& row : rows) {
      // Rows whose text maps to no supported tag are dropped without a message.
      std::optional<std::string> tag = vel_supported_languages_get_tag_from_language_string(row);
      if (tag) vel_settings_add_preferred_language(settings, *tag);
    }
    return VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES;
  });
}

std::vector<std::string> vel_settings_gui_get_preferred_language_rows(const VelSettings& settings) {
  return vel_error_guard([&] {
    std::vector<std::string> rows;
    for (const VelSettingsLanguage* language : settings.preferred_languages) {
      // Each stored tag becomes its display string, the same form the combo box offers, so apply
      // can map the rows back to tags.
      rows.push_back(vel_supported_languages_format_language_string(language->tag));
    }
    return rows;
  });
}

uint32_t vel_settings_gui_archive_run(VelWindowStack* window_stack, VelSettings& settings) {
  SectionDialog d;
  // Applies the trimmed entry on OK and saves only the archive group.
  begin_section_dialog(d, window_stack, settings, "Archive folder", VEL_SETTINGS_GROUP_ARCHIVE);
  FolderRow row;
  GtkWidget* entry = pack_folder_row(d.box, row, window_stack, "Archive folder",
                                     settings.archive_path, true, "Select the archive folder");
  // Captures locals by reference, which stays valid because the lambda runs only from OK inside
  // run_section_dialog.
  d.apply = [&] {
    return vel_settings_gui_apply_archive_path(settings, vel_gui_get_entry_text(entry));
  };
  return run_section_dialog(d, entry);
}

uint32_t vel_settings_gui_integrations_run(VelWindowStack* window_stack, VelSettings& settings) {
  SectionDialog d;
  begin_section_dialog(d, window_stack, settings, "Integration settings",
                       VEL_SETTINGS_GROUP_EXPORT);
  GtkWidget* frame_box = vel_gui_pack_vbox_in_frame(d.box, false, "Export", true);
  FolderRow row;
  // The same folder row as the archive dialog, placed inside an Export frame.
  GtkWidget* entry =
      pack_folder_row(frame_box, row, window_stack, "Export folder", settings.export_folder_path,
                      false, "Select the export folder");
  d.apply = [&] {
    return vel_settings_gui_apply_export_folder_path(settings, vel_gui_get_entry_text(entry));
  };
  return run_section_dialog(d, entry);
}

uint32_t vel_settings_gui_object_file_defaults_run(VelWindowStack* window_stack,
                                                   VelSettings& settings) {
  SectionDialog d;
  begin_section_dialog(d, window_stack, settings, "Object file defaults",
                       VEL_SETTINGS_GROUP_DEFAULT_MARK_ID_STYLE);
  GtkWidget* frame_box = vel_gui_pack_vbox_in_frame(d.box, false, "Default mark ID style", true);
  const char* labels[] = {"A, B, C... AA, AB...", "M1, M2, M3... M10, M11...",
                          "#1, #2, #3... #10, #11..."};
  // radios[0] starts the group and the others join it, so only one can be active at a time.
  GtkWidget* radios[3] = {};
  for (uint32_t style = 0; style < 3; style++) {
    // A stored style outside 0 to 2 matches no button here.
    const bool active = settings.default_mark_id_style == style;
    radios[style] =
        style == 0
            ? vel_gui_pack_radio_button(frame_box, nullptr, labels[style], active)
            : vel_gui_pack_radio_button_from_widget(frame_box, radios[0], labels[style], active);
  }
  d.apply = [&] {
    for (uint32_t style = 0; style < 3; style++) {
      // The index of the first active button is the style; with none active, 0 is returned and
      // nothing changes.
      if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radios[style])))
        return vel_settings_gui_apply_default_mark_id_style(settings, style);
    }
    return uint32_t{0};
  };
  // The spaces keep the buttons apart in this narrow window.
  return run_section_dialog(d, nullptr, "                    ");
}

uint32_t vel_settings_gui_editing_run(VelWindowStack* window_stack, VelSettings& settings) {
  SectionDialog d;
  begin_section_dialog(
      d, window_stack, settings, "Editing settings",
      VEL_SETTINGS_GROUP_AUTOMATICALLY_PLACE_ID | VEL_SETTINGS_GROUP_REMEMBER_TOOL_CHOICE);
  GtkWidget* frame_box = vel_gui_pack_vbox_in_frame(d.box, false, "Drawing tools", true);
  GtkWidget* place_id =
      vel_gui_pack_check_button(frame_box, "Automatically place mark ID when a new mark is drawn",
                                settings.automatically_place_id != 0);
  GtkWidget* remember =
      vel_gui_pack_check_button(frame_box, "Remember the tool choice between drawing sessions",
                                settings.remember_tool_choice != 0);
  // Both check boxes are compared separately; each changed flag adds its own group bit.
  d.apply = [&] {
    return vel_settings_gui_apply_editing(
        settings, gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(place_id)),
        gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(remember)));
  };
  return run_section_dialog(d, nullptr);
}

uint32_t vel_settings_gui_user_interface_run(VelWindowStack* window_stack, VelSettings& settings) {
  SectionDialog d;
  begin_section_dialog(d, window_stack, settings, "User interface settings",
                       VEL_SETTINGS_GROUP_LEFT_HANDED);
  GtkWidget* frame_box = vel_gui_pack_vbox_in_frame(d.box, false, "Left-handed", true);
  GtkWidget* left_handed = vel_gui_pack_check_button(frame_box, "Enable left-handed user interface",
                                                     settings.left_handed != 0);
  d.apply = [&] {
    return vel_settings_gui_apply_left_handed(
        settings, gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(left_handed)));
  };
  return run_section_dialog(d, nullptr);
}

uint32_t vel_settings_gui_languages_run(VelWindowStack* window_stack, VelSettings& settings) {
  SectionDialog d;
  begin_section_dialog(d, window_stack, settings, "Preferred languages",
                       VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES);
  LanguagesDialog l;
  GtkWidget* frame_box =
      vel_gui_pack_hbox_in_frame(d.box, true, "Languages in order of preference", true);

  GtkWidget* left = vel_gui_pack_vbox(frame_box, true, true);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(left, 200, 150, GTK_POLICY_NEVER,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  l.tree = vel_gui_add_tree_view(scrolled, false, false, false);
  // Owned here and released when this function returns; the tree view takes its own reference when
  // the model is set.
  VelGObjectPtr<GtkListStore> store =
      VelGObjectPtr<GtkListStore>::adopt(gtk_list_store_new(1, G_TYPE_STRING));
  l.store = store.get();
  // Rows start as the current preferred languages, in order.
  for (const std::string& row : vel_settings_gui_get_preferred_language_rows(settings)) {
    GtkTreeIter iter;
    gtk_list_store_append(l.store, &iter);
    gtk_list_store_set(l.store, &iter, 0, row.c_str(), -1);
  }
  gtk_tree_view_set_model(GTK_TREE_VIEW(l.tree), GTK_TREE_MODEL(l.store));
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(l.tree), -1, "Language",
                                              gtk_cell_renderer_text_new(), "text", 0, nullptr);
  // The list takes the focus first, which would select its first row; a
  // cursor set beforehand keeps the selection empty until the user picks.
  if (gtk_tree_model_iter_n_children(GTK_TREE_MODEL(l.store), nullptr) > 0) {
    GtkTreePath* first = gtk_tree_path_new_first();
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(l.tree), first, nullptr, FALSE);
    gtk_tree_path_free(first);
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(l.tree)));
  }
  l.combo = vel_gui_pack_combo_box_text(left, false);
  // Every supported language, in the same display form as the rows, so added rows map back to tags
  // on apply.
  for (int i = 0; i < vel_supported_languages_get_count(); i++) {
    gtk_combo_box_text_append_text(
        GTK_COMBO_BOX_TEXT(l.combo),
        vel_supported_languages_format_language_string(vel_supported_languages_get_tag(i)).c_str());
  }

  GtkWidget* right = vel_gui_pack_vbox(frame_box, false, true);
  // The list control panel works on the same store and view as the list.
  GtkWidget* panel = vel_gui_pack_list_control_panel(right, l.store, GTK_TREE_VIEW(l.tree));
  vel_list_control_panel_pack_remove_button(VEL_LIST_CONTROL_PANEL(panel), "Remove", nullptr,
                                            nullptr);
  // Level with the combo box it adds from.
  l.add = vel_gui_create_button("Add");
  gtk_box_pack_end(GTK_BOX(right), l.add, FALSE, FALSE, 0);
  // Add starts with the value on_language_chosen uses when no item is active, since the combo box
  // starts with none.
  vel_gui_set_sensitivity(l.add, 1);
  // Both handlers get a pointer to l on this stack frame, valid while the nested loop runs.
  g_signal_connect(l.combo, "changed", G_CALLBACK(on_language_chosen), &l);
  g_signal_connect(l.add, "clicked", G_CALLBACK(on_add_language), &l);

  d.apply = [&] {
    // OK saves the rows exactly as listed, top to bottom as the order of preference.
    return vel_settings_gui_apply_preferred_languages(settings, list_rows(l.store));
  };
  return run_section_dialog(d, nullptr);
}

uint32_t vel_settings_gui_run(VelWindowStack* window_stack, VelWorkspace& workspace,
                              uint32_t section_mask,
                              const VelSettingsGuiPrintingSection& printing_section) {
  SettingsWindow w;
  w.stack = window_stack;
  w.workspace = &workspace;
  w.printing_section = &printing_section;
  // Without a printing callback the Printing frame is left out, so on_section_clicked never calls
  // an empty callback.
  if (!printing_section) section_mask &= ~uint32_t{VEL_SETTINGS_GUI_SECTION_PRINTING};
  GtkWidget* window = vel_gui_create_window("Settings");
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(window, true);
  for (const Section& section : kSections) {
    // Sections not in the mask get no frame at all.
    if ((section_mask & section.bit) == 0) continue;
    GtkWidget* frame_box = vel_gui_pack_vbox_in_frame(box, false, section.frame, true);
    vel_gui_pack_label(
        frame_box,
        section.explanation != nullptr ? section.explanation : workspace.folder_path.c_str(), 0, 0);
    if (section.button == nullptr) continue;
    GtkWidget* row = vel_gui_pack_hbox(frame_box, false, true);
    GtkWidget* button = vel_gui_pack_button(row, section.button, false);
    // The section bit rides on the button as pointer data and is read back in on_section_clicked.
    g_object_set_data(G_OBJECT(button), kSectionKey, GUINT_TO_POINTER(section.bit));
    g_signal_connect(button, "clicked", G_CALLBACK(on_section_clicked), &w);
  }
  // Its way out is the close button; without a window manager, Escape.
  vel_gui_close_on_escape(window);
  // Blocks until the window closes; every section dialog run meanwhile ORs its changes into
  // w.result.
  vel_window_stack_run_window(window_stack, window, false, nullptr, nullptr, nullptr);
  return w.result;
}
