// What the report tests share: an object file whose only report type has no
// report yet, and a placeholder with one view of a plain photo on which a
// mark is drawn already.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/error.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/raii.h"
#include "core/view.h"
#include "tests/toolkit/langstr_test_support.h"

namespace vel_test {

// A type with two reports; flags as given.
inline std::unique_ptr<VelReportType> report_type(bool no_report_yet, bool ongoing) {
  auto type = vel_report_type_new(VelLangstr{});
  type->no_report_yet = no_report_yet;
  type->ongoing = ongoing;
  type->reports.append(vel_report_new());
  type->reports.append(vel_report_new());
  return type;
}

inline VelLangstr plain_text(std::string_view s) {
  return untagged(s);
}

// A photo of one colour as the file's next image.
inline VelImage* add_plain_photo(VelObjectFile& file, int width, int height, uint32_t colour) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
  size_t length = 0;
  VelGPtr<uint8_t> jpeg = vel_jpeg_compress_to_memory(pixels.data(), width, height, 90, &length);
  if (jpeg == nullptr) return nullptr;
  FILE* f = std::tmpfile();
  std::fwrite(jpeg.get(), 1, length, f);
  std::rewind(f);
  return file.images.append(vel_image_new(f, static_cast<uint32_t>(length), width, height));
}

// "Survey" without report yet; its placeholder shows the view "Front" of a
// width x height photo with mark 1, a red rectangle from (10, 10) to (60, 40).
inline std::unique_ptr<VelObjectFile> make_report_test_file(int width, int height) {
  auto file = vel_object_file_new();
  file->object_id = "R1";
  VelImage* image = add_plain_photo(*file, width, height, 0xFF8090A0u);
  VelReportType* type = file->report_types.append(vel_report_type_new(plain_text("Survey")));
  type->no_report_yet = true;
  VelView* view = type->views.append(vel_view_new());
  view->image = image;
  VelReport* placeholder = type->reports.append(vel_report_new());
  VelViewAppearance* front = placeholder->view_appearances.append(vel_view_appearance_new(view));
  front->name = plain_text("Front");
  VelMark* mark = vel_view_add_mark(*view, vel_mark_new());
  mark->number = 1;
  file->next_item_number = 1;
  VelMarkAppearance* appearance = front->mark_appearances.append(vel_mark_appearance_new(mark));
  appearance->colour = 0xE00000;
  VelFigure* figure = vel_mark_appearance_add_figure(*appearance, vel_figure_new());
  figure->kind = VEL_FIGURE_KIND_RECTANGLE;
  vel_figure_add_point(*figure, vel_point_new(10, 10));
  vel_figure_add_point(*figure, vel_point_new(60, 40));
  return file;
}

}  // namespace vel_test
