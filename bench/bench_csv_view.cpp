// The CSV view over 100,000 records of 12 fields, built and painted once in a
// window, against a tree view over a plain list store that holds copies of the
// same strings in 12 columns. Prints the time ratio and the memory each view
// adds per row beyond the table. Needs an X display (xvfb-run).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/csv.h"
#include "toolkit/csv_view.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kFields = 12;
constexpr int kColumnWidth = 100;

std::unique_ptr<VelCsvTable> make_table() {
  std::unique_ptr<VelCsvTable> table = vel_csv_table_new();
  for (int r = 0; r <= kRecords; ++r) {
    vel_csv_table_add_record(*table);
    for (int f = 0; f < kFields; ++f) {
      std::string text = r == 0 ? "Column " + std::to_string(f)
                                : "field " + std::to_string(r) + "." + std::to_string(f);
      vel_csv_table_add_field(*table, text);
    }
  }
  vel_csv_validate(table.get());
  return table;
}

const VelCsvTable& table() {
  static const std::unique_ptr<VelCsvTable> t = make_table();
  return *t;
}

GtkWidget* reference_view() {
  GType types[kFields];
  for (GType& t : types) t = G_TYPE_STRING;
  GtkListStore* store = gtk_list_store_newv(kFields, types);
  int columns[kFields];
  for (int i = 0; i < kFields; ++i) columns[i] = i;
  GValue values[kFields] = {};
  for (GValue& v : values) g_value_init(&v, G_TYPE_STRING);
  GtkTreeIter iter;
  for (const VelCsvRecord* r = vel_csv_table_get_record(table(), 1); r != nullptr;
       r = r->next_record()) {
    int i = 0;
    for (const VelCsvField& f : vel_csv_record_get_fields(*r)) {
      g_value_set_string(&values[i], std::string(vel_csv_record_get_field_text(*r, f)).c_str());
      ++i;
    }
    gtk_list_store_insert_with_valuesv(store, &iter, -1, columns, values, kFields);
  }
  for (GValue& v : values) g_value_unset(&v);
  GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_unref(store);
  gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(tree), TRUE);
  const VelCsvRecord& header = *vel_csv_table_get_record(table(), 0);
  for (int i = 0; i < kFields; ++i) {
    const std::string title(vel_csv_record_get_text(header, i).value_or(""));
    GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
        title.c_str(), gtk_cell_renderer_text_new(), "text", i, nullptr);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, kColumnWidth);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree), column);
  }
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scrolled), tree);
  return scrolled;
}

GtkWidget* csv_view() {
  return vel_csv_view_new(table());
}

void on_drawn(GtkWidget*, cairo_t*, gpointer drawn) {
  *static_cast<bool*>(drawn) = true;
}

// Builds the widget in a window, shows it and waits for its first frame.
void build_and_paint(GtkWidget* (*build)()) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
  gtk_container_add(GTK_CONTAINER(window), build());
  bool drawn = false;
  g_signal_connect_after(window, "draw", G_CALLBACK(on_drawn), &drawn);
  gtk_widget_show_all(window);
  while (!drawn) g_main_context_iteration(nullptr, TRUE);
  gdk_display_sync(gdk_display_get_default());
  gtk_widget_destroy(window);
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

void BM_CsvView(benchmark::State& state) {
  table();
  for (auto _ : state) build_and_paint(csv_view);
}
BENCHMARK(BM_CsvView)->Unit(benchmark::kMillisecond);

void BM_ListStoreTreeView(benchmark::State& state) {
  table();
  for (auto _ : state) build_and_paint(reference_view);
}
BENCHMARK(BM_ListStoreTreeView)->Unit(benchmark::kMillisecond);

// Bytes allocated per row by building the widget (not shown), beyond the table.
double bytes_per_row(GtkWidget* (*build)()) {
  malloc_trim(0);
  const size_t before = mallinfo2().uordblks;
  GtkWidget* widget = build();
  g_object_ref_sink(widget);
  const size_t after = mallinfo2().uordblks;
  gtk_widget_destroy(widget);
  g_object_unref(widget);
  return (static_cast<double>(after) - static_cast<double>(before)) / kRecords;
}

}  // namespace

int main(int argc, char** argv) {
  // Every slice from malloc, so that the memory figures count each row; GLib
  // reads this when it starts, hence the fresh start.
  if (getenv("G_SLICE") == nullptr) {
    setenv("G_SLICE", "always-malloc", 1);
    execv("/proc/self/exe", argv);
  }
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "No display: run under xvfb-run.\n");
    return 1;
  }
  vel_bench_initialize(&argc, argv);
  table();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "CSV view / list-store tree view, build and paint", "BM_CsvView",
                        "BM_ListStoreTreeView", 1.5);
  const double ours = bytes_per_row(csv_view);
  const double reference = bytes_per_row(reference_view);
  std::printf(
      "Memory per row beyond the table: CSV view %.1f bytes (target at most 64 more than "
      "the tree view's own row tree), list-store tree view %.1f bytes\n",
      ours, reference);
  benchmark::Shutdown();
  return 0;
}
