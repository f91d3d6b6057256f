// The first half of printing: one report of an object file and the user's
// print choices become the printout model (an XML document whose root is
// `model`), which an XSLT stylesheet (the layout's own or the built-in one)
// turns into the painter's markup command document. View images are only
// registered in a view renderer here; the painter draws them later.
//
// The model is a contract with every custom layout's stylesheet: its
// elements, their order and their "only when" rules must not change.
//
// Main thread only (the XSLT wrapper's message capture is process-wide).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/layout.h"
#include "core/object_file.h"
#include "core/printout_options.h"
#include "core/progress.h"
#include "core/raii.h"
#include "core/settings.h"
#include "core/view_display_options.h"
#include "printing/printout_painter_params.h"
#include "printing/printout_view_renderer.h"

// The web address that the built-in footer names; the extension namespace of
// custom stylesheets lives on the same host.
inline constexpr const char* VEL_PRINTOUT_WEB_ADDRESS = "https://velmoranth.org";

// What one printout of one report shows; the transformer only reads it.
struct VelPrintoutTransformerParams {
  const VelSettings* settings = nullptr;     // not owned; the preferred languages
  VelObjectFile* object_file = nullptr;      // not owned
  VelReportType* report_type = nullptr;      // not owned
  VelReport* report = nullptr;               // not owned
  const VelLayoutSummary* layout = nullptr;  // not owned; null for the built-in layout
  std::optional<std::string> identifier;     // UTF-8; none prints no identifier
  // The paper and orientation in it are the painter's, not the model's.
  VelPrintoutOptions options;
  VelViewDisplayOptions display;
};

// The whole run: the model, the stylesheet, the markup. Null with the error
// text. The transform stops when `progress` asks it to, after its time budget
// and when its markup grows past the cap (printing/korrin/xslt_run.h).
VelPrintoutTransformerResultPtr vel_printout_transformer_run(
    const VelPrintoutTransformerParams& params, const VelProgress& progress = {});

// The same run with another stylesheet document in place of the one the
// layout chooses (test tools and layout authors); it runs under the same
// restrictions, reading only from the layout's archive (or the built-in
// resources without a layout). The model is still the one the params make.
VelPrintoutTransformerResultPtr vel_printout_transformer_run_with_stylesheet(
    const VelPrintoutTransformerParams& params, VelXmlDocPtr stylesheet,
    const VelProgress& progress = {});

// The model alone, as the stylesheet would see it; the view renderer that
// numbers its view images goes to `renderer` when wanted. Null with the
// error text.
VelXmlDocPtr vel_printout_transformer_create_model(const VelPrintoutTransformerParams& params,
                                                   VelPrintoutViewRendererPtr* renderer);

// The layout language: for a custom markup transform layout one of its
// languages, otherwise "en-uk" or "sv", whichever the user prefers (else the
// first). Null with "Non-ascii byte found where not allowed." for a tag that
// is not ASCII.
std::optional<std::string> vel_printing_utils_get_preferred_layout_langtag(
    const VelSettings* settings, const VelLayoutSummary* layout);
