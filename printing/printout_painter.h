// The printout painter: runs a markup command document page by page onto a
// PDF file, a PDF job for a CUPS printer or one preview image per page.
// Main thread only; every run has its own private font configuration and sees
// no system font.
#pragma once

#include <cairo.h>

#include <optional>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/raii.h"
#include "printing/printout_painter_params.h"
#include "printing/printout_view_renderer.h"

// The test seam: what a run drew where, in points on the page.
enum class VelPrintoutPainterLogKind {
  page_start,  // a page was started; x, y, width, height are the paper
  text_line,   // one line of text: its logical rectangle and its text
  image,       // an image: its rectangle
  view_image,  // a view image: the rectangle drawn; text is its number
  rule,        // a line of a table: from (x, y) by (width, height)
};

struct VelPrintoutPainterLogEntry {
  VelPrintoutPainterLogKind kind = VelPrintoutPainterLogKind::page_start;
  int page = 0;  // the page number, from 1
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::string text_utf8;
};

struct VelPrintoutPainterDrawingLog {
  std::vector<VelPrintoutPainterLogEntry> entries;
};

struct VelPrintoutPainterRunOptions {
  // Told of pages started and of view images drawn (done of the renderer's
  // count); false stops the run, which then writes no file and sends nothing.
  VelProgress progress;
  // A PDF painted to its end with a layout error is still committed (the
  // run still fails with the error). Cairo, disk and abort failures never are.
  bool keep_document_with_layout_error = false;
  // When set, receives what was drawn where.
  VelPrintoutPainterDrawingLog* log = nullptr;
};

// Paints into a PDF file through the safe writer: renamed over the path only
// on success, so a failure leaves an earlier file and no temporary one.
bool vel_printout_painter_create_pdf_file(const std::string& path,
                                          const VelPrintoutPainterParams& params,
                                          const VelPrintoutPainterRunOptions& options = {});

struct VelPrinter;

// Paints the whole PDF into the private temporary folder, then submits it as a
// job to the CUPS destination `name` ("dest" or "dest/instance"); nothing is
// submitted when painting failed or was stopped.
bool vel_printout_painter_send_to_printer_name(const std::string& name,
                                               const VelPrintoutPainterParams& params,
                                               const VelPrintoutPainterRunOptions& options = {});
bool vel_printout_painter_send_to_printer(const VelPrinter& printer,
                                          const VelPrintoutPainterParams& params,
                                          const VelPrintoutPainterRunOptions& options = {});

// One RGB image per page, one pixel per point; null with the error text.
std::unique_ptr<VelPrintoutPreviewImageList> vel_printout_painter_create_preview_images(
    const VelPrintoutPainterParams& params, const VelPrintoutPainterRunOptions& options = {});

// The same at `scale` pixels per point, as bare surfaces. With
// keep_document_with_layout_error, pages painted to their end with a layout
// error are returned too, with the error text and `*layout_error` set.
std::optional<std::vector<VelCairoSurfacePtr>> vel_printout_painter_paint_preview_pages(
    const VelPrintoutPainterParams& params, double scale,
    const VelPrintoutPainterRunOptions& options = {}, bool* layout_error = nullptr);
