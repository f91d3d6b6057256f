#include "toolkit/printer.h"

#include <cups/cups.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "core/error.h"

std::unique_ptr<VelPrinter> vel_printer_new(const std::string& name, bool is_default) {
  return vel_error_guard([&] {
    auto printer = std::make_unique<VelPrinter>();
    printer->name = name;
    printer->is_default = is_default;
    return printer;
  });
}

void vel_printer_destroy(VelPrinter* printer) {
  if (printer == nullptr) return;
  if (printer->is_linked()) {
    VelPrinterList::destroy(printer);
  } else {
    delete printer;
  }
}

void vel_printer_destroy_list(VelPrinterList* list) {
  delete list;
}

VelPrinter* vel_printer_list_find_default(const VelPrinterList& list) {
  VelPrinter* found = nullptr;
  for (VelPrinter* printer : list) {
    if (printer->is_default) found = printer;
  }
  return found;
}

namespace {

// What one listing leaves for the thread that waits for it.
struct Listing {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::unique_ptr<VelPrinterList> printers;
  std::string error;
};

// Runs in a thread of its own: CUPS keeps the server, the port and the home
// folder per thread from its first call on, so a new thread reads the
// environment as it is now and leaves the caller's CUPS state alone.
void list_printers(Listing& listing, int time_out_ms) {
  auto printers = std::make_unique<VelPrinterList>();
  std::string error;
  std::unique_ptr<http_t, decltype(&httpClose)> http(
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, time_out_ms,
                   nullptr),
      &httpClose);
  if (!http) {
    error = std::string("The print server ") + cupsServer() + " could not be reached.";
  } else {
    httpSetTimeout(http.get(), time_out_ms / 1000.0, nullptr, nullptr);
    cups_dest_t* dests = nullptr;
    int count = cupsGetDests2(http.get(), &dests);
    // A server without queues answers "not found".
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE &&
        cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
      error = std::string("The printers could not be listed: ") + cupsLastErrorString();
    }
    for (int i = 0; i < count; ++i) {
      const cups_dest_t& dest = dests[i];
      auto printer = std::make_unique<VelPrinter>();
      printer->is_default = dest.is_default != 0;
      if (dest.instance != nullptr) {
        printer->name = std::string(dest.name) + "/" + dest.instance;
      } else {
        printer->name = dest.name;
        const char* info = cupsGetOption("printer-info", dest.num_options, dest.options);
        if (info != nullptr) printer->description = info;
      }
      printers->append(std::move(printer));
    }
    cupsFreeDests(count, dests);
  }
  std::lock_guard lock(listing.mutex);
  listing.printers = std::move(printers);
  listing.error = std::move(error);
  listing.done = true;
  listing.done_changed.notify_all();
}

}  // namespace

std::unique_ptr<VelPrinterList> vel_printer_get_available_printers(int time_out_ms) {
  auto printers = vel_error_guard([&]() -> std::unique_ptr<VelPrinterList> {
    // The worker may outlive a wait that gave up, so it shares the record.
    auto listing = std::make_shared<Listing>();
    std::thread([listing, time_out_ms] {
      try {
        list_printers(*listing, time_out_ms);
      } catch (...) {
        std::lock_guard lock(listing->mutex);
        listing->error = "The printers could not be listed.";
        listing->done = true;
        listing->done_changed.notify_all();
      }
    }).detach();
    // Each request has the time-out, but a listing makes several; the whole
    // wait is bounded too, and a worker left behind ends at its own time-out.
    std::unique_lock lock(listing->mutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * time_out_ms);
    if (!listing->done_changed.wait_until(lock, deadline, [&] { return listing->done; })) {
      vel_error_set("The print server did not answer in time.");
      return nullptr;
    }
    if (!listing->error.empty()) vel_error_set(listing->error);
    return std::move(listing->printers);
  });
  if (!printers) printers = std::make_unique<VelPrinterList>();
  return printers;
}
