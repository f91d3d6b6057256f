// Printer jobs: the PDF is painted in full first, then submitted to CUPS, so
// that a failed or stopped run never prints anything.
#include <cups/cups.h>

#include <array>
#include <thread>

#include "core/error.h"
#include "printing/printout_painter.h"
#include "printing/printout_painter_private.h"
#include "toolkit/printer.h"

namespace {

// A scheduler that does not answer must not hang the print window.
constexpr int CUPS_TIMEOUT_MS = 30000;

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

struct DestsFree {
  int count = 0;
  cups_dest_t* dests = nullptr;
  DestsFree() = default;
  DestsFree(const DestsFree&) = delete;
  DestsFree& operator=(const DestsFree&) = delete;
  ~DestsFree() { cupsFreeDests(count, dests); }
};

bool submit(http_t* http, const std::string& destination, cups_dest_t* dest,
            const std::string& title, FILE* pdf) {
  int num_options = dest != nullptr ? dest->num_options : 0;
  cups_option_t* options = dest != nullptr ? dest->options : nullptr;
  int job = cupsCreateJob(http, destination.c_str(), title.c_str(), num_options, options);
  if (job == 0) {
    vel_error_set_utf8_printf("Error creating CUPS job.\n\n%s", cupsLastErrorString());
    return false;
  }
  auto cancel = [&] { cupsCancelJob2(http, destination.c_str(), job, 0); };
  http_status_t status =
      cupsStartDocument(http, destination.c_str(), job, title.c_str(), CUPS_FORMAT_PDF, 1);
  if (status != HTTP_STATUS_CONTINUE) {
    vel_error_set_utf8_printf("Error starting CUPS document.\n\nHTTP status code %d: %s",
                              static_cast<int>(status), httpStatus(status));
    cancel();
    return false;
  }
  std::array<char, 65536> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pdf)) > 0) {
    if (cupsWriteRequestData(http, buffer.data(), n) != HTTP_STATUS_CONTINUE) {
      vel_error_set_from_cairo_status(CAIRO_STATUS_WRITE_ERROR);
      cupsFinishDocument(http, destination.c_str());
      cancel();
      return false;
    }
  }
  if (ferror(pdf)) {
    vel_error_set_file_io_reading();
    cupsFinishDocument(http, destination.c_str());
    cancel();
    return false;
  }
  ipp_status_t finished = cupsFinishDocument(http, destination.c_str());
  // The whole successful range (0x0000-0x00FF) counts, not only the statuses
  // this CUPS names.
  if (static_cast<int>(finished) > 0x00FF) {
    vel_error_set_utf8_printf("Error finishing CUPS document.\n\n%s", cupsLastErrorString());
    cancel();
    return false;
  }
  return true;
}

bool submit_to(const std::string& name, const std::string& title, FILE* pdf) {
  // "dest/instance": the job goes to the destination, with the instance's options.
  std::string destination = name;
  std::string instance;
  if (size_t slash = name.find('/'); slash != std::string::npos) {
    destination = name.substr(0, slash);
    instance = name.substr(slash + 1);
  }
  HttpPtr http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                            CUPS_TIMEOUT_MS, nullptr));
  if (!http) {
    vel_error_set_utf8_printf("Error creating CUPS job.\n\n%s", cupsLastErrorString());
    return false;
  }
  httpSetTimeout(http.get(), CUPS_TIMEOUT_MS / 1000.0, nullptr, nullptr);
  DestsFree dests;
  dests.count = cupsGetDests2(http.get(), &dests.dests);
  cups_dest_t* dest = cupsGetDest(
      destination.c_str(), instance.empty() ? nullptr : instance.c_str(), dests.count, dests.dests);
  return submit(http.get(), destination, dest, title, pdf);
}

}  // namespace

bool vel_printout_painter_send_to_printer_name(const std::string& name,
                                               const VelPrintoutPainterParams& params,
                                               const VelPrintoutPainterRunOptions& options) {
  return vel_error_guard([&] {
    std::optional<std::string> title = printout_painter_read_title(params);
    if (!title.has_value()) return false;
    VelFilePtr pdf = printout_painter_paint_pdf_to_temp_file(params, options);
    if (!pdf) return false;
    // CUPS keeps the server and the user's options per thread from its first
    // call on: a thread of its own reads them as they are now.
    bool sent = false;
    std::string error;
    std::thread worker([&] {
      sent = vel_error_guard([&] { return submit_to(name, *title, pdf.get()); });
      if (!sent) error = vel_error_get();
    });
    worker.join();
    if (!sent) vel_error_set(error);
    return sent;
  });
}

bool vel_printout_painter_send_to_printer(const VelPrinter& printer,
                                          const VelPrintoutPainterParams& params,
                                          const VelPrintoutPainterRunOptions& options) {
  return vel_printout_painter_send_to_printer_name(printer.name, params, options);
}
