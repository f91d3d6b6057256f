/*
 * Builds the organiser's main window and keeps it current while it runs. The window holds a
 * notebook with a workspace page and an archive page, each a list beside a column of buttons, with
 * a bar of program buttons below and a splash overlay on top. run_main_window builds the window,
 * runs it through the window stack and then tears it down. Every signal and timer gets the
 * OrganiserContext as user data, so on_main_window_destroy and tear_down_main_window remove them
 * before the widgets and context fields go. The lists are refreshed by a one-shot timer that
 * re-arms itself as refresh_timer_decide says, on page switches and when focus returns.
 */
#include "organiser/main_window.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "core/settings.h"
#include "organiser/archive_actions.h"
#include "organiser/check_in_dialog.h"
#include "organiser/csv_import_window.h"
#include "organiser/organiser_lists.h"
#include "organiser/printing.h"
#include "organiser/refresh_rules.h"
#include "organiser/workspace_actions.h"
#include "toolkit/gui.h"
#include "toolkit/icon_button.h"
#include "toolkit/message.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

constexpr const char* kProgramName = "Velmoranth Organiser";
constexpr int kButtonGap = 10;
// The splash hides itself after 15 seconds unless a focus-out or a return of focus hides it first.
constexpr guint kSplashMilliseconds = 15000;
constexpr const char* kSplashCss =
    "label { background-color: #f6f6f6; box-shadow: 0px 2px 5px rgba( 0, 0, 0, 0.4 ); padding: "
    "30px 60px; }";

// Every signal, cell function and timer in this file that takes data is given the
// OrganiserContext.
OrganiserContext& context_of(gpointer data) {
  return *static_cast<OrganiserContext*>(data);
}

// ---- cells ----

void workspace_id_cell_data_func(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model,
                                 GtkTreeIter* iter, gpointer) {
  const char* id = list_row_id(model, iter);
  const VelWorkspaceObjectFile* file = workspace_list_get_entry(model, iter);
  // One renderer draws every row, so the else branch must clear foreground-set, or a row drawn
  // after a red one would stay red.
  if (file != nullptr && workspace_entry_is_red(*file)) {
    g_object_set(cell, "text", id, "foreground", "Red", nullptr);
  } else {
    g_object_set(cell, "text", id, "foreground-set", FALSE, nullptr);
  }
}

void archive_id_cell_data_func(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model,
                               GtkTreeIter* iter, gpointer) {
  g_object_set(cell, "text", list_row_id(model, iter), nullptr);
}

void workspace_report_cell_data_func(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model,
                                     GtkTreeIter* iter, gpointer data) {
  const VelWorkspaceObjectFile* file = workspace_list_get_entry(model, iter);
  const OrganiserContext& context = context_of(data);
  // A row without an entry shows an empty report text.
  const std::string text =
      file != nullptr ? workspace_entry_report_text(context.workspace->settings.get(), *file)
                      : std::string();
  g_object_set(cell, "text", text.c_str(), nullptr);
}

// ---- building ----

GtkWidget* pack_scrolled_list(GtkWidget* box, GtkTreeModel* model) {
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(box, -1, -1, GTK_POLICY_NEVER,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  GtkWidget* view = vel_gui_add_tree_view(scrolled, true, false, true);
  gtk_tree_view_set_model(GTK_TREE_VIEW(view), model);
  return view;
}

// Returns the view, not the new column. The columns are found later by index.
GtkWidget* pack_text_column(GtkWidget* view, const char* title, GtkTreeCellDataFunc func,
                            gpointer data) {
  GtkCellRenderer* cell = gtk_cell_renderer_text_new();
  GtkTreeViewColumn* column = gtk_tree_view_column_new();
  gtk_tree_view_column_set_title(column, title);
  gtk_tree_view_column_pack_start(column, cell, TRUE);
  gtk_tree_view_column_set_cell_data_func(column, cell, func, data, nullptr);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
  return view;
}

void print_from_workspace_callback(GtkButton*, gpointer data) {
  // print_source must be set before print_selected_files, which reads it: 0 is the workspace list
  // and 1 the archive list.
  context_of(data).print_source = 0;
  print_selected_files(context_of(data));
}

void print_from_archive_callback(GtkButton*, gpointer data) {
  context_of(data).print_source = 1;
  print_selected_files(context_of(data));
}

// A button of a column or the bar; the image may be null.
GtkWidget* pack_button(GtkWidget* box, const char* label, const char* image, GCallback callback,
                       OrganiserContext& context) {
  GtkWidget* button = image != nullptr ? vel_gui_pack_icon_button(box, label, image, false)
                                       : vel_gui_pack_button(box, label, false);
  g_signal_connect(button, "clicked", callback, &context);
  return button;
}

void pack_gap(GtkWidget* column) {
  vel_gui_pack_space(column, 1, kButtonGap);
}

// A button of a column: its label, its image, where the page keeps it (if
// anywhere) and its handler; no label: a gap.
template <class Page>
struct ColumnButton {
  const char* label = nullptr;
  const char* image = nullptr;
  // Where the page stores the button so that the update functions can change its sensitivity. It
  // is null for buttons that are never greyed out.
  GtkWidget* Page::*field = nullptr;
  GCallback callback = nullptr;
};

template <class Page>
void pack_column_buttons(GtkWidget* column, Page& page,
                         std::initializer_list<ColumnButton<Page>> buttons,
                         OrganiserContext& context) {
  for (const ColumnButton<Page>& b : buttons) {
    // An entry written as {} has a null label and becomes a gap.
    if (b.label == nullptr) {
      pack_gap(column);
      continue;
    }
    GtkWidget* button = pack_button(column, b.label, b.image, b.callback, context);
    if (b.field != nullptr) page.*b.field = button;
  }
}

// A vertical column of buttons beside the list; "Refresh list" at its bottom.
GtkWidget* pack_button_column(GtkWidget* page_box, OrganiserContext& context) {
  GtkWidget* column = vel_gui_create_vbox(true);
  gtk_box_pack_start(GTK_BOX(page_box), column, FALSE, FALSE, 0);
  GtkWidget* refresh = vel_gui_create_button("Refresh list");
  // Packed at the end, so it stays at the column's bottom whatever is packed later.
  gtk_box_pack_end(GTK_BOX(column), refresh, FALSE, FALSE, 0);
  g_signal_connect(refresh, "clicked", G_CALLBACK(refresh_list_callback), &context);
  return column;
}

void on_workspace_selection_changed(GtkTreeSelection*, gpointer data) {
  update_workspace_buttons(context_of(data));
}

void on_archive_selection_changed(GtkTreeSelection*, gpointer data) {
  update_archive_buttons(context_of(data));
}

void build_workspace_page(OrganiserContext& context) {
  auto& page = context.workspace_page;
  page.page_box = vel_gui_create_hbox(true);
  vel_gui_append_notebook_page(context.notebook, page.page_box, "Workspace object files", true);
  page.list_view = pack_scrolled_list(page.page_box, GTK_TREE_MODEL(context.workspace_list_store));
  set_up_workspace_columns(GTK_TREE_VIEW(page.list_view), context);
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(page.list_view)), "changed",
                   G_CALLBACK(on_workspace_selection_changed), &context);

  page.button_box = pack_button_column(page.page_box, context);
  using P = OrganiserContext::WorkspacePage;
  // Buttons given without a field ("New object file", "Copy to workspace", "Import CSV file") are
  // stored nowhere, so update_workspace_buttons never greys them out.
  pack_column_buttons<P>(
      page.button_box, page,
      {{"New object file", "add_object_file.png", nullptr, G_CALLBACK(new_callback)},
       {},
       {"Open", "open_object_file.png", &P::open_button, G_CALLBACK(open_callback)},
       {"Check in", "archive.png", &P::check_in_button, G_CALLBACK(check_in_callback)},
       {"Delete", "delete_object_file.png", &P::delete_button, G_CALLBACK(delete_callback)},
       {},
       {"Show details", "peek_at_object_file.png", &P::show_details_button,
        G_CALLBACK(show_details_workspace_callback)},
       {"Print", "print.png", &P::print_button, G_CALLBACK(print_from_workspace_callback)},
       {},
       {"Copy to workspace", "add_object_file.png", nullptr,
        G_CALLBACK(copy_to_workspace_callback)},
       {"Copy to elsewhere", "save.png", &P::copy_to_elsewhere_button,
        G_CALLBACK(copy_to_elsewhere_callback)},
       {},
       {"Import CSV file", "add_object_file.png", nullptr, G_CALLBACK(import_csv_callback)},
       {}},
      context);
}

void on_search_filter_changed(GtkEditable* entry, gpointer data) {
  set_archive_filter_text(context_of(data), gtk_entry_get_text(GTK_ENTRY(entry)));
}

void on_clear_clicked(GtkButton*, gpointer data) {
  // gtk_entry_set_text emits "changed" on the entry, so clearing it also clears the archive filter
  // through on_search_filter_changed.
  gtk_entry_set_text(GTK_ENTRY(context_of(data).archive_page.search_filter_entry), "");
}

void build_archive_page(OrganiserContext& context) {
  auto& page = context.archive_page;
  page.page_box = vel_gui_create_hbox(true);
  vel_gui_append_notebook_page(context.notebook, page.page_box, "Archive", true);
  GtkWidget* left = vel_gui_pack_vbox(page.page_box, true, true);
  page.list_view = pack_scrolled_list(left, context.archive_filter_model);

  set_up_archive_columns(GTK_TREE_VIEW(page.list_view));
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(page.list_view)), "changed",
                   G_CALLBACK(on_archive_selection_changed), &context);

  GtkWidget* filter_row = vel_gui_pack_hbox(left, false, true);
  vel_gui_pack_label_for_input_field(filter_row, "Search filter", false, 0.0f, 0.5f);
  page.search_filter_entry = vel_gui_pack_entry(filter_row, true, nullptr, false);
  g_signal_connect(page.search_filter_entry, "changed", G_CALLBACK(on_search_filter_changed),
                   &context);
  GtkWidget* clear = vel_gui_pack_button(filter_row, "Clear", false);
  g_signal_connect(clear, "clicked", G_CALLBACK(on_clear_clicked), &context);

  page.button_box = pack_button_column(page.page_box, context);
  using P = OrganiserContext::ArchivePage;
  pack_column_buttons<P>(
      page.button_box, page,
      {{"Check out", "archive.png", &P::check_out_button, G_CALLBACK(check_out_callback)},
       {"Peek", "peek_at_object_file.png", &P::peek_button, G_CALLBACK(peek_callback)},
       {},
       {"Unlock", "archive.png", &P::unlock_button, G_CALLBACK(unlock_callback)},
       {"Lock", "archive.png", &P::lock_button, G_CALLBACK(lock_callback)},
       {},
       {"Show details", "peek_at_object_file.png", &P::show_details_button,
        G_CALLBACK(show_details_archive_callback)},
       {"Print", "print.png", &P::print_button, G_CALLBACK(print_from_archive_callback)},
       {}},
      context);
}

void build_program_bar(GtkWidget* vbox, OrganiserContext& context) {
  GtkWidget* bar = vel_gui_pack_hbox(vbox, false, true);
  pack_button(bar, "Open file from elsewhere", "open_object_file.png",
              G_CALLBACK(open_file_from_elsewhere_callback), context);
  GtkWidget* managers = vel_gui_pack_hbox_in_alignment(bar, true, true, 0.5f, 0.5f, 0.0f, 0.0f);
  pack_button(managers, "Fonts", nullptr, G_CALLBACK(fonts_manager_callback), context);
  pack_button(managers, "Layouts", nullptr, G_CALLBACK(layouts_manager_callback), context);
  pack_button(managers, "Remark codesets", nullptr, G_CALLBACK(remark_codesets_manager_callback),
              context);
  pack_button(managers, "Templates", nullptr, G_CALLBACK(templates_manager_callback), context);
  pack_button(bar, "Settings", "settings.png", G_CALLBACK(settings_callback), context);
  pack_button(bar, "About", "about.png", G_CALLBACK(about_callback), context);
}

void build_splash(OrganiserContext& context) {
  context.splash_box = vel_gui_create_vbox(false);
  gtk_overlay_add_overlay(GTK_OVERLAY(context.overlay), context.splash_box);
  // The splash only tells; clicks reach the window below it.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(context.overlay), context.splash_box, TRUE);
  context.splash_label = vel_gui_create_label("", 0.5f, 0.5f);
  gtk_widget_set_halign(context.splash_label, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(context.splash_label, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(context.splash_box), context.splash_label, TRUE, FALSE, 0);
  vel_css_style_widget(context.splash_label, kSplashCss);
  // The splash stays hidden until show_exe_splash.
  gtk_widget_hide(context.splash_box);
}

// Returning FALSE lets the window's other focus-out handlers run.
gboolean focus_out_event_callback(GtkWidget*, GdkEventFocus*, gpointer data) {
  hide_exe_splash(context_of(data));
  return FALSE;
}

gboolean hide_exe_splash_timeout_func(gpointer data) {
  OrganiserContext& context = context_of(data);
  // The id is zeroed before hide_exe_splash, which would otherwise remove this source while its
  // return value is already removing it.
  context.splash_timer = 0;
  hide_exe_splash(context);
  return G_SOURCE_REMOVE;
}

// Zeroing the id makes repeated calls, and calls on a source already gone, do nothing.
void remove_source(guint& id) {
  if (id != 0) g_source_remove(id);
  id = 0;
}

// The window's widgets go away with it: nothing may reach the context
// through their signals or its timers while they are destroyed.
void on_main_window_destroy(GtkWidget*, gpointer data) {
  OrganiserContext& context = context_of(data);
  remove_source(context.refresh_timer);
  remove_source(context.splash_timer);
  g_signal_handlers_disconnect_by_data(context.main_window, &context);
  g_signal_handlers_disconnect_by_data(context.notebook, &context);
  g_signal_handlers_disconnect_by_data(
      gtk_tree_view_get_selection(GTK_TREE_VIEW(context.workspace_page.list_view)), &context);
  g_signal_handlers_disconnect_by_data(
      gtk_tree_view_get_selection(GTK_TREE_VIEW(context.archive_page.list_view)), &context);
  g_signal_handlers_disconnect_by_data(context.archive_page.search_filter_entry, &context);
}

}  // namespace

// Rows of one height spare the view measuring every row shown again after a
// search keystroke; that needs columns of fixed width.
void set_up_archive_columns(GtkTreeView* view) {
  GtkCellRenderer* icon = gtk_cell_renderer_pixbuf_new();
  GtkTreeViewColumn* status = gtk_tree_view_column_new_with_attributes(
      "Status", icon, "icon-name", ARCHIVE_COLUMN_ICON, nullptr);
  gtk_tree_view_column_set_sizing(status, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_append_column(view, status);
  // A fixed column does not measure its rows. Its width is therefore the larger of its heading and
  // its icon, taken once here.
  int heading_width = 0;
  gtk_widget_get_preferred_width(gtk_tree_view_column_get_button(status), nullptr, &heading_width);
  int icon_width = 0;
  gtk_cell_renderer_get_preferred_width(icon, GTK_WIDGET(view), nullptr, &icon_width);
  gtk_tree_view_column_set_fixed_width(status, std::max(heading_width, icon_width));

  GtkCellRenderer* text = gtk_cell_renderer_text_new();
  // One line of text height for every row, as fixed-height mode needs. That mode also needs each
  // column's sizing to be fixed.
  gtk_cell_renderer_text_set_fixed_height_from_font(GTK_CELL_RENDERER_TEXT(text), 1);
  GtkTreeViewColumn* id = gtk_tree_view_column_new_with_attributes("Object ID", text, nullptr);
  gtk_tree_view_column_set_cell_data_func(id, text, archive_id_cell_data_func, nullptr, nullptr);
  gtk_tree_view_column_set_sizing(id, GTK_TREE_VIEW_COLUMN_FIXED);
  // A fixed column without a width takes that of the longest ID it measured,
  // which the list, never scrolling sideways, would pass on to the window.
  // It gets the rest of the list's width.
  int id_heading_width = 0;
  gtk_widget_get_preferred_width(gtk_tree_view_column_get_button(id), nullptr, &id_heading_width);
  gtk_tree_view_column_set_fixed_width(id, id_heading_width);
  gtk_tree_view_column_set_expand(id, TRUE);
  gtk_tree_view_append_column(view, id);
  cut_ids_short(view, id);
  gtk_tree_view_set_fixed_height_mode(view, TRUE);
}

void set_up_workspace_columns(GtkTreeView* view, OrganiserContext& context) {
  pack_text_column(GTK_WIDGET(view), "Object ID", workspace_id_cell_data_func, &context);
  pack_text_column(GTK_WIDGET(view), "Latest report", workspace_report_cell_data_func, &context);
  // Measured rows would each lay out both texts, the report's built anew for every row.
  for (int i = 0; i < 2; ++i) {
    GtkTreeViewColumn* column = gtk_tree_view_get_column(view, i);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_expand(column, i == 1);
  }
  cut_ids_short(view, gtk_tree_view_get_column(view, 0));
  gtk_tree_view_set_fixed_height_mode(view, TRUE);
  fit_workspace_id_column(context);
}

bool build_main_window(OrganiserContext& context) {
  // Starts on page 0 with no refresh recorded, so the first timer tick sees no elapsed time.
  context.current_page = 0;
  context.last_refresh_time.reset();
  if (!create_list_stores(context)) {
    // create_list_stores may fail after making some stores, so they are released before the error
    // is shown.
    release_list_stores(context);
    vel_message_show_error(context.window_stack, "Internal error #585098");
    return false;
  }

  const std::string title = vel_gui_generate_main_window_title(kProgramName, nullptr);
  context.main_window = vel_gui_create_window(title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(context.main_window), 1000, 700);
  context.overlay = vel_gui_add_overlay(context.main_window);
  GtkWidget* vbox = vel_gui_add_vbox(context.overlay, true);
  context.notebook = vel_gui_pack_notebook(vbox);

  build_workspace_page(context);
  build_archive_page(context);
  place_button_columns(context, context.workspace->settings->left_handed != 0);
  g_signal_connect(context.notebook, "switch-page", G_CALLBACK(switch_page_callback), &context);
  build_program_bar(vbox, context);
  build_splash(context);
  g_signal_connect(context.main_window, "focus-out-event", G_CALLBACK(focus_out_event_callback),
                   &context);
  g_signal_connect(context.main_window, "destroy", G_CALLBACK(on_main_window_destroy), &context);

  // Buttons first reflect no selection. open_archive updates the workspace buttons again once it
  // knows whether the archive opened.
  update_workspace_buttons(context);
  update_archive_buttons(context);
  connect_workspace_list(context);
  open_archive(context);

  // A 1 ms timer runs the first refresh check as soon as the main loop runs.
  arm_refresh_timer_ms(context, 1);
  vel_window_stack_set_focus_callback(context.window_stack, window_stack_focus_callback, &context);
  return true;
}

void tear_down_main_window(OrganiserContext& context) {
  // The focus callback is cleared first, so nothing refreshes or touches the splash while the
  // window's state is taken apart.
  vel_window_stack_set_focus_callback(context.window_stack, nullptr, nullptr);
  remove_source(context.refresh_timer);
  remove_source(context.splash_timer);
  close_archive(context);
  disconnect_workspace_list(context);
  release_list_stores(context);
  release_workspace_row_handles(context);
  // Nulling the widget fields makes hide_exe_splash, which checks splash_box, and later code see
  // no window.
  context.main_window = context.overlay = context.notebook = nullptr;
  context.workspace_page = {};
  context.archive_page = {};
  context.splash_box = context.splash_label = nullptr;
}

void run_main_window(OrganiserContext& context) {
  if (!build_main_window(context)) return;
  vel_window_stack_run_window(context.window_stack, context.main_window, true, nullptr, nullptr,
                              nullptr);
  tear_down_main_window(context);
}

// Each flag depends only on its own arguments. Example: 3 workspace rows with no archive gives
// workspace_actions true and check_in false, and archive_actions stays false with 0 archive rows.
OrganiserButtonSensitivity organiser_button_sensitivity(int workspace_selected_rows,
                                                        int archive_selected_rows,
                                                        bool archive_open) {
  OrganiserButtonSensitivity sensitivity;
  sensitivity.workspace_actions = workspace_selected_rows > 0;
  sensitivity.check_in = sensitivity.workspace_actions && archive_open;
  sensitivity.archive_actions = archive_selected_rows > 0;
  return sensitivity;
}

namespace {

int selected_rows(GtkWidget* list_view) {
  return gtk_tree_selection_count_selected_rows(
      gtk_tree_view_get_selection(GTK_TREE_VIEW(list_view)));
}

}  // namespace

void update_workspace_buttons(OrganiserContext& context) {
  auto& page = context.workspace_page;
  const OrganiserButtonSensitivity sensitivity =
      organiser_button_sensitivity(selected_rows(page.list_view), 0, context.archive != nullptr);
  for (GtkWidget* button : {page.open_button, page.delete_button, page.show_details_button,
                            page.print_button, page.copy_to_elsewhere_button}) {
    gtk_widget_set_sensitive(button, sensitivity.workspace_actions);
  }
  gtk_widget_set_sensitive(page.check_in_button, sensitivity.check_in);
}

void update_archive_buttons(OrganiserContext& context) {
  auto& page = context.archive_page;
  const OrganiserButtonSensitivity sensitivity =
      organiser_button_sensitivity(0, selected_rows(page.list_view), context.archive != nullptr);
  for (GtkWidget* button : {page.check_out_button, page.peek_button, page.unlock_button,
                            page.lock_button, page.show_details_button, page.print_button}) {
    gtk_widget_set_sensitive(button, sensitivity.archive_actions);
  }
}

void place_button_columns(OrganiserContext& context, bool left_handed) {
  // Position 0 puts the button column before the list, and -1 moves it to the end, after the list.
  const int position = left_handed ? 0 : -1;
  gtk_box_reorder_child(GTK_BOX(context.workspace_page.page_box), context.workspace_page.button_box,
                        position);
  gtk_box_reorder_child(GTK_BOX(context.archive_page.page_box), context.archive_page.button_box,
                        position);
}

void open_archive(OrganiserContext& context) {
  std::unique_ptr<VelArchive> archive = vel_archive_open(context.workspace->settings->archive_path);
  if (archive) {
    attach_archive(context, std::move(archive));
    gtk_widget_show(context.archive_page.page_box);
  } else {
    // When the archive page is showing, the notebook is switched to the workspace first, which
    // refreshes through switch_page_callback, and the page is then hidden.
    if (context.current_page == 1) gtk_notebook_set_current_page(GTK_NOTEBOOK(context.notebook), 0);
    gtk_widget_hide(context.archive_page.page_box);
  }
  // Check in depends on the archive too.
  update_workspace_buttons(context);
}

gboolean refresh_timeout_func(gpointer data) {
  OrganiserContext& context = context_of(data);
  // Each tick removes its own source by returning G_SOURCE_REMOVE and arms a new one, so the id is
  // zeroed first. Otherwise arm_refresh_timer_seconds would try to remove this source as well.
  context.refresh_timer = 0;
  std::optional<int64_t> elapsed;
  if (context.last_refresh_time) {
    // Whole seconds since the last refresh, truncated: 2.7 s gives 2. It stays empty until a
    // refresh time is recorded.
    elapsed = (vel_window_stack_get_time() - *context.last_refresh_time) / G_USEC_PER_SEC;
  }
  const RefreshTimerDecision decision =
      refresh_timer_decide(context.current_page, context.archive != nullptr,
                           gtk_window_is_active(GTK_WINDOW(context.main_window)), elapsed,
                           vel_window_stack_is_busy(context.window_stack));
  // On stop no timer is left. switch_to_page arms it again on the next page switch.
  if (decision.action == RefreshTimerAction::stop) return G_SOURCE_REMOVE;
  if (decision.action == RefreshTimerAction::refresh) refresh_current_list(context);
  arm_refresh_timer_seconds(context, static_cast<guint>(decision.next_check_seconds));
  return G_SOURCE_REMOVE;
}

void arm_refresh_timer_ms(OrganiserContext& context, guint milliseconds) {
  // Any pending timer is removed first, so at most one refresh source exists at a time.
  remove_source(context.refresh_timer);
  context.refresh_timer = g_timeout_add(milliseconds, refresh_timeout_func, &context);
}

void arm_refresh_timer_seconds(OrganiserContext& context, guint seconds) {
  remove_source(context.refresh_timer);
  context.refresh_timer = g_timeout_add_seconds(seconds, refresh_timeout_func, &context);
}

void switch_to_page(OrganiserContext& context, int page) {
  context.current_page = page;
  // The refresh runs under the busy window. The timer is armed again only if a stop decision had
  // ended it.
  vel_window_stack_while_busy(context.window_stack, false, [&] { refresh_current_list(context); });
  if (context.refresh_timer == 0) arm_refresh_timer_ms(context, 1);
}

void switch_page_callback(GtkNotebook*, GtkWidget*, guint page_num, gpointer data) {
  switch_to_page(context_of(data), static_cast<int>(page_num));
}

void window_stack_focus_callback(int seconds_away, gpointer data) {
  OrganiserContext& context = context_of(data);
  // focus_return_refreshes decides from the page, the seconds away and whether the stack is busy.
  // The splash is hidden on every return of focus either way.
  if (focus_return_refreshes(context.current_page, seconds_away,
                             vel_window_stack_is_busy(context.window_stack))) {
    refresh_current_list(context);
  }
  hide_exe_splash(context);
}

void show_exe_splash(OrganiserContext& context, const char* text) {
  // Showing new text restarts the 15-second timer instead of adding a second one.
  remove_source(context.splash_timer);
  vel_gui_set_label_text(context.splash_label, text);
  gtk_widget_show(context.splash_box);
  context.splash_timer = g_timeout_add(kSplashMilliseconds, hide_exe_splash_timeout_func, &context);
}

void hide_exe_splash(OrganiserContext& context) {
  remove_source(context.splash_timer);
  // splash_box is null before build_splash and after teardown.
  if (context.splash_box != nullptr) gtk_widget_hide(context.splash_box);
}
