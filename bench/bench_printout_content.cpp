// The painter's content drawing against its references, in one run:
// - a paragraph of 400 KB across pages against one of 40 KB (target: at most
//   12 times the time, so that long texts stay linear);
// - a multi-column list of 5,000 items against making and measuring one
//   Pango layout per item in the same fonts (target: at most 3 times).
// Each paints into a PDF file, as printing does.
//
// Run from the build tree with VELMORANTH_DATA_DIR set to share/velmoranth.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "bench/temp_folder.h"
#include "core/paper.h"
#include "printing/printout_painter.h"
#include "printing/printout_painter_private.h"

namespace {

// Shared head of every markup document: it loads one bundled font, defines the "body" font that
// both painted benchmarks use, and sets the page margins; params_for closes the commands and
// markup elements after the caller's commands.
const char* const kHead =
    "<markup><metadata><title>Content</title></metadata><commands>"
    "<load-font-file source=\"bundled\" file-name=\"LiberationSerif-Regular.ttf\"/>"
    "<define-font id=\"body\" family=\"Liberation Serif\" size=\"10\"/>"
    "<on-every-page><page-margins top=\"2cm\" left=\"2cm\" right=\"2cm\" bottom=\"2cm\"/>"
    "</on-every-page>";

// Builds text of at least `bytes` bytes by cycling through the 18 words; the loop stops only once
// the size reaches the target, so the result overshoots by at most one separator and one word.
std::string prose(size_t bytes) {
  static const char* words[] = {"The",     "condition", "of",         "the",    "surface",
                                "is",      "recorded",  "carefully,", "with",   "each",
                                "crack",   "and",       "retouching", "noted.", "Varnish",
                                "yellows", "evenly",    "everywhere."};
  std::string s;
  for (size_t i = 0; s.size() < bytes; ++i) {
    // No separator goes before the first word; for i = 120, 240, ... the separator is a newline
    // instead of a space, so the paragraph carries line breaks of its own.
    if (!s.empty()) s += i % 120 == 0 ? "\n" : " ";
    s += words[i % 18];
  }
  return s;
}

std::string item_text(int i) {
  // Spreads the numbers so neighbouring items differ, all below 100000; for example, i = 1 gives
  // "Item 7919" and i = 3 gives 23757, so "Item 23757".
  return "Item " + std::to_string(i * 7919 % 100000);
}

// Wraps the commands into a full markup document, parses it with libxml2 and returns painter
// params on the default paper; the params own the parsed document through result.
std::unique_ptr<VelPrintoutPainterParams> params_for(const std::string& commands) {
  const std::string xml = kHead + commands + "</commands></markup>";
  auto params = std::make_unique<VelPrintoutPainterParams>();
  params->paper_index = vel_printout_paper_get_default();
  params->result.reset(new VelPrintoutTransformerResult());
  params->result->markup_document.reset(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "markup.xml", nullptr, 0));
  return params;
}

std::string pdf_path() {
  // Computed once, so every call returns the same path inside one temporary folder; each paint
  // overwrites that file, and main deletes it at the end; the path is empty if no folder could be
  // made.
  static std::string path = [] {
    const std::string folder = vel_bench_temp_folder("vel-bench-content");
    return !folder.empty() ? folder + "/out.pdf" : std::string();
  }();
  return path;
}

void paint_pdf(benchmark::State& state, const VelPrintoutPainterParams& params) {
  // Each iteration paints the whole document to PDF; a failed paint ends the benchmark with an
  // error, so no partial timing is reported.
  for (auto _ : state) {
    if (!vel_printout_painter_create_pdf_file(pdf_path(), params)) {
      state.SkipWithError("painting failed");
      return;
    }
  }
}

void BM_Paragraph(benchmark::State& state) {
  // The argument is the paragraph size in KiB, 40 or 400 per the registration below, so 40960 or
  // 409600 bytes of prose.
  const size_t kb = static_cast<size_t>(state.range(0));
  auto params = params_for("<paragraph font=\"body\">" + prose(kb * 1024) + "</paragraph>");
  paint_pdf(state, *params);
}
BENCHMARK(BM_Paragraph)->Arg(40)->Arg(400)->Unit(benchmark::kMillisecond);

constexpr int kItems = 5000;

void BM_MultiColumnList(benchmark::State& state) {
  std::string items;
  for (int i = 0; i < kItems; ++i) items += "<list-item>" + item_text(i) + "</list-item>";
  auto params = params_for("<multi-column-list font=\"body\">" + items + "</multi-column-list>");
  paint_pdf(state, *params);
}
BENCHMARK(BM_MultiColumnList)->Unit(benchmark::kMillisecond);

// The reference: a run with the same fonts that only makes and measures one
// layout per item.
void BM_LayoutPerItem(benchmark::State& state) {
  // With empty commands, the document only loads the font and defines "body", so this context has
  // the same fonts as the list benchmark.
  auto params = params_for("");
  std::vector<std::string> texts;
  for (int i = 0; i < kItems; ++i) texts.push_back(item_text(i));
  for (auto _ : state) {
    // A fresh context per iteration means its setup is timed on this side too, as it is inside
    // each PDF paint.
    PrintoutPainterContext context;
    if (!printout_painter_context_init(context, *params, PrintoutPainterOutput::preview, {})) {
      state.SkipWithError("no context");
      return;
    }
    // Runs the document's commands, which load the font file and define "body", before the font is
    // looked up by its id.
    printout_painter_render(context);
    VelPangoFontDescriptionPtr font =
        vel_printout_painter_get_font_description_from_font_id(context, "body");
    double total = 0;
    for (const std::string& text : texts) {
      // One new layout per item, matching the reference the list is held to.
      VelGObjectPtr<PangoLayout> layout = printout_painter_create_layout(context);
      pango_layout_set_font_description(layout.get(), font.get());
      pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
      PangoRectangle logical;
      pango_layout_get_extents(layout.get(), nullptr, &logical);
      // Summing the widths and passing the total to DoNotOptimize keeps the measuring from being
      // dropped.
      total += logical.width;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_LayoutPerItem)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 5);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Ten times the text must take at most 12 times the time.
  vel_bench_print_ratio(reporter, "paragraph 400 KB / 40 KB", "BM_Paragraph/400", "BM_Paragraph/40",
                        12);
  vel_bench_print_ratio(reporter, "list of 5,000 items / one layout per item", "BM_MultiColumnList",
                        "BM_LayoutPerItem", 3);
  benchmark::Shutdown();
  // Deletes the shared PDF, then the folder that held it, which is the path before the last '/'.
  std::remove(pdf_path().c_str());
  rmdir(pdf_path().substr(0, pdf_path().rfind('/')).c_str());
  return 0;
}
