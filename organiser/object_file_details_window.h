// The window that shows what an object file's summary says: its ID (both
// IDs when the file's name and its contents disagree), the latest report and
// the inventory IDs. GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "core/object_file.h"
#include "core/settings.h"
#include "toolkit/window_stack.h"

// One row of the window: a name and its values (UTF-8), one label each.
struct ObjectFileDetailsRow {
  std::string name;
  std::vector<std::string> values;
  bool operator==(const ObjectFileDetailsRow&) const = default;
};

// The rows for the summary of the file whose name carries the ID
// (ISO-8859-1); the latest report in the settings' date format and first
// preferred language.
std::vector<ObjectFileDetailsRow> object_file_details_rows(const VelSettings* settings,
                                                           const std::string& object_id,
                                                           const VelObjectFileSummary& summary);

// Runs the window until it is closed. The summary is read before the window
// runs, so a refresh meanwhile may free it.
void run_object_file_details_window(VelWindowStack* window_stack, const VelSettings* settings,
                                    const std::string& object_id,
                                    const VelObjectFileSummary& summary);
