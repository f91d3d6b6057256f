// The remark scene of the Editor's remark benchmarks: 300 remarks, 100
// reports of 10 views with 500 marks each, every mark with 2 remark tags
// using the first 200 codes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "core/object_file.h"
#include "core/remark.h"
#include "core/view.h"

namespace vel_bench_remarks {

constexpr int kRemarks = 300;
constexpr int kReports = 100;
constexpr int kViews = 10;
constexpr int kMarks = 500;
// The tags use the first 200 codes; the last 100 remarks go.
constexpr int kUsedCodes = 200;

inline std::string code_of(int i) {
  char code[16];
  std::snprintf(code, sizeof code, "C%03d", i);
  return code;
}

inline void fill_remarks(VelObjectFile& file) {
  for (int i = 0; i < kRemarks; ++i) {
    auto remark = vel_remark_new();
    remark->code = code_of(i);
    vel_remark_list_add_remark_last(file.active_remark_list, std::move(remark));
  }
}

inline std::unique_ptr<VelObjectFile> make_file() {
  auto file = vel_object_file_new();
  VelLangstr name;
  name.translations.push_back({"en", "Survey"});
  VelReportType* type = file->report_types.append(vel_report_type_new(name));
  VelView* views[kViews];
  for (VelView*& view : views) {
    view = type->views.append(vel_view_new());
    for (int m = 0; m < kMarks; ++m) vel_view_add_mark(*view, vel_mark_new());
  }
  int n = 0;
  for (int r = 0; r < kReports; ++r) {
    VelReport* report = type->reports.append(vel_report_new());
    for (VelView* view : views) {
      VelViewAppearance* appearance =
          report->view_appearances.append(vel_view_appearance_new(view));
      for (VelMark* mark : view->marks) {
        VelMarkAppearance* a = appearance->mark_appearances.append(vel_mark_appearance_new(mark));
        for (int t = 0; t < 2; ++t) {
          auto tag = vel_remarktag_new();
          auto code = vel_remarktag_code_new();
          code->code = code_of(n++ % kUsedCodes);
          vel_remarktag_add_code(*tag, std::move(code));
          a->remark_tags.append(std::move(tag));
        }
      }
    }
  }
  fill_remarks(*file);
  return file;
}

// One plain walk over all remark tags, reading each code: the bytes read.
inline size_t walk_remark_tags(const VelObjectFile& file) {
  size_t bytes = 0;
  for (const VelReportType* type : file.report_types) {
    for (const VelReport* report : type->reports) {
      for (const VelViewAppearance* view : report->view_appearances) {
        for (const VelMarkAppearance* mark : view->mark_appearances) {
          for (const VelRemarktag* tag : mark->remark_tags) {
            for (const VelRemarktagCode* code : tag->codes) bytes += code->code.size();
          }
        }
      }
    }
  }
  return bytes;
}

}  // namespace vel_bench_remarks
