// What crosses from the transformer and the print settings to the painter: the
// transformer's result and the painting parameters that own it.
#pragma once

#include <memory>

#include "core/raii.h"
#include "printing/printing_raii.h"

struct VelWorkspace;

struct VelPrintoutTransformerResult {
  // The layout file's payload opened for reading, or null without a layout:
  // images and fonts of source "layout" come from it.
  VelZipArchivePtr layout_archive;
  // The markup command document the stylesheet produced.
  VelXmlDocPtr markup_document;
  // Numbered by the model's view-image attributes; null paints no view image.
  VelPrintoutViewRendererPtr view_renderer;
};

// vel_printout_transformer_destroy_result (printing/printing_raii.h) closes
// the archive, frees the document and the renderer.

struct VelPrintoutPainterParams {
  // For its fonts folder; null serves no fonts of source "workspace".
  const VelWorkspace* workspace = nullptr;
  int paper_index = 0;  // the paper table's row (core/paper.h)
  int orientation = 0;  // VelPaperOrientation
  // Dots per inch: the horizontal one is the PDF fallback resolution in both
  // directions, the vertical one the resolution of view images.
  int horizontal_resolution = 300;
  int vertical_resolution = 300;
  VelPrintoutTransformerResultPtr result;  // owned
};

// Destroys the owned result and frees the record; null is accepted.
void vel_printing_gui_settings_panel_destroy_painter_params(VelPrintoutPainterParams* params);
