// Many small PDFs in one process, as an Organiser print run makes them: every
// run builds its own font configuration and must give it all back. Files
// 151-200 against files 1-50 (target: within 10%), and the resident set
// after file 200 against that after file 10 (target: within 20 MB).
//
// Run from the build tree with VELMORANTH_DATA_DIR set to share/velmoranth.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/temp_folder.h"
#include "core/paper.h"
#include "printing/printout_painter.h"

namespace {

// The number of PDFs painted in each benchmark iteration.
constexpr int kFiles = 200;

// One small two-page document: two bundled fonts, a heading kept with the next paragraph, a
// coloured paragraph, a one-row table, then a page break and a page number.
const std::string kMarkup =
    "<markup><metadata><title>Condition report</title></metadata><commands>"
    "<load-font-file source=\"bundled\" file-name=\"LiberationSerif-Regular.ttf\"/>"
    "<load-font-file source=\"bundled\" file-name=\"LiberationSans-Bold.ttf\"/>"
    "<define-font id=\"body\" family=\"Liberation Serif\" size=\"11\"/>"
    "<define-font id=\"head\" family=\"Liberation Sans\" size=\"16\" weight=\"700\"/>"
    "<define-color id=\"grey\" red=\"0.3\" green=\"0.3\" blue=\"0.3\"/>"
    "<on-every-page><page-margins top=\"2cm\" left=\"2cm\" right=\"2cm\" bottom=\"2cm\"/>"
    "</on-every-page>"
    "<keep-with-next><paragraph font=\"head\">Object 1234</paragraph></keep-with-next>"
    "<paragraph font=\"body\" color=\"grey\">A small chip on the lower left corner, "
    "old and stable; the varnish has yellowed evenly.</paragraph>"
    "<table line-width=\"0.5\"><row><cell left-padding=\"3\"><text-field font=\"body\">Date"
    "</text-field></cell><cell><text-field font=\"body\">2026-12-14</text-field></cell></row>"
    "</table><page-break/><paragraph font=\"body\">Page <page-number/></paragraph>"
    "</commands></markup>";

// Reads the VmRSS line of /proc/self/status in kB; for example, "VmRSS:   123456 kB" gives 123456,
// since stol skips the spaces and stops at " kB". It returns -1 if the line is missing.
long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// One entry per benchmark iteration, read by main after the run: the summed seconds of files 1-50,
// the summed seconds of files 151-200, and the resident growth in MB.
std::vector<double> early_seconds;
std::vector<double> late_seconds;
std::vector<double> growth_mb;

void BM_TwoHundredSmallPdfs(benchmark::State& state) {
  VelPrintoutPainterParams params;
  params.paper_index = vel_printout_paper_get_default();
  params.result.reset(new VelPrintoutTransformerResult());
  params.result->markup_document.reset(
      xmlReadMemory(kMarkup.data(), static_cast<int>(kMarkup.size()), "markup.xml", nullptr, 0));
  const std::string folder = vel_bench_temp_folder("vel-bench-pdfs");
  if (folder.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  // Every file overwrites this one path.
  const std::string path = std::string(folder) + "/out.pdf";
  for (auto _ : state) {
    double early = 0;
    double late = 0;
    long rss_10 = 0;
    // Counting from 1 lets the bounds below read as file numbers.
    for (int i = 1; i <= kFiles; ++i) {
      auto start = std::chrono::steady_clock::now();
      if (!vel_printout_painter_create_pdf_file(path, params)) {
        state.SkipWithError("painting failed");
        return;
      }
      double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // Files 1-50 and 151-200 are summed apart; the 100 files in between are painted but counted
      // in neither sum.
      if (i <= 50) early += seconds;
      if (i > 150) late += seconds;
      // The resident size after file 10 is the baseline, so the growth measured excludes the first
      // ten files.
      if (i == 10) rss_10 = resident_kb();
    }
    early_seconds.push_back(early);
    late_seconds.push_back(late);
    // Divides by 1024 to get MB; for example, a growth of 5120 kB gives 5.0.
    growth_mb.push_back(static_cast<double>(resident_kb() - rss_10) / 1024.0);
  }
  std::remove(path.c_str());
  std::remove(folder.c_str());
}
BENCHMARK(BM_TwoHundredSmallPdfs)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 3);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // These are empty if the benchmark was skipped or failed before finishing an iteration; the
  // target lines are still printed.
  if (early_seconds.empty() || late_seconds.empty() || growth_mb.empty()) {
    std::printf("files 151-200 / files 1-50: not measured (target at most 1.1)\n");
    std::printf("resident growth from file 10 to file 200: not measured (target at most 20)\n");
  } else {
    // Median of the late sums over median of the early sums, held to at most 1.1, that is within
    // 10%.
    vel_bench_print_target("files 151-200 / files 1-50",
                           vel_bench_median(late_seconds) / vel_bench_median(early_seconds), 1.1);
    vel_bench_print_target("resident growth from file 10 to file 200 in MB",
                           vel_bench_median(growth_mb), 20);
  }
  benchmark::Shutdown();
  return 0;
}
