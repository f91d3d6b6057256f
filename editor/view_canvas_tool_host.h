// The drawing tools' and editing's canvas interface carried out by the
// Editor's view canvas; the main window supplies its Undo and Redo button
// update. GUI thread only.
#pragma once

#include <functional>
#include <memory>

#include "editor/drawing_tools.h"
#include "editor/mark_editing.h"
#include "editor/view_canvas.h"

// An EditingCanvas backed by one ViewCanvas widget; the tools and editing hold it as their canvas
// and never reach the widget directly.
class ViewCanvasToolHost : public EditingCanvas {
 public:
  // Every call goes to canvas. update_history_buttons is called each time a tool asks for the Undo
  // and Redo buttons to be brought up to date.
  ViewCanvasToolHost(ViewCanvas* canvas, std::function<void()> update_history_buttons);

  // These are the widget's current values, and the scroll is always in whole pixels.
  double get_scale() const override;
  double get_scroll_x() const override;
  double get_scroll_y() const override;
  const VelView& get_view() const override;
  VelMarkAppearance* get_edited_mark_appearance() override;
  VelCloseup* get_edited_closeup() override;
  VelPoint* pick_point_in_figure(const VelFigure& figure, double x, double y) override;
  MarkHit pick_in_edited_mark(double x, double y, double view_x, double view_y) override;
  void notify_view_contents_changed() override;
  void tool_needs_redrawing() override;
  void update_history_buttons() override;

  VelReportType* get_report_type() override;
  VelReport* get_report() override;
  VelViewAppearance* get_view_appearance() override;
  bool is_view_summary_mode_active() override;
  void start_editing_mark(VelMarkAppearance* appearance) override;
  void stop_editing_mark() override;
  void start_editing_closeup(VelCloseup* closeup) override;
  void stop_editing_closeup() override;
  void set_tool(ToolRecord* tool) override;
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
  void notify_text_sheet_contents_changed() override;

 private:
  // This class never deletes it, so the widget must outlive the host.
  ViewCanvas* canvas_;
  // May be empty, and then update_history_buttons does nothing.
  std::function<void()> update_history_buttons_;
  // Stands in while the canvas shows no view: no tool runs then.
  std::unique_ptr<VelView> no_view_;
};
