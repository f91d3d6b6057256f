// The legacy printout engine's generator: a legacy layout's start commands,
// run by korrin, turn the printout document and the view images it serves
// into an OpenDocument text file. Main thread only (korrin's error text and
// libxml2's settings are process-wide).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/layout.h"
#include "core/object_file.h"
#include "core/settings.h"
#include "core/view.h"
#include "toolkit/gfx_background.h"

// Filled by the legacy printout dialog and the Organiser's legacy bulk
// printing. Nothing is owned.
struct VelLegacyPrintoutGeneratorParams {
  VelObjectFile* object_file = nullptr;
  VelReportType* report_type = nullptr;
  VelReport* report = nullptr;  // null prints the basic data and no views
  bool show_erased_marks = false;
  bool hide_unchanged_marks = false;
  bool hide_all_marks = false;
  bool hide_closeups = false;
  VelBackgroundStyle background_style = VEL_BACKGROUND_STYLE_NORMAL;
  const VelSettings* settings = nullptr;  // the preferred languages
  const VelLegacyLayoutSummary* layout = nullptr;
  std::optional<std::string> paper_id;  // ASCII
  bool include_text_sheet = false;
  // The chosen views in printing order, and for each its close-up (null for
  // the whole view).
  std::vector<VelViewAppearance*> views;
  std::vector<VelCloseup*> closeups;
};

// Writes the office document at the output path (UTF-8). False with the
// error text; the output path is then left as the failure found it.
bool vel_legacy_printout_generator_run(const std::string& output_path_utf8,
                                       const VelLegacyPrintoutGeneratorParams& params);
