// "Select multiple codes": several remark codes gathered through the remark
// menu for one remark tag. GUI thread only.
#pragma once

#include <memory>
#include <vector>

#include "core/remark.h"
#include "editor/editor_context.h"

// Moves each remark of `returned` whose code `selected` does not hold yet
// into `selected` (natural code order) and hands back the moved ones in the
// order of `returned`; a code already there is refused with a message.
std::vector<VelRemark*> multiple_codes_take(VelWindowStack* window_stack, VelRemarkList& selected,
                                            VelRemarkList& returned);

// Runs the dialog; the chosen remarks as a new list, or null when cancelled.
std::unique_ptr<VelRemarkList> run_multiple_codes_dialog(EditorContext& context);
