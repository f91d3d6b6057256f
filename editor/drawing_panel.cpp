/*
 * Lays out nine child widgets of a custom GTK container either on one line or, when the panel is
 * too narrow, in two rows, with five choosers above four buttons. Every size query and every
 * allocation measures each child's natural size, counting hidden or absent ones as 0 x 0. It then
 * hands those numbers to the plain layout functions at the end of the file, so the arithmetic runs
 * without widgets. The panel holds one reference on each child until remove or destroy empties its
 * slot. Setters store each choice in the panel and pass it on to the matching child while that
 * slot is filled.
 */
#include "editor/drawing_panel.h"

#include <algorithm>

#include "editor/color_picker.h"
#include "editor/line_type_bar.h"
#include "editor/pattern_picker.h"
#include "editor/symbol_bar.h"
#include "editor/tool_picker.h"
#include "toolkit/gui.h"
#include "toolkit/icon_button.h"

struct _DrawingPanel {
  GtkContainer parent_instance;
  // These hold the last values given to the setters. The getters return them even after the
  // matching child has been removed.
  uint32_t active_color;
  int32_t active_tool;
  int32_t active_symbol;
  int32_t active_line_type;
  int32_t active_pattern_nr;
  int32_t active_pattern_level;
  // Row one, then row two, in their order on the panel.
  GtkWidget* children[9];
};

G_DEFINE_TYPE(DrawingPanel, drawing_panel, GTK_TYPE_CONTAINER)

namespace {

// Slot indices into children: 0-4 are the row-one choosers and 5-8 the row-two buttons. measure
// and place_children rely on this order.
enum {
  kColorPicker,
  kToolPicker,
  kSymbolBar,
  kLineTypeBar,
  kPatternPicker,
  kUndo,
  kRedo,
  kFinish,
  kCancel,
  kChildCount,
};

// A hidden or removed child measures 0 x 0, which both the row arithmetic and placement read as
// absent.
DrawingPanelChildSize natural_size(GtkWidget* child) {
  if (child == nullptr || !gtk_widget_get_visible(child)) return {};
  GtkRequisition natural;
  gtk_widget_get_preferred_size(child, nullptr, &natural);
  return {natural.width, natural.height};
}

void measure(DrawingPanel* panel, DrawingPanelRowOne& one, DrawingPanelRowTwo& two) {
  for (int i = 0; i < 5; ++i) one[i] = natural_size(panel->children[i]);
  for (int i = 0; i < 4; ++i) two[i] = natural_size(panel->children[kUndo + i]);
}

DrawingPanelRows rows_of(DrawingPanel* panel) {
  DrawingPanelRowOne one;
  DrawingPanelRowTwo two;
  measure(panel, one, two);
  return drawing_panel_measure_rows(one, two, vel_gui_get_default_margin());
}

// The height depends on the width: a wide panel is one line, a narrow one two rows.
GtkSizeRequestMode get_request_mode(GtkWidget*) {
  return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

// The minimum is the two-row layout, the wider row alone; the natural width puts everything on one
// line.
void get_preferred_width(GtkWidget* widget, gint* minimum, gint* natural) {
  const DrawingPanelRows rows = rows_of(DRAWING_PANEL(widget));
  *minimum = drawing_panel_get_minimum_width(rows);
  *natural = drawing_panel_get_natural_width(rows, vel_gui_get_default_margin());
}

void get_preferred_height_for_width(GtkWidget* widget, gint width, gint* minimum, gint* natural) {
  const DrawingPanelRows rows = rows_of(DRAWING_PANEL(widget));
  *minimum = *natural =
      drawing_panel_get_height_for_width(rows, vel_gui_get_default_margin(), width);
}

// With no width given, this reports the height at the minimum width. That is two rows unless the
// one-line width is no wider, as when no chooser is shown.
void get_preferred_height(GtkWidget* widget, gint* minimum, gint* natural) {
  const DrawingPanelRows rows = rows_of(DRAWING_PANEL(widget));
  *minimum = *natural = drawing_panel_get_height_for_width(rows, vel_gui_get_default_margin(),
                                                           drawing_panel_get_minimum_width(rows));
}

// The height is ignored, since the width never depends on it.
void get_preferred_width_for_height(GtkWidget* widget, gint, gint* minimum, gint* natural) {
  get_preferred_width(widget, minimum, natural);
}

void size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  DrawingPanel* panel = DRAWING_PANEL(widget);
  DrawingPanelRowOne one;
  DrawingPanelRowTwo two;
  // Sizes are measured again here rather than kept from the size request, so a child shown or
  // hidden since then is placed correctly.
  measure(panel, one, two);
  const std::array<GdkRectangle, 9> places =
      drawing_panel_place_children(one, two, vel_gui_get_default_margin(), *allocation);
  for (int i = 0; i < kChildCount; ++i) {
    GtkWidget* child = panel->children[i];
    // A hidden row-two button still gets a rectangle from place_children; skipping it here leaves
    // it unallocated.
    if (child == nullptr || !gtk_widget_get_visible(child)) continue;
    GtkAllocation place = places[i];
    gtk_widget_size_allocate(child, &place);
  }
}

// Only internal children: showing the whole window leaves hidden choosers hidden.
void forall(GtkContainer* container, gboolean include_internals, GtkCallback callback,
            gpointer data) {
  if (!include_internals) return;
  DrawingPanel* panel = DRAWING_PANEL(container);
  for (GtkWidget* child : panel->children) {
    if (child != nullptr) callback(child, data);
  }
}

void remove(GtkContainer* container, GtkWidget* widget) {
  DrawingPanel* panel = DRAWING_PANEL(container);
  for (GtkWidget*& child : panel->children) {
    if (child != widget) continue;
    const bool was_visible = gtk_widget_get_visible(widget);
    // The slot is emptied before the unref, and the unref drops the reference adopt took.
    gtk_widget_unparent(widget);
    child = nullptr;
    g_object_unref(widget);
    // A hidden child took no space, so only removing a visible one changes the layout.
    if (was_visible) gtk_widget_queue_resize(GTK_WIDGET(container));
    return;
  }
}

void destroy(GtkWidget* widget) {
  DrawingPanel* panel = DRAWING_PANEL(widget);
  for (GtkWidget*& child : panel->children) {
    if (child == nullptr) continue;
    // The slot is emptied first, so forall, remove and a repeated destroy never reach this child
    // again.
    GtkWidget* taken = child;
    child = nullptr;
    // The colour and pattern pickers close an open dropdown on destroy.
    gtk_widget_unparent(taken);
    gtk_widget_destroy(taken);
    // This drops the panel's own reference from adopt.
    g_object_unref(taken);
  }
  GTK_WIDGET_CLASS(drawing_panel_parent_class)->destroy(widget);
}

void adopt(DrawingPanel* panel, int index, GtkWidget* child, bool show) {
  // ref_sink turns the new widget's floating reference into the panel's own, which is released in
  // remove or destroy.
  panel->children[index] = GTK_WIDGET(g_object_ref_sink(child));
  gtk_widget_set_parent(child, GTK_WIDGET(panel));
  if (show) gtk_widget_show(child);
}

}  // namespace

static void drawing_panel_class_init(DrawingPanelClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->destroy = destroy;
  widget_class->get_request_mode = get_request_mode;
  widget_class->get_preferred_width = get_preferred_width;
  widget_class->get_preferred_height = get_preferred_height;
  widget_class->get_preferred_height_for_width = get_preferred_height_for_width;
  widget_class->get_preferred_width_for_height = get_preferred_width_for_height;
  widget_class->size_allocate = size_allocate;
  GtkContainerClass* container_class = GTK_CONTAINER_CLASS(klass);
  container_class->forall = forall;
  container_class->remove = remove;
}

static void drawing_panel_init(DrawingPanel* panel) {
  // With no GdkWindow of its own, the allocation's x and y are positions in the parent's window,
  // which is why placement starts from them.
  gtk_widget_set_has_window(GTK_WIDGET(panel), FALSE);
  // The getters return these until a setter runs; the children are not told of them.
  panel->active_color = 0xFFFFFFFF;
  panel->active_tool = -1;
  panel->active_symbol = -1;
  panel->active_line_type = -1;
  panel->active_pattern_nr = -1;
  panel->active_pattern_level = -1;
}

GtkWidget* drawing_panel_new(EditorContext& context, GtkWindow* main_window,
                             ViewCanvas* view_canvas) {
  DrawingPanel* panel = DRAWING_PANEL(g_object_new(TYPE_DRAWING_PANEL, nullptr));
  adopt(panel, kColorPicker, color_picker_new(context, main_window), true);
  adopt(panel, kToolPicker, tool_picker_new(context, view_canvas), true);
  adopt(panel, kSymbolBar, symbol_bar_new(false), true);
  adopt(panel, kLineTypeBar, line_type_bar_new(context, false), true);
  adopt(panel, kPatternPicker, pattern_picker_new(context, main_window), true);
  // The four buttons start hidden and take no space until a caller shows them.
  adopt(panel, kUndo, vel_gui_create_icon_button("Undo", nullptr), false);
  adopt(panel, kRedo, vel_gui_create_icon_button("Redo", nullptr), false);
  adopt(panel, kFinish, vel_gui_create_icon_button("Finish mark", "positive.png"), false);
  adopt(panel, kCancel, vel_gui_create_icon_button("Cancel", nullptr), false);
  return GTK_WIDGET(panel);
}

// This returns a copy of the pointers: a slot removed later reads null in the panel, but a struct
// already returned keeps the old pointer.
DrawingPanelChildren drawing_panel_get_children(DrawingPanel* panel) {
  GtkWidget** c = panel->children;
  return {c[kColorPicker], c[kToolPicker], c[kSymbolBar], c[kLineTypeBar], c[kPatternPicker],
          c[kUndo],        c[kRedo],       c[kFinish],    c[kCancel]};
}

void drawing_panel_set_active_color(DrawingPanel* panel, uint32_t colour) {
  panel->active_color = colour;
  // The picker takes a signed value, so a colour above 0x7FFFFFFF arrives negative; the default
  // 0xFFFFFFFF arrives as -1.
  if (GtkWidget* picker = panel->children[kColorPicker])
    color_picker_set_active_color(COLOR_PICKER(picker), static_cast<int32_t>(colour));
}

uint32_t drawing_panel_get_active_color(DrawingPanel* panel) {
  return panel->active_color;
}

void drawing_panel_set_active_tool(DrawingPanel* panel, int tool) {
  panel->active_tool = tool;
  if (GtkWidget* picker = panel->children[kToolPicker])
    tool_picker_set_active_tool(TOOL_PICKER(picker), tool);
  // Only a negative tool changes visibility. A tool of 0 or more leaves the three choosers as they
  // are, and the hidden ones measure 0 x 0, so row one closes up.
  if (tool >= 0) return;
  for (int hidden : {kSymbolBar, kLineTypeBar, kPatternPicker}) {
    if (panel->children[hidden] != nullptr) gtk_widget_hide(panel->children[hidden]);
  }
}

int drawing_panel_get_active_tool(DrawingPanel* panel) {
  return panel->active_tool;
}

void drawing_panel_set_active_symbol(DrawingPanel* panel, int symbol) {
  panel->active_symbol = symbol;
  if (GtkWidget* bar = panel->children[kSymbolBar])
    symbol_bar_set_active_symbol(SYMBOL_BAR(bar), symbol);
}

int drawing_panel_get_active_symbol(DrawingPanel* panel) {
  return panel->active_symbol;
}

void drawing_panel_set_active_line_type(DrawingPanel* panel, int line_type) {
  panel->active_line_type = line_type;
  if (GtkWidget* bar = panel->children[kLineTypeBar])
    line_type_bar_set_active_line_type(LINE_TYPE_BAR(bar), line_type);
}

int drawing_panel_get_active_line_type(DrawingPanel* panel) {
  return panel->active_line_type;
}

// This flag is not stored in the panel; it goes only to the line type bar and is lost if that bar
// was removed.
void drawing_panel_set_has_line_type_none_choice(DrawingPanel* panel, bool flag) {
  if (GtkWidget* bar = panel->children[kLineTypeBar])
    line_type_bar_set_has_line_type_none_choice(LINE_TYPE_BAR(bar), flag);
}

void drawing_panel_set_active_pattern(DrawingPanel* panel, int number, int level) {
  panel->active_pattern_nr = number;
  panel->active_pattern_level = level;
  if (GtkWidget* picker = panel->children[kPatternPicker])
    pattern_picker_set_active_pattern(PATTERN_PICKER(picker), number, level);
}

int drawing_panel_get_active_pattern_nr(DrawingPanel* panel) {
  return panel->active_pattern_nr;
}

int drawing_panel_get_active_pattern_level(DrawingPanel* panel) {
  return panel->active_pattern_level;
}

const VelRemarkList* drawing_panel_get_selected_remarks(DrawingPanel* panel) {
  GtkWidget* picker = panel->children[kToolPicker];
  // This is null both when the tool picker was removed and when the picker itself returns null.
  return picker != nullptr ? tool_picker_get_selected_remarks(TOOL_PICKER(picker)) : nullptr;
}

const std::string* drawing_panel_get_selected_text(DrawingPanel* panel) {
  GtkWidget* picker = panel->children[kToolPicker];
  return picker != nullptr ? tool_picker_get_selected_text(TOOL_PICKER(picker)) : nullptr;
}

DrawingPanelRows drawing_panel_measure_rows(const DrawingPanelRowOne& one,
                                            const DrawingPanelRowTwo& two, int margin) {
  DrawingPanelRows rows;
  // Row one starts at -margin, so n shown choosers get n-1 gaps, and a chooser counts only if its
  // width is non-zero. Row two always counts 3 gaps, hidden buttons included. With margin 4,
  // choosers 30, 40, 0, 0 and 50 wide, and four 20-wide buttons: one_width = -4 + 34 + 44 + 54 =
  // 128, two_width = 12 + 80 = 92.
  rows.one_width = -margin;
  for (const DrawingPanelChildSize& s : one) {
    if (s.width != 0) rows.one_width += s.width + margin;
    rows.one_height = std::max(rows.one_height, s.height);
  }
  rows.two_width = 3 * margin;
  for (const DrawingPanelChildSize& s : two) {
    rows.two_width += s.width;
    rows.two_height = std::max(rows.two_height, s.height);
  }
  return rows;
}

int drawing_panel_get_minimum_width(const DrawingPanelRows& rows) {
  return std::max(rows.one_width, rows.two_width);
}

int drawing_panel_get_natural_width(const DrawingPanelRows& rows, int margin) {
  // Both rows with one gap between them: 128 + 4 + 92 = 224 in the example above.
  return rows.one_width + margin + rows.two_width;
}

int drawing_panel_get_height_for_width(const DrawingPanelRows& rows, int margin, int width) {
  // At width 224 the example stays on one line, as tall as its taller row; at 223 it wraps and the
  // heights add up with a gap between.
  if (drawing_panel_get_natural_width(rows, margin) <= width)
    return std::max(rows.one_height, rows.two_height);
  return rows.one_height + margin + rows.two_height;
}

std::array<GdkRectangle, 9> drawing_panel_place_children(const DrawingPanelRowOne& one,
                                                         const DrawingPanelRowTwo& two, int margin,
                                                         const GdkRectangle& allocation) {
  // The array is zero-filled, so a skipped chooser keeps an empty rectangle at its own index.
  std::array<GdkRectangle, 9> places{};
  const DrawingPanelRows rows = drawing_panel_measure_rows(one, two, margin);
  int x = allocation.x;
  int y = allocation.y;
  for (size_t i = 0; i < one.size(); ++i) {
    // Only 0 x 0 children are skipped, matching natural_size for hidden ones, and each placed
    // child starts one gap after the previous one.
    if (one[i].width == 0 && one[i].height == 0) continue;
    places[i] = {x, y, one[i].width, one[i].height};
    x += one[i].width + margin;
  }
  // This is the same wrap test as get_height_for_width. When the panel is too narrow, row two
  // starts at the left edge one gap below row one; otherwise it carries on from x.
  if (drawing_panel_get_natural_width(rows, margin) > allocation.width) {
    x = allocation.x;
    y = allocation.y + rows.one_height + margin;
  }
  for (size_t i = 0; i < two.size(); ++i) {
    // Every button gets a rectangle and x advances even for a hidden 0-wide one, so a hidden
    // button still leaves a gap; size_allocate then skips it.
    places[one.size() + i] = {x, y, two[i].width, two[i].height};
    x += two[i].width + margin;
  }
  return places;
}
