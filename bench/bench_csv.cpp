// Parsing 100,000 CSV records of 8 fields into a table (and freeing it)
// against a libcsv pass over the same text that only counts fields and
// records. Prints the ratio. Then:
//  - the import's validation of a million records (the file read, parsed and
//    flagged, every check against a workspace and its template) against the
//    floor of that work, reading the file and one libcsv pass over it
//    (target: at most 4x);
//  - the peak memory of reading and flagging a million records (target at
//    most 128 MB, and at most 4x the file);
//  - the peak memory of the import's check of 50 MB tables of empty fields,
//    of one-byte fields and of typical rows, each in UTF-8 and UTF-16
//    (target: at most 4x the file each).
// Files go into a fresh folder under $TMPDIR (default /tmp).
//
// Run from the build tree with VELMORANTH_DATA_DIR set to share/velmoranth.
#include "core/csv.h"

#include <benchmark/benchmark.h>
#include <csv.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/peak_memory.h"
#include "bench/ratio_reporter.h"
#include "bench/temp_folder.h"
#include "core/file_system.h"
#include "core/raii.h"
#include "core/stream.h"
#include "core/template.h"
#include "core/text_sheet.h"
#include "core/workspace.h"
#include "organiser/csv_import.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kFields = 8;
constexpr int kMillion = 1000000;
constexpr size_t kDenseBytes = size_t{50} << 20;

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

// A fresh folder under $TMPDIR with a workspace holding the template of the
// validated table's rows, and that table.
struct Scene {
  std::string root;
  std::unique_ptr<VelWorkspace> workspace;
  std::string validate_csv;
};

Scene& scene() {
  static Scene s;
  return s;
}

VelLangstr en(const char* value) {
  VelLangstr t;
  vel_langstr_set_translation(t, "en", value);
  return t;
}

bool set_up() {
  Scene& s = scene();
  s.root = vel_bench_temp_folder("vel-bench-csv");
  if (s.root.empty()) return false;
  const std::string ws = s.root + "/ws";
  if (!vel_fs_utils_create_folder(ws)) return false;
  s.workspace = vel_workspace_open_folder(ws);
  if (!s.workspace) return false;
  std::unique_ptr<VelTemplate> templ = vel_template_new();
  templ->name = en("Basic");
  VelTextSheetBlock* block =
      vel_text_sheet_segment_add_block(*templ->basic_data, vel_text_sheet_block_new(nullptr));
  for (const char* row_name : {"Title", "Maker", "Material"}) {
    VelLangstr header = en(row_name);
    VelTextSheetRow* row = vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&header));
    vel_text_sheet_row_add_field(*row, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT));
  }
  vel_template_add_report_type(*templ, vel_template_report_type_new(en("Condition")));
  if (!vel_template_io_write_to_file(*templ,
                                     s.workspace->templates_folder_path + "/basic.template"))
    return false;

  std::string csv = "Object ID,Template,JPEG,en: Title,en: Maker,en: Material\n";
  csv.reserve(size_t{70} << 20);
  for (int r = 0; r < kMillion; ++r) {
    csv += "Inv " + std::to_string(r) + ",basic.template,,\"Vase, blue\",Workshop " +
           std::to_string(r % 97) + ",Earthenware\n";
  }
  s.validate_csv = s.root + "/validate.csv";
  return vel_file_write_safely(s.validate_csv, csv);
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

Counts libcsv_count(const void* bytes, size_t length) {
  csv_parser parser;
  csv_init(&parser, 0);
  Counts counts;
  csv_parse(&parser, bytes, length, count_field, count_record, &counts);
  csv_fini(&parser, count_field, count_record, &counts);
  csv_free(&parser);
  return counts;
}

void BM_LibcsvCountOnly(benchmark::State& state) {
  for (auto _ : state) {
    const Counts counts = libcsv_count(text().data(), text().size());
    if (counts.records != kRecords) state.SkipWithError("count failed");
    benchmark::DoNotOptimize(counts);
  }
  state.SetBytesProcessed(state.iterations() * text().size());
}

// What the import's check of a million records does, and what the window
// shows after it.
void BM_ValidateMillion(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<CsvImport> import = open_csv_import(scene().validate_csv, *scene().workspace);
    if (!import) {
      state.SkipWithError("not read");
      break;
    }
    const CsvImportValidation v = validate_csv_import(*import);
    if (!v.show_button || v.record_count != kMillion) {
      static std::string why;
      why = "not valid: " + csv_import_error_text(v.headings).substr(0, 200);
      state.SkipWithError(why.c_str());
      break;
    }
    benchmark::DoNotOptimize(v.record_count);
  }
}

// The floor of that: the file read into memory and one libcsv pass over it.
void BM_LibcsvPassMillion(benchmark::State& state) {
  for (auto _ : state) {
    VelGPtr<uint8_t> data;
    size_t length = 0;
    if (!vel_stream_copy_from_file_path_to_memory(scene().validate_csv, VEL_FS_CSV_FILE_MAX_SIZE,
                                                  &data, &length)) {
      state.SkipWithError("not read");
      break;
    }
    const Counts counts = libcsv_count(data.get(), length);
    if (counts.records != kMillion + 1) state.SkipWithError("count failed");
    benchmark::DoNotOptimize(counts);
  }
}

// The peak growth of resident memory while `work` runs in a fresh child, as
// a multiple of the file's size.
void report_peak_against_file(const char* what, double file_mib,
                              const std::function<bool()>& work) {
  vel_bench_measure_peak_memory(what, work, [what, file_mib](long growth, long) {
    const double peak_mib = growth / 1024.0;
    char figure[256];
    std::snprintf(figure, sizeof figure, "Peak memory of %s against the file, %.1f MiB / %.1f MiB",
                  what, peak_mib, file_mib);
    vel_bench_print_target(figure, peak_mib / file_mib, 4);
  });
}

// About 50 MB of one kind of row (given its number) after a header, in UTF-8
// or in UTF-16 with its mark.
std::string dense_file(const std::string& header, const std::function<std::string(size_t)>& row,
                       bool utf16) {
  std::string utf8 = header;
  utf8.reserve(kDenseBytes);
  for (size_t i = 0; utf8.size() < (utf16 ? kDenseBytes / 2 : kDenseBytes); ++i) utf8 += row(i);
  if (!utf16) return utf8;
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + 2 * utf8.size());
  for (char c : utf8) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

void report_dense_tables() {
  std::string one_byte = "a";
  for (int i = 1; i < 50; ++i) one_byte += ",a";
  one_byte += "\n";
  const std::string empty = std::string(99, ',') + "\n";
  const struct {
    const char* name;
    std::string header;
    std::function<std::string(size_t)> row;
  } kinds[] = {
      {"empty fields", "", [&](size_t) { return empty; }},
      {"one-byte fields", "", [&](size_t) { return one_byte; }},
      // As the validated table has them, each with its own object ID: a table
      // that passes every check.
      {"typical rows", "Object ID,Template,JPEG,en: Title,en: Maker,en: Material\n",
       [](size_t i) {
         return "Inv " + std::to_string(i) + ",basic.template,,\"Vase, blue\",Workshop " +
                std::to_string(i % 97) + ",Earthenware\n";
       }},
  };
  const std::string path = scene().root + "/dense.csv";
  for (const auto& kind : kinds) {
    for (bool utf16 : {false, true}) {
      const std::string bytes = dense_file(kind.header, kind.row, utf16);
      if (!vel_file_write_safely(path, bytes)) continue;
      const double file_mib = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
      const std::string what =
          std::string("checking 50 MB of ") + kind.name + (utf16 ? " in UTF-16" : " in UTF-8");
      report_peak_against_file(what.c_str(), file_mib, [&] {
        std::unique_ptr<CsvImport> import = open_csv_import(path, *scene().workspace);
        if (import) validate_csv_import(*import);
        return import != nullptr;
      });
    }
  }
  vel_fs_utils_delete_file_if_exists(path);
}

BENCHMARK(BM_CsvParse)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LibcsvCountOnly)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ValidateMillion)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LibcsvPassMillion)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  if (!set_up()) {
    std::printf("Cannot set up the benchmark's files under %s\n",
                std::filesystem::temp_directory_path().c_str());
    return 1;
  }
  // Steady state: the first table pays for fresh heap pages, which says
  // nothing about parsing.
  vel_csv_parse_string(text());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double parse = reporter.times["BM_CsvParse"];
  const double count = reporter.times["BM_LibcsvCountOnly"];
  if (parse > 0 && count > 0) {
    std::printf("100,000 records of 8 fields: table / libcsv count only = %.3f\n", parse / count);
  }
  vel_bench_print_ratio(reporter, "Validating a million records / reading and one libcsv pass",
                        "BM_ValidateMillion", "BM_LibcsvPassMillion", 4);

  // A million records of five short columns, as an inventory export has them.
  std::string big;
  big.reserve(size_t{36} << 20);
  big += "Object ID,Template,JPEG,en: Title,en: Maker\n";
  for (int r = 0; r < kMillion; ++r) {
    big += "Inv " + std::to_string(r) + ",basic.template,,Vase,Workshop " + std::to_string(r % 97) +
           "\n";
  }
  const std::string path = scene().root + "/million.csv";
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
    report_peak_against_file("reading and flagging a million CSV records", file_mib, read_and_flag);
    vel_fs_utils_delete_file_if_exists(path);
  }
  report_dense_tables();
  vel_workspace_close(scene().workspace.release());
  std::filesystem::remove_all(scene().root);
  benchmark::Shutdown();
  return 0;
}
