// Dropping the remarks that no mark uses from an object file's active remark
// list: 300 remarks, 100 reports of 10 views with 500 marks each, every mark
// with 2 remark tags, against one plain walk over all remark tags (target at
// most 1.5). The walk reads each code as the prune must; the prune's remarks
// are put back between iterations, outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "bench/remark_scene.h"
#include "core/object_file.h"
#include "core/remark.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "editor/editor_model.h"

namespace {

using Clock = std::chrono::steady_clock;

using vel_bench_remarks::fill_remarks;
using vel_bench_remarks::kUsedCodes;
using vel_bench_remarks::make_file;
using vel_bench_remarks::walk_remark_tags;

EditorContext& context() {
  static EditorContext c = [] {
    EditorContext made;
    made.object_file = make_file();
    return made;
  }();
  return c;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Prune(benchmark::State& state) {
  VelObjectFile& file = *context().object_file;
  for (auto _ : state) {
    vel_remark_list_destroy_remarks(file.active_remark_list);
    fill_remarks(file);
    const auto start = Clock::now();
    remove_unused_remarks_from_active_remark_list(context());
    state.SetIterationTime(seconds_since(start));
    if (file.active_remark_list.count() != kUsedCodes) state.SkipWithError("wrong remarks left");
  }
}

void BM_WalkTags(benchmark::State& state) {
  const VelObjectFile& file = *context().object_file;
  for (auto _ : state) {
    const auto start = Clock::now();
    const size_t bytes = walk_remark_tags(file);
    state.SetIterationTime(seconds_since(start));
    benchmark::DoNotOptimize(bytes);
  }
}

BENCHMARK(BM_Prune)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkTags)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 5);
  context();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "prune / walk over the remark tags", "BM_Prune", "BM_WalkTags",
                        1.5);
  benchmark::Shutdown();
  return 0;
}
