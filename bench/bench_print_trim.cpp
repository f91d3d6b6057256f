// Whether giving freed memory back to the system after every printed view
// image (malloc_trim in vel_gfx_view_generate_jpeg_data) pays, where a user
// meets it: a print in a fresh process. velprint-tool prints an object file
// of 5 and of 20 photo views to PDF on A4 and on A3, as is and with malloc_trim made a no-op
// (LD_PRELOAD of vel_bench_no_trim), the two alternating in each round; the
// wall time, the processor time and the peak resident memory of each process
// are reported as min and median of the rounds, and the ratios of the
// medians, trimmed / untrimmed. The trim pays where it lowers the peak more
// than it costs in time. It did not (peaks alike, up to 1.17 times the time)
// and was taken out: put the call back to measure it again, else the two
// sides are alike.
//
// Run from the build tree with VELMORANTH_DATA_DIR set to share/velmoranth;
// VEL_BENCH_TRIM_ROUNDS sets the rounds (default 5).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/noise_jpeg.h"
#include "bench/ratio_reporter.h"
#include "bench/temp_folder.h"
#include "core/error.h"
#include "core/image.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/platform.h"
#include "core/uuid.h"
#include "core/view.h"

namespace {

constexpr int kJpegWidth = 3000;
constexpr int kJpegHeight = 2000;

// One report that shows `views` views of the JPEG, each with a few marks.
bool write_object_file(const std::string& path, const std::string& jpeg, int views) {
  std::ifstream in(jpeg, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  vel_object_file_set_id(*file, "Trim " + std::to_string(views));
  VelLangstr name;
  vel_langstr_set_translation(name, "en", "Condition");
  VelReportType* type = vel_object_file_add_report_type(*file, vel_report_type_new(name));
  std::unique_ptr<VelReport> made = vel_report_new();
  vel_uuid_generate(made->identifier);
  made->date = {2024, 5, 17};
  VelReport* report = type->reports.append(std::move(made));
  for (int i = 0; i < views; ++i) {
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
    for (int m = 0; m < 4; ++m) {
      auto made_mark = vel_mark_new();
      made_mark->number = static_cast<uint32_t>(view->marks.count() + 1);
      VelMark* mark = view->marks.append(std::move(made_mark));
      auto a = vel_mark_appearance_new(mark);
      auto f = vel_figure_new();
      f->closed = true;
      const double x = 300 + 500 * m;
      vel_figure_add_point(*f, vel_point_new(x, 400));
      vel_figure_add_point(*f, vel_point_new(x + 200, 700));
      vel_mark_appearance_add_figure(*a, std::move(f));
      appearance->mark_appearances.append(std::move(a));
    }
  }
  return vel_object_file_io_write(*file, path);
}

struct Run {
  double wall_s = 0;
  double cpu_s = 0;
  double peak_mib = 0;
};

// velprint-tool print in a fresh process; false when it failed.
bool print_once(const std::string& file, const std::string& pdf, const char* paper, bool trim,
                Run& run) {
  const std::string tool = VEL_BENCH_VELPRINT_TOOL;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!trim) setenv("LD_PRELOAD", VEL_BENCH_NO_TRIM_PATH, 1);
    execl(tool.c_str(), tool.c_str(), "print", file.c_str(), pdf.c_str(), "--paper", paper,
          nullptr);
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return false;
  run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::filesystem::remove(pdf);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double min_of(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

void report(const char* what, const std::vector<Run>& runs) {
  std::vector<double> wall, cpu, peak;
  for (const Run& r : runs) {
    wall.push_back(r.wall_s);
    cpu.push_back(r.cpu_s);
    peak.push_back(r.peak_mib);
  }
  std::printf(
      "  %-10s wall min %.3f median %.3f s, cpu min %.3f median %.3f s, peak min %.0f "
      "median %.0f MiB\n",
      what, min_of(wall), vel_bench_median(wall), min_of(cpu), vel_bench_median(cpu), min_of(peak),
      vel_bench_median(peak));
}

double median_of(const std::vector<Run>& runs, double Run::*field) {
  std::vector<double> values;
  for (const Run& r : runs) values.push_back(r.*field);
  return vel_bench_median(values);
}

}  // namespace

int main() {
  const char* rounds_text = std::getenv("VEL_BENCH_TRIM_ROUNDS");
  const int rounds =
      rounds_text != nullptr && std::atoi(rounds_text) > 0 ? std::atoi(rounds_text) : 5;
  const std::string root = vel_bench_temp_folder("vel-bench-print-trim");
  const std::string jpeg = root + "/noise.jpg";
  vel_bench_write_noise_jpeg(jpeg, kJpegWidth, kJpegHeight, 7);
  int failures = 0;
  for (int views : {5, 20}) {
    const std::string file = root + "/trim-" + std::to_string(views) + ".velmoranth";
    if (!write_object_file(file, jpeg, views)) {
      std::fprintf(stderr, "could not write %s: %s\n", file.c_str(), vel_error_get());
      return 1;
    }
    // On A3 the photos print at about their own size.
    for (const char* paper : {"A4", "A3"}) {
      std::vector<Run> trimmed, untrimmed;
      for (int r = 0; r < rounds; ++r) {
        // Each round starts with the other side.
        for (int side = 0; side < 2; ++side) {
          const bool trim = (side + r) % 2 == 0;
          Run run;
          if (!print_once(file, root + "/out.pdf", paper, trim, run)) ++failures;
          (trim ? trimmed : untrimmed).push_back(run);
        }
      }
      std::printf("A fresh velprint-tool print of %d views of %dx%d photos on %s, %d rounds:\n",
                  views, kJpegWidth, kJpegHeight, paper, rounds);
      report("trimmed", trimmed);
      report("untrimmed", untrimmed);
      std::printf("  trimmed / untrimmed (medians): wall %.3f, cpu %.3f, peak %.3f\n",
                  median_of(trimmed, &Run::wall_s) / median_of(untrimmed, &Run::wall_s),
                  median_of(trimmed, &Run::cpu_s) / median_of(untrimmed, &Run::cpu_s),
                  median_of(trimmed, &Run::peak_mib) / median_of(untrimmed, &Run::peak_mib));
    }
  }
  std::filesystem::remove_all(root);
  if (failures > 0) std::fprintf(stderr, "%d prints failed\n", failures);
  return failures > 0 ? 1 : 0;
}
