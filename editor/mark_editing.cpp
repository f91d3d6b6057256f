/*
 * Edits marks and close-ups on the view canvas and the fields of a report's text sheet.
 * MarkEditing holds an edit state (none, mark or closeup), the drawing tools built in its
 * constructor, and a copy of the panel's choices that the tools read, refreshed by sync_choices
 * after each panel change. A mouse-down while the state is none either picks a mark, close-up or
 * view label on the view, or hit-tests the text sheet, and it can start an edit.
 * start_editing_mark clones the remarks the mark uses into a private list published through the
 * context, picks a tool and starts the mark history. Finishing or cancelling ends in
 * stop_editing_mark or stop_editing_closeup, which return the state to none.
 */
#include "editor/mark_editing.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "editor/editor_model.h"
#include "editor/hit_rectangle.h"
#include "editor/mark_history.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/message.h"
#include "toolkit/text_sheet_menu.h"

namespace {

// kNoLine is the no-line cell of the line type chooser. An edit starts with tool 0 unless a
// remembered tool applies, and with tool 12 for a copied mark that only places an ID.
constexpr int kNoLine = VEL_LINE_TYPE_NONE;
constexpr int kFreehandTool = 0;
constexpr int kIdTool = 12;

// Tool, symbol, line type and pattern choices carry over between marks only when settings exist
// and remember_tool_choice is non-zero.
bool remembers_tools(const EditorContext& context) {
  const VelSettings* settings = settings_of(context);
  return settings != nullptr && settings->remember_tool_choice != 0;
}

// The tools read the panel only through this copy.
void sync_choices(MarkEditing& e) {
  EditingPanel& panel = e.panel;
  // Negative panel values, meaning nothing is chosen, become 0, so the unsigned fields never wrap.
  // For example, -1 is stored as 0, not as 4294967295.
  const auto at_least_zero = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v); };
  e.choices.line_type = at_least_zero(panel.get_active_line_type());
  e.choices.pattern = at_least_zero(panel.get_active_pattern_nr());
  e.choices.density = at_least_zero(panel.get_active_pattern_level());
  e.choices.symbol = panel.get_active_symbol() < 0 ? 0 : panel.get_active_symbol();
  e.choices.selected_remarks = panel.get_selected_remarks();
  e.choices.selected_text = panel.get_selected_text();
}

// The choosers the tool uses, and whether it offers the no-line cell.
void show_choosers_of(MarkEditing& e, const ToolRecord& tool) {
  e.panel.set_has_line_type_none_choice(tool.allows_no_line != 0);
  e.panel.show_choosers(tool.uses_symbols != 0, tool.uses_line_type != 0, tool.allows_no_line != 0);
}

// Calls the tool's end hook; a null tool or a missing hook is skipped.
void end_tool(ToolRecord* tool) {
  if (tool != nullptr && tool->end != nullptr) tool->end(*tool);
}

void run_line_type_changed(MarkEditing& e) {
  ToolRecord* tool = mark_editing_get_active_tool(e);
  if (tool != nullptr && tool->line_type_changed != nullptr) tool->line_type_changed(*tool);
}

// Reads the predicate and the action through member pointers. It returns true only when both exist
// and the predicate says yes, so the caller may call the action directly, for example
// tool_can(tool, &ToolRecord::can_undo, &ToolRecord::undo).
bool tool_can(ToolRecord* tool, ToolPredicate ToolRecord::*question, ToolAction ToolRecord::*act) {
  return tool != nullptr && tool->*question != nullptr && (tool->*act) != nullptr &&
         (tool->*question)(*tool);
}

// The active tool of an edited mark; close-ups and idle have none for undo.
ToolRecord* mark_tool(MarkEditing& e) {
  return e.state == MainWindowEditState::mark ? mark_editing_get_active_tool(e) : nullptr;
}

// After a history step the panel shows the mark's colour again.
void history_step_done(MarkEditing& e) {
  // An undone or redone colour change lives only in the appearance, so the panel's colour is set
  // from it again.
  if (VelMarkAppearance* appearance = e.canvas.get_edited_mark_appearance()) {
    e.panel.set_active_color(appearance->colour);
  }
  e.canvas.notify_view_contents_changed();
}

// The state and the edited view appearance always change together. The finish callbacks read
// edited_view_appearance, not the canvas's current view.
void set_state(MarkEditing& e, MainWindowEditState state, VelViewAppearance* view_appearance) {
  e.state = state;
  e.edited_view_appearance = view_appearance;
}

// Linear search that returns the first appearance of the mark. It returns nullptr when the mark
// has none in this view, which click_on_view treats as a mark erased in that report.
VelMarkAppearance* appearance_of_mark(const VelViewAppearance& view_appearance,
                                      const VelMark* mark) {
  for (VelMarkAppearance* appearance : view_appearance.mark_appearances) {
    if (appearance->mark == mark) return appearance;
  }
  return nullptr;
}

// A mark with no figures, no tags of any kind and no shown ID is empty; finish_mark erases it
// instead of saving it.
bool is_empty_mark(const VelMarkAppearance& a) {
  return a.figures.empty() && a.text_tags.empty() && a.remark_tags.empty() &&
         a.symbol_tags.empty() && !a.id_shown;
}

// Codes are stored as Latin-1 and shown as UTF-8, joined with ", ". For example, {"A", "B"} gives
// "A, B".
std::string joined_utf8(const std::vector<std::string>& codes_latin1) {
  std::string text;
  for (const std::string& code : codes_latin1) {
    if (!text.empty()) text += ", ";
    text += vel_convert_latin1_to_utf8(code);
  }
  return text;
}

// The notices' texts end in "%s" for the list of codes.
void show_notice(const EditorContext& context, const char* format,
                 const std::vector<std::string>& codes) {
  // An empty list shows nothing, and only the first "%s" is replaced.
  if (codes.empty()) return;
  std::string text = format;
  text.replace(text.find("%s"), 2, joined_utf8(codes));
  vel_message_show(context.window_stack, text.c_str());
}

// Step 4 of finishing: the edited descriptions go into the active remark
// list, new codes with what the included codesets know of them.
void merge_remarks_into_active_list(MarkEditing& e, const VelMarkAppearance& appearance) {
  VelObjectFile& file = *e.context.object_file;
  std::vector<std::string> more_languages;
  std::vector<std::string> from_codesets;
  // Each edited remark whose code the appearance still uses is handled. A code already in the
  // active list gets the edited languages merged in, and it is listed when the merge added any. A
  // new code is cloned and filled from the codesets.
  for (const VelRemark* edited : *e.edited_mark_remark_list) {
    // Codes removed from the mark while editing are skipped, so their edited descriptions are
    // dropped.
    if (!vel_mark_appearance_has_remark_code(appearance, edited->code)) continue;
    if (VelRemark* active =
            vel_remark_list_get_remark_for_code(file.active_remark_list, edited->code)) {
      if (vel_langstr_merge(active->description, edited->description)) {
        more_languages.push_back(edited->code);
      }
      continue;
    }
    std::unique_ptr<VelRemark> added = vel_remark_clone(*edited);
    // A clone that fails drops this code without a notice.
    if (!added) continue;
    bool merged = false;
    // Every codeset that knows the code adds its languages, not only the first one found.
    for (const VelCodeset* codeset : file.codesets) {
      const VelRemark* known = vel_remark_list_get_remark_for_code(codeset->remarks, edited->code);
      if (known != nullptr && vel_langstr_merge(added->description, known->description)) {
        merged = true;
      }
    }
    if (merged) from_codesets.push_back(edited->code);
    // The new remark is inserted in sorted order whether or not any codeset knew it.
    vel_remark_list_add_remark_sorted(file.active_remark_list, std::move(added));
  }
  show_notice(e.context, kNewTranslationsNotice, more_languages);
  show_notice(e.context, kCodesetTranslationsNotice, from_codesets);
}

bool ask(const EditorContext& context, const char* question) {
  // Callers take a true result as a yes.
  return vel_message_ask_yes_no_question(context.window_stack, false, false, question);
}

// The text sheet menu for a clicked place; a change marks the file modified.
void run_text_sheet_menu(MarkEditing& e, VelTextSheet* text_sheet, bool basic_data,
                         VelTextSheetSegment* segment, VelTextSheetBlock* block,
                         VelTextSheetRow* row) {
  // Without a menu window a click does nothing. The file is marked changed only when the menu
  // reports a change.
  if (!e.windows.text_sheet_menu) return;
  if (e.windows.text_sheet_menu(text_sheet, basic_data, segment, block, row)) {
    note_object_file_changed(e.context);
    e.canvas.notify_text_sheet_contents_changed();
  }
}

void show_locked(MarkEditing& e, const VelLangstr& text, const char* locked_message) {
  if (e.windows.show_text) e.windows.show_text(text, locked_message);
}

// "Place ID" on a mark erased in the shown report: a copy of its previous
// appearance that only places the ID label.
void start_placing_id(MarkEditing& e, VelReport& report, VelViewAppearance& view_appearance,
                      VelMark* mark) {
  // The copy is made from the mark's appearance in the report directly before the shown one.
  VelReport* previous = report.prev_record();
  const VelMarkAppearance* earlier =
      previous != nullptr ? vel_report_get_mark_appearance_for_mark(*previous, mark) : nullptr;
  // Odd or old files may break the unbroken run of reports a mark lives in.
  if (earlier == nullptr) {
    vel_message_show_error(e.context.window_stack, kNoPreviousAppearanceMessage);
    return;
  }
  std::unique_ptr<VelMarkAppearance> copy = vel_mark_appearance_clone(*earlier);
  if (!copy) return;
  // The ID placement comes from the mark itself rather than from the earlier appearance, so it
  // shows where the ID currently sits.
  copy->id_shown = mark->id_placed;
  copy->id_x = mark->id_x;
  copy->id_y = mark->id_y;
  // The copy joins the shown report's view appearance. It is then edited with copied_flag set, so
  // finishing only writes the ID back to the mark.
  VelMarkAppearance* added = view_appearance.mark_appearances.append(std::move(copy));
  e.canvas.notify_view_contents_changed();
  e.panel.set_active_color(added->colour);
  start_editing_mark(e, added, false, true);
}

// Order of picking: in summary mode, the view name or comment first; then a mark, unless the click
// is in a corner; then a close-up. The first hit ends the click.
void click_on_view(MarkEditing& e, bool in_corner, double x, double y, double view_x,
                   double view_y) {
  VelReportType* report_type = e.canvas.get_report_type();
  VelReport* report = e.canvas.get_report();
  VelViewAppearance* shown = e.canvas.get_view_appearance();
  if (report_type == nullptr || report == nullptr || shown == nullptr) return;
  if (e.canvas.is_view_summary_mode_active()) {
    const bool name = e.canvas.is_click_in_view_name(x, y);
    // The name or comment stays highlighted while its text window is open, is then deselected, and
    // no mark is picked.
    if (name || e.canvas.is_click_in_view_comment(x, y)) {
      if (name) {
        e.canvas.set_view_name_selected(true);
      } else {
        e.canvas.set_view_comment_selected(true);
      }
      if (e.windows.show_text) e.windows.show_text(name ? shown->name : shown->comment, nullptr);
      e.canvas.set_view_name_selected(false);
      e.canvas.set_view_comment_selected(false);
      return;
    }
  }
  // Marks are not picked in the corner squares; close-ups still are.
  VelMarkAppearance* picked = in_corner ? nullptr : e.canvas.pick_mark(x, y, view_x, view_y);
  if (picked != nullptr) {
    VelMark* mark = picked->mark;
    // The picked mark stays highlighted while its info window is open and is cleared afterwards. A
    // mark-less appearance selects 0.
    e.canvas.set_selected_mark_id(mark != nullptr ? static_cast<uint32_t>(mark->number) : 0);
    const bool edit =
        e.windows.mark_info && e.windows.mark_info(*report_type, *report, *shown, *picked);
    // A true mark_info answer asks for editing. Editing goes through the shown report's own
    // appearance of the view, looked up by view. A mark with no appearance there was erased in
    // this report, and only its ID can be placed.
    VelViewAppearance* own = edit && shown->view != nullptr
                                 ? vel_report_get_view_appearance_for_view(*report, shown->view)
                                 : nullptr;
    if (own != nullptr) {
      if (VelMarkAppearance* appearance = appearance_of_mark(*own, mark)) {
        e.panel.set_active_color(appearance->colour);
        start_editing_mark(e, appearance, false, false);
      } else {
        start_placing_id(e, *report, *own, mark);
      }
    }
    e.canvas.set_selected_mark_id(0);
    return;
  }
  if (VelCloseup* closeup = e.canvas.pick_closeup(view_x, view_y)) {
    e.canvas.set_selected_closeup_id(closeup->number);
    // Close-up editing starts only when the info window returns true.
    if (e.windows.closeup_info && e.windows.closeup_info(*report_type, *report, *shown, *closeup)) {
      start_editing_closeup(e, closeup);
    }
    e.canvas.set_selected_closeup_id(0);
  }
}

// Order of testing: the basic data segment first, then the add-segments area when unlocked, then
// each sheet segment. The first hit consumes the click.
void click_on_text_sheet(MarkEditing& e, double x, double y, bool locked,
                         const char* locked_message) {
  VelReportType* report_type = e.canvas.get_report_type();
  VelReport* report = e.canvas.get_report();
  if (report_type == nullptr || report == nullptr || !e.context.object_file) return;
  VelTextSheet* sheet = report->text_sheet.get();
  VelTextSheetSegment* basic = vel_object_file_get_basic_data_segment_for_report(
      *e.context.object_file, *report_type, *report);
  if (basic != nullptr && mouse_down_in_text_sheet_segment(e, *report_type, sheet, true, *basic, x,
                                                           y, locked, locked_message)) {
    return;
  }
  if (!locked && e.canvas.is_click_in_add_segments(x, y)) {
    run_text_sheet_menu(e, sheet, false, nullptr, nullptr, nullptr);
    return;
  }
  // Without a text sheet only the basic data and the add-segments area can respond.
  if (sheet == nullptr) return;
  for (VelTextSheetSegment* segment : sheet->segments) {
    if (mouse_down_in_text_sheet_segment(e, *report_type, sheet, false, *segment, x, y, locked,
                                         locked_message)) {
      return;
    }
  }
}

}  // namespace

// Only show_text, edit_text and text_sheet_menu are set here. Every caller tests the other windows
// before use, so with this set marks and close-ups are neither opened nor finished. The lambdas
// hold the context by reference, so it must outlive the returned windows.
MarkEditingWindows mark_editing_windows_for_text_sheet(EditorContext& context) {
  MarkEditingWindows w;
  w.show_text = [&context](const VelLangstr& text, const char* label) {
    vel_langstr_display_window_run(context.window_stack, text, label);
  };
  w.edit_text = [&context](VelLangstr& text) {
    return vel_langstr_window_run(context.window_stack, settings_of(context), false, text, nullptr,
                                  false, true, nullptr, nullptr, nullptr, nullptr);
  };
  w.text_sheet_menu = [&context](VelTextSheet* sheet, bool basic_data, VelTextSheetSegment* segment,
                                 VelTextSheetBlock* block, VelTextSheetRow* row) {
    // Without a workspace or an object file the menu is not run, and it reports no change.
    if (context.workspace == nullptr || !context.object_file) return false;
    return vel_text_sheet_menu_run_for_object_file(context.window_stack, *context.workspace,
                                                   *context.object_file, sheet, basic_data, segment,
                                                   block, row) != 0;
  };
  return w;
}

MarkEditing::MarkEditing(EditorContext& editor_context, EditingCanvas& editing_canvas,
                         EditingPanel& editing_panel, MarkEditingWindows editing_windows)
    : context(editor_context),
      canvas(editing_canvas),
      panel(editing_panel),
      windows(std::move(editing_windows)) {
  // The tools are built over choices and canvas, and the choices are then filled from the panel,
  // so they hold valid values before any tool runs.
  tools = create_drawing_tools(context, choices, canvas);
  sync_choices(*this);
}

MarkEditing::~MarkEditing() {
  // The history must not outlive the appearance it points into.
  if (state == MainWindowEditState::mark) stop_mark_history();
  // The context's pointer is cleared only while it still points at this object's list, so another
  // owner's list is left alone.
  if (context.edited_mark_remark_list == edited_mark_remark_list.get()) {
    context.edited_mark_remark_list = nullptr;
  }
}

ToolRecord* mark_editing_get_tool(MarkEditing& editing, int number) {
  // Numbers outside 0 to kDrawingToolCount - 1, including the panel's -1 for no tool, give
  // nullptr.
  return number >= 0 && number < kDrawingToolCount ? editing.tools.tools[number].get() : nullptr;
}

ToolRecord* mark_editing_get_active_tool(MarkEditing& editing) {
  return mark_editing_get_tool(editing, editing.panel.get_active_tool());
}

// Adding needs an idle state and editing_is_available to accept the read-only flag and the shown
// report type, report and view.
bool mark_editing_can_add(MarkEditing& editing) {
  return editing.state == MainWindowEditState::none &&
         editing_is_available(editing.context.read_only, editing.canvas.get_report_type(),
                              editing.canvas.get_report(), editing.canvas.get_view_appearance());
}

void view_canvas_mouse_down_callback(MarkEditing& editing, bool in_corner, double x, double y,
                                     double view_x, double view_y) {
  // Clicks are ignored while a mark or close-up is being edited.
  if (editing.state != MainWindowEditState::none) return;
  VelReportType* report_type = editing.canvas.get_report_type();
  VelReport* report = editing.canvas.get_report();
  if (report_type == nullptr || report == nullptr) return;
  const VelReport* working = get_working_report(*report_type);
  // The report is locked when the file is read-only or when it is not the working report. The
  // message asks to select the ongoing report if one exists, otherwise to start a new one.
  const bool locked = editing.context.read_only || report != working;
  const char* locked_message = nullptr;
  if (locked) {
    locked_message = working != nullptr ? kSelectOngoingReportMessage : kStartNewReportMessage;
  }
  // With a view appearance shown, the click goes to the view; otherwise the canvas shows the text
  // sheet.
  if (editing.canvas.get_view_appearance() != nullptr) {
    click_on_view(editing, in_corner, x, y, view_x, view_y);
  } else {
    click_on_text_sheet(editing, x, y, locked, locked_message);
  }
}

void view_canvas_mouse_up_callback(MarkEditing& editing) {
  if (editing.state == MainWindowEditState::closeup) {
    ToolRecord* tool = editing.tools.closeup.get();
    if (tool != nullptr && tool->mouse_up != nullptr) tool->mouse_up(*tool);
    const VelCloseup* closeup = editing.canvas.get_edited_closeup();
    // The finish button is enabled once a drag leaves the close-up a non-zero size. Nothing here
    // disables it again.
    if (closeup != nullptr && closeup->width != 0 && closeup->height != 0) {
      editing.panel.set_finish_closeup_sensitive(true);
    }
  } else if (editing.state == MainWindowEditState::mark) {
    ToolRecord* tool = mark_editing_get_active_tool(editing);
    if (tool != nullptr && tool->mouse_up != nullptr) tool->mouse_up(*tool);
  }
}

// Hit-tests from the innermost element out: the fields of a row, then the row, then the block,
// then the segment. It returns true once something is hit, so the caller stops searching the other
// segments.
bool mouse_down_in_text_sheet_segment(MarkEditing& editing, VelReportType& report_type,
                                      VelTextSheet* text_sheet, bool basic_data,
                                      VelTextSheetSegment& segment, double x, double y, bool locked,
                                      const char* locked_message) {
  MarkEditing& e = editing;
  const auto changed = [&] {
    note_object_file_changed(e.context);
    e.canvas.notify_text_sheet_contents_changed();
  };
  for (VelTextSheetBlock* block : segment.blocks) {
    for (VelTextSheetRow* row : block->rows) {
      for (VelTextSheetField* field : row->fields) {
        if (!is_in_hit_rectangle(field->hit_rectangle, x, y)) continue;
        // Outside the basic data, an unlocked type with no report yet only shows a message, and
        // nothing is edited.
        if (!basic_data && !locked && report_type.no_report_yet) {
          vel_message_show(e.context.window_stack, kFirstStartAReportMessage);
        } else if (locked) {
          e.canvas.set_selected_text_sheet_row(row);
          show_locked(e, field->text, locked_message);
          e.canvas.set_selected_text_sheet_row(nullptr);
        } else if (field->type == VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX) {
          // A checkbox toggles at once, without a window, and counts as a change.
          field->selected = !field->selected;
          changed();
        } else {
          e.canvas.set_selected_text_sheet_row(row);
          // Only an edit window that reports a change marks the file changed.
          const bool edited = e.windows.edit_text && e.windows.edit_text(field->text);
          e.canvas.set_selected_text_sheet_row(nullptr);
          if (edited) changed();
        }
        return true;
      }
      // A row counts as hit only after none of its fields matched.
      if (!is_in_hit_rectangle(row->hit_rectangle, x, y)) continue;
      e.canvas.set_selected_text_sheet_row(row);
      if (locked) {
        show_locked(e, row->header, locked_message);
      } else {
        run_text_sheet_menu(e, text_sheet, basic_data, &segment, block, row);
      }
      e.canvas.set_selected_text_sheet_row(nullptr);
      return true;
    }
    if (!is_in_hit_rectangle(block->hit_rectangle, x, y)) continue;
    if (locked) {
      show_locked(e, block->header, locked_message);
    } else {
      run_text_sheet_menu(e, text_sheet, basic_data, &segment, block, nullptr);
    }
    return true;
  }
  if (!is_in_hit_rectangle(segment.hit_rectangle, x, y)) return false;
  if (!locked) {
    run_text_sheet_menu(e, text_sheet, basic_data, &segment, nullptr, nullptr);
  } else if (locked_message != nullptr) {
    if (basic_data) {
      vel_message_show(e.context.window_stack, locked_message);
    } else {
      show_locked(e, segment.header, locked_message);
    }
  }
  return true;
}

namespace {

// A new mark or close-up takes the counter plus one; a file whose counter
// stands at the top reads and prints, but takes no further item.
bool item_number_is_left(MarkEditing& editing) {
  // Comparing with INT32_MAX keeps the counter plus one from overflowing. At 2147483647, adding is
  // refused with an error.
  if (editing.context.object_file->next_item_number < std::numeric_limits<int32_t>::max()) {
    return true;
  }
  vel_message_show_error(
      editing.context.window_stack,
      "The file's item numbers are used up: no further mark or close-up could be numbered.");
  return false;
}

}  // namespace

void add_mark_button_clicked_callback(MarkEditing& editing) {
  if (!mark_editing_can_add(editing) || !item_number_is_left(editing)) return;
  VelViewAppearance* shown = editing.canvas.get_view_appearance();
  std::unique_ptr<VelMark> made = vel_mark_new();
  // Without a view the new mark is dropped before anything is added.
  if (!made || shown->view == nullptr) return;
  // The number is only reserved when the mark survives finishing.
  made->number = editing.context.object_file->next_item_number + 1;
  VelMark* mark = vel_view_add_mark(*shown->view, std::move(made));
  std::unique_ptr<VelMarkAppearance> appearance = vel_mark_appearance_new(mark);
  // If the appearance cannot be made, the just-added mark is destroyed, so the view is not left
  // with a mark that has no appearance.
  if (!appearance) {
    vel_mark_destroy(mark);
    return;
  }
  // A new mark starts in the panel's current colour.
  appearance->colour = editing.panel.get_active_color();
  VelMarkAppearance* added = shown->mark_appearances.append(std::move(appearance));
  start_editing_mark(editing, added, true, false);
}

void add_closeup_button_clicked_callback(MarkEditing& editing) {
  if (!mark_editing_can_add(editing) || !item_number_is_left(editing)) return;
  std::unique_ptr<VelCloseup> made = vel_closeup_new();
  if (!made) return;
  // The close-up joins the shown view appearance before editing. stop_editing_closeup destroys it
  // again if it ends with zero size.
  made->number = static_cast<uint32_t>(editing.context.object_file->next_item_number + 1);
  VelCloseup* closeup = editing.canvas.get_view_appearance()->closeups.append(std::move(made));
  start_editing_closeup(editing, closeup);
}

void start_editing_mark(MarkEditing& editing, VelMarkAppearance* appearance, bool new_flag,
                        bool copied_flag) {
  // Ignored while another edit is under way.
  if (appearance == nullptr || editing.state != MainWindowEditState::none) return;
  MarkEditing& e = editing;
  EditingPanel& panel = e.panel;
  e.editing_new_mark = new_flag;
  e.editing_copied_mark = copied_flag;
  e.edited_mark_remark_list = vel_remark_list_new();
  const VelRemarkList& active = e.context.object_file->active_remark_list;
  for (const VelRemarktag* tag : appearance->remark_tags) {
    for (const VelRemarktagCode* code : tag->codes) {
      // Into a fresh list goes one clone of each active remark whose code appears in the mark's
      // remark tags. A code repeated across tags is cloned once, and codes missing from the active
      // list are skipped.
      if (vel_remark_list_get_remark_for_code(*e.edited_mark_remark_list, code->code)) continue;
      const VelRemark* remark = vel_remark_list_get_remark_for_code(active, code->code);
      if (remark == nullptr) continue;
      if (std::unique_ptr<VelRemark> clone = vel_remark_clone(*remark)) {
        vel_remark_list_add_remark_sorted(*e.edited_mark_remark_list, std::move(clone));
      }
    }
  }
  // The context points at the private list until stop_editing_mark or the destructor clears it.
  e.context.edited_mark_remark_list = e.edited_mark_remark_list.get();

  // Tool choice: a copied mark ends the active tool, hides the tool and colour pickers and takes
  // the ID tool. Otherwise the active tool is kept only when tools are remembered; with none
  // active, the freehand tool is used.
  const bool remember = remembers_tools(e.context);
  int number = kFreehandTool;
  if (copied_flag) {
    end_tool(mark_editing_get_active_tool(e));
    panel.set_active_tool(-1);
    panel.show_tool_and_color_pickers(false);
    number = kIdTool;
  } else {
    if (!remember) {
      end_tool(mark_editing_get_active_tool(e));
      panel.set_active_tool(-1);
    }
    if (panel.get_active_tool() >= 0) number = panel.get_active_tool();
    panel.show_tool_and_color_pickers(true);
  }
  ToolRecord* tool = mark_editing_get_tool(e, number);

  // The symbol resets to 0 unless it is remembered and valid.
  if (!remember || panel.get_active_symbol() < 0) panel.set_active_symbol(0);
  const int line_type = panel.get_active_line_type();
  // A remembered line type is kept unless it is no-line and the tool draws lines without allowing
  // no-line. For example, a remembered no-line with such a tool becomes solid.
  const bool keep_line =
      remember && line_type >= 0 &&
      (line_type != kNoLine || tool->allows_no_line != 0 || tool->uses_line_type == 0);
  if (!keep_line) panel.set_active_line_type(VEL_LINE_TYPE_SOLID);
  // The pattern resets to number 0, level 0 when choices are not remembered or either part is
  // negative.
  if (!remember || panel.get_active_pattern_nr() < 0 || panel.get_active_pattern_level() < 0) {
    panel.set_active_pattern(0, 0);
  }

  // The panel is set first and the choices synced before the state, canvas, tool and history
  // change, so the tool reads the final choices.
  panel.set_active_tool(number);
  show_choosers_of(e, *tool);
  sync_choices(e);
  set_state(e, MainWindowEditState::mark, e.canvas.get_view_appearance());
  e.canvas.start_editing_mark(appearance);
  e.canvas.set_tool(tool);
  start_mark_history(*appearance);
  update_history_buttons(e);
  panel.layout();
}

void start_editing_closeup(MarkEditing& editing, VelCloseup* closeup) {
  if (closeup == nullptr || editing.state != MainWindowEditState::none) return;
  // Finishing starts enabled only for a close-up with a non-zero size. A new close-up saves a zero
  // rectangle, which later tells cancel and stop that it did not exist before.
  editing.panel.set_finish_closeup_sensitive(closeup->width != 0 && closeup->height != 0);
  editing.saved_closeup_rectangle = {closeup->x, closeup->y, closeup->width, closeup->height};
  set_state(editing, MainWindowEditState::closeup, editing.canvas.get_view_appearance());
  editing.canvas.start_editing_closeup(closeup);
  editing.canvas.set_tool(editing.tools.closeup.get());
  editing.panel.layout();
}

void tool_picked_callback(MarkEditing& editing, int number) {
  MarkEditing& e = editing;
  EditingPanel& panel = e.panel;
  // The old tool is ended and unset before the new one is looked up. An invalid number therefore
  // leaves no tool at all, with the panel at -1 and the canvas at null.
  if (ToolRecord* old = mark_editing_get_active_tool(e); old != nullptr && old->end != nullptr) {
    old->end(*old);
  }
  panel.set_active_tool(-1);
  e.canvas.set_tool(nullptr);
  if (ToolRecord* tool = mark_editing_get_tool(e, number)) {
    // A tool that draws lines but forbids no-line switches a no-line choice to solid.
    if (panel.get_active_line_type() == kNoLine && tool->uses_line_type != 0 &&
        tool->allows_no_line == 0) {
      panel.set_active_line_type(VEL_LINE_TYPE_SOLID);
    }
    panel.set_active_tool(number);
    show_choosers_of(e, *tool);
    sync_choices(e);
    e.canvas.set_tool(tool);
  }
  panel.layout();
}

void symbol_picked_callback(MarkEditing& editing, int symbol) {
  // Only the panel and the choices change; the tool is not told about the new symbol.
  editing.panel.set_active_symbol(symbol);
  sync_choices(editing);
}

void line_type_picked_callback(MarkEditing& editing, int line_type) {
  EditingPanel& panel = editing.panel;
  panel.set_active_line_type(line_type);
  // A figure without a line needs a fill to be seen.
  if (line_type == kNoLine && panel.get_active_pattern_nr() <= 0) panel.set_active_pattern(1, 1);
  // The tool is notified only after the choices are synced, so it reads the new line type.
  sync_choices(editing);
  run_line_type_changed(editing);
}

void pattern_picked_callback(MarkEditing& editing, int value) {
  EditingPanel& panel = editing.panel;
  // The value packs pattern number and level as number times four plus level. For example, 9 gives
  // pattern 2, level 1.
  panel.set_active_pattern(value / 4, value % 4);
  // Pattern number 0 with no line would be invisible, so the line becomes solid, and only then is
  // the tool notified.
  const bool line_needed = value / 4 == 0 && panel.get_active_line_type() == kNoLine;
  if (line_needed) panel.set_active_line_type(VEL_LINE_TYPE_SOLID);
  sync_choices(editing);
  if (line_needed) run_line_type_changed(editing);
}

void color_picked_callback(MarkEditing& editing, uint32_t colour) {
  // The panel always takes the colour, but the appearance changes only while a mark is edited and
  // the colour differs. did_change_color receives the old colour before it is overwritten.
  editing.panel.set_active_color(colour);
  VelMarkAppearance* appearance = editing.canvas.get_edited_mark_appearance();
  if (appearance == nullptr || appearance->colour == colour) return;
  did_change_color(appearance->colour);
  appearance->colour = colour;
  editing.canvas.notify_view_contents_changed();
}

bool mark_editing_can_undo(MarkEditing& editing) {
  ToolRecord* tool = mark_tool(editing);
  // Undo is offered when the mark history can undo, or in mark state when the tool's own undo can.
  return can_undo() || (tool != nullptr && tool->can_undo != nullptr && tool->can_undo(*tool));
}

bool mark_editing_can_redo(MarkEditing& editing) {
  ToolRecord* tool = mark_tool(editing);
  return can_redo() || (tool != nullptr && tool->can_redo != nullptr && tool->can_redo(*tool));
}

void update_history_buttons(MarkEditing& editing) {
  editing.panel.set_history_buttons_sensitive(mark_editing_can_undo(editing),
                                              mark_editing_can_redo(editing));
}

void undo_callback(MarkEditing& editing) {
  ToolRecord* tool = mark_tool(editing);
  // The tool's own undo goes first. Otherwise the tool drops its focus and the mark history steps
  // back. Redo checks the history first and the tool second.
  if (tool_can(tool, &ToolRecord::can_undo, &ToolRecord::undo)) {
    tool->undo(*tool);
  } else if (can_undo()) {
    if (tool != nullptr && tool->drop_focus != nullptr) tool->drop_focus(*tool);
    undo();
    history_step_done(editing);
  }
  update_history_buttons(editing);
}

void redo_callback(MarkEditing& editing) {
  ToolRecord* tool = mark_tool(editing);
  if (can_redo()) {
    if (tool != nullptr && tool->drop_focus != nullptr) tool->drop_focus(*tool);
    redo();
    history_step_done(editing);
  } else if (tool_can(tool, &ToolRecord::can_redo, &ToolRecord::redo)) {
    tool->redo(*tool);
  }
  update_history_buttons(editing);
}

void finish_mark_callback(MarkEditing& editing) {
  // A copied mark skips the finish window. Any other mark finishes only when mark_finish exists
  // and returns true.
  if (editing.state != MainWindowEditState::mark) return;
  VelReport* report = editing.canvas.get_report();
  VelMarkAppearance* appearance = editing.canvas.get_edited_mark_appearance();
  if (report == nullptr || appearance == nullptr) return;
  if (!editing.editing_copied_mark) {
    VelReportType* report_type = editing.canvas.get_report_type();
    VelViewAppearance* shown = editing.edited_view_appearance;
    if (report_type == nullptr || shown == nullptr || !editing.windows.mark_finish ||
        !editing.windows.mark_finish(*report_type, *report, *shown, *appearance)) {
      return;
    }
  }
  finish_mark(editing, *report);
}

void finish_mark(MarkEditing& editing, VelReport& report) {
  MarkEditing& e = editing;
  VelMarkAppearance* appearance = e.canvas.get_edited_mark_appearance();
  if (appearance == nullptr || appearance->mark == nullptr) return;
  VelMark* mark = appearance->mark;
  // A copied mark writes its ID placement back to the mark, then drops the temporary appearance
  // but keeps the mark.
  if (e.editing_copied_mark) {
    mark->id_placed = appearance->id_shown;
    mark->id_x = appearance->id_x;
    mark->id_y = appearance->id_y;
    stop_editing_mark(e, false, true);
    note_object_file_changed(e.context);
    return;
  }
  if (is_empty_mark(*appearance)) {
    // An empty mark first seen in this report is destroyed with its appearance. The file counts as
    // changed only if the mark was not new, since a new one was never saved.
    if (vel_report_get_first_report_for_mark(report, mark) == &report) {
      // Read before stop_editing_mark, which clears editing_new_mark.
      const bool was_new = e.editing_new_mark;
      stop_editing_mark(e, true, true);
      if (!was_new) note_object_file_changed(e.context);
      vel_message_show(e.context.window_stack, kEmptyMarkErasedMessage);
    } else if (ask(e.context, kEraseOldMarkQuestion)) {
      stop_editing_mark(e, false, true);
      note_object_file_changed(e.context);
    }
    return;
  }
  // A kept mark has its offsets folded, its remarks merged, its comment dropped when no ID shows,
  // and the counter raised to its number. Unused remarks are then pruned, and editing stops with
  // the mark and appearance kept.
  fold_figure_offsets_into_points(*appearance);
  merge_remarks_into_active_list(e, *appearance);
  if (!appearance->id_shown) appearance->comment = VelLangstr();
  raise_item_counter(*e.context.object_file, mark->number);
  remove_unused_remarks_from_active_remark_list(e.context);
  stop_editing_mark(e, false, false);
  note_object_file_changed(e.context);
}

void cancel_mark_callback(MarkEditing& editing) {
  MarkEditing& e = editing;
  if (e.state != MainWindowEditState::mark) return;
  // A copied mark is cancelled without a question. A new mark, after a yes, is destroyed with its
  // appearance.
  if (e.editing_copied_mark) {
    stop_editing_mark(e, false, true);
    return;
  }
  if (e.editing_new_mark) {
    if (ask(e.context, kCancelNewMarkQuestion)) stop_editing_mark(e, true, true);
    return;
  }
  if (!ask(e.context, kCancelMarkChangesQuestion)) return;
  // An existing mark, after a yes, is unwound through the tool's own undo steps and then the whole
  // history, back to how it was when editing began.
  ToolRecord* tool = mark_tool(e);
  while (tool_can(tool, &ToolRecord::can_undo, &ToolRecord::undo)) tool->undo(*tool);
  while (can_undo()) undo();
  stop_editing_mark(e, false, false);
}

void stop_editing_mark(MarkEditing& editing, bool destroy_mark, bool destroy_appearance) {
  MarkEditing& e = editing;
  // The appearance is taken before the canvas stops editing. The history is stopped before the
  // appearance may be destroyed.
  VelMarkAppearance* appearance = e.canvas.get_edited_mark_appearance();
  e.canvas.stop_editing_mark();
  e.canvas.set_tool(nullptr);
  e.context.edited_mark_remark_list = nullptr;
  e.edited_mark_remark_list.reset();
  end_tool(mark_editing_get_active_tool(e));
  stop_mark_history();
  if (destroy_appearance && appearance != nullptr) {
    // The mark is read before its appearance is destroyed, since the appearance holds it.
    VelMark* mark = appearance->mark;
    vel_mark_appearance_destroy(appearance);
    if (destroy_mark) vel_mark_destroy(mark);
    remove_unused_remarks_from_active_remark_list(e.context);
  }
  e.editing_new_mark = false;
  e.editing_copied_mark = false;
  set_state(e, MainWindowEditState::none, nullptr);
  e.canvas.notify_view_contents_changed();
  e.panel.layout();
}

void finish_closeup_button_clicked_callback(MarkEditing& editing) {
  if (editing.state != MainWindowEditState::closeup) return;
  VelReportType* report_type = editing.canvas.get_report_type();
  VelReport* report = editing.canvas.get_report();
  VelViewAppearance* shown = editing.edited_view_appearance;
  VelCloseup* closeup = editing.canvas.get_edited_closeup();
  if (report_type == nullptr || report == nullptr || shown == nullptr || closeup == nullptr) return;
  // The close-up is kept only when closeup_finish exists and returns true.
  if (editing.windows.closeup_finish &&
      editing.windows.closeup_finish(*report_type, *report, *shown, *closeup)) {
    stop_editing_closeup(editing);
  }
}

void cancel_closeup_button_clicked_callback(MarkEditing& editing) {
  if (editing.state != MainWindowEditState::closeup) return;
  const VelRectangle& saved = editing.saved_closeup_rectangle;
  // A close-up existed before when its saved size is non-zero.
  const bool existed = saved.width != 0 && saved.height != 0;
  if (!ask(editing.context, existed ? kCancelCloseupChangesQuestion : kCancelNewCloseupQuestion)) {
    return;
  }
  // A zero width makes stop_editing_closeup restore the saved rectangle, or destroy a new
  // close-up.
  if (VelCloseup* closeup = editing.canvas.get_edited_closeup()) closeup->width = 0;
  stop_editing_closeup(editing);
}

void stop_editing_closeup(MarkEditing& editing) {
  MarkEditing& e = editing;
  VelCloseup* closeup = e.canvas.get_edited_closeup();
  e.canvas.stop_editing_closeup();
  e.canvas.set_tool(nullptr);
  if (closeup != nullptr) {
    const VelRectangle& saved = e.saved_closeup_rectangle;
    // A zero-sized close-up gets its saved rectangle back, or is destroyed if it had none.
    if (closeup->width == 0 || closeup->height == 0) {
      if (saved.width != 0 && saved.height != 0) {
        closeup->x = saved.x;
        closeup->y = saved.y;
        closeup->width = saved.width;
        closeup->height = saved.height;
      } else {
        vel_closeup_destroy(closeup);
        closeup = nullptr;
      }
    }
    if (closeup != nullptr) {
      // A surviving close-up raises the counter to its number and marks the file changed, even if
      // nothing in it changed.
      raise_item_counter(*e.context.object_file, closeup->number);
      note_object_file_changed(e.context);
    }
  }
  set_state(e, MainWindowEditState::none, nullptr);
  e.canvas.notify_view_contents_changed();
  e.panel.layout();
}
