// Sorting remark codes into natural order: the cost of reading a codeset or
// object file with many remarks. The remark list sort is measured over four
// sizes, and the slope of log time over log size is set against that of the
// bare loop: std::stable_sort of the same codes with the same comparison. The
// one-by-one sorted insertion that the readers used before is measured the
// same way for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/natural_order.h"
#include "core/remark.h"

namespace {

const std::vector<int> kSortSizes = {1000, 4000, 16000, 64000};
const std::vector<int> kInsertionSizes = {500, 1000, 2000, 4000};

// Codes in the shapes users give them: letter prefixes, numbers with and
// without leading zeros, dotted sections, mixed case and Latin-1 letters.
std::vector<std::string> make_codes(int count) {
  static const char* const prefixes[] = {"A", "a", "B", "Cr", "cr", "L", "\xc4", "1.", "x "};
  std::mt19937 random(42);
  std::vector<std::string> codes;
  codes.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string code = prefixes[random() % std::size(prefixes)];
    const unsigned number = random() % 1000;
    code += (random() % 4 == 0 ? "0" : "") + std::to_string(number);
    if (random() % 3 == 0) code += "." + std::to_string(random() % 20);
    codes.push_back(std::move(code));
  }
  return codes;
}

bool code_before(const std::string& a, const std::string& b) {
  return vel_remark_code_compare(a, b) < 0;
}

// Both sides build their container of n codes and sort it once.
void BM_RemarkListSort(benchmark::State& state) {
  const std::vector<std::string> codes = make_codes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    VelRemarkList list;
    for (const std::string& code : codes) list.append(vel_remark_new())->code = code;
    vel_remark_list_sort(list);
    benchmark::DoNotOptimize(list.first());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BareStableSort(benchmark::State& state) {
  const std::vector<std::string> codes = make_codes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> sorted(codes);
    std::stable_sort(sorted.begin(), sorted.end(), code_before);
    benchmark::DoNotOptimize(sorted.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AddRemarksSorted(benchmark::State& state) {
  const std::vector<std::string> codes = make_codes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    VelRemarkList list;
    for (const std::string& code : codes) {
      auto remark = vel_remark_new();
      remark->code = code;
      vel_remark_list_add_remark_sorted(list, std::move(remark));
    }
    benchmark::DoNotOptimize(list.first());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Strnatzerocasecmp(benchmark::State& state) {
  const std::vector<std::string> codes = make_codes(1024);
  size_t i = 0;
  for (auto _ : state) {
    const std::string& a = codes[i % codes.size()];
    const std::string& b = codes[(i + 1) % codes.size()];
    benchmark::DoNotOptimize(strnatzerocasecmp(a.c_str(), b.c_str()));
    ++i;
  }
}
BENCHMARK(BM_Strnatzerocasecmp);

// The least-squares slope of log time over log size: 1 for linear work, a
// little above for n log n, 2 for quadratic.
double slope(const RatioReporter& reporter, const char* name, const std::vector<int>& sizes) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int n : sizes) {
    const double x = std::log(n);
    const double y =
        std::log(reporter.by_full_name.at(std::string(name) + "/" + std::to_string(n)));
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double k = static_cast<double>(sizes.size());
  return (k * sxy - sx * sy) / (k * sxx - sx * sx);
}

}  // namespace

int main(int argc, char** argv) {
  // Registered here so that the fit below reads the same sizes.
  for (int n : kSortSizes) {
    benchmark::RegisterBenchmark("BM_RemarkListSort", BM_RemarkListSort)->Arg(n);
    benchmark::RegisterBenchmark("BM_BareStableSort", BM_BareStableSort)->Arg(n);
  }
  for (int n : kInsertionSizes) {
    benchmark::RegisterBenchmark("BM_AddRemarksSorted", BM_AddRemarksSorted)->Arg(n);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.by_full_name.count("BM_RemarkListSort/64000") == 0 ||
      reporter.by_full_name.count("BM_BareStableSort/64000") == 0 ||
      reporter.by_full_name.count("BM_AddRemarksSorted/4000") == 0) {
    return 0;  // a filtered run
  }
  const double sort_slope = slope(reporter, "BM_RemarkListSort", kSortSizes);
  const double bare_slope = slope(reporter, "BM_BareStableSort", kSortSizes);
  const double insertion_slope = slope(reporter, "BM_AddRemarksSorted", kInsertionSizes);
  std::printf("slope of the remark list sort over 1k-64k codes: %.2f (bare stable_sort: %.2f)\n",
              sort_slope, bare_slope);
  std::printf("slope of one-by-one sorted insertion over 500-4k codes: %.2f\n", insertion_slope);
  for (int n : kSortSizes) {
    const std::string arg = "/" + std::to_string(n);
    std::printf("%6d codes: remark list sort / bare stable_sort = %.2f\n", n,
                reporter.by_full_name.at("BM_RemarkListSort" + arg) /
                    reporter.by_full_name.at("BM_BareStableSort" + arg));
  }
  std::printf("4000 codes: sorted insertion / remark list sort = %.1f\n",
              reporter.by_full_name.at("BM_AddRemarksSorted/4000") /
                  reporter.by_full_name.at("BM_RemarkListSort/4000"));
  benchmark::Shutdown();
  return 0;
}
