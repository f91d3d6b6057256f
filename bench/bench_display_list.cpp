// Populating the mark display list of the last of 30 reports with "show
// erased", against one walk over the same mark appearances, for 1,000 to
// 32,000 marks per report. Every report erases 2% of its marks and draws as
// many new ones, so the list holds the report's marks and every erased one.
// Prints populate / walk at 2,000 marks (target at most 20), 4,000 / 2,000
// marks (target at most 2.5), and the growth of both over all six sizes
// fitted as time ~ marks^k, populate's k against the walk's own. Times are
// medians of repetitions run interleaved.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/display_list.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr int kReports = 30;

struct Model {
  std::unique_ptr<VelReportType> type;
  VelView* view = nullptr;
  VelReport* last = nullptr;
};

Model make_model(int marks_per_report) {
  Model m;
  m.type = vel_report_type_new(VelLangstr{});
  m.view = vel_report_type_add_view(*m.type, vel_view_new());
  int32_t number = 0;
  std::vector<VelMark*> live;
  for (int i = 0; i < marks_per_report; ++i) {
    auto mark = vel_mark_new();
    mark->number = ++number;
    live.push_back(vel_view_add_mark(*m.view, std::move(mark)));
  }
  const int turnover = marks_per_report / 50;
  for (int r = 0; r < kReports; ++r) {
    if (r > 0) {
      // Erase a spread of marks and draw as many new ones.
      for (int i = 0; i < turnover; ++i) {
        auto mark = vel_mark_new();
        mark->number = ++number;
        live[static_cast<size_t>((i * 53 + r * 7) % marks_per_report)] =
            vel_view_add_mark(*m.view, std::move(mark));
      }
    }
    VelReport* report = vel_report_type_add_report(*m.type, vel_report_new());
    VelViewAppearance* va =
        vel_report_add_view_appearance(*report, vel_view_appearance_new(m.view));
    for (VelMark* mark : live) {
      auto ma = vel_mark_appearance_new(mark);
      ma->colour = static_cast<uint32_t>(r % 3 == 0 ? 0xff0000 : 0x0000ff);
      vel_view_appearance_add_mark_appearance(*va, std::move(ma));
    }
    m.last = report;
  }
  return m;
}

std::map<int, Model>& models() {
  static std::map<int, Model> cache;
  return cache;
}

const Model& model(int marks) {
  auto found = models().find(marks);
  if (found == models().end()) found = models().emplace(marks, make_model(marks)).first;
  return found->second;
}

void BM_PopulateShowErased(benchmark::State& state) {
  const Model& m = model(static_cast<int>(state.range(0)));
  size_t items = 0;
  for (auto _ : state) {
    auto list = vel_mark_display_list_new();
    VelViewDisplayOptions display;
    display.show_erased_marks = true;
    vel_mark_display_list_populate(*list, *m.type, *m.view, *m.last, display, 0);
    items = static_cast<size_t>(list->items.count());
    benchmark::DoNotOptimize(list.get());
  }
  state.counters["items"] = static_cast<double>(items);
}
constexpr int kSizes[] = {1000, 2000, 4000, 8000, 16000, 32000};

void sizes(benchmark::internal::Benchmark* b) {
  for (int marks : kSizes) b->Arg(marks);
}

BENCHMARK(BM_PopulateShowErased)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// What any drawing of these appearances costs at least.
void BM_WalkAppearances(benchmark::State& state) {
  const Model& m = model(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int64_t sum = 0;
    for (const VelReport* r : m.type->reports) {
      for (const VelViewAppearance* va : r->view_appearances) {
        for (const VelMarkAppearance* ma : va->mark_appearances) sum += ma->mark->number;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_WalkAppearances)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// Fits time ~ marks^k over every size for the benchmark.
double growth(const RatioReporter& r, const char* function) {
  std::vector<double> marks, times;
  for (int size : kSizes) {
    auto found = r.by_full_name.find(std::string(function) + "/" + std::to_string(size));
    if (found == r.by_full_name.end()) continue;
    marks.push_back(size);
    times.push_back(found->second);
  }
  return marks.size() >= 4 ? vel_bench_growth_exponent(marks, times) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  // Every model exists before anything is timed, so no run pays for the
  // memory of another's construction.
  for (int marks : kSizes) model(marks);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "Show erased, 30 x 2,000 marks: populate / walk",
                        "BM_PopulateShowErased/2000", "BM_WalkAppearances/2000", 20.0);
  vel_bench_print_ratio(reporter, "Show erased, 30 x 32,000 marks: populate / walk",
                        "BM_PopulateShowErased/32000", "BM_WalkAppearances/32000", 20.0);
  vel_bench_print_ratio(reporter, "Show erased: 4,000 / 2,000 marks", "BM_PopulateShowErased/4000",
                        "BM_PopulateShowErased/2000", 2.5);
  vel_bench_print_ratio(reporter, "For comparison, the walk alone: 4,000 / 2,000 marks",
                        "BM_WalkAppearances/4000", "BM_WalkAppearances/2000", 0);
  const double populate_k = growth(reporter, "BM_PopulateShowErased");
  const double walk_k = growth(reporter, "BM_WalkAppearances");
  if (populate_k > 0 && walk_k > 0) {
    std::printf(
        "Growth over 1,000-32,000 marks, time ~ marks^k: populate k = %.3f, walk k = %.3f "
        "(linear: populate's k at most the walk's + 0.1)\n",
        populate_k, walk_k);
  }
  benchmark::Shutdown();
  return 0;
}
