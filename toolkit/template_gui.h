// "Choose template": copies a workspace template, or one part of it chosen
// through a chain of small choosers, into an object file or another template.
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "core/object_file.h"
#include "core/settings.h"
#include "core/template.h"
#include "core/text_sheet.h"
#include "core/workspace.h"
#include "toolkit/window_stack.h"

// What is copied, and which choosers ask for it.
enum : unsigned {
  VEL_TEMPLATE_GUI_MODE_WHOLE_TEMPLATE = 0,
  VEL_TEMPLATE_GUI_MODE_BASIC_DATA = 1,
  VEL_TEMPLATE_GUI_MODE_REPORT_TYPE_SEGMENTS = 2,
  VEL_TEMPLATE_GUI_MODE_BASIC_DATA_BLOCK = 3,
  VEL_TEMPLATE_GUI_MODE_BASIC_DATA_ROW = 4,
  VEL_TEMPLATE_GUI_MODE_BLOCK = 5,
  VEL_TEMPLATE_GUI_MODE_ROW = 6,
  VEL_TEMPLATE_GUI_MODE_SEGMENT = 7,
  VEL_TEMPLATE_GUI_MODE_REPORT_TYPE = 8,
};

// The levels of the chooser chain, outermost first.
enum class VelTemplateChooserLevel { report_type, segment, block, row };

// What one level of the chain does with its items in a mode.
enum class VelTemplateChainStep {
  nothing_to_choose,  // "No available content." and no result
  pass_over,          // one item on the way to the result: the next level runs for it at once
  show_window,        // the window asks; OK yields the result or goes on
};
VelTemplateChainStep vel_template_gui_chain_step(VelTemplateChooserLevel level, unsigned mode,
                                                 int item_count);
// Whether the level's choice is the chain's result in the mode (else OK goes on).
bool vel_template_gui_level_yields_result(VelTemplateChooserLevel level, unsigned mode);

// Every record chosen along the chain, records of the template and not
// copies; the chain's result is the one of its last level, null when the
// chain was cancelled or ran out of content.
struct VelTemplateChoice {
  VelTemplateReportType* report_type = nullptr;
  VelTextSheetSegment* segment = nullptr;
  VelTextSheetBlock* block = nullptr;
  VelTextSheetRow* row = nullptr;
};

// 1 when content was copied, 0 when the user gave up. text_sheet receives the
// segments of modes 2 and 7; target_segment the blocks of modes 3 and 5;
// target_block the rows of modes 4 and 6.
int vel_template_gui_apply_template_to_object_file(VelWindowStack* window_stack,
                                                   VelWorkspace& workspace, unsigned mode,
                                                   VelObjectFile& object_file,
                                                   VelTextSheet* text_sheet,
                                                   VelTextSheetSegment* target_segment,
                                                   VelTextSheetBlock* target_block);
// The same with the caller's prompt and button labels (UTF-8; null for the
// defaults).
int vel_template_gui_apply_template_to_object_file_with_custom_gui_text(
    VelWindowStack* window_stack, VelWorkspace& workspace, const char* prompt, const char* ok_label,
    const char* cancel_label, unsigned mode, VelObjectFile& object_file, VelTextSheet* text_sheet,
    VelTextSheetSegment* target_segment, VelTextSheetBlock* target_block);
// The same for a template; without a template report type, segments go to
// nothing (modes 2 and 7 need one) and basic-data blocks to the template's
// basic-data segment.
int vel_template_gui_apply_template_to_template(VelWindowStack* window_stack,
                                                VelWorkspace& workspace, unsigned mode,
                                                VelTemplate& templ,
                                                VelTemplateReportType* template_report_type,
                                                VelTextSheetSegment* target_segment,
                                                VelTextSheetBlock* target_block);

// The choosers. Each runs the rest of the chain below it and gives every
// record chosen; the field of the chain's last level is null when nothing
// was chosen.
VelTemplateChoice vel_template_gui_report_type_window_run(VelWindowStack* window_stack,
                                                          const VelSettings* settings,
                                                          VelTemplate& templ, unsigned mode);
VelTemplateChoice vel_template_gui_segment_window_run(VelWindowStack* window_stack,
                                                      const VelSettings* settings,
                                                      VelTemplateReportType& template_report_type,
                                                      unsigned mode);
VelTemplateChoice vel_template_gui_block_window_run(VelWindowStack* window_stack,
                                                    const VelSettings* settings,
                                                    VelTextSheetSegment& segment, unsigned mode);
VelTemplateChoice vel_template_gui_row_window_run(VelWindowStack* window_stack,
                                                  const VelSettings* settings,
                                                  VelTextSheetBlock& block);
