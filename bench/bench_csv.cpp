// Parsing 100,000 CSV records of 8 fields into a table (and freeing it)
// against a libcsv pass over the same text that only counts fields and
// records. Prints the ratio.
#include "core/csv.h"

#include <benchmark/benchmark.h>
#include <csv.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include "bench/ratio_reporter.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kFields = 8;

std::string make_text() {
  std::string text;
  text.reserve(size_t{kRecords} * 80);
  for (int r = 0; r < kRecords; ++r) {
    for (int f = 0; f < kFields; ++f) {
      if (f > 0) text += ',';
      switch (f) {
        case 0:
          text += "OBJ-" + std::to_string(r);
          break;
        case 3:
          text += "\"Vase, blue \"\"glazed\"\"\"";
          break;
        case 5:
          text +=
              "Gr\xC3\xBC\xC3\x9F"
              "e";
          break;
        default:
          text += "field" + std::to_string(f * r % 997);
      }
    }
    text += "\r\n";
  }
  return text;
}

const std::string& text() {
  static const std::string t = make_text();
  return t;
}

void BM_CsvParse(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<VelCsvTable> table = vel_csv_parse_string(text());
    if (!table || table->records.count() != kRecords) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(table.get());
  }
  state.SetBytesProcessed(state.iterations() * text().size());
}

struct Counts {
  size_t fields = 0;
  size_t records = 0;
};

void count_field(void*, size_t, void* data) {
  ++static_cast<Counts*>(data)->fields;
}
void count_record(int, void* data) {
  ++static_cast<Counts*>(data)->records;
}

void BM_LibcsvCountOnly(benchmark::State& state) {
  for (auto _ : state) {
    csv_parser parser;
    csv_init(&parser, 0);
    Counts counts;
    csv_parse(&parser, text().data(), text().size(), count_field, count_record, &counts);
    csv_fini(&parser, count_field, count_record, &counts);
    csv_free(&parser);
    if (counts.records != kRecords) state.SkipWithError("count failed");
    benchmark::DoNotOptimize(counts);
  }
  state.SetBytesProcessed(state.iterations() * text().size());
}

BENCHMARK(BM_CsvParse)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LibcsvCountOnly)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  // Steady state: the first table pays for fresh heap pages, which says
  // nothing about parsing.
  vel_csv_parse_string(text());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double parse = reporter.times["BM_CsvParse"];
  double count = reporter.times["BM_LibcsvCountOnly"];
  if (parse > 0 && count > 0) {
    std::printf("100,000 records of 8 fields: table / libcsv count only = %.3f\n", parse / count);
  }
  benchmark::Shutdown();
  return 0;
}
