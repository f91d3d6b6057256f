// The preview under X (run with xvfb-run, from the build tree with
// VELMORANTH_DATA_DIR set to share/velmoranth):
// - drawing the preview display with 100 pages against 5 pages in the same
//   allocation (target: at most 1.2 times the time), since only the pages in
//   view are painted;
// - ten changes in quick succession while the preview shows against one
//   change, until the preview is made again (target: at most 2 times), since
//   changes that come before a rebuild runs share it.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/temp_folder.h"
#include "core/raii.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "printing/preview_display.h"
#include "printing/print_settings_panel.h"
#include "tests/printing/printout_fixtures.h"
#include "tests/test_support.h"
#include "toolkit/resources.h"
#include "toolkit/window_stack.h"

namespace {

std::unique_ptr<VelPrintoutPreviewImageList> a4_pages(int count) {
  auto list = vel_printout_preview_image_list_new();
  for (int i = 0; i < count; ++i) {
    VelCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 595, 842));
    VelCairoPtr cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    cairo_rectangle(cr.get(), 60, 60 + i % 7 * 10, 400, 20);
    cairo_fill(cr.get());
    vel_printout_preview_image_list_add_image(*list,
                                              vel_printout_preview_image_new(std::move(surface)));
  }
  return list;
}

void iterate_pending() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// The display in a window 1200 x 620, drawn into an image of its size.
void BM_DrawPreview(benchmark::State& state) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* display = vel_printing_gui_add_preview_display(window);
  gtk_widget_set_size_request(display, 1200, 620);
  gtk_widget_show_all(window);
  std::unique_ptr<VelPrintoutPreviewImageList> pages = a4_pages(static_cast<int>(state.range(0)));
  vel_printing_gui_preview_display_set_images(VEL_PRINTING_GUI_PREVIEW_DISPLAY(display),
                                              pages.get());
  iterate_pending();
  VelCairoSurfacePtr target(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 620));
  for (auto _ : state) {
    VelCairoPtr cr(cairo_create(target.get()));
    gtk_widget_draw(display, cr.get());
    cairo_surface_flush(target.get());
  }
  gtk_widget_destroy(window);
  iterate_pending();
}
BENCHMARK(BM_DrawPreview)->Arg(5)->Arg(100)->Unit(benchmark::kMicrosecond);

// The single-file panel on its Preview page; `changes` flips of a switch,
// then the main loop until the preview is made again.
void BM_ChangesUntilPreview(benchmark::State& state) {
  const std::string folder = vel_bench_temp_folder("vel-bench-preview");
  if (folder.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  VelWorkspace workspace;
  workspace.folder_path = folder;
  workspace.layouts_folder_path = folder + "/layouts";
  workspace.fonts_folder_path = folder + "/fonts";
  g_mkdir(workspace.layouts_folder_path.c_str(), 0700);
  workspace.settings = vel_settings_new(folder);
  printout_fixtures::RichObject object = printout_fixtures::make_rich_object();
  VelWindowStackPtr stack = vel_window_stack_new();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 640);
  vel_window_stack_push_window(stack.get(), window);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  auto* panel =
      VEL_PRINTING_GUI_SETTINGS_PANEL(vel_printing_gui_pack_settings_panel_for_single_file_printing(
          box, stack.get(), &workspace, object.file.get(), object.type, object.report,
          VelViewDisplayOptions{}));
  gtk_widget_show_all(window);
  auto settle = [&] {
    while (vel_printing_gui_settings_panel_is_preview_rebuild_pending(panel)) {
      g_main_context_iteration(nullptr, TRUE);
    }
    iterate_pending();
  };
  settle();
  GtkWidget* toggle = nullptr;
  {
    // The first switch of the panel ("Show report type:").
    GList* stack_children = nullptr;
    std::vector<GtkWidget*> todo{GTK_WIDGET(panel)};
    while (!todo.empty() && toggle == nullptr) {
      GtkWidget* w = todo.back();
      todo.pop_back();
      if (GTK_IS_SWITCH(w)) toggle = w;
      if (GTK_IS_CONTAINER(w)) {
        stack_children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* l = stack_children; l != nullptr; l = l->next) {
          todo.push_back(GTK_WIDGET(l->data));
        }
        g_list_free(stack_children);
      }
    }
  }
  const int changes = static_cast<int>(state.range(0));
  const int before = vel_printing_gui_settings_panel_get_preview_rebuild_count(panel);
  for (auto _ : state) {
    for (int i = 0; i < changes; ++i) {
      gtk_switch_set_active(GTK_SWITCH(toggle), !gtk_switch_get_active(GTK_SWITCH(toggle)));
    }
    settle();
  }
  state.counters["rebuilds_per_iteration"] =
      static_cast<double>(vel_printing_gui_settings_panel_get_preview_rebuild_count(panel) -
                          before) /
      static_cast<double>(state.iterations());
  gtk_widget_destroy(window);
  iterate_pending();
  stack.reset();
  vel_test::remove_tree(folder);
}
BENCHMARK(BM_ChangesUntilPreview)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "No display: run under xvfb-run.\n");
    return 1;
  }
  vel_resources_open();
  vel_bench_initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "drawing 100 pages / 5 pages", "BM_DrawPreview/100",
                        "BM_DrawPreview/5", 1.2);
  vel_bench_print_ratio(reporter, "ten changes / one change", "BM_ChangesUntilPreview/10",
                        "BM_ChangesUntilPreview/1", 2.0);
  benchmark::Shutdown();
  return 0;
}
