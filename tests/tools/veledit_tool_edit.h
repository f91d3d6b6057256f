// veledit-tool's "edit" command: the main window's editing code driven by a
// script, without a display.
#pragma once

#include "tests/tools/tool_kit.h"

//   veledit-tool edit OBJFILE OUT --report-type I --report J --view K --script FILE
//       shows view appearance K of report J of report type I (0-based), the
//       file writable, settings at their defaults, the panel's colour
//       0xFF0000, and runs FILE's commands, one a line (blank and "#" lines
//       ignored): "set auto-place-id 0|1", "set remember-tool 0|1",
//       "geometry SCALE SX SY" (view x = (x + SX) / SCALE; default 1 0 0),
//       "add-mark", "add-closeup", "tool T", "text TEXT", "codes C1,C2,..."
//       (the answer of the text dialog or remark menu at the next pick of
//       tool 9 or 8), "color 0xRRGGBB", "line-type L", "pattern V",
//       "symbol S", "down X Y", "move X Y", "up", "leave" (canvas pixels),
//       "undo", "redo", "finish [COMMENT]", "finish-closeup [COMMENT]" (the
//       finish window confirmed with the comment), "cancel",
//       "cancel-closeup" and "answer LABEL" (queues an answer). A question
//       prints "dialog: TITLE<TAB>TEXT" and takes the next queued answer; a
//       details window opened by a click prints "window: TITLE<TAB>ID" and
//       takes one too ("Edit mark", "Place ID" or "Edit close-up" ask for
//       editing). A command whose button is insensitive or hidden, or that
//       has nothing to act on, fails. With nothing left edited, OUT is
//       written.
bool run_edit(const vel_tool::CommandLine& line);
