// The three outputs of the painter: a PDF file, a CUPS job and preview images.
#include <cairo-pdf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "core/error.h"
#include "core/file_system.h"
#include "core/platform.h"
#include "printing/printout_painter.h"
#include "printing/printout_painter_private.h"
#include "printing/printout_view_renderer.h"

namespace {

constexpr const char* PDF_CREATOR = "Velmoranth 3.2.3";

// The writer's own reason (a full disk, a size limit) says more than cairo's
// write error.
struct SafeWriterSink {
  VelSafeFileWriter writer;
  std::optional<std::string> error;
};

cairo_status_t write_to_safe_writer(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<SafeWriterSink*>(closure);
  if (sink->error.has_value()) return CAIRO_STATUS_WRITE_ERROR;
  if (sink->writer.write(data, length)) return CAIRO_STATUS_SUCCESS;
  // Captured now, because painting later replaces the current error with cairo's generic write
  // error.
  sink->error = std::string(vel_error_get());
  return CAIRO_STATUS_WRITE_ERROR;
}

// A short write is reported to cairo as a write error, which then shows in the surface status.
cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  FILE* file = static_cast<FILE*>(closure);
  return fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

// Paints one PDF through write and closure. A missing title is recorded as a layout error and
// painting goes on. The result ranks an abort first, then any cairo or write failure, then a
// recorded layout error, which still leaves a complete PDF behind.
PrintoutPainterPdfRun printout_painter_paint_pdf(const VelPrintoutPainterParams& params,
                                                 const VelPrintoutPainterRunOptions& options,
                                                 int jpeg_quality, cairo_write_func_t write,
                                                 void* closure) {
  PrintoutPainterContext context;
  if (!printout_painter_context_init(context, params, PrintoutPainterOutput::pdf, options)) {
    return PrintoutPainterPdfRun::failed;
  }
  context.jpeg_quality = jpeg_quality;
  VelCairoSurfacePtr surface(cairo_pdf_surface_create_for_stream(
      write, closure, context.paper_width, context.paper_height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(cairo_surface_status(surface.get()));
    return PrintoutPainterPdfRun::failed;
  }
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, PDF_CREATOR);
  std::optional<std::string> title = printout_painter_read_title(params);
  if (title.has_value()) {
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title->c_str());
  } else {
    printout_painter_record_first_error(context);
  }
  cairo_surface_set_fallback_resolution(surface.get(), params.horizontal_resolution,
                                        params.horizontal_resolution);
  // pdf_surface only borrows the pointer; the page sheet holds its own reference and context, and
  // both are dropped before the surface is finished.
  context.pdf_surface = surface.get();
  context.page_sheet.surface.reset(cairo_surface_reference(surface.get()));
  context.page_sheet.cr.reset(cairo_create(surface.get()));
  cairo_set_font_options(context.page_sheet.cr.get(), context.font_options.get());

  printout_painter_render(context);

  // Read before the context is released, since its status is gone afterwards.
  cairo_status_t status = cairo_status(context.page_sheet.cr.get());
  context.page_sheet.cr.reset();
  context.page_sheet.surface.reset();
  cairo_surface_flush(surface.get());
  cairo_surface_finish(surface.get());
  // Finishing pushes the remaining output through the callback, so a write failure may only show
  // now; the surface status is consulted only when the context had no error, keeping the earlier
  // cause.
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
  // A stopped run reports the abort even if writing failed too.
  if (context.aborted) {
    vel_error_set("The operation was aborted.");
    return PrintoutPainterPdfRun::failed;
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(status);
    return PrintoutPainterPdfRun::failed;
  }
  if (context.first_error.has_value()) {
    vel_error_set(*context.first_error);
    return PrintoutPainterPdfRun::layout_error;
  }
  return PrintoutPainterPdfRun::succeeded;
}

// Zero when there is no transformer result or it has no view renderer.
uint64_t printout_painter_view_image_count(const VelPrintoutPainterParams& params) {
  if (!params.result || !params.result->view_renderer) return 0;
  return static_cast<uint64_t>(params.result->view_renderer->configs.count());
}

// A failed run, or a layout error without keep_document_with_layout_error, discards the output
// with abort. With that option the file is committed and the call still returns false with the
// layout error text.
bool vel_printout_painter_create_pdf_file(const std::string& path,
                                          const VelPrintoutPainterParams& params,
                                          const VelPrintoutPainterRunOptions& options) {
  return vel_error_guard([&] {
    SafeWriterSink sink;
    VelSafeFileWriter& writer = sink.writer;
    if (!writer.open(path)) return false;
    PrintoutPainterPdfRun run = printout_painter_paint_pdf(
        params, options, VEL_PRINTOUT_VIEW_IMAGE_PDF_JPEG_QUALITY, write_to_safe_writer, &sink);
    // The writer's own reason replaces the write error text set during painting, and the run
    // counts as failed whatever it returned.
    if (sink.error.has_value()) {
      vel_error_set(*sink.error);
      run = PrintoutPainterPdfRun::failed;
    }
    if (run == PrintoutPainterPdfRun::failed ||
        (run == PrintoutPainterPdfRun::layout_error && !options.keep_document_with_layout_error)) {
      writer.abort();
      return false;
    }
    // Saved before commit and set again after it, so the layout error is the text left on return.
    std::string layout_error = run == PrintoutPainterPdfRun::layout_error ? vel_error_get() : "";
    if (!writer.commit()) return false;
    if (run == PrintoutPainterPdfRun::layout_error) {
      vel_error_set(layout_error);
      return false;
    }
    return true;
  });
}

// Paints the PDF of a printer job into an anonymous temporary file, rewound;
// null with the error text when painting failed or was stopped.
VelFilePtr printout_painter_paint_pdf_to_temp_file(const VelPrintoutPainterParams& params,
                                                   const VelPrintoutPainterRunOptions& options) {
  std::optional<std::string> folder = vel_platform_get_temp_files_folder_path();
  if (!folder.has_value()) return nullptr;
  std::optional<std::string> folder_fs = vel_fs_utils_convert_utf8_to_osfsenc(*folder);
  if (!folder_fs.has_value()) return nullptr;
  // Named only until it is open: the job's bytes are nobody else's.
  std::string name = *folder_fs + "/velmoranth-job-XXXXXX";
  // mkostemp fills in the six X characters in place; O_CLOEXEC keeps the descriptor from being
  // inherited across exec.
  VelFd fd(mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    vel_error_set_from_errno();
    return nullptr;
  }
  // Once unlinked, the file lives only as long as it stays open.
  unlink(name.c_str());
  VelFilePtr file(fdopen(fd.get(), "w+b"));
  if (!file) {
    vel_error_set_from_errno();
    return nullptr;
  }
  // The FILE now owns the descriptor; until this release, a failed fdopen left VelFd to close it.
  fd.release();
  // No JPEG compression for printer jobs, and a layout error fails the job like any other failure.
  if (printout_painter_paint_pdf(params, options, VEL_PRINTOUT_VIEW_IMAGE_NO_JPEG, write_to_file,
                                 file.get()) != PrintoutPainterPdfRun::succeeded) {
    return nullptr;
  }
  // Flushed and rewound so the reader starts at the first byte.
  if (fflush(file.get()) != 0 || fseek(file.get(), 0, SEEK_SET) != 0) {
    vel_error_set_file_io_writing();
    return nullptr;
  }
  return file;
}

std::optional<std::vector<VelCairoSurfacePtr>> vel_printout_painter_paint_preview_pages(
    const VelPrintoutPainterParams& params, double scale,
    const VelPrintoutPainterRunOptions& options, bool* layout_error) {
  // Cleared before anything else so every failure leaves it false.
  if (layout_error != nullptr) *layout_error = false;
  return vel_error_guard([&]() -> std::optional<std::vector<VelCairoSurfacePtr>> {
    PrintoutPainterContext context;
    if (!printout_painter_context_init(context, params, PrintoutPainterOutput::preview, options)) {
      return std::nullopt;
    }
    context.preview_scale = scale;
    context.jpeg_quality = VEL_PRINTOUT_VIEW_IMAGE_NO_JPEG;
    printout_painter_render(context);
    if (context.aborted) {
      vel_error_set("The operation was aborted.");
      return std::nullopt;
    }
    for (const VelCairoSurfacePtr& surface : context.previews) {
      cairo_status_t status = cairo_surface_status(surface.get());
      if (status != CAIRO_STATUS_SUCCESS) {
        vel_error_set_from_cairo_status(status);
        return std::nullopt;
      }
    }
    if (context.page_sheet.surface) {
      vel_error_set_from_cairo_status(cairo_surface_status(context.page_sheet.surface.get()));
      return std::nullopt;
    }
    // With keep_document_with_layout_error the pages are returned with the flag raised and the
    // layout error text still set; without it the call fails.
    if (context.first_error.has_value()) {
      vel_error_set(*context.first_error);
      if (!options.keep_document_with_layout_error) return std::nullopt;
      if (layout_error != nullptr) *layout_error = true;
    }
    return std::move(context.previews);
  });
}

// Paints the preview pages at scale 1.0 and wraps each surface in an image; if any step fails,
// null is returned and the list built so far is dropped.
std::unique_ptr<VelPrintoutPreviewImageList> vel_printout_painter_create_preview_images(
    const VelPrintoutPainterParams& params, const VelPrintoutPainterRunOptions& options) {
  return vel_error_guard([&]() -> std::unique_ptr<VelPrintoutPreviewImageList> {
    std::optional<std::vector<VelCairoSurfacePtr>> pages =
        vel_printout_painter_paint_preview_pages(params, 1.0, options);
    if (!pages.has_value()) return nullptr;
    std::unique_ptr<VelPrintoutPreviewImageList> list = vel_printout_preview_image_list_new();
    if (!list) return nullptr;
    for (VelCairoSurfacePtr& surface : *pages) {
      std::unique_ptr<VelPrintoutPreviewImage> image =
          vel_printout_preview_image_new(std::move(surface));
      if (!image) return nullptr;
      vel_printout_preview_image_list_add_image(*list, std::move(image));
    }
    return list;
  });
}
