// The editing canvas and panel without a display, for the tests, the test
// tool and the benchmarks; the Editor itself never carries them. The canvas
// shows one page of a report at a scale and scroll set by hand, picks marks
// as the painter does, and places, picks and routes the pointer through the
// view canvas's own rules (editor/view_canvas_input.h); the panel stores its
// choices and what it would show.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editor/mark_editing.h"
#include "editor/view_canvas_input.h"
#include "editor/view_painter.h"

class HeadlessEditingCanvas : public EditingCanvas {
 public:
  HeadlessEditingCanvas();
  ~HeadlessEditingCanvas() override;

  // A null view appearance shows the report's text sheet.
  void set_contents(VelReportType* report_type, VelReport* report,
                    VelViewAppearance* view_appearance);
  // View pixel = (canvas pixel + scroll) / scale.
  void set_geometry(double scale, double scroll_x, double scroll_y);
  void set_summary_mode(bool active) { summary_mode_ = active; }
  // The part inside the frame, in canvas pixels; a press outside is dropped.
  void set_visible_size(double width, double height) {
    visible_width_ = width;
    visible_height_ = height;
  }
  ViewCanvasFrame frame() const;
  ToolRecord* get_tool() const { return tool_; }
  const PainterState& get_state() const { return state_; }

  // ToolCanvas
  double get_scale() const override { return scale_; }
  double get_scroll_x() const override { return scroll_x_; }
  double get_scroll_y() const override { return scroll_y_; }
  const VelView& get_view() const override;
  VelMarkAppearance* get_edited_mark_appearance() override { return edited_mark_; }
  VelCloseup* get_edited_closeup() override { return edited_closeup_; }
  VelPoint* pick_point_in_figure(const VelFigure& figure, double x, double y) override;
  MarkHit pick_in_edited_mark(double x, double y, double view_x, double view_y) override;
  void notify_view_contents_changed() override { ++view_notifications; }
  void tool_needs_redrawing() override {}
  void update_history_buttons() override;

  // EditingCanvas
  VelReportType* get_report_type() override { return state_.report_type; }
  VelReport* get_report() override { return state_.report; }
  VelViewAppearance* get_view_appearance() override { return state_.view_appearance; }
  bool is_view_summary_mode_active() override { return summary_mode_; }
  void start_editing_mark(VelMarkAppearance* appearance) override;
  void stop_editing_mark() override;
  void start_editing_closeup(VelCloseup* closeup) override;
  void stop_editing_closeup() override;
  void set_tool(ToolRecord* tool) override { tool_ = tool; }
  VelMarkAppearance* pick_mark(double x, double y, double view_x, double view_y) override;
  VelCloseup* pick_closeup(double view_x, double view_y) override;
  void set_selected_mark_id(uint32_t number) override;
  void set_selected_closeup_id(uint32_t number) override;
  void set_selected_text_sheet_row(VelTextSheetRow* row) override;
  void set_view_comment_selected(bool selected) override;
  void set_view_name_selected(bool selected) override;
  bool is_click_in_add_segments(double x, double y) override;
  bool is_click_in_view_comment(double x, double y) override;
  bool is_click_in_view_name(double x, double y) override;
  void notify_text_sheet_contents_changed() override { ++text_sheet_notifications; }

  // Paints the shown view at the scale and scroll into nothing, so that the
  // labels' hit rectangles are where the screen would have them.
  void record_hit_rectangles(EditorContext& context);
  // The add-segments hint and the summary's rows, as a drawing would store them.
  PainterState& state_for_testing() { return state_; }
  // (x, y) in canvas pixels as the view canvas places it.
  ViewCanvasPointer pointer_at(double x, double y) const;

  // Set by the owner so that the tools' history updates reach the panel.
  MarkEditing* editing = nullptr;
  int view_notifications = 0;
  int text_sheet_notifications = 0;
  // What was highlighted while a window ran, for tests.
  uint32_t last_selected_mark = 0;
  VelTextSheetRow* last_selected_row = nullptr;
  bool name_was_selected = false;
  bool comment_was_selected = false;

 private:
  PainterState state_;
  double scale_ = 1;
  double scroll_x_ = 0;
  double scroll_y_ = 0;
  bool summary_mode_ = false;
  // Larger than any test's drawing unless a test sets it.
  double visible_width_ = 100000;
  double visible_height_ = 100000;
  ToolRecord* tool_ = nullptr;
  VelMarkAppearance* edited_mark_ = nullptr;
  VelCloseup* edited_closeup_ = nullptr;
  std::unique_ptr<VelView> no_view_;
};

class HeadlessEditingPanel : public EditingPanel {
 public:
  uint32_t get_active_color() override { return colour; }
  void set_active_color(uint32_t value) override { colour = value; }
  int get_active_tool() override { return tool; }
  void set_active_tool(int value) override { tool = value; }
  int get_active_symbol() override { return symbol; }
  void set_active_symbol(int value) override { symbol = value; }
  int get_active_line_type() override { return line_type; }
  void set_active_line_type(int value) override { line_type = value; }
  int get_active_pattern_nr() override { return pattern; }
  int get_active_pattern_level() override { return density; }
  void set_active_pattern(int number, int level) override {
    pattern = number;
    density = level;
  }
  void set_has_line_type_none_choice(bool flag) override { no_line_offered = flag; }
  void show_choosers(bool symbols, bool line_types, bool patterns) override {
    symbol_bar_shown = symbols;
    line_type_bar_shown = line_types;
    pattern_picker_shown = patterns;
  }
  void show_tool_and_color_pickers(bool shown) override { pickers_shown = shown; }
  const VelRemarkList* get_selected_remarks() override { return selected_remarks.get(); }
  const std::string* get_selected_text() override {
    return has_selected_text ? &selected_text : nullptr;
  }
  void set_history_buttons_sensitive(bool undo, bool redo) override {
    undo_sensitive = undo;
    redo_sensitive = redo;
  }
  void set_finish_closeup_sensitive(bool sensitive) override {
    finish_closeup_sensitive = sensitive;
  }
  void layout() override { ++layouts; }

  uint32_t colour = 0xFF0000;
  int tool = -1;
  int symbol = -1;
  int line_type = -1;
  int pattern = -1;
  int density = -1;
  bool no_line_offered = false;
  bool symbol_bar_shown = false;
  bool line_type_bar_shown = false;
  bool pattern_picker_shown = false;
  bool pickers_shown = false;
  std::unique_ptr<VelRemarkList> selected_remarks;
  bool has_selected_text = false;
  std::string selected_text;  // Latin-1
  bool undo_sensitive = false;
  bool redo_sensitive = false;
  bool finish_closeup_sensitive = false;
  int layouts = 0;
};

// The pointer on the canvas as the view canvas routes it: dropped outside
// the frame, to the tool (not in a corner square unless the tool works
// there), else to editing's click; (x, y) in canvas pixels.
void headless_editing_press(MarkEditing& editing, HeadlessEditingCanvas& canvas, double x,
                            double y);
void headless_editing_move(HeadlessEditingCanvas& canvas, double x, double y);
void headless_editing_release(MarkEditing& editing);
void headless_editing_leave(HeadlessEditingCanvas& canvas);
