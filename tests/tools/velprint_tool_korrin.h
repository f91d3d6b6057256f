// The korrin command of velprint-tool:
//
//   velprint-tool korrin COMMANDS.xml DEST --source LABEL=PATH ...
//       each --source adds the ZIP file PATH under LABEL, in command-line order;
//       the source "commands" serves the files of COMMANDS.xml's folder by plain
//       entry name; DEST is a new ZIP file, the destination "result". Runs
//       "commands:" + COMMANDS.xml's file name and finishes the destination.
//
// On failure the error text is korrin's, in UTF-8.
#pragma once

#include "tests/tools/tool_kit.h"

vel_tool::Command velprint_korrin_command();
