// The Organiser's lists in one run, each against its reference:
//   first fill of 5,000 object files (the refresh and the row inserts) /
//       the folder's listing with a stat of every entry, as every refresh
//       must do, and the same files' summaries read    target <= 1.5
//   an unchanged refresh with its rows / a bare readdir and
//       stat loop over the folder                               target <= 3,
//       with no row inserted or changed (each would have read a summary)
//   one keystroke in the search filter over 20,000 archive rows shown by a
//       list view as the window's, until the view has taken the change /
//       a strstr loop over the pre-folded IDs                   target <= 10,
//       and under 100 ms
// Under X (xvfb-run): the list view lives in an offscreen window. The files
// live in VEL_BENCH_DIR or the temporary folder and are deleted at the end.
#include <dirent.h>
#include <sys/stat.h>

#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/archive.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/uuid.h"
#include "core/workspace.h"
#include "organiser/organiser_context.h"
#include "organiser/organiser_lists.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr size_t kWorkspaceFiles = 5000;
constexpr size_t kArchiveRows = 20000;

std::string g_dir;
std::string g_documents;
std::vector<std::string> g_paths;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// 5,000 object files with a report each: one written through the writer, the
// rest copies under their own IDs.
bool make_documents() {
  const char* env = std::getenv("VEL_BENCH_DIR");
  std::string templ = std::string(env != nullptr ? env : g_get_tmp_dir()) + "/vel-bench-org-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) return false;
  g_dir = templ;
  g_documents = g_dir + "/documents";
  fs::create_directories(g_documents);
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  vel_object_file_set_id(*file, "O0000000");
  VelLangstr name;
  vel_langstr_set_translation(name, "en", "Condition");
  VelReportType* type = vel_object_file_add_report_type(*file, vel_report_type_new(name));
  std::unique_ptr<VelReport> report = vel_report_new();
  vel_uuid_generate(report->identifier);
  report->date = VelDate{2024, 5, 17};
  vel_langstr_set_translation(report->description, "en", "Yearly survey");
  report->signature = "Kim";
  type->reports.append(std::move(report));
  const std::string first = g_documents + "/O0000000.velmoranth";
  if (!vel_object_file_io_write(*file, first)) return false;
  std::ifstream in(first, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = bytes.find("O0000000");
  if (at == std::string::npos) return false;
  for (size_t i = 0; i < kWorkspaceFiles; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "O%07zu", i);
    const std::string path = g_documents + "/" + id + ".velmoranth";
    g_paths.push_back(path);
    if (i == 0) continue;
    std::string copy = bytes;
    copy.replace(at, 8, id);
    std::ofstream out(path, std::ios::binary);
    out << copy;
    if (!out) return false;
  }
  return true;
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
    const auto start = Clock::now();
    refresh_current_list(lists.context);
    state.SetIterationTime(seconds_since(start));
    if (lists.rows_told != kWorkspaceFiles) state.SkipWithError("not every file was listed");
  }
}

// The workspace's refresh alone, announcing to nobody: what the lists add is
// the rest of the first fill.
void BM_RefreshAlone(benchmark::State& state) {
  for (auto _ : state) {
    VelWorkspace workspace;
    workspace.documents_folder_path = g_documents;
    const auto start = Clock::now();
    vel_workspace_refresh(workspace);
    state.SetIterationTime(seconds_since(start));
  }
}

// What the first fill cannot avoid: the listing and a stat of every entry,
// as in every refresh, and every object file's summary.
void BM_ListingAndSummaries(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    DIR* dir = opendir(g_documents.c_str());
    size_t read = 0;
    struct stat st;
    while (const struct dirent* e = readdir(dir)) {
      if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      read += vel_object_file_io_read_summary(g_documents + "/" + e->d_name) != nullptr;
    }
    closedir(dir);
    state.SetIterationTime(seconds_since(start));
    if (read != kWorkspaceFiles) state.SkipWithError("a summary did not read");
  }
}

void BM_UnchangedRefresh(benchmark::State& state) {
  WorkspaceLists lists;
  refresh_current_list(lists.context);
  lists.rows_told = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    refresh_current_list(lists.context);
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["rows_told"] = static_cast<double>(lists.rows_told);
  if (lists.rows_told != 0) state.SkipWithError("an unchanged refresh read summaries");
}

void BM_BareLoop(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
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
    GtkCellRenderer* icon = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "Status", icon,
                                                "icon-name", ARCHIVE_COLUMN_ICON, nullptr);
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    gtk_cell_renderer_text_set_fixed_height_from_font(GTK_CELL_RENDERER_TEXT(text), 1);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "Object ID", text, "text",
                                                ARCHIVE_COLUMN_ID, nullptr);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_widget_show_all(window);
    let_the_view_take_it();
  }
  // Runs what the change queued for the view: its row updates and layout.
  static void let_the_view_take_it() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
  ~ArchiveRows() {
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
    const auto made = Clock::now();
    g_rows = new ArchiveRows;
    std::printf("20,000 archive rows announced in %.1f ms\n", seconds_since(made) * 1e3);
  }
  return *g_rows;
}
// What the user types: one more character, then one less.
const char* const kKeystrokes[] = {"INV 2011-1", "INV 2011-12"};

void BM_FilterKeystroke(benchmark::State& state) {
  ArchiveRows& rows = archive_rows();
  size_t k = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    set_archive_filter_text(rows.context, kKeystrokes[k++ % 2]);
    ArchiveRows::let_the_view_take_it();
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["shown"] =
      gtk_tree_model_iter_n_children(rows.context.archive_filter_model, nullptr);
}

void BM_StrstrLoop(benchmark::State& state) {
  const ArchiveRows& rows = archive_rows();
  size_t k = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const std::string filter = fold_for_search(kKeystrokes[k++ % 2]);
    size_t shown = 0;
    for (const std::string& id : rows.folded_ids)
      shown += std::strstr(id.c_str(), filter.c_str()) != nullptr;
    benchmark::DoNotOptimize(shown);
    state.SetIterationTime(seconds_since(start));
  }
}

BENCHMARK(BM_FirstFill)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAlone)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingAndSummaries)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedRefresh)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLoop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystroke)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrstrLoop)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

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
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  fs::remove_all(g_dir);
  delete g_rows;
  vel_bench_print_ratio(reporter, "First fill of 5,000 files / their listing, stats and summaries",
                        "BM_FirstFill", "BM_ListingAndSummaries", 1.5);
  vel_bench_print_ratio(reporter,
                        "The workspace's refresh alone / the listing, stats and summaries",
                        "BM_RefreshAlone", "BM_ListingAndSummaries");
  vel_bench_print_ratio(reporter, "Unchanged refresh with its rows / bare readdir and stat",
                        "BM_UnchangedRefresh", "BM_BareLoop", 3);
  vel_bench_print_ratio(reporter, "Search filter keystroke over 20,000 rows / strstr loop",
                        "BM_FilterKeystroke", "BM_StrstrLoop", 10);
  const auto keystroke = reporter.times.find("BM_FilterKeystroke");
  if (keystroke != reporter.times.end())
    vel_bench_print_target("Search filter keystroke, ms", keystroke->second, 100);
  benchmark::Shutdown();
  return 0;
}
