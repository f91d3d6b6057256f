// Sorting remark codes into a remark list: the cost of opening an object file
// or codeset with many remarks.
#include "core/remark.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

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
BENCHMARK(BM_AddRemarksSorted)->Arg(1000)->Arg(4000);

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

}  // namespace

BENCHMARK_MAIN();
