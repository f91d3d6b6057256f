/*
 * Implements a GTK widget with its own window that draws a template's basic data or one report
 * type's segments and scrolls vertically through the GtkScrollable interface. Each draw lays the
 * sheet out through the text sheet graphics context, recording hit rectangles and the content
 * height; a change of that height reconfigures the vertical adjustment. A left click is matched
 * against those hit rectangles, and the text sheet menu runs for the segment, block or row found,
 * or for the add-segments hint; a change reported by the menu drops the cached places and redraws.
 */
#include "managers/templates/text_sheet_editor.h"

#include "core/raii.h"
#include "core/view.h"
#include "managers/templates/text_sheet_adjustments.h"
#include "managers/templates/text_sheet_hit_test.h"
#include "toolkit/gfx_text_sheet.h"
#include "toolkit/gui.h"
#include "toolkit/scrollable_widget.h"
#include "toolkit/text_sheet_menu.h"

namespace {

// Per-widget state behind priv; the context's places pointer refers to this struct's own places
// field, set in new_editor.
struct TextSheetEditorPrivate {
  VelScrollableState scrollable;
  templates_manager::ManagerRecord* data = nullptr;
  VelTemplate* templ = nullptr;
  VelTemplateReportType* report_type = nullptr;  // null for the basic data
  VelGfxTextSheetContext context;
  // Height in sheet coordinates of the last drawing, scroll offset removed; the vertical range is
  // built from it.
  int content_height = 0;
  // Rectangle of the add-segments hint from the last drawing of a report type page; a click inside
  // it opens the menu with an empty hit.
  VelRectangle add_segments;
  // Where each segment and block was last laid out, so that a long sheet
  // draws only what lies in the clip; emptied when the sheet or the width
  // changes.
  VelGfxTextSheetPlaces places;
  // -1 so that the first drawing, whatever its width, counts as a width change.
  int places_width = -1;
};

}  // namespace

struct _TextSheetEditor {
  GtkWidget parent_instance;
  TextSheetEditorPrivate* priv;
};

G_DEFINE_TYPE_WITH_CODE(TextSheetEditor, text_sheet_editor, GTK_TYPE_WIDGET,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_SCROLLABLE, nullptr))

namespace {

using namespace templates_manager;

void configure(GtkAdjustment* adjustment, const AdjustmentValues& v) {
  gtk_adjustment_configure(adjustment, v.value, v.lower, v.upper, v.step_increment,
                           v.page_increment, v.page_size);
}

// Nothing is configured while no adjustment is set; the horizontal range depends on the allocated
// width alone.
void update_horizontal(TextSheetEditor* editor) {
  if (editor->priv->scrollable.hadjustment == nullptr) return;
  configure(editor->priv->scrollable.hadjustment,
            text_sheet_horizontal_adjustment(gtk_widget_get_allocated_width(GTK_WIDGET(editor))));
}

// The current value goes in so that shrunk content pulls the view back instead of resetting it.
void update_vertical(TextSheetEditor* editor) {
  TextSheetEditorPrivate* p = editor->priv;
  if (p->scrollable.vadjustment == nullptr) return;
  configure(p->scrollable.vadjustment,
            text_sheet_vertical_adjustment(gtk_adjustment_get_value(p->scrollable.vadjustment),
                                           gtk_widget_get_allocated_height(GTK_WIDGET(editor)),
                                           p->content_height));
}

void update_adjustments(GtkWidget* widget) {
  update_horizontal(TEMPLATES_TEXT_SHEET_EDITOR(widget));
  update_vertical(TEMPLATES_TEXT_SHEET_EDITOR(widget));
}

// The scrollable properties are handled by the shared helper, which is handed update_adjustments
// as its callback.
void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  vel_scrollable_widget_set_property(GTK_WIDGET(object),
                                     TEMPLATES_TEXT_SHEET_EDITOR(object)->priv->scrollable, id,
                                     value, pspec, update_adjustments);
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  vel_scrollable_widget_get_property(object, TEMPLATES_TEXT_SHEET_EDITOR(object)->priv->scrollable,
                                     id, value, pspec);
}

// Adjustments are dropped at destroy as well as at finalize, before the parent class runs.
void editor_destroy(GtkWidget* widget) {
  TextSheetEditor* editor = TEMPLATES_TEXT_SHEET_EDITOR(widget);
  vel_scrollable_widget_drop_adjustments(GTK_WIDGET(editor), editor->priv->scrollable);
  GTK_WIDGET_CLASS(text_sheet_editor_parent_class)->destroy(widget);
}

// priv is deleted only here, after the adjustments are dropped, and then set to null.
void editor_finalize(GObject* object) {
  TextSheetEditor* editor = TEMPLATES_TEXT_SHEET_EDITOR(object);
  vel_scrollable_widget_drop_adjustments(GTK_WIDGET(editor), editor->priv->scrollable);
  delete editor->priv;
  editor->priv = nullptr;
  G_OBJECT_CLASS(text_sheet_editor_parent_class)->finalize(object);
}

// The own-window allocation of the GUI layer, which this one extends.
void (*own_window_size_allocate)(GtkWidget*, GtkAllocation*) = nullptr;

// Chains to the allocation saved in class_init, then rebuilds both ranges for the new size.
void editor_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  own_window_size_allocate(widget, allocation);
  update_adjustments(widget);
}

// Asks for 100 pixels in either direction as both minimum and natural size; the sheet's full
// height is reached by scrolling.
void editor_get_preferred_size(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 100;
  *natural = 100;
}

// The vertical scroll position truncated to whole pixels; 0 while no vertical adjustment is set.
int scroll_offset(const TextSheetEditorPrivate* p) {
  return p->scrollable.vadjustment != nullptr
             ? static_cast<int>(gtk_adjustment_get_value(p->scrollable.vadjustment))
             : 0;
}

// The report type's segments from y on, with dotted lines between them;
// where they end.
int draw_segments(TextSheetEditorPrivate* p, int y) {
  VelGfxTextSheetContext& context = p->context;
  for (VelTextSheetSegment* segment : p->report_type->segments) {
    y = vel_gfx_text_sheet_draw_segment(context, y, *segment, true, false);
    // A separator follows a segment only when another record comes after it, so none is drawn
    // after the last.
    if (segment->next_record() != nullptr) y = vel_gfx_text_sheet_draw_separator(context, y, 1);
  }
  return y;
}

gboolean editor_draw(GtkWidget* widget, cairo_t* cr) {
  TextSheetEditor* editor = TEMPLATES_TEXT_SHEET_EDITOR(widget);
  TextSheetEditorPrivate* p = editor->priv;
  // The guard restores the cairo state on return, so the settings below affect only this drawing.
  VelCairoSaveGuard guard(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_dash(cr, nullptr, 0, 0);

  VelGfxTextSheetContext& context = p->context;
  // cr is valid only during this call; it is cleared again before returning.
  context.cr = cr;
  context.width = gtk_widget_get_allocated_width(widget);
  // Cached places depend on the width, so a new width discards them, e.g. after a resize.
  if (context.width != p->places_width) {
    p->places.clear();
    p->places_width = context.width;
  }
  const int offset = scroll_offset(p);
  // Drawing starts 25 pixels below the sheet's top, shifted up by the scroll offset, so y is in
  // widget coordinates.
  int y = 25 - offset;
  if (p->report_type != nullptr) {
    // The first segment shares its header line with the hint.
    const int below_hint = vel_gfx_text_sheet_draw_add_segments(context, y, &p->add_segments);
    y = p->report_type->segments.empty() ? below_hint : draw_segments(p, y);
  } else {
    VelRectangle header;
    // The basic data page shows a fixed header, then the basic data segment 25 pixels lower.
    y = vel_gfx_text_sheet_draw_large_header(context, y, "Basic data", true, &header);
    // The header-less segment's drawing empties its rectangle; the header's takes its place.
    y = vel_gfx_text_sheet_draw_segment(context, y + 25, *p->templ->basic_data, false, false);
    p->templ->basic_data->hit_rectangle = header;
  }
  context.cr = nullptr;
  // Adding the offset back gives a height independent of scrolling: with offset 300 and a last y
  // of 200, the content is 500 pixels high.
  const int content_height = y + offset;
  if (content_height != p->content_height) {
    p->content_height = content_height;
    // Only a changed height reconfigures the vertical range, so ordinary redraws leave the
    // adjustment alone.
    update_vertical(editor);
  }
  return FALSE;
}

void redraw(TextSheetEditor* editor) {
  gtk_widget_queue_draw(GTK_WIDGET(editor));
}

// 1 when the sheet changed: then every segment is laid out anew.
int run_menu(TextSheetEditor* editor, const TextSheetHit& hit) {
  TextSheetEditorPrivate* p = editor->priv;
  const int changed =
      vel_text_sheet_menu_run_for_template(p->data->window_stack, *p->data->workspace, *p->templ,
                                           p->report_type, hit.segment, hit.block, hit.row);
  // Only a result of 1 clears the cached places; any other result keeps them.
  if (changed == 1) p->places.clear();
  return changed;
}

bool hit_test_segment(TextSheetEditor* editor, VelTextSheetSegment& segment, int x, int y) {
  std::optional<TextSheetHit> hit = text_sheet_hit_test_segment(segment, x, y);
  if (!hit) return false;
  TextSheetEditorPrivate* p = editor->priv;
  // A row hit is marked and redrawn around its menu; block and segment hits redraw only when the
  // menu reports a change.
  if (hit->row != nullptr) {
    // The row stays marked while its menu is open, whatever is chosen.
    p->context.selected_row = hit->row;
    redraw(editor);
    run_menu(editor, *hit);
    p->context.selected_row = nullptr;
    redraw(editor);
  } else if (run_menu(editor, *hit) == 1) {
    redraw(editor);
  }
  return true;
}

gboolean editor_button_press(GtkWidget* widget, GdkEventButton* event) {
  // Only the first button is handled; other presses return FALSE and go on to other handlers.
  if (event->button != 1) return FALSE;
  TextSheetEditor* editor = TEMPLATES_TEXT_SHEET_EDITOR(widget);
  TextSheetEditorPrivate* p = editor->priv;
  const int x = static_cast<int>(event->x);
  const int y = static_cast<int>(event->y);
  // The basic data page tests only its one segment and has no add-segments hint.
  if (p->report_type == nullptr) return hit_test_segment(editor, *p->templ->basic_data, x, y);
  if (vel_rectangle_test(p->add_segments, x, y)) {
    // A hit with all pointers null is passed for a click on the hint.
    if (run_menu(editor, TextSheetHit{}) == 1) redraw(editor);
    return TRUE;
  }
  // The menu may erase the segment it was opened for; nothing is read after it.
  for (VelTextSheetSegment* segment : p->report_type->segments) {
    if (hit_test_segment(editor, *segment, x, y)) return TRUE;
  }
  return FALSE;
}

}  // namespace

// Attaching the window callbacks comes before own_window_size_allocate is read, so the saved
// function is the one that call installed or left in place.
static void text_sheet_editor_class_init(TextSheetEditorClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = editor_finalize;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->destroy = editor_destroy;
  vel_gui_widget_attach_window_callbacks(
      widget_class, static_cast<GdkEventMask>(GDK_BUTTON_PRESS_MASK | GDK_SCROLL_MASK), true);
  own_window_size_allocate = widget_class->size_allocate;
  widget_class->size_allocate = editor_size_allocate;
  widget_class->get_preferred_width = editor_get_preferred_size;
  widget_class->get_preferred_height = editor_get_preferred_size;
  widget_class->draw = editor_draw;
  widget_class->button_press_event = editor_button_press;
  vel_scrollable_widget_override_properties(object_class);
}

static void text_sheet_editor_init(TextSheetEditor* editor) {
  editor->priv = new TextSheetEditorPrivate();
  // The widget has its own GdkWindow, matching the window callbacks attached in class_init.
  gtk_widget_set_has_window(GTK_WIDGET(editor), TRUE);
}

namespace templates_manager {

namespace {

GtkWidget* new_editor(ManagerRecord& data, VelTemplate& templ,
                      VelTemplateReportType* template_report_type) {
  // Both adjustments start null; the GtkScrollable properties can supply them later.
  auto* editor = TEMPLATES_TEXT_SHEET_EDITOR(g_object_new(
      text_sheet_editor_get_type(), "hadjustment", nullptr, "vadjustment", nullptr, nullptr));
  TextSheetEditorPrivate* p = editor->priv;
  p->data = &data;
  p->templ = &templ;
  p->report_type = template_report_type;
  // The context borrows the workspace settings, records hit rectangles for clicks, caches places
  // in priv and draws in editing mode.
  p->context.settings = data.workspace->settings.get();
  p->context.record_hit_rectangles = true;
  p->context.places = &p->places;
  p->context.editing = true;
  return GTK_WIDGET(editor);
}

}  // namespace

GtkWidget* text_sheet_editor_new_for_report_type(ManagerRecord& data, VelTemplate& templ,
                                                 VelTemplateReportType& template_report_type) {
  return new_editor(data, templ, &template_report_type);
}

GtkWidget* text_sheet_editor_new_for_basic_data(ManagerRecord& data, VelTemplate& templ) {
  return new_editor(data, templ, nullptr);
}

VelTemplateReportType* text_sheet_editor_get_report_type(TextSheetEditor* editor) {
  return editor->priv->report_type;
}

int text_sheet_editor_get_content_height_for_testing(TextSheetEditor* editor) {
  return editor->priv->content_height;
}

const VelTextSheetRow* text_sheet_editor_get_selected_row_for_testing(TextSheetEditor* editor) {
  return editor->priv->context.selected_row;
}

VelRectangle text_sheet_editor_get_add_segments_rectangle_for_testing(TextSheetEditor* editor) {
  return editor->priv->add_segments;
}

void text_sheet_editor_forget_layout_for_testing(TextSheetEditor* editor) {
  editor->priv->places.clear();
  gtk_widget_queue_draw(GTK_WIDGET(editor));
}

}  // namespace templates_manager
