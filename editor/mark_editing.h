// Editing marks, close-ups and the text sheet from the main window: what a
// click without a tool does, adding, starting, finishing and cancelling an
// edit, the drawing panel's picks, and Undo and Redo. Plain code over three
// interfaces (the canvas, the panel with the rows around it, and the windows
// it opens), so that every rule runs without a display; the main window
// supplies the real ones. Every question goes through the message runner.
// GUI thread only; one edit at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/langstr.h"
#include "core/object_file.h"
#include "core/remark.h"
#include "core/text_sheet.h"
#include "core/view.h"
#include "editor/drawing_tools.h"
#include "editor/editor_context.h"
#include "editor/editor_model.h"

// What editing needs of the view canvas besides what the tools need.
class EditingCanvas : public ToolCanvas {
 public:
  virtual VelReportType* get_report_type() = 0;
  virtual VelReport* get_report() = 0;
  // Null on the text sheet.
  virtual VelViewAppearance* get_view_appearance() = 0;
  virtual bool is_view_summary_mode_active() = 0;
  virtual void start_editing_mark(VelMarkAppearance* appearance) = 0;
  virtual void stop_editing_mark() = 0;
  virtual void start_editing_closeup(VelCloseup* closeup) = 0;
  virtual void stop_editing_closeup() = 0;
  virtual void set_tool(ToolRecord* tool) = 0;
  virtual VelMarkAppearance* pick_mark(double x, double y, double view_x, double view_y) = 0;
  virtual VelCloseup* pick_closeup(double view_x, double view_y) = 0;
  // 0 falls back to the edited item's number.
  virtual void set_selected_mark_id(uint32_t number) = 0;
  virtual void set_selected_closeup_id(uint32_t number) = 0;
  virtual void set_selected_text_sheet_row(VelTextSheetRow* row) = 0;
  virtual void set_view_comment_selected(bool selected) = 0;
  virtual void set_view_name_selected(bool selected) = 0;
  virtual bool is_click_in_add_segments(double x, double y) = 0;
  virtual bool is_click_in_view_comment(double x, double y) = 0;
  virtual bool is_click_in_view_name(double x, double y) = 0;
  virtual void notify_text_sheet_contents_changed() = 0;
};

// The drawing panel, which stores and shows the choices, and the rows of the
// main window around it.
class EditingPanel {
 public:
  virtual ~EditingPanel() = default;
  // Values are -1 while the panel has none.
  virtual uint32_t get_active_color() = 0;
  virtual void set_active_color(uint32_t colour) = 0;
  virtual int get_active_tool() = 0;
  virtual void set_active_tool(int tool) = 0;
  virtual int get_active_symbol() = 0;
  virtual void set_active_symbol(int symbol) = 0;
  virtual int get_active_line_type() = 0;
  virtual void set_active_line_type(int line_type) = 0;
  virtual int get_active_pattern_nr() = 0;
  virtual int get_active_pattern_level() = 0;
  virtual void set_active_pattern(int number, int level) = 0;
  virtual void set_has_line_type_none_choice(bool flag) = 0;
  virtual void show_choosers(bool symbol_bar, bool line_type_bar, bool pattern_picker) = 0;
  virtual void show_tool_and_color_pickers(bool shown) = 0;
  // What the tool picker asked for the remark code and text tools; null
  // while nothing was chosen.
  virtual const VelRemarkList* get_selected_remarks() = 0;
  virtual const std::string* get_selected_text() = 0;
  virtual void set_history_buttons_sensitive(bool undo, bool redo) = 0;
  virtual void set_finish_closeup_sensitive(bool sensitive) = 0;
  // The main window's layout, which reads the edit state from the editing.
  virtual void layout() = 0;
};

// The windows editing opens. The mark and close-up windows answer true for
// "Finish" (the comment then replaced) and for "Edit" ("Place ID"); the text
// sheet ones are the multilingual text windows and the text sheet menu.
struct MarkEditingWindows {
  std::function<bool(VelReportType&, VelReport&, VelViewAppearance&, VelMarkAppearance&)>
      mark_finish;
  std::function<bool(VelReportType&, VelReport&, VelViewAppearance&, VelCloseup&)> closeup_finish;
  std::function<bool(VelReportType&, VelReport&, VelViewAppearance&, VelMarkAppearance&)> mark_info;
  std::function<bool(VelReportType&, VelReport&, VelViewAppearance&, VelCloseup&)> closeup_info;
  // "Display multilingual text", with the label under it when given.
  std::function<void(const VelLangstr&, const char* label)> show_text;
  // "Enter multilingual text" on the text; true when closed with OK.
  std::function<bool(VelLangstr&)> edit_text;
  // The text sheet menu for the clicked place (all null: the empty area);
  // true when the sheet changed.
  std::function<bool(VelTextSheet*, bool basic_data, VelTextSheetSegment*, VelTextSheetBlock*,
                     VelTextSheetRow*)>
      text_sheet_menu;
};

// The text sheet windows of the toolkit on the context's window stack; the
// mark and close-up windows are left empty for the caller.
MarkEditingWindows mark_editing_windows_for_text_sheet(EditorContext& context);

// The editing state of one main window. It owns the tools and the choices
// they read; the canvas and the panel must outlive it.
struct MarkEditing {
  MarkEditing(EditorContext& context, EditingCanvas& canvas, EditingPanel& panel,
              MarkEditingWindows windows);
  ~MarkEditing();
  MarkEditing(const MarkEditing&) = delete;
  MarkEditing& operator=(const MarkEditing&) = delete;

  EditorContext& context;
  EditingCanvas& canvas;
  EditingPanel& panel;
  MarkEditingWindows windows;
  DrawingChoices choices;
  DrawingTools tools;

  MainWindowEditState state = MainWindowEditState::none;
  VelViewAppearance* edited_view_appearance = nullptr;
  bool editing_new_mark = false;
  bool editing_copied_mark = false;
  VelRectangle saved_closeup_rectangle;
  // The context's edited mark remark list while a mark is edited.
  std::unique_ptr<VelRemarkList> edited_mark_remark_list;
};

// The tool of a number (null for none or out of range) and the panel's one.
ToolRecord* mark_editing_get_tool(MarkEditing& editing, int number);
ToolRecord* mark_editing_get_active_tool(MarkEditing& editing);

// The canvas's contents, no edit running, and editing available.
bool mark_editing_can_add(MarkEditing& editing);

// The canvas's button press without a tool: (x, y) in canvas pixels, the
// view pixels, and whether it is in a corner square of the sides band.
void view_canvas_mouse_down_callback(MarkEditing& editing, bool in_corner, double x, double y,
                                     double view_x, double view_y);
// The button release, passed to the close-up tool or the active tool.
void view_canvas_mouse_up_callback(MarkEditing& editing);
// A click tested against the hit rectangles of one segment's last drawing;
// true when the segment took it. The locked message is shown with locked
// items (may be null).
bool mouse_down_in_text_sheet_segment(MarkEditing& editing, VelReportType& report_type,
                                      VelTextSheet* text_sheet, bool basic_data,
                                      VelTextSheetSegment& segment, double x, double y, bool locked,
                                      const char* locked_message);

void add_mark_button_clicked_callback(MarkEditing& editing);
void add_closeup_button_clicked_callback(MarkEditing& editing);
void start_editing_mark(MarkEditing& editing, VelMarkAppearance* appearance, bool new_flag,
                        bool copied_flag);
void start_editing_closeup(MarkEditing& editing, VelCloseup* closeup);

// The panel's picks; the tool number is -1 for none, the pattern value the
// pattern times 4 plus the density, the colour 0xRRGGBB.
void tool_picked_callback(MarkEditing& editing, int number);
void symbol_picked_callback(MarkEditing& editing, int symbol);
void line_type_picked_callback(MarkEditing& editing, int line_type);
void pattern_picked_callback(MarkEditing& editing, int value);
void color_picked_callback(MarkEditing& editing, uint32_t colour);

void update_history_buttons(MarkEditing& editing);
bool mark_editing_can_undo(MarkEditing& editing);
bool mark_editing_can_redo(MarkEditing& editing);
void undo_callback(MarkEditing& editing);
void redo_callback(MarkEditing& editing);

void finish_mark_callback(MarkEditing& editing);
void finish_mark(MarkEditing& editing, VelReport& report);
void cancel_mark_callback(MarkEditing& editing);
void stop_editing_mark(MarkEditing& editing, bool destroy_mark, bool destroy_appearance);

void finish_closeup_button_clicked_callback(MarkEditing& editing);
void cancel_closeup_button_clicked_callback(MarkEditing& editing);
void stop_editing_closeup(MarkEditing& editing);

// The messages and questions, for tests.
inline constexpr const char* kEmptyMarkErasedMessage =
    "Since the mark was empty (had no graphical elements or text) it was erased from the object "
    "file.";
inline constexpr const char* kEraseOldMarkQuestion =
    "Do you really want to erase this old mark? It will still be present in the object history.";
inline constexpr const char* kNewTranslationsNotice =
    "For your information: With this mark you added translations into new languages for the "
    "following remark codes.\n\n%s";
inline constexpr const char* kCodesetTranslationsNotice =
    "For your information: The following remark codes have translations into additional "
    "languages in included codesets, and these translations were automatically added to the "
    "report.\n\n%s";
inline constexpr const char* kCancelNewMarkQuestion = "Do you really want to cancel this mark?";
inline constexpr const char* kCancelMarkChangesQuestion =
    "Do you really want to cancel the changes made to this mark?";
inline constexpr const char* kCancelCloseupChangesQuestion =
    "Do you really want to cancel the changes made to this close-up?";
inline constexpr const char* kCancelNewCloseupQuestion =
    "Do you really want to cancel this close-up?";
inline constexpr const char* kFirstStartAReportMessage =
    "To edit the values of fields, first start a report.";
inline constexpr const char* kSelectOngoingReportMessage =
    "To make changes, first select the ongoing report.";
inline constexpr const char* kStartNewReportMessage = "To make changes, first start a new report.";
inline constexpr const char* kNoPreviousAppearanceMessage =
    "The ID of this mark cannot be placed: the previous report has no drawing of the mark to "
    "copy.";
