// A text sheet of 40 segments x 5 blocks x 10 rows x 4 fields drawn at
// W = 900, against a bare loop that makes and shows a Pango layout for each
// of the same texts in the same fonts. Prints the ratio (limit 2).
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/raii.h"
#include "core/text_sheet.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_text_sheet.h"

namespace {

// Width of the page surface and of the sheet drawing. Headers wrap at kWidth - 50 = 850 pixels,
// the same width in both benchmarks.
constexpr int kWidth = 900;

// Holds a single translation, so make_sheet can read the shown text back as translations[0].text.
VelLangstr text(const std::string& s) {
  VelLangstr t;
  t.translations.push_back({"", s});
  return t;
}

// The drawn segments, plus a flat list of every text they show in the order the sheet draws them,
// so that BM_BareLayouts lays out exactly the same strings.
struct Sheet {
  std::vector<std::unique_ptr<VelTextSheetSegment>> segments;
  // Every text the sheet shows, with its style and wrap width.
  struct Text {
    std::string s;
    const char* family;
    // Pango weight: 700 for captions and headers, 400 for field texts.
    int weight;
    // Absolute font size in pixels, scaled by PANGO_SCALE when a font description is built.
    double size;
    // Wrap width in pixels.
    int wrap;
  };
  std::vector<Text> texts;
};

// 40 segments x 5 blocks x 10 rows x 4 fields gives 8000 fields. texts collects 40 + 200 + 2000 +
// 8000 = 10240 entries.
Sheet make_sheet() {
  Sheet sheet;
  for (int s = 0; s < 40; ++s) {
    const std::string header = "Segment " + std::to_string(s + 1);
    // Made without a header, and given one on the next line.
    auto segment = vel_text_sheet_segment_new(nullptr);
    segment->header = text(header);
    sheet.texts.push_back({header, "Arial, Sans", 700, 19.2, kWidth - 50});
    for (int b = 0; b < 5; ++b) {
      VelLangstr bh = text("Block " + std::to_string(b + 1));
      VelTextSheetBlock* block =
          vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(&bh));
      sheet.texts.push_back({bh.translations[0].text, "Sans", 700, 12, kWidth - 50});
      for (int r = 0; r < 10; ++r) {
        VelLangstr caption = text("Caption of row " + std::to_string(r + 1));
        VelTextSheetRow* row =
            vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&caption));
        sheet.texts.push_back({caption.translations[0].text, "Sans", 700, 12, 200});
        for (int f = 0; f < 4; ++f) {
          // Fields 0 and 1 are text fields and fields 2 and 3 are checkboxes. Only field 3 is
          // selected.
          const bool checkbox = f >= 2;
          auto field = vel_text_sheet_field_new(checkbox ? VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX
                                                         : VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
          const std::string field_text = checkbox ? "Option " + std::to_string(f)
                                                  : "The text of field " + std::to_string(f) +
                                                        " in a row of the condition survey";
          field->text = text(field_text);
          field->selected = f == 3;
          vel_text_sheet_row_add_field(*row, std::move(field));
          // Each field's text is recorded at wrap 600, whichever of the two field types it has.
          sheet.texts.push_back({field_text, "Sans", 400, 12, 600});
        }
      }
    }
    sheet.segments.push_back(std::move(segment));
  }
  return sheet;
}

// A 900 x 1200 ARGB page with its cairo context. Anything drawn below y = 1200 is clipped.
struct Page {
  Page()
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, 1200)),
        cr(cairo_create(surface.get())) {
    cairo_set_line_width(cr.get(), 1);
  }
  VelCairoSurfacePtr surface;
  VelCairoPtr cr;
};

// The sheet, the page and the context are built before the loop, so only the drawing is timed.
void BM_TextSheet(benchmark::State& state) {
  Sheet sheet = make_sheet();
  Page page;
  VelGfxTextSheetContext context;
  context.cr = page.cr.get();
  context.width = kWidth;
  context.record_hit_rectangles = true;
  for (auto _ : state) {
    // Each run first clears the page to white, then sets black for the text.
    cairo_set_source_rgb(page.cr.get(), 1, 1, 1);
    cairo_paint(page.cr.get());
    cairo_set_source_rgb(page.cr.get(), 0, 0, 0);
    // The page shows the top of the sheet; both runs lay out and show the
    // rest below it, where cairo clips it.
    int y = 25;
    for (auto& segment : sheet.segments) {
      // Each segment returns the y at which the next one starts, so the segments are stacked from
      // y = 25.
      y = vel_gfx_text_sheet_draw_segment(context, y, *segment, false, false);
    }
    benchmark::DoNotOptimize(y);
    // The flush makes cairo finish its pending drawing inside the timed iteration.
    cairo_surface_flush(page.surface.get());
  }
}

// One font description per text is built before the loop and freed after it, so the loop times
// only layout and showing.
void BM_BareLayouts(benchmark::State& state) {
  Sheet sheet = make_sheet();
  Page page;
  std::vector<PangoFontDescription*> fonts;
  for (const Sheet::Text& t : sheet.texts) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, t.family);
    pango_font_description_set_weight(d, static_cast<PangoWeight>(t.weight));
    // Pango sizes are in units of 1/PANGO_SCALE, so 12 pixels becomes 12 * 1024 = 12288.
    pango_font_description_set_absolute_size(d, t.size * PANGO_SCALE);
    fonts.push_back(d);
  }
  for (auto _ : state) {
    cairo_set_source_rgb(page.cr.get(), 1, 1, 1);
    cairo_paint(page.cr.get());
    cairo_set_source_rgb(page.cr.get(), 0, 0, 0);
    int y = 25;
    for (size_t i = 0; i < sheet.texts.size(); ++i) {
      const Sheet::Text& t = sheet.texts[i];
      // Each text gets a fresh layout, which is released at the end of the step.
      PangoLayout* layout = pango_cairo_create_layout(page.cr.get());
      pango_layout_set_font_description(layout, fonts[i]);
      pango_layout_set_text(layout, t.s.c_str(), -1);
      pango_layout_set_width(layout, t.wrap * PANGO_SCALE);
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      cairo_move_to(page.cr.get(), 40, y);
      pango_cairo_show_layout(page.cr.get(), layout);
      int w = 0;
      int h = 0;
      pango_layout_get_size(layout, &w, &h);
      // Converts the layout height from Pango units to pixels and adds a 10-pixel gap. For
      // example, h = 15360 gives 15, and y grows by 25.
      y += h / PANGO_SCALE + 10;
      g_object_unref(layout);
    }
    benchmark::DoNotOptimize(y);
    cairo_surface_flush(page.surface.get());
  }
  for (PangoFontDescription* d : fonts) pango_font_description_free(d);
}

// Each benchmark runs for at least half a second.
BENCHMARK(BM_TextSheet)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_BareLayouts)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  // Drawing needs the loaded assets, so the program stops with status 1 without them.
  if (!vel_app_assets_load_for_drawing()) {
    std::fprintf(stderr, "loading the drawing assets failed\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string what =
      "Text sheet 40 x 5 x 10 x 4 at W = " + std::to_string(kWidth) + ": sheet / bare layouts";
  // Prints sheet time over bare-layout time, against a limit of 2.
  vel_bench_print_ratio(reporter, what.c_str(), "BM_TextSheet", "BM_BareLayouts", 2);
  // Cleanup runs only after every benchmark has finished drawing.
  vel_gfx_text_sheet_clean_up();
  vel_app_assets_clean_up();
  return 0;
}
