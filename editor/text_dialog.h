// "Place text": asks for the text that the text tool places. GUI thread only.
#pragma once

#include <optional>
#include <string>

#include "editor/editor_context.h"

// The entered text (Latin-1, stripped and compactly spacified), or none when
// the user cancels.
std::optional<std::string> run_text_dialog(EditorContext& context);
