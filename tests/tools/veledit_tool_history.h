// veledit-tool history OBJFILE --report-type I --mark N
//     prints the "Mark history" window of the mark numbered N in report type
//     I (0-based): its label, a line feed, then the window's text exactly,
//     each bold range inside "<b>" and "</b>". The default settings choose
//     the display language.
#pragma once

#include "tests/tools/tool_kit.h"

bool run_history(const vel_tool::CommandLine& line);
