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
#include "core/object_file.h"
#include "core/remark.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "editor/main_window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRemarks = 300;
constexpr int kReports = 100;
constexpr int kViews = 10;
constexpr int kMarks = 500;
// The tags use the first 200 codes; the last 100 remarks go.
constexpr int kUsedCodes = 200;

std::string code_of(int i) {
  char code[16];
  std::snprintf(code, sizeof code, "C%03d", i);
  return code;
}

void fill_remarks(VelObjectFile& file) {
  for (int i = 0; i < kRemarks; ++i) {
    auto remark = vel_remark_new();
    remark->code = code_of(i);
    vel_remark_list_add_remark_last(file.active_remark_list, std::move(remark));
  }
}

std::unique_ptr<VelObjectFile> make_file() {
  auto file = vel_object_file_new();
  VelLangstr name;
  name.translations.push_back({"en", "Survey"});
  VelReportType* type = file->report_types.append(vel_report_type_new(name));
  VelView* views[kViews];
  for (VelView*& view : views) {
    view = type->views.append(vel_view_new());
    for (int m = 0; m < kMarks; ++m) vel_view_add_mark(*view, vel_mark_new());
  }
  int n = 0;
  for (int r = 0; r < kReports; ++r) {
    VelReport* report = type->reports.append(vel_report_new());
    for (VelView* view : views) {
      VelViewAppearance* appearance =
          report->view_appearances.append(vel_view_appearance_new(view));
      for (VelMark* mark : view->marks) {
        VelMarkAppearance* a = appearance->mark_appearances.append(vel_mark_appearance_new(mark));
        for (int t = 0; t < 2; ++t) {
          auto tag = vel_remarktag_new();
          auto code = vel_remarktag_code_new();
          code->code = code_of(n++ % kUsedCodes);
          vel_remarktag_add_code(*tag, std::move(code));
          a->remark_tags.append(std::move(tag));
        }
      }
    }
  }
  fill_remarks(*file);
  return file;
}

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
    size_t bytes = 0;
    for (const VelReportType* type : file.report_types) {
      for (const VelReport* report : type->reports) {
        for (const VelViewAppearance* view : report->view_appearances) {
          for (const VelMarkAppearance* mark : view->mark_appearances) {
            for (const VelRemarktag* tag : mark->remark_tags) {
              for (const VelRemarktagCode* code : tag->codes) bytes += code->code.size();
            }
          }
        }
      }
    }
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
