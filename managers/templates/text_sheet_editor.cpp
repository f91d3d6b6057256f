#include "managers/templates/text_sheet_editor.h"

#include "core/raii.h"
#include "core/view.h"
#include "managers/templates/text_sheet_adjustments.h"
#include "managers/templates/text_sheet_hit_test.h"
#include "toolkit/gfx_text_sheet.h"
#include "toolkit/gui.h"
#include "toolkit/text_sheet_menu.h"

namespace {

struct TextSheetEditorPrivate {
  GtkAdjustment* hadjustment = nullptr;  // a reference is held
  GtkScrollablePolicy hscroll_policy = GTK_SCROLL_MINIMUM;
  GtkAdjustment* vadjustment = nullptr;
  GtkScrollablePolicy vscroll_policy = GTK_SCROLL_MINIMUM;
  templates_manager::ManagerRecord* data = nullptr;
  VelTemplate* templ = nullptr;
  VelTemplateReportType* report_type = nullptr;  // null for the basic data
  VelGfxTextSheetContext context;
  int content_height = 0;
  VelRectangle add_segments;
  // Where each segment and block was last laid out, so that a long sheet
  // draws only what lies in the clip; emptied when the sheet or the width
  // changes.
  VelGfxTextSheetPlaces places;
  int places_width = -1;
};

enum {
  PROP_0,
  PROP_HADJUSTMENT,
  PROP_HSCROLL_POLICY,
  PROP_VADJUSTMENT,
  PROP_VSCROLL_POLICY,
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

void update_horizontal(TextSheetEditor* editor) {
  if (editor->priv->hadjustment == nullptr) return;
  configure(editor->priv->hadjustment,
            text_sheet_horizontal_adjustment(gtk_widget_get_allocated_width(GTK_WIDGET(editor))));
}

void update_vertical(TextSheetEditor* editor) {
  TextSheetEditorPrivate* p = editor->priv;
  if (p->vadjustment == nullptr) return;
  configure(p->vadjustment,
            text_sheet_vertical_adjustment(gtk_adjustment_get_value(p->vadjustment),
                                           gtk_widget_get_allocated_height(GTK_WIDGET(editor)),
                                           p->content_height));
}

void adjustment_value_changed(GtkAdjustment*, gpointer data) {
  gtk_widget_queue_draw(GTK_WIDGET(data));
}

void drop_adjustment(TextSheetEditor* editor, GtkAdjustment** slot) {
  if (*slot == nullptr) return;
  g_signal_handlers_disconnect_by_func(*slot, reinterpret_cast<gpointer>(adjustment_value_changed),
                                       editor);
  g_object_unref(*slot);
  *slot = nullptr;
}

void set_adjustment(TextSheetEditor* editor, GtkAdjustment** slot, GtkAdjustment* adjustment,
                    GParamSpec* pspec) {
  if (adjustment != nullptr && adjustment == *slot) return;
  drop_adjustment(editor, slot);
  if (adjustment == nullptr) adjustment = gtk_adjustment_new(0, 0, 0, 0, 0, 0);
  *slot = GTK_ADJUSTMENT(g_object_ref_sink(adjustment));
  g_signal_connect(*slot, "value-changed", G_CALLBACK(adjustment_value_changed), editor);
  update_horizontal(editor);
  update_vertical(editor);
  g_object_notify_by_pspec(G_OBJECT(editor), pspec);
}

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  TextSheetEditor* editor = TEMPLATES_TEXT_SHEET_EDITOR(object);
  TextSheetEditorPrivate* p = editor->priv;
  switch (id) {
    case PROP_HADJUSTMENT:
      set_adjustment(editor, &p->hadjustment, GTK_ADJUSTMENT(g_value_get_object(value)), pspec);
      break;
    case PROP_VADJUSTMENT:
      set_adjustment(editor, &p->vadjustment, GTK_ADJUSTMENT(g_value_get_object(value)), pspec);
      break;
    case PROP_HSCROLL_POLICY:
    case PROP_VSCROLL_POLICY: {
      GtkScrollablePolicy& policy =
          id == PROP_HSCROLL_POLICY ? p->hscroll_policy : p->vscroll_policy;
      const auto new_policy = static_cast<GtkScrollablePolicy>(g_value_get_enum(value));
      if (policy != new_policy) {
        policy = new_policy;
        gtk_widget_queue_resize(GTK_WIDGET(editor));
        g_object_notify_by_pspec(object, pspec);
      }
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  TextSheetEditorPrivate* p = TEMPLATES_TEXT_SHEET_EDITOR(object)->priv;
  switch (id) {
    case PROP_HADJUSTMENT:
      g_value_set_object(value, p->hadjustment);
      break;
    case PROP_VADJUSTMENT:
      g_value_set_object(value, p->vadjustment);
      break;
    case PROP_HSCROLL_POLICY:
      g_value_set_enum(value, p->hscroll_policy);
      break;
    case PROP_VSCROLL_POLICY:
      g_value_set_enum(value, p->vscroll_policy);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void editor_destroy(GtkWidget* widget) {
  TextSheetEditor* editor = TEMPLATES_TEXT_SHEET_EDITOR(widget);
  drop_adjustment(editor, &editor->priv->hadjustment);
  drop_adjustment(editor, &editor->priv->vadjustment);
  GTK_WIDGET_CLASS(text_sheet_editor_parent_class)->destroy(widget);
}

void editor_finalize(GObject* object) {
  TextSheetEditor* editor = TEMPLATES_TEXT_SHEET_EDITOR(object);
  drop_adjustment(editor, &editor->priv->hadjustment);
  drop_adjustment(editor, &editor->priv->vadjustment);
  delete editor->priv;
  editor->priv = nullptr;
  G_OBJECT_CLASS(text_sheet_editor_parent_class)->finalize(object);
}

// The own-window allocation of the GUI layer, which this one extends.
void (*own_window_size_allocate)(GtkWidget*, GtkAllocation*) = nullptr;

void editor_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  own_window_size_allocate(widget, allocation);
  update_horizontal(TEMPLATES_TEXT_SHEET_EDITOR(widget));
  update_vertical(TEMPLATES_TEXT_SHEET_EDITOR(widget));
}

void editor_get_preferred_size(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 100;
  *natural = 100;
}

int scroll_offset(const TextSheetEditorPrivate* p) {
  return p->vadjustment != nullptr ? static_cast<int>(gtk_adjustment_get_value(p->vadjustment)) : 0;
}

// The report type's segments from y on, with dotted lines between them;
// where they end.
int draw_segments(TextSheetEditorPrivate* p, int y) {
  VelGfxTextSheetContext& context = p->context;
  for (VelTextSheetSegment* segment : p->report_type->segments) {
    y = vel_gfx_text_sheet_draw_segment(context, y, *segment, true, false);
    if (segment->next_record() != nullptr) y = vel_gfx_text_sheet_draw_separator(context, y, 1);
  }
  return y;
}

gboolean editor_draw(GtkWidget* widget, cairo_t* cr) {
  TextSheetEditor* editor = TEMPLATES_TEXT_SHEET_EDITOR(widget);
  TextSheetEditorPrivate* p = editor->priv;
  VelCairoSaveGuard guard(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_dash(cr, nullptr, 0, 0);

  VelGfxTextSheetContext& context = p->context;
  context.cr = cr;
  context.width = gtk_widget_get_allocated_width(widget);
  if (context.width != p->places_width) {
    p->places.clear();
    p->places_width = context.width;
  }
  const int offset = scroll_offset(p);
  int y = 25 - offset;
  if (p->report_type != nullptr) {
    // The first segment shares its header line with the hint.
    const int below_hint = vel_gfx_text_sheet_draw_add_segments(context, y, &p->add_segments);
    y = p->report_type->segments.empty() ? below_hint : draw_segments(p, y);
  } else {
    VelRectangle header;
    y = vel_gfx_text_sheet_draw_large_header(context, y, "Basic data", true, &header);
    // The header-less segment's drawing empties its rectangle; the header's takes its place.
    y = vel_gfx_text_sheet_draw_segment(context, y + 25, *p->templ->basic_data, false, false);
    p->templ->basic_data->hit_rectangle = header;
  }
  context.cr = nullptr;
  const int content_height = y + offset;
  if (content_height != p->content_height) {
    p->content_height = content_height;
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
  if (changed == 1) p->places.clear();
  return changed;
}

bool hit_test_segment(TextSheetEditor* editor, VelTextSheetSegment& segment, int x, int y) {
  std::optional<TextSheetHit> hit = text_sheet_hit_test_segment(segment, x, y);
  if (!hit) return false;
  TextSheetEditorPrivate* p = editor->priv;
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
  if (event->button != 1) return FALSE;
  TextSheetEditor* editor = TEMPLATES_TEXT_SHEET_EDITOR(widget);
  TextSheetEditorPrivate* p = editor->priv;
  const int x = static_cast<int>(event->x);
  const int y = static_cast<int>(event->y);
  if (p->report_type == nullptr) return hit_test_segment(editor, *p->templ->basic_data, x, y);
  if (vel_rectangle_test(p->add_segments, x, y)) {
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
  g_object_class_override_property(object_class, PROP_HADJUSTMENT, "hadjustment");
  g_object_class_override_property(object_class, PROP_HSCROLL_POLICY, "hscroll-policy");
  g_object_class_override_property(object_class, PROP_VADJUSTMENT, "vadjustment");
  g_object_class_override_property(object_class, PROP_VSCROLL_POLICY, "vscroll-policy");
}

static void text_sheet_editor_init(TextSheetEditor* editor) {
  editor->priv = new TextSheetEditorPrivate();
  gtk_widget_set_has_window(GTK_WIDGET(editor), TRUE);
}

namespace templates_manager {

namespace {

GtkWidget* new_editor(ManagerRecord& data, VelTemplate& templ,
                      VelTemplateReportType* template_report_type) {
  auto* editor = TEMPLATES_TEXT_SHEET_EDITOR(g_object_new(
      text_sheet_editor_get_type(), "hadjustment", nullptr, "vadjustment", nullptr, nullptr));
  TextSheetEditorPrivate* p = editor->priv;
  p->data = &data;
  p->templ = &templ;
  p->report_type = template_report_type;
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
