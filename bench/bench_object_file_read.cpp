// Reading object files, against the costs they should be compared with:
// - a file with 40 photos (300 MB) and 5 report types of 10 reports, read in
//   full, against `cp` of the same file to a new file in the temporary folder, with the
//   growth of memory while reading (the image bytes never sit in memory);
// - the summary of that file against the summary of the same file with tiny
//   images (images are passed over, not read);
// - a file of 300 text fields of 99,000 bytes each against reading the same
//   bytes into 300 strings (and, for comparison, a file of the same size
//   made of one image).
// Prints the ratios. Every file is made in a temporary folder and deleted at
// the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "bench/bench_photos.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr int kPhotos = 40;
constexpr size_t kPhotoSize = 7500 * 1000;  // 40 x 7.5 MB = 300 MB
constexpr int kReportTypes = 5;
constexpr int kReportsPerType = 10;
constexpr int kMarksPerView = 5;
constexpr int kTextFields = 300;
constexpr size_t kTextFieldSize = 99000;

std::string g_folder;
std::string g_photos_path;
std::string g_tiny_path;
std::string g_texts_path;
std::string g_one_image_path;
std::string g_copy_path;

VelLangstr text(const char* tag, const std::string& t) {
  VelLangstr s;
  s.translations.push_back({tag, t});
  return s;
}

std::unique_ptr<VelObjectFile> new_file() {
  auto file = vel_object_file_new();
  file->object_id = "BENCH-1";
  return file;
}

// 40 photos of the size, 5 report types of 10 reports, each report with its
// view appearances, marks and text sheet.
std::unique_ptr<VelObjectFile> make_photo_model(size_t photo_size) {
  std::mt19937_64 random(1);
  auto f = new_file();
  std::vector<VelImage*> photos;
  for (int i = 0; i < kPhotos; ++i) {
    VelImage* photo = vel_bench_add_photo(*f, photo_size, random);
    if (photo == nullptr) return nullptr;
    photos.push_back(photo);
  }
  const int views_per_type = kPhotos / kReportTypes;
  for (int t = 0; t < kReportTypes; ++t) {
    auto type = vel_report_type_new(text("en", "Condition " + std::to_string(t)));
    std::vector<VelView*> views;
    for (int v = 0; v < views_per_type; ++v) {
      auto view = vel_view_new();
      view->image = photos[static_cast<size_t>(t * views_per_type + v)];
      view->frame_size = 20;
      for (int m = 0; m < kMarksPerView; ++m) {
        auto mark = vel_mark_new();
        mark->number = ++f->next_item_number;
        view->marks.append(std::move(mark));
      }
      views.push_back(type->views.append(std::move(view)));
    }
    for (int r = 0; r < kReportsPerType; ++r) {
      auto report = vel_report_new();
      report->date = {2020 + r, 1, 1};
      report->description = text("en", "Yearly check");
      report->signature = "Inspector";
      for (int b = 0; b < 3; ++b) {
        VelLangstr header = text("en", "Block " + std::to_string(b));
        auto block = vel_text_sheet_block_new(&header);
        for (int w = 0; w < 5; ++w) {
          auto row = vel_text_sheet_row_new(&header);
          auto field = vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
          field->text = text("en", "Some observations on the object's surface.");
          row->fields.append(std::move(field));
          block->rows.append(std::move(row));
        }
        report->text_sheet->leading_segment->blocks.append(std::move(block));
      }
      for (VelView* view : views) {
        auto appearance = vel_view_appearance_new(view);
        appearance->name = text("en", "Front");
        for (VelMark* mark : view->marks) {
          auto shown = vel_mark_appearance_new(mark);
          shown->colour = 0xFF0000;
          auto figure = vel_figure_new();
          for (int p = 0; p < 20; ++p) figure->points.append(vel_point_new(p * 10.0, p * 5.0));
          shown->figures.append(std::move(figure));
          auto tag = vel_texttag_new();
          tag->text = "crack";
          shown->text_tags.append(std::move(tag));
          appearance->mark_appearances.append(std::move(shown));
        }
        report->view_appearances.append(std::move(appearance));
      }
      type->reports.append(std::move(report));
    }
    f->report_types.append(std::move(type));
  }
  return f;
}

// 300 text fields of 99,000 bytes in the basic data.
std::unique_ptr<VelObjectFile> make_text_model() {
  auto f = new_file();
  VelLangstr header = text("en", "Notes");
  auto block = vel_text_sheet_block_new(&header);
  for (int i = 0; i < kTextFields; ++i) {
    auto row = vel_text_sheet_row_new(&header);
    auto field = vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
    std::string t(kTextFieldSize, 'a');
    for (size_t j = 0; j < t.size(); ++j) t[j] = static_cast<char>('a' + (i + j) % 26);
    field->text = text("en", t);
    row->fields.append(std::move(field));
    block->rows.append(std::move(row));
  }
  f->basic_data->blocks.append(std::move(block));
  return f;
}

int64_t file_size(const std::string& path) {
  GStatBuf st;
  return g_stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool make_files() {
  char* folder = g_dir_make_tmp("vel-bench-object-file-read-XXXXXX", nullptr);
  if (folder == nullptr) return false;
  g_folder = folder;
  g_free(folder);
  g_photos_path = g_folder + "/photos.velmoranth";
  g_tiny_path = g_folder + "/tiny.velmoranth";
  g_texts_path = g_folder + "/texts.velmoranth";
  g_one_image_path = g_folder + "/one-image.velmoranth";
  g_copy_path = g_folder + "/copy.velmoranth";

  std::unique_ptr<VelObjectFile> model = make_photo_model(kPhotoSize);
  if (model == nullptr || !vel_object_file_io_write(*model, g_photos_path)) return false;
  model = make_photo_model(1000);
  if (model == nullptr || !vel_object_file_io_write(*model, g_tiny_path)) return false;
  model = make_text_model();
  if (!vel_object_file_io_write(*model, g_texts_path)) return false;
  // One image that makes the file as large as the text file.
  const int64_t texts = file_size(g_texts_path);
  std::mt19937_64 random(2);
  auto write_one_image = [&](size_t size) {
    model = new_file();
    return vel_bench_add_photo(*model, size, random) != nullptr &&
           vel_object_file_io_write(*model, g_one_image_path);
  };
  if (!write_one_image(1000)) return false;
  const int64_t overhead = file_size(g_one_image_path) - 1000;
  if (!write_one_image(static_cast<size_t>(texts - overhead))) return false;
  return file_size(g_one_image_path) == texts;
}

// The resident set of the process, and its peak since the last reset, in bytes.
int64_t status_kb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  int64_t kb = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0) kb = std::atoll(line + n + 1);
  }
  std::fclose(f);
  return kb;
}

void reset_peak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// The model is freed with the timing paused: freeing drops the images'
// temporary copies, as removing its copy would cost `cp`, whose removal is
// not timed either.
void read_file_bench(benchmark::State& state, const std::string& path) {
  int64_t growth = 0;
  for (auto _ : state) {
    reset_peak();
    const int64_t before = status_kb("VmRSS:");
    std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(path);
    if (file == nullptr) {
      state.SkipWithError(vel_error_get());
      break;
    }
    growth = std::max(growth, status_kb("VmHWM:") - before);
    state.PauseTiming();
    file.reset();
    state.ResumeTiming();
  }
  state.counters["peak_growth_MB"] = static_cast<double>(growth) / 1024.0;
}

void summary_bench(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    std::unique_ptr<VelObjectFileSummary> summary = vel_object_file_io_read_summary(path);
    if (summary == nullptr) {
      state.SkipWithError(vel_error_get());
      break;
    }
  }
}

void BM_ReadPhotos(benchmark::State& state) {
  read_file_bench(state, g_photos_path);
}

// What any copy of the file costs: `cp` to the temporary folder, into a new
// file each time as the reader makes its own (a copy over the previous one
// would pay for truncating it). Removing the copy is not timed, as freeing
// the reader's model is not.
void BM_CpPhotos(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    g_remove(g_copy_path.c_str());
    state.ResumeTiming();
    char* argv[] = {const_cast<char*>("cp"), g_photos_path.data(), g_copy_path.data(), nullptr};
    gint status = 0;
    if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                      nullptr, &status, nullptr) ||
        !g_spawn_check_wait_status(status, nullptr)) {
      state.SkipWithError("cp failed");
      break;
    }
  }
  g_remove(g_copy_path.c_str());
}

void BM_SummaryPhotos(benchmark::State& state) {
  summary_bench(state, g_photos_path);
}

void BM_SummaryTinyImages(benchmark::State& state) {
  summary_bench(state, g_tiny_path);
}

void BM_ReadTextFields(benchmark::State& state) {
  read_file_bench(state, g_texts_path);
}

void BM_ReadOneImage(benchmark::State& state) {
  read_file_bench(state, g_one_image_path);
}

// What reading the text fields costs at the least: the same bytes of the
// same file read into 300 strings of their size.
void BM_ReadTextBytesIntoStrings(benchmark::State& state) {
  const int64_t size = file_size(g_texts_path);
  for (auto _ : state) {
    FILE* f = std::fopen(g_texts_path.c_str(), "rb");
    if (f == nullptr) {
      state.SkipWithError("cannot open the text file");
      break;
    }
    std::vector<std::string> fields(kTextFields);
    const size_t each = static_cast<size_t>(size) / kTextFields;
    size_t got = 0;
    for (std::string& field : fields) {
      field.resize(each);
      got += std::fread(field.data(), 1, each, f);
    }
    std::fclose(f);
    if (got != each * kTextFields) state.SkipWithError("short read");
    benchmark::DoNotOptimize(fields.data());
  }
}

BENCHMARK(BM_ReadPhotos)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_CpPhotos)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SummaryPhotos)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SummaryTinyImages)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadTextFields)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTextBytesIntoStrings)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOneImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void remove_files() {
  for (const std::string* path :
       {&g_photos_path, &g_tiny_path, &g_texts_path, &g_one_image_path, &g_copy_path}) {
    if (!path->empty()) g_remove(path->c_str());
  }
  if (!g_folder.empty()) g_rmdir(g_folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  if (!make_files()) {
    std::fprintf(stderr, "could not make the files in %s: %s\n", g_get_tmp_dir(), vel_error_get());
    remove_files();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  remove_files();
  vel_bench_print_ratio(reporter, "Reading 300 MB: reader / cp", "BM_ReadPhotos", "BM_CpPhotos",
                        1.5);
  vel_bench_print_ratio(reporter, "Summary: 300 MB of photos / tiny images", "BM_SummaryPhotos",
                        "BM_SummaryTinyImages", 1.3);
  vel_bench_print_ratio(reporter, "Reading 30 MB: text fields / the same bytes into 300 strings",
                        "BM_ReadTextFields", "BM_ReadTextBytesIntoStrings", 2.0);
  // The reader copies an image's bytes in the kernel, so this is no fair
  // baseline; it shows what strings cost over such a copy.
  vel_bench_print_ratio(reporter, "For comparison, text fields / one image of that size",
                        "BM_ReadTextFields", "BM_ReadOneImage", 0);
  benchmark::Shutdown();
  return 0;
}
