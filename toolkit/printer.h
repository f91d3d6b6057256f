// The printers that CUPS knows: one record per destination and per instance
// of a destination, in CUPS order.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/list.h"

struct VelPrinter : VelListNode<VelPrinter> {
  // The destination name, or "destination/instance" for an instance (UTF-8,
  // from the server: plain text, never markup).
  std::string name;
  // The destination's "printer-info"; only destinations without an instance
  // have one.
  std::optional<std::string> description;
  bool is_default = false;
};

using VelPrinterList = VelList<VelPrinter>;

// How long the listing waits for the server to connect and for each answer.
inline constexpr int VEL_PRINTER_LIST_TIME_OUT_MS = 3000;

std::unique_ptr<VelPrinter> vel_printer_new(const std::string& name, bool is_default);
// Unlinks from its list and frees; null is accepted.
void vel_printer_destroy(VelPrinter* printer);

// The printers of the server that CUPS_SERVER or the client configuration
// names, over a connection that gives up after the time-out. Never null:
// empty when the server has none, cannot be reached or fails, and then the
// error text says why. The server and the user's options (HOME, CUPS_SERVER,
// LPDEST, PRINTER) are read afresh on every call. Blocks the calling thread
// for at most twice the time-out.
std::unique_ptr<VelPrinterList> vel_printer_get_available_printers(
    int time_out_ms = VEL_PRINTER_LIST_TIME_OUT_MS);
// The last printer flagged default (CUPS may flag more than one), or null.
VelPrinter* vel_printer_list_find_default(const VelPrinterList& list);
// Null is accepted.
void vel_printer_destroy_list(VelPrinterList* list);
