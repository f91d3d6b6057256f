// A small object file for view-image tests: one view of a solid photo with a
// red square mark and a close-up, in one report.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/view.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/toolkit/view_image_config.h"
#include "toolkit/gfx_pattern.h"
#include "toolkit/gfx_view_image.h"

namespace vel_test {

inline constexpr uint32_t kScenePhoto = 0x3070B0;
inline constexpr uint32_t kSceneMark = 0xFF0000;

struct ViewImageScene {
  std::unique_ptr<VelObjectFile> file;
  VelReportType* type = nullptr;
  VelView* view = nullptr;
  VelReport* report = nullptr;
  VelViewAppearance* appearance = nullptr;
  VelMarkAppearance* mark = nullptr;
  VelCloseup* closeup = nullptr;

  // A photo of image_width x image_height in the colour, framed by the bands.
  ViewImageScene(int image_width, int image_height, int sides = 0, int frame = 0, int mount = 0,
                 uint32_t photo = kScenePhoto) {
    using namespace objfile_fixtures;
    file = new_file("OBJ-1");
    std::vector<uint32_t> pixels(static_cast<size_t>(image_width) * image_height, photo);
    size_t length = 0;
    VelGPtr<uint8_t> jpeg =
        vel_jpeg_compress_to_memory(pixels.data(), image_width, image_height, 95, &length);
    VelImage* image =
        add_image_bytes(*file, std::string(reinterpret_cast<const char*>(jpeg.get()), length),
                        image_width, image_height);
    type = file->report_types.append(vel_report_type_new(ls({{"en", "Survey"}})));
    view = add_view(*type, image, sides, frame, mount);
    report = add_report(*type, 2024, 5, 6, {}, "");
    appearance = add_view_appearance(*report, view, ls({{"en", "Front"}}));
  }

  // A square solid mark from (x0, y0) to (x1, y1) in view pixels.
  VelMarkAppearance* add_square(int32_t number, double x0, double y0, double x1, double y1,
                                uint32_t colour = kSceneMark) {
    using namespace objfile_fixtures;
    VelMark* m = add_mark(*view, number, false, 0, 0);
    VelMarkAppearance* ma = add_mark_appearance(*appearance, m, colour);
    add_figure(*ma, VEL_FIGURE_KIND_RECTANGLE, VEL_LINE_TYPE_SOLID, false, true,
               VEL_FILL_PATTERN_SOLID, 0, {{x0, y0}, {x1, y1}});
    return ma;
  }

  VelCloseup* add_closeup(uint32_t number, int32_t x, int32_t y, int32_t width, int32_t height) {
    auto c = vel_closeup_new();
    c->number = number;
    c->x = x;
    c->y = y;
    c->width = width;
    c->height = height;
    return appearance->closeups.append(std::move(c));
  }

  VelGfxViewImageConfig config(double width, double height, int resolution) const {
    return view_image_config(file.get(), type, report, appearance, width, height, resolution);
  }

  // Replaces the photo with these pixels (0x00RRGGBB) of the photo's size.
  void set_photo(const std::vector<uint32_t>& pixels) {
    VelImage* old = view->image;
    size_t length = 0;
    VelGPtr<uint8_t> jpeg =
        vel_jpeg_compress_to_memory(pixels.data(), old->width, old->height, 100, &length);
    view->image = objfile_fixtures::add_image_bytes(
        *file, std::string(reinterpret_cast<const char*>(jpeg.get()), length), old->width,
        old->height);
  }

  // Any later decoding of the photo fails.
  void break_photo() {
    std::fflush(view->image->file.get());
    if (ftruncate(fileno(view->image->file.get()), 0) != 0) std::perror("ftruncate");
  }
};

}  // namespace vel_test
