/*
 * Implements the headless canvas by keeping a PainterState together with scale, scroll, summary
 * mode and visible size. Picking and pointer placement are handed to the view canvas and view
 * painter functions. The press, move, release and leave helpers feed pointer events through
 * frame() and the canvas's current tool, and a press also reaches MarkEditing's mouse-down
 * callback. Each stop_editing call hands back the mark appearance or close-up that the last
 * matching start stored.
 */
#include "tests/editor/mark_editing_headless.h"

#include "core/raii.h"
#include "editor/hit_rectangle.h"
#include "editor/view_canvas_input.h"

// no_view_ is an empty view that get_view returns when no view is shown, such as while the text
// sheet is shown.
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
  return appearance != nullptr && appearance->view != nullptr ? *appearance->view : *no_view_;
}

VelPoint* HeadlessEditingCanvas::pick_point_in_figure(const VelFigure& figure, double x, double y) {
  return view_canvas_pick_point(figure, scale_, scroll_x_, scroll_y_, x, y);
}

ToolCanvas::MarkHit HeadlessEditingCanvas::pick_in_edited_mark(double x, double y, double view_x,
                                                               double view_y) {
  MarkHit hit;
  // Without an edited mark the hit stays as default-built, with nothing picked.
  if (edited_mark_ == nullptr) return hit;
  view_painter_pick_from_mark(state_.report, *edited_mark_, &hit.figure, &hit.text_tag,
                              &hit.remark_tag, &hit.symbol_tag, &hit.id, scale_, x, y, view_x,
                              view_y);
  return hit;
}

void HeadlessEditingCanvas::record_hit_rectangles(EditorContext& context) {
  if (state_.view_appearance == nullptr || state_.view_appearance->view == nullptr) return;
  const VelView& view = *state_.view_appearance->view;
  // The canvas size is the view's size times the scale, truncated; at scale 2 a 400 by 300 view
  // gives 800 by 600.
  const int width = static_cast<int>(vel_view_get_width(view) * scale_);
  const int height = static_cast<int>(vel_view_get_height(view) * scale_);
  // A recording surface with no extents takes the drawing without making pixels, so only the hit
  // rectangles stored in state_ matter.
  VelCairoSurfacePtr surface(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
  VelCairoPtr cr(cairo_create(surface.get()));
  // The flag is saved and put back so that this paint leaves state_ unchanged apart from the
  // rectangles it records.
  const bool recording = state_.record_hit_rectangles;
  state_.record_hit_rectangles = true;
  view_painter_draw_view(context, cr.get(), state_, 0, 0, static_cast<int>(scroll_x_),
                         static_cast<int>(scroll_y_), width, height, width, height);
  state_.record_hit_rectangles = recording;
}

void HeadlessEditingCanvas::update_history_buttons() {
  // Forwards only once the owner has set editing; before that the tools' requests are dropped.
  if (editing != nullptr) ::update_history_buttons(*editing);
}

void HeadlessEditingCanvas::start_editing_mark(VelMarkAppearance* appearance) {
  // Editing a mark or a close-up always leaves summary mode.
  summary_mode_ = false;
  edited_mark_ = appearance;
  view_canvas_show_mark_edit(state_, appearance);
}

void HeadlessEditingCanvas::stop_editing_mark() {
  view_canvas_stop_mark_edit(state_, edited_mark_);
}

VelMarkAppearance* HeadlessEditingCanvas::pick_mark(double x, double y, double view_x,
                                                    double view_y) {
  return view_canvas_mark_at(state_, summary_mode_, scale_, x, y, view_x, view_y);
}

VelCloseup* HeadlessEditingCanvas::pick_closeup(double view_x, double view_y) {
  return view_canvas_closeup_at(state_, frame(), view_x, view_y);
}

void HeadlessEditingCanvas::start_editing_closeup(VelCloseup* closeup) {
  summary_mode_ = false;
  edited_closeup_ = closeup;
  view_canvas_show_closeup_edit(state_, closeup);
}

void HeadlessEditingCanvas::stop_editing_closeup() {
  view_canvas_stop_closeup_edit(state_, edited_closeup_);
}

void HeadlessEditingCanvas::set_selected_mark_id(uint32_t number) {
  // Zero clears the selection but leaves last_selected_mark at the last nonzero number.
  if (number != 0) last_selected_mark = number;
  state_.selected_mark = view_canvas_mark_selection(number, edited_mark_);
}

void HeadlessEditingCanvas::set_selected_closeup_id(uint32_t number) {
  state_.selected_closeup = view_canvas_closeup_selection(number, edited_closeup_);
}

void HeadlessEditingCanvas::set_selected_text_sheet_row(VelTextSheetRow* row) {
  state_.selected_text_sheet_row = row;
  if (row != nullptr) last_selected_row = row;
}

void HeadlessEditingCanvas::set_view_comment_selected(bool selected) {
  state_.view_comment_selected = selected;
  // The was_selected flags only ever turn on, so a test can see that the label was highlighted
  // even after it was deselected.
  comment_was_selected = comment_was_selected || selected;
}

void HeadlessEditingCanvas::set_view_name_selected(bool selected) {
  state_.view_name_selected = selected;
  name_was_selected = name_was_selected || selected;
}

bool HeadlessEditingCanvas::is_click_in_add_segments(double x, double y) {
  return is_in_hit_rectangle(state_.add_segments_rectangle, x, y);
}

bool HeadlessEditingCanvas::is_click_in_view_comment(double x, double y) {
  return is_in_hit_rectangle(state_.comment_rectangle, x, y);
}

bool HeadlessEditingCanvas::is_click_in_view_name(double x, double y) {
  return is_in_hit_rectangle(state_.name_rectangle, x, y);
}

ViewCanvasFrame HeadlessEditingCanvas::frame() const {
  ViewCanvasFrame frame;
  // Built from the current state on each call, so a later set_geometry or set_visible_size is seen
  // by the next press.
  frame.picture = view_canvas_shown_picture(state_, summary_mode_);
  frame.scale = scale_;
  frame.scroll_x = scroll_x_;
  frame.scroll_y = scroll_y_;
  frame.visible_width = visible_width_;
  frame.visible_height = visible_height_;
  return frame;
}

ViewCanvasPointer HeadlessEditingCanvas::pointer_at(double x, double y) const {
  const ViewCanvasFrame f = frame();
  return view_canvas_pointer_at(f.picture, f.scale, f.scroll_x, f.scroll_y, x, y);
}

void headless_editing_press(MarkEditing& editing, HeadlessEditingCanvas& canvas, double x,
                            double y) {
  // view_canvas_press decides from the frame and tool where the press goes; the callback, when it
  // runs, passes the placed pointer to MarkEditing's mouse-down handling.
  view_canvas_press(
      canvas.frame(), canvas.get_tool(), x, y, [&editing](const ViewCanvasPointer& p) {
        view_canvas_mouse_down_callback(editing, p.in_corner, p.x, p.y, p.view_x, p.view_y);
      });
}

void headless_editing_move(HeadlessEditingCanvas& canvas, double x, double y) {
  view_canvas_move(canvas.frame(), canvas.get_tool(), x, y);
}

void headless_editing_release(MarkEditing& editing) {
  view_canvas_mouse_up_callback(editing);
}

void headless_editing_leave(HeadlessEditingCanvas& canvas) {
  ToolRecord* tool = canvas.get_tool();
  // A missing tool, or a tool without a mouse_leave handler, makes this a no-op.
  if (tool != nullptr && tool->mouse_leave != nullptr) tool->mouse_leave(*tool);
}
