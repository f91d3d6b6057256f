// The printout model with remark legends on the text page and every view
// page: 40 views against 10, each view with 200 marks of 2 remark tags, in
// the last of 10 reports, with 3 codesets of 300 codes. Prints 40 / 10 views
// (target at most 5: each view's remarks are collected once, not once per
// page). Times are medians of repetitions run interleaved.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/object_file.h"
#include "core/settings.h"
#include "printing/printout_transformer.h"

namespace {

// Every view appears in each of these reports, and only the last report is printed.
constexpr int kReports = 10;
constexpr int kMarksPerView = 200;
constexpr int kCodesets = 3;
constexpr int kCodesPerCodeset = 300;

// A code is the codeset's letter followed by its number: codeset 0 gives "A0" to "A299", and
// codeset 2 gives "C0" to "C299".
std::string code_name(int codeset, int n) {
  return std::string(1, static_cast<char>('A' + codeset)) + std::to_string(n);
}

// The object file owns everything; type and last point into it and stay valid as long as file
// lives.
struct Model {
  std::unique_ptr<VelObjectFile> file;
  VelReportType* type = nullptr;
  VelReport* last = nullptr;
};

// Builds 3 codesets of 300 remarks each, then one ongoing report type with `views` views of 200
// marks, numbered from 1 across all views, then 10 reports that each show every view and every
// mark.
Model make_model(int views) {
  Model m;
  m.file = vel_object_file_new();
  m.file->object_id = "BENCH";
  for (int c = 0; c < kCodesets; ++c) {
    auto codeset = vel_codeset_new();
    for (int n = 0; n < kCodesPerCodeset; ++n) {
      auto remark = vel_remark_new();
      remark->code = code_name(c, n);
      vel_langstr_set_translation(remark->description, "en", "Remark " + remark->code);
      // A clone goes to the file's active remark list, while the original moves into the codeset
      // below.
      vel_remark_list_add_remark_sorted(m.file->active_remark_list, vel_remark_clone(*remark));
      vel_remark_list_add_remark_sorted(codeset->remarks, std::move(remark));
    }
    vel_object_file_add_codeset(*m.file, std::move(codeset));
  }
  m.type = vel_object_file_add_report_type(*m.file, vel_report_type_new(VelLangstr{}));
  m.type->ongoing = true;
  int32_t number = 0;
  for (int v = 0; v < views; ++v) {
    VelView* view = vel_report_type_add_view(*m.type, vel_view_new());
    for (int i = 0; i < kMarksPerView; ++i) {
      auto mark = vel_mark_new();
      mark->number = ++number;
      vel_view_add_mark(*view, std::move(mark));
    }
  }
  for (int r = 0; r < kReports; ++r) {
    VelReport* report = vel_report_type_add_report(*m.type, vel_report_new());
    for (VelView* view : m.type->views) {
      VelViewAppearance* va =
          vel_report_add_view_appearance(*report, vel_view_appearance_new(view));
      int i = 0;
      for (VelMark* mark : view->marks) {
        VelMarkAppearance* ma =
            vel_view_appearance_add_mark_appearance(*va, vel_mark_appearance_new(mark));
        for (int t = 0; t < 2; ++t) {
          auto tag = vel_remarktag_new();
          auto code = vel_remarktag_code_new();
          // The two tag codes shift with the mark index, the tag and the report, so they spread
          // over the codesets and differ between reports; for example, report 9, mark 1, tag 1
          // gives codeset (1+1)%3 = 2 and number (7+13+9)%300 = 29, so "C29".
          code->code = code_name((i + t) % kCodesets, (i * 7 + t * 13 + r) % kCodesPerCodeset);
          vel_remarktag_add_code(*tag, std::move(code));
          vel_mark_appearance_add_remarktag(*ma, std::move(tag));
        }
        ++i;
      }
    }
    m.last = report;
  }
  return m;
}

// A cache keyed by view count, so each model is built once and reused by every repetition.
std::map<int, Model>& models() {
  static std::map<int, Model> cache;
  return cache;
}

// Builds a model only on its first request; main asks for 10 and 40 before the run, so building is
// never timed.
const Model& model(int views) {
  auto found = models().find(views);
  if (found == models().end()) found = models().emplace(views, make_model(views)).first;
  return found->second;
}

void BM_ModelWithLegends(benchmark::State& state) {
  const Model& m = model(static_cast<int>(state.range(0)));
  std::unique_ptr<VelSettings> settings = vel_settings_new("");
  VelPrintoutTransformerParams params;
  params.settings = settings.get();
  params.object_file = m.file.get();
  params.report_type = m.type;
  params.report = m.last;
  params.options.show_legend_on_text_page = true;
  params.options.show_legend_on_view_pages = true;
  params.options.text_page_legend_mark_filter_level = 1;
  params.options.text_page_legend_codeset_filter_level = 2;
  params.options.view_page_legend_mark_filter_level = 2;
  params.options.view_page_legend_codeset_filter_level = 2;
  for (auto _ : state) {
    // Each iteration builds the whole printout model of the last report from scratch; a null
    // document marks the run as an error, but the loop goes on.
    VelXmlDocPtr document = vel_printout_transformer_create_model(params, nullptr);
    if (!document) state.SkipWithError("no model");
    benchmark::DoNotOptimize(document.get());
  }
}
BENCHMARK(BM_ModelWithLegends)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  model(10);
  model(40);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Four times the views must take at most five times the time.
  vel_bench_print_ratio(reporter, "Model with legends, 40 / 10 views", "BM_ModelWithLegends/40",
                        "BM_ModelWithLegends/10", 5.0);
  benchmark::Shutdown();
  return 0;
}
