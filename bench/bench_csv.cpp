// Parsing 100,000 CSV records of 8 fields into a table (and freeing it)
// against a libcsv pass over the same text that only counts fields and
// records. Prints the ratio. Then the peak memory of reading and flagging a
// file of a million records (about 35 MB) against the file's size (target: at
// most 4x).
#include "core/csv.h"

#include <benchmark/benchmark.h>
#include <csv.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "bench/peak_memory.h"
#include "bench/ratio_reporter.h"
#include "core/file_system.h"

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
    if (!table || table->records.size() != size_t{kRecords}) state.SkipWithError("parse failed");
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

// The peak growth of resident memory while `work` runs in a fresh child, as
// a multiple of the file's size.
void report_peak_against_file(double file_mib, const std::function<bool()>& work) {
  vel_bench_measure_peak_memory("the table", work, [file_mib](long growth, long) {
    const double peak_mib = growth / 1024.0;
    std::printf("Peak memory against the file: %.1f MiB / %.1f MiB = %.2fx (target at most 4x)\n",
                peak_mib, file_mib, peak_mib / file_mib);
  });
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

  // A million records of six short columns, as an inventory export has them.
  std::string big;
  big.reserve(size_t{36} << 20);
  big += "Object ID,Template,JPEG,en: Title,en: Maker\n";
  for (int r = 0; r < 1000000; ++r) {
    big += "Inv " + std::to_string(r) + ",basic.template,,Vase,Workshop " + std::to_string(r % 97) +
           "\n";
  }
  const std::string path = "/tmp/vel-bench-csv-million.csv";
  if (vel_file_write_safely(path, big)) {
    const double file_mib = static_cast<double>(big.size()) / (1024.0 * 1024.0);
    big = std::string();
    std::printf("A million records: %.1f MiB of CSV; at most 4x is %.1f MiB\n", file_mib,
                4 * file_mib);
    const auto read_and_flag = [&] {
      std::unique_ptr<VelCsvTable> table = vel_csv_parse_file(path);
      if (table) vel_csv_validate(table.get());
      return table != nullptr;
    };
    vel_bench_report_peak_memory("reading and flagging a million CSV records", read_and_flag);
    report_peak_against_file(file_mib, read_and_flag);
    vel_fs_utils_delete_file_if_exists(path);
  }
  benchmark::Shutdown();
  return 0;
}
