// Owning pointers for the printing layer's records (the
// core's are in core/raii.h, the toolkit's in toolkit/toolkit_raii.h).
#pragma once

#include <memory>

// These are only declared, so callers can hold the records through the owning pointers below
// without their definitions.
struct VelPrintoutViewRenderer;
struct VelPrintoutTransformerResult;

// Their own destroy functions; null is accepted.
void vel_printout_view_renderer_destroy(VelPrintoutViewRenderer* renderer);
void vel_printout_transformer_destroy_result(VelPrintoutTransformerResult* result);

// unique_ptr calls the renderer's own destroy function instead of delete, and the deleter has no
// state, so a pointer needs no deleter argument.
struct VelPrintoutViewRendererDeleter {
  void operator()(VelPrintoutViewRenderer* renderer) const {
    vel_printout_view_renderer_destroy(renderer);
  }
};
using VelPrintoutViewRendererPtr =
    std::unique_ptr<VelPrintoutViewRenderer, VelPrintoutViewRendererDeleter>;

// The same pattern for a transformer result, freed by its own function.
struct VelPrintoutTransformerResultDeleter {
  void operator()(VelPrintoutTransformerResult* result) const {
    vel_printout_transformer_destroy_result(result);
  }
};
using VelPrintoutTransformerResultPtr =
    std::unique_ptr<VelPrintoutTransformerResult, VelPrintoutTransformerResultDeleter>;

struct VelXsltStylesheet;
void vel_xslt_free_stylesheet(VelXsltStylesheet* stylesheet);
// The same pattern again for a stylesheet, freed with vel_xslt_free_stylesheet.
struct VelXsltStylesheetDeleter {
  void operator()(VelXsltStylesheet* stylesheet) const { vel_xslt_free_stylesheet(stylesheet); }
};
using VelXsltStylesheetPtr = std::unique_ptr<VelXsltStylesheet, VelXsltStylesheetDeleter>;
