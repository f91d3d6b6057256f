// The painter's markup: the input is a markup command document, painted into
// a PDF in memory with the shipped fonts of the build's data folder. A run
// either fails with a reason and nothing complete, or leaves a whole PDF
// document, also when it ends with a layout error.
#include <libxml/tree.h>

#include <string>

#include "core/paper.h"
#include "core/xml.h"
#include "printing/printout_painter_private.h"
#include "printing/printout_view_renderer.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Past this the PDF is dropped: the property is about its shape, and a small
// input must not cost the memory of a huge document.
constexpr size_t kMaxPdfSize = 64u << 20;

struct PdfSink {
  std::string bytes;
};

cairo_status_t write_to_memory(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<PdfSink*>(closure);
  if (sink->bytes.size() + length > kMaxPdfSize) return CAIRO_STATUS_WRITE_ERROR;
  sink->bytes.append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

bool is_whole_pdf(const std::string& pdf) {
  return pdf.compare(0, 5, "%PDF-") == 0 && pdf.find("%%EOF", pdf.size() - 16) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vel_error_clear();
  vel_fuzz::InputFile input(data, size);
  VelPrintoutPainterParams params;
  params.paper_index = vel_printout_paper_get_default();
  params.result.reset(new VelPrintoutTransformerResult());
  params.result->markup_document = vel_xml_parse_file(input.path());
  if (params.result->markup_document == nullptr) {
    vel_fuzz::check_failure_has_reason("failed parse without a reason");
    return 0;
  }
  PdfSink sink;
  vel_error_clear();
  PrintoutPainterPdfRun run = printout_painter_paint_pdf(
      params, {}, VEL_PRINTOUT_VIEW_IMAGE_PDF_JPEG_QUALITY, write_to_memory, &sink);
  if (run != PrintoutPainterPdfRun::succeeded) {
    vel_fuzz::check_failure_has_reason("failed painting without a reason");
  }
  if (run != PrintoutPainterPdfRun::failed) {
    vel_fuzz::check(is_whole_pdf(sink.bytes), "painted document is not a whole PDF");
  }
  return 0;
}
