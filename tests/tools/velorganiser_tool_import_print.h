// velorganiser-tool's commands for the CSV import and bulk printing.
#pragma once

#include "tests/tools/tool_kit.h"

//   velorganiser-tool csv-check CSVFILE WORKSPACE [--template NAME]
//       validates the table as the "CSV import" window does, NAME (a
//       template's file name or its text in the drop-down) chosen in the
//       drop-down; prints "chooser: shown|hidden", "button: LABEL" or
//       "button: hidden", then the error text as the window shows it
//   velorganiser-tool csv-import CSVFILE WORKSPACE [--template NAME]
//       the same, then, when the button shows, "Create object files" with
//       its messages
//   velorganiser-tool bulk-scan FILE...
//       scans the object files as the "Bulk printing" window does, printing
//       its messages, then "clash: none" or "clash: " and the warning the
//       window shows
bool run_csv_check(const vel_tool::CommandLine& line);
bool run_csv_import(const vel_tool::CommandLine& line);
bool run_bulk_scan(const vel_tool::CommandLine& line);
