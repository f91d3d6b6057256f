// The mark history window's text for a mark whose drawing changed in each of
// 500 dated reports against one walk that finds the same appearances and
// compares each with the last one by vel_mark_appearance_is_different (target
// at most 3); and the same when the colour, the comment or the remark codes
// change too, in turn.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/object_file.h"
#include "core/settings.h"
#include "core/view.h"
#include "editor/mark_history_window.h"

namespace {

constexpr int kReports = 500;
// Other marks in the view, so that finding the mark's appearance costs what
// it does in a real report.
constexpr int kOtherMarks = 20;

VelLangstr en(const std::string& text) {
  VelLangstr l;
  l.translations.push_back({"en", text});
  return l;
}

void add_codes(VelMarkAppearance& a, int first) {
  for (int t = 0; t < 2; ++t) {
    auto tag = vel_remarktag_new();
    tag->x = 50 + t * 20;
    tag->y = 50;
    for (int c = 0; c < 2; ++c) {
      auto code = vel_remarktag_code_new();
      code->code = "C" + std::to_string(first + t * 2 + c);
      tag->codes.append(std::move(code));
    }
    a.remark_tags.append(std::move(tag));
  }
}

std::unique_ptr<VelMarkAppearance> first_look(VelMark* mark) {
  auto a = vel_mark_appearance_new(mark);
  a->colour = 0xFF0000;
  a->id_shown = true;
  a->id_x = 40;
  a->id_y = 40;
  a->comment = en("Chipped corner");
  for (int f = 0; f < 3; ++f) {
    auto figure = vel_figure_new();
    for (int p = 0; p < 20; ++p) vel_figure_add_point(*figure, vel_point_new(p * 5, f * 30 + p));
    a->figures.append(std::move(figure));
  }
  add_codes(*a, 1);
  auto text = vel_texttag_new();
  text->text = "flake";
  a->text_tags.append(std::move(text));
  return a;
}

struct Model {
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  VelReportType* type = nullptr;
  VelMark* mark = nullptr;
  std::unique_ptr<VelSettings> settings = vel_settings_new("");

  // mixed: besides the moved point, in turn nothing else, the colour, the
  // comment or the remark codes change; else only the drawing does.
  explicit Model(bool mixed) {
    type = file->report_types.append(vel_report_type_new(en("Survey")));
    VelView* view = type->views.append(vel_view_new());
    for (int m = 0; m < kOtherMarks; ++m) vel_view_add_mark(*view, vel_mark_new());
    mark = vel_view_add_mark(*view, vel_mark_new());
    const VelMarkAppearance* last = nullptr;
    for (int r = 0; r < kReports; ++r) {
      VelReport* report = type->reports.append(vel_report_new());
      report->date = VelDate{2000 + r / 12, r % 12 + 1, 15};
      report->description = en("Survey " + std::to_string(r));
      report->signature = "AB";
      VelViewAppearance* va = report->view_appearances.append(vel_view_appearance_new(view));
      for (VelMark* other : view->marks) {
        if (other != mark) va->mark_appearances.append(vel_mark_appearance_new(other));
      }
      std::unique_ptr<VelMarkAppearance> a =
          last != nullptr ? vel_mark_appearance_clone(*last) : first_look(mark);
      // The damage grows: a point of the last figure moves.
      a->figures.last()->points.last()->x += 1;
      switch (mixed ? r % 4 : 0) {
        case 0:
          break;
        case 1:
          a->colour ^= 0x000100;
          break;
        case 2:
          a->comment = en("Chipped corner " + std::to_string(r));
          break;
        case 3:
          while (!a->remark_tags.empty()) vel_remarktag_destroy(a->remark_tags.first());
          add_codes(*a, r);
          break;
      }
      last = va->mark_appearances.append(std::move(a));
    }
  }
};

const Model& model(bool mixed) {
  static const Model drawing_only(false);
  static const Model mixed_changes(true);
  return mixed ? mixed_changes : drawing_only;
}

void BM_HistoryText(benchmark::State& state) {
  const Model& m = model(state.range(0) != 0);
  for (auto _ : state) {
    MarkHistoryText text = mark_history_build_text(m.settings.get(), *m.type, *m.mark);
    benchmark::DoNotOptimize(text.text.data());
    if (text.bold.size() != kReports) state.SkipWithError("a report wrote no block");
  }
}

void BM_CompareWalk(benchmark::State& state) {
  const Model& m = model(state.range(0) != 0);
  for (auto _ : state) {
    int changes = 0;
    const VelMarkAppearance* prev = nullptr;
    for (const VelReport* report : m.type->reports) {
      const VelMarkAppearance* cur = vel_report_get_mark_appearance_for_mark(*report, m.mark);
      if (prev == nullptr || (cur != nullptr && vel_mark_appearance_is_different(*prev, *cur))) {
        ++changes;
      }
      prev = cur;
    }
    benchmark::DoNotOptimize(changes);
    if (changes != kReports) state.SkipWithError("a report showed no change");
  }
}

BENCHMARK(BM_HistoryText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompareWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 9);
  model(false);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "history text / walk comparing the appearances, drawing changes",
                        "BM_HistoryText/0", "BM_CompareWalk/0", 3);
  // No target: here the walk's comparison stops at the colour or the
  // comment, where the text must still compare the drawings.
  vel_bench_print_ratio(reporter, "the same, mixed changes", "BM_HistoryText/1",
                        "BM_CompareWalk/1");
  benchmark::Shutdown();
  return 0;
}
