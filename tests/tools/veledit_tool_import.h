// veledit-tool import IN OUT.jpg [--edit] [--scale S] [--quality Q]
//   [--brightness B] [--contrast C] [--red R] [--green G] [--blue B]
//   [--angle RADIANS] [--crop X,Y,W,H] [--pixels OUT.png]
// Reads IN as the image import does, starts the settings as its window does
// ("Make no changes to the image" checked for a JPEG, cleared by --edit), sets
// the given ones, recomputes once and writes the bytes the new image takes to
// OUT.jpg. --pixels writes the pixels that went into the JPEG encoder (the
// decoded ones when nothing was encoded) as an 8-bit RGB PNG. Prints "size:",
// "weight:", "a4:" and "a3:" with the labels' texts; error dialogs print
// "dialog: TITLE<TAB>TEXT". An import without a result is a failure.
#pragma once

#include "tests/tools/tool_kit.h"

bool run_import(const vel_tool::CommandLine& line);
