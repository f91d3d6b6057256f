// What the user waits for, as the user waits: each list fill and listing in a
// fresh process, through the program's own entry, against a floor that does
// the same visible work in a fresh process of its own. A user only ever gets
// a first fill: a warm process that fills the same list again reuses its
// allocator's memory, the file system's caches of the process and GTK's
// types, and measures less than anyone waits for.
//   the archive page's first fill, 20,000, 80,000 and 320,000 archived files
//       (a quarter locked): the Organiser started as the user starts it, the
//       Archive tab switched to once its window is idle, until the process
//       is idle again with the rows drawn / the floor: a window with the
//       same notebook and an empty page shown, then one listing, the locks
//       matched by binary search, one sort with strverscmp and a plain
//       GtkListStore filled once and shown by a tree view in fixed-height
//       mode, until idle with the rows drawn           target <= 1.5
//   velorganiser-tool archive-list of the same archives, the whole process
//       less that of an empty archive / bench_archive_list_floor, a small C
//       program printing byte-identical lines, the whole process
//                                                      target <= 1.5
//     and, for information, against bench_archive_list_store_floor, the C
//       program's work plus a plain GtkListStore of two text columns and a
//       GtkTreeModelFilter over it, filled once and read back, less the same
//       of the empty archive: what of the gap is the list the tool runs
//   the workspace page's first fill, 80,000 object files: the Organiser's
//       start to idle with the rows drawn, less the same with an empty
//       workspace / the floor's start to idle with one listing with a stat of
//       every entry, every summary read, one strverscmp sort and a plain
//       GtkListStore shown by a tree view, less the same with an empty
//       workspace                                      target <= 1.5
// Each figure is wall and CPU time (all threads) of the part measured; each
// pair runs interleaved, round after round, and the first round is printed
// beside the median and the least. The first round of a size runs right
// after its files were made (their metadata in the page cache, as for a user
// who opens the archive a second time that day).
// Under X (xvfb-run -a -s "-screen 0 1600x1200x24"); the programs built
// beside this one (build/bin). Options: --rounds N (default 5), --sizes
// A,B,C (default 20000,80000,320000), --workspace-files N (default 80000, 0
// for none), --keep (the files stay, for a profile of one child). Files are
// made under $TMPDIR and deleted at the end.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/object_file_copies.h"
#include "bench/ratio_reporter.h"
#include "bench/temp_folder.h"
#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/settings.h"
#include "core/uuid.h"
#include "core/workspace.h"
#include "organiser/organiser_app.h"
#include "toolkit/app_frame.h"

namespace fs = std::filesystem;

// The Organiser's own configuration, as its main.cpp fills it: the child that
// runs the program goes through the frame's vel_main like the real one.
void vel_init_application_configuration(VelAppConf& configuration) {
  configuration.application_id = "org.velmoranth.Organiser";
  configuration.run = run;
  configuration.present = present;
}

namespace {

constexpr const char* kModeVariable = "VEL_BENCH_FRESH_FILL";
constexpr const char* kRowsVariable = "VEL_BENCH_FRESH_ROWS";
constexpr const char* kFolderVariable = "VEL_BENCH_FRESH_FOLDER";
constexpr const char* kMainWindowTitle = "Velmoranth Organiser 3.2.3";

double wall_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// ---- In the child: what it measures, and when the process is idle ----

struct Probe {
  double wall_start = 0;
  double cpu_start = 0;
  int expected_rows = 0;
  GtkTreeView* view = nullptr;
  bool armed = false;  // the fill has been asked for
  bool idle_added = false;
};

Probe g_probe;

// The end: nothing left of higher priority than this idle, the rows drawn.
gboolean report_idle(gpointer) {
  std::printf("%.6f %.6f\n", wall_now() - g_probe.wall_start, cpu_now() - g_probe.cpu_start);
  std::fflush(stdout);
  _exit(0);
}

int view_rows(GtkTreeView* view) {
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  return model != nullptr ? gtk_tree_model_iter_n_children(model, nullptr) : -1;
}

// Drawn with every row after the fill was asked for: the rest is the wait
// for whatever the draw left pending.
gboolean on_view_drawn(GtkWidget*, cairo_t*, gpointer) {
  if (g_probe.armed && !g_probe.idle_added && view_rows(g_probe.view) == g_probe.expected_rows) {
    g_probe.idle_added = true;
    g_idle_add_full(G_PRIORITY_LOW + 100, report_idle, nullptr, nullptr);
  }
  return FALSE;
}

void find_widgets(GtkWidget* widget, GType type, std::vector<GtkWidget*>& found) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) found.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  std::pair<GType, std::vector<GtkWidget*>*> args(type, &found);
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* a = static_cast<std::pair<GType, std::vector<GtkWidget*>*>*>(data);
        find_widgets(child, a->first, *a->second);
      },
      &args);
}

GtkWidget* first_of(GtkWidget* root, GType type) {
  std::vector<GtkWidget*> found;
  find_widgets(root, type, found);
  return found.empty() ? nullptr : found.front();
}

GtkWidget* mapped_main_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* main_window = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
    if (title != nullptr && std::strcmp(title, kMainWindowTitle) == 0 &&
        gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
      main_window = GTK_WIDGET(w->data);
    }
  }
  g_list_free(windows);
  return main_window;
}

// The Archive tab, switched to as its click does, once the window is idle.
gboolean click_archive_tab(gpointer data) {
  auto* notebook = GTK_NOTEBOOK(data);
  GtkWidget* page = gtk_notebook_get_nth_page(notebook, 1);
  g_probe.view = GTK_TREE_VIEW(first_of(page, GTK_TYPE_TREE_VIEW));
  g_signal_connect_after(g_probe.view, "draw", G_CALLBACK(on_view_drawn), nullptr);
  g_probe.wall_start = wall_now();
  g_probe.cpu_start = cpu_now();
  g_probe.armed = true;
  gtk_notebook_set_current_page(notebook, 1);
  return G_SOURCE_REMOVE;
}

// Waits for the main window, then for the process to be idle.
gboolean wait_for_main_window(gpointer) {
  GtkWidget* window = mapped_main_window();
  if (window == nullptr) return G_SOURCE_CONTINUE;
  GtkWidget* notebook = first_of(window, GTK_TYPE_NOTEBOOK);
  g_idle_add_full(G_PRIORITY_LOW + 100, click_archive_tab, notebook, nullptr);
  return G_SOURCE_REMOVE;
}

// The workspace page fills by itself at the start: from the process's start.
gboolean wait_for_workspace_view(gpointer) {
  GtkWidget* window = mapped_main_window();
  if (window == nullptr) return G_SOURCE_CONTINUE;
  GtkWidget* notebook = first_of(window, GTK_TYPE_NOTEBOOK);
  g_probe.view = GTK_TREE_VIEW(
      first_of(gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 0), GTK_TYPE_TREE_VIEW));
  g_signal_connect_after(g_probe.view, "draw", G_CALLBACK(on_view_drawn), nullptr);
  g_probe.armed = true;
  gtk_widget_queue_draw(GTK_WIDGET(g_probe.view));
  return G_SOURCE_REMOVE;
}

int run_organiser_child(int argc, char** argv, bool archive) {
  g_timeout_add(5, archive ? wait_for_main_window : wait_for_workspace_view, nullptr);
  return vel_main(argc, argv);
}

// ---- The floors' windows ----

GtkWidget* floor_view(bool archive) {
  GtkWidget* view = gtk_tree_view_new();
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                              GTK_SELECTION_MULTIPLE);
  auto add = [&](const char* title, GtkCellRenderer* cell, const char* attribute, int column) {
    if (GTK_IS_CELL_RENDERER_TEXT(cell))
      gtk_cell_renderer_text_set_fixed_height_from_font(GTK_CELL_RENDERER_TEXT(cell), 1);
    GtkTreeViewColumn* c =
        gtk_tree_view_column_new_with_attributes(title, cell, attribute, column, nullptr);
    gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(c, 200);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), c);
    return c;
  };
  if (archive) {
    add("Status", gtk_cell_renderer_pixbuf_new(), "icon-name", 1);
    add("Object ID", gtk_cell_renderer_text_new(), "text", 0);
  } else {
    add("Object ID", gtk_cell_renderer_text_new(), "text", 0);
    GtkCellRenderer* report = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* column = add("Latest report", report, "text", 0);
    gtk_tree_view_column_clear_attributes(column, report);
    gtk_tree_view_column_set_cell_data_func(
        column, report,
        [](GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
           gpointer) {
          gpointer summary = nullptr;
          gtk_tree_model_get(model, iter, 1, &summary, -1);
          const VelReport* latest =
              summary != nullptr ? static_cast<VelObjectFileSummary*>(summary)->latest_report.get()
                                 : nullptr;
          g_object_set(cell, "text", latest != nullptr ? latest->signature.c_str() : "", nullptr);
        },
        nullptr, nullptr);
  }
  gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(view), TRUE);
  return view;
}

// A window as the Organiser's: a notebook of two pages, each a list in a
// scrolled window; the floor's list on page `page`.
GtkNotebook* floor_window(GtkWidget* view, int page) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 800);
  GtkWidget* notebook = gtk_notebook_new();
  gtk_container_add(GTK_CONTAINER(window), notebook);
  for (int i = 0; i < 2; ++i) {
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scrolled), i == page ? view : gtk_tree_view_new());
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), scrolled,
                             gtk_label_new(i == 0 ? "Workspace object files" : "Archive"));
  }
  gtk_widget_show_all(window);
  return GTK_NOTEBOOK(notebook);
}

int hex_digit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0;
}

// The FAT-safe name's ID in UTF-8: an escape is a backquote and two hex
// digits of an ISO-8859-1 byte.
std::string decode_id(std::string_view fat_safe) {
  std::string id;
  id.reserve(fat_safe.size());
  for (size_t i = 0; i < fat_safe.size(); ++i) {
    auto c = static_cast<unsigned char>(fat_safe[i]);
    if (c == '`' && i + 2 < fat_safe.size()) {
      c = static_cast<unsigned char>(hex_digit(fat_safe[i + 1]) << 4 | hex_digit(fat_safe[i + 2]));
      i += 2;
    }
    if (c < 0x80) {
      id += static_cast<char>(c);
    } else {
      id += static_cast<char>(0xC0 | c >> 6);
      id += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return id;
}

// The archive page's floor, from the listing to idle with the rows drawn.
gboolean fill_archive_floor(gpointer data) {
  auto* notebook = GTK_NOTEBOOK(data);
  g_probe.wall_start = wall_now();
  g_probe.cpu_start = cpu_now();
  g_probe.armed = true;
  const char* folder = g_getenv(kFolderVariable);
  DIR* dir = opendir(folder);
  // The names where they were read: one buffer.
  std::string names;
  std::vector<std::pair<size_t, size_t>> objects;
  std::vector<std::string_view> locks;
  std::vector<std::pair<size_t, size_t>> lock_spans;
  while (const struct dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.ends_with(".velmoranth")) {
      objects.emplace_back(names.size(), name.size() - 11);
    } else if (name.ends_with(".lock")) {
      lock_spans.emplace_back(names.size(), name.size() - 5);
    } else {
      continue;
    }
    names.append(name);
  }
  closedir(dir);
  for (auto [at, length] : lock_spans) locks.emplace_back(names.data() + at, length);
  std::sort(locks.begin(), locks.end());
  std::vector<std::pair<std::string, bool>> rows;
  rows.reserve(objects.size());
  for (auto [at, length] : objects) {
    const std::string_view base(names.data() + at, length);
    rows.emplace_back(decode_id(base), std::binary_search(locks.begin(), locks.end(), base));
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return strverscmp(a.first.c_str(), b.first.c_str()) < 0;
  });
  GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
  for (const auto& [id, locked] : rows) {
    gtk_list_store_insert_with_values(store, nullptr, -1, 0, id.c_str(), 1,
                                      locked ? "changes-prevent-symbolic" : nullptr, -1);
  }
  gtk_tree_view_set_model(g_probe.view, GTK_TREE_MODEL(store));
  gtk_notebook_set_current_page(notebook, 1);
  return G_SOURCE_REMOVE;
}

std::vector<std::unique_ptr<VelObjectFileSummary>> g_summaries;

// The workspace page's floor, listed and shown at the start.
gboolean fill_workspace_floor(gpointer) {
  g_probe.armed = true;
  const char* folder = g_getenv(kFolderVariable);
  DIR* dir = opendir(folder);
  std::vector<std::pair<std::string, VelObjectFileSummary*>> rows;
  struct stat st;
  while (const struct dirent* e = readdir(dir)) {
    if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string_view name = e->d_name;
    if (!name.ends_with(".velmoranth")) continue;
    std::unique_ptr<VelObjectFileSummary> summary =
        vel_object_file_io_read_summary_in_folder(dirfd(dir), e->d_name, folder);
    if (!summary) continue;
    rows.emplace_back(decode_id(name.substr(0, name.size() - 11)), summary.get());
    g_summaries.push_back(std::move(summary));
  }
  closedir(dir);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return strverscmp(a.first.c_str(), b.first.c_str()) < 0;
  });
  GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_POINTER);
  for (const auto& [id, summary] : rows)
    gtk_list_store_insert_with_values(store, nullptr, -1, 0, id.c_str(), 1, summary, -1);
  gtk_tree_view_set_model(g_probe.view, GTK_TREE_MODEL(store));
  return G_SOURCE_REMOVE;
}

int run_floor_child(bool archive) {
  gtk_init(nullptr, nullptr);
  GtkWidget* view = floor_view(archive);
  g_probe.view = GTK_TREE_VIEW(view);
  g_signal_connect_after(view, "draw", G_CALLBACK(on_view_drawn), nullptr);
  GtkNotebook* notebook = floor_window(view, archive ? 1 : 0);
  if (archive) {
    // The page switched to once the window is idle, as the Organiser's.
    g_idle_add_full(G_PRIORITY_LOW + 100, fill_archive_floor, notebook, nullptr);
  } else {
    // From the process's start, as the Organiser's workspace figure.
    fill_workspace_floor(nullptr);
  }
  gtk_main();
  return 0;
}

// ---- The driver ----

struct Figure {
  double wall = -1;
  double cpu = -1;
};

// Runs the command with the environment added, reads its one line of
// figures (or, with `whole`, measures the whole process) and waits for it.
Figure run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 bool whole, const std::string& out_path = "/dev/null") {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const double start = wall_now();
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    const int out =
        whole ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : pipe_fds[1];
    dup2(out, STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(pipe_fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string line;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) line.append(buffer, size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double wall = wall_now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  Figure figure;
  if (whole) {
    figure.wall = wall;
    figure.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  } else if (std::sscanf(line.c_str(), "%lf %lf", &figure.wall, &figure.cpu) != 2) {
    return {};
  }
  return figure;
}

struct Series {
  std::vector<Figure> runs;
  bool failed = false;
  void add(const Figure& f) {
    if (f.wall < 0) failed = true;
    runs.push_back(f);
  }
  std::vector<double> walls() const {
    std::vector<double> v;
    for (const Figure& f : runs) v.push_back(f.wall);
    return v;
  }
  std::vector<double> cpus() const {
    std::vector<double> v;
    for (const Figure& f : runs) v.push_back(f.cpu);
    return v;
  }
};

// The series less the median of the baseline's.
Series less(const Series& a, const Series& baseline) {
  const double wall = vel_bench_median(baseline.walls());
  const double cpu = vel_bench_median(baseline.cpus());
  Series s;
  s.failed = a.failed || baseline.failed;
  for (const Figure& f : a.runs) s.runs.push_back({f.wall - wall, f.cpu - cpu});
  return s;
}

double first_of(const std::vector<double>& v) {
  return v.empty() ? 0 : v.front();
}

double least_of(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

void print_series(const char* what, const Series& s) {
  if (s.failed) {
    std::printf("  %-44s FAILED\n", what);
    return;
  }
  std::printf(
      "  %-44s wall first %8.1f median %8.1f least %8.1f ms | cpu first %8.1f median %8.1f "
      "ms\n",
      what, first_of(s.walls()) * 1e3, vel_bench_median(s.walls()) * 1e3, least_of(s.walls()) * 1e3,
      first_of(s.cpus()) * 1e3, vel_bench_median(s.cpus()) * 1e3);
}

// First and median ratios, wall and CPU, each against its target.
void print_ratios(const std::string& what, const Series& a, const Series& b, double target) {
  if (a.failed || b.failed || a.runs.empty() || b.runs.empty()) {
    std::printf("%s: not measured (target at most %.1f)\n", what.c_str(), target);
    return;
  }
  vel_bench_print_target((what + ", first run, wall").c_str(),
                         first_of(a.walls()) / first_of(b.walls()), target);
  vel_bench_print_target((what + ", first run, cpu").c_str(),
                         first_of(a.cpus()) / first_of(b.cpus()), target);
  vel_bench_print_target((what + ", median, wall").c_str(),
                         vel_bench_median(a.walls()) / vel_bench_median(b.walls()), target);
  vel_bench_print_target((what + ", median, cpu").c_str(),
                         vel_bench_median(a.cpus()) / vel_bench_median(b.cpus()), target);
}

std::string archive_id(size_t i) {
  char id[32];
  std::snprintf(id, sizeof id, "Inv %zu-%zu", 1990 + i % 35, i * 7919 % 1000003);
  return id;
}

void make_archive(const std::string& folder, size_t files) {
  fs::create_directories(folder);
  for (size_t i = 0; i < files; ++i) {
    const std::string base = folder + "/" + archive_id(i);
    std::ofstream(base + ".velmoranth") << "object file";
    if (i % 4 == 0) std::ofstream(base + ".lock") << "lock";
  }
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A user's configuration whose workspace lists `documents` object files and
// names the archive folder (none when empty).
bool make_user(const std::string& root, const std::string& archive, size_t documents,
               std::string& documents_folder) {
  const std::string home = root + "/home";
  const std::string config = root + "/config";
  fs::create_directories(home);
  fs::create_directories(config);
  VelWorkspaceUserFoldersScope folders(VelWorkspaceUserFolders{home, config});
  if (!vel_workspace_create(home + "/Velmoranth Workspace")) return false;
  std::unique_ptr<VelWorkspace> workspace = vel_workspace_open();
  if (!workspace) return false;
  if (!vel_settings_load(*workspace->settings, VEL_SETTINGS_GROUP_ALL)) return false;
  if (!archive.empty()) {
    vel_settings_set_archive_path(*workspace->settings, archive);
    if (!vel_settings_save(*workspace->settings, VEL_SETTINGS_GROUP_ARCHIVE)) return false;
  }
  documents_folder = workspace->documents_folder_path;
  if (!vel_bench_write_object_file_copies(documents_folder, documents)) return false;
  vel_workspace_close(workspace.release());
  return true;
}

std::vector<std::string> user_env(const std::string& root) {
  return {"HOME=" + root + "/home", "XDG_CONFIG_HOME=" + root + "/config"};
}

int run_driver(int argc, char** argv) {
  int rounds = 5;
  std::vector<size_t> sizes = {20000, 80000, 320000};
  size_t workspace_files = 80000;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--keep") keep = true;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rounds") {
      rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--sizes") {
      sizes.clear();
      const std::string list = argv[i + 1];
      for (size_t at = 0;;) {
        const size_t comma = list.find(',', at);
        sizes.push_back(static_cast<size_t>(std::atol(list.substr(at, comma - at).c_str())));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    } else if (option == "--workspace-files") {
      workspace_files = static_cast<size_t>(std::atol(argv[i + 1]));
    }
  }
  const std::string bin = fs::read_symlink("/proc/self/exe").parent_path().string();
  const std::string self = bin + "/bench_fresh_fills";
  const std::string tool = bin + "/velorganiser-tool";
  const std::string floor_tool = bin + "/bench_archive_list_floor";
  const std::string store_floor_tool = bin + "/bench_archive_list_store_floor";
  const std::string root = vel_bench_temp_folder("vel-bench-fresh");
  if (root.empty()) return 1;
  std::printf("Each figure in a fresh process; %d rounds, interleaved.\n", rounds);
  {
    FILE* load = std::fopen("/proc/loadavg", "r");
    char text[128] = "";
    if (load != nullptr && std::fgets(text, sizeof text, load) != nullptr)
      std::printf("load at the start: %s", text);
    if (load != nullptr) std::fclose(load);
  }

  // The empty archive: the listing tool's cost without rows.
  const std::string empty_archive = root + "/archive-empty";
  fs::create_directories(empty_archive);
  for (size_t files : sizes) {
    const std::string archive = root + "/archive-" + std::to_string(files);
    make_archive(archive, files);
    const std::string user = root + "/user-" + std::to_string(files);
    std::string documents;
    if (!make_user(user, archive, 0, documents)) {
      std::fprintf(stderr, "could not make the user: %s\n", vel_error_get());
      return 1;
    }
    std::vector<std::string> organiser_env = user_env(user);
    organiser_env.push_back(std::string(kModeVariable) + "=organiser-archive");
    organiser_env.push_back(std::string(kRowsVariable) + "=" + std::to_string(files));
    std::vector<std::string> floor_env = {std::string(kModeVariable) + "=floor-archive",
                                          std::string(kRowsVariable) + "=" + std::to_string(files),
                                          std::string(kFolderVariable) + "=" + archive};
    Series organiser, floor, listing, listing_empty, listing_floor, store_floor, store_floor_empty;
    const std::string tool_out = root + "/tool.out";
    const std::string floor_out = root + "/floor.out";
    const std::string store_floor_out = root + "/store-floor.out";
    bool identical = true;
    bool store_identical = true;
    for (int round = 0; round < rounds; ++round) {
      organiser.add(run_child({self}, organiser_env, false));
      floor.add(run_child({self}, floor_env, false));
      listing.add(run_child({tool, "archive-list", archive}, {}, true, tool_out));
      listing_floor.add(run_child({floor_tool, archive}, {}, true, floor_out));
      listing_empty.add(run_child({tool, "archive-list", empty_archive}, {}, true));
      store_floor.add(run_child({store_floor_tool, archive}, {}, true, store_floor_out));
      store_floor_empty.add(run_child({store_floor_tool, empty_archive}, {}, true));
      if (round == 0) {
        identical = file_bytes(tool_out) == file_bytes(floor_out);
        store_identical = file_bytes(tool_out) == file_bytes(store_floor_out);
      }
    }
    std::printf("\n%zu archived files, a quarter locked:\n", files);
    print_series("archive tab's first fill (Organiser)", organiser);
    print_series("archive tab's floor", floor);
    print_series("archive-list, whole process", listing);
    print_series("archive-list of an empty archive", listing_empty);
    print_series("archive-list floor (C), whole process", listing_floor);
    const Series listing_rows = less(listing, listing_empty);
    print_series("archive-list less the empty archive", listing_rows);
    const Series store_floor_rows = less(store_floor, store_floor_empty);
    print_series("C floor + list store and filter, less empty", store_floor_rows);
    if (!identical) std::printf("  the floor's lines differ from the tool's: NOT COMPARABLE\n");
    if (!store_identical)
      std::printf("  the store floor's lines differ from the tool's: NOT COMPARABLE\n");
    const std::string n = std::to_string(files);
    print_ratios("archive tab's first fill / floor, " + n, organiser, floor, 1.5);
    print_ratios("archive-list less empty / C floor, " + n, listing_rows, listing_floor, 1.5);
    std::printf("archive-list whole process / C floor, %s: median wall %.2f, cpu %.2f\n", n.c_str(),
                vel_bench_median(listing.walls()) / vel_bench_median(listing_floor.walls()),
                vel_bench_median(listing.cpus()) / vel_bench_median(listing_floor.cpus()));
    if (!listing_rows.failed && !store_floor_rows.failed) {
      std::printf(
          "archive-list less empty / C floor + list store and filter less empty, %s (no target): "
          "first wall %.2f, cpu %.2f; median wall %.2f, cpu %.2f\n",
          n.c_str(), first_of(listing_rows.walls()) / first_of(store_floor_rows.walls()),
          first_of(listing_rows.cpus()) / first_of(store_floor_rows.cpus()),
          vel_bench_median(listing_rows.walls()) / vel_bench_median(store_floor_rows.walls()),
          vel_bench_median(listing_rows.cpus()) / vel_bench_median(store_floor_rows.cpus()));
    }
    std::fflush(stdout);
    if (!keep) fs::remove_all(archive);
  }

  if (workspace_files > 0) {
    const std::string full = root + "/user-workspace";
    const std::string empty = root + "/user-empty";
    std::string full_documents, empty_documents;
    if (!make_user(full, "", workspace_files, full_documents) ||
        !make_user(empty, "", 0, empty_documents)) {
      std::fprintf(stderr, "could not make the workspace: %s\n", vel_error_get());
      return 1;
    }
    auto organiser_env = [&](const std::string& user, size_t rows) {
      std::vector<std::string> env = user_env(user);
      env.push_back(std::string(kModeVariable) + "=organiser-workspace");
      env.push_back(std::string(kRowsVariable) + "=" + std::to_string(rows));
      return env;
    };
    auto floor_env = [&](const std::string& documents, size_t rows) {
      return std::vector<std::string>{std::string(kModeVariable) + "=floor-workspace",
                                      std::string(kRowsVariable) + "=" + std::to_string(rows),
                                      std::string(kFolderVariable) + "=" + documents};
    };
    Series organiser, organiser_empty, floor, floor_empty;
    for (int round = 0; round < rounds; ++round) {
      organiser.add(run_child({self}, organiser_env(full, workspace_files), false));
      floor.add(run_child({self}, floor_env(full_documents, workspace_files), false));
      organiser_empty.add(run_child({self}, organiser_env(empty, 0), false));
      floor_empty.add(run_child({self}, floor_env(empty_documents, 0), false));
    }
    std::printf("\nworkspace of %zu object files, start to idle with the rows drawn:\n",
                workspace_files);
    print_series("Organiser", organiser);
    print_series("Organiser, empty workspace", organiser_empty);
    print_series("floor", floor);
    print_series("floor, empty workspace", floor_empty);
    const Series fill = less(organiser, organiser_empty);
    const Series floor_fill = less(floor, floor_empty);
    print_series("workspace fill (less the empty start)", fill);
    print_series("floor's fill (less its empty start)", floor_fill);
    print_ratios("workspace first fill / floor, " + std::to_string(workspace_files), fill,
                 floor_fill, 1.5);
  }
  {
    FILE* load = std::fopen("/proc/loadavg", "r");
    char text[128] = "";
    if (load != nullptr && std::fgets(text, sizeof text, load) != nullptr)
      std::printf("\nload at the end: %s", text);
    if (load != nullptr) std::fclose(load);
  }
  if (keep) {
    std::printf("files kept in %s\n", root.c_str());
  } else {
    fs::remove_all(root);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = g_getenv(kModeVariable);
  if (mode == nullptr) return run_driver(argc, argv);
  // A child that never gets idle with its rows (a dialog nobody answers, a
  // row missing) ends, and its run counts as failed.
  alarm(120);
  const char* rows = g_getenv(kRowsVariable);
  g_probe.expected_rows = rows != nullptr ? std::atoi(rows) : 0;
  const std::string m = mode;
  // The workspace figures run from the process's start: its CPU time from
  // zero, its wall time from here (the loader's few milliseconds alike on
  // both sides, and taken out with the empty workspace's).
  g_probe.wall_start = wall_now();
  g_probe.cpu_start = 0;
  if (m == "organiser-archive") return run_organiser_child(argc, argv, true);
  if (m == "organiser-workspace") return run_organiser_child(argc, argv, false);
  if (m == "floor-archive") return run_floor_child(true);
  if (m == "floor-workspace") return run_floor_child(false);
  return 2;
}
