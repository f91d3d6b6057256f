// The Organiser's main window under Xvfb, run as the program runs it: the
// lists through the announcements and the timer, refreshes held back while a
// question is open, the archive page, left-handed, the splash and the
// manager buttons.
#include <X11/keysym.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/archive.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/platform.h"
#include "core/settings.h"
#include "organiser/main_window.h"
#include "organiser/organiser_context.h"
#include "organiser/organiser_lists.h"
#include "organiser/print_selection.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/organiser/organiser_window_fixture.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/file_dialog.h"
#include "toolkit/resources.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

using organiser_fixtures::column_texts;
using organiser_fixtures::EditorStandIn;
using organiser_fixtures::LatestReport;
using organiser_fixtures::write_object_file;
using Close = VelGuiTestAnswer::Close;

// This is the number of microseconds in one second; the test clock and g_get_monotonic_time both
// count in microseconds, so times are built as multiples of it.
constexpr gint64 kSecond = G_USEC_PER_SEC;

// Each test gets a temporary folder with a workspace, its own window stack and a clock it moves by
// hand; run_window then runs the real main window on these.
class OrganiserWindow : public testing::Test {
 protected:
  void SetUp() override {
    // A key or click that makes GTK log a critical fails the test there, as
    // under G_DEBUG=fatal-criticals.
    previous_fatal_ =
        g_log_set_always_fatal(GLogLevelFlags(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
    // The window cannot be built without the resources; if they fail to open, the error text is
    // printed.
    ASSERT_TRUE(vel_resources_open()) << vel_error_get();
    // The run's home and configuration folders are placed inside the temporary folder.
    user_folders_.emplace(VelWorkspaceUserFolders{folder_.file("home"), folder_.file("config")});
    workspace_ = organiser_fixtures::open_workspace(folder_);
    ASSERT_TRUE(workspace_);
    // The context holds the stack and workspace that the window runs on, and both must outlive
    // run_window.
    context_.window_stack = stack_.get();
    context_.workspace = workspace_.get();
  }
  void TearDown() override {
    vel_workspace_close(workspace_.release());
    // Puts back the fatal-log mask saved in SetUp, so later tests run with the mask they started
    // with.
    g_log_set_always_fatal(previous_fatal_);
  }

  // Runs the main window as `run` does; the body runs once the window is up
  // and its first refresh is done, then the window is closed.
  void run_window(std::function<void()> body) {
    vel_test_run_organiser_window(context_, stack_.get(), std::move(body));
    // After the run, the window pointer must be cleared.
    EXPECT_EQ(context_.main_window, nullptr);
    // Any main-context source that still carries the context as its user data is a timer of the
    // window left armed after it closed.
    EXPECT_EQ(g_main_context_find_source_by_user_data(nullptr, &context_), nullptr)
        << "a timer outlives the window";
  }

  // One run of the refresh timer now, on the test's clock.
  void run_refresh_timer() {
    // Arming with 1 ms makes the timer due almost at once; its id is kept because the run replaces
    // or clears context_.refresh_timer, and iterating until that field changes shows that the
    // callback ran.
    arm_refresh_timer_ms(context_, 1);
    const guint armed = context_.refresh_timer;
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return context_.refresh_timer != armed; }));
  }

  // Seconds from `from` (a monotonic time; now by default) until the armed
  // refresh timer runs. Counted from before the timer was armed, a slow
  // machine can only make it longer; counted from now, only shorter.
  double seconds_to_next_check(gint64 from = 0) const {
    // Returns -1 when no refresh timer is armed.
    GSource* source = g_main_context_find_source_by_id(nullptr, context_.refresh_timer);
    if (source == nullptr) return -1;
    if (from == 0) from = g_get_monotonic_time();
    // The ready time and from are both monotonic microseconds, so a ready time 30,000,000 after
    // from gives 30.0.
    return double(g_source_get_ready_time(source) - from) / kSecond;
  }

  std::string object_path(const std::string& id) const {
    return *vel_workspace_create_object_file_path(*workspace_, id);
  }
  std::vector<std::string> workspace_ids() const {
    // These are the row IDs of the workspace store, in its sorted order.
    return organiser_fixtures::row_ids(GTK_TREE_MODEL(context_.workspace_list_store));
  }
  // What the archive view's two cells show for each row, "icon|ID" ("-"
  // for none), as the view sets them up to draw the row.
  std::vector<std::string> archive_cells_shown() const {
    GtkTreeView* view = GTK_TREE_VIEW(context_.archive_page.list_view);
    GtkTreeModel* model = gtk_tree_view_get_model(view);
    std::vector<std::string> rows;
    GtkTreeIter iter;
    for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
      std::string row;
      for (const auto& [column, property] : {std::pair{0, "icon-name"}, std::pair{1, "text"}}) {
        GtkTreeViewColumn* view_column = gtk_tree_view_get_column(view, column);
        // Applies the column's attributes to its cell renderers for this row, as the view does
        // before drawing it, so the renderer properties read next are what the row would show.
        gtk_tree_view_column_cell_set_cell_data(view_column, model, &iter, FALSE, FALSE);
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(view_column));
        gchar* text = nullptr;
        // Only the first renderer of each column is read; a null property becomes "-".
        g_object_get(cells->data, property, &text, nullptr);
        g_list_free(cells);
        // The icon comes first, then the ID, joined by "|": a locked Jug reads as kLockedIconName
        // followed by |Jug.
        row += (row.empty() ? "" : "|") + std::string(text != nullptr ? text : "-");
        g_free(text);
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::string> archive_ids() const {
    // The filter model holds only the rows that the search filter lets through, so these are the
    // IDs the user sees.
    return organiser_fixtures::row_ids(context_.archive_filter_model);
  }
  std::vector<std::string> archive_icons() const {
    return column_texts(context_.archive_filter_model, ARCHIVE_COLUMN_ICON);
  }
  GtkWidget* button(GtkWidget* root, const char* label) const {
    // A missing button is recorded as a failure that names the label, and nullptr is still
    // returned to the caller.
    GtkWidget* b = vel_gui_test_find_button(root, label);
    EXPECT_NE(b, nullptr) << label;
    return b;
  }
  GtkWidget* window_button(const char* label) const { return button(context_.main_window, label); }

  // An archive folder named in the settings, before the window opens.
  std::string make_archive(const std::vector<const char*>& ids, const char* locked) {
    // The folder is always named archive under the temporary folder, so a test makes one archive
    // at most.
    const std::string path = folder_.file("archive");
    EXPECT_TRUE(vel_fs_utils_create_folder(path));
    std::unique_ptr<VelArchive> archive = vel_archive_open(path);
    EXPECT_TRUE(archive);
    for (const char* id : ids)
      EXPECT_TRUE(vel_test::write_all(vel_archive_create_object_file_path(*archive, id), "x"));
    if (locked != nullptr) {
      // Passing nullptr for locked leaves every file unlocked.
      EXPECT_TRUE(vel_archive_lock_object_file(*archive, locked));
    }
    // The window opens the archive named in the settings, so this must run before run_window.
    vel_settings_set_archive_path(*workspace_->settings, path);
    return path;
  }

  // Holds the fatal mask in force before SetUp, which TearDown puts back.
  GLogLevelFlags previous_fatal_ = GLogLevelFlags(G_LOG_FATAL_MASK);
  vel_test::TempFolder folder_;
  std::optional<VelWorkspaceUserFoldersScope> user_folders_;
  std::unique_ptr<VelWorkspace> workspace_;
  VelWindowStackPtr stack_ = vel_window_stack_new();
  // The window stack's clock starts at 1000 seconds and moves only when a test adds to now_.
  gint64 now_ = 1000 * kSecond;
  // Declared after now_, which its lambda reads through this.
  VelWindowStackClockScope clock_{[this] { return now_; }};
  // Declared last, so it is destroyed first, before the stack and the workspace pointer it refers
  // to.
  OrganiserContext context_;
};

TEST_F(OrganiserWindow, EmptyWorkspaceLeavesOnlyTheAlwaysUsableButtons) {
  run_window([&] {
    EXPECT_TRUE(workspace_ids().empty());
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(context_.main_window)),
              std::string("Velmoranth Organiser 3.2.3"));
    // No archive is named in the settings, so the archive page stays hidden.
    EXPECT_FALSE(gtk_widget_get_visible(context_.archive_page.page_box));
    GtkWidget* page = context_.workspace_page.page_box;
    // These four buttons need no selected row.
    for (const char* label :
         {"New object file", "Copy to workspace", "Import CSV file", "Refresh list"}) {
      EXPECT_TRUE(gtk_widget_is_sensitive(button(page, label))) << label;
    }
    // These buttons act on selected rows, so they stay insensitive when none is selected.
    for (const char* label :
         {"Open", "Check in", "Delete", "Show details", "Print", "Copy to elsewhere"}) {
      EXPECT_FALSE(gtk_widget_is_sensitive(button(page, label))) << label;
    }
    vel_gui_test_screenshot(context_.main_window);
  });
}

TEST_F(OrganiserWindow, RowsFollowTheFilesAtTheTimersRefreshes) {
  // A10 has a latest report and a2 has none; Broken holds text that is not an object file, yet it
  // still gets a row.
  write_object_file(object_path("A10"), "A10", {"Kim", "Survey", "", {2024, 5, 17}});
  write_object_file(object_path("a2"), "a2");
  ASSERT_TRUE(vel_test::write_all(object_path("Broken"), "not an object file"));
  run_window([&] {
    // The first run of the timer filled the list at once.
    EXPECT_EQ(workspace_ids(), (std::vector<std::string>{"a2", "A10", "Broken"}));
    vel_gui_test_screenshot(context_.main_window, "-filled");

    // A refresh not yet due leaves new files for later.
    write_object_file(object_path("A1"), "A1");
    // One second after the window opened on the test clock, the timer runs but finds no refresh
    // due.
    now_ += 1 * kSecond;
    const gint64 before_arming = g_get_monotonic_time();
    run_refresh_timer();
    EXPECT_EQ(workspace_ids().size(), 3u);
    // Measured from before arming, a positive time means the timer was armed again for later.
    EXPECT_GT(seconds_to_next_check(before_arming), 0);
    EXPECT_LE(seconds_to_next_check(), 31);

    // Half a minute later the timer refreshes: added, changed, removed.
    write_object_file(object_path("a2"), "a2", {"Ana", "Loan", "", {2025, 1, 3}});
    ASSERT_EQ(unlink(object_path("Broken").c_str()), 0);
    write_object_file(object_path("Misnamed"), "Another ID");
    now_ += 30 * kSecond;
    run_refresh_timer();
    // At 31 seconds in, a refresh is due: A1 is added, Broken is gone, Misnamed is listed by its
    // file name, and the order is again by value.
    EXPECT_EQ(workspace_ids(), (std::vector<std::string>{"A1", "a2", "A10", "Misnamed"}));
    // The refresh time comes from the test clock, not the system clock.
    EXPECT_EQ(*context_.last_refresh_time, now_);
    vel_gui_test_screenshot(context_.main_window, "-refreshed");

    // Selecting rows makes the row buttons usable; Check in needs an archive.
    gtk_tree_selection_select_all(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(context_.workspace_page.list_view)));
    EXPECT_TRUE(gtk_widget_is_sensitive(context_.workspace_page.open_button));
    EXPECT_TRUE(gtk_widget_is_sensitive(context_.workspace_page.copy_to_elsewhere_button));
    // No archive is open, so Check in stays insensitive even with rows selected.
    EXPECT_FALSE(gtk_widget_is_sensitive(context_.workspace_page.check_in_button));
  });
}

// A refresh that brings many files lays out the rows shown, not every row;
// the ID column still shows the widest ID whole, measured only on the IDs of
// the most characters.
TEST_F(OrganiserWindow, RefreshingManyFilesLaysOutOnlyTheRowsShown) {
  write_object_file(object_path("A1"), "A1", {"Kim", "Survey", "", {2024, 5, 17}});
  // Keeps the bytes of A1's file, which are copied below under other names.
  const std::string bytes = vel_test::read_all(object_path("A1"));
  run_window([&] {
    constexpr int kFiles = 1500;
    // Same bytes under other names: rows whose ID differs from the file's.
    for (int i = 0; i < kFiles; ++i)
      ASSERT_TRUE(vel_test::write_all(object_path("B" + std::to_string(i)), bytes));
    // Wider than the ID with three characters more.
    for (const char* id : {"WWWWWWWW", "iiiiiiiiiii"})
      ASSERT_TRUE(vel_test::write_all(object_path(id), bytes));
    GtkTreeViewColumn* id_column =
        gtk_tree_view_get_column(GTK_TREE_VIEW(context_.workspace_page.list_view), 0);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(id_column));
    ASSERT_NE(cells, nullptr);
    GObject* id_cell = G_OBJECT(cells->data);
    g_list_free(cells);
    int laid_out = 0;
    // The ID renderer's text is set once for each row measured or drawn, so counting its
    // notify::text signals counts the rows laid out.
    const gulong handler = g_signal_connect_swapped(
        id_cell, "notify::text", G_CALLBACK(+[](int* count) { ++*count; }), &laid_out);
    // The refresh runs within the click, so the rows are in the store right after it.
    gtk_button_clicked(GTK_BUTTON(window_button("Refresh list")));
    ASSERT_EQ(workspace_ids().size(), static_cast<size_t>(kFiles + 3));
    // The view measures the rows it was told of while the loop idles.
    for (int turn = 0; turn < 2000 && gtk_events_pending(); ++turn) gtk_main_iteration_do(FALSE);
    vel_gui_test_flush();
    g_signal_handler_disconnect(id_cell, handler);
    // Fewer than 300 of the 1,503 rows may be laid out.
    EXPECT_LT(laid_out, 300) << "rows laid out for " << kFiles + 3 << " rows";

    // A layout made from the list view carries the view's font, so the pixel sizes match what the
    // column draws.
    PangoLayout* layout = gtk_widget_create_pango_layout(context_.workspace_page.list_view, "");
    int widest = 0;
    for (const char* id : {"WWWWWWWW", "iiiiiiiiiii"}) {
      pango_layout_set_text(layout, id, -1);
      int width = 0;
      pango_layout_get_pixel_size(layout, &width, nullptr);
      widest = std::max(widest, width);
    }
    g_object_unref(layout);
    // The column's width must hold the wider of the two IDs whole.
    EXPECT_GE(gtk_tree_view_column_get_width(id_column), widest);
    vel_gui_test_screenshot(context_.main_window, "-many");
  });
}

// Keystrokes in the search filter, typed as a user types them: one that
// leaves every row shown tells the list view of no row (a refilter told it
// of every row shown), and one that hides rows still hides just those.
TEST_F(OrganiserWindow, AKeystrokeThatKeepsEveryRowShownTellsTheViewOfNone) {
  // Builds the rows "Inv 1" to "Inv 400".
  constexpr int kRows = 400;
  std::vector<std::string> ids;
  for (int i = 1; i <= kRows; ++i) ids.push_back("Inv " + std::to_string(i));
  std::vector<const char*> names;
  // The pointers stay valid while ids lives, which covers the make_archive call.
  for (const std::string& id : ids) names.push_back(id.c_str());
  make_archive(names, nullptr);
  run_window([&] {
    // The archive list is filled when its page becomes current.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 1);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return archive_ids().size() == kRows; }));
    int told = 0;
    // All three row signals of the filter model count toward told.
    for (const char* signal : {"row-changed", "row-inserted", "row-deleted"}) {
      g_signal_connect_swapped(context_.archive_filter_model, signal,
                               G_CALLBACK(+[](int* count) { ++*count; }), &told);
    }
    GtkWidget* entry = context_.archive_page.search_filter_entry;
    // Clicked through the X server, so the entry takes focus as it would from the user.
    vel_test_x11_click_widget(entry);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_has_focus(entry); }));
    // Each key goes through the X server; the wait ends when the entry shows the expected text,
    // and pending drawing is then flushed.
    auto type = [&](unsigned long keysym, const char* then) {
      vel_test_x11_type_key(keysym);
      ASSERT_TRUE(vel_gui_test_iterate_until([&] {
        return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == then;
      })) << then;
      vel_gui_test_flush();
    };
    // The filter ignores case, so "i" and "in" match every "Inv" ID and no row is hidden.
    type(XK_i, "i");
    type(XK_n, "in");
    type(XK_BackSpace, "i");
    type(XK_BackSpace, "");
    EXPECT_EQ(told, 0);
    EXPECT_EQ(archive_ids().size(), static_cast<size_t>(kRows));

    // "1": the rows with a 1 stay, the others go.
    type(XK_1, "1");
    // Of the numbers 1 to 400, 157 contain a 1, so 243 rows are hidden.
    const size_t with_1 =
        static_cast<size_t>(std::count_if(ids.begin(), ids.end(), [](const std::string& id) {
          return id.find('1') != std::string::npos;
        }));
    // Each hidden row is announced once: 243 here.
    EXPECT_EQ(told, static_cast<int>(kRows - with_1));
    EXPECT_EQ(archive_ids().size(), with_1);
    // The rows keep their order, so Inv 1 stays first.
    EXPECT_EQ(archive_ids().front(), "Inv 1");
    type(XK_BackSpace, "");
    EXPECT_EQ(archive_ids().size(), static_cast<size_t>(kRows));
    // Removes all three handlers at once, by their shared data.
    g_signal_handlers_disconnect_by_data(context_.archive_filter_model, &told);
  });
}

// A long archive, "Item 1 ant" to "Item 3000 ant" with every fifth a "bee":
// typing "b" hides four rows in five, a Backspace shows them again.
constexpr int kLongArchiveRows = 3000;
// 5 gives "Item 5 bee" and 6 gives "Item 6 ant", so there are 600 bees among 3000 rows.
std::string long_archive_id(int number) {
  return "Item " + std::to_string(number) + (number % 5 == 0 ? " bee" : " ant");
}

// The archive is filled with rows_ IDs from id_of_, and subclasses pass their own generator and
// count.
class OrganiserLongArchive : public OrganiserWindow {
 protected:
  // The archive's rows: IDs 1 to rows_.
  explicit OrganiserLongArchive(std::function<std::string(int)> id_of = long_archive_id,
                                int rows = kLongArchiveRows)
      : id_of_(std::move(id_of)), rows_(rows) {}
  void SetUp() override {
    OrganiserWindow::SetUp();
    std::vector<std::string> ids;
    for (int i = 1; i <= rows_; ++i) ids.push_back(id_of_(i));
    std::vector<const char*> names;
    for (const std::string& id : ids) names.push_back(id.c_str());
    // Runs after the base SetUp, so the archive is named in the settings before any test opens the
    // window.
    make_archive(names, nullptr);
  }
  GtkTreeView* view() const { return GTK_TREE_VIEW(context_.archive_page.list_view); }
  // The archive page shown with every row, the search filter focused.
  void show_archive_page() {
    // Page 1 is the archive; the wait ends once every row is in the filter model.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 1);
    ASSERT_TRUE(vel_gui_test_iterate_until(
        [&] { return archive_ids().size() == static_cast<size_t>(rows_); }));
    GtkWidget* entry = context_.archive_page.search_filter_entry;
    // Focused by a real click, so typed keys land in the entry.
    vel_test_x11_click_widget(entry);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_has_focus(entry); }));
  }
  void type(unsigned long keysym, const char* then) {
    GtkWidget* entry = context_.archive_page.search_filter_entry;
    vel_test_x11_type_key(keysym);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] {
      // The key has been handled once the entry shows the expected text.
      return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == then;
    })) << then;
    vel_gui_test_flush();
  }
  // Takes ownership of path and frees it, null included; returns "" when there is no path or the
  // path names no row.
  std::string id_at(GtkTreePath* path) const {
    GtkTreeModel* model = gtk_tree_view_get_model(view());
    GtkTreeIter iter;
    std::string id;
    if (path != nullptr && gtk_tree_model_get_iter(model, &iter, path)) {
      const char* text = list_row_id(model, &iter);
      id = text != nullptr ? text : "";
    }
    gtk_tree_path_free(path);
    return id;
  }
  std::string cursor_id() const {
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(view(), &path, nullptr);
    return id_at(path);
  }
  // The row at the list's top edge (at its first pixel line: the line above
  // it counts as the row that ends there).
  std::string top_id() const {
    GtkTreePath* path = nullptr;
    // Coordinates are in the view's bin window, so y 1 is the first line below the header; if no
    // row is there, this returns "".
    if (!gtk_tree_view_get_path_at_pos(view(), 0, 1, &path, nullptr, nullptr, nullptr)) return "";
    return id_at(path);
  }

  const std::function<std::string(int)> id_of_;
  const int rows_;
};

// The rows the list view's model announces one at a time while the view
// shows it.
struct RowsToldToView {
  GtkTreeView* view;
  int rows = 0;
  std::vector<std::pair<guint, gulong>> hooks;
  explicit RowsToldToView(GtkTreeView* v) : view(v) {
    for (const char* signal : {"row-changed", "row-inserted", "row-deleted"}) {
      const guint id = g_signal_lookup(signal, GTK_TYPE_TREE_MODEL);
      // Each hook is stored with its signal id, which is needed to remove it.
      hooks.emplace_back(id, g_signal_add_emission_hook(id, 0, count, this, nullptr));
    }
  }
  ~RowsToldToView() {
    // The hooks come off on destruction, so counting ends with the object's scope.
    for (auto [id, hook] : hooks) g_signal_remove_emission_hook(id, hook);
  }
  static gboolean count(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
    auto* told = static_cast<RowsToldToView*>(data);
    if (g_value_get_object(&params[0]) == gtk_tree_view_get_model(told->view)) ++told->rows;
    // Returning TRUE keeps the hook installed for later emissions.
    return TRUE;
  }
};

// Typed as a user types them, a keystroke that hides most of a long list
// and the one that shows the rows again: the view takes the filtered list
// afresh and is told of no row one by one (told of each, 20,000 rows took a
// tenth of a second).
TEST_F(OrganiserLongArchive, AKeystrokeThatHidesOrShowsMostRowsTellsTheViewOfNoneOneByOne) {
  run_window([&] {
    show_archive_page();
    // Counting starts after the page was filled, so only the keystrokes are counted.
    RowsToldToView told(view());
    type(XK_b, "b");
    EXPECT_EQ(told.rows, 0);
    const std::vector<std::string> shown = archive_ids();
    // Every fifth row is a bee: 3000 / 5 = 600 rows.
    ASSERT_EQ(shown.size(), static_cast<size_t>(kLongArchiveRows / 5));
    EXPECT_EQ(shown.front(), "Item 5 bee");
    EXPECT_EQ(shown.back(), "Item 3000 bee");
    // The view still shows the same filter model after taking the filtered list.
    EXPECT_EQ(gtk_tree_view_get_model(view()), context_.archive_filter_model);
    type(XK_BackSpace, "");
    EXPECT_EQ(told.rows, 0);
    EXPECT_EQ(archive_ids().size(), static_cast<size_t>(kLongArchiveRows));
    EXPECT_EQ(gtk_tree_view_get_model(view()), context_.archive_filter_model);
  });
}

// Across such keystrokes the user keeps the selected rows that stay shown
// (and no others), the cursor row and the row at the top, or the next shown
// one below it; the selection's handlers hear of it once, not once a row,
// and the buttons follow the selection.
TEST_F(OrganiserLongArchive, AKeystrokeThatHidesMostRowsKeepsTheSelectionCursorAndTopRow) {
  run_window([&] {
    show_archive_page();
    GtkTreeSelection* selection = gtk_tree_view_get_selection(view());
    // Index 499 is Item 500 bee, because numbering starts at 1.
    GtkTreePath* cursor = gtk_tree_path_new_from_indices(499, -1);
    gtk_tree_view_set_cursor(view(), cursor, nullptr, FALSE);
    gtk_tree_path_free(cursor);
    GtkTreePath* first = gtk_tree_path_new_from_indices(0, -1);
    GtkTreePath* last = gtk_tree_path_new_from_indices(999, -1);
    // Rows 0 to 999 are Items 1 to 1000.
    gtk_tree_selection_select_range(selection, first, last);
    gtk_tree_path_free(first);
    gtk_tree_path_free(last);
    // Index 1200 is Item 1201 ant, which is scrolled to the top edge.
    GtkTreePath* top = gtk_tree_path_new_from_indices(1200, -1);
    gtk_tree_view_scroll_to_cell(view(), top, nullptr, TRUE, 0.0f, 0.0f);
    gtk_tree_path_free(top);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return top_id() == "Item 1201 ant"; }))
        << top_id();
    ASSERT_EQ(cursor_id(), "Item 500 bee");

    int selection_changes = 0;
    g_signal_connect_swapped(selection, "changed", G_CALLBACK(+[](int* count) { ++*count; }),
                             &selection_changes);
    std::vector<std::string> selected_bees;
    // These are the bees among the selected rows: Items 5 to 1000 in steps of 5, 200 in all.
    for (int i = 5; i <= 1000; i += 5) selected_bees.push_back(long_archive_id(i));
    for (const auto& [keysym, text] : {std::pair{XK_b, "b"}, std::pair{XK_BackSpace, ""}}) {
      SCOPED_TRACE(text);
      selection_changes = 0;
      type(keysym, text);
      EXPECT_LE(selection_changes, 1);
      EXPECT_EQ(selected_object_ids_utf8(context_.archive_page.list_view), selected_bees);
      EXPECT_EQ(cursor_id(), "Item 500 bee");
      // "b" hides Item 1201 ant; the next bee below it, 1205, takes the top and keeps it after
      // Backspace.
      EXPECT_TRUE(vel_gui_test_iterate_until([&] { return top_id() == "Item 1205 bee"; }))
          << top_id();
      // While selected rows are still shown, the archive buttons stay usable.
      EXPECT_TRUE(gtk_widget_get_sensitive(context_.archive_page.check_out_button));
      if (keysym == XK_b) vel_gui_test_screenshot(context_.main_window, "-b");
    }

    // No selected row stays shown: none is selected, and the buttons go grey.
    gtk_tree_selection_unselect_all(selection);
    // Index 0 is Item 1 ant, which "b" hides, leaving nothing selected.
    GtkTreePath* ant = gtk_tree_path_new_from_indices(0, -1);
    gtk_tree_selection_select_path(selection, ant);
    gtk_tree_path_free(ant);
    ASSERT_TRUE(gtk_widget_get_sensitive(context_.archive_page.print_button));
    type(XK_b, "b");
    EXPECT_EQ(gtk_tree_selection_count_selected_rows(selection), 0);
    EXPECT_FALSE(gtk_widget_get_sensitive(context_.archive_page.print_button));
    g_signal_handlers_disconnect_by_data(selection, &selection_changes);
  });
}

// 1,500 archived files, ABC-00001 to ABC-01500. "abc-00" shows the first
// 999; "1" after it leaves ABC-00100 to ABC-00199, so 899 rows go, told to
// the view one by one. "9" alone hides the 1,134 IDs without a 9, so the
// view takes a new filter.
constexpr int kAbcRows = 1500;
std::string abc_id(int number) {
  // snprintf pads the number to five digits: 7 gives ABC-00007 and 1500 gives ABC-01500, well
  // inside the 16 bytes.
  char id[16];
  std::snprintf(id, sizeof id, "ABC-%05d", number);
  return id;
}
std::vector<std::string> abc_ids(const std::vector<int>& numbers) {
  std::vector<std::string> ids;
  for (int number : numbers) ids.push_back(abc_id(number));
  return ids;
}

class OrganiserAbcArchive : public OrganiserLongArchive {
 protected:
  // The 1,500 ABC IDs replace the long archive's defaults.
  OrganiserAbcArchive() : OrganiserLongArchive(abc_id, kAbcRows) {}
  GtkTreePath* shown_path_of(const std::string& id) const {
    // Searches the model the view shows now, so only shown rows can be found.
    GtkTreeModel* model = gtk_tree_view_get_model(view());
    GtkTreeIter iter;
    for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
      if (id == list_row_id(model, &iter)) return gtk_tree_model_get_path(model, &iter);
    }
    // A missing ID is recorded as a failure, and the first path is returned so the caller can go
    // on.
    ADD_FAILURE() << id << " is not shown";
    return gtk_tree_path_new_first();
  }
  // The filter's text as if typed; the key under test comes after it.
  void set_filter(const char* text) {
    GtkWidget* entry = context_.archive_page.search_filter_entry;
    // The text is set at once without typing, and the cursor goes to the end (-1), so the next key
    // is appended.
    gtk_entry_set_text(GTK_ENTRY(entry), text);
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
    vel_gui_test_flush();
  }
  std::vector<bool> archive_buttons_sensitive() const {
    const auto& page = context_.archive_page;
    std::vector<bool> sensitive;
    // The buttons are Check out, Peek, Unlock, Lock, Show details and Print, in this order.
    for (GtkWidget* b : {page.check_out_button, page.peek_button, page.unlock_button,
                         page.lock_button, page.show_details_button, page.print_button}) {
      sensitive.push_back(gtk_widget_get_sensitive(b));
    }
    return sensitive;
  }
};

// After a keystroke the selected rows are exactly the user's that stay
// shown, whichever way the view hears of the change: the list view moves a
// hidden cursor row to a neighbour and selects that one in place of the
// user's rows, which Check out, Unlock or Print would then act on. With no
// selected row shown, none is; the Backspace that shows the rows again
// selects none of them.
TEST_F(OrganiserAbcArchive, AKeystrokeHidingTheCursorRowSelectsOnlyTheSelectedRowsStillShown) {
  struct Case {
    const char* what;
    const char* filter;
    int cursor;  // clicked last: the cursor row
    std::vector<int> also_selected;
    unsigned long key;
    const char* typed;
    bool new_filter;  // the view takes a new filter rather than the rows one by one
    std::vector<int> kept;
  };
  // "abc-00" shows ABC-00001 to 00999, and "abc-001" leaves 00100 to 00199, which hides rows 5 to
  // 8 but keeps 105. Of the 1,500 IDs, 366 have a 9, so "9" hides 1,134, among them 5 to 8 but not
  // 9.
  const Case cases[] = {
      {"899 rows go", "abc-00", 5, {6, 7, 8}, XK_1, "abc-001", false, {}},
      {"899 rows go, one selected stays",
       "abc-00",
       5,
       {6, 7, 8, 105},
       XK_1,
       "abc-001",
       false,
       {105}},
      {"1,134 rows go", "", 5, {6, 7, 8}, XK_9, "9", true, {}},
      {"1,134 rows go, one selected stays", "", 5, {6, 7, 8, 9}, XK_9, "9", true, {9}},
  };
  run_window([&] {
    show_archive_page();
    GtkTreeSelection* selection = gtk_tree_view_get_selection(view());
    int selection_changes = 0;
    g_signal_connect_swapped(selection, "changed", G_CALLBACK(+[](int* count) { ++*count; }),
                             &selection_changes);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      set_filter(c.filter);
      const size_t shown_before = archive_ids().size();
      // Setting the cursor selects its row alone, and the other rows are then added to it.
      GtkTreePath* cursor = shown_path_of(abc_id(c.cursor));
      gtk_tree_view_set_cursor(view(), cursor, nullptr, FALSE);
      gtk_tree_path_free(cursor);
      for (int number : c.also_selected) {
        GtkTreePath* path = shown_path_of(abc_id(number));
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
      }
      // The selection is the cursor row plus the rows added to it.
      ASSERT_EQ(gtk_tree_selection_count_selected_rows(selection),
                static_cast<int>(c.also_selected.size() + 1));
      ASSERT_EQ(archive_buttons_sensitive(), std::vector<bool>(6, true));

      selection_changes = 0;
      {
        // Scoped so the hooks come off before the Backspace below.
        RowsToldToView told(view());
        type(c.key, c.typed);
        // No row is announced exactly when the view took a new filter.
        EXPECT_EQ(told.rows == 0, c.new_filter) << told.rows;
      }
      EXPECT_EQ(selected_object_ids_utf8(context_.archive_page.list_view), abc_ids(c.kept));
      EXPECT_EQ(archive_buttons_sensitive(), std::vector<bool>(6, !c.kept.empty()));
      // No cursor row is left after the keystroke.
      EXPECT_EQ(cursor_id(), "") << "the hidden cursor row gave way to a neighbour";
      EXPECT_LE(selection_changes, 1);

      // Backspace restores the case's filter text and, with it, the rows shown before.
      type(XK_BackSpace, c.filter);
      EXPECT_EQ(archive_ids().size(), shown_before);
      // Rows shown again come back unselected; only the kept rows stay selected.
      EXPECT_EQ(selected_object_ids_utf8(context_.archive_page.list_view), abc_ids(c.kept));
      EXPECT_EQ(archive_buttons_sensitive(), std::vector<bool>(6, !c.kept.empty()));
      // Cleared so that each case starts with no selection.
      gtk_tree_selection_unselect_all(selection);
    }
    g_signal_handlers_disconnect_by_data(selection, &selection_changes);
  });
}

// A key pressed and released, handed to GTK as the window gets it from the X
// server, without letting the main loop run afterwards.
void hand_key_to_gtk(GtkWidget* window, guint keyval) {
  // The keymap gives the keycode and group that the X server would send for the key; with no
  // entry, the assertion returns early.
  GdkKeymapKey* keys = nullptr;
  int n = 0;
  ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(
                  gdk_keymap_get_for_display(gtk_widget_get_display(window)), keyval, &keys, &n) &&
              n > 0);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // The event holds its own reference to the window, which gdk_event_free drops.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.keyval = keyval;
    event->key.time = GDK_CURRENT_TIME;
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
    // The keyboard of the display's default seat is set as the event's device.
    gdk_event_set_device(
        event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(window))));
    // gtk_main_do_event handles the event at once, so both keys are in before any idle or layout
    // work can run.
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// Keys typed faster than the list lays out: the second comes before the
// view has placed the rows of the first, and the row at the top stays (or
// the next shown below it), whichever way the view hears of each change.
TEST_F(OrganiserAbcArchive, TwoKeysBeforeTheListLaysOutKeepTheTopRow) {
  struct Case {
    const char* what;
    const char* filter;
    const char* top_before;
    guint keys[2];
    const char* typed;
    const char* top;
  };
  // Case 1: "9" hides 601, and the next ID below it with a 9 is 609, which stays on top when
  // Backspace shows all rows. Case 2: from "9" with 609 on top, Backspace shows all rows, and "1"
  // hides 609 among the IDs without a 1, so 610 comes next.
  const Case cases[] = {
      // Both hide or show 1,134 rows: a new filter each.
      {"9 and Backspace", "", "ABC-00601", {GDK_KEY_9, GDK_KEY_BackSpace}, "", "ABC-00609"},
      // Then "1" hides 728 rows, the top row among them, one by one.
      {"Backspace and 1", "9", "ABC-00609", {GDK_KEY_BackSpace, GDK_KEY_1}, "1", "ABC-00610"},
  };
  run_window([&] {
    show_archive_page();
    GtkWidget* entry = context_.archive_page.search_filter_entry;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      set_filter(c.filter);
      GtkTreePath* top = shown_path_of(c.top_before);
      gtk_tree_view_scroll_to_cell(view(), top, nullptr, TRUE, 0.0f, 0.0f);
      gtk_tree_path_free(top);
      ASSERT_TRUE(vel_gui_test_iterate_until([&] { return top_id() == c.top_before; })) << top_id();
      // Both keys are handled before the main loop turns even once.
      for (guint key : c.keys) hand_key_to_gtk(context_.main_window, key);
      // The entry already shows both keys, before any layout.
      ASSERT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), c.typed);
      // Only now does the loop run and lay out the list.
      EXPECT_TRUE(vel_gui_test_iterate_until([&] { return top_id() == c.top; })) << top_id();
    }
  });
}

// An object ID of the length (the limit is 240 characters), its words
// apart by the separator.
std::string long_id(size_t length, const std::string& separator) {
  // A length of 50 with " " gives "Long 50 " followed by repeats of "Wamq Lilt " until the length
  // is reached.
  std::string id = "Long" + separator + std::to_string(length) + separator;
  while (id.size() < length) id += "Wamq" + separator + "Lilt" + separator;
  // The cut can fall inside a word or leave a trailing separator.
  id.resize(length);
  return id;
}

// The label of a tooltip shown on the screen, or "".
std::string shown_tooltip_text() {
  std::string text;
  GList* toplevels = gtk_window_list_toplevels();
  // Only mapped popup windows of type GtkTooltipWindow count; if there is more than one, the last
  // one searched wins.
  for (GList* t = toplevels; t != nullptr; t = t->next) {
    GtkWidget* window = GTK_WIDGET(t->data);
    if (!gtk_widget_get_mapped(window) ||
        gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_POPUP ||
        g_strcmp0(G_OBJECT_TYPE_NAME(window), "GtkTooltipWindow") != 0) {
      continue;
    }
    // Searches the window's children recursively; the std::function is passed to
    // gtk_container_foreach as user data because that call takes a plain callback.
    std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
      // The last visible label found gives the text.
      if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w)) text = gtk_label_get_text(GTK_LABEL(w));
      if (GTK_IS_CONTAINER(w))
        gtk_container_foreach(
            GTK_CONTAINER(w),
            [](GtkWidget* child, gpointer f) {
              (*static_cast<std::function<void(GtkWidget*)>*>(f))(child);
            },
            &find);
    };
    find(window);
  }
  // Only the list is freed; the windows in it carry no added reference.
  g_list_free(toplevels);
  return text;
}

// Long object IDs (the limit is 240 characters) in either list: the window
// keeps its width, every button stays on the screen, and each ID is cut
// short at its end.
TEST_F(OrganiserWindow, LongIdsLeaveTheWindowItsWidth) {
  // These are IDs of 50, 146 and 240 characters, with words separated by spaces.
  const std::vector<std::string> long_ids{long_id(50, " "), long_id(146, " "), long_id(240, " ")};
  make_archive({"Bowl", long_ids[0].c_str(), long_ids[1].c_str(), long_ids[2].c_str()}, nullptr);
  write_object_file(object_path("Jug"), "Jug");
  run_window([&] {
    GtkWidget* window = context_.main_window;
    ASSERT_TRUE(vel_gui_test_settle(window));
    // The width after the first settle is the width that every later check compares against.
    const int width = gtk_widget_get_allocated_width(window);
    GdkRectangle screen;
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    // After each page change, the window must keep its width, and every drawn button must end at
    // or left of the screen's right edge.
    auto expect_on_screen = [&](const char* page) {
      SCOPED_TRACE(page);
      ASSERT_TRUE(vel_gui_test_settle(window));
      EXPECT_EQ(gtk_widget_get_allocated_width(window), width);
      std::vector<GtkWidget*> buttons;
      std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
        // Only drawable buttons count, so the page not shown adds none.
        if (GTK_IS_BUTTON(w) && gtk_widget_is_drawable(w)) buttons.push_back(w);
        if (GTK_IS_CONTAINER(w)) {
          GList* children = gtk_container_get_children(GTK_CONTAINER(w));
          for (GList* child = children; child != nullptr; child = child->next)
            find(GTK_WIDGET(child->data));
          g_list_free(children);
        }
      };
      find(window);
      // At least ten drawn buttons confirm that the search found the page's buttons.
      EXPECT_GE(buttons.size(), 10u);
      for (GtkWidget* b : buttons) {
        int right = 0;
        int y = 0;
        // Gets the button's top-right corner in screen coordinates.
        vel_test_widget_to_screen(b, gtk_widget_get_allocated_width(b), 0, &right, &y);
        const char* label = GTK_IS_BUTTON(b) ? gtk_button_get_label(GTK_BUTTON(b)) : nullptr;
        EXPECT_LE(right, screen.x + screen.width) << (label != nullptr ? label : "(no label)");
      }
    };
    gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 1);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return archive_ids().size() == 4; }));
    expect_on_screen("archive");
    vel_gui_test_screenshot(window, "-archive");
    // The pointer resting on the cut ID shows it whole.
    {
      // Numbers sort by value, giving Bowl, Long 50, Long 146, Long 240, so row 3 is the
      // 240-character ID.
      ASSERT_EQ(organiser_fixtures::row_ids(context_.archive_filter_model)[3], long_ids[2]);
      int x = 0;
      int y = 0;
      vel_test_list_cell_to_screen(GTK_TREE_VIEW(context_.archive_page.list_view), 3, 1, &x, &y);
      // Moving one pixel aside first makes the second move a real motion over the cell.
      vel_test_x11_move_pointer(x - 1, y);
      vel_test_x11_move_pointer(x, y);
      EXPECT_TRUE(vel_gui_test_iterate_until([&] { return shown_tooltip_text() == long_ids[2]; }))
          << shown_tooltip_text();
    }

    gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 0);
    for (const std::string& id : long_ids) write_object_file(object_path(id), id);
    // A minute later, the timer finds a refresh due.
    now_ += 60 * kSecond;
    run_refresh_timer();
    // The rows are Jug and the three long IDs.
    ASSERT_EQ(workspace_ids().size(), long_ids.size() + 1);
    expect_on_screen("workspace");
    vel_gui_test_screenshot(window, "-workspace");
  });
}

// The tooltip of a 240-character ID without a space wraps within the screen
// and shows the ID whole, without a hyphen at its line breaks.
TEST_F(OrganiserWindow, LongIdTooltipWrapsWithinTheScreen) {
  // 240 characters with no space, so the tooltip can break the ID only inside the word.
  const std::string id = long_id(240, "");
  make_archive({"Bowl", id.c_str()}, nullptr);
  GdkRectangle screen;
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
  run_window([&] {
    gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 1);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return archive_ids().size() == 2; }));
    ASSERT_TRUE(vel_gui_test_settle(context_.main_window));
    const std::vector<std::string> rows =
        organiser_fixtures::row_ids(context_.archive_filter_model);
    // find returns the end when the ID is missing, which is index 2, and the assertion below
    // rejects it.
    const int row = static_cast<int>(std::find(rows.begin(), rows.end(), id) - rows.begin());
    ASSERT_LT(row, 2);
    int x = 0;
    int y = 0;
    vel_test_list_cell_to_screen(GTK_TREE_VIEW(context_.archive_page.list_view), row, 1, &x, &y);
    vel_test_x11_move_pointer(x - 1, y);
    vel_test_x11_move_pointer(x, y);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return shown_tooltip_text() == id; }))
        << shown_tooltip_text();
    GtkWidget* tooltip = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    // The last mapped tooltip window found is the one checked.
    for (GList* t = toplevels; t != nullptr; t = t->next) {
      if (gtk_widget_get_mapped(GTK_WIDGET(t->data)) &&
          g_strcmp0(G_OBJECT_TYPE_NAME(t->data), "GtkTooltipWindow") == 0)
        tooltip = GTK_WIDGET(t->data);
    }
    g_list_free(toplevels);
    ASSERT_NE(tooltip, nullptr);
    ASSERT_TRUE(vel_gui_test_settle(tooltip));
    GtkWidget* label = vel_gui_test_find_widget(tooltip, [&](GtkWidget* w) {
      return GTK_IS_LABEL(w) && gtk_widget_get_visible(w) && gtk_label_get_text(GTK_LABEL(w)) == id;
    });
    ASSERT_NE(label, nullptr);
    // More than one line shows that the tooltip wrapped the ID.
    EXPECT_GT(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(label))), 1);
    EXPECT_EQ(vel_gui_test_label_break_hyphens(label), 0);
    int left = 0;
    int top = 0;
    // The origin is in root-window coordinates and is compared with the monitor's edges.
    gdk_window_get_origin(gtk_widget_get_window(tooltip), &left, &top);
    EXPECT_GE(left, screen.x);
    EXPECT_LE(left + gtk_widget_get_allocated_width(tooltip), screen.x + screen.width)
        << gtk_widget_get_allocated_width(tooltip) << " wide";
    vel_gui_test_screenshot(tooltip, "-tooltip");
  });
}

// The windows that show one object's ID, opened for IDs of 146 and 240
// characters: each as wide for either and inside the screen, the busy
// window's message wrapped and the check-in list's IDs cut short rather than
// scrolled sideways.
TEST_F(OrganiserWindow, LongIdsLeaveTheSmallWindowsTheirWidth) {
  // An archive is named so that Check in can open its window.
  make_archive({}, nullptr);
  // Without a space, so a line can break only inside a word.
  const std::vector<std::string> ids{long_id(146, ""), long_id(240, "")};
  for (const std::string& id : ids) write_object_file(object_path(id), id);
  GdkRectangle screen;
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
  run_window([&] {
    GtkTreeView* list = GTK_TREE_VIEW(context_.workspace_page.list_view);
    VelGuiTestDriver driver(stack_.get());
    struct Window {
      const char* what;
      std::function<int(const std::string& id)> width;
    };
    // The 146-character ID sorts first, so it is row 0 and the 240-character ID is row 1.
    auto select_only = [&](const std::string& id) {
      GtkTreeSelection* selection = gtk_tree_view_get_selection(list);
      gtk_tree_selection_unselect_all(selection);
      GtkTreePath* path = gtk_tree_path_new_from_indices(id == ids[0] ? 0 : 1, -1);
      gtk_tree_selection_select_path(selection, path);
      gtk_tree_path_free(path);
    };
    // Answered from the driver: the window as it came up.
    auto width_of_answered = [&](const char* title, std::function<void(GtkWidget*)> check,
                                 GtkWidget* button) {
      int width = 0;
      driver.answer(VelGuiTestAnswer::window(title)
                        .inspecting([&](GtkWidget* w) {
                          width = gtk_widget_get_allocated_width(w);
                          check(w);
                        })
                        .closing(Close::close_request));
      gtk_button_clicked(GTK_BUTTON(button));
      EXPECT_TRUE(driver.done());
      return width;
    };
    const Window windows[] = {
        {"details",
         [&](const std::string& id) {
           select_only(id);
           return width_of_answered(
               "Object file details", [](GtkWidget*) {},
               context_.workspace_page.show_details_button);
         }},
        {"check-in",
         [&](const std::string& id) {
           select_only(id);
           return width_of_answered(
               "Check in object files",
               [](GtkWidget* w) {
                 // The ID is cut short: nothing to scroll sideways.
                 std::function<GtkWidget*(GtkWidget*)> find_list = [&](GtkWidget* widget) {
                   // The search is depth-first, and the first tree view found wins.
                   if (GTK_IS_TREE_VIEW(widget)) return widget;
                   GtkWidget* found = nullptr;
                   if (GTK_IS_CONTAINER(widget)) {
                     GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
                     for (GList* c = children; c != nullptr && found == nullptr; c = c->next)
                       found = find_list(GTK_WIDGET(c->data));
                     g_list_free(children);
                   }
                   return found;
                 };
                 GtkWidget* view = find_list(w);
                 ASSERT_NE(view, nullptr);
                 GtkAdjustment* h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(view));
                 // An upper bound no larger than the page size means there is nothing to scroll
                 // sideways.
                 EXPECT_LE(gtk_adjustment_get_upper(h), gtk_adjustment_get_page_size(h));
               },
               context_.workspace_page.check_in_button);
         }},
        {"busy",
         [&](const std::string& id) {
           const std::string message = "Creating object file for " + id + " (1 of 1)";
           // The busy window is open for the scope's life; its title is the message, which is how
           // it is found among the toplevels.
           VelWindowStackBusyScope busy(stack_.get(), true, message.c_str());
           GtkWidget* window = nullptr;
           GList* toplevels = gtk_window_list_toplevels();
           for (GList* t = toplevels; t != nullptr; t = t->next) {
             const char* title = gtk_window_get_title(GTK_WINDOW(t->data));
             if (title != nullptr && message == title) window = GTK_WIDGET(t->data);
           }
           g_list_free(toplevels);
           EXPECT_NE(window, nullptr);
           // Returns 0 when no busy window was found, after the failure above.
           if (window == nullptr) return 0;
           EXPECT_TRUE(vel_gui_test_settle(window));
           vel_gui_test_screenshot(window, id == ids[1] ? "-busy" : "");
           return gtk_widget_get_allocated_width(window);
         }},
    };
    for (const Window& w : windows) {
      SCOPED_TRACE(w.what);
      // Each window is measured for both IDs, the shorter one first.
      const int shorter = w.width(ids[0]);
      const int longer = w.width(ids[1]);
      EXPECT_EQ(longer, shorter);
      EXPECT_LE(longer, screen.width);
    }
  });
}

// The timer and the focus return fire while an action's message is open; the
// rows the action may still walk stay until the action's own refresh.
TEST_F(OrganiserWindow, NoRefreshWhileAnActionsQuestionIsOpen) {
  write_object_file(object_path("Keep"), "Keep");
  write_object_file(object_path("Gone"), "Gone");
  run_window([&] {
    ASSERT_EQ(workspace_ids(), (std::vector<std::string>{"Gone", "Keep"}));
    gtk_tree_selection_select_all(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(context_.workspace_page.list_view)));
    VelGuiTestDriver driver(stack_.get());
    // Open with two rows selected asks first; the check runs while that question is open, and the
    // answer is No.
    driver.answer(VelGuiTestAnswer::window("Question").click("No").inspecting([&](GtkWidget* w) {
      EXPECT_TRUE(vel_gui_test_shows(
          w,
          "You have selected more than one object file. Do you want to open both "
          "selected files?"));
      ASSERT_EQ(unlink(object_path("Gone").c_str()), 0);
      // An hour later, any refresh would be due.
      now_ += 3600 * kSecond;
      const gint64 before_arming = g_get_monotonic_time();
      run_refresh_timer();
      // The timer ran, but Gone's row stays while the question is open.
      EXPECT_EQ(workspace_ids().size(), 2u);
      // Checked again soon, to catch up if no action refresh comes.
      EXPECT_GT(seconds_to_next_check(before_arming), 4);
      EXPECT_LE(seconds_to_next_check(), 6);
      // 600 seconds away is well past the ten that would otherwise refresh, yet the list still
      // holds.
      window_stack_focus_callback(600, &context_);
      EXPECT_EQ(workspace_ids().size(), 2u);
    }));
    gtk_button_clicked(GTK_BUTTON(context_.workspace_page.open_button));
    EXPECT_TRUE(driver.done());
    // The action's own refresh after No removes Gone and records the test clock's time.
    EXPECT_EQ(workspace_ids(), (std::vector<std::string>{"Keep"}));
    EXPECT_EQ(*context_.last_refresh_time, now_);
  });
}

// Check in from the workspace page: the dialog, then the files leave the
// workspace for the archive, and the archived one's lock goes.
TEST_F(OrganiserWindow, CheckInMovesTheSelectedFilesIntoTheArchive) {
  const std::string archive_path = make_archive({}, nullptr);
  {
    std::unique_ptr<VelArchive> archive = vel_archive_open(archive_path);
    ASSERT_TRUE(archive);
    // The archive starts with Old locked.
    write_object_file(vel_archive_create_object_file_path(*archive, "Old"), "Old");
    ASSERT_TRUE(vel_archive_lock_object_file(*archive, "Old"));
  }
  // Old's workspace copy holds a report, so its bytes differ from the archived copy.
  write_object_file(object_path("Old"), "Old", LatestReport{"Kim", "", ""});
  write_object_file(object_path("New"), "New");
  const std::string old_bytes = vel_test::read_all(object_path("Old"));
  run_window([&] {
    ASSERT_EQ(workspace_ids(), (std::vector<std::string>{"New", "Old"}));
    gtk_tree_selection_select_all(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(context_.workspace_page.list_view)));
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Check in object files").click("Proceed"));
    gtk_button_clicked(GTK_BUTTON(context_.workspace_page.check_in_button));
    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(workspace_ids().empty());
  });
  std::unique_ptr<VelArchive> archive = vel_archive_open(archive_path);
  ASSERT_TRUE(archive);
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "New"), VEL_ARCHIVE_STATUS_PRESENT);
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "Old"), VEL_ARCHIVE_STATUS_PRESENT);
  // Old's archived file now holds the workspace copy's bytes.
  EXPECT_EQ(vel_test::read_all(vel_archive_create_object_file_path(*archive, "Old")), old_bytes);
  // The status is tested bit by bit, and the locked bit is clear.
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "Old") & VEL_ARCHIVE_STATUS_LOCKED, 0);
}

// Clicks the row at the index of the list, through the X server.
void click_row(GtkWidget* list_view, int index) {
  GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
  GdkRectangle cell;
  // The cell area is in bin-window coordinates; it is converted to widget and then screen
  // coordinates, 10 pixels in from the left and at the middle of the row.
  gtk_tree_view_get_cell_area(GTK_TREE_VIEW(list_view), path, nullptr, &cell);
  gtk_tree_path_free(path);
  int x = 0;
  int y = 0;
  gtk_tree_view_convert_bin_window_to_widget_coords(GTK_TREE_VIEW(list_view), 10,
                                                    cell.y + cell.height / 2, &x, &y);
  int screen_x = 0;
  int screen_y = 0;
  vel_test_widget_to_screen(list_view, x, y, &screen_x, &screen_y);
  vel_test_x11_click(screen_x, screen_y);
}

// After Check in or Delete the rows the user chose are gone; no neighbour
// takes their place in the selection, and the row buttons wait for a new one.
TEST_F(OrganiserWindow, CheckInAndDeleteLeaveNoRowSelected) {
  make_archive({}, nullptr);
  for (const char* id : {"A", "B", "C", "D"}) write_object_file(object_path(id), id);
  run_window([&] {
    ASSERT_EQ(workspace_ids(), (std::vector<std::string>{"A", "B", "C", "D"}));
    GtkWidget* list = context_.workspace_page.list_view;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
    const auto expect_nothing_chosen = [&](const char* after) {
      EXPECT_EQ(gtk_tree_selection_count_selected_rows(selection), 0) << after;
      for (GtkWidget* b :
           {context_.workspace_page.open_button, context_.workspace_page.delete_button,
            context_.workspace_page.check_in_button, context_.workspace_page.print_button}) {
        EXPECT_FALSE(gtk_widget_is_sensitive(b)) << after;
      }
    };

    // Row 1 is B, clicked through the X server as a user would.
    click_row(list, 1);
    ASSERT_EQ(gtk_tree_selection_count_selected_rows(selection), 1);
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Question").click("Yes").inspecting([&](GtkWidget* w) {
      EXPECT_TRUE(vel_gui_test_shows(w, "Do you really want to delete the object file for B?"));
    }));
    vel_test_x11_click_widget(context_.workspace_page.delete_button);
    // Clicks through the X server are handled by the main loop, so the test iterates until the
    // driver has answered.
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return driver.done(); }));
    EXPECT_EQ(workspace_ids(), (std::vector<std::string>{"A", "C", "D"}));
    expect_nothing_chosen("Delete");
    vel_gui_test_screenshot(context_.main_window, "-after-delete");

    // After the delete, row 1 is C.
    click_row(list, 1);
    ASSERT_EQ(gtk_tree_selection_count_selected_rows(selection), 1);
    driver.answer(VelGuiTestAnswer::window("Check in object files").click("Proceed"));
    vel_test_x11_click_widget(context_.workspace_page.check_in_button);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return driver.done(); }));
    EXPECT_EQ(workspace_ids(), (std::vector<std::string>{"A", "D"}));
    expect_nothing_chosen("Check in");
    vel_gui_test_screenshot(context_.main_window, "-after-check-in");
  });
}

TEST_F(OrganiserWindow, FocusReturnRefreshesTheWorkspaceAfterTenSecondsAway) {
  run_window([&] {
    write_object_file(object_path("New"), "New");
    // 9 seconds away is too short to refresh, and 10 is enough.
    window_stack_focus_callback(9, &context_);
    EXPECT_TRUE(workspace_ids().empty());
    window_stack_focus_callback(10, &context_);
    EXPECT_EQ(workspace_ids(), (std::vector<std::string>{"New"}));
  });
}

TEST_F(OrganiserWindow, ArchiveLocksAppearAndGoAtRefreshes) {
  const std::string path = make_archive({"Vase", "Jug", "Bowl 10", "bowl 9"}, "Jug");
  run_window([&] {
    GtkWidget* page = context_.archive_page.page_box;
    ASSERT_TRUE(gtk_widget_get_visible(page));
    // The archive list stays empty until its page is current.
    EXPECT_TRUE(archive_ids().empty()) << "filled when the page is shown";
    gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 1);
    EXPECT_EQ(context_.current_page, 1);
    // Case plays no part and numbers sort by value, so bowl 9 comes before Bowl 10.
    EXPECT_EQ(archive_ids(), (std::vector<std::string>{"bowl 9", "Bowl 10", "Jug", "Vase"}));
    EXPECT_EQ(archive_icons(), (std::vector<std::string>{"-", "-", kLockedIconName, "-"}));
    EXPECT_EQ(archive_cells_shown(),
              (std::vector<std::string>{"-|bowl 9", "-|Bowl 10",
                                        std::string(kLockedIconName) + "|Jug", "-|Vase"}));
    for (const char* label : {"Check out", "Peek", "Unlock", "Lock", "Show details", "Print"}) {
      EXPECT_FALSE(gtk_widget_is_sensitive(button(page, label))) << label;
    }
    vel_gui_test_screenshot(context_.main_window, "-locked");

    std::unique_ptr<VelArchive> archive = vel_archive_open(path);
    ASSERT_TRUE(vel_archive_unlock_object_file(*archive, "Jug"));
    ASSERT_TRUE(vel_archive_lock_object_file(*archive, "Vase"));
    // The refresh reads the locks again: Jug's lock is gone and Vase's is new.
    gtk_button_clicked(GTK_BUTTON(button(page, "Refresh list")));
    EXPECT_EQ(archive_icons(), (std::vector<std::string>{"-", "-", "-", kLockedIconName}));

    // The search filter, and Clear.
    gtk_entry_set_text(GTK_ENTRY(context_.archive_page.search_filter_entry), "BOWL");
    EXPECT_EQ(archive_ids(), (std::vector<std::string>{"bowl 9", "Bowl 10"}));
    EXPECT_EQ(archive_cells_shown(), (std::vector<std::string>{"-|bowl 9", "-|Bowl 10"}));
    gtk_tree_selection_select_all(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(context_.archive_page.list_view)));
    EXPECT_TRUE(gtk_widget_is_sensitive(context_.archive_page.lock_button));
    vel_gui_test_screenshot(context_.main_window, "-filtered");
    gtk_button_clicked(GTK_BUTTON(button(page, "Clear")));
    // After Clear, all four rows are shown again.
    EXPECT_EQ(archive_ids().size(), 4u);
  });
}

TEST_F(OrganiserWindow, SettingsWindowOpensTheArchiveAndMovesTheColumns) {
  write_object_file(object_path("A"), "A");
  const std::string path = folder_.file("later archive");
  ASSERT_TRUE(vel_fs_utils_create_folder(path));
  // The archive lists this file as Shelf, its name without the extension.
  ASSERT_TRUE(vel_test::write_all(path + "/Shelf.velmoranth", "x"));
  run_window([&] {
    EXPECT_FALSE(gtk_widget_get_visible(context_.archive_page.page_box));
    gtk_tree_selection_select_all(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(context_.workspace_page.list_view)));
    // There is no archive yet, so Check in stays insensitive with a row selected.
    EXPECT_FALSE(gtk_widget_is_sensitive(context_.workspace_page.check_in_button));
    GtkWidget* workspace_columns = context_.workspace_page.button_box;
    GtkWidget* archive_columns = context_.archive_page.button_box;

    VelGuiTestDriver driver(stack_.get());
    // The answers are used in order: Settings opens Archive folder, which is filled in and
    // confirmed; Settings then opens the user interface settings, where the left-handed box is
    // ticked; finally Settings is closed.
    driver.answer(VelGuiTestAnswer::window("Settings").click("Archive folder"));
    driver.answer(
        VelGuiTestAnswer::window("Archive folder").fill("Archive folder", path).click("OK"));
    driver.answer(VelGuiTestAnswer::window("Settings").click("User interface settings"));
    driver.answer(VelGuiTestAnswer::window("User interface settings")
                      .inspecting([](GtkWidget* w) {
                        GtkWidget* check =
                            vel_gui_test_find_button(w, "Enable left-handed user interface");
                        ASSERT_NE(check, nullptr);
                        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
                      })
                      .click("OK"));
    driver.answer(VelGuiTestAnswer::window("Settings").closing(Close::close_request));
    gtk_button_clicked(GTK_BUTTON(window_button("Settings")));
    EXPECT_TRUE(driver.done());

    EXPECT_TRUE(gtk_widget_get_visible(context_.archive_page.page_box));
    EXPECT_TRUE(gtk_widget_is_sensitive(context_.workspace_page.check_in_button));
    gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 1);
    EXPECT_EQ(archive_ids(), (std::vector<std::string>{"Shelf"}));

    // Left-handed: the same columns, now before their lists.
    EXPECT_EQ(context_.workspace_page.button_box, workspace_columns);
    EXPECT_EQ(context_.archive_page.button_box, archive_columns);
    for (GtkWidget* page : {context_.workspace_page.page_box, context_.archive_page.page_box}) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(page));
      // The first child of each page is a button column.
      EXPECT_TRUE(children->data == workspace_columns || children->data == archive_columns);
      g_list_free(children);
    }
    vel_gui_test_flush();
    GtkAllocation list, column;
    gtk_widget_get_allocation(context_.archive_page.button_box, &column);
    gtk_widget_get_allocation(gtk_widget_get_parent(context_.archive_page.search_filter_entry),
                              &list);
    // Left-handed mode puts the column to the left of the list.
    EXPECT_LT(column.x, list.x);
    vel_gui_test_screenshot(context_.main_window, "-left-handed");
  });
  // The setting now holds 1.
  EXPECT_EQ(workspace_->settings->left_handed, 1u);
}

// A new language order draws every workspace row again, only while the
// workspace page is current.
TEST_F(OrganiserWindow, PreferredLanguagesRedrawTheWorkspaceRows) {
  for (const char* id : {"Bowl", "Jug"}) {
    // Each file's report carries Zustand.
    write_object_file(object_path(id), id, {"Kim", "Survey", "Zustand", {2024, 5, 17}});
  }
  make_archive({"Vase"}, nullptr);
  run_window([&] {
    int changed = 0;
    g_signal_connect(context_.workspace_list_store, "row-changed",
                     G_CALLBACK(+[](GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer data) {
                       ++*static_cast<int*>(data);
                     }),
                     &changed);
    VelSettings& settings = *workspace_->settings;
    // The preferred languages become de alone.
    vel_settings_destroy_preferred_languages(settings);
    vel_settings_add_preferred_language(settings, "de");
    gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 1);
    // With the archive page current, applying the change touches no workspace row.
    apply_changed_settings(context_, VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES);
    EXPECT_EQ(changed, 0);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 0);
    apply_changed_settings(context_, VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES);
    // With the workspace page current, each of the two rows is changed once.
    EXPECT_EQ(changed, 2);
    const VelWorkspaceObjectFile* bowl = workspace_->object_files.first();
    ASSERT_NE(bowl, nullptr);
    // The first file's report text now includes Zustand.
    EXPECT_NE(workspace_entry_report_text(&settings, *bowl).find("Zustand"), std::string::npos);
    vel_gui_test_screenshot(context_.main_window, "-german");
  });
}

class OrganiserManagers : public OrganiserWindow {
 protected:
  // Each manager has its button's label, the program's file name, the splash text and the error
  // text.
  struct Manager {
    const char* button;
    const char* program;
    const char* splash;
    const char* error;
  };
  static constexpr Manager kManagers[] = {
      {"Fonts", "velmoranth-fonts-manager", "Loading the fonts manager",
       "An error occured when trying to start the fonts manager."},
      {"Layouts", "velmoranth-layouts-manager", "Loading the layouts manager",
       "An error occured when trying to start the layouts manager."},
      {"Remark codesets", "velmoranth-codesets-manager", "Loading the remark codesets manager",
       "An error occured when trying to start the remark codesets manager."},
      {"Templates", "velmoranth-templates-manager", "Loading the templates manager",
       "An error occured when trying to start the templates manager."},
  };

  // The program folder lies under the test's temporary folder and is made by the tests that need
  // it.
  std::string programs_ = folder_.file("programs");
  // Declared after programs_, which it reads, so programs are looked up there for the test's life.
  VelPlatformProgramFolderScope program_folder_{programs_};
};

TEST_F(OrganiserManagers, StartTheirProgramsAndShowTheSplash) {
  ASSERT_TRUE(vel_fs_utils_create_folder(programs_));
  for (const Manager& m : kManagers) {
    // Each program name is a symbolic link to the argv-recorder tool.
    ASSERT_EQ(symlink(VEL_TEST_TOOLS_DIR "/argv-recorder", (programs_ + "/" + m.program).c_str()),
              0);
  }
  const std::string out = folder_.file("argv");
  // The recorder writes to the file named by this environment variable.
  vel_test::ScopedEnv recorder("VEL_ARGV_RECORDER_OUT", out);
  run_window([&] {
    for (const Manager& m : kManagers) {
      SCOPED_TRACE(m.button);
      gtk_button_clicked(GTK_BUTTON(window_button(m.button)));
      EXPECT_TRUE(gtk_widget_get_visible(context_.splash_box));
      EXPECT_EQ(gtk_label_get_text(GTK_LABEL(context_.splash_label)), std::string(m.splash));
      EXPECT_NE(context_.splash_timer, 0u);
      // The program runs as its own process, so the test waits for the file to appear.
      ASSERT_TRUE(vel_gui_test_iterate_until([&] { return access(out.c_str(), F_OK) == 0; }));
      // The recording holds the program's path and one NUL byte, nothing else.
      EXPECT_EQ(vel_test::read_all(out), programs_ + "/" + m.program + std::string(1, '\0'));
      // Removed so that the next manager's wait sees only its own recording.
      ASSERT_EQ(unlink(out.c_str()), 0);
      if (&m == &kManagers[0]) vel_gui_test_screenshot(context_.main_window, "-splash");
    }
    // The program's return hides it, whatever the time away.
    window_stack_focus_callback(0, &context_);
    EXPECT_FALSE(gtk_widget_get_visible(context_.splash_box));
    EXPECT_EQ(context_.splash_timer, 0u);
    // Shown again as the window closes: its timer goes with the window.
    show_exe_splash(context_, "Loading the fonts manager");
  });
}

TEST_F(OrganiserManagers, MissingProgramsShowTheirErrorAndNoSplash) {
  // No program exists in the folder, so each manager's start fails.
  run_window([&] {
    for (const Manager& m : kManagers) {
      SCOPED_TRACE(m.button);
      VelGuiTestDriver driver(stack_.get());
      driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting(
          [&](GtkWidget* w) { EXPECT_TRUE(vel_gui_test_shows(w, m.error)); }));
      gtk_button_clicked(GTK_BUTTON(window_button(m.button)));
      EXPECT_TRUE(driver.done());
      // A failed start leaves no splash.
      EXPECT_FALSE(gtk_widget_get_visible(context_.splash_box));
    }
  });
}

// ---- the actions of both pages ----

std::vector<std::string> sorted_labels(GtkWidget* window) {
  // Sorted so the comparison does not depend on the order of the labels in the window.
  std::vector<std::string> labels = vel_gui_test_label_texts(window);
  std::sort(labels.begin(), labels.end());
  return labels;
}

void select_all(GtkWidget* list_view) {
  // Selects every row that the list view shows.
  gtk_tree_selection_select_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(list_view)));
}

// Check out, Lock and Unlock take the rows the filter shows, in their order.
TEST_F(OrganiserWindow, ArchiveActionsTakeTheVisibleSelectedRowsInOrder) {
  make_archive({"Bowl 2", "Bowl 10", "Jug", "Vase"}, nullptr);
  write_object_file(object_path("Bowl 10"), "Bowl 10");
  write_object_file(object_path("Bowl 2"), "Bowl 2");
  run_window([&] {
    gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 1);
    // "bowl" matches only Bowl 2 and Bowl 10.
    gtk_entry_set_text(GTK_ENTRY(context_.archive_page.search_filter_entry), "bowl");
    select_all(context_.archive_page.list_view);
    VelGuiTestDriver driver(stack_.get());
    // Both are already in the workspace, so each gives an error, Bowl 2 first as the list shows
    // it.
    for (const char* id : {"Bowl 2", "Bowl 10"}) {
      const std::string text =
          std::string("You already have an object file for ") + id + " in your workspace.";
      driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting(
          [text](GtkWidget* w) { EXPECT_TRUE(vel_gui_test_shows(w, text)); }));
    }
    gtk_button_clicked(GTK_BUTTON(context_.archive_page.check_out_button));
    EXPECT_TRUE(driver.done());

    // Lock takes the same two selected rows.
    gtk_button_clicked(GTK_BUTTON(context_.archive_page.lock_button));
    EXPECT_EQ(archive_icons(), (std::vector<std::string>{kLockedIconName, kLockedIconName}));
    gtk_entry_set_text(GTK_ENTRY(context_.archive_page.search_filter_entry), "");
    // With the filter cleared, Bowl 2 and Bowl 10 are locked and Jug and Vase are not.
    EXPECT_EQ(archive_icons(),
              (std::vector<std::string>{kLockedIconName, kLockedIconName, "-", "-"}));
    vel_gui_test_screenshot(context_.main_window, "-locked-through-filter");

    // "10" shows Bowl 10 alone, so Unlock frees just that file.
    gtk_entry_set_text(GTK_ENTRY(context_.archive_page.search_filter_entry), "10");
    select_all(context_.archive_page.list_view);
    gtk_button_clicked(GTK_BUTTON(context_.archive_page.unlock_button));
    gtk_entry_set_text(GTK_ENTRY(context_.archive_page.search_filter_entry), "");
    EXPECT_EQ(archive_icons(), (std::vector<std::string>{kLockedIconName, "-", "-", "-"}));
  });
}

// Printing takes the IDs of the selected rows of the list it prints from,
// turned back into ISO-8859-1, with their files there.
TEST_F(OrganiserWindow, PrintTakesTheSelectedRowsOfEitherList) {
  make_archive({"Bowl 2", "Bowl 10", "Jug"}, nullptr);
  // The files are Vase and an ID holding a byte above ASCII.
  for (const char* id : {"Vase", "Gl\xe4s"}) write_object_file(object_path(id), id);
  run_window([&] {
    gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 1);
    ASSERT_EQ(archive_ids().size(), 3u);
    struct Case {
      int source;
      GtkWidget* view;
      std::vector<std::string> ids;
    };
    const std::vector<Case> cases = {
        {1, context_.archive_page.list_view, {"Bowl 2", "Bowl 10", "Jug"}},
        {0, context_.workspace_page.list_view, {"Gl\xe4s", "Vase"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.source);
      select_all(c.view);
      // print_source picks the list: 1 for the archive, 0 for the workspace.
      context_.print_source = c.source;
      std::vector<std::string> ids;
      for (const PrintSourceFile& file : selected_print_source_files(context_)) {
        ids.push_back(file.object_id);
        EXPECT_TRUE(file.present) << file.object_id;
        // Archive files are found in the archive's folder, and workspace files in the workspace's.
        EXPECT_EQ(file.path, c.source == 1 ? vel_archive_create_object_file_path(*context_.archive,
                                                                                 file.object_id)
                                           : object_path(file.object_id));
      }
      // The IDs come in the list's order.
      EXPECT_EQ(ids, c.ids);
    }
  });
}

TEST_F(OrganiserWindow, DetailsShowOneIdRowOrBoth) {
  const std::string archive_path = make_archive({}, nullptr);
  {
    std::unique_ptr<VelArchive> archive = vel_archive_open(archive_path);
    // The archived file is named Bowl, but its contents carry Bowl copy and one inventory ID.
    write_object_file(vel_archive_create_object_file_path(*archive, "Bowl"), "Bowl copy", {},
                      {"A-1"});
  }
  // The workspace file carries a report and two inventory IDs.
  write_object_file(object_path("Jug"), "Jug", {"Kim", "Survey", "", {2024, 5, 17}},
                    {"Inv 1", "Inv 2"});
  run_window([&] {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Object file details")
                      .inspecting([](GtkWidget* w) {
                        // The names agree, so there is a single Object ID row.
                        EXPECT_EQ(sorted_labels(w),
                                  (std::vector<std::string>{"05/17/24  Survey  (Kim)", "Inv 1",
                                                            "Inv 2", "Inventory IDs:", "Jug",
                                                            "Latest report:", "Object ID:"}));
                      })
                      .closing(Close::close_request));
    select_all(context_.workspace_page.list_view);
    gtk_button_clicked(GTK_BUTTON(context_.workspace_page.show_details_button));
    EXPECT_TRUE(driver.done());

    gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 1);
    select_all(context_.archive_page.list_view);
    driver.answer(VelGuiTestAnswer::window("Object file details")
                      .inspecting([](GtkWidget* w) {
                        // The names disagree, so both the file-name ID and the contents ID are
                        // shown.
                        EXPECT_EQ(sorted_labels(w),
                                  (std::vector<std::string>{
                                      "A-1", "Bowl", "Bowl copy", "ID in file name:",
                                      "ID in object file contents:", "Inventory IDs:"}));
                      })
                      .closing(Close::close_request));
    gtk_button_clicked(GTK_BUTTON(context_.archive_page.show_details_button));
    EXPECT_TRUE(driver.done());
  });
}

TEST_F(OrganiserWindow, PeekAndOpenStartEditorsAndShowTheSplash) {
  EditorStandIn editor(folder_);
  const std::string archive_path = make_archive({"Bowl", "Jug"}, nullptr);
  write_object_file(object_path("Cup"), "Cup");
  run_window([&] {
    select_all(context_.workspace_page.list_view);
    gtk_button_clicked(GTK_BUTTON(context_.workspace_page.open_button));
    // Before waiting for the start: the splash goes by itself after a while.
    EXPECT_TRUE(gtk_widget_get_visible(context_.splash_box));
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(context_.splash_label)),
              std::string("Loading the editor"));
    // Open passes -e and the file's path.
    EXPECT_EQ(editor.starts(1), (std::vector<std::string>{"-e " + object_path("Cup")}));
    // Hidden by hand, so the next check sees the splash shown afresh.
    hide_exe_splash(context_);

    gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 1);
    select_all(context_.archive_page.list_view);
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Question").click("Yes").inspecting([](GtkWidget* w) {
      EXPECT_TRUE(vel_gui_test_shows(
          w,
          "You have selected more than one object file. Do you want to peek at both "
          "selected files?"));
    }));
    // Peek on two archived files asks first, and Yes peeks at both.
    gtk_button_clicked(GTK_BUTTON(context_.archive_page.peek_button));
    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(gtk_widget_get_visible(context_.splash_box));
    // These are the starts so far, Cup's included, with -p and the archived file's path for each
    // peek.
    EXPECT_EQ(editor.starts(3),
              (std::vector<std::string>{"-e " + object_path("Cup"),
                                        "-p " + archive_path + "/Bowl.velmoranth",
                                        "-p " + archive_path + "/Jug.velmoranth"}));
  });
}

// The main loop's turns while `counting`: every turn polls once, whether or
// not anything was ready.
struct LoopTurns {
  // The members are static because GLib calls the poll function without user data.
  static inline bool counting = false;
  static inline int turns = 0;
  static inline GPollFunc real_poll = nullptr;
  // Counts one turn per poll while counting, then polls as GLib would.
  static gint poll(GPollFD* fds, guint count, gint timeout) {
    if (counting) ++turns;
    return real_poll(fds, count, timeout);
  }
};

// Starting ten Editors one after the other leaves the window drawing: the
// main loop turns between every two starts. Counted from the question's end
// to the splash, which shows once the starts are done.
TEST_F(OrganiserWindow, OpeningTenFilesKeepsTheMainLoopRunning) {
  EditorStandIn editor(folder_);
  for (int i = 0; i < 10; ++i) {
    const std::string id = "Object " + std::to_string(i);
    write_object_file(object_path(id), id);
  }
  run_window([&] {
    ASSERT_EQ(workspace_ids().size(), 10u);
    select_all(context_.workspace_page.list_view);
    LoopTurns::turns = 0;
    // The default context's own poll function is kept and restored after the click.
    LoopTurns::real_poll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, LoopTurns::poll);
    // Counting stops once the splash is shown, after the last start.
    const gulong splash = g_signal_connect(
        context_.splash_box, "show",
        G_CALLBACK(+[](GtkWidget*, gpointer) { LoopTurns::counting = false; }), nullptr);
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Question").click("Yes").inspecting([&](GtkWidget* w) {
      EXPECT_TRUE(vel_gui_test_shows(
          w,
          "You have selected more than one object file. Do you want to open all 10 "
          "selected files? That is quite a few."));
      // Counting starts when the question window is destroyed.
      g_signal_connect(w, "destroy",
                       G_CALLBACK(+[](GtkWidget*, gpointer) { LoopTurns::counting = true; }),
                       nullptr);
    }));
    gtk_button_clicked(GTK_BUTTON(context_.workspace_page.open_button));
    // Counting is switched off before the real poll function is put back.
    LoopTurns::counting = false;
    g_main_context_set_poll_func(nullptr, LoopTurns::real_poll);
    g_signal_handler_disconnect(context_.splash_box, splash);
    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(gtk_widget_get_visible(context_.splash_box));
    EXPECT_EQ(editor.starts(10).size(), 10u);
    // At least nine turns are needed between ten starts.
    EXPECT_GE(LoopTurns::turns, 9) << "the loop turns between every two starts";
  });
}

TEST_F(OrganiserWindow, NewOpenFromElsewhereAndCopyToWorkspace) {
  EditorStandIn editor(folder_);
  const std::string elsewhere = folder_.file("Elsewhere.velmoranth");
  write_object_file(elsewhere, "Lent");
  std::vector<std::string> titles;
  // Every file dialog records its title and answers with the one file.
  VelFileDialogRunnerScope dialogs([&](const VelFileDialogRequest& request) {
    titles.push_back(request.title);
    return VelFileDialogAnswer{true, {elsewhere}};
  });
  run_window([&] {
    gtk_button_clicked(GTK_BUTTON(window_button("New object file")));
    EXPECT_TRUE(gtk_widget_get_visible(context_.splash_box));
    hide_exe_splash(context_);
    gtk_button_clicked(GTK_BUTTON(window_button("Open file from elsewhere")));
    EXPECT_TRUE(gtk_widget_get_visible(context_.splash_box));
    // Two starts: -n for New, and -e with the path for the chosen file.
    EXPECT_EQ(editor.starts(2), (std::vector<std::string>{"-e " + elsewhere, "-n"}));
    hide_exe_splash(context_);

    // The editor is removed, so both starts fail, with an error each.
    editor.remove();
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting([](GtkWidget* w) {
      EXPECT_TRUE(vel_gui_test_shows(w, "An error occured when trying to start the editor"));
    }));
    driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting([&](GtkWidget* w) {
      EXPECT_TRUE(
          vel_gui_test_shows(w, "An error occured when trying to open the file:\n\n" + elsewhere));
    }));
    gtk_button_clicked(GTK_BUTTON(window_button("New object file")));
    gtk_button_clicked(GTK_BUTTON(window_button("Open file from elsewhere")));
    EXPECT_TRUE(driver.done());
    // Failed starts leave no splash.
    EXPECT_FALSE(gtk_widget_get_visible(context_.splash_box));

    gtk_button_clicked(GTK_BUTTON(window_button("Copy to workspace")));
    // The copied file's row shows the ID from its contents, Lent.
    EXPECT_EQ(workspace_ids(), (std::vector<std::string>{"Lent"}));
  });
  // The failed New opened no dialog; Open from elsewhere asked twice and Copy to workspace once.
  EXPECT_EQ(titles, (std::vector<std::string>{"Select an object file to open",
                                              "Select an object file to open",
                                              "Select an object file to copy to your workspace"}));
}

// A refresh that removes a row while Delete asks leaves Delete working on
// the IDs it copied.
TEST_F(OrganiserWindow, ARowRemovedWhileAQuestionIsOpenIsHandledFromTheCopy) {
  write_object_file(object_path("A"), "A");
  write_object_file(object_path("B"), "B");
  run_window([&] {
    select_all(context_.workspace_page.list_view);
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Question").click("Yes").inspecting([&](GtkWidget* w) {
      EXPECT_TRUE(vel_gui_test_shows(w, "Do you really want to delete these 2 object files?"));
      // A's file is removed and the list refreshed while the question is open.
      ASSERT_EQ(unlink(object_path("A").c_str()), 0);
      refresh_current_list(context_);
      EXPECT_EQ(workspace_ids(), (std::vector<std::string>{"B"}));
    }));
    gtk_button_clicked(GTK_BUTTON(context_.workspace_page.delete_button));
    EXPECT_TRUE(driver.done());
    // Delete still acted on both IDs, and the list ends empty.
    EXPECT_TRUE(workspace_ids().empty());
  });
}

// Two users on one archive folder: this window's, and a second workspace's
// whose user acts through the test tool.
TEST_F(OrganiserWindow, TwoWorkspacesShareOneArchive) {
  const std::string archive_path = make_archive({}, nullptr);
  {
    std::unique_ptr<VelArchive> archive = vel_archive_open(archive_path);
    ASSERT_TRUE(archive);
    for (const char* id : {"Jug", "Vase"})
      write_object_file(vel_archive_create_object_file_path(*archive, id), id);
  }
  vel_test::TempFolder second_folder;
  std::unique_ptr<VelWorkspace> second = organiser_fixtures::open_workspace(second_folder);
  ASSERT_TRUE(second);
  // Runs the test tool and returns its standard output.
  auto tool = [](const std::vector<std::string>& args) {
    return vel_test::run_tool(VEL_TEST_TOOLS_DIR "/velorganiser-tool", args).out;
  };
  // Collects the names and contents of every file in the archive and in this workspace's documents
  // folder; comparing before and after shows whether anything changed.
  auto snapshot = [&] {
    std::string all;
    for (const std::string& folder : {archive_path, workspace_->documents_folder_path}) {
      for (const std::string& name : vel_test::list_folder(folder))
        all += name + "\n" + vel_test::read_all(folder + "/" + name) + "\n";
    }
    return all;
  };
  // This is where the second workspace keeps its copy of Vase.
  const std::string second_vase = *vel_workspace_create_object_file_path(*second, "Vase");

  run_window([&] {
    GtkWidget* refresh = button(context_.archive_page.page_box, "Refresh list");
    GtkWidget* filter = context_.archive_page.search_filter_entry;
    gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 1);
    EXPECT_EQ(archive_icons(), (std::vector<std::string>{"-", "-"}));

    // The second checks Vase out; this window shows the lock after a refresh.
    EXPECT_EQ(tool({"check-out", second->folder_path, archive_path, "Vase"}), "result: 1\n");
    gtk_button_clicked(GTK_BUTTON(refresh));
    // The icons follow the list: Jug, then Vase, now locked.
    EXPECT_EQ(archive_icons(), (std::vector<std::string>{"-", kLockedIconName}));
    vel_gui_test_screenshot(context_.main_window, "-locked-by-the-other");

    // Checking it out here asks about the lock; No changes nothing.
    gtk_entry_set_text(GTK_ENTRY(filter), "Vase");
    select_all(context_.archive_page.list_view);
    const std::string before = snapshot();
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Question").click("No").inspecting([](GtkWidget* w) {
      EXPECT_TRUE(vel_gui_test_shows(
          w,
          "The object file for Vase is locked.\n\nIt has already been checked out "
          "by someone.\n\nYou can force this check out, but that is generally not "
          "recommended. Do you want to check out the file in spite of it being "
          "locked in the archive?"));
    }));
    gtk_button_clicked(GTK_BUTTON(context_.archive_page.check_out_button));
    EXPECT_TRUE(driver.done());
    // Answering No left both folders as they were.
    EXPECT_EQ(snapshot(), before);

    // The second checks its changed copy in without keeping it.
    write_object_file(second_vase, "Vase", LatestReport{"Sam", "", ""});
    const std::string second_bytes = vel_test::read_all(second_vase);
    EXPECT_EQ(tool({"check-in", second->folder_path, archive_path, "Vase", "0", "0"}), "");
    gtk_button_clicked(GTK_BUTTON(refresh));
    EXPECT_EQ(archive_icons(), (std::vector<std::string>{"-"}));
    // Now unlocked, Vase checks out without a question, brings the second workspace's bytes and is
    // locked again by this user.
    gtk_button_clicked(GTK_BUTTON(context_.archive_page.check_out_button));
    EXPECT_EQ(vel_test::read_all(object_path("Vase")), second_bytes);
    EXPECT_EQ(archive_icons(), (std::vector<std::string>{kLockedIconName}));

    // Yes to the question unlocks, checks out and locks again.
    EXPECT_EQ(tool({"check-out", second->folder_path, archive_path, "Jug"}), "result: 1\n");
    // The filter now shows Jug alone, locked by the second workspace.
    gtk_entry_set_text(GTK_ENTRY(filter), "Jug");
    gtk_button_clicked(GTK_BUTTON(refresh));
    select_all(context_.archive_page.list_view);
    driver.answer(VelGuiTestAnswer::window("Question").click("Yes"));
    gtk_button_clicked(GTK_BUTTON(context_.archive_page.check_out_button));
    EXPECT_TRUE(driver.done());
    // Yes checked out Jug in this workspace.
    EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "Jug"), 1);
    EXPECT_EQ(archive_icons(), (std::vector<std::string>{kLockedIconName}));
  });
  std::unique_ptr<VelArchive> archive = vel_archive_open(archive_path);
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "Jug"), 3);
  vel_workspace_close(second.release());
}

}  // namespace
