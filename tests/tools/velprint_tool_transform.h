// The transformer's commands of velprint-tool: model, markup and print.
#pragma once

#include <memory>
#include <vector>

#include "core/workspace.h"
#include "printing/printout_painter.h"
#include "tests/tools/tool_kit.h"

std::vector<vel_tool::Command> velprint_transform_commands();

// The paper, orientation and workspace of --paper NAME, --landscape and
// --workspace FOLDER; `workspace` keeps the opened workspace for the painter.
bool velprint_set_painter_options(VelPrintoutPainterParams& params,
                                  const vel_tool::CommandLine& line,
                                  std::unique_ptr<VelWorkspace>& workspace);
