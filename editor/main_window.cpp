/*
 * Builds and runs the editor's main window: a top bar with the object file menu and the report
 * type and report pickers, a notebook with the text sheet and one tab per listed view, and a
 * single page grid holding the view canvas, the note and edit rows and the zoom column, which is
 * moved into whichever page is current. Visibility and sensitivity are worked out by
 * main_window_layout from a snapshot taken by main_window_layout_input and then applied by
 * layout_gui. run_main_window_gui keeps the MainWindow on its stack, points context.main_window at
 * it, and blocks in a nested main loop until try_to_close_object_file quits it; entry points
 * reachable outside that run test context.main_window for null. While a mark or close-up is
 * edited, tab switches are undone and the file menu and report pickers are disabled.
 */
#include "editor/main_window.h"

#include <optional>
#include <string>

#include "core/encoding.h"
#include "core/interface_text.h"
#include "editor/editor_model.h"
#include "editor/images_and_views_window.h"
#include "editor/main_window_menus.h"
#include "editor/main_window_private.h"
#include "editor/object_file_config.h"
#include "editor/open_and_save.h"
#include "editor/view_canvas_zoom.h"
#include "editor/view_scroller.h"
#include "toolkit/gui.h"
#include "toolkit/icon_button.h"
#include "toolkit/message.h"
#include "toolkit/report_picker.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

// Answers of the close dialog; Cancel uses GTK_RESPONSE_CANCEL, which is negative and so cannot
// clash with these.
enum : int { kSave = 1, kCloseWithoutSaving };

// Opening sentence of the locked-report note; main_window_get_info joins it to a second sentence
// with a space.
const char kLocked[] = "The selected report is locked.";
// The tab of a view without a name; printouts and summaries show the name as it is.
const char kNamelessViewTab[] = "(no name)";
// Shown by the Learn more button, which appears only with the note for a report type that has no
// report yet.
const char kLearnMore[] =
    "Some things are editable even before you start working on the first report.\nThis allows "
    "you to prepare the file for an object ahead of time.\n\nThe things you can edit "
    "include:\n\n- The basic data for the object\n- The structure and headings in the text "
    "sheet\n- Images and views\n- Included remark codesets\n- Additional report types";

// No null check: callers that can run without a window test context.main_window first.
MainWindow& window_of(const EditorContext& context) {
  return *context.main_window;
}

// The editing holds the edit state; there is none before it is built.
MainWindowEditState edit_state_of(const MainWindow& mw) {
  return mw.editing ? mw.editing->state : MainWindowEditState::none;
}

bool is_editing(const MainWindow& mw) {
  return edit_state_of(mw) != MainWindowEditState::none;
}

// The view whose tab stays current while something is edited.
const VelView* edited_view_of(const MainWindow& mw) {
  // Null when nothing is edited or the editing has no view appearance; page_of_view then gives
  // page 0.
  const VelViewAppearance* appearance = mw.editing ? mw.editing->edited_view_appearance : nullptr;
  return appearance != nullptr ? appearance->view : nullptr;
}

// A relief-less icon button with the menu picture, after a square space of
// one margin less 5 pixels.
GtkWidget* gui_pack_menu_button(GtkWidget* box, const char* tooltip) {
  // With a default margin of 10, for example, the space is 5 by 5 pixels.
  const int side = vel_gui_get_default_margin() - 5;
  vel_gui_pack_space(box, side, side);
  GtkWidget* button = vel_gui_create_icon_button(nullptr, "menu.png");
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  return button;
}

GtkWidget* tooltip_icon_button(const char* tooltip, const char* image_name) {
  GtkWidget* button = vel_gui_create_icon_button(nullptr, image_name);
  gtk_widget_set_tooltip_text(button, tooltip);
  return button;
}

void pack_label(GtkWidget* box, const char* text) {
  GtkWidget* label = vel_gui_create_label(text, 0.0f, 0.5f);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
}

// The page at a notebook position: 0 is the text sheet, then the display
// list's items in order.
VelViewAppearance* view_appearance_of_page(const MainWindow& mw, int page) {
  // Page 0 and below give null, as does a missing display list; page 3, for example, is list item
  // 2.
  if (page <= 0 || !mw.view_display_list) return nullptr;
  VelViewDisplayListItem* item = vel_view_display_list_get_item(*mw.view_display_list, page - 1);
  return item != nullptr ? item->view_appearance : nullptr;
}

int page_of_view(const MainWindow& mw, const VelView* view) {
  // Counts pages from 1 in display list order, so the third item is page 3; a null view, a missing
  // list or a view not in the list all give 0, the text sheet.
  if (view == nullptr || !mw.view_display_list) return 0;
  int page = 1;
  for (const VelViewDisplayListItem* item : mw.view_display_list->items) {
    if (item->view_appearance->view == view) return page;
    ++page;
  }
  return 0;
}

// One page grid serves every page; it leaves its old parent before being packed because a widget
// has only one parent, and the reference taken in build_page_grid keeps it alive between the two
// steps.
void move_page_grid_into(MainWindow& mw, GtkWidget* page) {
  GtkWidget* parent = gtk_widget_get_parent(mw.page_grid);
  if (parent == page) return;
  if (parent != nullptr) gtk_container_remove(GTK_CONTAINER(parent), mw.page_grid);
  gtk_box_pack_start(GTK_BOX(page), mw.page_grid, TRUE, TRUE, 0);
}

// A page dies with the grid still in it when the pages are rebuilt.
void on_page_destroy(GtkWidget* page, gpointer data) {
  // Removing the grid here keeps it out of the page's destruction; the reference from
  // build_page_grid holds it until show_page packs it into the new current page.
  auto* mw = static_cast<MainWindow*>(data);
  if (gtk_widget_get_parent(mw->page_grid) == page) {
    gtk_container_remove(GTK_CONTAINER(page), mw->page_grid);
  }
}

// Both are shown because the notebook refuses to switch to a hidden page; the destroy handler
// rescues the shared grid when this page goes.
GtkWidget* append_page(MainWindow& mw, GtkWidget* label) {
  GtkWidget* page = vel_gui_create_vbox(false);
  g_signal_connect(page, "destroy", G_CALLBACK(on_page_destroy), &mw);
  gtk_widget_show(page);
  gtk_widget_show(label);
  gtk_notebook_append_page(GTK_NOTEBOOK(mw.notebook), page, label);
  return page;
}

// The canvas shows the page's view (none for the text sheet) of the report.
void show_page(EditorContext& context, VelReportType* report_type, VelReport* report, int page) {
  // Order matters: the canvas gets its contents first, then the grid moves into the page, then
  // layout_gui reads the canvas's new state; a page index without a notebook page leaves the grid
  // where it is.
  MainWindow& mw = window_of(context);
  view_canvas_set_contents(mw.view_canvas, report_type, report, view_appearance_of_page(mw, page));
  GtkWidget* widget = gtk_notebook_get_nth_page(GTK_NOTEBOOK(mw.notebook), page);
  if (widget != nullptr) move_page_grid_into(mw, widget);
  layout_gui(context);
}

// Runs once from the main loop; by then the window may be gone or the editing over, and it does
// nothing. Setting the page re-enters the switch-page callback with the edited view's page, which
// that callback ignores, so there is no loop.
gboolean switch_view_page_back_timeout_func(gpointer data) {
  auto* context = static_cast<EditorContext*>(data);
  if (context->main_window == nullptr) return G_SOURCE_REMOVE;
  MainWindow& mw = window_of(*context);
  if (!is_editing(mw)) return G_SOURCE_REMOVE;
  gtk_notebook_set_current_page(GTK_NOTEBOOK(mw.notebook), page_of_view(mw, edited_view_of(mw)));
  vel_message_show_error_utf8_printf(
      context->window_stack, "You cannot switch tab while drawing. Please finish the %s first.",
      edit_state_of(mw) == MainWindowEditState::closeup ? "close-up" : "mark");
  return G_SOURCE_REMOVE;
}

void view_notebook_switch_page_callback(GtkNotebook*, GtkWidget*, guint page, gpointer data) {
  auto* context = static_cast<EditorContext*>(data);
  MainWindow& mw = window_of(*context);
  // Set while update_notebook_pages_and_layout_gui removes and appends pages, whose switches must
  // not reach the canvas; that function calls show_page itself afterwards.
  if (mw.rebuilding) return;
  if (is_editing(mw)) {
    // The flip back itself lands here.
    if (static_cast<int>(page) != page_of_view(mw, edited_view_of(mw))) {
      // The flip back waits for a 1 ms timeout so it runs after the notebook has finished the
      // switch now in progress.
      g_timeout_add(1, switch_view_page_back_timeout_func, context);
    }
    return;
  }
  // A tab change keeps the canvas's report type and report; only the shown view follows the page.
  show_page(*context, view_canvas_get_report_type(mw.view_canvas),
            view_canvas_get_report(mw.view_canvas), static_cast<int>(page));
}

}  // namespace

// The zoom column sits in grid column 0 for left-handed settings and in 5 otherwise, with the
// spacer beside it in 1 or 4, around the canvas frame in column 2; missing settings count as
// right-handed. Nothing moves when the column is already in place.
void make_left_or_right_handed(const EditorContext& context) {
  MainWindow& mw = window_of(context);
  const VelSettings* settings = settings_of(context);
  const bool left = settings != nullptr && settings->left_handed != 0;
  const int column = left ? 0 : 5;
  const int spacer_column = left ? 1 : 4;
  int current = 0;
  gtk_container_child_get(GTK_CONTAINER(mw.page_grid), mw.zoom_column, "left-attach", &current,
                          nullptr);
  if (current == column) return;
  gtk_container_child_set(GTK_CONTAINER(mw.page_grid), mw.zoom_column, "left-attach", column,
                          nullptr);
  gtk_container_child_set(GTK_CONTAINER(mw.page_grid), mw.spacer, "left-attach", spacer_column,
                          nullptr);
}

namespace {

// The keys act on the window whichever widget has the focus.
gboolean key_event_callback(GtkWidget*, GdkEventKey* event, gpointer data) {
  // Connected to both press and release on the window. A matched key returns TRUE and stops the
  // event there, even for a held repeat that yields no zoom.
  auto* context = static_cast<EditorContext*>(data);
  MainWindow& mw = window_of(*context);
  int zoom = -1;
  const bool consumed =
      main_window_handle_key(mw.key_flags, event->keyval, event->type == GDK_KEY_PRESS, &zoom);
  if (zoom >= 0) {
    view_canvas_zoom(mw.view_canvas, zoom);
    layout_gui(*context);
  }
  return consumed ? TRUE : FALSE;
}

// Always TRUE, so GTK never destroys the window by itself; closing happens only through
// try_to_close_object_file quitting the loop.
gboolean delete_event_callback(GtkWidget*, GdkEvent*, gpointer data) {
  auto* context = static_cast<EditorContext*>(data);
  // A dialog or long work still uses the file.
  if (!vel_window_stack_is_busy(context->window_stack)) try_to_close_object_file(*context);
  return TRUE;
}

// Stores the activated item's number in the int that run_object_file_menu passes as data.
void on_menu_item_activate(GtkMenuItem* item, gpointer data) {
  *static_cast<int*>(data) = GPOINTER_TO_INT(vel_gui_menu_get_item_data(GTK_WIDGET(item)));
}

// Returns 0 when no item wrote its number before the menu run returned; the numbers 1 to 4 match
// the cases in object_file_menu_button_clicked_callback.
int run_object_file_menu(EditorContext& context) {
  MainWindow& mw = window_of(context);
  int chosen = 0;
  GtkWidget* menu = gtk_menu_new();
  const auto item = [&](const char* label, int number, bool sensitive) {
    // The fourth argument is 0 for a sensitive item and 1 otherwise.
    vel_gui_menu_append_item_with_activate_callback(menu, label, GINT_TO_POINTER(number),
                                                    sensitive ? 0 : 1,
                                                    G_CALLBACK(on_menu_item_activate), &chosen);
  };
  item("Close", 1, true);
  item("Save", 2, true);
  vel_gui_menu_append_separator(menu);
  item("Manage images", 3, true);
  item("Configure object file", 4, true);
  vel_gui_menu_run_and_destroy(menu, mw.object_file_menu_button);
  return chosen;
}

void object_file_menu_button_clicked_callback(GtkButton*, gpointer data) {
  auto* context = static_cast<EditorContext*>(data);
  switch (run_object_file_menu(*context)) {
    case 1:
      try_to_close_object_file(*context);
      break;
    case 2:
      save_object_file(*context);
      break;
    case 3:
      image_gui_manage_images(*context);
      break;
    case 4:
      object_file_gui_configure(*context, window_of(*context).view_canvas);
      break;
    default:
      break;
  }
}

void learn_more_clicked(GtkButton*, gpointer data) {
  vel_message_show(static_cast<EditorContext*>(data)->window_stack, kLearnMore);
}

void report_type_picked(VelReportTypePicker*, VelReportType* report_type, gpointer data) {
  // Takes the type's last report, so picking a type opens its latest report.
  if (report_type == nullptr) return;
  update_notebook_pages_and_layout_gui(*static_cast<EditorContext*>(data), report_type,
                                       report_type->reports.last());
}

void report_picked(VelReportPicker*, VelReportType* report_type, VelReport* report, gpointer data) {
  // A pick without both a type and a report is ignored.
  if (report_type == nullptr || report == nullptr) return;
  update_notebook_pages_and_layout_gui(*static_cast<EditorContext*>(data), report_type, report);
}

void build_top_bar(EditorContext& context, MainWindow& mw) {
  const int margin = vel_gui_get_default_margin();
  const VelSettings* settings = settings_of(context);
  GtkWidget* bar = vel_gui_pack_hbox(mw.main_box, false, false);
  pack_label(bar, "File:");
  mw.object_file_menu_button = gui_pack_menu_button(bar, "Object file menu");
  vel_gui_pack_space(bar, 4 * margin, 0);
  pack_label(bar, "Report type:");
  vel_gui_pack_space(bar, margin, 0);
  mw.report_type_picker = vel_gui_create_report_type_picker(settings, *context.object_file);
  gtk_box_pack_start(GTK_BOX(bar), mw.report_type_picker, FALSE, FALSE, 0);
  vel_gui_pack_space(bar, 2 * margin, 0);
  pack_label(bar, "Report:");
  mw.report_menu_button = gui_pack_menu_button(bar, "Report menu");
  vel_gui_pack_space(bar, margin - 5, 0);
  mw.report_picker = vel_gui_create_report_picker(settings);
  // Only the report picker expands, so it takes the bar's spare width.
  gtk_box_pack_start(GTK_BOX(bar), mw.report_picker, TRUE, TRUE, 0);
  vel_gui_pack_space(bar, 4 * margin, 0);
  mw.settings_button = tooltip_icon_button("Settings", "settings.png");
  gtk_box_pack_start(GTK_BOX(bar), mw.settings_button, FALSE, FALSE, 0);

  g_signal_connect(mw.object_file_menu_button, "clicked",
                   G_CALLBACK(object_file_menu_button_clicked_callback), &context);
  g_signal_connect(mw.report_type_picker, "picked", G_CALLBACK(report_type_picked), &context);
  g_signal_connect(mw.report_picker, "picked", G_CALLBACK(report_picked), &context);
}

void zoom_button_clicked(GtkButton* button, gpointer data) {
  // The request was stored on the button as "zoom-request" by connect_zoom in build_page_grid.
  auto* context = static_cast<EditorContext*>(data);
  view_canvas_zoom(window_of(*context).view_canvas,
                   GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "zoom-request")));
  layout_gui(*context);
}

void toggle_summary_clicked(GtkButton*, gpointer data) {
  auto* context = static_cast<EditorContext*>(data);
  view_canvas_toggle_view_summary_mode(window_of(*context).view_canvas);
  layout_gui(*context);
}

// The window stack's busy state keeps the tool's pointer shape away.
void window_stack_mouse_cursor_callback(bool cursor_set, gpointer data) {
  // Does nothing without a running window; cursor_set true turns the tool's cursor off on the
  // canvas.
  auto* context = static_cast<EditorContext*>(data);
  if (context->main_window == nullptr) return;
  view_canvas_set_tool_mouse_cursor_disabled(window_of(*context).view_canvas, cursor_set);
}

GtkWidget* attach_row(GtkWidget* grid, int row) {
  GtkWidget* box = vel_gui_create_hbox(true);
  // Spans all six grid columns, so the row runs under the canvas frame, the spacer and the zoom
  // column.
  gtk_grid_attach(GTK_GRID(grid), box, 0, row, 6, 1);
  return box;
}

void build_page_grid(EditorContext& context, MainWindow& mw, GtkSizeGroup* info_group) {
  // Grid layout: canvas frame in column 2 over rows 0 and 1, spacer in column 4 and zoom column in
  // 5 (both moved by make_left_or_right_handed), then full-width rows 2 to 5 for the note, view
  // contents, drawing panel and close-up buttons.
  const int margin = vel_gui_get_default_margin();
  mw.page_grid = vel_gui_create_grid(false);
  // The grid holds its own reference, so it can move between pages and outlive them;
  // run_main_window_gui drops it at the end.
  g_object_ref_sink(mw.page_grid);

  GtkWidget* frame = vel_gui_attach_sunken_frame_to_grid(mw.page_grid, 2, 0, 1, 2, nullptr);
  mw.view_canvas = VIEW_CANVAS(view_canvas_new(context, false, true));
  gtk_container_add(GTK_CONTAINER(frame), view_scroller_new(mw.view_canvas));
  // Re-runs layout_gui on each canvas allocation; swapped so the context arrives as layout_gui's
  // only argument.
  g_signal_connect_swapped(mw.view_canvas, "size-allocate", G_CALLBACK(layout_gui), &context);

  mw.info_row = attach_row(mw.page_grid, 2);
  mw.info_label = vel_gui_create_label("", 0.0f, 0.5f);
  gtk_box_pack_start(GTK_BOX(mw.info_row), mw.info_label, FALSE, FALSE, 0);
  // The vertical size group, which also holds the settings button, gives the note label the same
  // height as that button.
  gtk_size_group_add_widget(info_group, mw.info_label);
  mw.learn_more_button = vel_gui_create_button("Learn more");
  gtk_box_pack_start(GTK_BOX(mw.info_row), mw.learn_more_button, FALSE, FALSE, 0);
  g_signal_connect(mw.learn_more_button, "clicked", G_CALLBACK(learn_more_clicked), &context);

  mw.view_contents_row = attach_row(mw.page_grid, 3);
  pack_label(mw.view_contents_row, "View contents:");
  mw.add_mark_button = vel_gui_create_icon_button("Add mark", "add_mark.png");
  gtk_box_pack_start(GTK_BOX(mw.view_contents_row), mw.add_mark_button, FALSE, FALSE, 0);
  mw.add_closeup_button = vel_gui_create_icon_button("Add close-up", "add_closeup.png");
  gtk_box_pack_start(GTK_BOX(mw.view_contents_row), mw.add_closeup_button, FALSE, FALSE, 0);

  mw.drawing_panel_row = attach_row(mw.page_grid, 4);

  mw.closeup_row = attach_row(mw.page_grid, 5);
  mw.finish_closeup_button = vel_gui_create_icon_button("Finish close-up", "positive.png");
  gtk_box_pack_start(GTK_BOX(mw.closeup_row), mw.finish_closeup_button, FALSE, FALSE, 0);
  mw.cancel_closeup_button = vel_gui_create_button("Cancel");
  gtk_box_pack_start(GTK_BOX(mw.closeup_row), mw.cancel_closeup_button, FALSE, FALSE, 0);

  mw.spacer = vel_gui_attach_space_to_grid(mw.page_grid, 4, 0, 1, 2, margin, 0);
  mw.zoom_column = vel_gui_create_vbox(false);
  gtk_grid_attach(GTK_GRID(mw.page_grid), mw.zoom_column, 5, 0, 1, 2);
  // Each button is followed by a space one margin high.
  const auto column_button = [&](const char* tooltip, const char* image) {
    GtkWidget* button = tooltip_icon_button(tooltip, image);
    gtk_box_pack_start(GTK_BOX(mw.zoom_column), button, FALSE, FALSE, 0);
    vel_gui_pack_space(mw.zoom_column, 0, margin);
    return button;
  };
  mw.zoom_in_button = column_button("Zoom in", "zoom_in.png");
  mw.zoom_out_button = column_button("Zoom out", "zoom_out.png");
  mw.zoom_to_fit_button = column_button("Zoom to fit window", "zoom_to_window.png");
  mw.teleport_button = column_button("Teleport", "teleport.png");
  mw.toggle_summary_button = column_button("Toggle view summary mode", "show_view_summary.png");
  const auto connect_zoom = [&](GtkWidget* button, int request) {
    g_object_set_data(G_OBJECT(button), "zoom-request", GINT_TO_POINTER(request));
    g_signal_connect(button, "clicked", G_CALLBACK(zoom_button_clicked), &context);
  };
  connect_zoom(mw.zoom_in_button, VIEW_CANVAS_ZOOM_IN);
  connect_zoom(mw.zoom_out_button, VIEW_CANVAS_ZOOM_OUT);
  connect_zoom(mw.zoom_to_fit_button, VIEW_CANVAS_ZOOM_FIT);
  g_signal_connect(mw.toggle_summary_button, "clicked", G_CALLBACK(toggle_summary_clicked),
                   &context);
  mw.display_options_button = gui_pack_menu_button(mw.zoom_column, "Display options");
  // The expanding filler pushes the snapshot button to the bottom of the column.
  GtkWidget* filler = vel_gui_create_vbox(false);
  gtk_box_pack_start(GTK_BOX(mw.zoom_column), filler, TRUE, TRUE, 0);
  mw.snapshot_button = tooltip_icon_button("Save view snapshot as JPEG image", "snapshot.png");
  gtk_box_pack_start(GTK_BOX(mw.zoom_column), mw.snapshot_button, FALSE, FALSE, 0);
  // Everything is shown now; layout_gui later hides the rows and the column that do not apply.
  gtk_widget_show_all(mw.page_grid);
}

}  // namespace

void update_main_window_title(const EditorContext& context, GtkWidget* window) {
  std::string id;
  // The object ID is converted from Latin-1 for the title; with no object file, null goes in place
  // of an ID.
  if (context.object_file) id = vel_convert_latin1_to_utf8(context.object_file->object_id);
  const std::string title = vel_gui_generate_main_window_title(
      "Velmoranth Editor", context.object_file ? id.c_str() : nullptr);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
}

MainWindowInfo main_window_get_info(bool read_only, const VelReportType* report_type,
                                    const VelReport* report) {
  MainWindowInfo info;
  // No note when read-only, when a type or report is missing, or when the shown report is the
  // type's ongoing one.
  if (read_only || report_type == nullptr || report == nullptr) return info;
  const VelReport* ongoing = vel_report_type_get_ongoing_report(*report_type);
  if (report == ongoing) return info;
  info.shown = true;
  const auto joined = [](const char* a, const char* b) { return std::string(a) + " " + b; };
  // Three cases: another report is ongoing (select it), the type has no report yet (limited
  // editing, with Learn more), or none is ongoing (start a new one).
  if (ongoing != nullptr) {
    info.text = joined(kLocked, "To make changes, first select the ongoing report.");
  } else if (report_type->no_report_yet) {
    info.text =
        "No reports of this type exist yet. Until the first report is started, only some things "
        "are editable.";
    info.learn_more = true;
  } else {
    info.text = joined(kLocked, "To make changes, first start a new report.");
  }
  return info;
}

bool main_window_handle_key(MainWindowKeyFlags& flags, guint keyval, bool press, int* zoom) {
  *zoom = -1;
  // Keys '+', '-', '1' and '0' map to zoom codes 0, 1, 3 and 2; held records which are down so
  // auto-repeat presses are consumed without zooming again. For example, a first '+' press sets
  // held[0] and zoom 0, repeats leave zoom at -1, and the release clears held[0].
  static constexpr struct {
    gunichar character;
    int zoom;
  } kKeys[4] = {{'+', 0}, {'-', 1}, {'1', 3}, {'0', 2}};
  // A keyval with no character gives 0, matches none of the keys and is not consumed.
  const gunichar character = gdk_keyval_to_unicode(keyval);
  for (int i = 0; i < 4; ++i) {
    if (kKeys[i].character != character) continue;
    if (!press) {
      flags.held[i] = false;
    } else if (!flags.held[i]) {
      flags.held[i] = true;
      *zoom = kKeys[i].zoom;
    }
    return true;
  }
  return false;
}

MainWindowLayout main_window_layout(const MainWindowLayoutInput& input) {
  MainWindowLayout layout;
  const bool editing = input.edit_state != MainWindowEditState::none;
  // While a mark or close-up is edited the file menu and report pickers are disabled; read-only
  // also disables the file menu.
  layout.object_file_menu_sensitive = !editing && !input.read_only;
  layout.report_choice_sensitive = !editing;
  layout.view_column_shown = input.view_shown;
  layout.info = main_window_get_info(input.read_only, input.report_type, input.report);
  // The view contents row shows only for a shown view with no note, not read-only and with no
  // editing in progress.
  layout.view_contents_row_shown =
      !layout.info.shown && !input.read_only && input.view_shown && !editing;
  layout.add_buttons_sensitive = input.editing_available;
  layout.drawing_panel_row_shown = input.edit_state == MainWindowEditState::mark;
  layout.closeup_row_shown = input.edit_state == MainWindowEditState::closeup;
  layout.zoom_in_sensitive = input.can_zoom_in;
  layout.zoom_out_sensitive = input.can_zoom_out;
  layout.zoom_to_fit_sensitive = input.can_zoom_to_fit;
  // Teleport needs a shown view outside summary mode that can scroll.
  layout.teleport_sensitive = input.view_shown && !input.summary_mode && input.can_scroll;
  layout.toggle_summary_sensitive = input.can_toggle_summary_mode;
  return layout;
}

MainWindowLayoutInput main_window_layout_input(const EditorContext& context) {
  // Snapshot of the canvas and edit state that main_window_layout turns into a layout.
  const MainWindow& mw = window_of(context);
  ViewCanvas* canvas = mw.view_canvas;
  MainWindowLayoutInput input;
  input.read_only = context.read_only;
  input.edit_state = edit_state_of(mw);
  input.report_type = view_canvas_get_report_type(canvas);
  input.report = view_canvas_get_report(canvas);
  input.view_shown = view_canvas_has_view(canvas);
  input.editing_available = editing_is_available(context.read_only, input.report_type, input.report,
                                                 view_canvas_get_view_appearance(canvas));
  input.can_zoom_in = view_canvas_can_zoom(canvas, VIEW_CANVAS_ZOOM_IN);
  input.can_zoom_out = view_canvas_can_zoom(canvas, VIEW_CANVAS_ZOOM_OUT);
  input.can_zoom_to_fit = view_canvas_can_zoom(canvas, VIEW_CANVAS_ZOOM_FIT);
  input.summary_mode = view_canvas_is_view_summary_mode_active(canvas);
  input.can_scroll = view_canvas_can_scroll(canvas);
  input.can_toggle_summary_mode = view_canvas_can_toggle_view_summary_mode(canvas);
  return input;
}

MainWindowEditState main_window_get_edit_state(const EditorContext& context) {
  // Gives none when no window is running.
  return context.main_window != nullptr ? edit_state_of(window_of(context))
                                        : MainWindowEditState::none;
}

void layout_gui(EditorContext& context) {
  // Does nothing before or after the window's run.
  if (context.main_window == nullptr) return;
  MainWindow& mw = window_of(context);
  const MainWindowLayoutInput input = main_window_layout_input(context);
  const MainWindowLayout layout = main_window_layout(input);
  gtk_widget_set_sensitive(mw.object_file_menu_button, layout.object_file_menu_sensitive);
  for (GtkWidget* widget : {mw.report_type_picker, mw.report_picker, mw.report_menu_button,
                            mw.report_contents_menu_button}) {
    gtk_widget_set_sensitive(widget, layout.report_choice_sensitive);
  }
  ViewCanvas* canvas = mw.view_canvas;
  VelReportType* report_type = view_canvas_get_report_type(canvas);
  // The pickers are set from the canvas, so they follow contents changed from elsewhere.
  vel_report_type_picker_set_current(VEL_REPORT_TYPE_PICKER(mw.report_type_picker), report_type);
  vel_report_picker_set_current(VEL_REPORT_PICKER(mw.report_picker), report_type,
                                view_canvas_get_report(canvas));

  gtk_widget_set_visible(mw.spacer, layout.view_column_shown);
  gtk_widget_set_visible(mw.zoom_column, layout.view_column_shown);
  // The label keeps its old text while the row is hidden.
  if (layout.info.shown) {
    gtk_label_set_text(GTK_LABEL(mw.info_label), layout.info.text.c_str());
    gtk_widget_set_visible(mw.learn_more_button, layout.info.learn_more);
  }
  gtk_widget_set_visible(mw.info_row, layout.info.shown);
  gtk_widget_set_visible(mw.view_contents_row, layout.view_contents_row_shown);
  gtk_widget_set_sensitive(mw.add_mark_button, layout.add_buttons_sensitive);
  gtk_widget_set_sensitive(mw.add_closeup_button, layout.add_buttons_sensitive);
  gtk_widget_set_visible(mw.drawing_panel_row, layout.drawing_panel_row_shown);
  gtk_widget_set_visible(mw.closeup_row, layout.closeup_row_shown);
  gtk_widget_set_sensitive(mw.zoom_in_button, layout.zoom_in_sensitive);
  gtk_widget_set_sensitive(mw.zoom_out_button, layout.zoom_out_sensitive);
  gtk_widget_set_sensitive(mw.zoom_to_fit_button, layout.zoom_to_fit_sensitive);
  gtk_widget_set_sensitive(mw.teleport_button, layout.teleport_sensitive);
  gtk_widget_set_sensitive(mw.toggle_summary_button, layout.toggle_summary_sensitive);
}

void update_notebook_pages_and_layout_gui(EditorContext& context, VelReportType* report_type,
                                          VelReport* report) {
  MainWindow& mw = window_of(context);
  // Keeps the switch-page callback idle until the pages are rebuilt.
  mw.rebuilding = true;
  GtkNotebook* notebook = GTK_NOTEBOOK(mw.notebook);
  // The first call creates the text sheet; later calls keep it as page 0 and remove every other
  // page from the end, whose destroy handlers pull the grid out first.
  if (gtk_notebook_get_n_pages(notebook) == 0) {
    append_page(mw, gtk_label_new("Text sheet"));
  } else {
    while (gtk_notebook_get_n_pages(notebook) > 1) gtk_notebook_remove_page(notebook, -1);
  }
  // Read before the list is replaced, so the same view's tab can be chosen again.
  const VelViewAppearance* shown = view_canvas_get_view_appearance(mw.view_canvas);
  const VelView* shown_view = shown != nullptr ? shown->view : nullptr;
  // A null list leaves only the text sheet; without a report the list stays empty.
  mw.view_display_list = vel_view_display_list_new();
  if (mw.view_display_list && report != nullptr) {
    VelViewDisplayOptions display;
    display.show_erased_views = mw.show_erased_views;
    vel_view_display_list_populate(*mw.view_display_list, *report, display);
  }
  const VelSettings* settings = settings_of(context);
  if (mw.view_display_list) {
    for (const VelViewDisplayListItem* item : mw.view_display_list->items) {
      // Names come from the file: never markup of their own.
      std::string name = vel_convert_latin1_to_utf8(
          vel_util_get_langstr_string(settings, item->view_appearance->name));
      GtkWidget* label = gtk_label_new(nullptr);
      // An empty tab is a sliver nobody takes for a view.
      if (name.empty()) {
        name = kNamelessViewTab;
        gtk_style_context_add_class(gtk_widget_get_style_context(label), GTK_STYLE_CLASS_DIM_LABEL);
      }
      // Views carried from an earlier report get a struck-through tab; the escaping printf keeps
      // names from being read as markup.
      if (item->from_earlier_report) {
        char* markup = g_markup_printf_escaped("<s>%s</s>", name.c_str());
        gtk_label_set_markup(GTK_LABEL(label), markup);
        g_free(markup);
      } else {
        gtk_label_set_text(GTK_LABEL(label), name.c_str());
      }
      append_page(mw, label);
    }
  }
  // If the shown view is now the third item, for example, the notebook goes to page 3; if it is no
  // longer listed, to page 0.
  const int page = page_of_view(mw, shown_view);
  gtk_notebook_set_current_page(notebook, page);
  mw.rebuilding = false;
  // Decoding the page's photo may take a moment. The text sheet decodes
  // nothing, and the busy state lets pending events through, which at the
  // start would hand them to a window not yet shown.
  const bool busy = page > 0;
  std::optional<VelWindowStackBusyScope> busy_scope;
  // The scope lasts to the end of the function, so it covers show_page.
  if (busy) busy_scope.emplace(context.window_stack, false);
  show_page(context, report_type, report, page);
}

namespace {

void show_object_file_changed(EditorContext& context) {
  update_main_window_title(context, window_of(context).window);
  layout_gui(context);
}

}  // namespace

bool try_to_close_object_file(EditorContext& context) {
  // Closing is refused while a mark or close-up is edited.
  if (context.main_window != nullptr && is_editing(window_of(context))) {
    vel_message_show_error(context.window_stack,
                           edit_state_of(window_of(context)) == MainWindowEditState::closeup
                               ? "Please finish the close-up before closing the object file."
                               : "Please finish the mark before closing the object file.");
    return false;
  }
  if (!context.read_only && context.modified) {
    const bool is_new = context.is_new;
    const int answer =
        vel_message_ask(context.window_stack, "Save before closing?",
                        is_new ? "Do you want to save your new object file before closing it?"
                               : "Do you want to save your changes before closing the object file?",
                        {{is_new ? "Save" : "Save changes", kSave},
                         {"Close without saving", kCloseWithoutSaving},
                         {"Cancel", GTK_RESPONSE_CANCEL}},
                        GTK_RESPONSE_CANCEL);
    // Cancel and a dismissed dialog both give GTK_RESPONSE_CANCEL and keep the file open, as does
    // a save that returns 0.
    if (answer == kSave) {
      if (save_object_file(context) == 0) return false;
    } else if (answer != kCloseWithoutSaving) {
      return false;
    }
  }
  // Quitting the loop makes run_main_window_gui return and tear down; without a running window the
  // function still returns true.
  if (context.main_window != nullptr) g_main_loop_quit(context.main_window->loop);
  return true;
}

void run_main_window_gui(EditorContext& context, GtkWidget* window) {
  // The window state lives on this stack frame; context.main_window points at it only while this
  // call runs.
  MainWindow mw;
  mw.window = window;
  mw.loop = g_main_loop_new(nullptr, FALSE);
  context.main_window = &mw;

  mw.overlay = vel_gui_add_overlay(window);
  mw.veil_box = vel_gui_create_vbox(false);
  // A half-transparent veil over the main box, hidden again at the end of setup.
  vel_css_style_widget(mw.veil_box, "box { background-color: rgba( 246, 246, 246, 0.5 ); }");
  gtk_overlay_add_overlay(GTK_OVERLAY(mw.overlay), mw.veil_box);
  mw.main_box = vel_gui_create_vbox(true);
  vel_gui_set_default_surrounding_margin(mw.main_box);
  gtk_container_add(GTK_CONTAINER(mw.overlay), mw.main_box);

  build_top_bar(context, mw);
  GtkSizeGroup* info_group = gtk_size_group_new(GTK_SIZE_GROUP_VERTICAL);
  gtk_size_group_add_widget(info_group, mw.settings_button);
  build_page_grid(context, mw, info_group);
  // The widgets keep the size group alive, so the local reference can go.
  g_object_unref(info_group);

  mw.notebook = gtk_notebook_new();
  gtk_box_pack_start(GTK_BOX(mw.main_box), mw.notebook, TRUE, TRUE, 0);
  GtkWidget* action = vel_gui_create_hbox(false);
  pack_label(action, "Report contents:");
  mw.report_contents_menu_button = gui_pack_menu_button(action, "Report contents menu");
  gtk_widget_show_all(action);
  gtk_notebook_set_action_widget(GTK_NOTEBOOK(mw.notebook), action, GTK_PACK_START);
  g_signal_connect(mw.notebook, "switch-page", G_CALLBACK(view_notebook_switch_page_callback),
                   &context);

  // Needs the page grid and zoom column made by build_page_grid.
  make_left_or_right_handed(context);
  build_drawing_panel(context, mw);
  connect_report_buttons(context, mw);
  const gulong delete_handler =
      g_signal_connect(window, "delete-event", G_CALLBACK(delete_event_callback), &context);
  const gulong press_handler =
      g_signal_connect(window, "key-press-event", G_CALLBACK(key_event_callback), &context);
  const gulong release_handler =
      g_signal_connect(window, "key-release-event", G_CALLBACK(key_event_callback), &context);
  update_main_window_title(context, window);
  // Set only for this run and cleared after the loop ends.
  context.show_object_file_changed = show_object_file_changed;
  connect_main_window_menus(context);
  vel_window_stack_set_mouse_cursor_callback(context.window_stack,
                                             window_stack_mouse_cursor_callback, &context);

  gtk_widget_show_all(mw.main_box);
  gtk_widget_show(mw.overlay);
  gtk_widget_hide(mw.veil_box);
  // Starts on the first report type's last report; a file without report types starts with only
  // the text sheet.
  VelReportType* first = context.object_file->report_types.first();
  update_notebook_pages_and_layout_gui(context, first,
                                       first != nullptr ? first->reports.last() : nullptr);

  // Blocks until try_to_close_object_file quits the loop.
  g_main_loop_run(mw.loop);

  // Callbacks using the context are removed before the window state is torn down; destroying the
  // overlay destroys the pages, whose destroy handler detaches the grid, and the unref then drops
  // the grid's own reference.
  vel_window_stack_set_mouse_cursor_callback(context.window_stack, nullptr, nullptr);
  g_signal_handler_disconnect(window, delete_handler);
  g_signal_handler_disconnect(window, press_handler);
  g_signal_handler_disconnect(window, release_handler);
  gtk_widget_destroy(mw.overlay);
  g_object_unref(mw.page_grid);
  mw.editing.reset();
  context.show_object_file_changed = nullptr;
  // From here on, functions that test context.main_window treat the window as gone.
  context.main_window = nullptr;
  g_main_loop_unref(mw.loop);
}

void change_object_id(EditorContext& context, const std::string& id) {
  // Nothing happens without an object file or when the ID is unchanged.
  if (!context.object_file || context.object_file->object_id == id) return;
  vel_object_file_set_id(*context.object_file, id);
  // The file's name follows its ID: the next save asks where.
  context.path.reset();
  note_object_file_changed(context);
  // The ID can change while no window runs; the canvas is told only when one exists.
  if (context.main_window == nullptr) return;
  view_canvas_notify_object_id_changed(window_of(context).view_canvas);
}

void manage_views(EditorContext& context) {
  ViewCanvas* canvas = window_of(context).view_canvas;
  // View sizes are renewed only after OK, but the tabs are rebuilt either way.
  if (image_gui_manage_views(context, canvas)) view_canvas_notify_view_size_changed(canvas);
  update_notebook_pages_and_layout_gui(context, view_canvas_get_report_type(canvas),
                                       view_canvas_get_report(canvas));
}

void mark_id_style_has_changed(EditorContext& context) {
  // Forwarded to the canvas only while a window runs.
  if (context.main_window != nullptr) {
    view_canvas_notify_mark_id_style_changed(window_of(context).view_canvas);
  }
}

void view_font_size_method_has_changed(EditorContext& context) {
  if (context.main_window != nullptr) {
    view_canvas_notify_font_size_method_changed(window_of(context).view_canvas);
  }
}

void report_types_have_changed(EditorContext& context) {
  if (context.main_window == nullptr) return;
  ViewCanvas* canvas = window_of(context).view_canvas;
  VelReportType* report_type = view_canvas_get_report_type(canvas);
  // A canvas with a report type but no report gets that type's last report; otherwise only the
  // layout is refreshed.
  if (!view_canvas_has_report(canvas) && report_type != nullptr) {
    update_notebook_pages_and_layout_gui(context, report_type, report_type->reports.last());
  } else {
    layout_gui(context);
  }
}

ViewCanvas* main_window_get_view_canvas(const EditorContext& context) {
  return window_of(context).view_canvas;
}

GtkWidget* main_window_get_notebook_for_testing(const EditorContext& context) {
  return window_of(context).notebook;
}

GtkWidget* main_window_get_page_grid_for_testing(const EditorContext& context) {
  return window_of(context).page_grid;
}

const MainWindowKeyFlags& main_window_get_key_flags_for_testing(const EditorContext& context) {
  return window_of(context).key_flags;
}
