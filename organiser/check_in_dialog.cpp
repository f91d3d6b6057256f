/*
 * Shows the check-in dialog, where the user sets Keep and Export for each file, and copies the
 * answers back into the CheckInChoice records. The records are split into two lists: files new to
 * the archive and files already there. Each list is backed by its own store, with rows in record
 * order. The Keep all and Export all buttons set a column in both stores, and each row toggle
 * updates those buttons under a guard. On Proceed the rows are read back into the records in the
 * same order and matched by ID; run_check_in_window reports whether that happened.
 */
#include "organiser/check_in_dialog.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/encoding.h"
#include "organiser/organiser_lists.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/message.h"
#include "toolkit/window_stack.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

constexpr int kListWidth = 350;
// The two lists share this many pixels of height in proportion to their row counts, each getting
// at least kListMinHeight.
constexpr int kListHeightShare = 400;
constexpr int kListMinHeight = 50;

// Holds only the records whose in_archive matches, in record order, with Keep and Export off;
// count returns the number of rows added. store_group relies on this order.
GtkListStore* create_store(const std::vector<CheckInChoice>& choices, bool in_archive, int& count) {
  GtkListStore* store =
      gtk_list_store_new(CHECK_IN_COLUMN_COUNT, G_TYPE_STRING, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN);
  count = 0;
  for (const CheckInChoice& choice : choices) {
    if (choice.in_archive != in_archive) continue;
    const std::string id = vel_convert_latin1_to_utf8(choice.object_id);
    gtk_list_store_insert_with_values(store, nullptr, -1, CHECK_IN_COLUMN_ID, id.c_str(),
                                      CHECK_IN_COLUMN_KEEP, FALSE, CHECK_IN_COLUMN_EXPORT, FALSE,
                                      -1);
    ++count;
  }
  return store;
}

// Returns true for an empty store, so an empty group never holds an all button off.
bool column_all_on(GtkListStore* store, int column) {
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gboolean on = FALSE;
    gtk_tree_model_get(model, &iter, column, &on, -1);
    if (!on) return false;
  }
  return true;
}

void set_column(GtkListStore* store, int column, bool on) {
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gtk_list_store_set(store, &iter, column, on, -1);
  }
}

struct ToggleTarget {
  CheckInDialog* dialog;
  GtkListStore* store;
  int column;
};

// Flips the clicked row's value, then turns the matching all button on only when every row of both
// lists is on. For example, with three Keep rows, turning the third on while the other two are on
// turns Keep all on, and turning any one off turns it off.
void on_cell_toggled(GtkCellRendererToggle*, gchar* path, gpointer data) {
  const ToggleTarget& t = *static_cast<ToggleTarget*>(data);
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(t.store), &iter, path)) return;
  gboolean on = FALSE;
  gtk_tree_model_get(GTK_TREE_MODEL(t.store), &iter, t.column, &on, -1);
  on = !on;
  gtk_list_store_set(t.store, &iter, t.column, on, -1);
  CheckInDialog& d = *t.dialog;
  GtkWidget* all = t.column == CHECK_IN_COLUMN_KEEP ? d.keep_all : d.export_all;
  if (all == nullptr) return;
  // The guard stops on_all_toggled from copying the button's new state into every row, which would
  // wipe the other rows' values whenever a single row is turned off.
  d.guard = true;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(all),
                               on && column_all_on(d.new_list_store, t.column) &&
                                   column_all_on(d.existing_list_store, t.column));
  d.guard = false;
}

void on_all_toggled(GtkToggleButton* button, gpointer data) {
  CheckInDialog& d = *static_cast<CheckInDialog*>(data);
  // Ignores changes made by on_cell_toggled; only a click on the button itself sets the whole
  // column.
  if (d.guard) return;
  const int column =
      GTK_WIDGET(button) == d.keep_all ? CHECK_IN_COLUMN_KEEP : CHECK_IN_COLUMN_EXPORT;
  const bool on = gtk_toggle_button_get_active(button);
  set_column(d.new_list_store, column, on);
  set_column(d.existing_list_store, column, on);
}

// Shrinks a list that would show empty space below its rows to fit them.
void on_list_realize(GtkWidget* list, gpointer data) {
  CheckInDialog& d = *static_cast<CheckInDialog*>(data);
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
  GtkTreeViewColumn* column = gtk_tree_view_get_column(GTK_TREE_VIEW(list), 0);
  GtkTreeIter iter;
  if (column == nullptr || !gtk_tree_model_get_iter_first(model, &iter)) return;
  // Loads the first row's data into the column so that the measured cell height is that of a real
  // row.
  gtk_tree_view_column_cell_set_cell_data(column, model, &iter, FALSE, FALSE);
  int cell_height = 0;
  gtk_tree_view_column_cell_get_size(column, nullptr, nullptr, nullptr, nullptr, &cell_height);
  int separator = 0;
  gtk_widget_style_get(list, "vertical-separator", &separator, nullptr);
  const int pitch = cell_height + separator;
  int top_offset = 0;
  if (GtkWidget* header = gtk_tree_view_column_get_button(column))
    gtk_widget_get_preferred_height(header, nullptr, &top_offset);
  const int rows = gtk_tree_model_iter_n_children(model, nullptr);
  // Room for one row more than there are, plus half a row, plus the header. For example, 2 rows
  // with a pitch of 20 and a 25-pixel header give 3*20+10+25 = 95.
  const int fitted = (rows + 1) * pitch + pitch / 2 + top_offset;
  GtkWidget* scrolled = gtk_widget_get_parent(list);
  int width = 0;
  int height = 0;
  gtk_widget_get_size_request(scrolled, &width, &height);
  // Only ever shrinks: a list whose rows need more than its share keeps that height and scrolls.
  if (fitted < height) {
    gtk_widget_set_size_request(scrolled, width, fitted);
    // Placed over the Organiser at its first height, it stays centred there.
    vel_window_stack_keep_window_centre(d.window);
    vel_gui_resize_window_to_minimum_unless_maximized(d.window);
  }
}

GtkWidget* pack_list(GtkWidget* box, CheckInDialog& d, GtkListStore* store, int rows, int total,
                     bool with_export, ToggleTarget* targets) {
  // The list's share of kListHeightShare by row count. For example, 3 new and 1 existing files
  // give 300 and 100; 1 row out of 20 gives 20, which is raised to 50.
  const int height = std::max(kListMinHeight, rows * kListHeightShare / std::max(total, 1));
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(box, kListWidth, height, GTK_POLICY_AUTOMATIC,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  GtkWidget* list = vel_gui_add_tree_view(scrolled, true, false, false);
  gtk_tree_view_set_model(GTK_TREE_VIEW(list), GTK_TREE_MODEL(store));
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), GTK_SELECTION_NONE);

  GtkCellRenderer* text = gtk_cell_renderer_text_new();
  gtk_cell_renderer_text_set_fixed_height_from_font(GTK_CELL_RENDERER_TEXT(text), 1);
  GtkTreeViewColumn* id_column = gtk_tree_view_column_new_with_attributes(
      " Object ID ", text, "text", CHECK_IN_COLUMN_ID, nullptr);
  gtk_tree_view_column_set_expand(id_column, TRUE);
  gtk_tree_view_append_column(GTK_TREE_VIEW(list), id_column);
  cut_ids_short(GTK_TREE_VIEW(list), id_column);

  for (int column : {CHECK_IN_COLUMN_KEEP, CHECK_IN_COLUMN_EXPORT}) {
    // Keep is always added; Export comes second and only when exports are possible, so the loop
    // stops before it.
    if (column == CHECK_IN_COLUMN_EXPORT && !with_export) break;
    // targets is this list's pair of slots, Keep first and Export second; the signal keeps the
    // slot's address, so the array must outlive the window.
    ToggleTarget& target = targets[column == CHECK_IN_COLUMN_KEEP ? 0 : 1];
    target = {&d, store, column};
    GtkCellRenderer* toggle = gtk_cell_renderer_toggle_new();
    g_signal_connect(toggle, "toggled", G_CALLBACK(on_cell_toggled), &target);
    gtk_tree_view_append_column(GTK_TREE_VIEW(list),
                                gtk_tree_view_column_new_with_attributes(
                                    column == CHECK_IN_COLUMN_KEEP ? " Keep " : " Export ", toggle,
                                    "active", column, nullptr));
  }
  g_signal_connect(list, "realize", G_CALLBACK(on_list_realize), &d);
  return list;
}

// Copies one group's rows into its records, checking that each row is the
// record it stands for.
bool store_group(CheckInDialog& d, GtkListStore* store, bool in_archive) {
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  GtkTreeIter iter;
  bool more = gtk_tree_model_get_iter_first(model, &iter);
  // Walks the records in order, skipping the other group, and steps through the rows alongside
  // them as create_store added them. Running out of rows, or finding an ID that differs, returns
  // false.
  for (CheckInChoice& choice : *d.choices) {
    if (choice.in_archive != in_archive) continue;
    if (!more) return false;
    gchar* id = nullptr;
    gboolean keep = FALSE;
    gboolean export_file = FALSE;
    gtk_tree_model_get(model, &iter, CHECK_IN_COLUMN_ID, &id, CHECK_IN_COLUMN_KEEP, &keep,
                       CHECK_IN_COLUMN_EXPORT, &export_file, -1);
    const std::optional<std::string> id_latin1 =
        id != nullptr ? vel_convert_utf8_to_latin1(id) : std::nullopt;
    g_free(id);
    if (!id_latin1 || *id_latin1 != choice.object_id) return false;
    choice.keep = keep;
    choice.export_file = export_file;
    more = gtk_tree_model_iter_next(model, &iter);
  }
  return true;
}

void on_proceed(GtkButton*, gpointer data) {
  CheckInDialog& d = *static_cast<CheckInDialog*>(data);
  // If either group fails to match, result stays unset and the window stays open, so nothing is
  // checked in yet.
  if (!store_group(d, d.new_list_store, false) || !store_group(d, d.existing_list_store, true)) {
    vel_message_show_error(d.window_stack, "Internal error #658490");
    return;
  }
  d.result = 1;
  gtk_widget_destroy(d.window);
}

void on_abort(GtkButton*, gpointer data) {
  // Closes the window without setting result, so run_check_in_window returns false.
  gtk_widget_destroy(static_cast<CheckInDialog*>(data)->window);
}

}  // namespace

bool run_check_in_window(VelWindowStack* window_stack, std::vector<CheckInChoice>& choices,
                         bool with_export) {
  CheckInDialog d;
  d.window_stack = window_stack;
  d.choices = &choices;
  d.new_list_store = create_store(choices, false, d.new_count);
  d.existing_list_store = create_store(choices, true, d.existing_count);
  const int total = d.new_count + d.existing_count;
  // Two slots per list: 0 and 1 for new files, 2 and 3 for existing ones. They live on this frame
  // until the window has run.
  ToggleTarget targets[4];

  d.window = vel_gui_create_window("Check in object files");
  GtkWidget* box = vel_gui_add_vbox(d.window, true);
  vel_gui_set_surrounding_margin(box, vel_gui_get_default_margin());
  // A group with no files gets neither a label nor a list.
  if (d.new_count > 0) {
    vel_gui_pack_label(box, "New files:", 0.0f, 0.5f);
    d.new_list = pack_list(box, d, d.new_list_store, d.new_count, total, with_export, &targets[0]);
  }
  if (d.existing_count > 0) {
    vel_gui_pack_label(box, "These files will overwrite existing copies in the archive:", 0.0f,
                       0.5f);
    d.existing_list =
        pack_list(box, d, d.existing_list_store, d.existing_count, total, with_export, &targets[2]);
  }
  GtkWidget* all_row = vel_gui_pack_hbox(box, false, true);
  if (with_export) {
    d.export_all = vel_gui_create_check_button("Export all", false);
    // pack_end places the first widget packed at the far end, so Export all sits rightmost with
    // Keep all to its left, matching the column order.
    gtk_box_pack_end(GTK_BOX(all_row), d.export_all, FALSE, FALSE, 0);
    g_signal_connect(d.export_all, "toggled", G_CALLBACK(on_all_toggled), &d);
  }
  d.keep_all = vel_gui_create_check_button("Keep all", false);
  gtk_box_pack_end(GTK_BOX(all_row), d.keep_all, FALSE, FALSE, 0);
  g_signal_connect(d.keep_all, "toggled", G_CALLBACK(on_all_toggled), &d);

  GtkWidget* button_row = vel_gui_pack_hbox(box, false, true);
  GtkWidget* proceed = vel_gui_pack_button(button_row, "Proceed", true);
  g_signal_connect(proceed, "clicked", G_CALLBACK(on_proceed), &d);
  GtkWidget* abort = vel_gui_create_button("Abort");
  gtk_box_pack_end(GTK_BOX(button_row), abort, FALSE, FALSE, 0);
  g_signal_connect(abort, "clicked", G_CALLBACK(on_abort), &d);
  vel_gui_click_on_escape(abort);

  // The stores are released only after the window has run; the tree views keep their own
  // references while it is shown.
  vel_window_stack_run_window(window_stack, d.window, false, proceed, nullptr, nullptr);
  g_object_unref(d.new_list_store);
  g_object_unref(d.existing_list_store);
  return d.result == 1;
}

void check_in_callback(GtkButton*, gpointer data) {
  OrganiserContext& context = *static_cast<OrganiserContext*>(data);
  // Without an archive the button does nothing.
  if (!context.archive) return;
  // The selection may change while the dialog is open; work on a copy.
  const std::vector<std::string> ids = selected_object_ids_utf8(context.workspace_page.list_view);
  VelWindowStackBusyScope busy(context.window_stack, false);
  std::optional<std::vector<CheckInChoice>> choices =
      make_check_in_choices(context.window_stack, *context.archive, ids);
  const std::string export_folder = context.workspace->settings->export_folder_path;
  // An empty export folder leaves out the Export column and its all button. The check-in runs only
  // when the records were made and the user chose Proceed.
  if (choices && run_check_in_window(context.window_stack, *choices, !export_folder.empty())) {
    vel_window_stack_show_busy_window(context.window_stack);
    check_in_object_files(context.window_stack, *context.workspace, *context.archive, export_folder,
                          *choices);
  }
  // The list is refreshed and its selection cleared whether or not anything was checked in.
  refresh_current_list_clearing_selection(context);
}
