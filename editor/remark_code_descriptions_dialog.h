// "Remark code descriptions": edits the descriptions of the remark codes the
// object file uses, keeping the texts that locked reports and included
// codesets already use. GUI thread only.
#pragma once

#include "core/langstr.h"
#include "core/object_file.h"
#include "editor/editor_context.h"

// The translations of the remark's description that may not change: those
// of the same code with a mergeable description in the last locked report of
// each report type, then in each included codeset.
VelLangstr remark_code_descriptions_get_locked_texts(const VelObjectFile& file,
                                                     const VelRemark& remark);

// Runs the window until the user closes it; changes take effect at once.
void run_remark_code_descriptions_dialog(EditorContext& context);
