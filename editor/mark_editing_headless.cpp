/*
 * Runs the editing canvas without a display: it keeps the painter state (report type, report, view
 * appearance, display flags and selection) together with the scale and scroll the caller sets. It
 * answers picks and click tests from that state. The click tests read rectangles in the painter
 * state, which record_hit_rectangles fills by drawing the view with recording on. The
 * headless_editing_* functions feed it pointer events: a press is turned into view pixels and sent
 * to the active tool, or without one to view_canvas_mouse_down_callback; a move or leave goes only
 * to the tool, and a release goes to the mouse-up callback.
 */
#include "editor/mark_editing_headless.h"

#include <cmath>

#include "core/raii.h"

namespace {

// The knob reach of a figure's points, in canvas pixels, as on the screen.
constexpr int kKnobReach = 4;

// Coordinates that are NaN or beyond ±1e9 are rejected before the cast to int, which would
// otherwise be undefined; a NaN fails every comparison, so it answers false.
bool in_rectangle(const VelRectangle& r, double x, double y) {
  if (!(x > -1e9 && x < 1e9 && y > -1e9 && y < 1e9)) return false;
  return vel_rectangle_test(r, static_cast<int>(x), static_cast<int>(y));
}

}  // namespace

HeadlessEditingCanvas::HeadlessEditingCanvas() : no_view_(vel_view_new()) {}

HeadlessEditingCanvas::~HeadlessEditingCanvas() = default;

void HeadlessEditingCanvas::set_contents(VelReportType* report_type, VelReport* report,
                                         VelViewAppearance* view_appearance) {
  state_.report_type = report_type;
  state_.report = report;
  state_.view_appearance = view_appearance;
}

void HeadlessEditingCanvas::set_geometry(double scale, double scroll_x, double scroll_y) {
  scale_ = scale;
  scroll_x_ = scroll_x;
  scroll_y_ = scroll_y;
}

const VelView& HeadlessEditingCanvas::get_view() const {
  const VelViewAppearance* appearance = state_.view_appearance;
  // With no view appearance, or one without a view, the empty view made in the constructor is
  // returned, so there is always a view to read.
  return appearance != nullptr && appearance->view != nullptr ? *appearance->view : *no_view_;
}

VelPoint* HeadlessEditingCanvas::pick_point_in_figure(const VelFigure& figure, double x, double y) {
  // Both the click and the knob are floored, and a hit lies within 4 pixels on each axis. For
  // example, with scale 2, scroll 10, point x 20 and offset 5, the knob is at floor(25*2)-10 = 40,
  // so clicks from 36 up to 44.99 hit; the first matching point in figure order wins.
  const double px = std::floor(x);
  const double py = std::floor(y);
  for (VelPoint* point : figure.points) {
    const double knob_x = std::floor((point->x + figure.offset_x) * scale_) - scroll_x_;
    const double knob_y = std::floor((point->y + figure.offset_y) * scale_) - scroll_y_;
    if (std::fabs(px - knob_x) <= kKnobReach && std::fabs(py - knob_y) <= kKnobReach) return point;
  }
  return nullptr;
}

ToolCanvas::MarkHit HeadlessEditingCanvas::pick_in_edited_mark(double x, double y, double view_x,
                                                               double view_y) {
  MarkHit hit;
  // Without an edited mark, every field of the hit stays empty.
  if (edited_mark_ == nullptr) return hit;
  view_painter_pick_from_mark(state_.report, *edited_mark_, &hit.figure, &hit.text_tag,
                              &hit.remark_tag, &hit.symbol_tag, &hit.id, scale_, x, y, view_x,
                              view_y);
  return hit;
}

void HeadlessEditingCanvas::record_hit_rectangles(EditorContext& context) {
  if (state_.view_appearance == nullptr || state_.view_appearance->view == nullptr) return;
  const VelView& view = *state_.view_appearance->view;
  const int width = static_cast<int>(vel_view_get_width(view) * scale_);
  const int height = static_cast<int>(vel_view_get_height(view) * scale_);
  // A recording surface is drawn on but never shown; only the hit rectangles the painter records
  // along the way are wanted.
  VelCairoSurfacePtr surface(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
  VelCairoPtr cr(cairo_create(surface.get()));
  // The caller's recording flag is saved and restored around the drawing, so that this pass does
  // not change it.
  const bool recording = state_.record_hit_rectangles;
  state_.record_hit_rectangles = true;
  view_painter_draw_view(context, cr.get(), state_, 0, 0, static_cast<int>(scroll_x_),
                         static_cast<int>(scroll_y_), width, height, width, height);
  state_.record_hit_rectangles = recording;
}

void HeadlessEditingCanvas::update_history_buttons() {
  if (editing != nullptr) ::update_history_buttons(*editing);
}

void HeadlessEditingCanvas::start_editing_mark(VelMarkAppearance* appearance) {
  // Clears summary mode and both hide flags before taking the mark, then selects the edited mark's
  // own number through the 0 case of set_selected_mark_id.
  summary_mode_ = false;
  state_.display.hide_all_marks = false;
  state_.display.hide_unchanged_marks = false;
  edited_mark_ = appearance;
  set_selected_mark_id(0);
}

void HeadlessEditingCanvas::stop_editing_mark() {
  edited_mark_ = nullptr;
  state_.selected_mark = 0;
}

VelMarkAppearance* HeadlessEditingCanvas::pick_mark(double x, double y, double view_x,
                                                    double view_y) {
  // Null while there is no view appearance, as on the text sheet.
  if (state_.view_appearance == nullptr) return nullptr;
  return view_painter_pick_mark(state_, summary_mode_, scale_, x, y, view_x, view_y);
}

VelCloseup* HeadlessEditingCanvas::pick_closeup(double view_x, double view_y) {
  if (state_.view_appearance == nullptr) return nullptr;
  // The painter stores each close-up's rectangle in canvas pixels.
  return view_painter_pick_closeup(*state_.view_appearance, state_.display,
                                   view_x * scale_ - scroll_x_, view_y * scale_ - scroll_y_);
}

void HeadlessEditingCanvas::set_selected_mark_id(uint32_t number) {
  // Only non-zero numbers are copied to last_selected_mark. A 0 selects the edited mark's number
  // (or 0 with no edited mark) and leaves last_selected_mark unchanged.
  if (number != 0) {
    state_.selected_mark = number;
    last_selected_mark = number;
  } else {
    state_.selected_mark = edited_mark_ != nullptr && edited_mark_->mark != nullptr
                               ? static_cast<uint32_t>(edited_mark_->mark->number)
                               : 0;
  }
}

void HeadlessEditingCanvas::set_selected_text_sheet_row(VelTextSheetRow* row) {
  state_.selected_text_sheet_row = row;
  // last_selected_row keeps the last non-null row, so clearing the selection does not erase it.
  if (row != nullptr) last_selected_row = row;
}

void HeadlessEditingCanvas::set_view_comment_selected(bool selected) {
  state_.view_comment_selected = selected;
  // Latches: once a selection has set comment_was_selected, deselecting leaves it true.
  comment_was_selected = comment_was_selected || selected;
}

void HeadlessEditingCanvas::set_view_name_selected(bool selected) {
  state_.view_name_selected = selected;
  name_was_selected = name_was_selected || selected;
}

bool HeadlessEditingCanvas::is_click_in_add_segments(double x, double y) {
  return in_rectangle(state_.add_segments_rectangle, x, y);
}

bool HeadlessEditingCanvas::is_click_in_view_comment(double x, double y) {
  return in_rectangle(state_.comment_rectangle, x, y);
}

bool HeadlessEditingCanvas::is_click_in_view_name(double x, double y) {
  return in_rectangle(state_.name_rectangle, x, y);
}

void headless_editing_press(MarkEditing& editing, HeadlessEditingCanvas& canvas, double x,
                            double y) {
  // Canvas pixels become view pixels as (pixel + scroll) / scale; for example x 30, scroll 10 and
  // scale 2 give view_x 20.
  const double view_x = (x + canvas.get_scroll_x()) / canvas.get_scale();
  const double view_y = (y + canvas.get_scroll_y()) / canvas.get_scale();
  bool in_corner = false;
  if (canvas.get_view_appearance() != nullptr && !canvas.is_view_summary_mode_active()) {
    const VelView& view = canvas.get_view();
    const double s = view.sides_size;
    const double w = vel_view_get_width(view);
    const double h = vel_view_get_height(view);
    // A corner needs a positive sides band and a point within it on both axes. For example, with w
    // 100, h 80 and s 10, (5, 75) is a corner but (5, 40) is not. In summary mode or without a
    // view appearance a press is never in a corner.
    in_corner = s > 0 && (view_x < s || view_x >= w - s) && (view_y < s || view_y >= h - s);
  }
  if (ToolRecord* tool = canvas.get_tool()) {
    // A corner press is dropped for tools that do not work there, and a press with a tool never
    // reaches the editing callback.
    if (in_corner && tool->works_in_corner_squares == 0) return;
    if (tool->mouse_down != nullptr) tool->mouse_down(*tool, x, y, view_x, view_y);
    return;
  }
  view_canvas_mouse_down_callback(editing, in_corner, x, y, view_x, view_y);
}

void headless_editing_move(HeadlessEditingCanvas& canvas, double x, double y) {
  ToolRecord* tool = canvas.get_tool();
  if (tool == nullptr || tool->mouse_move == nullptr) return;
  // Unlike a press, a move also passes the scale to the tool.
  tool->mouse_move(*tool, x, y, (x + canvas.get_scroll_x()) / canvas.get_scale(),
                   (y + canvas.get_scroll_y()) / canvas.get_scale(), canvas.get_scale());
}

void headless_editing_release(MarkEditing& editing) {
  view_canvas_mouse_up_callback(editing);
}

void headless_editing_leave(HeadlessEditingCanvas& canvas) {
  ToolRecord* tool = canvas.get_tool();
  if (tool != nullptr && tool->mouse_leave != nullptr) tool->mouse_leave(*tool);
}
