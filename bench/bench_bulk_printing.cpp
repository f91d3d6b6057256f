// The Organiser's current-engine bulk printing to PDF files (the window's
// scan, then the output of every file) and single PDF prints of the same
// files (each read, transformed and painted once), both against the floor of
// the work: each photo decoded at the cheapest of libjpeg's scales that
// covers its printed size and scaled to that size by cairo's fast filter,
// the printed pixels encoded once, and a PDF of those JPEGs written and
// synced, by libjpeg and cairo alone, on as many threads as a print decodes
// on (its own and the ones that decode photos ahead). Targets: single prints at most 1.5x the
// floor, bulk printing at most 1.5x the floor and at most 1.1x the single prints. Also the resident
// set after the last file against the peak after the first, in a bulk print
// made before the benchmarks (target: within 1.2x).
// Each object file's report shows five views of photos with marks, as real
// reports do, so every print decodes its photos; 30 files of about 20 MB
// (VEL_BENCH_PRINT_FILES sets the count), printed on A4, the paper table's
// default (VEL_BENCH_PRINT_PAPER=A3 prints on A3, where the photos show at
// about their own size).
//
// Run from the build tree with VELMORANTH_DATA_DIR set to share/velmoranth.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <jpeglib.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/jpeg_scale_floor.h"
#include "bench/noise_jpeg.h"
#include "bench/ratio_reporter.h"
#include "bench/temp_folder.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/image.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/paper.h"
#include "core/platform.h"
#include "core/raii.h"
#include "core/uuid.h"
#include "core/view.h"
#include "core/workspace.h"
#include "organiser/printing.h"
#include "printing/korrin/xslt_run.h"
#include "printing/printout_choices.h"
#include "printing/printout_painter.h"
#include "printing/printout_transformer.h"
#include "printing/printout_view_renderer.h"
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
  VelPrintoutChoices choices;
  // Each view image's printed size in pixels, as one print draws them.
  std::vector<std::pair<int, int>> printed;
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

void measure_printed_sizes();
void measure_resident_set();
void choose_floor_scales();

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
  const char* paper = std::getenv("VEL_BENCH_PRINT_PAPER");
  s.choices.options.paper_index = vel_printout_paper_get_for_name(paper);
  measure_printed_sizes();
  measure_resident_set();
  choose_floor_scales();
}

// One print with a drawing log gives the printed size of each view image.
void measure_printed_sizes() {
  Scene& s = scene();
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(s.paths.front());
  VelReportType* type = file->report_types.first();
  std::unique_ptr<VelPrintoutPainterParams> params = vel_printout_choices_create_painter_params(
      *s.workspace, s.choices, VelViewDisplayOptions{}, file.get(), type,
      vel_report_type_get_latest_report(*type));
  VelPrintoutPainterDrawingLog log;
  VelPrintoutPainterRunOptions options;
  options.log = &log;
  if (!params ||
      !vel_printout_painter_create_pdf_file(s.pdf_folder + "/measure.pdf", *params, options)) {
    std::fprintf(stderr, "could not print: %s\n", vel_error_get());
    std::exit(1);
  }
  const double pixels_per_point = params->vertical_resolution / 72.0;
  for (const VelPrintoutPainterLogEntry& e : log.entries) {
    if (e.kind != VelPrintoutPainterLogKind::view_image) continue;
    s.printed.emplace_back(static_cast<int>(std::lround(e.width * pixels_per_point)),
                           static_cast<int>(std::lround(e.height * pixels_per_point)));
  }
  if (s.printed.size() != kViews) {
    std::fprintf(stderr, "expected %d view images, the print drew %zu\n", kViews, s.printed.size());
    std::exit(1);
  }
}

void empty_pdf_folder() {
  std::filesystem::remove_all(scene().pdf_folder);
  vel_fs_utils_create_folder(scene().pdf_folder);
}

long peak_after_first_kb = 0;
long resident_after_last_kb = 0;

// One bulk print before any benchmark runs: what the others leave in the
// allocator (the floor's threads, the single prints), in whatever order they
// come, is then no part of it.
void measure_resident_set() {
  const BulkPrintingScan scan = bulk_printing_scan(nullptr, scene().paths);
  bulk_print(nullptr, *scene().workspace, scan, &scan.merged_names.front(), scene().choices,
             {nullptr, scene().pdf_folder}, [](uint64_t done, uint64_t) {
               if (done == 2) peak_after_first_kb = status_kb("VmHWM:");
               return true;
             });
  resident_after_last_kb = status_kb("VmRSS:");
  empty_pdf_folder();
}

void BM_BulkPrintToPdf(benchmark::State& state) {
  for (auto _ : state) {
    const BulkPrintingScan scan = bulk_printing_scan(nullptr, scene().paths);
    bulk_print(nullptr, *scene().workspace, scan, &scan.merged_names.front(), scene().choices,
               {nullptr, scene().pdf_folder}, [](uint64_t, uint64_t) { return true; });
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
          *scene().workspace, scene().choices, VelViewDisplayOptions{}, file.get(), type,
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

// ---- The floor, by libjpeg and cairo alone ----

// The printed pixels encoded once, as the printout encodes them.
std::string encode_printed(const std::vector<uint32_t>& pixels, int stride, int width, int height) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&cinfo, &out, &length);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  cinfo.optimize_coding = TRUE;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(
        const_cast<uint32_t*>(pixels.data() + static_cast<size_t>(stride) * cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string jpeg(reinterpret_cast<const char*>(out), length);
  std::free(out);
  return jpeg;
}

cairo_status_t write_to_stdio(void* closure, const unsigned char* data, unsigned int length) {
  return std::fwrite(data, 1, length, static_cast<FILE*>(closure)) == length
             ? CAIRO_STATUS_SUCCESS
             : CAIRO_STATUS_WRITE_ERROR;
}

std::string read_whole_file(const std::string& path) {
  std::string bytes;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return bytes;
  std::fseek(in, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(std::ftell(in)));
  std::rewind(in);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
  std::fclose(in);
  return bytes;
}

// Of each printed size, the scale n/8 the floor decodes at.
std::vector<int> floor_scales;

void choose_floor_scales() {
  Scene& s = scene();
  const std::string bytes = read_whole_file(s.jpeg);
  for (const auto& [width, height] : s.printed)
    floor_scales.push_back(vel_bench_fastest_covering_jpeg_scale(bytes, width, height));
}

// As many threads as a print decodes on: its own and those decoding ahead.
int floor_threads() {
  return 1 + vel_printout_view_photo_decodes_default_ahead();
}

// The view images of every file, each read, decoded and encoded by the next
// free thread, never more than two per thread ahead of the pages written.
class FloorImages {
 public:
  explicit FloorImages(size_t count)
      : jpegs_(count), ready_(count, false), window_(2 * static_cast<size_t>(floor_threads())) {
    for (int i = 0; i < floor_threads(); ++i) threads_.emplace_back([this] { work(); });
  }
  ~FloorImages() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  // The JPEG of image `index`, empty when it failed.
  std::string take(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ready_[index]; });
    taken_ = index + 1;
    changed_.notify_all();
    return std::move(jpegs_[index]);
  }

 private:
  void work() {
    const Scene& s = scene();
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> printed;
    for (;;) {
      size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(
            lock, [&] { return stopping_ || next_ >= jpegs_.size() || next_ < taken_ + window_; });
        if (stopping_ || next_ >= jpegs_.size()) return;
        index = next_++;
      }
      const size_t view = index % s.printed.size();
      const auto [width, height] = s.printed[view];
      const std::string bytes = read_whole_file(s.jpeg);
      printed.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
      int decoded_width = 0;
      int decoded_height = 0;
      std::string jpeg;
      if (vel_bench_decode_jpeg_at_scale(bytes, floor_scales[view], width, height, pixels,
                                         decoded_width, decoded_height) &&
          vel_bench_scale_photo(pixels.data(), decoded_width, decoded_height, printed.data(), width,
                                height)) {
        jpeg = encode_printed(printed, width, width, height);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        jpegs_[index] = std::move(jpeg);
        ready_[index] = true;
      }
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> jpegs_;
  std::vector<bool> ready_;
  const size_t window_;
  size_t next_ = 0;
  size_t taken_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// One PDF per file, a page per photo, written and synced.
bool print_floor(const std::string& pdf_path, FloorImages& images, size_t first) {
  const Scene& s = scene();
  FILE* out = std::fopen(pdf_path.c_str(), "wb");
  if (out == nullptr) return false;
  const int paper = s.choices.options.paper_index;
  cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(
      write_to_stdio, out, vel_printout_paper_get_width(paper, 0),
      vel_printout_paper_get_height(paper, 0));
  cairo_t* cr = cairo_create(pdf);
  bool ok = true;
  for (size_t i = 0; i < s.printed.size(); ++i) {
    const auto [width, height] = s.printed[i];
    auto* jpeg = new std::string(images.take(first + i));
    if (jpeg->empty()) {
      delete jpeg;
      ok = false;
      break;
    }
    const cairo_rectangle_t extents{0, 0, static_cast<double>(width), static_cast<double>(height)};
    cairo_surface_t* image = cairo_recording_surface_create(CAIRO_CONTENT_COLOR, &extents);
    cairo_surface_set_mime_data(
        image, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(jpeg->data()),
        jpeg->size(), [](void* p) { delete static_cast<std::string*>(p); }, jpeg);
    cairo_save(cr);
    cairo_scale(cr, 72.0 / 300, 72.0 / 300);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  ok = ok && cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(pdf);
  ok = std::fflush(out) == 0 && fsync(fileno(out)) == 0 && ok;
  return std::fclose(out) == 0 && ok;
}

void BM_PrintingFloor(benchmark::State& state) {
  for (auto _ : state) {
    const size_t files = scene().paths.size();
    const size_t views = scene().printed.size();
    FloorImages images(files * views);
    for (size_t i = 0; i < files; ++i) {
      if (!print_floor(scene().pdf_folder + "/floor " + std::to_string(i) + ".pdf", images,
                       i * views)) {
        state.SkipWithError("floor failed");
        break;
      }
    }
    state.PauseTiming();
    empty_pdf_folder();
    state.ResumeTiming();
  }
}

// ---- The transform helper's share ----
// Each print runs its markup transform in a helper process of its own. Its
// cost is the transforms of every file (model made, helper started, built-in
// stylesheet compiled and applied) less the models alone; what a helper
// serving several files could save is the start of a helper that does
// nothing (an empty stylesheet), and what a kept stylesheet could save
// besides is its compilation (the built-in stylesheet over an empty model).

struct Transformed {
  std::unique_ptr<VelObjectFile> file;
  VelPrintoutTransformerParams params;
};

Transformed read_for_transform(const std::string& path) {
  Transformed t;
  t.file = vel_object_file_io_read(path);
  VelReportType* type = t.file->report_types.first();
  t.params = vel_printout_choices_make_transformer_params(
      scene().workspace->settings.get(), scene().choices, VelViewDisplayOptions{}, t.file.get(),
      type, vel_report_type_get_latest_report(*type));
  return t;
}

void BM_TransformsInHelpers(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& path : scene().paths) {
      const Transformed t = read_for_transform(path);
      if (!vel_printout_transformer_run(t.params)) state.SkipWithError(vel_error_get());
    }
  }
}

void BM_TransformModelsOnly(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& path : scene().paths) {
      const Transformed t = read_for_transform(path);
      VelPrintoutViewRendererPtr renderer;
      if (!vel_printout_transformer_create_model(t.params, &renderer)) {
        state.SkipWithError(vel_error_get());
      }
    }
  }
}

// One helper run per file with the given stylesheet and document.
void run_helpers(benchmark::State& state, const std::string& stylesheet,
                 const std::string& document) {
  for (auto _ : state) {
    for (size_t i = 0; i < scene().paths.size(); ++i) {
      korrin_xslt_channel::Job job;
      job.stylesheet = stylesheet;
      job.document = document;
      if (!korrin_xslt_transform(std::move(job), {}, {}).ok) state.SkipWithError("helper failed");
    }
  }
}

void BM_HelperStarts(benchmark::State& state) {
  run_helpers(state,
              "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
              "<xsl:template match='/'><r/></xsl:template></xsl:stylesheet>",
              "<model/>");
}

void BM_HelperCompilesTheStylesheet(benchmark::State& state) {
  VelXmlDocPtr stylesheet = vel_resources_load_xml_doc("markup.xsl");
  xmlChar* bytes = nullptr;
  int size = 0;
  if (stylesheet) xmlDocDumpMemory(stylesheet.get(), &bytes, &size);
  const std::string text =
      bytes != nullptr ? std::string(reinterpret_cast<char*>(bytes), size) : "";
  xmlFree(bytes);
  if (text.empty()) {
    state.SkipWithError("no built-in stylesheet");
    return;
  }
  run_helpers(state, text, "<model layout-language='en-uk' show-page-numbers='false'/>");
}

BENCHMARK(BM_TransformsInHelpers)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TransformModelsOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HelperStarts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HelperCompilesTheStylesheet)->Unit(benchmark::kMillisecond)->Iterations(1);
// The CPU time of every thread, beside the wall time that the ratios take.
BENCHMARK(BM_BulkPrintToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(BM_SinglePdfPrints)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_PrintingFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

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
  std::printf("%d files of %d views on %s, view images of %d x %d pixels\n", file_count(), kViews,
              vel_printout_paper_get_name(scene().choices.options.paper_index),
              scene().printed.front().first, scene().printed.front().second);
  std::printf("The floor decodes at %d/8 on %d threads\n", floor_scales.front(), floor_threads());
  vel_bench_print_ratio(reporter, "Single PDF prints / the floor", "BM_SinglePdfPrints",
                        "BM_PrintingFloor", 1.5);
  vel_bench_print_ratio(reporter, "Bulk printing to PDF / the floor", "BM_BulkPrintToPdf",
                        "BM_PrintingFloor", 1.5);
  const std::string bulk_against_single =
      "Bulk printing " + std::to_string(file_count()) + " files to PDF / single PDF prints";
  vel_bench_print_ratio(reporter, bulk_against_single.c_str(), "BM_BulkPrintToPdf",
                        "BM_SinglePdfPrints", 1.1);
  // The work apart from how it is spread over the threads.
  const auto cpu_of = [&reporter](const char* name) {
    const auto found = reporter.cpu_times.find(name);
    return found != reporter.cpu_times.end() ? found->second : 0.0;
  };
  if (cpu_of("BM_PrintingFloor") > 0) {
    std::printf(
        "CPU time of all threads: single PDF prints / the floor %.3f, bulk printing / the "
        "floor %.3f\n",
        cpu_of("BM_SinglePdfPrints") / cpu_of("BM_PrintingFloor"),
        cpu_of("BM_BulkPrintToPdf") / cpu_of("BM_PrintingFloor"));
  }
  // The helper's share of a print, per file, as a bulk print of 100 files
  // would pay it (target: at most 5 % of the bulk print).
  const auto time_of = [&reporter](const char* name) {
    const auto found = reporter.times.find(name);
    return found != reporter.times.end() ? found->second : 0.0;
  };
  const double files = file_count();
  const double helper_ms =
      (time_of("BM_TransformsInHelpers") - time_of("BM_TransformModelsOnly")) / files;
  const double bulk_ms = time_of("BM_BulkPrintToPdf") / files;
  if (helper_ms > 0 && bulk_ms > 0) {
    std::printf(
        "Transform helper per print: %.1f ms (of which a helper's start %.1f ms, the built-in "
        "stylesheet's compilation %.1f ms), %.2f s per 100-file bulk print of %.1f s\n",
        helper_ms, time_of("BM_HelperStarts") / files,
        (time_of("BM_HelperCompilesTheStylesheet") - time_of("BM_HelperStarts")) / files,
        helper_ms * 100 / 1000, bulk_ms * 100 / 1000);
    std::printf("Transform helper / bulk printing: %.3f (target at most 0.05: %s)\n",
                helper_ms / bulk_ms, helper_ms / bulk_ms <= 0.05 ? "met" : "missed");
  } else {
    std::printf("Transform helper / bulk printing: not measured (target at most 0.05)\n");
  }
  const char* resident = "Resident after the last file / peak after the first";
  if (peak_after_first_kb > 0) {
    vel_bench_print_target(resident, double(resident_after_last_kb) / double(peak_after_first_kb),
                           1.2);
  } else {
    std::printf("%s: not measured (target at most 1.2)\n", resident);
  }
  std::filesystem::remove_all(scene().root);
  benchmark::Shutdown();
  return 0;
}
