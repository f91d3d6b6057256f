// Saving an object file with 40 photos (300 MB of JPEG bytes) and 5 report
// types of 10 reports each, against copying the saved file with a final
// fsync. Prints the ratio of the two. Every file is made in a temporary
// folder and deleted at the end.
#include "core/object_file_writer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/platform.h"
#include "bench/ratio_reporter.h"

namespace {

// Forty photos over five report types give each type 40 / 5 = 8 views, so every photo is shown by
// exactly one view.
constexpr int kPhotos = 40;
// Decimal megabytes: 7,500,000 bytes per photo, written as seven full 1 MiB blocks (7,340,032
// bytes) and a last one of 159,968 bytes.
constexpr size_t kPhotoSize = 7500 * 1000;  // 40 x 7.5 MB = 300 MB
constexpr int kReportTypes = 5;
constexpr int kReportsPerType = 10;
constexpr int kMarksPerView = 5;

// make_model sets these globals, the benchmarks read them, and remove_files clears them.
std::string g_folder;
std::string g_path;
std::string g_copy_path;
std::unique_ptr<VelObjectFile> g_file;

// Synthetic JPEG bytes: the writer copies them without looking inside.
VelImage* add_photo(VelObjectFile& file, std::mt19937_64& random) {
  // A null file makes add_photo return null, which make_model turns into a failed start.
  FILE* f = vel_platform_create_temp_file();
  if (f == nullptr) return nullptr;
  // 131,072 words of 8 bytes each fill 1,048,576 bytes per block.
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  for (size_t done = 0; done < kPhotoSize;) {
    for (uint64_t& v : block) v = random();
    size_t n = std::min(kPhotoSize - done, block.size() * sizeof(uint64_t));
    // Only the first block's first byte is overwritten; every other byte stays random.
    if (done == 0) reinterpret_cast<unsigned char*>(block.data())[0] = 0xFF;
    if (std::fwrite(block.data(), 1, n, f) != n) return nullptr;
    done += n;
  }
  // Flushed so that all kPhotoSize bytes are in the file, not left in the stdio buffer, before the
  // image is made from it.
  std::fflush(f);
  return file.images.append(vel_image_new(f, kPhotoSize, 4000, 3000));
}

VelLangstr text(const char* tag, const std::string& t) {
  VelLangstr s;
  s.translations.push_back({tag, t});
  return s;
}

bool make_model() {
  // The XXXXXX part is replaced by a unique name; the returned string is copied, then freed with
  // g_free.
  char* folder = g_dir_make_tmp("vel-bench-object-file-write-XXXXXX", nullptr);
  if (folder == nullptr) return false;
  g_folder = folder;
  g_free(folder);
  g_path = g_folder + "/bench.velmoranth";
  g_copy_path = g_folder + "/copy.velmoranth";

  // A fixed seed makes every run write the same photo bytes.
  std::mt19937_64 random(1);
  g_file = std::make_unique<VelObjectFile>();
  VelObjectFile& f = *g_file;
  f.object_id = "BENCH-1";
  f.basic_data = vel_text_sheet_segment_new(nullptr);
  std::vector<VelImage*> photos;
  for (int i = 0; i < kPhotos; ++i) {
    VelImage* photo = add_photo(f, random);
    if (photo == nullptr) return false;
    photos.push_back(photo);
  }
  const int views_per_type = kPhotos / kReportTypes;
  for (int t = 0; t < kReportTypes; ++t) {
    auto type = std::make_unique<VelReportType>();
    type->name = text("en", "Condition " + std::to_string(t));
    std::vector<VelView*> views;
    for (int v = 0; v < views_per_type; ++v) {
      auto view = vel_view_new();
      // The index t * 8 + v runs over photos 0 to 39, each taken once.
      view->image = photos[static_cast<size_t>(t * views_per_type + v)];
      view->frame_size = 20;
      for (int m = 0; m < kMarksPerView; ++m) {
        auto mark = vel_mark_new();
        // Marks take consecutive numbers from the file's counter: 8 views × 5 marks = 40 per type,
        // 200 in all.
        mark->number = ++f.next_item_number;
        view->marks.append(std::move(mark));
      }
      views.push_back(type->views.append(std::move(view)));
    }
    for (int r = 0; r < kReportsPerType; ++r) {
      auto report = std::make_unique<VelReport>();
      report->text_sheet = vel_text_sheet_new();
      // Reports r = 0 to 9 are dated 2020 to 2029.
      report->date = {2020 + r, 1, 1};
      report->description = text("en", "Yearly check");
      report->signature = "Inspector";
      // Each report gets 3 blocks of 5 one-field rows, 15 text fields in all.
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
      // Every report repeats all 8 views of its type with 5 mark appearances each, so the file
      // holds 5 × 10 × 8 × 5 = 2,000 mark appearances, each with a 20-point figure.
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
    f.report_types.append(std::move(type));
  }
  return true;
}

void BM_WriteObjectFile(benchmark::State& state) {
  for (auto _ : state) {
    if (!vel_object_file_io_write(*g_file, g_path)) state.SkipWithError(vel_error_get());
  }
}

// What the disk asks of any program that replaces the file: copy it with a
// final fsync.
void BM_CopyWithFsync(benchmark::State& state) {
  std::vector<char> block(128 * 1024);
  for (auto _ : state) {
    int in = open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
    // O_TRUNC makes every iteration copy into an empty file.
    int out = open(g_copy_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = in >= 0 && out >= 0;
    ssize_t n = 0;
    // The loop ends on end of file (0), a read error (-1) or a short write.
    while (ok && (n = read(in, block.data(), block.size())) > 0) {
      ok = write(out, block.data(), static_cast<size_t>(n)) == n;
    }
    // Requiring n == 0 tells end of file apart from a read error; fsync makes the time include the
    // wait for the disk.
    ok = ok && n == 0 && fsync(out) == 0;
    if (in >= 0) close(in);
    // A failing close also counts as a failed copy.
    if (out >= 0 && close(out) != 0) ok = false;
    if (!ok) state.SkipWithError("copy failed");
  }
}

// Wall time is measured, since fsync's wait on the disk is not CPU time.
BENCHMARK(BM_WriteObjectFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CopyWithFsync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void remove_files() {
  g_file.reset();
  // An empty folder means make_model failed before making it, so there is nothing to delete.
  if (g_folder.empty()) return;
  g_remove(g_path.c_str());
  g_remove(g_copy_path.c_str());
  // g_rmdir removes only an empty folder, so both files go first.
  g_rmdir(g_folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  if (!make_model()) {
    std::fprintf(stderr, "could not make the photos in %s\n", g_get_tmp_dir());
    remove_files();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  remove_files();
  // A name missing from the reporter reads as 0, which the check below skips.
  double write = reporter.times["BM_WriteObjectFile"];
  double copy = reporter.times["BM_CopyWithFsync"];
  if (write > 0 && copy > 0) {
    // The target passes when writing takes at most 1.5 times the copy, e.g. 900 ms against 600 ms.
    vel_bench_print_target("Saving 300 MB: writer / copy with fsync", write / copy, 1.5);
  }
  benchmark::Shutdown();
  return 0;
}
