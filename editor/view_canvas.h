// The Editor's view canvas: one page of a report at a time, the report's
// text sheet, one view at a zoom level or that view's summary sheet. It owns
// the zoom and scroll state, the display modes, the selections and the edited
// mark or close-up, keeps a cached picture of the view so that a tool overlay
// repaints cheaply, and hands button 1 to the active tool or, without one, to
// its owner through "mouse-down" and "mouse-up".
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "core/object_file.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "editor/view_painter.h"

struct ToolRecord;

#define TYPE_VIEW_CANVAS (view_canvas_get_type())
G_DECLARE_FINAL_TYPE(ViewCanvas, view_canvas, VIEW, CANVAS, GtkWidget)

// The overview flag makes the small canvas of the overview dropdown.
GtkWidget* view_canvas_new(EditorContext& context, bool overview, bool record_hit_rectangles);

// Nothing happens when all three are unchanged. Another report's appearance
// of the same view keeps the decoded photo and the zoom; a new view is
// decoded and fitted. A null view appearance with a report is the report's
// text sheet.
void view_canvas_set_contents(ViewCanvas* canvas, VelReportType* report_type, VelReport* report,
                              VelViewAppearance* view_appearance);
VelReportType* view_canvas_get_report_type(ViewCanvas* canvas);
VelReport* view_canvas_get_report(ViewCanvas* canvas);
VelViewAppearance* view_canvas_get_view_appearance(ViewCanvas* canvas);
bool view_canvas_has_report(ViewCanvas* canvas);
bool view_canvas_has_view(ViewCanvas* canvas);
bool view_canvas_has_text_sheet(ViewCanvas* canvas);

// Requests as in editor/view_canvas_zoom.h: in, out, fit, one-to-one.
bool view_canvas_zoom(ViewCanvas* canvas, int request);
bool view_canvas_can_zoom(ViewCanvas* canvas, int request);
// (x, y) becomes the top left corner of the visible part. Unless silent,
// "scroll-values-changed" follows the next paint.
void view_canvas_scroll(ViewCanvas* canvas, int x, int y, bool silent);
bool view_canvas_can_scroll(ViewCanvas* canvas);
// Any output may be null.
void view_canvas_get_scale_and_scroll_values(ViewCanvas* canvas, double* scale,
                                             int* displayed_width, int* displayed_height,
                                             int* scroll_x, int* scroll_y, int* visible_width,
                                             int* visible_height);
// The largest size of the view's proportions inside (width - 2) x (height - 2),
// plus 2 on each axis.
void view_canvas_fit_in_rectangle(ViewCanvas* canvas, int width, int height, int* fitted_width,
                                  int* fitted_height);

bool view_canvas_is_view_summary_mode_active(ViewCanvas* canvas);
bool view_canvas_can_toggle_view_summary_mode(ViewCanvas* canvas);
void view_canvas_toggle_view_summary_mode(ViewCanvas* canvas);
bool view_canvas_is_show_erased_marks_mode_active(ViewCanvas* canvas);
bool view_canvas_can_toggle_show_erased_marks_mode(ViewCanvas* canvas);
void view_canvas_toggle_show_erased_marks_mode(ViewCanvas* canvas);
bool view_canvas_is_hide_unchanged_marks_mode_active(ViewCanvas* canvas);
bool view_canvas_can_toggle_hide_unchanged_marks_mode(ViewCanvas* canvas);
void view_canvas_toggle_hide_unchanged_marks_mode(ViewCanvas* canvas);
bool view_canvas_is_hide_all_marks_mode_active(ViewCanvas* canvas);
bool view_canvas_can_toggle_hide_all_marks_mode(ViewCanvas* canvas);
void view_canvas_toggle_hide_all_marks_mode(ViewCanvas* canvas);
bool view_canvas_is_hide_closeups_mode_active(ViewCanvas* canvas);
bool view_canvas_can_toggle_hide_closeups_mode(ViewCanvas* canvas);
void view_canvas_toggle_hide_closeups_mode(ViewCanvas* canvas);
VelBackgroundStyle view_canvas_get_background_style(ViewCanvas* canvas);
void view_canvas_set_background_style(ViewCanvas* canvas, VelBackgroundStyle style);

void view_canvas_start_editing_mark(ViewCanvas* canvas, VelMarkAppearance* appearance);
void view_canvas_stop_editing_mark(ViewCanvas* canvas);
VelMarkAppearance* view_canvas_get_edited_mark_appearance(ViewCanvas* canvas);
bool view_canvas_is_editing_mark(ViewCanvas* canvas);
void view_canvas_start_editing_closeup(ViewCanvas* canvas, VelCloseup* closeup);
void view_canvas_stop_editing_closeup(ViewCanvas* canvas);
VelCloseup* view_canvas_get_edited_closeup(ViewCanvas* canvas);
bool view_canvas_is_editing_closeup(ViewCanvas* canvas);
bool view_canvas_is_editing_anything(ViewCanvas* canvas);

// 0 falls back to the edited item's number, or none.
void view_canvas_set_selected_mark_id(ViewCanvas* canvas, uint32_t number);
void view_canvas_set_selected_closeup_id(ViewCanvas* canvas, uint32_t number);
void view_canvas_set_selected_text_sheet_row(ViewCanvas* canvas, VelTextSheetRow* row);
void view_canvas_set_view_comment_selected(ViewCanvas* canvas, bool selected);
void view_canvas_set_view_name_selected(ViewCanvas* canvas, bool selected);

void view_canvas_set_tool(ViewCanvas* canvas, ToolRecord* tool);
void view_canvas_set_tool_mouse_cursor_disabled(ViewCanvas* canvas, bool disabled);
void view_canvas_tool_needs_redrawing(ViewCanvas* canvas);

// (x, y) in canvas pixels inside the frame, (view_x, view_y) in view pixels.
VelMarkAppearance* view_canvas_pick_mark(ViewCanvas* canvas, double x, double y, double view_x,
                                         double view_y);
VelCloseup* view_canvas_pick_closeup(ViewCanvas* canvas, double view_x, double view_y);
bool view_canvas_pick_in_edited_mark(ViewCanvas* canvas, VelFigure** figure, VelTexttag** text_tag,
                                     VelRemarktag** remark_tag, VelSymboltag** symbol_tag, bool* id,
                                     double x, double y, double view_x, double view_y);
// The first point of the figure within reach of the pointer, or null.
VelPoint* view_canvas_pick_point_in_figure(ViewCanvas* canvas, VelFigure* figure, double x,
                                           double y);
bool view_canvas_is_click_in_add_segments(ViewCanvas* canvas, double x, double y);
bool view_canvas_is_click_in_view_comment(ViewCanvas* canvas, double x, double y);
bool view_canvas_is_click_in_view_name(ViewCanvas* canvas, double x, double y);

// Each redraws, or also drops the cached picture, only when the change can be
// seen on the current page.
void view_canvas_notify_view_contents_changed(ViewCanvas* canvas);
void view_canvas_notify_mark_id_style_changed(ViewCanvas* canvas);
void view_canvas_notify_font_size_method_changed(ViewCanvas* canvas);
void view_canvas_notify_view_size_changed(ViewCanvas* canvas);
void view_canvas_notify_closeup_comment_changed(ViewCanvas* canvas);
void view_canvas_notify_mark_text_changed(ViewCanvas* canvas);
void view_canvas_notify_object_id_changed(ViewCanvas* canvas);
void view_canvas_notify_text_sheet_contents_changed(ViewCanvas* canvas);
void view_canvas_notify_report_locked(ViewCanvas* canvas);
void view_canvas_notify_report_started(ViewCanvas* canvas);
void view_canvas_notify_preferred_languages_changed(ViewCanvas* canvas);

// Writes the view at the current zoom (1:1 in summary mode) as a JPEG of
// quality 100, painted and written in bands of rows so that no picture of
// the whole displayed size is held. Under the window stack's busy window its
// Abort stops the write; an earlier file then stays as it was. False with the
// error text.
bool view_canvas_export_to_jpeg(ViewCanvas* canvas, const char* path);

// For tests: how many times the view was painted into the cached picture
// (or directly), so that a pointer move can be shown not to repaint it.
int view_canvas_get_view_paint_count_for_testing(ViewCanvas* canvas);
// For tests that run the whole program: the context the canvas draws from.
EditorContext& view_canvas_get_context_for_testing(ViewCanvas* canvas);
