// The transformer's commands of velprint-tool: model, markup and print.
#pragma once

#include <string>

// True for the command names handled here.
bool velprint_is_transform_command(const std::string& command);
// Runs one of them; false with the error text.
bool velprint_run_transform_command(int argc, char** argv);
