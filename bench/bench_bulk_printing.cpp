// The Organiser's current-engine bulk printing to PDF files (the window's
// scan, then the output of every file) against the sum of single PDF prints
// of the same files (each read, transformed and painted once): target at most
// 1.1x. Also the resident set after the last file against the peak after the
// first (target: within 1.2x).
// Each object file's report shows five views of photos with marks, as real
// reports do, so every print decodes its photos; 30 files of about 20 MB
// (VEL_BENCH_PRINT_FILES sets the count).
//
// Run from the build tree with VELMORANTH_DATA_DIR set to share/velmoranth.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/noise_jpeg.h"
#include "bench/ratio_reporter.h"
#include "bench/temp_folder.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/image.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/platform.h"
#include "core/raii.h"
#include "core/uuid.h"
#include "core/view.h"
#include "core/workspace.h"
#include "organiser/printing.h"
#include "printing/printout_painter.h"
#include "toolkit/message.h"
#include "toolkit/resources.h"

namespace {

constexpr int kJpegWidth = 3000;
constexpr int kJpegHeight = 2000;

int file_count() {
  const char* text = std::getenv("VEL_BENCH_PRINT_FILES");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 30;
}

struct Scene {
  std::string root;
  std::unique_ptr<VelWorkspace> workspace;
  std::vector<std::string> paths;
  std::string pdf_folder;
  std::string jpeg;
};

Scene& scene() {
  static Scene s;
  return s;
}

long status_kb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return -1;
}

constexpr int kViews = 5;
constexpr int kMarksPerView = 8;

// A mark of the view with a rectangle or an ellipse and its ID label.
void add_mark(VelView& view, VelViewAppearance& appearance, int i) {
  auto m = vel_mark_new();
  m->number = static_cast<uint32_t>(view.marks.count() + 1);
  VelMark* mark = view.marks.append(std::move(m));
  auto a = vel_mark_appearance_new(mark);
  a->colour = 0x204080u * static_cast<uint32_t>(1 + i % 5);
  const double x = 200 + (i * 331) % (kJpegWidth - 400);
  const double y = 200 + (i * 587) % (kJpegHeight - 400);
  a->id_shown = true;
  a->id_x = x;
  a->id_y = y - 60;
  auto f = vel_figure_new();
  f->kind = static_cast<uint32_t>(i % 2);  // rectangle or ellipse
  f->closed = true;
  vel_figure_add_point(*f, vel_point_new(x - 80, y - 50));
  vel_figure_add_point(*f, vel_point_new(x + 80, y + 50));
  vel_mark_appearance_add_figure(*a, std::move(f));
  appearance.mark_appearances.append(std::move(a));
}

// One report type with a report that shows five views of the noise JPEG,
// each with its marks.
void write_object_file(const std::string& path, const std::string& id) {
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  vel_object_file_set_id(*file, id);
  VelLangstr name;
  vel_langstr_set_translation(name, "en", "Condition");
  VelReportType* type = vel_object_file_add_report_type(*file, vel_report_type_new(name));
  std::unique_ptr<VelReport> made = vel_report_new();
  vel_uuid_generate(made->identifier);
  made->date = {2024, 5, 17};
  vel_langstr_set_translation(made->description, "en", "Condition check before the loan");
  made->signature = "Kim";
  VelReport* report = type->reports.append(std::move(made));
  const std::string bytes = [] {
    std::ifstream in(scene().jpeg, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  for (int i = 0; i < kViews; ++i) {
    FILE* temp = vel_platform_create_temp_file();
    std::fwrite(bytes.data(), 1, bytes.size(), temp);
    std::fflush(temp);
    std::rewind(temp);
    VelImage* image = vel_object_file_add_image(
        *file, vel_image_new(temp, static_cast<uint32_t>(bytes.size()), kJpegWidth, kJpegHeight));
    auto v = vel_view_new();
    v->image = image;
    VelView* view = type->views.append(std::move(v));
    VelViewAppearance* appearance = report->view_appearances.append(vel_view_appearance_new(view));
    for (int m = 0; m < kMarksPerView; ++m) add_mark(*view, *appearance, i * kMarksPerView + m);
  }
  if (!vel_object_file_io_write(*file, path)) {
    std::fprintf(stderr, "could not write %s: %s\n", path.c_str(), vel_error_get());
    std::exit(1);
  }
}

void set_up() {
  Scene& s = scene();
  s.root = vel_bench_temp_folder("vel-bench-bulk-printing");
  vel_fs_utils_create_folder(s.root + "/ws");
  s.workspace = vel_workspace_open_folder(s.root + "/ws");
  s.pdf_folder = s.root + "/pdf";
  vel_fs_utils_create_folder(s.pdf_folder);
  s.jpeg = s.root + "/noise.jpg";
  vel_bench_write_noise_jpeg(s.jpeg, kJpegWidth, kJpegHeight, 7);
  for (int i = 0; i < file_count(); ++i) {
    const std::string id = "Inv " + std::to_string(i);
    s.paths.push_back(*vel_workspace_create_object_file_path(*s.workspace, id));
    write_object_file(s.paths.back(), id);
  }
}

void empty_pdf_folder() {
  std::filesystem::remove_all(scene().pdf_folder);
  vel_fs_utils_create_folder(scene().pdf_folder);
}

long peak_after_first_kb = 0;
long resident_after_last_kb = 0;

void BM_BulkPrintToPdf(benchmark::State& state) {
  for (auto _ : state) {
    const BulkPrintingScan scan = bulk_printing_scan(nullptr, scene().paths);
    bulk_print(nullptr, *scene().workspace, scan, &scan.merged_names.front(), VelPrintoutChoices{},
               {nullptr, scene().pdf_folder}, [](uint64_t done, uint64_t) {
                 if (done == 2 && peak_after_first_kb == 0)
                   peak_after_first_kb = status_kb("VmHWM:");
                 return true;
               });
    if (resident_after_last_kb == 0) resident_after_last_kb = status_kb("VmRSS:");
    state.PauseTiming();
    empty_pdf_folder();
    state.ResumeTiming();
  }
}

// Each file on its own, as single printing makes its PDF.
void BM_SinglePdfPrints(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& path : scene().paths) {
      std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(path);
      VelReportType* type = file->report_types.first();
      std::unique_ptr<VelPrintoutPainterParams> params = vel_printout_choices_create_painter_params(
          *scene().workspace, VelPrintoutChoices{}, VelViewDisplayOptions{}, file.get(), type,
          vel_report_type_get_latest_report(*type));
      const std::string pdf =
          scene().pdf_folder + "/" +
          *vel_object_file_create_ntfs_safe_file_name(file->object_id, VEL_FILE_TYPE_PDF);
      if (!params || !vel_printout_painter_create_pdf_file(pdf, *params))
        state.SkipWithError("print failed");
    }
    state.PauseTiming();
    empty_pdf_folder();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_BulkPrintToPdf)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SinglePdfPrints)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 3);
  vel_resources_open();
  // The end message has nobody to read it.
  VelMessageRunnerScope messages(
      [](const VelMessageRequest& request) { return request.default_response; });
  set_up();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bulk = reporter.times["BM_BulkPrintToPdf"];
  const double single = reporter.times["BM_SinglePdfPrints"];
  if (bulk > 0 && single > 0) {
    std::printf("Bulk printing %d files to PDF / single PDF prints: %.3f (target <= 1.1)\n",
                file_count(), bulk / single);
  }
  if (peak_after_first_kb > 0) {
    std::printf("Resident after the last file / peak after the first: %.3f (target <= 1.2)\n",
                double(resident_after_last_kb) / double(peak_after_first_kb));
  }
  std::filesystem::remove_all(scene().root);
  benchmark::Shutdown();
  return 0;
}
