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
#include "core/progress.h"
#include "core/raii.h"
#include "core/settings.h"
#include "printing/printout_painter_params.h"
#include "printing/printout_view_renderer.h"

// The web address that the built-in footer names; the extension namespace of
// custom stylesheets lives on the same host.
inline constexpr const char* VEL_PRINTOUT_WEB_ADDRESS = "https://velmoranth.org";

// Made by the print settings panel; the transformer only reads it.
struct VelPrintoutTransformerParams {
  const VelSettings* settings = nullptr;     // not owned; the preferred languages
  VelObjectFile* object_file = nullptr;      // not owned
  VelReportType* report_type = nullptr;      // not owned
  VelReport* report = nullptr;               // not owned
  const VelLayoutSummary* layout = nullptr;  // not owned; null for the built-in layout
  std::optional<std::string> identifier;     // UTF-8; none prints no identifier
  bool show_report_type = false;
  bool show_page_numbers = false;
  bool show_comments_on_text_page = false;
  bool show_comments_on_view_pages = false;
  bool show_legend_on_text_page = false;
  bool show_legend_on_view_pages = false;
  uint32_t text_page_legend_codeset_filter_level = 1;  // 1, 2 or 3
  uint32_t text_page_legend_mark_filter_level = 1;     // 1 or 3
  uint32_t view_page_legend_codeset_filter_level = 1;  // 1, 2 or 3
  uint32_t view_page_legend_mark_filter_level = 1;     // 1, 2 or 3
  // The Editor's display options, in the order it hands them over.
  bool show_erased_views = false;
  bool show_erased_marks = false;
  bool hide_unchanged_marks = false;
  bool hide_all_marks = false;
  bool hide_closeups = false;
  VelBackgroundStyle background_style = VEL_BACKGROUND_STYLE_NORMAL;
};

// Frees the record and its identifier, not what it points to; null accepted.
void vel_printing_gui_settings_panel_destroy_transformer_params(
    VelPrintoutTransformerParams* params);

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
