// A report with one view of a generated baseline JPEG photo, marks of every
// figure kind with their labels, and three close-ups: the scene of the view
// image benchmarks.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/platform.h"
#include "core/view.h"
#include "toolkit/gfx_mark.h"

// Sizes and positions that place the scene's photo, marks and close-ups; every field defaults to
// zero, so a caller sets the ones it needs.
struct BenchViewSceneShape {
  int photo_width = 0;
  int photo_height = 0;
  int marks = 0;
  // Mark centres run over [margin, margin + span) in each direction.
  double margin = 0;
  double span_x = 0;
  double span_y = 0;
  double radius_x = 0;
  double radius_y = 0;
  double label_above = 0;
  // Close-up i is at (closeup_x + i * closeup_step, closeup_y).
  int closeup_x = 0;
  int closeup_step = 0;
  int closeup_y = 0;
  int closeup_width = 0;
  int closeup_height = 0;
};

// Builds one object file holding a report type with one view, one report and that view's
// appearance; the pointers below point into `file` and live as long as it does.
struct BenchViewScene {
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  VelReportType* type = nullptr;
  VelReport* report = nullptr;
  VelViewAppearance* appearance = nullptr;
  // The photo's compressed bytes, also written to the image's temporary file.
  std::string jpeg;

  explicit BenchViewScene(const BenchViewSceneShape& shape) {
    const int w = shape.photo_width;
    const int h = shape.photo_height;
    // One 0xRRGGBB word per pixel, row by row; red rises from left to right and green from top to
    // bottom.
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t r = static_cast<uint32_t>(x * 255 / w);
        const uint32_t g = static_cast<uint32_t>(y * 255 / h);
        // The XOR pattern keeps blue in 96..159, so the compressor gets some detail as well as
        // smooth ramps.
        const uint32_t b = 96 + static_cast<uint32_t>(((x ^ y) * 7) & 63);
        pixels[static_cast<size_t>(y) * w + x] = r << 16 | g << 8 | b;
      }
    }
    size_t length = 0;
    VelGPtr<uint8_t> bytes = vel_jpeg_compress_to_memory(pixels.data(), w, h, 90, &length);
    // A failed compression ends the program with the library's error text, because no benchmark
    // can run without the photo.
    if (!bytes) {
      std::fprintf(stderr, "%s\n", vel_error_get());
      std::exit(1);
    }
    jpeg.assign(reinterpret_cast<const char*>(bytes.get()), length);
    FILE* f = vel_platform_create_temp_file();
    std::fwrite(jpeg.data(), 1, jpeg.size(), f);
    // Flushed so that the image reads every byte written here, not only what the stream buffer has
    // passed on.
    std::fflush(f);
    VelImage* image =
        file->images.append(vel_image_new(f, static_cast<uint32_t>(jpeg.size()), w, h));

    VelLangstr name;
    name.translations.push_back({"en", "Survey"});
    type = file->report_types.append(vel_report_type_new(name));
    auto v = vel_view_new();
    v->image = image;
    VelView* view = type->views.append(std::move(v));
    report = type->reports.append(vel_report_new());
    appearance = report->view_appearances.append(vel_view_appearance_new(view));
    for (int i = 0; i < shape.marks; ++i) add_mark(shape, *view, i);
    for (int i = 0; i < 3; ++i) {
      auto c = vel_closeup_new();
      // Close-ups are numbered after the marks: with 40 marks they are 41, 42 and 43.
      c->number = static_cast<uint32_t>(shape.marks + 1 + i);
      c->x = shape.closeup_x + i * shape.closeup_step;
      c->y = shape.closeup_y;
      c->width = shape.closeup_width;
      c->height = shape.closeup_height;
      appearance->closeups.append(std::move(c));
    }
  }

  // Rectangles, ellipses, polygons and curves of every fill, with labels.
  void add_mark(const BenchViewSceneShape& shape, VelView& view, int i) {
    auto m = vel_mark_new();
    m->number = static_cast<uint32_t>(i + 1);
    VelMark* mark = view.marks.append(std::move(m));
    auto a = vel_mark_appearance_new(mark);
    // The colour cycles through five multiples of 0x204080; for i = 7 that is 3 * 0x204080 =
    // 0x60C180.
    a->colour = 0x204080u * static_cast<uint32_t>(1 + i % 5);
    // Stepping i by 397 and 613, wrapped by fmod, scatters the centres; with span_x 1000, i = 3
    // gives margin + 191.
    const double cx = shape.margin + std::fmod(i * 397.0, shape.span_x);
    const double cy = shape.margin + std::fmod(i * 613.0, shape.span_y);
    a->id_shown = true;
    a->id_x = cx;
    a->id_y = cy - shape.label_above;
    auto f = vel_figure_new();
    // Kind, pattern and line type cycle with different periods, so they meet in many combinations.
    f->kind = static_cast<uint32_t>(i % 4);
    f->pattern = static_cast<uint32_t>(i % 3);
    f->line_type = static_cast<uint32_t>(i % 2);
    f->closed = true;
    // Two points give opposite corners of the bounding box; otherwise the points are spaced evenly
    // around the ellipse of radii rx and ry.
    const int points = f->kind == VEL_FIGURE_KIND_CURVE ? 30 : f->kind == 3 ? 6 : 2;
    const double rx = shape.radius_x;
    const double ry = shape.radius_y;
    for (int k = 0; k < points; ++k) {
      const double t = k * (2 * M_PI / points);
      vel_figure_add_point(
          *f, points == 2 ? vel_point_new(cx + (k == 0 ? -rx : rx), cy + (k == 0 ? -ry : ry))
                          : vel_point_new(cx + rx * std::cos(t), cy + ry * std::sin(t)));
    }
    vel_mark_appearance_add_figure(*a, std::move(f));
    appearance->mark_appearances.append(std::move(a));
  }
};
