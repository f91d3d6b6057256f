// A view canvas for the drawing tools without a display: a view of a fixed
// size with one edited mark appearance or close-up, scale and scroll that a
// test sets, the view canvas's own point picking, and counters of what the
// tools asked for.
#pragma once

#include <memory>

#include "core/view.h"
#include "core/image.h"
#include "editor/drawing_tools.h"
#include "editor/mark_history.h"
#include "editor/view_canvas_input.h"

namespace vel_test {

class FakeToolCanvas : public ToolCanvas {
 public:
  FakeToolCanvas(int width, int height) {
    image_->width = width;
    image_->height = height;
    view_->image = image_.get();
    appearance_->colour = 0xFF0000;
  }
  ~FakeToolCanvas() override { view_->image = nullptr; }

  double get_scale() const override { return scale; }
  double get_scroll_x() const override { return scroll_x; }
  double get_scroll_y() const override { return scroll_y; }
  const VelView& get_view() const override { return *view_; }
  VelMarkAppearance* get_edited_mark_appearance() override { return appearance_.get(); }
  VelCloseup* get_edited_closeup() override { return &closeup; }
  VelPoint* pick_point_in_figure(const VelFigure& figure, double x, double y) override {
    return view_canvas_pick_point(figure, scale, scroll_x, scroll_y, x, y);
  }
  MarkHit pick_in_edited_mark(double, double, double, double) override { return hit; }
  void notify_view_contents_changed() override { ++notified; }
  void tool_needs_redrawing() override { ++redraws; }
  void update_history_buttons() override { ++history_updates; }

  VelView& view() { return *view_; }
  VelMarkAppearance& appearance() { return *appearance_; }

  double scale = 1;
  double scroll_x = 0;
  double scroll_y = 0;
  VelCloseup closeup;
  MarkHit hit;
  int notified = 0;
  int redraws = 0;
  int history_updates = 0;

 private:
  std::unique_ptr<VelImage> image_ = std::make_unique<VelImage>();
  std::unique_ptr<VelView> view_ = vel_view_new();
  std::unique_ptr<VelMarkAppearance> appearance_ = vel_mark_appearance_new(nullptr);
};

// Runs the mark history on the canvas's appearance while it lives.
class MarkHistoryScope {
 public:
  explicit MarkHistoryScope(VelMarkAppearance& appearance) { start_mark_history(appearance); }
  ~MarkHistoryScope() { stop_mark_history(); }
  MarkHistoryScope(const MarkHistoryScope&) = delete;
  MarkHistoryScope& operator=(const MarkHistoryScope&) = delete;
};

}  // namespace vel_test
