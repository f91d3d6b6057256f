// veledit-tool's report command: starts and locks the reports of one report
// type of an object file as the Editor's report menu does.
#pragma once

#include "tests/tools/tool_kit.h"

// Usage: report OBJFILE OUT --report-type I STEP...
bool run_report(const vel_tool::CommandLine& line);
