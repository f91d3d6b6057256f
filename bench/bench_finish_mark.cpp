// Finishing a mark in the ongoing report: 300 remarks, 100 reports of 10
// views with 500 marks each, every mark with 2 remark tags, against one plain
// walk over all remark tags (target at most 2). Finishing brings the mark's
// codes into the active remark list and drops the codes no mark uses, which
// needs that walk once. Editing starts and the remarks are put back between
// iterations, outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/ratio_reporter.h"
#include "bench/remark_scene.h"
#include "core/object_file.h"
#include "core/remark.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "editor/mark_editing.h"
#include "tests/editor/mark_editing_headless.h"

namespace {

using Clock = std::chrono::steady_clock;
using vel_bench_remarks::fill_remarks;
using vel_bench_remarks::kUsedCodes;
using vel_bench_remarks::make_file;
using vel_bench_remarks::walk_remark_tags;

struct Scene {
  EditorContext context;
  HeadlessEditingCanvas canvas;
  HeadlessEditingPanel panel;
  std::unique_ptr<MarkEditing> editing;
  VelMarkAppearance* mark = nullptr;
};

Scene& scene() {
  static Scene s;
  if (!s.editing) {
    s.context.object_file = make_file();
    VelReportType* type = s.context.object_file->report_types.first();
    type->ongoing = true;
    VelReport* ongoing = type->reports.last();
    VelViewAppearance* shown = ongoing->view_appearances.first();
    s.canvas.set_contents(type, ongoing, shown);
    s.editing = std::make_unique<MarkEditing>(s.context, s.canvas, s.panel, MarkEditingWindows{});
    s.mark = shown->mark_appearances.first();
  }
  return s;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_FinishMark(benchmark::State& state) {
  Scene& s = scene();
  VelObjectFile& file = *s.context.object_file;
  for (auto _ : state) {
    vel_remark_list_destroy_remarks(file.active_remark_list);
    fill_remarks(file);
    start_editing_mark(*s.editing, s.mark, false, false);
    const auto start = Clock::now();
    finish_mark(*s.editing, *s.canvas.get_report());
    state.SetIterationTime(seconds_since(start));
    if (s.editing->state != MainWindowEditState::none ||
        file.active_remark_list.count() != kUsedCodes) {
      state.SkipWithError("the mark was not finished");
    }
  }
}

void BM_WalkTags(benchmark::State& state) {
  const VelObjectFile& file = *scene().context.object_file;
  for (auto _ : state) {
    const auto start = Clock::now();
    const size_t bytes = walk_remark_tags(file);
    state.SetIterationTime(seconds_since(start));
    benchmark::DoNotOptimize(bytes);
  }
}

BENCHMARK(BM_FinishMark)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkTags)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 5);
  scene();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "finish_mark / walk over the remark tags", "BM_FinishMark",
                        "BM_WalkTags", 2);
  benchmark::Shutdown();
  return 0;
}
