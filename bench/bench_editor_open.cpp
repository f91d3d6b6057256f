// Opening a 200 MB object file in the Editor ("velmoranth-editor -e FILE":
// 40 photos of about 5 MB, 10 report types x 20 reports x 5 views x 200
// marks) until the main window is painted and then its first view page,
// which the benchmark switches to. A file of one view opened the same way is
// what starting the Editor costs on its own, so the file's own share, the
// large file's opening minus the one-view file's, is set against the floor
// of opening it: reading the file's summary and copying each photo's bytes
// into a temporary file of its own, as the open does (target at most 3).
// The Editor runs in a child
// process of this program, the real program's run with a watcher that
// switches the page and reports when the canvas has painted the view. Peak
// memory, with the one-view run as the baseline: what the large file adds to
// the Editor's peak against what it adds to a child that only reads the file
// (the model), plus at most 1.5 times the largest decoded photo. Needs an X
// display (xvfb-run); the workspace lives in a temporary home folder.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_home.h"
#include "bench/bench_photos.h"
#include "bench/ratio_reporter.h"
#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/platform.h"
#include "core/raii.h"
#include "core/workspace.h"
#include "editor/editor_start.h"
#include "editor/view_canvas.h"
#include "toolkit/app_frame.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The sizes of the file; the small file, one of each, shows the cost of
// starting the Editor, which no work on the model can take away.
struct FileShape {
  int photos;
  int report_types;
  int reports;
  int views;
  int marks;
};
constexpr FileShape kLargeFile = {40, 10, 20, 5, 200};
constexpr FileShape kSmallFile = {1, 1, 1, 1, 1};
constexpr int kPhotoWidth = 3000;
constexpr int kPhotoHeight = 2000;

// ---- the child: the Editor with a watcher ----

Clock::time_point g_child_start;

void collect_canvases(GtkWidget* widget, std::vector<GtkWidget*>& found) {
  if (VIEW_IS_CANVAS(widget)) found.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          collect_canvases(child, *static_cast<std::vector<GtkWidget*>*>(data));
        },
        &found);
  }
}

GtkNotebook* notebook_above(GtkWidget* widget) {
  for (GtkWidget* w = widget; w != nullptr; w = gtk_widget_get_parent(w)) {
    if (GTK_IS_NOTEBOOK(w)) return GTK_NOTEBOOK(w);
  }
  return nullptr;
}

double g_window_seconds = 0;

double child_seconds() {
  return std::chrono::duration<double>(Clock::now() - g_child_start).count();
}

gboolean report_painted(gpointer) {
  std::printf("painted %ld %.3f %.3f\n", vel_bench_status_kib("VmHWM:"), g_window_seconds,
              child_seconds());
  std::fflush(stdout);
  _exit(0);
}

gboolean show_view_page(gpointer notebook) {
  gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 1);
  return G_SOURCE_REMOVE;
}

// The first frame paints the main window with its text sheet page; the view
// page is shown after it, and the report follows the frame that painted it.
gboolean canvas_drawn(GtkWidget* widget, cairo_t*, gpointer notebook) {
  if (view_canvas_has_view(VIEW_CANVAS(widget))) {
    g_idle_add(report_painted, nullptr);
  } else if (g_window_seconds == 0) {
    g_window_seconds = child_seconds();
    g_idle_add(show_view_page, notebook);
  }
  return FALSE;
}

// Waits for the main window's canvas and its notebook of pages.
gboolean watch(gpointer) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* canvas = nullptr;
  for (GList* l = toplevels; l != nullptr && canvas == nullptr; l = l->next) {
    std::vector<GtkWidget*> found;
    collect_canvases(GTK_WIDGET(l->data), found);
    if (!found.empty() && gtk_widget_get_mapped(found.front())) canvas = found.front();
  }
  g_list_free(toplevels);
  if (canvas == nullptr) return G_SOURCE_CONTINUE;
  GtkNotebook* notebook = notebook_above(canvas);
  if (notebook == nullptr || gtk_notebook_get_n_pages(notebook) < 2) return G_SOURCE_CONTINUE;
  // Before the canvas's own handler, which ends the emission. Should the
  // first frame have passed already, the text sheet page is painted again.
  g_signal_connect(canvas, "draw", G_CALLBACK(canvas_drawn), notebook);
  gtk_widget_queue_draw(canvas);
  return G_SOURCE_REMOVE;
}

void run_watched(int argc, char** argv) {
  g_timeout_add(2, watch, nullptr);
  run(argc, argv);
}

int child_read(const char* path) {
  const auto start = Clock::now();
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(path);
  std::printf("read %ld %.3f %d\n", vel_bench_status_kib("VmHWM:"),
              std::chrono::duration<double>(Clock::now() - start).count(), file != nullptr ? 1 : 0);
  return 0;
}

// ---- the parent ----

std::string make_photo_jpeg() {
  std::vector<uint32_t> pixels(static_cast<size_t>(kPhotoWidth) * kPhotoHeight);
  uint32_t seed = 12345;
  for (int y = 0; y < kPhotoHeight; ++y) {
    for (int x = 0; x < kPhotoWidth; ++x) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t noise = (seed >> 16) & 0x7F;
      const uint32_t r = (x * 200 / kPhotoWidth + noise) & 0xFF;
      const uint32_t g = (y * 200 / kPhotoHeight + noise) & 0xFF;
      const uint32_t b = (80 + noise) & 0xFF;
      pixels[static_cast<size_t>(y) * kPhotoWidth + x] = r << 16 | g << 8 | b;
    }
  }
  size_t length = 0;
  VelGPtr<uint8_t> jpeg =
      vel_jpeg_compress_to_memory(pixels.data(), kPhotoWidth, kPhotoHeight, 90, &length);
  return jpeg ? std::string(reinterpret_cast<const char*>(jpeg.get()), length) : std::string();
}

// Writes the file; `photos`, when given, receives where the photos lie in it.
bool write_file(const std::string& path, const std::string& jpeg, const FileShape& shape,
                std::vector<VelBenchByteRange>* photos = nullptr) {
  auto file = vel_object_file_new();
  file->object_id = fs::path(path).stem().string();
  std::vector<VelImage*> images;
  for (int i = 0; i < shape.photos; ++i) {
    FILE* f = vel_platform_create_temp_file();
    std::fwrite(jpeg.data(), 1, jpeg.size(), f);
    std::fflush(f);
    images.push_back(file->images.append(
        vel_image_new(f, static_cast<uint32_t>(jpeg.size()), kPhotoWidth, kPhotoHeight)));
  }
  int number = 0;
  for (int t = 0; t < shape.report_types; ++t) {
    VelLangstr name;
    name.translations.push_back({"en", "Survey " + std::to_string(t + 1)});
    VelReportType* type = file->report_types.append(vel_report_type_new(name));
    std::vector<VelView*> views;
    for (int v = 0; v < shape.views; ++v) {
      auto view = vel_view_new();
      view->image = images[static_cast<size_t>((t * shape.views + v) % shape.photos)];
      view->sides_size = 40;
      VelView* added = type->views.append(std::move(view));
      for (int m = 0; m < shape.marks; ++m) {
        auto mark = vel_mark_new();
        mark->number = ++number;
        vel_view_add_mark(*added, std::move(mark));
      }
      views.push_back(added);
    }
    for (int r = 0; r < shape.reports; ++r) {
      VelReport* report = type->reports.append(vel_report_new());
      report->date = VelDate{2000 + r, 1 + t, 1};
      for (int v = 0; v < shape.views; ++v) {
        VelViewAppearance* appearance =
            report->view_appearances.append(vel_view_appearance_new(views[static_cast<size_t>(v)]));
        appearance->name.translations.push_back({"en", "View " + std::to_string(v + 1)});
        int m = 0;
        for (VelMark* mark : views[static_cast<size_t>(v)]->marks) {
          VelMarkAppearance* a = appearance->mark_appearances.append(vel_mark_appearance_new(mark));
          a->colour = 0xC02020;
          a->id_shown = true;
          const double cx = 100 + (m * 397 + r) % (kPhotoWidth - 200);
          const double cy = 100 + (m * 613 + r) % (kPhotoHeight - 200);
          a->id_x = cx;
          a->id_y = cy - 40;
          auto figure = vel_figure_new();
          figure->kind = VEL_FIGURE_KIND_RECTANGLE;
          vel_figure_add_point(*figure, vel_point_new(cx - 30, cy - 20));
          vel_figure_add_point(*figure, vel_point_new(cx + 30, cy + 20));
          vel_mark_appearance_add_figure(*a, std::move(figure));
          ++m;
        }
      }
    }
    type->ongoing = true;
  }
  if (!vel_object_file_io_write(*file, path)) {
    std::fprintf(stderr, "%s\n", vel_error_get());
    return false;
  }
  if (photos != nullptr) *photos = vel_bench_find_image_ranges(path, *file);
  return photos == nullptr || photos->size() == static_cast<size_t>(shape.photos);
}

struct Setup {
  VelBenchHome home{"vel-bench-open"};
  std::string file;
  std::string small_file;
  std::string self;
  std::vector<VelBenchByteRange> photos;

  Setup() {
    if (home.documents.empty()) return;
    const std::string jpeg = make_photo_jpeg();
    if (jpeg.empty()) return;
    const std::string path = home.documents + "/BIG1.velmoranth";
    const std::string small_path = home.documents + "/SMALL1.velmoranth";
    if (!write_file(path, jpeg, kLargeFile, &photos) || !write_file(small_path, jpeg, kSmallFile)) {
      return;
    }
    file = path;
    small_file = small_path;
    self = fs::read_symlink("/proc/self/exe").string();
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Runs the command, returning the seconds until it wrote its first line (or
// ended) and that line.
double run_child(const std::vector<std::string>& arguments, std::string* line) {
  Setup& s = setup();
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : s.home.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const auto start = Clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return -1;
  }
  std::string text;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') text += c;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(fds[0]);
  waitpid(child, nullptr, 0);
  if (line != nullptr) *line = text;
  return seconds;
}

long g_editor_peak_kib = -1;
long g_small_editor_peak_kib = -1;
// Inside the child, from its main: the main window's text sheet painted, and
// the view page painted.
double g_child_window_seconds = 0;
double g_child_painted_seconds = 0;
long g_model_peak_kib = -1;
long g_small_model_peak_kib = -1;

// Times the Editor on the file until it painted the view; the figures from
// inside the child are kept for the large file.
void open_until_view_painted(benchmark::State& state, const std::string& file, bool keep_figures) {
  if (file.empty()) {
    state.SkipWithError("the workspace or the file could not be made");
    return;
  }
  for (auto _ : state) {
    std::string line;
    const double seconds = run_child({setup().self, "--open", file}, &line);
    if (seconds < 0 || !line.starts_with("painted ")) {
      state.SkipWithError("the Editor ended before it painted the view");
      return;
    }
    long peak = 0;
    double window = 0;
    double painted = 0;
    std::sscanf(line.c_str() + 8, "%ld %lf %lf", &peak, &window, &painted);
    if (keep_figures) {
      g_editor_peak_kib = peak;
      g_child_window_seconds = window;
      g_child_painted_seconds = painted;
    } else {
      g_small_editor_peak_kib = peak;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_OpenUntilViewPainted(benchmark::State& state) {
  open_until_view_painted(state, setup().file, true);
}

void BM_OpenSmallFileUntilViewPainted(benchmark::State& state) {
  open_until_view_painted(state, setup().small_file, false);
}

// The floor of the file's share: its summary, and each photo copied into a
// temporary file of its own, where the open keeps it. The copies are
// dropped after the clock stops, as the Editor drops them at its end.
void BM_SummaryAndPhotoCopies(benchmark::State& state) {
  const Setup& s = setup();
  if (s.file.empty()) {
    state.SkipWithError("the workspace or the file could not be made");
    return;
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    std::unique_ptr<VelObjectFileSummary> summary = vel_object_file_io_read_summary(s.file);
    const int in = open(s.file.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = summary != nullptr && in >= 0;
    std::vector<VelFilePtr> copies;
    for (const VelBenchByteRange& photo : s.photos) {
      if (!ok) break;
      copies.emplace_back(vel_platform_create_temp_file());
      ok = copies.back() != nullptr;
      loff_t from = static_cast<loff_t>(photo.offset);
      for (uint64_t left = photo.size; ok && left > 0;) {
        const ssize_t n = copy_file_range(in, &from, fileno(copies.back().get()), nullptr,
                                          static_cast<size_t>(left), 0);
        ok = n > 0;
        left -= n > 0 ? static_cast<uint64_t>(n) : 0;
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (in >= 0) close(in);
    if (!ok) {
      state.SkipWithError("reading the summary or copying a photo failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(BM_OpenUntilViewPainted)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSmallFileUntilViewPainted)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryAndPhotoCopies)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

// The child runs the Editor's own session with the watcher.
void vel_init_application_configuration(VelAppConf& configuration) {
  configuration.application_id = "org.velmoranth.Editor";
  configuration.run = run_watched;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--open") == 0) {
    g_child_start = Clock::now();
    char* child_argv[] = {argv[0], const_cast<char*>("-e"), argv[2], nullptr};
    return vel_main(3, child_argv);
  }
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) return child_read(argv[2]);
  vel_bench_initialize(&argc, argv, 3);
  if (setup().file.empty()) return 1;
  std::printf("file: %.1f MB\n", static_cast<double>(fs::file_size(setup().file)) / 1e6);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double large = reporter.times["BM_OpenUntilViewPainted"];
  const double small = reporter.times["BM_OpenSmallFileUntilViewPainted"];
  const double floor = reporter.times["BM_SummaryAndPhotoCopies"];
  const char* what =
      "open until the view is painted, less the one-view file's / summary and photo copies";
  if (large > 0 && small > 0 && floor > 0) {
    vel_bench_print_target(what, (large - small) / floor, 3.0);
    std::printf(
        "(open until the view is painted / summary and photo copies: %.3f; the one-view "
        "file's / the same: %.3f)\n",
        large / floor, small / floor);
  } else {
    std::printf("%s: not measured (target at most 3.0)\n", what);
  }
  // Peak memory of a child that only reads the file.
  auto read_alone = [](const std::string& path, long& peak_kib) {
    std::string line;
    run_child({setup().self, "--read", path}, &line);
    double seconds = 0;
    if (line.starts_with("read ")) std::sscanf(line.c_str() + 5, "%ld %lf", &peak_kib, &seconds);
    return seconds;
  };
  const double read_seconds = read_alone(setup().file, g_model_peak_kib);
  read_alone(setup().small_file, g_small_model_peak_kib);
  std::printf("reading the file alone: %.0f ms\n", read_seconds * 1000);
  const long photo_kib = static_cast<long>(kPhotoWidth) * kPhotoHeight * 4 / 1024;
  const long editor_share = g_editor_peak_kib - g_small_editor_peak_kib;
  const long model_share = g_model_peak_kib - g_small_model_peak_kib;
  std::printf(
      "peak memory over the one-view file's: Editor +%ld KiB, reading the model alone +%ld KiB, "
      "largest decoded photo %ld KiB\n",
      editor_share, model_share, photo_kib);
  vel_bench_print_target(
      "peak memory, Editor - model, in decoded photos",
      static_cast<double>(editor_share - model_share) / static_cast<double>(photo_kib), 1.5);
  std::printf(
      "inside the Editor (last run): main window painted after %.0f ms, view page painted "
      "after %.0f ms\n",
      g_child_window_seconds * 1000, g_child_painted_seconds * 1000);
  benchmark::Shutdown();
  return 0;
}
