// Printout view images. A 6000 x 4000 baseline JPEG photo with 200 marks,
// rendered for a 500 x 350 point box at 300 dpi and encoded as JPEG data,
// against libjpeg alone decoding the same JPEG and encoding an image of the
// output size, as a ratio in one run; the peak memory of one image against
// the decoded photo plus the output; and the resident size over 100 images
// of an A4 box at 600 dpi in sequence, which must not creep.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/view.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_pattern.h"
#include "toolkit/gfx_view_image.h"

namespace {

constexpr int kPhotoWidth = 6000;
constexpr int kPhotoHeight = 4000;
constexpr int kMarks = 200;
constexpr double kBoxWidth = 500;
constexpr double kBoxHeight = 350;
constexpr int kResolution = 300;
constexpr int kQuality = 95;
// What the fitting makes of the box: margin 3, the width decides.
constexpr int kOutputWidth = 2083;
constexpr int kOutputHeight = 1391;

struct Scene {
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  VelReportType* type = nullptr;
  VelReport* report = nullptr;
  VelViewAppearance* appearance = nullptr;
  std::string jpeg;

  Scene() {
    std::vector<uint32_t> pixels(static_cast<size_t>(kPhotoWidth) * kPhotoHeight);
    for (int y = 0; y < kPhotoHeight; ++y) {
      for (int x = 0; x < kPhotoWidth; ++x) {
        const uint32_t r = static_cast<uint32_t>(x * 255 / kPhotoWidth);
        const uint32_t g = static_cast<uint32_t>(y * 255 / kPhotoHeight);
        const uint32_t b = 96 + static_cast<uint32_t>(((x ^ y) * 7) & 63);
        pixels[static_cast<size_t>(y) * kPhotoWidth + x] = r << 16 | g << 8 | b;
      }
    }
    size_t length = 0;
    VelGPtr<uint8_t> bytes =
        vel_jpeg_compress_to_memory(pixels.data(), kPhotoWidth, kPhotoHeight, 90, &length);
    if (!bytes) {
      std::fprintf(stderr, "%s\n", vel_error_get());
      std::exit(1);
    }
    jpeg.assign(reinterpret_cast<const char*>(bytes.get()), length);
    FILE* f = std::tmpfile();
    std::fwrite(jpeg.data(), 1, jpeg.size(), f);
    std::fflush(f);
    VelImage* image = file->images.append(
        vel_image_new(f, static_cast<uint32_t>(jpeg.size()), kPhotoWidth, kPhotoHeight));

    VelLangstr name;
    name.translations.push_back({"en", "Survey"});
    type = file->report_types.append(vel_report_type_new(name));
    auto v = vel_view_new();
    v->image = image;
    VelView* view = type->views.append(std::move(v));
    report = type->reports.append(vel_report_new());
    appearance = report->view_appearances.append(vel_view_appearance_new(view));
    for (int i = 0; i < kMarks; ++i) add_mark(*view, i);
    for (int i = 0; i < 3; ++i) {
      auto c = vel_closeup_new();
      c->number = static_cast<uint32_t>(kMarks + 1 + i);
      c->x = 500 + i * 1800;
      c->y = 2600;
      c->width = 900;
      c->height = 700;
      appearance->closeups.append(std::move(c));
    }
  }

  // Rectangles, ellipses, polygons and curves of every fill, with labels.
  void add_mark(VelView& view, int i) {
    auto m = vel_mark_new();
    m->number = i + 1;
    VelMark* mark = view.marks.append(std::move(m));
    auto a = vel_mark_appearance_new(mark);
    a->colour = 0x204080u * static_cast<uint32_t>(1 + i % 5);
    const double cx = 200 + (i * 397) % 5600;
    const double cy = 200 + (i * 613) % 3600;
    a->id_shown = true;
    a->id_x = cx;
    a->id_y = cy - 120;
    auto f = vel_figure_new();
    f->kind = static_cast<uint32_t>(i % 4);
    f->pattern = static_cast<uint32_t>(i % 3);
    f->line_type = static_cast<uint32_t>(i % 2);
    f->closed = true;
    const int points = f->kind == VEL_FIGURE_KIND_CURVE ? 30 : f->kind == 3 ? 6 : 2;
    for (int k = 0; k < points; ++k) {
      const double t = k * (2 * M_PI / points);
      vel_figure_add_point(
          *f, points == 2 ? vel_point_new(cx + (k == 0 ? -150 : 150), cy + (k == 0 ? -100 : 100))
                          : vel_point_new(cx + 150 * std::cos(t), cy + 100 * std::sin(t)));
    }
    vel_mark_appearance_add_figure(*a, std::move(f));
    appearance->mark_appearances.append(std::move(a));
  }

  VelGfxViewImageConfig config(double width, double height, int resolution) const {
    VelGfxViewImageConfig c;
    c.object_file = file.get();
    c.report_type = type;
    c.report = report;
    c.view_appearance = appearance;
    c.width = width;
    c.height = height;
    c.resolution = resolution;
    return c;
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// One printout image with its JPEG data, as a PDF page asks for it.
size_t make_view_image(double width, double height, int resolution) {
  std::unique_ptr<VelGfxViewImage> image =
      vel_gfx_view_create_image(scene().config(width, height, resolution));
  if (!image || !vel_gfx_view_generate_jpeg_data(*image, kQuality)) {
    std::fprintf(stderr, "%s\n", vel_error_get());
    std::exit(1);
  }
  unsigned long length = 0;
  vel_gfx_view_get_jpeg_data(*image, &length);
  return length;
}

void BM_ViewImageWithJpegData(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(make_view_image(kBoxWidth, kBoxHeight, kResolution));
}
BENCHMARK(BM_ViewImageWithJpegData)->Unit(benchmark::kMillisecond)->Iterations(3);

// libjpeg alone: the photo decoded to 32-bit pixels in a buffer of the pixel
// allocator, then an image of the
// output size (a crop of the photo, read in place) encoded at the same quality.
void BM_LibjpegDecodeAndEncode(benchmark::State& state) {
  const std::string& jpeg = scene().jpeg;
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr derr;
    d.err = jpeg_std_error(&derr);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&d);
    // The same allocator as the codecs, so that both sides pay alike for pages.
    VelPixelBuf photo =
        vel_pixelbuf_try_alloc(static_cast<int>(d.output_width), static_cast<int>(d.output_height));
    while (d.output_scanline < d.output_height) {
      JSAMPROW row =
          reinterpret_cast<JSAMPROW>(photo.get() + size_t{d.output_scanline} * d.output_width);
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    const size_t stride = d.output_width;
    jpeg_destroy_decompress(&d);

    jpeg_compress_struct c;
    jpeg_error_mgr cerr;
    c.err = jpeg_std_error(&cerr);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long out_length = 0;
    jpeg_mem_dest(&c, &out, &out_length);
    c.image_width = kOutputWidth;
    c.image_height = kOutputHeight;
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kQuality, TRUE);
    c.optimize_coding = TRUE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW rows[16];
      for (size_t i = 0; i < 16; ++i) {
        const size_t y = std::min<size_t>(c.next_scanline + i, c.image_height - 1);
        rows[i] = reinterpret_cast<JSAMPROW>(photo.get() + y * stride);
      }
      jpeg_write_scanlines(&c, rows, std::min<JDIMENSION>(16, c.image_height - c.next_scanline));
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    benchmark::DoNotOptimize(out_length);
    std::free(out);
  }
}
BENCHMARK(BM_LibjpegDecodeAndEncode)->Unit(benchmark::kMillisecond)->Iterations(3);

long status_kib(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0) {
      value = std::strtol(line + n, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
}

// Starts the peak resident size afresh from the current one.
bool reset_peak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// Over the resident size before the first image, so that fonts and caches
// loaded on the way count too.
void report_peak_memory() {
  const long before = status_kib("VmRSS:");
  if (!reset_peak()) {
    std::printf("Peak memory: not measurable here\n");
    return;
  }
  make_view_image(kBoxWidth, kBoxHeight, kResolution);
  const long peak = status_kib("VmHWM:");
  const double budget_kib =
      (4.0 * kPhotoWidth * kPhotoHeight + 4.0 * kOutputWidth * kOutputHeight) / 1024;
  std::printf(
      "Peak memory of one image: %ld KiB over %ld KiB before, %.3f x (decoded photo + output)"
      " (target at most 1.2)\n",
      peak - before, before, (peak - before) / budget_kib);
}

void report_resident_size_over_a4_images() {
  // A4 in points at 600 dpi: 4961 x 3310 pixels for this photo.
  constexpr double kA4Width = 595.2756;
  constexpr double kA4Height = 841.8898;
  make_view_image(kA4Width, kA4Height, 600);
  const long first = status_kib("VmRSS:");
  make_view_image(kA4Width, kA4Height, 600);
  const long second = status_kib("VmRSS:");
  for (int i = 2; i < 100; ++i) make_view_image(kA4Width, kA4Height, 600);
  const long last = status_kib("VmRSS:");
  std::printf(
      "Resident size after 100 A4 images at 600 dpi: %ld KiB, after the first %ld KiB: %+.2f %%"
      " (target within 5 %%); after the second %ld KiB: %+.2f %%\n",
      last, first, 100.0 * (last - first) / first, second, 100.0 * (last - second) / second);
}

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  if (!vel_app_assets_load_for_drawing()) {
    std::fprintf(stderr, "%s\n", vel_error_get());
    return 1;
  }
  scene();
  report_peak_memory();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "View image with JPEG data / libjpeg decode and encode",
                        "BM_ViewImageWithJpegData", "BM_LibjpegDecodeAndEncode", 1.5);
  report_resident_size_over_a4_images();
  benchmark::Shutdown();
  vel_app_assets_clean_up();
  return 0;
}
