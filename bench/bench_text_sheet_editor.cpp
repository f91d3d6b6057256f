// The template editor's text sheet of 100 segments x 10 blocks x 10 rows,
// drawn scrolled to its middle after its first drawing, against a sheet of
// one screenful. Prints the ratio and the scrolled drawing's time. Needs an X
// display (xvfb-run) for the widget.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/raii.h"
#include "core/template.h"
#include "managers/templates/text_sheet_editor.h"
#include "toolkit/app_assets.h"
#include "toolkit/resources.h"

namespace {

// Requested size of the editor, and size of the image surface that the timed drawings go to.
constexpr int kWidth = 900;
constexpr int kHeight = 600;

// Set in main, before any benchmark runs, to a workspace that lives on main's stack.
VelWorkspace* g_workspace = nullptr;

VelLangstr text(const std::string& s) {
  VelLangstr t;
  t.translations.push_back({"", s});
  return t;
}

// A template with one report type. Every row holds a single text field, so 100 x 10 x 10 gives
// 10000 rows.
std::unique_ptr<VelTemplate> make_template(int segments, int blocks, int rows) {
  std::unique_ptr<VelTemplate> templ = vel_template_new();
  VelTemplateReportType* type =
      vel_template_add_report_type(*templ, vel_template_report_type_new(text("Condition")));
  for (int s = 0; s < segments; ++s) {
    VelLangstr sh = text("Segment " + std::to_string(s + 1));
    VelTextSheetSegment* segment =
        vel_template_report_type_add_segment(*type, vel_text_sheet_segment_new(&sh));
    for (int b = 0; b < blocks; ++b) {
      VelLangstr bh = text("Block " + std::to_string(b + 1));
      VelTextSheetBlock* block =
          vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(&bh));
      for (int r = 0; r < rows; ++r) {
        VelLangstr caption = text("Caption of row " + std::to_string(r + 1));
        VelTextSheetRow* row =
            vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&caption));
        vel_text_sheet_row_add_field(*row,
                                     vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT));
      }
    }
  }
  return templ;
}

// The editor in a window of its own, drawn once; scrolled to the middle of
// its content when asked. The timed drawings go to an image surface of the
// same size.
void run_drawing(benchmark::State& state, VelTemplate& templ, bool scroll_to_middle) {
  templates_manager::ManagerRecord record{nullptr, g_workspace};
  // An offscreen window lets the editor be realized and drawn without any visible window.
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* editor = templates_manager::text_sheet_editor_new_for_report_type(
      record, templ, *templ.report_types.first());
  gtk_widget_set_size_request(editor, kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(window), editor);
  gtk_widget_show_all(window);
  VelCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight));
  VelCairoPtr cr(cairo_create(surface.get()));
  // This first drawing happens before the loop, so the loop times repeated drawings. After it, the
  // adjustment's upper value holds the content height that the scrolling needs.
  gtk_widget_draw(editor, cr.get());
  GtkAdjustment* v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(editor));
  if (scroll_to_middle) {
    // Scrolls to half the content height. With an upper value of 200000, the view starts at
    // 100000.
    gtk_adjustment_set_value(v, gtk_adjustment_get_upper(v) / 2);
  }
  for (auto _ : state) {
    gtk_widget_draw(editor, cr.get());
    cairo_surface_flush(surface.get());
  }
  // Reports the content height after the runs, showing how tall the sheet laid out.
  state.counters["content_height"] = gtk_adjustment_get_upper(v);
  // Destroying the window also destroys the editor it contains.
  gtk_widget_destroy(window);
}

void BM_ScrolledLongSheet(benchmark::State& state) {
  // Static, so the large template is built once however often the benchmark function is called.
  static std::unique_ptr<VelTemplate> templ = make_template(100, 10, 10);
  run_drawing(state, *templ, true);
}

void BM_OneScreenful(benchmark::State& state) {
  // One segment, one block and 12 rows: about one screenful.
  static std::unique_ptr<VelTemplate> templ = make_template(1, 1, 12);
  run_drawing(state, *templ, false);
}

// The first drawing of the long sheet lays out every part.
void BM_FirstDrawingOfTheLongSheet(benchmark::State& state) {
  static std::unique_ptr<VelTemplate> templ = make_template(100, 10, 10);
  templates_manager::ManagerRecord record{nullptr, g_workspace};
  VelCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight));
  VelCairoPtr cr(cairo_create(surface.get()));
  // Creating and destroying the editor are paused out, so each iteration times only the first
  // drawing of a fresh editor.
  for (auto _ : state) {
    state.PauseTiming();
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* editor = templates_manager::text_sheet_editor_new_for_report_type(
        record, *templ, *templ->report_types.first());
    gtk_widget_set_size_request(editor, kWidth, kHeight);
    gtk_container_add(GTK_CONTAINER(window), editor);
    gtk_widget_show_all(window);
    state.ResumeTiming();
    gtk_widget_draw(editor, cr.get());
    state.PauseTiming();
    gtk_widget_destroy(window);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ScrolledLongSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneScreenful)->Unit(benchmark::kMillisecond);
// Three iterations only, because each one lays out the whole sheet.
BENCHMARK(BM_FirstDrawingOfTheLongSheet)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  // Fails when there is no display to connect to.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no X display: run under xvfb-run\n");
    return 1;
  }
  if (!vel_resources_open() || !vel_app_assets_load_icons()) {
    std::fprintf(stderr, "no icons\n");
    return 1;
  }
  VelWorkspace workspace;
  // The settings come from a path that does not exist.
  workspace.settings = vel_settings_new("/nonexistent");
  g_workspace = &workspace;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "Scrolled long sheet / one screenful", "BM_ScrolledLongSheet",
                        "BM_OneScreenful", 2);
  // Absent when a benchmark filter skipped BM_ScrolledLongSheet, in which case nothing is printed.
  const auto scrolled = reporter.times.find("BM_ScrolledLongSheet");
  if (scrolled != reporter.times.end()) {
    // Prints the time against 16 ms.
    vel_bench_print_target("Scrolled drawing of the long sheet, ms", scrolled->second, 16);
  }
  benchmark::Shutdown();
  return 0;
}
