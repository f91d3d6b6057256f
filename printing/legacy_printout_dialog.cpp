/*
 * Builds and runs a dialog that prints one object file with the legacy printout engine. One
 * PrintoutDialog value holds the caller's inputs, the widgets and the vectors that map combo rows
 * to objects, and every handler gets it as user data. Choosing a report type refills the report
 * box, and choosing a report sets the text-sheet check box and refills the views list. Choosing a
 * layout refills the paper box, whose handler remembers the chosen paper id. The entry function
 * connects the report and paper handlers, seeds both chains by calling the type and layout
 * handlers once by hand, and only then connects those two handlers. "Generate printout" checks the
 * choices, writes the printout to a temporary file, shows it and deletes it.
 */
#include "printing/legacy_printout_dialog.h"

#include <dirent.h>

#include <optional>
#include <string_view>

#include "core/display_list.h"
#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/interface_text.h"
#include "core/platform.h"
#include "core/settings.h"
#include "printing/legacy_printout_generator.h"
#include "printing/legacy_printout_output.h"
#include "toolkit/gui.h"
#include "toolkit/message.h"
#include "toolkit/shared_dialogs.h"
#include "toolkit/window_stack_busy_scope.h"
#include "toolkit/gui_ok_cancel_row.h"

namespace {

// Columns of the views list store: the row's text, the view appearance, and the closeup, which is
// null on a row that stands for the whole view. kColumnCount is the column count given to
// gtk_list_store_new.
enum { kNameColumn, kViewAppearanceColumn, kCloseupColumn, kColumnCount };

// Every handler holds &d, so this value must outlive the window; the entry function keeps it in
// its own frame while the window stack runs the window.
struct PrintoutDialog {
  VelWindowStack* stack = nullptr;
  VelSettings* settings = nullptr;  // may be null
  VelObjectFile* object_file = nullptr;
  // The caller's report type and report, used only to preselect rows; either may be null.
  VelReportType* given_report_type = nullptr;
  VelReport* given_report = nullptr;
  VelViewDisplayOptions display;

  // Freed when the dialog ends.
  std::vector<std::unique_ptr<VelLegacyLayoutSummary>> layouts;
  // What the combo boxes show, row by row.
  std::vector<VelReport*> reports;
  // Parallel to the paper box rows. The pointers point into the chosen layout's summary, which the
  // layouts vector owns for the dialog's lifetime.
  std::vector<const VelLegacyLayoutPaper*> papers;
  // The paper the user chose last, kept across layout changes.
  std::optional<std::string> chosen_paper_id;

  // The widgets are created by build_window, and the combo boxes are filled afterwards.
  GtkWidget* window = nullptr;
  GtkWidget* report_type_box = nullptr;
  GtkWidget* report_box = nullptr;
  GtkWidget* layout_box = nullptr;
  GtkWidget* paper_box = nullptr;
  GtkWidget* include_text_sheet = nullptr;
  GtkListStore* views_store = nullptr;  // owned by the tree view
  GtkWidget* views_tree = nullptr;
  GtkWidget* views_buttons = nullptr;
  // Handler ids are kept so that the report and paper boxes can be rebuilt with their "changed"
  // handlers blocked.
  gulong report_changed_handler = 0;
  gulong paper_changed_handler = 0;
};

// Picks the settings' preferred translation, with settings possibly null, and converts it from
// Latin-1 to the UTF-8 that GTK needs.
std::string preferred_utf8(const VelSettings* settings, const VelLangstr& text) {
  return vel_convert_latin1_to_utf8(vel_util_get_langstr_string(settings, text));
}

// Returns -1 when no row is active.
int active_index(GtkWidget* combo) {
  return gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
}

// The row index is used directly as the object file's report type index, which works because
// fill_report_types appends every type in order. Returns null when no row is active.
VelReportType* chosen_report_type(const PrintoutDialog& d) {
  int index = active_index(d.report_type_box);
  return index >= 0 ? vel_object_file_get_report_type(*d.object_file, index) : nullptr;
}

// Returns null for -1 or for an index outside reports, so a box that has not been refilled yet
// yields no report.
VelReport* chosen_report(const PrintoutDialog& d) {
  int index = active_index(d.report_box);
  return index >= 0 && static_cast<size_t>(index) < d.reports.size() ? d.reports[size_t(index)]
                                                                     : nullptr;
}

// Same bounds check as chosen_report, against the layouts owned by the dialog.
const VelLegacyLayoutSummary* chosen_layout(const PrintoutDialog& d) {
  int index = active_index(d.layout_box);
  return index >= 0 && static_cast<size_t>(index) < d.layouts.size()
             ? d.layouts[size_t(index)].get()
             : nullptr;
}

// Returns null when the layout offered no named paper, which leaves the box empty.
const VelLegacyLayoutPaper* chosen_paper(const PrintoutDialog& d) {
  int index = active_index(d.paper_box);
  return index >= 0 && static_cast<size_t>(index) < d.papers.size() ? d.papers[size_t(index)]
                                                                    : nullptr;
}

// ---- views ----

void fill_views(PrintoutDialog& d, VelReport* report) {
  // Rebuilds the list from scratch. Each display-list item adds one row for the whole view,
  // followed by one row per closeup named "view name: closeup id". For example, a view with two
  // closeups gives three rows.
  gtk_list_store_clear(d.views_store);
  std::unique_ptr<VelViewDisplayList> list = vel_view_display_list_new();
  // With a null report, which happens when no type or report is chosen, or when the list cannot be
  // made, the list stays empty.
  if (report != nullptr && list != nullptr) {
    vel_view_display_list_populate(*list, *report, d.display);
    for (VelViewDisplayListItem* item : list->items) {
      VelViewAppearance* appearance = item->view_appearance;
      const std::string name = preferred_utf8(d.settings, appearance->name);
      // The -1 position appends the row, and the trailing -1 ends the column/value pairs.
      gtk_list_store_insert_with_values(d.views_store, nullptr, -1, kNameColumn, name.c_str(),
                                        kViewAppearanceColumn, appearance, kCloseupColumn, nullptr,
                                        -1);
      for (VelCloseup* closeup : appearance->closeups) {
        const std::string label = vel_convert_latin1_to_utf8(vel_object_file_get_item_id_string(
            *d.object_file, static_cast<int32_t>(closeup->number)));
        const std::string row = name + ": " + label;
        gtk_list_store_insert_with_values(d.views_store, nullptr, -1, kNameColumn, row.c_str(),
                                          kViewAppearanceColumn, appearance, kCloseupColumn,
                                          closeup, -1);
      }
    }
  }
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(d.views_tree));
  // Every fresh row starts selected, so by default every view is printed.
  gtk_tree_selection_select_all(selection);
  // An empty list greys out both the tree and its Select/Deselect/Invert buttons.
  const bool any = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(d.views_store), nullptr) > 0;
  gtk_widget_set_sensitive(d.views_tree, any);
  gtk_widget_set_sensitive(d.views_buttons, any);
}

// Turns the text-sheet check box on only when there is something to print: blocks in the report's
// basic data segment, or segments in the report's own text sheet. It then refills the views for
// the report.
void on_report_changed(GtkComboBox*, gpointer data) {
  auto& d = *static_cast<PrintoutDialog*>(data);
  VelReportType* type = chosen_report_type(d);
  VelReport* report = chosen_report(d);
  bool has_text_sheet = false;
  if (type != nullptr && report != nullptr) {
    const VelTextSheetSegment* basic =
        vel_object_file_get_basic_data_segment_for_report(*d.object_file, *type, *report);
    has_text_sheet = (basic != nullptr && !basic->blocks.empty()) ||
                     (report->text_sheet != nullptr && !report->text_sheet->segments.empty());
  }
  // This overrides whatever the user set before, each time the report changes.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d.include_text_sheet), has_text_sheet);
  fill_views(d, report);
}

// Refills the report box for the chosen report type: the given report when it
// is the given type, else the type's latest report.
void on_report_type_changed(GtkComboBox*, gpointer data) {
  auto& d = *static_cast<PrintoutDialog*>(data);
  VelReportType* type = chosen_report_type(d);
  // Blocked so that clearing, appending and set_active do not run on_report_changed once per row
  // while reports is half built; the handler is run once at the end instead.
  g_signal_handler_block(d.report_box, d.report_changed_handler);
  vel_gui_remove_all_from_combo_box_text(d.report_box);
  d.reports.clear();
  VelReport* wanted = nullptr;
  if (type != nullptr) {
    // For example, if the caller gave report R of type T and the user switches to another type and
    // back to T, R is selected again. Any other type gets its latest report.
    wanted = type == d.given_report_type && d.given_report != nullptr
                 ? d.given_report
                 : vel_report_type_get_latest_report(*type);
    for (VelReport* report : type->reports) {
      const std::string text = vel_util_get_report_string(d.settings, *report);
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(d.report_box), text.c_str());
      // The row just appended has index reports.size() before the push_back. If wanted is not
      // among the type's reports, no row becomes active and chosen_report returns null.
      if (report == wanted)
        gtk_combo_box_set_active(GTK_COMBO_BOX(d.report_box), int(d.reports.size()));
      d.reports.push_back(report);
    }
  }
  g_signal_handler_unblock(d.report_box, d.report_changed_handler);
  // Called by hand because the handler was blocked. This also runs with no type, which clears the
  // views list.
  on_report_changed(nullptr, &d);
}

// ---- layouts and papers ----

void on_paper_changed(GtkComboBox*, gpointer data) {
  // Keeps the chosen id so that a later layout change can reselect the same paper when the new
  // layout offers it. An empty box leaves the old id in place.
  auto& d = *static_cast<PrintoutDialog*>(data);
  const VelLegacyLayoutPaper* paper = chosen_paper(d);
  if (paper != nullptr) d.chosen_paper_id = paper->id;
}

// Refills the paper box for the chosen layout, keeping the paper chosen
// before, else the last used one, else the first.
void on_layout_changed(GtkComboBox*, gpointer data) {
  auto& d = *static_cast<PrintoutDialog*>(data);
  const VelLegacyLayoutSummary* layout = chosen_layout(d);
  // Blocked because d.papers is replaced only when the fill returns; a handler run during the fill
  // would index the old vector and record a wrong id.
  g_signal_handler_block(d.paper_box, d.paper_changed_handler);
  d.papers = vel_legacy_printout_fill_paper_box(d.paper_box, d.settings, layout, d.chosen_paper_id);
  g_signal_handler_unblock(d.paper_box, d.paper_changed_handler);
  // Records the paper the fill settled on, which may be a fallback, so that chosen_paper_id
  // matches the shown row.
  on_paper_changed(nullptr, &d);
  // The paper box is greyed out when there is no layout.
  gtk_widget_set_sensitive(d.paper_box, layout != nullptr);
}

// ---- the views list's buttons ----

void on_select_all(GtkButton*, gpointer data) {
  auto& d = *static_cast<PrintoutDialog*>(data);
  gtk_tree_selection_select_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(d.views_tree)));
}

void on_deselect_all(GtkButton*, gpointer data) {
  auto& d = *static_cast<PrintoutDialog*>(data);
  gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(d.views_tree)));
}

// Walks every row and flips its selection state.
void on_invert(GtkButton*, gpointer data) {
  auto& d = *static_cast<PrintoutDialog*>(data);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(d.views_tree));
  GtkTreeModel* model = GTK_TREE_MODEL(d.views_store);
  GtkTreeIter iter;
  for (gboolean valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    if (gtk_tree_selection_iter_is_selected(selection, &iter)) {
      gtk_tree_selection_unselect_iter(selection, &iter);
    } else {
      gtk_tree_selection_select_iter(selection, &iter);
    }
  }
}

// ---- "Generate printout" ----

void collect_chosen_views(const PrintoutDialog& d, VelLegacyPrintoutGeneratorParams& params) {
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(d.views_tree));
  GtkTreeModel* model = GTK_TREE_MODEL(d.views_store);
  GtkTreeIter iter;
  for (gboolean valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    if (!gtk_tree_selection_iter_is_selected(selection, &iter)) continue;
    gpointer appearance = nullptr;
    gpointer closeup = nullptr;
    gtk_tree_model_get(model, &iter, kViewAppearanceColumn, &appearance, kCloseupColumn, &closeup,
                       -1);
    params.views.push_back(static_cast<VelViewAppearance*>(appearance));
    params.closeups.push_back(static_cast<VelCloseup*>(closeup));
  }
}

// Steps, in order: check disk space, collect the views, require a layout, store the layout and
// paper as last used, require the text sheet or at least one view, get a temp path, generate, show
// or report the error, and delete the temp file.
void on_generate(GtkButton*, gpointer data) {
  auto& d = *static_cast<PrintoutDialog*>(data);
  if (!vel_util_assert_enough_disk_space_for_printing(d.stack)) return;

  VelLegacyPrintoutGeneratorParams params;
  collect_chosen_views(d, params);

  const VelLegacyLayoutSummary* layout = chosen_layout(d);
  if (layout == nullptr) {
    vel_message_show_error(d.stack, "You have not selected a layout.");
    return;
  }
  const VelLegacyLayoutPaper* paper = chosen_paper(d);
  // Stored before the content check, so a printout refused for having no content still remembers
  // the layout and paper. The paper may be null when the layout has no named paper.
  vel_legacy_printout_remember_layout_and_paper(d.settings, *layout, paper);

  const bool include_text_sheet =
      gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(d.include_text_sheet)) != FALSE;
  if (!include_text_sheet && params.views.empty()) {
    vel_message_show_error(d.stack, "You have to include the text sheet or at least one view.");
    return;
  }

  // The generator writes here and the output window reads from here. The file is deleted at the
  // end whether or not generation succeeded.
  std::optional<std::string> temp_path = vel_platform_get_temp_legacy_printout_file_path();
  if (!temp_path) {
    vel_message_show_error(d.stack, "Couldn't get path for temp file.");
    return;
  }

  params.object_file = d.object_file;
  params.report_type = chosen_report_type(d);
  params.report = chosen_report(d);
  params.display = d.display;
  params.settings = d.settings;
  params.layout = layout;
  if (paper != nullptr) params.paper_id = paper->id;
  params.include_text_sheet = include_text_sheet;

  // Cleared so that the error shown after a failed run comes from this run.
  vel_error_clear();
  // The progress callback asks the window stack whether the user requested an abort.
  const bool generated = vel_window_stack_while_busy(d.stack, true, [&] {
    return vel_legacy_printout_generator_run(*temp_path, params,
                                             vel_progress_letting_events_through([&d] {
                                               return vel_window_stack_is_abort_requested(d.stack);
                                             }));
  });
  if (generated) {
    // The number of chosen view rows is passed on; this does not count the extra copies the
    // generator adds.
    vel_legacy_printout_output_gui_run(d.stack, *temp_path, *d.object_file,
                                       static_cast<int>(params.views.size()));
  } else {
    vel_message_show_error(d.stack, vel_error_get());
  }
  vel_fs_utils_delete_file_if_exists(*temp_path);
}

// The user data here is the window itself, connected in build_window, so destroying it ends the
// dialog.
void on_close(GtkButton*, gpointer data) {
  gtk_widget_destroy(GTK_WIDGET(data));
}

// A label and its combo box (named, for tests) as one row of the grid.
GtkWidget* attach_combo_row(GtkWidget* grid, int row, const char* label, const char* name,
                            GtkSizeGroup* labels) {
  // Puts the label in column 0 and a horizontally expanding combo in column 1 of the given row.
  // The name set at 290 is what tests look the combo up by.
  GtkWidget* label_widget = vel_gui_create_label_for_input_field(label, false, 0, 0.5);
  // One label width in both frames, so that the boxes line up.
  gtk_size_group_add_widget(labels, label_widget);
  gtk_grid_attach(GTK_GRID(grid), label_widget, 0, row, 1, 1);
  GtkWidget* combo = vel_gui_create_combo_box_text();
  gtk_widget_set_name(combo, name);
  gtk_widget_set_hexpand(combo, TRUE);
  gtk_grid_attach(GTK_GRID(grid), combo, 1, row, 1, 1);
  return combo;
}

// Adds a non-expanding frame to the box, with a grid inside it, and returns the grid for
// attach_combo_row.
GtkWidget* pack_grid_in_frame(GtkWidget* box, const char* frame_label) {
  GtkWidget* frame = vel_gui_pack_frame(box, false, frame_label);
  GtkWidget* grid = vel_gui_create_grid(true);
  vel_gui_set_default_surrounding_margin(grid);
  gtk_container_add(GTK_CONTAINER(frame), grid);
  return grid;
}

// Only creates widgets and the button handlers. The combo contents and their "changed" handlers
// are set up later by the entry function, in a fixed order.
void build_window(PrintoutDialog& d) {
  d.window = vel_gui_create_window("Printout");
  gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(d.window, true);

  GtkSizeGroup* labels = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
  GtkWidget* report_grid = pack_grid_in_frame(box, "Report to print");
  d.report_type_box = attach_combo_row(report_grid, 0, "Report type", "report-type", labels);
  d.report_box = attach_combo_row(report_grid, 1, "Report", "report", labels);

  GtkWidget* style_grid = pack_grid_in_frame(box, "Output style");
  d.layout_box = attach_combo_row(style_grid, 0, "Layout", "layout", labels);
  d.paper_box = attach_combo_row(style_grid, 1, "Paper", "paper", labels);
  // The labels keep the group alive.
  g_object_unref(labels);

  GtkWidget* text_sheet = vel_gui_pack_hbox_in_frame(box, false, "Text sheet", true);
  d.include_text_sheet = vel_gui_pack_check_button(text_sheet, "Include the text sheet", false);

  GtkWidget* views = vel_gui_pack_hbox_in_frame(box, true, "Views", true);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(views, 300, 150, GTK_POLICY_NEVER,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  d.views_tree = vel_gui_add_tree_view(scrolled, true, false, true);
  // The two pointer columns hold raw pointers into the object file's data; the store does not own
  // them.
  d.views_store = gtk_list_store_new(kColumnCount, G_TYPE_STRING, G_TYPE_POINTER, G_TYPE_POINTER);
  gtk_tree_view_set_model(GTK_TREE_VIEW(d.views_tree), GTK_TREE_MODEL(d.views_store));
  g_object_unref(d.views_store);
  GtkCellRenderer* cell = gtk_cell_renderer_text_new();
  // Long names are cut rather than widening the window.
  g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  gtk_tree_view_append_column(
      GTK_TREE_VIEW(d.views_tree),
      gtk_tree_view_column_new_with_attributes("Name", cell, "text", kNameColumn, nullptr));
  d.views_buttons = vel_gui_pack_vbox(views, false, true);
  g_signal_connect(vel_gui_pack_button(d.views_buttons, "Select all", false), "clicked",
                   G_CALLBACK(on_select_all), &d);
  g_signal_connect(vel_gui_pack_button(d.views_buttons, "Deselect all", false), "clicked",
                   G_CALLBACK(on_deselect_all), &d);
  g_signal_connect(vel_gui_pack_button(d.views_buttons, "Invert", false), "clicked",
                   G_CALLBACK(on_invert), &d);

  GtkWidget* buttons = vel_gui_pack_hbox(box, false, true);
  g_signal_connect(vel_gui_pack_button(buttons, "Generate printout", true), "clicked",
                   G_CALLBACK(on_generate), &d);
  // Close is aligned to the right of the button row.
  GtkWidget* close = vel_gui_pack_button_in_alignment(buttons, true, "Close", false, 1, 0.5, 0, 0);
  g_signal_connect(close, "clicked", G_CALLBACK(on_close), d.window);
  // Pressing Escape clicks Close.
  vel_gui_click_on_escape(close);
}

// Appends every report type in the object file's order, so a row index equals the type's index.
// Only the given type is preselected; with none, no row is active and the report box stays empty.
void fill_report_types(PrintoutDialog& d) {
  int index = 0;
  for (VelReportType* type : d.object_file->report_types) {
    const std::string name = preferred_utf8(d.settings, type->name);
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(d.report_type_box), name.c_str());
    if (type == d.given_report_type)
      gtk_combo_box_set_active(GTK_COMBO_BOX(d.report_type_box), index);
    ++index;
  }
}

// Without a workspace no layouts are read, so the box stays empty and its active index is -1.
// Otherwise the last used layout is selected, or else the first one.
void fill_layouts(PrintoutDialog& d, const VelWorkspace* workspace) {
  if (workspace != nullptr) {
    d.layouts = vel_legacy_printout_read_layouts(workspace->layouts_folder_path);
  }
  for (const auto& layout : d.layouts) {
    const std::string text = vel_util_get_legacy_layout_string(d.settings, *layout);
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(d.layout_box), text.c_str());
  }
  const int active = vel_legacy_printout_find_last_used_layout(d.settings, d.layouts);
  gtk_combo_box_set_active(GTK_COMBO_BOX(d.layout_box), active);
}

}  // namespace

// Entry point for the dialog.
void vel_legacy_printout_gui_print_single_object_file(VelWindowStack* window_stack,
                                                      VelWorkspace* workspace,
                                                      VelObjectFile* object_file,
                                                      VelReportType* report_type, VelReport* report,
                                                      const VelViewDisplayOptions& display) {
  // Without an object file there is nothing to print and no dialog is shown.
  if (object_file == nullptr) return;
  PrintoutDialog d;
  d.stack = window_stack;
  // Settings come from the workspace and are null without one; every helper here accepts null
  // settings.
  d.settings = workspace != nullptr ? workspace->settings.get() : nullptr;
  d.object_file = object_file;
  d.given_report_type = report_type;
  d.given_report = report;
  d.display = display;

  build_window(d);
  fill_report_types(d);
  fill_layouts(d, workspace);
  // The report and paper handlers must be connected before the first fill, because the type and
  // layout handlers block them by these ids.
  d.report_changed_handler =
      g_signal_connect(d.report_box, "changed", G_CALLBACK(on_report_changed), &d);
  d.paper_changed_handler =
      g_signal_connect(d.paper_box, "changed", G_CALLBACK(on_paper_changed), &d);
  // The type and layout handlers are run once by hand and connected only afterwards. This way the
  // active rows set by fill_report_types and fill_layouts do not trigger a second run.
  on_report_type_changed(nullptr, &d);
  on_layout_changed(nullptr, &d);
  g_signal_connect(d.report_type_box, "changed", G_CALLBACK(on_report_type_changed), &d);
  g_signal_connect(d.layout_box, "changed", G_CALLBACK(on_layout_changed), &d);
  // The entry function, and so d, must stay alive while the window stack runs the window.
  vel_window_stack_run_window(window_stack, d.window, false, nullptr, nullptr, nullptr);
}

// A folder that cannot be opened gives an empty vector. Names without the layout extension, and
// files that do not read as a layout summary, are skipped.
std::vector<std::unique_ptr<VelLegacyLayoutSummary>> vel_legacy_printout_read_layouts(
    const std::string& folder_path) {
  std::vector<std::unique_ptr<VelLegacyLayoutSummary>> layouts;
  vel_error_guard([&] {
    std::unique_ptr<DIR, decltype(&vel_fs_utils_close_folder)> folder(
        vel_fs_utils_open_folder(folder_path), &vel_fs_utils_close_folder);
    if (!folder) return;
    const char* extension =
        vel_file_type_get_default_file_name_extension_with_period(VEL_FILE_TYPE_LAYOUT);
    for (;;) {
      std::optional<std::string> name;
      // The loop stops at the end of the listing or on a read failure; layouts read up to that
      // point are kept.
      if (!vel_fs_utils_next_folder_entry(folder.get(), name) || !name) break;
      if (!vel_utf8_has_suffix_case_insensitive_ascii(*name, extension)) continue;
      std::unique_ptr<VelLegacyLayoutSummary> summary =
          vel_legacy_layout_read_summary(vel_fs_utils_create_path_in_folder(folder_path, *name));
      if (summary) layouts.push_back(std::move(summary));
    }
  });
  return layouts;
}

// Compares only the file-name part of each layout's path with the stored name, ignoring folders.
// For example, with three layouts where the third matches, the result is 2; with no match it is 0;
// with no layouts it is -1. An empty stored name skips the search.
int vel_legacy_printout_find_last_used_layout(
    const VelSettings* settings,
    const std::vector<std::unique_ptr<VelLegacyLayoutSummary>>& layouts) {
  if (settings != nullptr && !settings->last_used_legacy_layout_file_name.empty()) {
    for (size_t i = 0; i < layouts.size(); ++i) {
      if (vel_fs_utils_find_entry_name_in_path(layouts[i]->path) ==
          settings->last_used_legacy_layout_file_name)
        return static_cast<int>(i);
    }
  }
  return layouts.empty() ? -1 : 0;
}

// Papers whose preferred name is empty get no row, so row indexes count only the kept papers. For
// example, with papers P1 (no name), P2 and P3, the chosen id being P3's and the last used being
// P2's, the rows are P2 and P3 and row 1 (P3) becomes active.
std::vector<const VelLegacyLayoutPaper*> vel_legacy_printout_fill_paper_box(
    GtkWidget* combo, const VelSettings* settings, const VelLegacyLayoutSummary* layout,
    const std::optional<std::string>& chosen_paper_id) {
  vel_gui_remove_all_from_combo_box_text(combo);
  std::vector<const VelLegacyLayoutPaper*> papers;
  int previous = -1;
  int last_used = -1;
  if (layout != nullptr) {
    for (const VelLegacyLayoutPaper* paper : layout->papers) {
      const char* name = vel_util_get_langstr_string(settings, paper->paper_name);
      if (*name == '\0') continue;
      const int index = static_cast<int>(papers.size());
      // An empty chosen_paper_id never compares equal, so this fallback applies only after a paper
      // was chosen.
      if (previous < 0 && chosen_paper_id == paper->id) previous = index;
      if (last_used < 0 && settings != nullptr &&
          settings->last_used_legacy_paper_id == paper->id) {
        last_used = index;
      }
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo),
                                     vel_convert_latin1_to_utf8(name).c_str());
      papers.push_back(paper);
    }
  }
  // The previously chosen paper wins over the last used one, which wins over the first row; with
  // no rows, -1 clears the active row.
  const int active = previous >= 0    ? previous
                     : last_used >= 0 ? last_used
                     : papers.empty() ? -1
                                      : 0;
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
  return papers;
}

// With null settings nothing is stored or saved.
void vel_legacy_printout_remember_layout_and_paper(VelSettings* settings,
                                                   const VelLegacyLayoutSummary& layout,
                                                   const VelLegacyLayoutPaper* paper) {
  if (settings == nullptr) return;
  vel_settings_set_last_used_legacy_layout_file_name(
      *settings, vel_fs_utils_find_entry_name_in_path(layout.path));
  // A layout without papers leaves the last paper for the layouts that have it.
  if (paper != nullptr) vel_settings_set_last_used_legacy_paper_id(*settings, paper->id);
  // Only a convenience for the next printout: a settings file that cannot be
  // written must not keep this one from being made.
  vel_settings_save(*settings, VEL_SETTINGS_GROUP_LAST_USED_LEGACY_LAYOUT |
                                   VEL_SETTINGS_GROUP_LAST_USED_LEGACY_PAPER);
}
