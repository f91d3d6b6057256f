// The context menu of a drawn text sheet (headers, adding, moving and
// deleting segments, blocks and rows, their fields, reading parts from a
// template), and the "Set up fields" dialog of one row. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/langstr.h"
#include "core/object_file.h"
#include "core/settings.h"
#include "core/template.h"
#include "core/text_sheet.h"
#include "core/workspace.h"
#include "toolkit/window_stack.h"

enum VelTextSheetMenuAction : int {
  VEL_TEXT_SHEET_MENU_SEPARATOR = 0,
  VEL_TEXT_SHEET_MENU_EDIT_ROW_HEADER,
  VEL_TEXT_SHEET_MENU_SET_UP_FIELDS,
  VEL_TEXT_SHEET_MENU_MOVE_ROW_UP,
  VEL_TEXT_SHEET_MENU_MOVE_ROW_DOWN,
  VEL_TEXT_SHEET_MENU_DELETE_ROW,
  VEL_TEXT_SHEET_MENU_ADD_ROW_ABOVE,
  VEL_TEXT_SHEET_MENU_ADD_ROW_BELOW,
  VEL_TEXT_SHEET_MENU_EDIT_BLOCK_HEADER,
  VEL_TEXT_SHEET_MENU_DELETE_BLOCK_HEADER,
  VEL_TEXT_SHEET_MENU_SET_BLOCK_HEADER,
  VEL_TEXT_SHEET_MENU_ADD_ROW,
  VEL_TEXT_SHEET_MENU_READ_ROW,
  VEL_TEXT_SHEET_MENU_MOVE_BLOCK_UP,
  VEL_TEXT_SHEET_MENU_MOVE_BLOCK_DOWN,
  VEL_TEXT_SHEET_MENU_DELETE_BLOCK,
  VEL_TEXT_SHEET_MENU_ADD_BLOCK_ABOVE,
  VEL_TEXT_SHEET_MENU_ADD_BLOCK_BELOW,
  VEL_TEXT_SHEET_MENU_EDIT_SEGMENT_HEADER,
  VEL_TEXT_SHEET_MENU_DELETE_SEGMENT_HEADER,
  VEL_TEXT_SHEET_MENU_SET_SEGMENT_HEADER,
  VEL_TEXT_SHEET_MENU_ADD_BLOCK,
  VEL_TEXT_SHEET_MENU_READ_BLOCK,
  VEL_TEXT_SHEET_MENU_READ_ALL_BASIC_DATA_BLOCKS,
  VEL_TEXT_SHEET_MENU_MOVE_SEGMENT_UP,
  VEL_TEXT_SHEET_MENU_MOVE_SEGMENT_DOWN,
  VEL_TEXT_SHEET_MENU_DELETE_SEGMENT,
  VEL_TEXT_SHEET_MENU_ADD_SEGMENT_ABOVE,
  VEL_TEXT_SHEET_MENU_ADD_SEGMENT_BELOW,
  VEL_TEXT_SHEET_MENU_ADD_SEGMENT,
  VEL_TEXT_SHEET_MENU_READ_SEGMENT,
  VEL_TEXT_SHEET_MENU_READ_REPORT_TYPE_SEGMENTS,
};

struct VelTextSheetMenuItem {
  VelTextSheetMenuAction action = VEL_TEXT_SHEET_MENU_SEPARATOR;
  const char* label = nullptr;  // null for a separator
  bool sensitive = true;
};

// The items for a clicked place, separators included: a row implies its
// block and segment, a block its segment; nothing clicked is the empty area.
// The basic-data segment has no header, move, delete or segment items, and
// no empty-area menu.
std::vector<VelTextSheetMenuItem> vel_text_sheet_menu_get_items(bool basic_data,
                                                                const VelTextSheetSegment* segment,
                                                                const VelTextSheetBlock* block,
                                                                const VelTextSheetRow* row);

// Pops the menu up at the pointer for a clicked place and, once it has
// closed, carries out the chosen item; 1 when the text sheet changed.
int vel_text_sheet_menu_run_for_object_file(VelWindowStack* window_stack, VelWorkspace& workspace,
                                            VelObjectFile& object_file, VelTextSheet* text_sheet,
                                            bool basic_data, VelTextSheetSegment* segment,
                                            VelTextSheetBlock* block, VelTextSheetRow* row);
// The same for a template's basic data (no report type) or one of its report types.
int vel_text_sheet_menu_run_for_template(VelWindowStack* window_stack, VelWorkspace& workspace,
                                         VelTemplate& templ,
                                         VelTemplateReportType* template_report_type,
                                         VelTextSheetSegment* segment, VelTextSheetBlock* block,
                                         VelTextSheetRow* row);

// What a menu run works on; for carrying out one item without the menu.
struct VelTextSheetMenuContext {
  VelWindowStack* window_stack = nullptr;
  VelWorkspace* workspace = nullptr;
  // Either an object file with its text sheet, or a template with its report
  // type (none for its basic data).
  VelObjectFile* object_file = nullptr;
  VelTextSheet* text_sheet = nullptr;
  VelTemplate* templ = nullptr;
  VelTemplateReportType* template_report_type = nullptr;
  bool basic_data = false;
  VelTextSheetSegment* segment = nullptr;
  VelTextSheetBlock* block = nullptr;
  VelTextSheetRow* row = nullptr;
};
// Carries out one item; 1 when the text sheet changed.
int vel_text_sheet_menu_carry_out(VelTextSheetMenuContext& context, VelTextSheetMenuAction action);

// ---- "Set up fields" ----

// One line of the dialog's list: a field of the row, or one added in the
// dialog and owned by it until OK; a checkbox label edited in the dialog is
// kept here until OK.
struct VelTextSheetFieldsEntry {
  VelTextSheetField* field = nullptr;
  std::unique_ptr<VelTextSheetField> added;
  std::optional<VelLangstr> edited_label;
};

// The list text of a field: its text in the preferred language, stripped and
// spacified, cut to 50 characters and "..." from 53 on; UTF-8.
std::string vel_text_sheet_fields_get_contents_text(const VelSettings* settings,
                                                    const VelLangstr& text);
// OK: the row's fields become the listed ones in list order, with their
// edited labels; fields of the row left out of the list are destroyed.
// Added fields move to the row, so the entries no longer own them.
void vel_text_sheet_fields_commit(VelTextSheetRow& row,
                                  const std::vector<VelTextSheetFieldsEntry*>& listed);

// Runs the dialog for the row; 1 when OK stored the new field list. Cancel
// leaves the row as it was, checkbox labels included.
int vel_text_sheet_fields_gui_run(VelWindowStack* window_stack, const VelSettings* settings,
                                  VelTextSheetRow& row);
