// The Organiser's lists in one run, each against its reference, in CPU time
// of the process (the machine is shared: its load must not decide a ratio):
//   first fill of the workspace page, 80,000 object files (the refresh and
//       the row inserts) / the folder's listing with a stat of every entry,
//       as every refresh must do, and the same files' summaries read
//                                                              target <= 1.5;
//       the same with the window's list view showing the rows, until the
//       view has taken them / the floor of the page: that listing and the
//       summaries, one strverscmp sort of the IDs and a plain GtkListStore
//       filled with the same rows in one go, shown by a tree view
//                                                              target <= 1.5
//   first fill of the archive page with 20,000 and 320,000 archived files,
//       a quarter locked, as the Organiser's refresh makes it (clean-up,
//       refresh, rows) with the page's list view taking the rows / the floor
//       of the page: one listing telling the files and their locks, one
//       strverscmp sort of the IDs and a plain GtkListStore of the same rows
//       filled in one go and shown by a tree view             target <= 1.5
//       at each size, and the growth exponent from one size to the other
//   an unchanged refresh with its rows / a bare readdir and
//       stat loop over the folder                               target <= 3,
//       with no row inserted or changed (each would have read a summary)
//   one keystroke in the search filter over 20,000 archive rows shown by a
//       list view set up as the window's, until the view has taken the
//       change, of three kinds (a few rows come and go; every row stays
//       shown; most rows come and go) / the least a keystroke needs: the
//       strstr match over the pre-folded IDs, and a plain GtkListStore shown
//       by the same kind of view taking the rows that change one by one, or
//       a fresh store of the rows shown where that is less
//                                                              target <= 1.5,
//       and under 100 ms; the filter model's refilter without a view and the
//       strstr loop alone are printed beside, without a target
// The archive page's first fill here is a warm process's, repeated: what a
// user waits for, a fresh process's, is bench_fresh_fills.
// Under X (xvfb-run): the list views live in offscreen windows. The files
// live in VEL_BENCH_DIR or the temporary folder and are deleted at the end.
// VEL_BENCH_WORKSPACE_FILES sets the workspace's size (default 80000),
// VEL_BENCH_ARCHIVE_LARGE the larger archive (default 320000; 0 for none).
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_set>
#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/object_file_copies.h"
#include "bench/ratio_reporter.h"
#include "core/archive.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/uuid.h"
#include "core/workspace.h"
#include "organiser/organiser_context.h"
#include "organiser/main_window.h"
#include "organiser/organiser_lists.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kArchiveSmall = 20000;
constexpr size_t kArchiveRows = 20000;

std::string g_dir;
std::string g_documents;
std::vector<std::string> g_paths;

// The process's CPU time, every thread's: GTK's work for a view included.
double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds_since(double start) {
  return cpu_now() - start;
}

size_t workspace_files() {
  const char* text = std::getenv("VEL_BENCH_WORKSPACE_FILES");
  const long files = text != nullptr ? std::atol(text) : 0;
  return files > 0 ? static_cast<size_t>(files) : 80000;
}
const size_t kWorkspaceFiles = workspace_files();

// The workspace's object files, a report each: one written through the writer, the
// rest copies under their own IDs.
bool make_documents() {
  const char* env = std::getenv("VEL_BENCH_DIR");
  std::string templ = std::string(env != nullptr ? env : g_get_tmp_dir()) + "/vel-bench-org-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) return false;
  g_dir = templ;
  g_documents = g_dir + "/documents";
  fs::create_directories(g_documents);
  if (!vel_bench_write_object_file_copies(g_documents, kWorkspaceFiles)) return false;
  for (size_t i = 0; i < kWorkspaceFiles; ++i) {
    g_paths.push_back(g_documents + "/" + vel_bench_object_id(i) + ".velmoranth");
  }
  return true;
}

// Runs what a change queued for a view: its row updates and layout.
void let_the_view_take_it() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// The view in a scrolled window of an offscreen window of the given size,
// shown.
GtkWidget* show_in_window(GtkWidget* view, int width, int height) {
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(window), scrolled);
  gtk_container_add(GTK_CONTAINER(scrolled), view);
  gtk_widget_show_all(window);
  let_the_view_take_it();
  return window;
}

// A floor's view: columns of fixed width over rows of one height, as the
// pages have, each cell showing its column of the store.
GtkWidget* plain_view(std::initializer_list<std::pair<const char*, GtkCellRenderer*>> columns) {
  GtkWidget* view = gtk_tree_view_new();
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                              GTK_SELECTION_MULTIPLE);
  int index = 0;
  for (const auto& [attribute, cell] : columns) {
    if (GTK_IS_CELL_RENDERER_TEXT(cell))
      gtk_cell_renderer_text_set_fixed_height_from_font(GTK_CELL_RENDERER_TEXT(cell), 1);
    GtkTreeViewColumn* column =
        gtk_tree_view_column_new_with_attributes("Column", cell, attribute, index++, nullptr);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, 150);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
  }
  gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(view), TRUE);
  return view;
}

// The order any program gets from the C library, with one comparison per pair.
template <class Row, class Id>
void sort_by_version(std::vector<Row>& rows, Id id) {
  std::sort(rows.begin(), rows.end(),
            [&](const Row& a, const Row& b) { return strverscmp(id(a), id(b)) < 0; });
}

// A list without a window over a workspace record of the documents folder.
struct WorkspaceLists {
  WorkspaceLists() {
    workspace.documents_folder_path = g_documents;
    context.workspace = &workspace;
    create_list_stores(context);
    connect_workspace_list(context);
    g_signal_connect(context.workspace_list_store, "row-inserted", G_CALLBACK(count), &rows_told);
    g_signal_connect(context.workspace_list_store, "row-changed", G_CALLBACK(count), &rows_told);
  }
  ~WorkspaceLists() {
    disconnect_workspace_list(context);
    release_workspace_row_handles(context);
    release_list_stores(context);
  }
  static void count(GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer data) {
    ++*static_cast<size_t*>(data);
  }
  VelWorkspace workspace;
  OrganiserContext context;
  size_t rows_told = 0;
};

void BM_FirstFill(benchmark::State& state) {
  for (auto _ : state) {
    WorkspaceLists lists;
    const auto start = cpu_now();
    refresh_current_list(lists.context);
    state.SetIterationTime(seconds_since(start));
    if (lists.rows_told != kWorkspaceFiles) state.SkipWithError("not every file was listed");
  }
}

// The same first fill with the list view of the window's workspace page shown
// in an offscreen window of the window's size, until the view has taken the
// rows: what the Organiser does when it starts on a full workspace.
void BM_FirstFillWithView(benchmark::State& state) {
  for (auto _ : state) {
    WorkspaceLists lists;
    GtkWidget* view =
        gtk_tree_view_new_with_model(GTK_TREE_MODEL(lists.context.workspace_list_store));
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                                GTK_SELECTION_MULTIPLE);
    lists.context.workspace_page.list_view = view;
    set_up_workspace_columns(GTK_TREE_VIEW(view), lists.context);
    GtkWidget* window = show_in_window(view, 800, 700);
    const auto start = cpu_now();
    refresh_current_list(lists.context);
    let_the_view_take_it();
    state.SetIterationTime(seconds_since(start));
    lists.context.workspace_page.list_view = nullptr;
    gtk_widget_destroy(window);
    if (lists.rows_told != kWorkspaceFiles) state.SkipWithError("not every file was listed");
  }
}

// The workspace's refresh alone, announcing to nobody: what the lists add is
// the rest of the first fill.
void BM_RefreshAlone(benchmark::State& state) {
  for (auto _ : state) {
    VelWorkspace workspace;
    workspace.documents_folder_path = g_documents;
    const auto start = cpu_now();
    vel_workspace_refresh(workspace);
    state.SetIterationTime(seconds_since(start));
  }
}

// What the first fill cannot avoid: the listing and a stat of every entry,
// as in every refresh, and every object file's summary, read where it was
// listed as the cheapest way the reader offers (no path looked up again).
void BM_ListingAndSummaries(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = cpu_now();
    DIR* dir = opendir(g_documents.c_str());
    size_t read = 0;
    struct stat st;
    while (const struct dirent* e = readdir(dir)) {
      if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      read +=
          vel_object_file_io_read_summary_in_folder(dirfd(dir), e->d_name, g_documents) != nullptr;
    }
    closedir(dir);
    state.SetIterationTime(seconds_since(start));
    if (read != kWorkspaceFiles) state.SkipWithError("a summary did not read");
  }
}

void latest_report_cell(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model,
                        GtkTreeIter* iter, gpointer) {
  gpointer summary = nullptr;
  gtk_tree_model_get(model, iter, 1, &summary, -1);
  const VelReport* report = summary != nullptr
                                ? static_cast<VelObjectFileSummary*>(summary)->latest_report.get()
                                : nullptr;
  g_object_set(cell, "text", report != nullptr ? report->signature.c_str() : "", nullptr);
}

// The floor of the page's first fill: the listing, the stats and the
// summaries as above, one sort of the IDs, and a plain store of the same rows
// filled in one go and shown by a tree view.
void BM_WorkspaceFloor(benchmark::State& state) {
  for (auto _ : state) {
    GtkCellRenderer* report_cell = gtk_cell_renderer_text_new();
    GtkWidget* view = plain_view({{"text", gtk_cell_renderer_text_new()}, {"text", report_cell}});
    // The row holds its summary, as the page's store does: the latest report is
    // made text only for the rows drawn.
    GtkTreeViewColumn* report_column = gtk_tree_view_get_column(GTK_TREE_VIEW(view), 1);
    gtk_tree_view_column_clear_attributes(report_column, report_cell);
    gtk_tree_view_column_set_cell_data_func(report_column, report_cell, latest_report_cell, nullptr,
                                            nullptr);
    GtkWidget* window = show_in_window(view, 800, 700);
    const double start = cpu_now();
    DIR* dir = opendir(g_documents.c_str());
    std::vector<std::pair<std::string, std::unique_ptr<VelObjectFileSummary>>> rows;
    struct stat st;
    while (const struct dirent* e = readdir(dir)) {
      if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      std::unique_ptr<VelObjectFileSummary> summary =
          vel_object_file_io_read_summary_in_folder(dirfd(dir), e->d_name, g_documents);
      const std::string_view name = e->d_name;
      if (summary) rows.emplace_back(name.substr(0, name.size() - 11), std::move(summary));
    }
    closedir(dir);
    sort_by_version(rows, [](const auto& row) { return row.first.c_str(); });
    GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_POINTER);
    for (const auto& [id, summary] : rows)
      gtk_list_store_insert_with_values(store, nullptr, -1, 0, id.c_str(), 1, summary.get(), -1);
    gtk_tree_view_set_model(GTK_TREE_VIEW(view), GTK_TREE_MODEL(store));
    let_the_view_take_it();
    state.SetIterationTime(seconds_since(start));
    gtk_widget_destroy(window);
    g_object_unref(store);
    if (rows.size() != kWorkspaceFiles) state.SkipWithError("a summary did not read");
  }
}

// Archive folders of the sizes measured, made on first use: every fourth file
// locked, the IDs of mixed number lengths.
std::map<size_t, std::string> g_archives;

size_t archive_large() {
  const char* text = std::getenv("VEL_BENCH_ARCHIVE_LARGE");
  return text != nullptr ? static_cast<size_t>(std::atol(text)) : 320000;
}

std::string archive_id(size_t i) {
  char id[32];
  std::snprintf(id, sizeof id, "Inv %zu-%zu", 1990 + i % 35, i * 7919 % 1000003);
  return id;
}

const std::string& archive_folder(size_t files) {
  std::string& folder = g_archives[files];
  if (!folder.empty()) return folder;
  folder = g_dir + "/archive-" + std::to_string(files);
  fs::create_directories(folder);
  for (size_t i = 0; i < files; ++i) {
    const std::string base = folder + "/" + archive_id(i);
    std::ofstream(base + ".velmoranth") << "object file";
    if (i % 4 == 0) std::ofstream(base + ".lock") << "lock";
  }
  return folder;
}

// The Organiser's first fill of the archive page, with the page's list view
// taking the rows.
void BM_ArchiveFirstFill(benchmark::State& state) {
  const size_t files = static_cast<size_t>(state.range(0));
  const std::string& folder = archive_folder(files);
  for (auto _ : state) {
    OrganiserContext context;
    create_list_stores(context);
    GtkWidget* view = gtk_tree_view_new_with_model(context.archive_filter_model);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                                GTK_SELECTION_MULTIPLE);
    set_up_archive_columns(GTK_TREE_VIEW(view));
    GtkWidget* window = show_in_window(view, 800, 700);
    context.archive_page.list_view = view;
    const double start = cpu_now();
    attach_archive(context, vel_archive_open(folder));
    context.current_page = 1;
    refresh_current_list(context);
    let_the_view_take_it();
    state.SetIterationTime(seconds_since(start));
    const int rows = gtk_tree_model_iter_n_children(context.archive_filter_model, nullptr);
    context.archive_page.list_view = nullptr;
    gtk_widget_destroy(window);
    // Closed as the Organiser closes an archive for another.
    close_archive(context);
    begin_archive_bulk_change(context);
    gtk_list_store_clear(context.archive_list_store);
    end_archive_bulk_change(context);
    release_list_stores(context);
    if (rows != static_cast<int>(files)) state.SkipWithError("not every file was listed");
  }
}

// The floor of the archive page's first fill: one listing that tells the
// archived files and their locks, one sort of the IDs, and a plain store of
// the same rows filled in one go and shown by a tree view.
void BM_ArchiveFloor(benchmark::State& state) {
  const size_t files = static_cast<size_t>(state.range(0));
  const std::string& folder = archive_folder(files);
  for (auto _ : state) {
    GtkWidget* view = plain_view(
        {{"text", gtk_cell_renderer_text_new()}, {"icon-name", gtk_cell_renderer_pixbuf_new()}});
    GtkWidget* window = show_in_window(view, 800, 700);
    const double start = cpu_now();
    DIR* dir = opendir(folder.c_str());
    std::vector<std::string> names;
    while (const struct dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    std::unordered_set<std::string_view> locks;
    for (const std::string& name : names) {
      if (std::string_view(name).ends_with(".lock")) locks.insert(name);
    }
    std::vector<std::pair<std::string, bool>> rows;
    for (const std::string& name : names) {
      const std::string_view n = name;
      if (!n.ends_with(".velmoranth")) continue;
      std::string id(n.substr(0, n.size() - 11));
      const bool locked = locks.count(id + ".lock") != 0;
      rows.emplace_back(std::move(id), locked);
    }
    sort_by_version(rows, [](const auto& row) { return row.first.c_str(); });
    GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    for (const auto& [id, locked] : rows) {
      gtk_list_store_insert_with_values(store, nullptr, -1, 0, id.c_str(), 1,
                                        locked ? "changes-prevent-symbolic" : nullptr, -1);
    }
    gtk_tree_view_set_model(GTK_TREE_VIEW(view), GTK_TREE_MODEL(store));
    let_the_view_take_it();
    state.SetIterationTime(seconds_since(start));
    gtk_widget_destroy(window);
    g_object_unref(store);
    if (rows.size() != files) state.SkipWithError("not every file was listed");
  }
}

void BM_UnchangedRefresh(benchmark::State& state) {
  WorkspaceLists lists;
  refresh_current_list(lists.context);
  lists.rows_told = 0;
  for (auto _ : state) {
    const auto start = cpu_now();
    refresh_current_list(lists.context);
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["rows_told"] = static_cast<double>(lists.rows_told);
  if (lists.rows_told != 0) state.SkipWithError("an unchanged refresh read summaries");
}

void BM_BareLoop(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = cpu_now();
    DIR* dir = opendir(g_documents.c_str());
    size_t n = 0;
    struct stat st;
    while (const struct dirent* e = readdir(dir)) {
      if (fstatat(dirfd(dir), e->d_name, &st, 0) == 0) n += static_cast<size_t>(st.st_size > 0);
    }
    closedir(dir);
    benchmark::DoNotOptimize(n);
    state.SetIterationTime(seconds_since(start));
  }
}

// 20,000 archive rows made through the list's own announcement.
struct ArchiveRows {
  ArchiveRows() {
    create_list_stores(context);
    begin_archive_bulk_change(context);
    entries.resize(kArchiveRows);
    for (size_t i = 0; i < kArchiveRows; ++i) {
      char id[32];
      std::snprintf(id, sizeof id, "Inv %04zu-%zu", 1990 + i % 35, i);
      entries[i].object_id = id;
      entries[i].locked = i % 7 == 0;
      archive_entry_added(&entries[i], &context);
      folded_ids.push_back(fold_for_search(id));
    }
    end_archive_bulk_change(context);
    attach_view();
  }
  // The list view of the window's archive page, shown in an offscreen window
  // of the window's size.
  void attach_view() {
    window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 800);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    GtkWidget* view = gtk_tree_view_new_with_model(context.archive_filter_model);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                                GTK_SELECTION_MULTIPLE);
    set_up_archive_columns(GTK_TREE_VIEW(view));
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_widget_show_all(window);
    // The keystrokes' filter text reaches the view as the page's does.
    context.archive_page.list_view = view;
    let_the_view_take_it();
  }
  ~ArchiveRows() {
    context.archive_page.list_view = nullptr;
    if (window != nullptr) gtk_widget_destroy(window);
    begin_archive_bulk_change(context);
    for (VelArchiveEntry& entry : entries) archive_entry_removed(&entry, &context);
    end_archive_bulk_change(context);
    release_list_stores(context);
  }
  OrganiserContext context;
  std::vector<VelArchiveEntry> entries;
  std::vector<std::string> folded_ids;
  GtkWidget* window = nullptr;
};

ArchiveRows* g_rows = nullptr;

// Made by the first benchmark that needs them.
ArchiveRows& archive_rows() {
  if (g_rows == nullptr) {
    const auto made = cpu_now();
    g_rows = new ArchiveRows;
    std::printf("20,000 archive rows announced in %.1f ms\n", seconds_since(made) * 1e3);
  }
  return *g_rows;
}
// What the user types, one more character, then one less, by what the
// keystroke changes: a few rows come and go; every row stays shown; most
// rows come and go.
struct Keystrokes {
  const char* what;
  const char* texts[2];
};
const Keystrokes kKeystrokes[] = {
    {"a few rows come and go", {"INV 2011-1", "INV 2011-12"}},
    {"every row stays", {"I", "IN"}},
    {"most rows come and go", {"", "2011"}},
};
const char* keystroke(const benchmark::State& state, size_t k) {
  return kKeystrokes[state.range(0)].texts[k % 2];
}

void BM_FilterKeystroke(benchmark::State& state) {
  ArchiveRows& rows = archive_rows();
  // Each kind from its own second text, as its floor.
  set_archive_filter_text(rows.context, keystroke(state, 1));
  let_the_view_take_it();
  size_t k = 0;
  for (auto _ : state) {
    const auto start = cpu_now();
    set_archive_filter_text(rows.context, keystroke(state, k++));
    let_the_view_take_it();
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["shown"] =
      gtk_tree_model_iter_n_children(rows.context.archive_filter_model, nullptr);
}

// The same refilter on a filter model that no view shows: what the model
// costs before any view hears of the change.
void BM_RefilterWithoutView(benchmark::State& state) {
  ArchiveRows& rows = archive_rows();
  OrganiserContext filter_context;
  GtkTreeModel* filter =
      gtk_tree_model_filter_new(GTK_TREE_MODEL(rows.context.archive_list_store), nullptr);
  gtk_tree_model_filter_set_visible_func(GTK_TREE_MODEL_FILTER(filter), archive_filter_func,
                                         &filter_context, nullptr);
  gtk_tree_model_iter_n_children(filter, nullptr);
  size_t k = 0;
  for (auto _ : state) {
    const auto start = cpu_now();
    filter_context.archive_filter_folded = fold_for_search(keystroke(state, k++));
    gtk_tree_model_filter_refilter(GTK_TREE_MODEL_FILTER(filter));
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["shown"] = gtk_tree_model_iter_n_children(filter, nullptr);
  g_object_unref(filter);
}

// The least a keystroke needs: the match over the folded IDs, and the view's
// work for the rows that change, which a plain store shown by the same kind
// of view takes row by row (removed, or inserted at their place). The rows
// that stay are not touched.
struct KeystrokeFloor {
  explicit KeystrokeFloor(const ArchiveRows& rows) : folded(rows.folded_ids) {
    store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    iters.resize(folded.size());
    shown.assign(folded.size(), true);
    for (size_t i = 0; i < folded.size(); ++i) {
      const VelArchiveEntry& entry = rows.entries[i];
      gtk_list_store_insert_with_values(store, &iters[i], -1, 0, entry.object_id.c_str(), 1,
                                        entry.locked ? kLockedIconName : nullptr, -1);
      ids.push_back(entry.object_id);
      locked.push_back(entry.locked);
    }
    view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                                GTK_SELECTION_MULTIPLE);
    set_up_archive_columns(GTK_TREE_VIEW(view));
    // The page's view shows the key column through a data function; this
    // one shows the store's text columns.
    GtkTreeViewColumn* status = gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0);
    GtkTreeViewColumn* id = gtk_tree_view_get_column(GTK_TREE_VIEW(view), 1);
    set_attribute(status, "icon-name", 1);
    set_attribute(id, "text", 0);
    window = show_in_window(view, 400, 800);
  }
  ~KeystrokeFloor() {
    gtk_widget_destroy(window);
    g_object_unref(store);
  }
  static void set_attribute(GtkTreeViewColumn* column, const char* attribute, int index) {
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    if (cells != nullptr) {
      GtkCellRenderer* cell = GTK_CELL_RENDERER(cells->data);
      gtk_tree_view_column_set_cell_data_func(column, cell, nullptr, nullptr, nullptr);
      gtk_tree_view_column_set_attributes(column, cell, attribute, index, nullptr);
    }
    g_list_free(cells);
  }
  // The cheaper of the two ways a view can take a change: the rows that
  // change one by one, or, where they are over a thousand and outnumber half
  // the rows shown after, a fresh store of the rows shown (a new model costs
  // the view more than a few rows do).
  void type(const char* text) {
    const std::string filter = fold_for_search(text);
    matches.resize(folded.size());
    size_t changed = 0;
    size_t shown_after = 0;
    for (size_t i = 0; i < folded.size(); ++i) {
      matches[i] = filter.empty() || std::strstr(folded[i].c_str(), filter.c_str()) != nullptr;
      changed += matches[i] != shown[i];
      shown_after += matches[i];
    }
    if (changed > 1000 && 2 * changed > shown_after) {
      GtkListStore* fresh = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
      for (size_t i = 0; i < folded.size(); ++i) {
        shown[i] = matches[i];
        if (matches[i])
          gtk_list_store_insert_with_values(fresh, &iters[i], -1, 0, ids[i].c_str(), 1,
                                            locked[i] ? kLockedIconName : nullptr, -1);
      }
      gtk_tree_view_set_model(GTK_TREE_VIEW(view), GTK_TREE_MODEL(fresh));
      g_object_unref(store);
      store = fresh;
      return;
    }
    int position = 0;
    for (size_t i = 0; i < folded.size(); ++i) {
      if (matches[i] != shown[i]) {
        if (matches[i]) {
          gtk_list_store_insert_with_values(store, &iters[i], position, 0, ids[i].c_str(), 1,
                                            locked[i] ? kLockedIconName : nullptr, -1);
        } else {
          gtk_list_store_remove(store, &iters[i]);
        }
        shown[i] = matches[i];
      }
      position += matches[i];
    }
  }
  const std::vector<std::string>& folded;
  std::vector<std::string> ids;
  std::vector<bool> locked;
  std::vector<GtkTreeIter> iters;
  std::vector<bool> shown;
  std::vector<bool> matches;
  GtkListStore* store = nullptr;
  GtkWidget* view = nullptr;
  GtkWidget* window = nullptr;
};

void BM_KeystrokeFloor(benchmark::State& state) {
  KeystrokeFloor floor(archive_rows());
  // From the state the page's keystrokes start from.
  floor.type(keystroke(state, 1));
  let_the_view_take_it();
  size_t k = 0;
  for (auto _ : state) {
    const auto start = cpu_now();
    floor.type(keystroke(state, k++));
    let_the_view_take_it();
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["shown"] = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(floor.store), nullptr);
}

void BM_StrstrLoop(benchmark::State& state) {
  const ArchiveRows& rows = archive_rows();
  size_t k = 0;
  for (auto _ : state) {
    const auto start = cpu_now();
    const std::string filter = fold_for_search(keystroke(state, k++));
    size_t shown = 0;
    for (const std::string& id : rows.folded_ids)
      shown += std::strstr(id.c_str(), filter.c_str()) != nullptr;
    benchmark::DoNotOptimize(shown);
    state.SetIterationTime(seconds_since(start));
  }
}

BENCHMARK(BM_FirstFill)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFillWithView)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAlone)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingAndSummaries)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkspaceFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedRefresh)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLoop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystroke)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefilterWithoutView)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeFloor)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrstrLoop)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  if (!make_documents()) {
    std::fprintf(stderr, "could not make the object files in %s\n", g_dir.c_str());
    if (!g_dir.empty()) fs::remove_all(g_dir);
    return 1;
  }
  std::vector<int64_t> archive_sizes = {kArchiveSmall};
  if (archive_large() > kArchiveSmall)
    archive_sizes.push_back(static_cast<int64_t>(archive_large()));
  for (const char* name : {"BM_ArchiveFirstFill", "BM_ArchiveFloor"}) {
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark(name, name[10] == 'i' ? BM_ArchiveFirstFill : BM_ArchiveFloor);
    for (int64_t size : archive_sizes) b->Arg(size);
    b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  fs::remove_all(g_dir);
  delete g_rows;
  const std::string workspace = std::to_string(kWorkspaceFiles);
  vel_bench_print_ratio(
      reporter,
      ("First fill of " + workspace + " files / their listing, stats and summaries").c_str(),
      "BM_FirstFill", "BM_ListingAndSummaries", 1.5);
  vel_bench_print_ratio(reporter,
                        ("Workspace page's first fill of " + workspace +
                         " files shown by its list view / the page's floor (listing, stats, "
                         "summaries, one strverscmp sort, a plain store shown by a tree view)")
                            .c_str(),
                        "BM_FirstFillWithView", "BM_WorkspaceFloor", 1.5);
  std::vector<double> sizes;
  std::vector<double> fills;
  for (int64_t size : archive_sizes) {
    const std::string arg = "/" + std::to_string(size);
    const double fill =
        reporter.by_full_name["BM_ArchiveFirstFill" + arg + "/iterations:1/manual_time"];
    const double floor =
        reporter.by_full_name["BM_ArchiveFloor" + arg + "/iterations:1/manual_time"];
    if (fill <= 0 || floor <= 0) continue;
    const std::string what = "Archive page's first fill of " + std::to_string(size) +
                             " files shown by its list view (" +
                             std::to_string(static_cast<long long>(fill)) + " ms CPU, floor " +
                             std::to_string(static_cast<long long>(floor)) +
                             " ms) / the page's floor (one listing with the locks, one strverscmp "
                             "sort, a plain store shown by a tree view)";
    vel_bench_print_target(what.c_str(), fill / floor, 1.5);
    sizes.push_back(static_cast<double>(size));
    fills.push_back(fill);
  }
  if (sizes.size() > 1)
    std::printf("Growth exponent of the archive page's first fill: %.3f (linear: 1)\n",
                vel_bench_growth_exponent(sizes, fills));
  vel_bench_print_ratio(reporter,
                        "The workspace's refresh alone / the listing, stats and summaries",
                        "BM_RefreshAlone", "BM_ListingAndSummaries");
  vel_bench_print_ratio(reporter, "Unchanged refresh with its rows / bare readdir and stat",
                        "BM_UnchangedRefresh", "BM_BareLoop", 3);
  for (size_t kind = 0; kind < std::size(kKeystrokes); ++kind) {
    const std::string arg = "/" + std::to_string(kind) + "/iterations:20/manual_time";
    const double keystroke = reporter.by_full_name["BM_FilterKeystroke" + arg];
    const double refilter = reporter.by_full_name["BM_RefilterWithoutView" + arg];
    const double loop = reporter.by_full_name["BM_StrstrLoop" + arg];
    const double floor = reporter.by_full_name["BM_KeystrokeFloor" + arg];
    if (keystroke <= 0 || floor <= 0) continue;
    const std::string what =
        std::string("Search filter keystroke over 20,000 rows, ") + kKeystrokes[kind].what;
    vel_bench_print_target((what + " / its floor (the strstr match over the folded IDs and a "
                                   "plain store's view taking the rows that change)")
                               .c_str(),
                           keystroke / floor, 1.5);
    if (loop > 0 && refilter > 0) {
      std::printf(
          "  the floor / the strstr loop alone: %.3f; the filter model's refilter without "
          "a view / the floor: %.3f\n",
          floor / loop, refilter / floor);
    }
    vel_bench_print_target((what + ", ms").c_str(), keystroke, 100);
  }
  benchmark::Shutdown();
  return 0;
}
