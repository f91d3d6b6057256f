// The Organiser's CSV import, against the work it cannot avoid:
//  - validating 50,000 records of 6 columns (parse, flag, every check against
//    the workspace and its template) against libcsv tokenising the same file
//    alone (target: at most 3x);
//  - importing records with three 7-8 MB JPEGs each against its floor:
//    one decoding pass per distinct JPEG as the import's check makes it
//    (libjpeg at 1/8, every row skipped but the last, over the file's bytes
//    read once), on as many threads as the import checks them with, while
//    the same object files are written in record order, each as soon as its
//    JPEGs are decoded, with each JPEG's bytes copied in once; once with the
//    same three files in every record, once with three files of its own per
//    record. Both on the same cores, so CPU and wall time each have the
//    target (at most 1.5x). For the files of their own also against writing
//    the object files alone;
//  - the peak memory of each import run against twice the largest object
//    file plus 50 MB, in a child started before any benchmark ran, so that
//    what the benchmarks left in the heap is not counted as the import's.
// VEL_BENCH_IMPORT_RECORDS sets the records of shared files (default 500),
// VEL_BENCH_DISTINCT_RECORDS those with files of their own (default 40).
// Everything is written under $TMPDIR.
//
// Run from the build tree with VELMORANTH_DATA_DIR set to share/velmoranth.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <csv.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/noise_jpeg.h"
#include "bench/ratio_reporter.h"
#include "bench/temp_folder.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/image.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/platform.h"
#include "core/raii.h"
#include "core/settings.h"
#include "core/template.h"
#include "core/template_fill.h"
#include "core/workspace.h"
#include "organiser/csv_import.h"

namespace {

constexpr int kValidatedRecords = 50000;
constexpr int kJpegWidth = 3000;
constexpr int kJpegHeight = 2000;
const char* const kJpegNames[] = {"front.jpg", "back.jpg", "detail.jpg"};

int records_from_environment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : fallback;
}

int imported_records() {
  return records_from_environment("VEL_BENCH_IMPORT_RECORDS", 500);
}

int distinct_records() {
  return records_from_environment("VEL_BENCH_DISTINCT_RECORDS", 40);
}

// A table to import and the JPEG files of its records, by record.
struct ImportData {
  std::string csv;
  std::vector<std::vector<std::string>> jpegs;
};

struct Scene {
  std::string root;
  std::unique_ptr<VelWorkspace> workspace;
  std::string validate_csv;
  ImportData shared;
  ImportData distinct;
  std::unique_ptr<VelTemplate> templ;
};

Scene& scene() {
  static Scene s;
  return s;
}

VelLangstr text(const char* tag, const char* value) {
  VelLangstr t;
  vel_langstr_set_translation(t, tag, value);
  return t;
}

void set_up() {
  Scene& s = scene();
  s.root = vel_bench_temp_folder("vel-bench-csv-import");
  const std::string ws = s.root + "/ws";
  vel_fs_utils_create_folder(ws);
  s.workspace = vel_workspace_open_folder(ws);
  s.templ = vel_template_new();
  s.templ->name = text("en", "Basic");
  VelTextSheetBlock* block =
      vel_text_sheet_segment_add_block(*s.templ->basic_data, vel_text_sheet_block_new(nullptr));
  for (const char* row_name : {"Title", "Maker", "Material"}) {
    VelLangstr header = text("en", row_name);
    VelTextSheetRow* row = vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&header));
    vel_text_sheet_row_add_field(*row, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT));
  }
  vel_template_add_report_type(*s.templ, vel_template_report_type_new(text("en", "Condition")));
  vel_template_io_write_to_file(*s.templ, s.workspace->templates_folder_path + "/basic.template");

  std::string csv = "Object ID,Template,JPEG,en: Title,en: Maker,en: Material\n";
  for (int r = 0; r < kValidatedRecords; ++r) {
    csv += "Inv " + std::to_string(r) + ",basic.template,,\"Vase, blue\",Workshop " +
           std::to_string(r % 97) + ",Earthenware\n";
  }
  s.validate_csv = s.root + "/validate.csv";
  vel_file_write_safely(s.validate_csv, csv);

  for (size_t i = 0; i < 3; ++i)
    vel_bench_write_noise_jpeg(s.root + "/" + kJpegNames[i], kJpegWidth, kJpegHeight,
                               unsigned(i + 1));
  csv = "Object ID,Template,JPEG,en: Title,en: Maker,en: Material\n";
  for (int r = 0; r < imported_records(); ++r) {
    csv += "Imp " + std::to_string(r) +
           ",basic.template,\"front.jpg,back.jpg,detail.jpg\",Vase,Workshop,Earthenware\n";
    s.shared.jpegs.emplace_back();
    for (const char* name : kJpegNames) s.shared.jpegs.back().push_back(s.root + "/" + name);
  }
  s.shared.csv = s.root + "/import.csv";
  vel_file_write_safely(s.shared.csv, csv);

  // Copies: files of their own, which the import cannot tell from others but
  // by decoding them.
  csv = "Object ID,Template,JPEG,en: Title,en: Maker,en: Material\n";
  for (int r = 0; r < distinct_records(); ++r) {
    std::string field;
    s.distinct.jpegs.emplace_back();
    for (const char* name : kJpegNames) {
      const std::string own = std::to_string(r) + "-" + name;
      std::filesystem::copy_file(s.root + "/" + name, s.root + "/" + own);
      field += (field.empty() ? "" : ",") + own;
      s.distinct.jpegs.back().push_back(s.root + "/" + own);
    }
    csv += "Imp " + std::to_string(r) + ",basic.template,\"" + field +
           "\",Vase,Workshop,Earthenware\n";
  }
  s.distinct.csv = s.root + "/distinct.csv";
  vel_file_write_safely(s.distinct.csv, csv);
}

void empty_documents() {
  const std::string& docs = scene().workspace->documents_folder_path;
  for (const std::string& name : [&] {
         std::vector<std::string> names;
         DIR* dir = vel_fs_utils_open_folder(docs);
         std::optional<std::string> name;
         while (dir != nullptr && vel_fs_utils_next_folder_entry(dir, name) && name)
           names.push_back(*name);
         vel_fs_utils_close_folder(dir);
         return names;
       }())
    vel_fs_utils_delete_file_if_exists(docs + "/" + name);
}

// ---- validation ----

void BM_Validate(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<CsvImport> import = open_csv_import(scene().validate_csv, *scene().workspace);
    const CsvImportValidation v = validate_csv_import(*import);
    if (!v.show_button || v.record_count != kValidatedRecords) {
      state.SkipWithError("not valid");
      break;
    }
    benchmark::DoNotOptimize(v.record_count);
  }
}

// The table alone, parsed and flagged as the validation gets it: how much of
// the validation is the table's own cost.
void BM_ParseAndFlagOnly(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<VelCsvTable> table = vel_csv_parse_file(scene().validate_csv);
    vel_csv_validate(table.get());
    benchmark::DoNotOptimize(table.get());
  }
}

void count_field(void*, size_t, void* data) {
  ++static_cast<size_t*>(data)[0];
}
void count_record(int, void* data) {
  ++static_cast<size_t*>(data)[1];
}

void BM_LibcsvTokenise(benchmark::State& state) {
  for (auto _ : state) {
    std::string bytes;
    {
      VelFilePtr in(vel_fs_utils_open_file(scene().validate_csv, "rb"));
      char buffer[1 << 16];
      for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;)
        bytes.append(buffer, got);
    }
    csv_parser parser;
    csv_init(&parser, 0);
    size_t counts[2] = {0, 0};
    csv_parse(&parser, bytes.data(), bytes.size(), count_field, count_record, counts);
    csv_fini(&parser, count_field, count_record, counts);
    csv_free(&parser);
    if (counts[1] != kValidatedRecords + 1) state.SkipWithError("count failed");
    benchmark::DoNotOptimize(counts);
  }
}

// ---- import ----

void import(benchmark::State& state, const ImportData& data) {
  for (auto _ : state) {
    std::unique_ptr<CsvImport> import = open_csv_import(data.csv, *scene().workspace);
    if (!validate_csv_import(*import).show_button) {
      state.SkipWithError("not valid");
      break;
    }
    create_csv_object_files(nullptr, *import);
    state.PauseTiming();
    empty_documents();
    state.ResumeTiming();
  }
}

// The record's object file from the same template, each JPEG's bytes copied
// in once from its file, its size known beforehand: the import's work for
// the record but for reading the table and verifying the JPEGs.
void write_record(const ImportData& data, size_t r) {
  const Scene& s = scene();
  const std::string id = "Imp " + std::to_string(r);
  std::unique_ptr<VelObjectFile> file =
      vel_util_create_object_file(id, s.workspace->settings.get());
  vel_util_apply_template_to_object_file(*file, *s.templ, *s.workspace);
  for (const std::string& path : data.jpegs[r]) {
    VelFsInfo info;
    vel_fs_utils_get_info(path, info);
    vel_object_file_add_image(
        *file, vel_image_new(vel_fs_utils_open_file(path, "rb"), static_cast<uint32_t>(info.size),
                             kJpegWidth, kJpegHeight));
  }
  vel_object_file_io_write_without_replacing(
      *file, *vel_workspace_create_object_file_path(*s.workspace, id));
}

void write_with_jpegs(const ImportData& data, size_t records) {
  for (size_t r = 0; r < records; ++r) write_record(data, r);
}

// One decoding pass over the file as the import's check makes it: libjpeg
// at 1/8 into 32-bit words, every row skipped but the last (verifying needs
// every entropy-coded byte, no pixels), over the file's bytes read once into
// the caller's buffer; false when it is no JPEG.
bool decode_eighth(const std::string& path, std::vector<unsigned char>& bytes,
                   std::vector<unsigned char>& row) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) {
    if (fd >= 0) close(fd);
    return false;
  }
  const size_t length = static_cast<size_t>(st.st_size);
  if (bytes.size() < length) bytes.resize(length);
  size_t got = 0;
  while (got < length) {
    const ssize_t n = read(fd, bytes.data() + got, length - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != length) return false;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(length));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  cinfo.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&cinfo);
  row.resize(static_cast<size_t>(cinfo.output_width) * 4);
  if (cinfo.output_height > 1) jpeg_skip_scanlines(&cinfo, cinfo.output_height - 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_decompress(&cinfo);
  const bool ok = err.num_warnings == 0;
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

// The import's worker count: one per usable core, at most 8, no more than
// the files.
size_t import_workers(size_t files) {
  return std::min({vel_platform_get_usable_cores(), files, size_t{8}});
}

// The floor of an import: one decoding pass per distinct JPEG, in the order
// of first use on as many threads as the import checks them with, while the
// object files are written in record order, each once its JPEGs are decoded
// (a record's images must be verified before it is written, but nothing
// makes a record wait for the JPEGs of later ones), with each JPEG's bytes
// copied in once.
void decode_once_and_write(const ImportData& data) {
  std::vector<std::string> distinct;
  std::unordered_map<std::string, size_t> index;
  for (const std::vector<std::string>& record : data.jpegs)
    for (const std::string& path : record)
      if (index.emplace(path, distinct.size()).second) distinct.push_back(path);
  std::vector<std::atomic<bool>> decoded(distinct.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < import_workers(distinct.size()); ++t) {
    threads.emplace_back([&] {
      std::vector<unsigned char> bytes;
      std::vector<unsigned char> row;
      for (size_t i; (i = next++) < distinct.size();) {
        if (!decode_eighth(distinct[i], bytes, row)) std::abort();
        decoded[i] = true;
        decoded[i].notify_all();
      }
    });
  }
  for (size_t r = 0; r < data.jpegs.size(); ++r) {
    for (const std::string& path : data.jpegs[r]) decoded[index.at(path)].wait(false);
    write_record(data, r);
  }
  for (std::thread& thread : threads) thread.join();
}

size_t distinct_files(const ImportData& data) {
  std::unordered_set<std::string> seen;
  for (const std::vector<std::string>& record : data.jpegs)
    seen.insert(record.begin(), record.end());
  return seen.size();
}

template <void (*write)(const ImportData&)>
void write_alone(benchmark::State& state, const ImportData& data) {
  for (auto _ : state) {
    write(data);
    state.PauseTiming();
    empty_documents();
    state.ResumeTiming();
  }
}

void write_all_with_jpegs(const ImportData& data) {
  write_with_jpegs(data, data.jpegs.size());
}

void BM_Import(benchmark::State& state) {
  import(state, scene().shared);
}
void BM_ImportFloor(benchmark::State& state) {
  write_alone<decode_once_and_write>(state, scene().shared);
}
void BM_ImportDistinct(benchmark::State& state) {
  import(state, scene().distinct);
}
void BM_ImportFloorDistinct(benchmark::State& state) {
  write_alone<decode_once_and_write>(state, scene().distinct);
}
void BM_WriteWithJpegsDistinct(benchmark::State& state) {
  write_alone<write_all_with_jpegs>(state, scene().distinct);
}

BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibcsvTokenise)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseAndFlagOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
// The import's CPU time is its threads' too.
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(BM_ImportFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(BM_ImportDistinct)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(BM_ImportFloorDistinct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_WriteWithJpegsDistinct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();

// An import against its floor, both on the same cores: CPU and wall time,
// each against the target.
void print_import_ratios(const RatioReporter& r, const std::string& what, const char* import,
                         const char* floor, const ImportData& data) {
  auto at = [](const std::map<std::string, double>& times, const char* name) {
    auto found = times.find(name);
    return found != times.end() ? found->second : 0.0;
  };
  const double cpu = at(r.cpu_times, import), cpu_floor = at(r.cpu_times, floor);
  const double wall = at(r.times, import), wall_floor = at(r.times, floor);
  if (cpu <= 0 || cpu_floor <= 0 || wall <= 0 || wall_floor <= 0) {
    std::printf("%s / its floor: not measured (target at most 1.5)\n", what.c_str());
    return;
  }
  vel_bench_print_target((what + " / its floor, CPU time").c_str(), cpu / cpu_floor, 1.5);
  vel_bench_print_target((what + " / its floor, wall time").c_str(), wall / wall_floor, 1.5);
  const size_t cores = vel_platform_get_usable_cores();
  std::printf(
      "  import %.0f ms wall, %.0f ms CPU; floor %.0f ms wall, %.0f ms CPU; %zu distinct JPEGs "
      "checked on %zu threads each (of %zu usable cores)\n",
      wall, cpu, wall_floor, cpu_floor, distinct_files(data), import_workers(distinct_files(data)),
      cores);
}

// One import's peak resident set, in kilobytes, and the part of it the
// process held when the import began.
struct ImportPeak {
  long peak_kb = -1;
  long before_kb = -1;
};

// The import's peak in a fresh child, which starts with the parent's
// resident pages: run before the benchmarks, whose freed buffers stay in the
// heap (the floor's 8 MB reads make glibc raise its mmap threshold), and
// once made some 75 MB of an 81 MB peak.
ImportPeak import_peak(const ImportData& data) {
  ImportPeak result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    ImportPeak measured;
    measured.before_kb = vel_bench_status_kib("VmRSS:");
    std::unique_ptr<CsvImport> import = open_csv_import(data.csv, *scene().workspace);
    validate_csv_import(*import);
    create_csv_object_files(nullptr, *import);
    measured.peak_kb = vel_bench_status_kib("VmHWM:");
    const bool sent = write(fds[1], &measured, sizeof measured) == sizeof measured;
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  if (read(fds[0], &result, sizeof result) != sizeof result) result = {};
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  empty_documents();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 3);
  set_up();
  const ImportPeak peak_shared = import_peak(scene().shared);
  const ImportPeak peak_distinct = import_peak(scene().distinct);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "Validating 50,000 records x 6 columns / libcsv tokenising",
                        "BM_Validate", "BM_LibcsvTokenise", 3);
  vel_bench_print_ratio(reporter, "  of which the table alone (parse and flag) / libcsv tokenising",
                        "BM_ParseAndFlagOnly", "BM_LibcsvTokenise");
  print_import_ratios(
      reporter,
      "Importing " + std::to_string(imported_records()) + " records with the same 3 JPEGs",
      "BM_Import", "BM_ImportFloor", scene().shared);
  print_import_ratios(
      reporter,
      "Importing " + std::to_string(distinct_records()) + " records with 3 JPEGs of their own",
      "BM_ImportDistinct", "BM_ImportFloorDistinct", scene().distinct);
  vel_bench_print_ratio(reporter,
                        "  the same / writing with each JPEG's bytes copied in once, no decode",
                        "BM_ImportDistinct", "BM_WriteWithJpegsDistinct");
  empty_documents();
  int64_t largest = 0;
  {
    VelFsInfo info;
    write_with_jpegs(scene().shared, 1);
    if (vel_fs_utils_get_info(*vel_workspace_create_object_file_path(*scene().workspace, "Imp 0"),
                              info))
      largest = info.size;
  }
  const double limit_mb = (2.0 * double(largest) + 50.0 * 1024 * 1024) / (1024 * 1024);
  const auto print_peak = [limit_mb](const char* what, const ImportPeak& peak) {
    if (peak.peak_kb < 0) {
      std::printf("Import peak resident set, %s: not measured\n", what);
      return;
    }
    const double peak_mb = double(peak.peak_kb) / 1024;
    std::printf(
        "Import peak resident set, %s: %.1f MB, %.1f MB of it held before the import "
        "(target at most twice the object file plus 50 MB, %.1f MB: %s)\n",
        what, peak_mb, double(peak.before_kb) / 1024, limit_mb,
        peak_mb <= limit_mb ? "met" : "missed");
  };
  print_peak((std::to_string(imported_records()) + " records with the same 3 JPEGs").c_str(),
             peak_shared);
  print_peak((std::to_string(distinct_records()) + " records with 3 JPEGs of their own").c_str(),
             peak_distinct);
  empty_documents();
  std::filesystem::remove_all(scene().root);
  benchmark::Shutdown();
  return 0;
}
