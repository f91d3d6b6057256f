// The legacy printout engine's generator: a legacy layout's start commands,
// run by korrin, turn the printout document and the view images it serves
// into an OpenDocument text file. Main thread only (korrin's error text and
// libxml2's settings are process-wide).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout.h"
#include "core/progress.h"
#include "core/object_file.h"
#include "core/raii.h"
#include "core/settings.h"
#include "core/view.h"
#include "core/view_display_options.h"
#include "toolkit/gfx_background.h"

// Filled by the legacy printout dialog and the Organiser's legacy bulk
// printing. Nothing is owned.
struct VelLegacyPrintoutGeneratorParams {
  VelObjectFile* object_file = nullptr;
  VelReportType* report_type = nullptr;
  VelReport* report = nullptr;  // null prints the basic data and no views
  // Erased views are the dialog's concern: it offers only the views to show.
  VelViewDisplayOptions display;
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
// error text; the output path is then left as the failure found it. The
// document is made in a temporary file beside the output and renamed over it
// only once complete, so a failed run never costs the earlier file. The run
// stops when `progress` asks it to (told 0 of 0 between the layout's commands
// and while a transform runs).
bool vel_legacy_printout_generator_run(const std::string& output_path_utf8,
                                       const VelLegacyPrintoutGeneratorParams& params,
                                       const VelProgress& progress = {});

// The pieces that the layout's commands read, for tests and tools.

// The entry name of the printout document in the "contents" source.
inline constexpr const char* VEL_LEGACY_PRINTOUT_DOCUMENT_NAME = "printout.xml";

// The language tag of the printout document: the first preferred language
// that the layout lists, exactly or as a dialect ("en" finds "en-GB"), else
// the layout's first language; nullopt when the layout lists none.
std::optional<std::string> vel_legacy_printout_get_document_language(
    const VelSettings* settings, const VelLegacyLayoutSummary& layout);

// The printout document as ISO-8859-1 bytes; nullopt with the error text.
std::optional<std::string> vel_legacy_printout_write_document(
    const VelLegacyPrintoutGeneratorParams& params);

// What a view image's entry name asks for:
// PREFIX_WIDTH_HEIGHT_MAXFONT_ID.png, width and height in centimetres, the
// largest label font in points, the id naming a chosen view (id / 2) and, when
// odd, that its close-ups are drawn.
struct VelLegacyViewImageName {
  double width_cm = 0.0;
  double height_cm = 0.0;
  double max_font_size = 0.0;
  int id = 0;
  // At 300 dots per inch, rounded.
  int width = 0;
  int height = 0;
};

// Largest side accepted, in centimetres, and largest image in pixels: both
// are checked before anything is allocated.
inline constexpr double VEL_LEGACY_VIEW_IMAGE_MAX_CM = 200.0;
inline constexpr int64_t VEL_LEGACY_VIEW_IMAGE_MAX_PIXELS = int64_t{1} << 27;

// Nullopt with the error text for a name not of that form (any field empty
// or longer than 99 characters) or with numbers out of range. Whether the id
// names a chosen view is checked when the image is drawn.
std::optional<VelLegacyViewImageName> vel_legacy_printout_parse_view_image_name(
    std::string_view entry_name);

// The view image drawn into a new RGB24 surface; null with the error text
// (also for an id that names no chosen view).
VelCairoSurfacePtr vel_legacy_printout_draw_view_image(
    const VelLegacyPrintoutGeneratorParams& params, const VelLegacyViewImageName& name);

// What the "contents" source does: writes the printout document or the view
// image of the entry name into the open file. False with the error text.
bool vel_legacy_printout_copy_entry_to_file(const VelLegacyPrintoutGeneratorParams& params,
                                            const std::string& entry_name, FILE* file);
