#include "editor/view_canvas_tool_host.h"

#include <utility>

ViewCanvasToolHost::ViewCanvasToolHost(ViewCanvas* canvas,
                                       std::function<void()> update_history_buttons)
    : canvas_(canvas),
      update_history_buttons_(std::move(update_history_buttons)),
      no_view_(vel_view_new()) {}

double ViewCanvasToolHost::get_scale() const {
  double scale = 1;
  view_canvas_get_scale_and_scroll_values(canvas_, &scale, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
  return scale;
}

double ViewCanvasToolHost::get_scroll_x() const {
  int x = 0;
  view_canvas_get_scale_and_scroll_values(canvas_, nullptr, nullptr, nullptr, &x, nullptr, nullptr,
                                          nullptr);
  return x;
}

double ViewCanvasToolHost::get_scroll_y() const {
  int y = 0;
  view_canvas_get_scale_and_scroll_values(canvas_, nullptr, nullptr, nullptr, nullptr, &y, nullptr,
                                          nullptr);
  return y;
}

const VelView& ViewCanvasToolHost::get_view() const {
  const VelViewAppearance* appearance = view_canvas_get_view_appearance(canvas_);
  return appearance != nullptr && appearance->view != nullptr ? *appearance->view : *no_view_;
}

VelMarkAppearance* ViewCanvasToolHost::get_edited_mark_appearance() {
  return view_canvas_get_edited_mark_appearance(canvas_);
}

VelCloseup* ViewCanvasToolHost::get_edited_closeup() {
  return view_canvas_get_edited_closeup(canvas_);
}

VelPoint* ViewCanvasToolHost::pick_point_in_figure(const VelFigure& figure, double x, double y) {
  return view_canvas_pick_point_in_figure(canvas_, const_cast<VelFigure*>(&figure), x, y);
}

ToolCanvas::MarkHit ViewCanvasToolHost::pick_in_edited_mark(double x, double y, double view_x,
                                                            double view_y) {
  MarkHit hit;
  view_canvas_pick_in_edited_mark(canvas_, &hit.figure, &hit.text_tag, &hit.remark_tag,
                                  &hit.symbol_tag, &hit.id, x, y, view_x, view_y);
  return hit;
}

void ViewCanvasToolHost::notify_view_contents_changed() {
  view_canvas_notify_view_contents_changed(canvas_);
}

void ViewCanvasToolHost::tool_needs_redrawing() {
  view_canvas_tool_needs_redrawing(canvas_);
}

void ViewCanvasToolHost::update_history_buttons() {
  if (update_history_buttons_) update_history_buttons_();
}
