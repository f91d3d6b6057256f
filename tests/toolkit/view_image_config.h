// The view image settings of a scene's one view, shared by the view image
// tests and benchmarks.
#pragma once

#include "toolkit/gfx_view_image.h"

namespace vel_test {

inline VelGfxViewImageConfig view_image_config(VelObjectFile* file, VelReportType* type,
                                               VelReport* report, VelViewAppearance* appearance,
                                               double width, double height, int resolution) {
  VelGfxViewImageConfig c;
  c.object_file = file;
  c.report_type = type;
  c.report = report;
  c.view_appearance = appearance;
  c.width = width;
  c.height = height;
  c.resolution = resolution;
  return c;
}

}  // namespace vel_test
