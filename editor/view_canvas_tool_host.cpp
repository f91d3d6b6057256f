/*
 * Carries out the tools' and editing's canvas interface by handing each call to the matching
 * function of one ViewCanvas widget, which keeps all the state, so a tool sees only the interface.
 * Three members do more than pass a call on. Scale and scroll are read through the widget's single
 * getter with the unwanted outputs left null. The view falls back to an empty one owned here. The
 * Undo and Redo update goes to a callback that the constructor takes, not to the widget.
 */
#include "editor/view_canvas_tool_host.h"

#include <utility>

// The empty view is made once and kept for the host's whole life, so get_view can return a
// reference even when nothing is shown.
ViewCanvasToolHost::ViewCanvasToolHost(ViewCanvas* canvas,
                                       std::function<void()> update_history_buttons)
    : canvas_(canvas),
      update_history_buttons_(std::move(update_history_buttons)),
      no_view_(vel_view_new()) {}

double ViewCanvasToolHost::get_scale() const {
  // Only the first output of the shared getter is asked for; every other output pointer is null.
  double scale = 1;
  view_canvas_get_scale_and_scroll_values(canvas_, &scale, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
  return scale;
}

double ViewCanvasToolHost::get_scroll_x() const {
  // The widget gives the scroll in whole pixels as an int, here its fourth output; it widens to
  // double for the interface.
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
  // Falls back to the empty view when there is no appearance or the appearance has no view, so a
  // caller never gets a null reference.
  return appearance != nullptr && appearance->view != nullptr ? *appearance->view : *no_view_;
}

VelMarkAppearance* ViewCanvasToolHost::get_edited_mark_appearance() {
  return view_canvas_get_edited_mark_appearance(canvas_);
}

VelCloseup* ViewCanvasToolHost::get_edited_closeup() {
  return view_canvas_get_edited_closeup(canvas_);
}

VelPoint* ViewCanvasToolHost::pick_point_in_figure(const VelFigure& figure, double x, double y) {
  // The widget's function takes a non-const figure, so the const is cast away here.
  return view_canvas_pick_point_in_figure(canvas_, const_cast<VelFigure*>(&figure), x, y);
}

ToolCanvas::MarkHit ViewCanvasToolHost::pick_in_edited_mark(double x, double y, double view_x,
                                                            double view_y) {
  MarkHit hit;
  // The widget fills the hit's fields through out-pointers; a field it leaves alone keeps the
  // value it had when MarkHit was built.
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
  // An empty callback is allowed, and then the call does nothing.
  if (update_history_buttons_) update_history_buttons_();
}

VelReportType* ViewCanvasToolHost::get_report_type() {
  return view_canvas_get_report_type(canvas_);
}

VelReport* ViewCanvasToolHost::get_report() {
  return view_canvas_get_report(canvas_);
}

VelViewAppearance* ViewCanvasToolHost::get_view_appearance() {
  return view_canvas_get_view_appearance(canvas_);
}

bool ViewCanvasToolHost::is_view_summary_mode_active() {
  return view_canvas_is_view_summary_mode_active(canvas_);
}

// Starting and stopping edits, picking and selecting all act on the widget's own state; the host
// adds nothing to them.
void ViewCanvasToolHost::start_editing_mark(VelMarkAppearance* appearance) {
  view_canvas_start_editing_mark(canvas_, appearance);
}

void ViewCanvasToolHost::stop_editing_mark() {
  view_canvas_stop_editing_mark(canvas_);
}

void ViewCanvasToolHost::start_editing_closeup(VelCloseup* closeup) {
  view_canvas_start_editing_closeup(canvas_, closeup);
}

void ViewCanvasToolHost::stop_editing_closeup() {
  view_canvas_stop_editing_closeup(canvas_);
}

void ViewCanvasToolHost::set_tool(ToolRecord* tool) {
  view_canvas_set_tool(canvas_, tool);
}

VelMarkAppearance* ViewCanvasToolHost::pick_mark(double x, double y, double view_x, double view_y) {
  return view_canvas_pick_mark(canvas_, x, y, view_x, view_y);
}

VelCloseup* ViewCanvasToolHost::pick_closeup(double view_x, double view_y) {
  return view_canvas_pick_closeup(canvas_, view_x, view_y);
}

void ViewCanvasToolHost::set_selected_mark_id(uint32_t number) {
  view_canvas_set_selected_mark_id(canvas_, number);
}

void ViewCanvasToolHost::set_selected_closeup_id(uint32_t number) {
  view_canvas_set_selected_closeup_id(canvas_, number);
}

void ViewCanvasToolHost::set_selected_text_sheet_row(VelTextSheetRow* row) {
  view_canvas_set_selected_text_sheet_row(canvas_, row);
}

void ViewCanvasToolHost::set_view_comment_selected(bool selected) {
  view_canvas_set_view_comment_selected(canvas_, selected);
}

void ViewCanvasToolHost::set_view_name_selected(bool selected) {
  view_canvas_set_view_name_selected(canvas_, selected);
}

bool ViewCanvasToolHost::is_click_in_add_segments(double x, double y) {
  return view_canvas_is_click_in_add_segments(canvas_, x, y);
}

bool ViewCanvasToolHost::is_click_in_view_comment(double x, double y) {
  return view_canvas_is_click_in_view_comment(canvas_, x, y);
}

bool ViewCanvasToolHost::is_click_in_view_name(double x, double y) {
  return view_canvas_is_click_in_view_name(canvas_, x, y);
}

void ViewCanvasToolHost::notify_text_sheet_contents_changed() {
  view_canvas_notify_text_sheet_contents_changed(canvas_);
}
