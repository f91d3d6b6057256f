// The drawing tools' canvas interface carried out by the Editor's view
// canvas; the main window supplies its Undo and Redo button update. GUI
// thread only.
#pragma once

#include <functional>
#include <memory>

#include "editor/drawing_tools.h"
#include "editor/view_canvas.h"

class ViewCanvasToolHost : public ToolCanvas {
 public:
  ViewCanvasToolHost(ViewCanvas* canvas, std::function<void()> update_history_buttons);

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

 private:
  ViewCanvas* canvas_;
  std::function<void()> update_history_buttons_;
  // Stands in while the canvas shows no view: no tool runs then.
  std::unique_ptr<VelView> no_view_;
};
